/*
 * Tests the reading of firmware image files from the smallest step to the largest: integer
 * conversion, key and value splitting, the eight-line header, then whole files loaded as image
 * source 0. The table-driven tests run one body over many small texts, while the file tests
 * compose content with Join, HeaderWith and DataLines and pass it through a temporary file. A load
 * leaves its result in the globals gFileLines, gFileHeader and gnImageIndex, so tests plant old
 * values there first to show what a load replaces or keeps. The last tests compare source 0 with
 * the embedded source 1, check the SHA-256 values and separate a failed read from the end of a
 * file.
 */
#include "CatalogueFixture.h"
#include "uFW_VEMTRA_V1_08_PF16_PR18_BL3_0.h"
#include "uKelvoFirmware.h"
#include "uSha256.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A stable case name for a text of any bytes: the case's index, then the text with every
// character that a test name cannot hold written as '_'.
std::string TextCaseName(std::size_t index, std::string_view text)
{
    // The index keeps names unique when different texts turn into the same characters. "$1F", at
    // index 8 of the accepted cases, becomes "8__1F".
    std::string name = std::to_string(index) + "_";
    // The unsigned type matters: std::isalnum is undefined for negative values, which a plain char
    // can hold for bytes above 0x7F, such as those in the last rejected text.
    for (const unsigned char c : text)
        name += std::isalnum(c) ? static_cast<char>(c) : '_';
    return name;
}

// ---- StrToInt -----------------------------------------------------------------------------

struct IntCase {
    const char* text;
    std::int32_t value;
};

class StrToIntAccepts : public ::testing::TestWithParam<IntCase> {};

TEST_P(StrToIntAccepts, Converts)
{
    EXPECT_EQ(StrToInt(GetParam().text), GetParam().value) << "'" << GetParam().text << "'";
}

// Leading spaces, a sign and leading zeros are accepted, and "$" or "0x" starts a hexadecimal
// number. Hexadecimal digits fill the 32 bits as a pattern, so "$FFFFFFFF" gives -1 and
// "0x80000000" gives INT32_MIN, while decimal text must lie within the signed range. Leading zeros
// do not count towards the size: "$0000000000001" is 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrToIntAccepts,
    ::testing::Values(IntCase{"0", 0}, IntCase{"26151", 26151}, IntCase{"   18", 18},
                      IntCase{"+5", 5}, IntCase{"-1", -1}, IntCase{"  -42", -42}, IntCase{"007", 7},
                      IntCase{"91687", 91687}, IntCase{"$1F", 31}, IntCase{"$1f", 31},
                      IntCase{"0x1F", 31}, IntCase{"0X6627", 26151}, IntCase{"-$10", -16},
                      IntCase{"2147483647", INT32_MAX}, IntCase{"-2147483648", INT32_MIN},
                      IntCase{"$FFFFFFFF", -1}, IntCase{"0x80000000", INT32_MIN},
                      IntCase{"$0000000000001", 1}),
    [](const auto& testInfo) { return TextCaseName(testInfo.index, testInfo.param.text); });

class StrToIntRejects : public ::testing::TestWithParam<const char*> {};

TEST_P(StrToIntRejects, RaisesTheConversionError)
{
    // Held as a std::string so that the expected message can be put together with + below.
    const std::string text = GetParam();
    try {
        StrToInt(text);
        // Reached only when no exception was thrown. An exception of another type passes the
        // handler below, and the test framework reports it as a failure.
        ADD_FAILURE() << "'" << text << "' converted";
    } catch (const EConvertError& e) {
        EXPECT_EQ(std::string(e.what()), "'" + text + "' is not a valid integer value");
    }
}

