// The console program's command line and its exit status.
#pragma once

#include "uSession.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TCliOptions {
    std::optional<std::string> port;
    bool yes = false;
    bool format = false;
    bool readInfoOnly = false;            // internal mode only
    std::optional<std::string> image;     // internal mode only
    bool noClassCheck = false;            // internal mode only
    bool noPlatformCheck = false;         // internal mode only
    bool noModelCheck = false;            // internal mode only
    std::optional<std::int32_t> maxRepeats;
    std::optional<std::string> trace;
    bool listPorts = false;
    bool help = false;
    bool version = false;
};

// What was wrong with a command line, for the message of exit status 2.
struct TUsageError {
    std::string text;
};

// Parses args (without the program name). Returns the options or the usage error.
std::optional<TCliOptions> ParseCliOptions(const std::vector<std::string>& args, TUsageError& error);

// In public mode: the usage error of the first internal-mode-only option given, if any.
std::optional<TUsageError> CheckInternalOnly(const TCliOptions& options, bool bInternalMode);

// The option parameters that the window would read from its command line for these options.
std::vector<std::string> WindowParams(const TCliOptions& options);

// 0 for success; the error code for 10, 11, 20, 30, 40 to 47, 60, 70; 1 for 0 and any other.
int ExitStatus(const TRunOutcome& outcome);

extern const char* const kCliUsage;
