// Puts the internal-mode value where ReadInternValue looks, for one test: a test file folder
// (XDG_CONFIG_HOME) on Linux, a test key in place of HKEY_CURRENT_USER on Windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class TStoredIntern {
public:
    TStoredIntern();    // no value stored
    ~TStoredIntern();   // everything back as it was
    TStoredIntern(const TStoredIntern&) = delete;
    TStoredIntern& operator=(const TStoredIntern&) = delete;

    void SetNumber(std::uint32_t value);       // as the platform stores a number
    void SetText(const std::string& text);     // a value that need not be a number
};