// Leading spaces are fine but trailing ones are not, and a tab is refused even in front. The sign
// goes before the prefix, so "-$10" converts while "$-1" does not. The limits are tested one step
// outside: 2147483648 and -2147483649 in decimal, and "$100000000", which needs 33 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrToIntRejects,
    ::testing::Values("", " ", "18 ", "1 8", "abc", "-", "+", "$", "0x", "--5", "- 5", "+-5", "\t5",
                      "5\r", "1e3", "12a", "$G", "0x-1", "$-1", "2147483648", "-2147483649",
                      "99999999999999999999", "$100000000", "0x1FFFFFFFF", "\xEF\xBC\x91"),
    [](const auto& testInfo) { return TextCaseName(testInfo.index, testInfo.param); });

// ---- GetKeyValue ---------------------------------------------------------------------------

struct KeyCase {
    // One whole line of text, the key asked for, and the value expected back. An empty value
    // stands both for a key that does not match and for a key with nothing after its equals sign.
    const char* line;
    const char* key;
    const char* value;
};

class GetKeyValueTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(GetKeyValueTest, SplitsAtTheFirstEquals)
{
    const auto& c = GetParam();
    EXPECT_EQ(GetKeyValue(c.line, c.key), c.value) << c.line;
}

// The key must equal the complete text before the first equals sign, including case and blanks. In
// "date=a=b c" the split comes at the first sign, so the value "a=b c" keeps the second one.
// "bootloader" does not match "bootloader version=0", so one key being the start of another causes
// no mix-up.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetKeyValueTest,
    ::testing::Values(KeyCase{"class=26151", "class", "26151"},
                      KeyCase{"class = 26151", "class", ""},         // the key is "class "
                      KeyCase{"class= 26151 ", "class", " 26151 "},  // the value is not trimmed
                      KeyCase{"Class=26151", "class", ""}, KeyCase{"class", "class", ""},
                      KeyCase{"class=", "class", ""}, KeyCase{"class==1", "class", "=1"},
                      KeyCase{"date=a=b c", "date", "a=b c"}, KeyCase{"versionL=8", "versionH", ""},
                      KeyCase{"bootloader version=0", "bootloader", ""},
                      KeyCase{"bootloader=3", "bootloader version", ""}, KeyCase{"", "class", ""}),
    [](const auto& testInfo) { return TextCaseName(testInfo.index, testInfo.param.line); });

// ---- ReadFileHeader ------------------------------------------------------------------------

const std::vector<std::string> kGoodHeader = {
    "bootloader=3", "bootloader version=0", "class=26151", "versionH=1",
    "versionL=8",   "platform=16",          "print=18",    "date=28.05.2019 13:23:50"};

// The line end also follows the last line. Cases that need a final line without one append it to
// the result by hand.
std::string Join(const std::vector<std::string>& lines, const std::string& eol = "\r\n")
{
    std::string s;
    for (const auto& l : lines)
        s += l + eol;
    return s;
}

// Replaces one line of a copy, leaving kGoodHeader intact for the other tests. The index is
// zero-based and unchecked, so it must be 0 to 7: 2 is the class line, 5 the platform line and 7
// the date line.
std::vector<std::string> HeaderWith(std::size_t index, const std::string& line)
{
    auto h = kGoodHeader;
    h[index] = line;
    return h;
}

TEST(ReadFileHeader, ReadsTheEightFieldsInFileOrder)
{
    // The numbers go through the same conversion as above and are kept in 16 bits: 0x6627 is
    // 26151, $FFFE is 65534, and -1 becomes 65535. The date is plain text and keeps its own equals
    // sign.
    std::istringstream file(
        Join({"bootloader=2", "bootloader version=5", "class=0x6627", "versionH=1", "versionL=12",
              "platform=$FFFE", "print=-1", "date=a=b"}) +
        "rest\r\n");
    TBl3FileHeader h;
    EXPECT_TRUE(ReadFileHeader(file, h));
    EXPECT_EQ(HeaderText(h),
              "class 26151, version 1.12, platform 65534, print 65535, date \"a=b\", bootloader 2 "
              "version 5");
    // The stream must stand at the start of the ninth line. Reading ahead in the header reader
    // would lose the first image line for whoever reads on.
    std::string next;
    ReadTextLine(file, next);
    EXPECT_EQ(next, "rest") << "exactly eight lines are consumed";
}

