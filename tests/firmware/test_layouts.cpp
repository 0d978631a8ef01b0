/*
 * Checks the table of memory regions that GetPlatformLayout fills in for a platform code. Describe
 * turns each region into short text, so a row of expected strings can be compared index by index
 * with the seven regions of the layout. A sweep over the 16-bit codes then shows that no unlisted
 * code has regions, and a last test reuses one layout object to show that nothing remains from the
 * call before.
 */
#include "uKelvoFirmware.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// A region as the layout table writes it: "first-last" in hex, "-" when absent.
std::string Describe(const TMemRegion& r)
{
    // An absent region must also have both addresses at zero. If not, the text returned here
    // matches no row and the test fails, so old addresses cannot hide behind a cleared flag.
    if (!r.present)
        return r.first == 0 && r.last == 0 ? "-" : "absent but not zeroed";
    // Two 32-bit values need at most 8 + 1 + 8 characters and the terminator, 18 in all.
    char text[32];
    std::snprintf(text, sizeof text, "%X-%X", static_cast<unsigned>(r.first), static_cast<unsigned>(r.last));
    return text;
}

struct LayoutCase {
    std::uint16_t platform;
    // The position is the region's index in the layout, so an absent region needs its "-" to keep
    // the later ones in place.
    const char* regions[7];
};

class PlatformLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PlatformLayoutTest, MatchesTheRow)
{
    const auto& c = GetParam();
    TPlatformLayout layout;
    GetPlatformLayout(c.platform, layout);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Describe(layout.regions[i]), c.regions[i]) << "platform " << c.platform << " region " << i;
}

// Both ends are inclusive: 1000-107F is 0x80, or 128, bytes. Regions of one platform may overlap,
// as on platform 13, where regions 2 and 5 both start at 5C00. Region 6, where present, starts at
// 10000, just above the 16-bit address range.
INSTANTIATE_TEST_SUITE_P(
    Rows, PlatformLayoutTest,
    ::testing::Values(
        LayoutCase{0, {"-", "1000-107F", "1080-10FF", "-", "-", "2500-F7FF", "-"}},
        LayoutCase{1, {"1000-107F", "1080-10FF", "2600-27FF", "-", "-", "2800-F7FF", "-"}},
        LayoutCase{2, {"1000-103F", "1040-10BF", "3200-33FF", "3100-31FF", "-", "3400-F7FF", "-"}},
        LayoutCase{3, {"-", "1000-107F", "1080-10FF", "-", "-", "8000-F7FF", "-"}},
        LayoutCase{4, {"1000-107F", "1080-10FF", "4200-43FF", "-", "-", "4400-F7FF", "-"}},
        LayoutCase{5, {"1000-107F", "1080-10FF", "8200-83FF", "-", "-", "8400-F7FF", "-"}},
        LayoutCase{6, {"1000-107F", "1080-10FF", "4200-43FF", "4000-41FF", "4400-45FF", "4600-F7FF", "-"}},
        LayoutCase{7, {"1000-103F", "1040-10BF", "3200-33FF", "3100-31FF", "-", "3A00-F7FF", "10000-19FFF"}},
        LayoutCase{8, {"1900-197F", "1880-18FF", "1800-187F", "-", "-", "4400-F7FF", "10000-243FF"}},
        LayoutCase{9, {"1000-10FF", "4000-41FF", "4200-43FF", "4400-45FF", "4600-49FF", "4A00-F7FF", "-"}},
        LayoutCase{10, {"1000-103F", "-", "1040-107F", "1080-10BF", "-", "8000-F7FF", "-"}},
        LayoutCase{11, {"1900-197F", "1880-18FF", "1800-187F", "-", "-", "4400-F7FF", "10000-143FF"}},
        LayoutCase{12, {"1800-187F", "4400-45FF", "4600-47FF", "-", "-", "4A00-F7FF", "10000-243FF"}},
        LayoutCase{13, {"1800-187F", "-", "5C00-83FF", "-", "-", "5C00-F7FF", "10000-25BFF"}},
        LayoutCase{14, {"1800-187F", "-", "5C00-7FFF", "-", "-", "5C00-F7FF", "10000-45BFF"}},
        LayoutCase{15, {"1800-187F", "5C00-63FF", "-", "-", "-", "8000-F7FF", "10000-42BFF"}},
        LayoutCase{16, {"1800-187F", "4400-49FF", "4A00-51FF", "-", "-", "5200-F7FF", "10000-243FF"}},
        LayoutCase{17, {"1800-187F", "4400-45FF", "4600-49FF", "-", "-", "6000-F7FF", "10000-243FF"}},
        LayoutCase{0xFFFE, {"1000-107F", "1080-10FF", "4200-43FF", "4000-41FF", "4400-45FF", "4000-F7FF", "-"}},
        // Codes without a row: no region at all.
        LayoutCase{18, {"-", "-", "-", "-", "-", "-", "-"}},
        LayoutCase{19, {"-", "-", "-", "-", "-", "-", "-"}},
        LayoutCase{0xFFFD, {"-", "-", "-", "-", "-", "-", "-"}},
        LayoutCase{0xFFFF, {"-", "-", "-", "-", "-", "-", "-"}}),
    [](const auto& testInfo) { return "Platform" + std::to_string(testInfo.param.platform); });

TEST(PlatformLayout, OnlyTheNineteenListedCodesHaveRegions)
{
    int withRegions = 0;
    // The counter is wider than 16 bits on purpose: a std::uint16_t would wrap from 0xFFFF to 0
    // and the loop would never end.
    for (unsigned code = 0; code <= 0xFFFF; ++code) {
        TPlatformLayout layout;
        GetPlatformLayout(static_cast<std::uint16_t>(code), layout);
        bool any = false;
        for (const auto& r : layout.regions)
            any = any || r.present;
        if (any) {
            ++withRegions;
            EXPECT_TRUE(code <= 17 || code == 0xFFFE) << code;
            // Each platform that has regions must have region 5, and it must end at F7FF; only its
            // start differs.
            EXPECT_TRUE(layout.regions[5].present && layout.regions[5].last == 0xF7FF) << code;
        }
    }
    // Codes 0 to 17 are eighteen, and 0xFFFE makes nineteen. The count also catches a listed code
    // that has lost its regions, which the checks inside the loop would pass over.
    EXPECT_EQ(withRegions, 19);
}

TEST(PlatformLayout, ClearsWhatAnEarlierCallFilledIn)
{
    TPlatformLayout layout;
    GetPlatformLayout(7, layout);  // all seven regions present
    GetPlatformLayout(18, layout);
    for (const auto& r : layout.regions)
        EXPECT_EQ(Describe(r), "-");
    // Code 16 fills regions 0 and 6, which code 0 lacks. This covers a change between two listed
    // codes, where a fill that wrote only the present regions would leave both behind.
    GetPlatformLayout(16, layout);
    GetPlatformLayout(0, layout);  // region 0 absent on platform 0
    EXPECT_EQ(Describe(layout.regions[0]), "-");
    EXPECT_EQ(Describe(layout.regions[6]), "-");
}

}  // namespace
