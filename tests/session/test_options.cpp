// Command-line options, internal mode and the start-up steps.
#include "RecordingView.h"
#include "StoredIntern.h"

#include "uJobOptions.h"
#include "uParseNumber.h"
#include "uSession.h"
#include "uWinTools1V4.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace {

using Params = std::vector<std::string>;

// A bare name such as "cc:" carries no value and is passed over, so a later "cc:-" still counts.
// Otherwise the first parameter that starts with the name decides, and later ones are ignored.
TEST(GetCmdOption, FirstMatchWinsNamesIgnoreCaseValuesVerbatim)
{
    struct Case {
        Params params;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {{}, "cc:", "dflt"},
        {{"cc:"}, "cc:", "dflt"},  // only the name: no match
        {{"cc:", "cc:-"}, "cc:", "-"},
        {{"CC:-"}, "cc:", "-"},
        {{"cC:x"}, "Cc:", "x"},
        {{"cc:+", "cc:-"}, "cc:", "+"},  // first match wins
        {{"mf:+", "x", "mf:-"}, "mf:", "+"},
        {{"cc:-x"}, "cc:", "-x"},
        {{"cc: -"}, "cc:", " -"},    // no trimming
        {{"xcc:-"}, "cc:", "dflt"},  // must start with the name
        {{"f:+"}, "f:", "+"},
        {{"ff:+"}, "f:", "dflt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetCmdOption(c.params, c.name, "dflt"), c.expected);
    }
}

// The limit counts the value without its name, and in bytes: a value of exactly 1000 comes back
// whole.
TEST(GetCmdOption, ValueCutAfter1000Characters)
{
    const std::string value(1500, 'v');
    EXPECT_EQ(GetCmdOption({"f:" + value}, "f:", ""), std::string(1000, 'v'));
    EXPECT_EQ(GetCmdOption({"f:" + std::string(1000, 'w')}, "f:", ""), std::string(1000, 'w'));
    // Cut before a character that would be split: 999 'a' then a two-byte character.
    EXPECT_EQ(GetCmdOption({"f:" + std::string(999, 'a') + "\xC3\xA9z"}, "f:", ""),
              std::string(999, 'a'));
}

// A copy of the option globals, so that one comparison covers all five.
struct Globals {
    std::int32_t fileMode;
    bool checkClass, checkModel, checkPlatform, format;
    bool operator==(const Globals&) const = default;
};

// Lets a failed comparison print the fields by name instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const Globals& g)
{
    return os << "mode " << g.fileMode << " cc " << g.checkClass << " cf " << g.checkModel << " cp "
              << g.checkPlatform << " mf " << g.format;
}

// The options live in globals, so they are reset first; otherwise a case would start from what the
// one before it had set.
Globals Apply(bool bInternal, const Params& params)
{
    ResetJobOptions();
    ApplyCmdOptions(bInternal, params);
    return {gnFileMode, gbCheckClass, gbCheckModel, gbCheckPlatform, gbFormatMemory};
}

// Parameters are UTF-8 (on Windows converted from the UTF-16 command line): a file name among
// them keeps every character on its way to a path.
TEST(PathFromUtf8, KeepsCharactersOutsideAscii)
{
    // u8string gives char8_t text, a type of its own in C++20; copying its bytes into a
    // std::string makes the two sides comparable.
    const auto bytes = [](const std::u8string& s) { return std::string(s.begin(), s.end()); };
    const std::filesystem::path path = PathFromUtf8(bytes(u8"Pr\u00fcfstand \u20ac/fw-\u00e9.txt"));
    EXPECT_EQ(bytes(path.filename().u8string()), bytes(u8"fw-\u00e9.txt"));
    EXPECT_EQ(bytes(path.parent_path().u8string()), bytes(u8"Pr\u00fcfstand \u20ac"));
}

// An image file's date is 8-bit text in the ANSI code page (Windows-1252 here and under Wine).
TEST(AnsiToUtf8, ConvertsFromWindows1252)
{
    EXPECT_EQ(AnsiToUtf8("28.05.2019 13:23:50"), "28.05.2019 13:23:50");
    // 0xB0 and 0xE9 have the same numbers in Unicode, but 0x80 and 0x9F do not: they become U+20AC
    // and U+0178. A plain widening of the bytes would pass the first two and fail here.
    EXPECT_EQ(AnsiToUtf8("\xB0\xE9\x80\x9F"), "\u00b0\u00e9\u20ac\u0178");
}

// The text must be a number from its first character to its last, so blanks, a plus sign and
// trailing letters are refused. Hexadecimal needs both the prefix and the caller's leave: "0x1F"
// is 1 * 16 + 15 = 31 with it and no number without it.
TEST(ParseBoundedInt, WholeTextWithinBoundsOnly)
{
    struct Case {
        const char* text;
        bool bAllowHex;
        std::optional<long long> expected;
    };
    const Case cases[] = {
        {"0", false, 0},
        {"17", false, 17},
        {"100", false, 100},
        {"101", false, {}},
        {"", false, {}},
        {"-1", false, {}},
        {"+1", false, {}},
        {" 1", false, {}},
        {"1 ", false, {}},
        {"1a", false, {}},
        {"0x1F", false, {}},
        {"0x1F", true, 31},
        {"0X0a", true, 10},
        {"0x", true, {}},
        {"0x-1", true, {}},
        {"99999999999999999999", false, {}},  // beyond the type: refused, not wrapped
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseBoundedInt<long long>(c.text, 0, 100, c.bAllowHex), c.expected)
            << '"' << c.text << '"';
    // A minus sign only where the bounds allow it, and never after "0x".
    EXPECT_EQ(ParseBoundedInt<int>("-1", -1, 5), -1);
    // The sign is allowed here, but -2 lies below the lower bound.
    EXPECT_EQ(ParseBoundedInt<int>("-2", -1, 5), std::nullopt);
    EXPECT_EQ(ParseBoundedInt<int>("0x-1", -1, 5, true), std::nullopt);
    // For an unsigned type the minus sign must be refused, not wrapped round to a large value.
    EXPECT_EQ(ParseBoundedInt<unsigned>("-1", 0u, 5u), std::nullopt);
}

// Outside internal mode only mf: has an effect: the checks stay on and the file mode stays 0,
// whatever cc:, cf:, cp: and f: say. In internal mode the file mode is 1, or 2 with f:+. A check
// goes off only for a value of exactly "-", so "cc:-x" and "cp:--" leave it on.
TEST(ApplyCmdOptions, TableOfModesAndOptions)
{
    struct Case {
        bool internal;
        Params params;
        Globals expected;
    };
    const Case cases[] = {
        {false, {}, {0, true, true, true, false}},
        {false, {"cc:-", "cf:-", "cp:-", "f:+", "mf:+"}, {0, true, true, true, true}},
        {true, {}, {1, true, true, true, false}},
        {true, {"cc:-", "cf:-", "cp:-", "f:+"}, {2, false, false, false, false}},
        {true, {"CC:-", "Cp:-"}, {1, false, true, false, false}},
        {true, {"cc:", "cc:-x", "cf:+", "cp:--"}, {1, true, true, true, false}},
        {true, {"cc:+", "cc:-"}, {1, true, true, true, false}},
        {true, {"mf:+", "mf:-"}, {1, true, true, true, true}},
        {true, {"mf:-", "mf:+"}, {1, true, true, true, false}},
        {true, {"f:-"}, {1, true, true, true, false}},
        {true, {"f:+x"}, {1, true, true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "internal " << c.internal << " first param "
                                        << (c.params.empty() ? "" : c.params[0]));
        EXPECT_EQ(Apply(c.internal, c.params), c.expected);
    }
}

// The neighbouring number shows that the value itself is compared, not just its presence.
TEST(IsInternalMode, OnlyTheAccessCodeUnlocks)
{
    TStoredIntern stored;
    EXPECT_FALSE(IsInternalMode());  // no value
    stored.SetNumber(VEMTRA_INTERNAL_CODE + 1u);
    EXPECT_FALSE(IsInternalMode());
    stored.SetNumber(VEMTRA_INTERNAL_CODE);
    EXPECT_TRUE(IsInternalMode());
}

// 99999999999 is above 4294967295, the largest 32-bit value, and "12 34" begins with a number but
// does not end with it. On Windows SetText stores a string value, so there the type differs as
// well.
TEST(IsInternalMode, ValueThatIsNotA32BitIntegerMeansPublicMode)
{
    TStoredIntern stored;
    for (const std::string text : {"", "abc", "99999999999", "12 34"}) {
        SCOPED_TRACE(text);
        stored.SetText(text);
        EXPECT_FALSE(IsInternalMode());
    }
}

// Start-up must call the view in a fixed order: mode, ports, status, idle, title. The first case
// shows public mode ignoring f:+ while mf:+ still reaches the status text.
TEST(FormCreate, SettlesModeOptionsPortsAndStatus)
{
    TStoredIntern stored;
    struct Case {
        bool internal;
        Params params;
        const char* mode;
        const char* status;
    };
    // The internal case has to stay last, because the stored code is not taken away again between
    // cases.
    const Case cases[] = {
        {false, {"mf:+", "f:+"}, "mode:0,0", "S:F"},
        {false, {}, "mode:0,0", "S:"},
        {true, {"f:+"}, "mode:1,2", "S:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        if (c.internal)
            stored.SetNumber(VEMTRA_INTERNAL_CODE);
        ResetJobOptions();
        TRecordingView view;
        TSession session(view);
        session.FormCreate(c.params);
        // Stops the test here if the count is wrong, since the lines below index all five calls.
        ASSERT_EQ(view.calls.size(), 5u);
        EXPECT_EQ(view.calls[0], c.mode);
        // Only the two ends of the line are compared, so it does not matter which ports are listed
        // between them.
        EXPECT_EQ(view.calls[1].rfind("ports:", 0), 0u);
        EXPECT_TRUE(view.calls[1].ends_with("|select"));
        EXPECT_EQ(view.calls[2], c.status);
        EXPECT_EQ(view.calls[3], "idle");
        EXPECT_EQ(view.calls[4], std::string("title:") + kProgramTitle);
        EXPECT_EQ(session.IsInternal(), c.internal);
    }
    // FormCreate leaves its options in the globals, so they are put back for the tests that
    // follow.
    ResetJobOptions();
}

}  // namespace
