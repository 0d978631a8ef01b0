// printf-style formatting into a std::string (the texts' %d, %.2d, %s and %%).
#pragma once

#include <string>

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
