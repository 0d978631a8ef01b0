/*
 * Checks the names and the validation of class, platform and print codes against written-out
 * tables. Each table carries the two functions it tests, so the same two test bodies serve all
 * three kinds: one goes from the table to the functions, the other goes through the 16-bit codes
 * and looks for names that the table lacks. A few cases at the gaps and ends of the code ranges
 * are also listed singly, so that a failure there shows up under its own name.
 */
#include "uKelvoFirmware.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase {
    std::uint16_t code;
    const char* name;
};

// Holds the expected rows together with the pair of functions that must agree with them. A new
// code needs its row here, or the count in the sweep below fails.
struct Table {
    // Used in failure messages and also as the test name, so it must be unique and hold only
    // characters that a test name allows.
    const char* kind;
    std::string (*toStr)(std::uint16_t);
    // Returns the code itself when it is known and 0xFFFF when it is not.
    std::uint16_t (*valid)(std::uint16_t);
    std::vector<NameCase> rows;
};

// The codes are not contiguous: 26125 is left out between KELVO-GA and KELVO-GE, and the
// bootloaders stand apart at 51200 to 51202, which is 0xC800 to 0xC802.
const Table kClass{
    "class", ClassToStr, ValidClassCode,
    {{26000, "Prototype"}, {26113, "KELVO-DA"}, {26114, "KELVO-DE"}, {26115, "KELVO-DI"},
     {26116, "KELVO-DO"}, {26117, "KELVO-DU"}, {26118, "KELVO-FA"}, {26119, "KELVO-FE"},
     {26120, "KELVO-FI"}, {26121, "KELVO-FO"}, {26122, "SD CARD"}, {26123, "KELVO-FU"},
     {26124, "KELVO-GA"}, {26126, "KELVO-GE"}, {26127, "KELVO-GI"}, {26128, "KELVO-GO"},
     {26129, "KELVO-GU"}, {26130, "KELVO-HA"}, {26131, "KELVO-HE"}, {26132, "KELVO-HI"},
     {26133, "KELVO-HO"}, {26134, "KELVO-HU"}, {26135, "KELVO-JA"}, {26136, "KELVO-JE"},
     {26137, "KELVO-JI"}, {26138, "KELVO-JO"}, {26139, "KELVO-JU"}, {26140, "KELVO-KA"},
     {26141, "KELVO-KE"}, {26142, "KELVO-KI"}, {26143, "KELVO-KO"}, {26144, "KELVO-KU"},
     {26145, "KELVO-NA"}, {26146, "KELVO-NE"}, {26147, "KELVO-NI"}, {26148, "KELVO-NO"},
     {26149, "KELVO-NU"}, {26150, "KELVO-PA"}, {26151, "VEMTRA"}, {26152, "KELVO-PE"},
     {26153, "WLAN KELVO-JA"}, {26154, "WLAN KELVO-PA"}, {26155, "WLAN Production"},
     {26156, "BLE2 KELVO-JA"}, {51200, "BL"}, {51201, "BL2"}, {51202, "BL3"}}};

// Having a name does not mean having a memory layout: code 18 is named here, while the layout
// tests expect no regions for it.
const Table kPlatform{
    "platform", PlatformToStr, ValidPlatformCode,
    {{0, "F1612 A"}, {1, "F1612 B"}, {2, "F2617 B"}, {3, "F1611 SD"}, {4, "F1611 B"},
     {5, "F1610 B"}, {6, "F1611 C"}, {7, "F2617 C"}, {8, "F5528 A"}, {9, "F1611 D"},
     {10, "F2274 A"}, {11, "F5340 SD"}, {12, "F5328 A"}, {13, "F5419 A"}, {14, "F5438 A"},
     {15, "F5438 WD"}, {16, "F5328 B"}, {17, "F5328 C"}, {18, "NINA"}, {65534, "F1611 C-SP"}}};

// Code 36 is left out between 35 and 37, so a name cannot be found by simply counting through the
// rows.
const Table kPrint{
    "print", PrintToStr, ValidPrintCode,
    {{0, "A0"}, {1, "A1"}, {2, "A2"}, {3, "B3"}, {4, "C1"}, {5, "A3"}, {6, "A5"}, {7, "C2"},
     {8, "D1"}, {9, "C3"}, {10, "A6/A7/A8"}, {11, "N1/2 Display"}, {12, "A7/A8 (KELVO-FU)"},
     {13, "PM0"}, {14, "N1/2 DAC"}, {15, "PB0"}, {16, "E3"}, {17, "B5"}, {18, "A9b"},
     {19, "A10"}, {20, "C5"}, {21, "C6"}, {22, "AR9"}, {23, "PM3"}, {24, "A9 (KELVO-KI)"},
     {25, "A9 (KELVO-KO)"}, {26, "A10 (KELVO-KU)"}, {27, "A10 (KELVO-PI)"},
     {28, "A10 (KELVO-NI v2)"}, {29, "A9 (KELVO-KE v2)"}, {30, "A9d"}, {31, "NINA W1 UART"},
     {32, "NINA W1 SPI"}, {33, "A10 WLAN UART"}, {34, "A10 WLAN SPI"}, {35, "NINA B3 UART"},
     {37, "A10e"}, {38, "A10e WLAN UART"}, {39, "A10e BLE UART"}}};

