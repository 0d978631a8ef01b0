/*
 * Checks the conversion between a record (length, address, type, data) and its text line, a colon
 * followed by upper-case hex digits and a checksum. Sample builds a record and its line side by
 * side without the functions under test, so RecordToLine and LineToRecord are each compared with
 * an independent result and not just with one another. The rejection cases start from one good
 * line and spoil it in one place. Most tests pass their own buffers; the forms without arguments
 * work on the globals gRecord and gsLine.
 */
#include "uKelvoFirmware.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const kDigits = "0123456789ABCDEF";

TEST(HexDigits, NibbleToHexCharUsesOnlyTheLowFourBits)
{
    // The upper four bits must be ignored: 0x1A gives 'A', as 0x0A does.
    for (unsigned n = 0; n < 256; ++n)
        EXPECT_EQ(NibbleToHexChar(static_cast<std::uint8_t>(n)), kDigits[n & 0x0F]) << n;
}

TEST(HexDigits, HexCharToNibbleAcceptsUpperCaseDigitsOnly)
{
    for (int c = 0; c < 256; ++c) {
        // 0x5A is no possible nibble, so any write on a refused character is noticed.
        std::uint8_t nibble = 0x5A;
        const bool ok = HexCharToNibble(static_cast<char>(c), nibble);
        // strchr also finds the terminating zero, so without this test character 0 would be
        // expected to be a digit of value 16.
        const char* at = c != 0 ? std::strchr(kDigits, c) : nullptr;
        if (at != nullptr) {
            EXPECT_TRUE(ok) << c;
            EXPECT_EQ(nibble, at - kDigits) << c;
        } else {
            EXPECT_FALSE(ok) << c;
            EXPECT_EQ(nibble, 0x5A) << "nibble changed for " << c;
        }
    }
}

// A record of n data bytes (pattern start + 37·i), its line built independently of RecordToLine.
struct TSample {
    THexRecord record;
    std::string line;
};

TSample Sample(std::uint8_t n, std::uint16_t address, std::uint8_t type, std::uint8_t start)
{
    TSample s;
    // The bytes stand in the order of the line, so the sum and the text can both be made from this
    // one list.
    std::vector<std::uint8_t> bytes = {n, static_cast<std::uint8_t>(address >> 8),
                                       static_cast<std::uint8_t>(address & 0xFF), type};
    s.record.len = n;
    s.record.addrHi = bytes[1];
    s.record.addrLo = bytes[2];
    s.record.recType = type;
    for (unsigned i = 0; i < n; ++i) {
        // The step 37 is odd, so the values, cut to a byte, repeat only after 256 steps and a
        // misplaced byte shows. With n = 65 this writes data[64], the place that holds the
        // checksum of a full 64-byte line.
        s.record.data[i] = static_cast<std::uint8_t>(start + 37 * i);
        bytes.push_back(s.record.data[i]);
    }
    unsigned sum = 0;
    for (auto b : bytes)
        sum += b;
    // The checksum brings the sum of all bytes to 0 modulo 256: 01 + 05 + 20 = 26 gives DA. When
    // the sum is already 0, the cast turns 0x100 into 0.
    bytes.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
    s.line = ":";
    for (auto b : bytes) {
        s.line += kDigits[b >> 4];
        s.line += kDigits[b & 15];
    }
    return s;
}

struct ToLineCase {
    const char* name;
    THexRecord record;
    bool ok;
    std::string line;
};

class RecordToLineTest : public ::testing::TestWithParam<ToLineCase> {};

TEST_P(RecordToLineTest, WritesTheLine)
{
    const auto& c = GetParam();
    // The old text must go even when the record is refused; what is left then is the colon alone.
    std::string line = "old";
    EXPECT_EQ(RecordToLine(c.record, line), c.ok);
    EXPECT_EQ(line, c.line);
}

