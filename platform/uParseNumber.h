// Numbers given as text (command-line values, device-name suffixes): the whole text must be the
// number, within bounds. Decimal digits with a minus sign where lo allows one, or "0x"/"0X" and
// hex digits where allowed; no plus sign, no blanks. (The image header's integer values follow
// their own rule, in firmware/.)
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

template <class T>
std::optional<T> ParseBoundedInt(std::string_view text, T lo, T hi, bool bAllowHex = false)
{
    const bool hex =
        bAllowHex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hex)
        text.remove_prefix(2);
    if (text.empty() || text[0] == '+' || (hex && text[0] == '-'))
        return std::nullopt;
    T value{};
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(text.data(), last, value, hex ? 16 : 10);
    if (ec != std::errc() || end != last || value < lo || value > hi)
        return std::nullopt;
    return value;
}