// The parameter is a pointer, so the tables are not copied. They live at namespace scope and
// outlast the tests.
class CodeNames : public ::testing::TestWithParam<const Table*> {};

TEST_P(CodeNames, EveryRowHasItsNameAndValidates)
{
    const Table& t = *GetParam();
    for (const auto& row : t.rows) {
        EXPECT_EQ(t.toStr(row.code), row.name) << t.kind << " " << row.code;
        EXPECT_EQ(t.valid(row.code), row.code) << t.kind << " " << row.code;
    }
}

TEST_P(CodeNames, EveryOtherCodeIsQuestionMarkAndValidatesTo0xFFFF)
{
    const Table& t = *GetParam();
    std::size_t named = 0;
    // Wider than 16 bits so that the loop can pass 0xFFFF and end. The cast below gives the
    // functions their own type.
    for (unsigned code = 0; code <= 0xFFFF; ++code) {
        const auto c = static_cast<std::uint16_t>(code);
        const std::string name = t.toStr(c);
        // "?" is the answer for an unknown code, so no real row may use it as its name. Name and
        // validation must agree: a code without a name has to be refused, and one with a name
        // accepted.
        if (name == "?") {
            EXPECT_EQ(t.valid(c), 0xFFFF) << t.kind << " " << code;
        } else {
            ++named;
            EXPECT_EQ(t.valid(c), c) << t.kind << " " << code;
        }
    }
    // The other test shows that each row has its name. With no code listed twice, an equal count
    // therefore leaves no room for a named code outside the table.
    EXPECT_EQ(named, t.rows.size()) << t.kind << ": a code has a name that its table lacks";
}

INSTANTIATE_TEST_SUITE_P(Tables, CodeNames, ::testing::Values(&kClass, &kPlatform, &kPrint),
                         [](const auto& testInfo) { return std::string(testInfo.param->kind); });

// Unlike a table row, a case can also describe an unknown code, with "?" and 0xFFFF as the
// expected answers.
struct GapCase {
    const char* name;
    std::string (*toStr)(std::uint16_t);
    std::uint16_t (*valid)(std::uint16_t);
    std::uint16_t code;
    const char* expectedName;
    std::uint16_t expectedValid;
};

class CodeNameGaps : public ::testing::TestWithParam<GapCase> {};

TEST_P(CodeNameGaps, NameAndValidation)
{
    const auto& c = GetParam();
    EXPECT_EQ(c.toStr(c.code), c.expectedName);
    EXPECT_EQ(c.valid(c.code), c.expectedValid);
}

// The cases sit on both sides of an edge: 26124 and 26126 are known while 26125 is not, and 0xC802
// is the last bootloader while 0xC803 is already unknown. For 0xFFFF the validation returns the
// same number that it was given, but this is the refusal value and not an accepted code; the name
// "?" tells the two apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodeNameGaps,
    ::testing::Values(
        GapCase{"Class26125", ClassToStr, ValidClassCode, 26125, "?", 0xFFFF},
        GapCase{"Class26124", ClassToStr, ValidClassCode, 26124, "KELVO-GA", 26124},
        GapCase{"Class26126", ClassToStr, ValidClassCode, 26126, "KELVO-GE", 26126},
        GapCase{"ClassFFFF", ClassToStr, ValidClassCode, 0xFFFF, "?", 0xFFFF},
        GapCase{"ClassBootloader3", ClassToStr, ValidClassCode, 0xC802, "BL3", 0xC802},
        GapCase{"ClassAfterBootloaders", ClassToStr, ValidClassCode, 0xC803, "?", 0xFFFF},
        GapCase{"Print36", PrintToStr, ValidPrintCode, 36, "?", 0xFFFF},
        GapCase{"Print35", PrintToStr, ValidPrintCode, 35, "NINA B3 UART", 35},
        GapCase{"Print37", PrintToStr, ValidPrintCode, 37, "A10e", 37},
        GapCase{"Print40", PrintToStr, ValidPrintCode, 40, "?", 0xFFFF},
        GapCase{"PrintFFFF", PrintToStr, ValidPrintCode, 0xFFFF, "?", 0xFFFF},
        GapCase{"Platform19", PlatformToStr, ValidPlatformCode, 19, "?", 0xFFFF},
        GapCase{"Platform65534", PlatformToStr, ValidPlatformCode, 65534, "F1611 C-SP", 65534},
        GapCase{"Platform65533", PlatformToStr, ValidPlatformCode, 65533, "?", 0xFFFF},
        GapCase{"PlatformFFFF", PlatformToStr, ValidPlatformCode, 0xFFFF, "?", 0xFFFF}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