struct BootloaderCase {
    const char* line;
    // The stored kind, which is 0xFFFF for any text other than exactly "2" or "3".
    std::uint16_t value;
    const char* text;  // BootloaderText, with the header's version 0
};

class BootloaderKind : public ::testing::TestWithParam<BootloaderCase> {};

// The kind is 2, 3 or 0xFFFF; shown, a kind that is neither is shown as the file wrote it.
TEST_P(BootloaderKind, TwoOrThreeElse0xFFFFShownAsWritten)
{
    std::istringstream file(Join(HeaderWith(0, GetParam().line)));
    TBl3FileHeader h;
    // An unknown kind is no reading error: the header still succeeds, unlike a class or platform
    // that does not convert.
    EXPECT_TRUE(ReadFileHeader(file, h));
    EXPECT_EQ(h.kelvo_bl, GetParam().value) << GetParam().line;
    EXPECT_EQ(BootloaderText(h), GetParam().text) << GetParam().line;
}

// The kind is matched as text, not as a number, so "03" and "3 " both give 0xFFFF. The display
// then falls back on the text from the file, in quotes when it is empty or contains a blank: "3 "
// with version 0 is shown as '3 '.0, while "03" is shown as 03.0. A key in the wrong case counts
// as an empty value.
INSTANTIATE_TEST_SUITE_P(Cases, BootloaderKind,
                         ::testing::Values(BootloaderCase{"bootloader=2", 2, "2.0"},
                                           BootloaderCase{"bootloader=3", 3, "3.0"},
                                           BootloaderCase{"bootloader=3 ", 0xFFFF, "'3 '.0"},
                                           BootloaderCase{"bootloader= 3", 0xFFFF, "' 3'.0"},
                                           BootloaderCase{"bootloader=4", 0xFFFF, "4.0"},
                                           BootloaderCase{"bootloader=5", 0xFFFF, "5.0"},
                                           BootloaderCase{"bootloader=65535", 0xFFFF, "65535.0"},
                                           BootloaderCase{"bootloader=03", 0xFFFF, "03.0"},
                                           BootloaderCase{"bootloader=", 0xFFFF, "''.0"},
                                           BootloaderCase{"Bootloader=3", 0xFFFF, "''.0"},
                                           BootloaderCase{"", 0xFFFF, "''.0"}),
                         [](const auto& testInfo) {
                             return TextCaseName(testInfo.index, testInfo.param.line);
                         });

TEST(ReadFileHeader, StoresFieldsUntilTheFirstFailure)
{
    // Index 5 is the platform line, so bootloader, class and version come before the failure, and
    // print and date after it.
    std::istringstream file(Join(HeaderWith(5, "platform=16x")));
    TBl3FileHeader h;
    // Marker values that the file does not contain. Finding them again afterwards proves that the
    // failing field and the two after it were never assigned.
    h.kelvo_platform = 111;
    h.kelvo_print = 222;
    h.kelvo_date = "old";
    try {
        ReadFileHeader(file, h);
        ADD_FAILURE() << "no conversion error";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'16x' is not a valid integer value");
    }
    // The header is filled field by field, without rollback: the fields before the platform are
    // new and the rest are old. Callers cannot treat a header as unchanged after a conversion
    // error.
    EXPECT_EQ(
        HeaderText(h),
        "class 26151, version 1.8, platform 111, print 222, date \"old\", bootloader 3 version 0");
}

// ---- Loading a file as image source 0 ----------------------------------------------------------

