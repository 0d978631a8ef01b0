#include "uFormat.h"

#include <cstdarg>
#include <cstdio>

std::string Format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    va_end(again);
    return text;
}

std::size_t TextColumns(const std::string& utf8)
{
    std::size_t n = 0;
    for (const unsigned char c : utf8)
        n += (c & 0xC0) != 0x80;  // continuation bytes belong to the character before
    return n;
}

std::string PadRight(const std::string& utf8, std::size_t columns)
{
    const std::size_t n = TextColumns(utf8);
    return n >= columns ? utf8 : utf8 + std::string(columns - n, ' ');
}
