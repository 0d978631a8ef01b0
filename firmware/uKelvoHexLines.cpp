// Intel HEX text lines <-> binary records, and the checksum of hex text.
#include "uKelvoFirmware.h"

#include <algorithm>
#include <cstddef>

std::string gsLine;
THexRecord gRecord;

namespace {

constexpr std::uint8_t kMaxDataBytes = 64;

// The record's bytes in line order: len, addrHi, addrLo, recType, data[0], ...
// (the fields are kept apart so that no byte is addressed past its own field).
// Record is THexRecord or const THexRecord.
template <typename Record>
auto& RecordByte(Record& r, std::size_t k)
{
    switch (k) {
    case 0:
        return r.len;
    case 1:
        return r.addrHi;
    case 2:
        return r.addrLo;
    case 3:
        return r.recType;
    default:
        return r.data[k - 4];
    }
}

void AppendHexByte(std::string& s, std::uint8_t b)
{
    s += NibbleToHexChar(static_cast<std::uint8_t>(b >> 4));
    s += NibbleToHexChar(b);
}

// The byte of the two hex digits at s[pos] and s[pos + 1]; false when either is not a digit.
bool HexPair(std::string_view s, std::size_t pos, std::uint8_t& byte)
{
    std::uint8_t hi = 0, lo = 0;
    if (!HexCharToNibble(s[pos], hi) || !HexCharToNibble(s[pos + 1], lo))
        return false;
    byte = static_cast<std::uint8_t>((hi << 4) | lo);
    return true;
}

}  // namespace

bool HexCharToNibble(char c, std::uint8_t& nibble)
{
    if (c >= '0' && c <= '9') {
        nibble = static_cast<std::uint8_t>(c - '0');
        return true;
    }
    if (c >= 'A' && c <= 'F') {
        nibble = static_cast<std::uint8_t>(c - 'A' + 10);
        return true;
    }
    return false;
}

char NibbleToHexChar(std::uint8_t n)
{
    n &= 0x0F;
    return static_cast<char>(n < 10 ? '0' + n : 'A' + (n - 10));
}

bool RecordToLine(const THexRecord& record, std::string& line)
{
    line.assign(1, ':');  // (assigning a literal trips a false -Wrestrict in g++ 12)
    if (record.len > kMaxDataBytes)
        return false;
    std::uint8_t sum = 0;
    for (std::size_t k = 0; k < record.len + 4u; ++k) {
        const std::uint8_t b = RecordByte(record, k);
        AppendHexByte(line, b);
        sum = static_cast<std::uint8_t>(sum + b);
    }
    AppendHexByte(line, static_cast<std::uint8_t>(-sum));
    return true;
}

bool LineToRecord(std::string_view line, THexRecord& record)
{
    if (line.size() < 11 || line[0] != ':')
        return false;
    if (!HexPair(line, 1, record.len))
        return false;
    if (record.len > kMaxDataBytes || line.size() != 2u * record.len + 11u)
        return false;
    // Bytes 1 .. len + 4 after len: address, type, data and last the checksum into data[len].
    std::uint8_t sum = record.len;
    for (std::size_t k = 1; k <= record.len + 4u; ++k) {
        std::uint8_t& b = RecordByte(record, k);
        if (!HexPair(line, 1 + 2 * k, b))
            return false;
        sum = static_cast<std::uint8_t>(sum + b);
    }
    return sum == 0;
}

bool RecordToLine()
{
    return RecordToLine(gRecord, gsLine);
}

bool LineToRecord()
{
    return LineToRecord(gsLine, gRecord);
}

bool ImageLineToRecord(std::string_view line, THexRecord& record)
{
    return LineToRecord(line, record) &&
           !(record.recType == kRecData && record.len != 0 && record.len != kDataLen);
}

bool ImageEndsWell(std::int32_t last, std::string_view lastLine)
{
    return last >= 1 && lastLine == kEndOfFile;
}

std::uint8_t HexBytesChecksum(const char* text, std::size_t textLength, std::int32_t count)
{
    // Characters past textLength count as nibble 0; the digits themselves are not validated.
    auto nibbleAt = [&](std::size_t pos) {
        std::uint8_t n = 0;
        if (pos < textLength)
            HexCharToNibble(text[pos], n);
        return n;
    };
    // Pairs that start past the text add 0, so the loop stops at the text's end.
    const std::size_t pairsInText = text == nullptr ? 0 : (textLength + 1) / 2;
    const std::size_t pairs =
        count <= 0 ? 0 : std::min(static_cast<std::size_t>(count), pairsInText);
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < pairs; ++i) {
        const std::size_t pos = 2 * i;
        sum = static_cast<std::uint8_t>(sum + ((nibbleAt(pos) << 4) | nibbleAt(pos + 1)));
    }
    return static_cast<std::uint8_t>(-sum);
}