// Data records of 64 bytes at consecutive blocks, built by RecordToLine.
std::vector<std::string> DataLines(int count, std::uint16_t firstBlock = 0x0400)
{
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        THexRecord record;
        record.len = 64;
        // The address counts records rather than bytes: it rises by one for each 64-byte record.
        // Block 0x0402 is stored as high byte 0x04 and low byte 0x02.
        const auto block = static_cast<std::uint16_t>(firstBlock + i);
        record.addrHi = static_cast<std::uint8_t>(block >> 8);
        record.addrLo = static_cast<std::uint8_t>(block & 0xFF);
        // The data depends only on the block number, cut to eight bits: blocks 0x0400, 0x0401 and
        // 0x0402 start with 0, 7 and 14. Hence DataLines(2) followed by DataLines(1, 0x0402)
        // equals DataLines(3), which the case with a dropped line relies on.
        for (int k = 0; k < 64; ++k)
            record.data[k] = static_cast<std::uint8_t>(block * 7 + k);
        std::string line;
        RecordToLine(record, line);
        lines.push_back(line);
    }
    return lines;
}

// Joins two lists of lines, with the left one taken by value so that it can be extended and
// returned. Argument-dependent lookup would not find this operator for standard vectors, so it has
// to be visible from the scope that uses it.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Adds one temporary file per test to the catalogue fixture. Write creates the file and records
// its path, and TearDown deletes it.
class ImageFileTest : public CatalogueTest {
protected:
    void TearDown() override
    {
        // With an error code, remove does not throw when the test wrote no file and FPath is still
        // empty, so the base class clean-up below still runs.
        std::error_code ec;
        std::filesystem::remove(FPath, ec);
        CatalogueTest::TearDown();
    }
    // Writes content byte for byte to a fresh temporary file and returns its path.
    std::filesystem::path Write(const std::string& content)
    {
        // The name is built from the running test, so tests with different names do not overwrite
        // each other's files. A second Write in the same test replaces the first file.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name =
            std::string("vemtra_fw_") + info->test_suite_name() + "_" + info->name() + ".txt";
        // Parameterised tests have slashes in their names, which would be read as folders:
        // "Cases/ImageFileCases" becomes "Cases_ImageFileCases".
        for (char& c : name)
            if (c == '/')
                c = '_';
        FPath = std::filesystem::temp_directory_path() / name;
        // Binary mode stops Windows from turning "\n" into "\r\n", which would change both the
        // line-end cases and the hashes. The stream closes when Write returns, before the caller
        // opens the path.
        std::ofstream f(FPath, std::ios::binary | std::ios::trunc);
        // Writes by size rather than up to a terminator, so a NUL byte inside the content reaches
        // the file.
        f.write(content.data(), static_cast<std::streamsize>(content.size()));
        EXPECT_TRUE(f.good()) << FPath;
        return FPath;
    }
    std::filesystem::path FPath;
};

// One file content and the state expected after loading it. The content is a std::string because
// one case holds a NUL byte, which would cut short a C string.
struct FileCase {
    const char* name;
    std::string content;
    bool loads;
    std::vector<std::string> lines;        // gFileLines afterwards (empty when it fails)
    std::optional<std::uint16_t> bl = {};  // fields to check after loading (none: unchecked)
    std::optional<std::uint16_t> cls = {};
    std::optional<std::uint16_t> print = {};
    std::optional<std::string> date = {};
};

// The fixture already derives from the framework's Test class, so only the parameter interface is
// added. TestWithParam would bring in a second Test base.
class ImageFileCases : public ImageFileTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(ImageFileCases, Loads)
{
    const auto& c = GetParam();
    // Old content is planted so that a failed load must actively empty the list to pass. Otherwise
    // lines from an earlier file could be taken for the new one.
    gFileLines = {"lines of an earlier file"};
    const bool loaded = LoadFileAsImageSource0(Write(c.content));
    EXPECT_EQ(loaded, c.loads);
    // A successful load selects source 0, and a failed one leaves nothing selected, which is index
    // -1.
    EXPECT_EQ(gnImageIndex, c.loads ? 0 : -1);
    EXPECT_EQ(gFileLines, c.lines);
    // The last line is a zero-based index, so an image without lines gives -1. The cast comes
    // before the subtraction because an unsigned size of 0 minus 1 would wrap round.
    EXPECT_EQ(GetImageLastLine(0), static_cast<std::int32_t>(c.lines.size()) - 1);
    if (c.bl) {
        EXPECT_EQ(gFileHeader.kelvo_bl, *c.bl);
    }
    if (c.cls) {
        EXPECT_EQ(gFileHeader.kelvo_class, *c.cls);
    }
    if (c.print) {
        EXPECT_EQ(gFileHeader.kelvo_print, *c.print);
    }
    if (c.date) {
        EXPECT_EQ(gFileHeader.kelvo_date, *c.date);
    }
}