// Sets only the first data byte, whatever len says, so a record can claim a length that it has no
// data for.
THexRecord Rec(std::uint8_t len, std::uint8_t hi, std::uint8_t lo, std::uint8_t type,
               std::uint8_t d0)
{
    THexRecord r;
    r.len = len;
    r.addrHi = hi;
    r.addrLo = lo;
    r.recType = type;
    r.data[0] = d0;
    return r;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordToLineTest,
    ::testing::Values(
        ToLineCase{"Command20", Rec(1, 0, 0, 0x05, 0x20), true, ":0100000520DA"},
        ToLineCase{"EndRecord", Rec(0, 0, 0, 0x01, 0x00), true, ":00000001FF"},
        ToLineCase{"CommandWithAddress", Rec(1, 0x12, 0x34, 0x05, 0xAB), true, ":01123405AB09"},
        ToLineCase{"SixtyFourBytes", Sample(64, 0x0148, 0x00, 3).record, true,
                   Sample(64, 0x0148, 0x00, 3).line},
        ToLineCase{"SixtyFiveBytesRefused", Sample(65, 0, 0x00, 1).record, false, ":"},
        ToLineCase{"Len255Refused", Rec(0xFF, 0, 0, 0x00, 0), false, ":"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(RecordToLine, SixtyFourBytesMake139Characters)
{
    std::string line;
    ASSERT_TRUE(RecordToLine(Sample(64, 0x05D4, 0x00, 9).record, line));
    EXPECT_EQ(line.size(), 139u);
}

// The worker's forms convert between its two buffers, gRecord and gsLine.
TEST(LineRoundTrip, TheFormsWithoutArgumentsUseTheWorkersBuffers)
{
    const TSample s = Sample(16, 0x0148, 0x00, 7);
    gRecord = s.record;
    gsLine = "old";
    ASSERT_TRUE(RecordToLine());
    EXPECT_EQ(gsLine, s.line);
    // Emptied so that the values checked below can only have come from gsLine.
    gRecord = THexRecord{};
    ASSERT_TRUE(LineToRecord());
    EXPECT_EQ(gRecord.len, 16);
    EXPECT_EQ(gRecord.addrLo, 0x48);
    EXPECT_EQ(gRecord.data[15], s.record.data[15]);
    gRecord.len = 65;
    EXPECT_FALSE(RecordToLine());
    EXPECT_EQ(gsLine, ":");
}

TEST(LineRoundTrip, LineToRecordReproducesWhatRecordToLineWrote)
{
    for (std::uint8_t n : {0, 1, 2, 16, 63, 64}) {
        for (std::uint8_t type : {0x00, 0x01, 0x04, 0x05}) {
            // 257 is 0x101, so n is added to both address bytes: n = 16 gives 0x13E8. High and low
            // byte therefore differ from case to case, and an exchange of the two is noticed.
            const TSample s = Sample(n, static_cast<std::uint16_t>(0x3D8 + n * 257), type, n);
            std::string line;
            ASSERT_TRUE(RecordToLine(s.record, line));
            ASSERT_EQ(line, s.line);
            THexRecord record;
            ASSERT_TRUE(LineToRecord(line, record)) << line;
            EXPECT_EQ(record.len, n);
            EXPECT_EQ(record.addrHi, s.record.addrHi);
            EXPECT_EQ(record.addrLo, s.record.addrLo);
            EXPECT_EQ(record.recType, type);
            for (unsigned i = 0; i < n; ++i)
                EXPECT_EQ(record.data[i], s.record.data[i]) << "byte " << i;
            std::uint8_t checksum = 0;
            // Takes the high digit of the line's checksum; the low one follows and the two are
            // joined below.
            ASSERT_TRUE(HexCharToNibble(line[line.size() - 2], checksum));
            std::uint8_t low = 0;
            ASSERT_TRUE(HexCharToNibble(line.back(), low));
            EXPECT_EQ(record.data[n], (checksum << 4) | low) << "checksum byte at data[len]";
        }
    }
}

TEST(LineToRecord, ReadsTheEndRecord)
{
    // Every field starts with a wrong value, so each must be written by the call.
    THexRecord record = Rec(9, 9, 9, 9, 9);
    ASSERT_TRUE(LineToRecord(":00000001FF", record));
    EXPECT_EQ(record.len, 0);
    EXPECT_EQ(record.addrHi, 0);
    EXPECT_EQ(record.addrLo, 0);
    EXPECT_EQ(record.recType, 1);
    // With no data bytes the checksum itself lands in data[0]; it is not data, and readers must
    // stop at len.
    EXPECT_EQ(record.data[0], 0xFF);
}

struct RejectCase {
    const char* name;
    std::string line;
};

class LineToRecordRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(LineToRecordRejects, ReturnsFalse)
{
    THexRecord record;
    EXPECT_FALSE(LineToRecord(GetParam().line, record)) << GetParam().line;
}

std::string WithChar(std::string s, std::size_t pos, char c)
{
    s[pos] = c;
    return s;
}

// The line with its checksum byte increased by one (still two upper-case hex digits).
std::string ChecksumPlusOne(std::string s)
{
    std::uint8_t hi = 0, lo = 0;
    HexCharToNibble(s[s.size() - 2], hi);
    HexCharToNibble(s.back(), lo);
    // The cast lets 0xFF wrap to 0x00, which keeps the result at two digits. For kData4 the
    // checksum DA becomes DB.
    const auto ck = static_cast<std::uint8_t>(((hi << 4) | lo) + 1);
    s[s.size() - 2] = kDigits[ck >> 4];
    s.back() = kDigits[ck & 15];
    return s;
}

const std::string kData4 = Sample(4, 0x0400, 0x00, 0x10).line;  // 19 characters

// Each line should fail for a single reason where possible. "00000001FF0" has the 11 characters of
// the shortest valid line, so only the missing colon is wrong with its start. The NUL replaces a
// '0', and since the checksum counts non-digits as 0 it still fits; only the check of the digits
// can refuse that line.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineToRecordRejects,
    ::testing::Values(RejectCase{"LowerCase", ":00000001ff"},
                      RejectCase{"LowerCaseData", WithChar(kData4, 9, 'a')},
                      RejectCase{"TenCharacters", ":00000001F"}, RejectCase{"Empty", ""},
                      RejectCase{"OtherStart", ";00000001FF"}, RejectCase{"NoStart", "00000001FF0"},
                      RejectCase{"LengthFieldNotHex", ":G0000001FF"},
                      RejectCase{"OneCharacterMore", kData4 + "0"},
                      RejectCase{"OneCharacterLess", kData4.substr(0, kData4.size() - 1)},
                      RejectCase{"Blank", WithChar(kData4, 11, ' ')},
                      RejectCase{"TrailingCR", kData4 + "\r"},
                      RejectCase{"NulInside", WithChar(kData4, 5, '\0')},
                      RejectCase{"ChecksumOffByOne", ChecksumPlusOne(kData4)},
                      RejectCase{"DataByteChanged",
                                 WithChar(kData4, 10, kData4[10] == '0' ? '1' : '0')}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(LineToRecord, RefusesLength41EvenWhenTheLineHas141Characters)
{
    // 0x41 data bytes would make 2*65 + 11 = 141 characters; the length check comes first.
    std::string line = ":41000000" + std::string(2 * 65, '0');
    // All other bytes are zero, so the sum is the length alone and the checksum is BF. Checksum
    // and line length both fit, which leaves the length limit as the only reason to refuse.
    unsigned sum = 0x41;
    const unsigned ck = (0x100 - sum) & 0xFF;
    line += kDigits[ck >> 4];
    line += kDigits[ck & 15];
    ASSERT_EQ(line.size(), 141u);
    THexRecord record;
    EXPECT_FALSE(LineToRecord(line, record));
    // After a refusal the record may hold a length beyond its data, so a caller must not use it.
    EXPECT_EQ(record.len, 0x41) << "len is stored before it is checked";
}

TEST(LineToRecord, AcceptsEveryTypeAndAddress)
{
    // The parser checks the form only; whether a type or address makes sense is left to its
    // caller.
    for (const char* line : {":020000040001F9", ":0100000520DA", ":01FFFF05AB51", ":00FFFF0002"}) {
        THexRecord record;
        EXPECT_TRUE(LineToRecord(line, record)) << line;
    }
}

// count is in pairs of digits, not characters, and may be larger than the text or negative.
struct ChecksumCase {
    const char* name;
    std::string text;
    std::int32_t count;
    std::uint8_t expected;
};

class HexBytesChecksumTest : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(HexBytesChecksumTest, SumsThePairs)
{
    const auto& c = GetParam();
    EXPECT_EQ(HexBytesChecksum(c.text.data(), c.text.size(), c.count), c.expected);
}

// The result is the value that brings the sum to 0, so a line's digits with their checksum give 0
// and without it give the checksum. A single last digit counts as the high one: "1" is 0x10 and
// gives F0. In "x1a2" the lower-case 'a' is no digit either, so the sum is 01 + 02 and the result
// FD.
INSTANTIATE_TEST_SUITE_P(
    Cases, HexBytesChecksumTest,
    ::testing::Values(ChecksumCase{"EndRecordChecksToZero", "00000001FF", 5, 0x00},
                      ChecksumCase{"LastDigitChanged", "00000001FE", 5, 0x01},
                      ChecksumCase{"CommandLineChecksToZero", "0100000520DA", 6, 0x00},
                      ChecksumCase{"WithoutItsChecksum", "0100000520DA", 5, 0xDA},
                      ChecksumCase{"CountZero", "FF", 0, 0x00},
                      ChecksumCase{"NegativeCount", "FF", -3, 0x00},
                      // Pairs past the end of the text count as 0: "01" + "00" + nothing.
                      ChecksumCase{"PastTheEndCountsZero", "0100", 5, 0xFF},
                      ChecksumCase{"HalfPairAtTheEnd", "1", 1, 0xF0},
                      ChecksumCase{"HugeCountOnShortText", "10", INT32_MAX, 0xF0},
                      // Digits are not validated: a non-digit adds nibble 0.
                      ChecksumCase{"NonDigitsCountZero", "x1a2", 2, 0xFD}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(HexBytesChecksum, ReadsNothingOfAnEmptyOrNullText)
{
    EXPECT_EQ(HexBytesChecksum(nullptr, 0, 5), 0x00);
    // Only textLength characters of a longer buffer count.
    const char buffer[] = "FFFF";
    // One pair FF gives 01; reading on to the second pair would give 02.
    EXPECT_EQ(HexBytesChecksum(buffer, 2, 2), 0x01);
}

}  // namespace
