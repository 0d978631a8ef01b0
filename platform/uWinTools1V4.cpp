/*
 * Looks options up by prefix in the parameter list and turns UTF-8 text into paths.
 */
#include "uWinTools1V4.h"

#include <cstddef>

namespace {

constexpr std::size_t kMaxOptionValue = 1000;

char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    // Does not check text's length: the caller must make sure it is no shorter than prefix.
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (AsciiLower(text[i]) != AsciiLower(prefix[i]))
            return false;
    return true;
}

// At most max bytes of s from pos, not splitting a UTF-8 sequence.
std::string CutUtf8(const std::string& s, std::size_t pos, std::size_t max)
{
    std::size_t end = s.size();
    if (end - pos > max) {
        end = pos + max;
        // Steps back while the first byte left out is a continuation byte: if a two-byte character
        // would straddle the limit of 1000, 999 bytes are kept.
        while (end > pos && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
            --end;
    }
    return s.substr(pos, end - pos);
}

}  // namespace

std::string GetCmdOption(const std::vector<std::string>& params, const std::string& name,
                         const std::string& sDefault)
{
    for (const std::string& param : params)
        if (param.size() > name.size() && StartsWithNoCase(param, name))
            return CutUtf8(param, name.size(), kMaxOptionValue);
    return sDefault;
}

std::filesystem::path PathFromUtf8(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
