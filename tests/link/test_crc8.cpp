/*
 * Checks Crc8 against fixed results, first through a table of named byte strings and then on one
 * frame with its checksum appended. The table runs from no bytes at all to seven-byte frames.
 */
#include "uRS232.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Crc8Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint8_t crc;
};

class Crc8Test : public ::testing::TestWithParam<Crc8Case> {};

TEST_P(Crc8Test, MatchesKnownValue)
{
    const auto& c = GetParam();
    EXPECT_EQ(Crc8(c.bytes.data(), static_cast<std::uint16_t>(c.bytes.size())), c.crc);
}

// The empty case passes length 0 with a pointer that may be null, so Crc8 must not read from it.
// Zero bytes leave a CRC of 0 unchanged.
INSTANTIATE_TEST_SUITE_P(
    KnownValues, Crc8Test,
    ::testing::Values(
        Crc8Case{"Empty", {}, 0x00},
        Crc8Case{"SevenZeroBytes", std::vector<std::uint8_t>(7, 0), 0x00},
        Crc8Case{"Digits1To9", {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0xA1},
        Crc8Case{"IdentifyFrame", {0x81, 0, 0, 0, 0, 0, 0}, 0xAA},
        Crc8Case{"FormatStatusFrame", {0x8A, 0x03, 0, 0, 0, 0, 0}, 0x45},
        Crc8Case{"FormatFinishFrame", {0x8A, 0x02, 0, 0, 0, 0, 0}, 0x72},
        Crc8Case{"FormatStartFrame", {0x8A, 0x01, 0, 0, 0, 0, 0}, 0x2B}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(Crc8, CountsOnlyTheGivenBytes)
{
    // The last byte is the CRC of the seven before it, so length 7 must ignore it.
    const std::uint8_t frame[8] = {0x81, 0, 0, 0, 0, 0, 0, 0xAA};
    EXPECT_EQ(Crc8(frame, 7), 0xAA);
    // A frame followed by its own CRC checks to zero, as the reflected CRC does.
    EXPECT_EQ(Crc8(frame, 8), 0x00);
}

}  // namespace
