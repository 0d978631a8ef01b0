// printf-style formatting into a std::string (the texts' %d, %.2d, %s and %%).
#pragma once

#include <cstddef>
#include <string>

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// How many characters (code points) the UTF-8 text has: the columns it takes on a terminal, for
// the letters of European languages.
std::size_t TextColumns(const std::string& utf8);
// utf8 followed by spaces up to columns (TextColumns), as "%-*s" pads ASCII.
std::string PadRight(const std::string& utf8, std::size_t columns);
