// Display names of class, platform and print codes; a code without a row has the name "?".
#include "uKelvoFirmware.h"

#include <algorithm>
#include <cctype>
#include <span>

namespace {

struct TCodeName {
    std::uint16_t code;
    const char* name;
};

// Class 26125 has no row. 51200 to 51202 are the identities of the three bootloader
// generations, which answer in the class code space while the bootloader runs.
constexpr TCodeName kClassNames[] = {
    {26000, "Prototype"},      {26113, "KELVO-DA"},      {26114, "KELVO-DE"},
    {26115, "KELVO-DI"},       {26116, "KELVO-DO"},      {26117, "KELVO-DU"},
    {26118, "KELVO-FA"},       {26119, "KELVO-FE"},      {26120, "KELVO-FI"},
    {26121, "KELVO-FO"},       {26122, "SD CARD"},       {26123, "KELVO-FU"},
    {26124, "KELVO-GA"},       {26126, "KELVO-GE"},      {26127, "KELVO-GI"},
    {26128, "KELVO-GO"},       {26129, "KELVO-GU"},      {26130, "KELVO-HA"},
    {26131, "KELVO-HE"},       {26132, "KELVO-HI"},      {26133, "KELVO-HO"},
    {26134, "KELVO-HU"},       {26135, "KELVO-JA"},      {26136, "KELVO-JE"},
    {26137, "KELVO-JI"},       {26138, "KELVO-JO"},      {26139, "KELVO-JU"},
    {26140, "KELVO-KA"},       {26141, "KELVO-KE"},      {26142, "KELVO-KI"},
    {26143, "KELVO-KO"},       {26144, "KELVO-KU"},      {26145, "KELVO-NA"},
    {26146, "KELVO-NE"},       {26147, "KELVO-NI"},      {26148, "KELVO-NO"},
    {26149, "KELVO-NU"},       {26150, "KELVO-PA"},      {26151, "VEMTRA"},
    {26152, "KELVO-PE"},       {26153, "WLAN KELVO-JA"}, {26154, "WLAN KELVO-PA"},
    {26155, "WLAN Production"}, {26156, "BLE2 KELVO-JA"}, {51200, "BL"},
    {51201, "BL2"},            {51202, "BL3"},
};

// 65534 (0xFFFE) has a row; 19 to 65533 and 65535 have none.
constexpr TCodeName kPlatformNames[] = {
    {0, "F1612 A"},  {1, "F1612 B"},   {2, "F2617 B"},   {3, "F1611 SD"}, {4, "F1611 B"},
    {5, "F1610 B"},  {6, "F1611 C"},   {7, "F2617 C"},   {8, "F5528 A"},  {9, "F1611 D"},
    {10, "F2274 A"}, {11, "F5340 SD"}, {12, "F5328 A"},  {13, "F5419 A"}, {14, "F5438 A"},
    {15, "F5438 WD"}, {16, "F5328 B"}, {17, "F5328 C"},  {18, "NINA"},    {65534, "F1611 C-SP"},
};

// Print 36 has no row.
constexpr TCodeName kPrintNames[] = {
    {0, "A0"},          {1, "A1"},
    {2, "A2"},          {3, "B3"},
    {4, "C1"},          {5, "A3"},
    {6, "A5"},          {7, "C2"},
    {8, "D1"},          {9, "C3"},
    {10, "A6/A7/A8"},   {11, "N1/2 Display"},
    {12, "A7/A8 (KELVO-FU)"}, {13, "PM0"},
    {14, "N1/2 DAC"},   {15, "PB0"},
    {16, "E3"},         {17, "B5"},
    {18, "A9b"},        {19, "A10"},
    {20, "C5"},         {21, "C6"},
    {22, "AR9"},        {23, "PM3"},
    {24, "A9 (KELVO-KI)"}, {25, "A9 (KELVO-KO)"},
    {26, "A10 (KELVO-KU)"}, {27, "A10 (KELVO-PI)"},
    {28, "A10 (KELVO-NI v2)"}, {29, "A9 (KELVO-KE v2)"},
    {30, "A9d"},        {31, "NINA W1 UART"},
    {32, "NINA W1 SPI"}, {33, "A10 WLAN UART"},
    {34, "A10 WLAN SPI"}, {35, "NINA B3 UART"},
    {37, "A10e"},       {38, "A10e WLAN UART"},
    {39, "A10e BLE UART"},
};

// Shared by NameOf and Validated; a row given this same text would count as having no name.
constexpr const char* kNoName = "?";

// Linear search in which the first match wins, so a second row with the same code would never be
// reached. The rows need no order.
std::string NameOf(std::span<const TCodeName> table, std::uint16_t code)
{
    for (const TCodeName& row : table)
        if (row.code == code)
            return row.name;
    return kNoName;
}

// The code when its name is not "?", else 0xFFFF: the decision rests on the name.
std::uint16_t Validated(const std::string& name, std::uint16_t code)
{
    // kNoName is compared with a std::string, so the characters count and not the pointer. No
    // table has a row for 65535, so the result 0xFFFF cannot be mistaken for a valid code.
    return name != kNoName ? code : std::uint16_t{0xFFFF};
}

}  // namespace

std::string ClassToStr(std::uint16_t code) { return NameOf(kClassNames, code); }
std::string PlatformToStr(std::uint16_t code) { return NameOf(kPlatformNames, code); }
std::string PrintToStr(std::uint16_t code) { return NameOf(kPrintNames, code); }

// Each of these must ask the lookup of its own table, as the code ranges overlap: 5 is both a
// platform and a print. For example, print 36 gives "?" and so 0xFFFF, while platform 65534 has a
// row and comes back unchanged.
std::uint16_t ValidClassCode(std::uint16_t code) { return Validated(ClassToStr(code), code); }
std::uint16_t ValidPlatformCode(std::uint16_t code) { return Validated(PlatformToStr(code), code); }
std::uint16_t ValidPrintCode(std::uint16_t code) { return Validated(PrintToStr(code), code); }

std::string BootloaderText(const TBl3FileHeader& header)
{
    std::string kind = std::to_string(header.kelvo_bl);
    // For other kinds the number says nothing about the file, since ReadFileHeader stores 0xFFFF
    // for them; the text kept beside it is shown instead of "65535".
    if (header.kelvo_bl != 2 && header.kelvo_bl != 3) {
        kind = header.kelvo_bl_text;
        // all_of is true for an empty range, so the empty text needs its own test; it is then
        // shown as "''", which makes a missing value visible. The lambda takes unsigned char
        // because isdigit is undefined for negative values, which 8-bit text can give where char
        // is signed.
        const bool number =
            !kind.empty() && std::all_of(kind.begin(), kind.end(), [](unsigned char c) {
                return std::isdigit(c) != 0;
            });
        if (!number)
            kind = "'" + kind + "'";
    }
    // The version is appended as a plain number without padding: kind 2 with version 5 gives
    // "2.5".
    return kind + "." + std::to_string(header.kelvo_bl_ver);
}
