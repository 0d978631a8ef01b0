// The header of an image file: eight "key=value" lines in a fixed order.
#include "uKelvoFirmware.h"

#include <cstddef>

namespace {

// Turns the eight header lines into a TBl3FileHeader, in file order. For each field ReadFileHeader
// takes a line with ReadTextLine and cuts out the value with GetKeyValue; numeric values then go
// through StrToInt and Low16. A line that is missing or has another key gives "", which fails the
// conversion of a numeric field but passes as empty text for the bootloader and the date.
[[noreturn]] void ThrowNotAnInteger(const std::string& text)
{
    throw EConvertError("'" + text + "' is not a valid integer value");
}

// No range check: 65536 becomes 0 and -1 becomes 65535.
std::uint16_t Low16(std::int32_t value)
{
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFFu);
}

int DigitValue(char c, unsigned base)
{
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    return v >= 0 && static_cast<unsigned>(v) < base ? v : -1;
}

}  // namespace

bool ReadTextLine(std::istream& file, std::string& line)
{
    // getline leaves the string alone when the stream has already ended, so without this the
    // previous line would come back.
    line.clear();
    if (!std::getline(file, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

std::string GetKeyValue(const std::string& line, const std::string& key)
{
    const std::size_t eq = line.find('=');
    // The whole text before "=" is compared, so "versionH" does not match "version".
    if (eq == std::string::npos || line.compare(0, eq, key) != 0)
        return {};
    return line.substr(eq + 1);
}

std::int32_t StrToInt(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    unsigned base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Catches "", "-", "$" and "0x": a sign or prefix without digits.
    if (i == text.size())
        ThrowNotAnInteger(text);
    // Decimal: the magnitude may reach 2^31 for a negative value; hexadecimal: any 32-bit pattern.
    const std::uint64_t limit =
        base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int d = DigitValue(text[i], base);
        if (d < 0)
            ThrowNotAnInteger(text);
        magnitude = magnitude * base + static_cast<unsigned>(d);
        // Checked after each digit, so the magnitude stays below 2^36 and cannot overflow 64 bits
        // however long the text is.
        if (magnitude > limit)
            ThrowNotAnInteger(text);
    }
    // Negation wraps in unsigned arithmetic: "-5" gives the pattern 0xFFFFFFFB, which is -5 again.
    const std::uint32_t pattern = static_cast<std::uint32_t>(negative ? 0u - magnitude : magnitude);
    return static_cast<std::int32_t>(pattern);
}

bool ReadFileHeader(std::istream& file, TBl3FileHeader& header)
{
    std::string line;
    int nLine = 0;
    // Each field is stored as soon as its line is read, so a failure leaves the earlier ones set.
    auto valueOf = [&](const char* key) {
        ReadTextLine(file, line);
        ++nLine;
        // Only a read error throws here; the end of the file just leaves line empty.
        if (file.bad())
            throw EInOutError("The image file could not be read");
        return GetKeyValue(line, key);
    };
    // A value that does not convert keeps the standard text and says which line it was.
    auto integerOf = [&](const char* key) {
        const std::string value = valueOf(key);
        try {
            return Low16(StrToInt(value));
        } catch (const EConvertError& e) {
            throw EConvertError(e.what(), nLine);
        }
    };
    const std::string bootloader = valueOf("bootloader");
    // Compared as text, so "03" gives 0xFFFF although it would convert to 3.
    header.kelvo_bl = bootloader == "2" ? 2 : bootloader == "3" ? 3 : 0xFFFF;
    header.kelvo_bl_text = bootloader;
    header.kelvo_bl_ver = integerOf("bootloader version");
    header.kelvo_class = integerOf("class");
    header.kelvo_verH = integerOf("versionH");
    header.kelvo_verL = integerOf("versionL");
    header.kelvo_platform = integerOf("platform");
    header.kelvo_print = integerOf("print");
    header.kelvo_date = valueOf("date");
    return true;
}
