// Settings from a file under the user's configuration folder, read only.
#include "uSettings.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::filesystem::path ConfigHome()
{
    // A variable that is set but empty counts as unset, so the test looks at the first character
    // as well as the pointer.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg)
        return xdg;
    const char* home = std::getenv("HOME");
    // Without HOME this is the relative path ".config", looked up from the current directory.
    return std::filesystem::path(home ? home : "") / ".config";
}

// A decimal 32-bit integer, signed or unsigned, with white space around it; its 32 bits.
std::optional<std::uint32_t> ParseInt32(const std::string& text)
{
    std::size_t pos = 0;
    // The cast matters: isspace is undefined for a negative char, which a byte above 127 can be.
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    std::size_t end = text.size();
    while (end > pos && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    bool negative = false;
    if (pos < end && (text[pos] == '-' || text[pos] == '+'))
        negative = text[pos++] == '-';
    // Refuses an empty text or a lone sign. Ten digits are enough for 4294967295 and cannot
    // overflow the 64-bit sum below; leading zeros count towards the ten.
    if (pos == end || end - pos > 10)
        return std::nullopt;
    std::int64_t value = 0;
    for (; pos < end; ++pos) {
        if (text[pos] < '0' || text[pos] > '9')
            return std::nullopt;
        value = value * 10 + (text[pos] - '0');
    }
    if (negative)
        value = -value;
    // The signed and unsigned ranges are both taken: "-1" and "4294967295" give the same 32 bits,
    // while "-2147483649" and "4294967296" give nothing.
    if (value < INT32_MIN || value > static_cast<std::int64_t>(UINT32_MAX))
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<std::uint32_t> ReadInternValue()
{
    std::ifstream file(ConfigHome() / "Zintara" / "Kelvo" / "intern", std::ios::binary);
    if (!file)
        return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    return ParseInt32(text);
}
