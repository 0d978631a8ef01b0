// EKelvo: the worker's only exception type; only its code reaches the window.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

class EKelvo : public std::runtime_error {
public:
    explicit EKelvo(std::int32_t code) : std::runtime_error(""), iException(code) {}
    EKelvo(std::int32_t code, const std::string& sMsg) : std::runtime_error(sMsg), iException(code) {}
    EKelvo(std::int32_t code, const char* sMsg) : std::runtime_error(sMsg), iException(code) {}
    EKelvo(std::int32_t code, std::int32_t iInfo)
        : std::runtime_error(std::to_string(iInfo)), iException(code) {}

    std::int32_t iException;
};