// The Intel HEX end record: no data bytes, address 0000, type 01 and checksum FF.
const std::vector<std::string> kEnd = {":00000001FF"};
const std::vector<std::string> kNone = {};
// Three data records and the end record (built when the tests register, not at static start-up:
// it uses the library's line buffers).
std::vector<std::string> Body()
{
    return DataLines(3) + kEnd;
}

// Once the header is read, a line with an equals sign is dropped, and other lines are kept
// unchecked, even empty ones. LF and CR LF both end a line, but a lone CR belongs to the text.
// Class 91687 keeps its low 16 bits: 91687 - 65536 = 26151. Seven header lines are enough, since a
// missing date is just empty text; with six, the print value is empty and fails to convert. The
// order of the header lines matters because each field looks for its key on its own line.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageFileCases,
    ::testing::Values(
        FileCase{.name = "WellFormedCrLf",
                 .content = Join(kGoodHeader + Body()),
                 .loads = true,
                 .lines = Body(),
                 .bl = 3,
                 .cls = 26151,
                 .print = 18,
                 .date = "28.05.2019 13:23:50"},
        FileCase{.name = "WellFormedLf",
                 .content = Join(kGoodHeader + Body(), "\n"),
                 .loads = true,
                 .lines = Body(),
                 .bl = 3,
                 .cls = 26151,
                 .print = 18},
        FileCase{.name = "NoLineEndAfterTheLast",
                 .content = Join(kGoodHeader + DataLines(3)) + ":00000001FF",
                 .loads = true,
                 .lines = Body()},
        FileCase{.name = "MixedLineEnds",
                 .content = Join(kGoodHeader, "\n") + Join(Body(), "\r\n"),
                 .loads = true,
                 .lines = Body()},
        FileCase{.name = "BlanksAroundEqualsOnLine3",
                 .content = Join(HeaderWith(2, "class = 26151") + Body()),
                 .loads = false,
                 .lines = kNone},
        FileCase{.name = "BlankAfterBootloader3",
                 .content = Join(HeaderWith(0, "bootloader=3 ") + Body()),
                 .loads = true,
                 .lines = Body(),
                 .bl = 0xFFFF},
        FileCase{.name = "BlankAfterPrint",
                 .content = Join(HeaderWith(6, "print=18 ") + Body()),
                 .loads = false,
                 .lines = kNone},
        FileCase{.name = "Class91687KeepsLow16Bits",
                 .content = Join(HeaderWith(2, "class=91687") + Body()),
                 .loads = true,
                 .lines = Body(),
                 .cls = 26151},
        FileCase{.name = "PrintMinus1",
                 .content = Join(HeaderWith(6, "print=-1") + Body()),
                 .loads = true,
                 .lines = Body(),
                 .print = 0xFFFF},
        FileCase{.name = "DateWithEquals",
                 .content = Join(HeaderWith(7, "date=now=then") + Body()),
                 .loads = true,
                 .lines = Body(),
                 .date = "now=then"},
        FileCase{.name = "DateOfEightBitText",
                 .content = Join(HeaderWith(7, "date=28.05.2019 \xB0\xE9") + Body()),
                 .loads = true,
                 .lines = Body(),
                 .date = "28.05.2019 \xB0\xE9"},
        FileCase{.name = "DateKeyWrongIsNoError",
                 .content = Join(HeaderWith(7, "Date=x") + Body()),
                 .loads = true,
                 .lines = Body(),
                 .date = ""},
        FileCase{.name = "ImageLineWithEqualsIsDropped",
                 .content = Join(kGoodHeader + DataLines(2) + std::vector<std::string>{":40=0"} +
                                 DataLines(1, 0x0402) + kEnd),
                 .loads = true,
                 .lines = Body()},
        FileCase{.name = "HeaderLineWithoutEqualsIsAnImageLine",
                 .content = Join(HeaderWith(7, "date") + Body()),
                 .loads = true,
                 .lines = std::vector<std::string>{"date"} + Body(),
                 .date = ""},
        FileCase{.name = "EmptyLineIsAnImageLine",
                 .content = Join(kGoodHeader + DataLines(1) + std::vector<std::string>{""} + kEnd),
                 .loads = true,
                 .lines = DataLines(1) + std::vector<std::string>{""} + kEnd},
        FileCase{.name = "LoneCrStaysInTheLine",
                 .content = Join(kGoodHeader) + "AB\rCD\r\n",
                 .loads = true,
                 .lines = std::vector<std::string>{"AB\rCD"}},
        FileCase{
            .name = "OnlySevenHeaderLines",
            .content = Join(std::vector<std::string>(kGoodHeader.begin(), kGoodHeader.begin() + 7)),
            .loads = true,
            .lines = kNone,
            .date = ""},
        FileCase{
            .name = "OnlySixHeaderLines",
            .content = Join(std::vector<std::string>(kGoodHeader.begin(), kGoodHeader.begin() + 6)),
            .loads = false,
            .lines = kNone},
        FileCase{.name = "EmptyFile", .content = "", .loads = false, .lines = kNone},
        FileCase{
            .name = "HeaderInAnotherOrder",
            .content = Join(std::vector<std::string>{kGoodHeader[0], kGoodHeader[1], kGoodHeader[3],
                                                     kGoodHeader[2], kGoodHeader[4], kGoodHeader[5],
                                                     kGoodHeader[6], kGoodHeader[7]} +
                            Body()),
            .loads = false,
            .lines = kNone},
        FileCase{.name = "TenImageLines",
                 .content = Join(kGoodHeader + DataLines(9) + kEnd),
                 .loads = true,
                 .lines = DataLines(9) + kEnd},
        FileCase{.name = "NulByteInALine",
                 .content = Join(kGoodHeader) + std::string(":0\0F", 4) + "\r\n",
                 .loads = true,
                 .lines = std::vector<std::string>{std::string(":0\0F", 4)}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(ImageFileTest, MissingFileSelectsNothingAndEmptiesTheLines)
{
    gFileLines = {"lines of an earlier file"};
    // A marker, not a class from any file here. It must survive, since the load fails before a
    // header is read.
    gFileHeader.kelvo_class = 4711;
    EXPECT_FALSE(LoadFileAsImageSource0(std::filesystem::temp_directory_path() /
                                        "vemtra_fw_no_such_file.txt"));
    EXPECT_EQ(gnImageIndex, -1);
    EXPECT_TRUE(gFileLines.empty());
    EXPECT_EQ(gFileHeader.kelvo_class, 4711)
        << "the header is untouched when the file cannot be opened";
}

TEST_F(ImageFileTest, FailedHeaderKeepsTheFieldsReadBeforeIt)
{
    // Print comes after the platform line that fails, so this 7 must remain, while the class,
    // which comes earlier, is already the new one.
    gFileHeader.kelvo_print = 7;
    EXPECT_FALSE(LoadFileAsImageSource0(Write(Join(HeaderWith(5, "platform=") + Body()))));
    EXPECT_EQ(gFileHeader.kelvo_class, 26151);
    EXPECT_EQ(gFileHeader.kelvo_print, 7);
    // The header may be half replaced after a failure, but the lines are not: the list is empty.
    EXPECT_TRUE(gFileLines.empty());
}

// The configured embedded image file, loaded as a file, gives the very lines of source 1.
TEST_F(ImageFileTest, EmbeddedImageFileLoadsAsTheSameLines)
{
    ASSERT_TRUE(LoadFileAsImageSource0(VEMTRA_EMBEDDED_IMAGE_NAME))
        << "run from the image's folder: " << VEMTRA_EMBEDDED_IMAGE_NAME;
    // A fatal check, because the loop below uses the length of source 1 as its limit for both
    // sources.
    ASSERT_EQ(GetImageLastLine(0), GetImageLastLine(1));
    for (std::int32_t i = 0; i <= GetImageLastLine(1); ++i) {
        std::string fromFile, embedded;
        // SelectedImageLine reads from whichever source gnImageIndex names, so the index is
        // switched before each of the two reads.
        gnImageIndex = 0;
        SelectedImageLine(i, fromFile);
        gnImageIndex = 1;
        SelectedImageLine(i, embedded);
        ASSERT_EQ(fromFile, embedded) << "line " << i;
    }
    // The headers are compared through their text form, which covers class, version, platform,
    // print, date and bootloader in one check.
    TBl3FileHeader file, embedded;
    GetImageHeader(0, file);
    GetImageHeader(1, embedded);
    EXPECT_EQ(HeaderText(file), HeaderText(embedded));
}

std::string Sha256Of(std::string_view bytes)
{
    TSha256 sha;
    sha.Add(bytes);
    return sha.HexDigest();
}

std::string FileBytes(const std::filesystem::path& name)
{
    // Binary mode keeps the CR bytes on Windows, without which the hash would differ. A file that
    // cannot be opened gives an empty string rather than an error, so callers must check for that.
    std::ifstream file(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// A loaded file's SHA-256 is that of its bytes, as sha256sum prints it: the expected value is
// CMake's file(SHA256) of the same file, taken when the tests were configured. It follows the
// file into source 0, and goes when "File version" puts another file's header there.
TEST_F(ImageFileTest, LoadedFileSha256IsThatOfItsBytes)
{
    // ReadImageFile only returns the image. It becomes source 0 through SelectImageFile below.
    TImageFile image = ReadImageFile(VEMTRA_EMBEDDED_IMAGE_NAME);
    EXPECT_EQ(image.sha256, VEMTRA_EMBEDDED_IMAGE_FILE_SHA256);
    // Copied before the image is moved away, because the comparison with the LF file still needs
    // the lines.
    const std::vector<std::string> lines = image.lines;
    SelectImageFile(std::move(image));
    EXPECT_EQ(ImageFileSha256(0), VEMTRA_EMBEDDED_IMAGE_FILE_SHA256);

    // The same lines with other line ends are another file, with another hash.
    std::string lf = FileBytes(VEMTRA_EMBEDDED_IMAGE_NAME);
    // Removing each CR turns the CR LF line ends into LF. The parsed lines must stay the same
    // while the bytes, and so the hash, change.
    std::erase(lf, '\r');
    const TImageFile lfImage = ReadImageFile(Write(lf));
    EXPECT_EQ(lfImage.lines, lines);
    EXPECT_EQ(lfImage.sha256, Sha256Of(lf));
    EXPECT_NE(lfImage.sha256, VEMTRA_EMBEDDED_IMAGE_FILE_SHA256);

    // Only a header is put in place here, with no file content behind it, so the hash of the file
    // loaded before must not remain beside it.
    SelectFileHeader(lfImage.header);
    EXPECT_EQ(ImageFileSha256(0), "");
}

// The embedded image's SHA-256, computed when it was built, is that of the bytes of the file it
// was built from, hashed here as they are now.
TEST(EmbeddedImage, Sha256IsThatOfItsFile)
{
    const std::string bytes = FileBytes(VEMTRA_EMBEDDED_IMAGE_NAME);
    // Catches a file that was not found: without this check its empty content would be hashed and
    // the mismatch below would hide the real cause.
    ASSERT_FALSE(bytes.empty()) << "run from the image's folder: " << VEMTRA_EMBEDDED_IMAGE_NAME;
    EXPECT_EQ(ImageFileSha256(1), Sha256Of(bytes));
    EXPECT_EQ(ImageFileSha256(1), VEMTRA_EMBEDDED_IMAGE_FILE_SHA256);
    // Converting one side to std::string makes this a comparison of characters, not of two
    // pointers.
    EXPECT_EQ(EmbeddedImageFileName, std::string(VEMTRA_EMBEDDED_IMAGE_NAME));
    // A number beyond the two sources used here gives an empty hash instead of an error.
    EXPECT_EQ(ImageFileSha256(2), "");
}

// Gives its text, then fails as a file does when the disk or the network gives up (a file
// stream's buffer throws, the stream sets its badbit).
class TFailingBuf : public std::streambuf {
public:
    explicit TFailingBuf(std::string text) : FText(std::move(text))
    {
        // The read area points into FText itself, so it can only be set once the text has been
        // moved in, and FText must not change afterwards.
        setg(FText.data(), FText.data(), FText.data() + FText.size());
    }

protected:
    // Called when the text is used up. Returning the end-of-file value here would look like a
    // normal end; the exception is what makes the stream set its badbit.
    int_type underflow() override
    {
        throw std::ios_base::failure("read", std::make_error_code(std::errc::io_error));
    }

private:
    std::string FText;
};

TEST_F(ImageFileTest, ReadErrorPartWayIsNotTheEndOfTheFile)
{
    // The header and two records arrive intact before the failure, so a reader that ignored the
    // error would return content that looks like a valid, shorter file.
    TFailingBuf buffer(Join(kGoodHeader + DataLines(2)));
    std::istream file(&buffer);
    try {
        const std::string content = ReadAllText(file, "fw.txt");
        ADD_FAILURE() << "the read error counted as the end of the file after " << content.size()
                      << " bytes";
    } catch (const EInOutError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("\"fw.txt\""), std::string::npos) << text;
        // The message must also carry the system's reason. It is taken from the same error code
        // that the buffer throws, so the check does not depend on the platform's wording.
        EXPECT_NE(text.find(std::make_error_code(std::errc::io_error).message()), std::string::npos)
            << text;
    }
}

// "File version" on a file that exists but cannot be opened or read: the input/output error
// with the system's reason, not a conversion error of an empty value. A folder serves: Windows
// refuses to open it, POSIX opens it and fails the first read.
TEST_F(ImageFileTest, HeaderOfAFileThatCannotBeReadNamesTheFileAndTheReason)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "vemtra_fw_folder";
    // Does not fail when the folder is left over from an earlier run.
    std::filesystem::create_directories(folder);
    TBl3FileHeader header;
    try {
        ReadImageFileHeader(folder, header);
        ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
        const std::string text = e.what();
        // Only the end of the path is compared, with its closing quote and colon, because the
        // temporary folder in front differs between systems.
        EXPECT_NE(text.find("vemtra_fw_folder\": "), std::string::npos) << text;
    } catch (const std::exception& e) {
        // This handler must come after the more specific one. It also lets the test go on to
        // remove the folder when another standard exception was thrown.
        ADD_FAILURE() << "not an input/output error: " << e.what();
    }
    // TearDown deletes only the path that Write recorded, so this folder has to be removed here.
    std::filesystem::remove(folder);
}

TEST_F(ImageFileTest, TextLoaderMatchesTheFileLoader)
{
    const std::string content = Join(kGoodHeader + Body());
    ASSERT_TRUE(LoadTextAsImageSource0(content));
    // A copy, because the reset and the second load both change gFileLines.
    const auto fromText = gFileLines;
    // Without the reset, lines left by the text loader could make the file loader appear to work.
    ResetCatalogue();
    ASSERT_TRUE(LoadFileAsImageSource0(Write(content)));
    EXPECT_EQ(gFileLines, fromText);
}

}  // namespace
