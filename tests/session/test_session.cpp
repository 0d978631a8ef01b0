// The main window's behaviour through a recording view: busy and idle, the questions, the
// reaction to every worker event, the texts and outputs of the error codes and the repeats.
#include "RecordingView.h"

#include "uErrorTexts.h"
#include "uFWVersions.h"
#include "uJobOptions.h"
#include "uKelvoFirmware.h"
#include "uSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

std::vector<TFakeStart> gFakeStarts;

void FakeCommThread(TEventSink* hWindow, std::int32_t cmd, const std::string& sPort)
{
    gFakeStarts.push_back({hWindow, cmd, sPort, gbCancel.load()});
}

namespace {

using Calls = std::vector<std::string>;

const std::string kTitle = std::string("title:") + kProgramTitle;
// A 64-byte data record of block 0x0400, all bytes 0.
const std::string kDataLine = ":40040000" + std::string(128, '0') + "BC";
const std::string kStart = "Start at serial port \"COM7\"";
const Calls kStartCalls = {"R:" + kStart, "S:" + kStart, "progress:0", "busy"};

Calls Concat(std::initializer_list<Calls> parts)
{
    Calls all;
    for (const Calls& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSessionGlobals(&FakeCommThread);
        gFakeStarts.clear();
    }
    // A running worker started by "Update", with the calls so far forgotten.
    void StartBusy()
    {
        ASSERT_TRUE(session.btnProgClick());
        view.calls.clear();
    }

    TRecordingView view;
    TSession session{view};
};

TEST_F(SessionTest, UpdateStartsWorkerBusyAndSuccessReturnsToIdle)
{
    view.readInfoOnly = true;
    gbCancel = true;
    ASSERT_TRUE(session.btnProgClick());
    EXPECT_EQ(view.calls, Concat({{"clear"}, kStartCalls}));
    ASSERT_EQ(gFakeStarts.size(), 1u);
    EXPECT_EQ(gFakeStarts[0].cmd, 0);
    EXPECT_EQ(gFakeStarts[0].port, "COM7");
    EXPECT_EQ(gFakeStarts[0].sink, &view.sink);
    EXPECT_FALSE(gFakeStarts[0].cancelAtStart);
    EXPECT_TRUE(gbReadInfoOnly);
    EXPECT_EQ(gnImageIndex, -1);  // LoadImageFile dropped the selection
    EXPECT_TRUE(session.IsBusy());
    EXPECT_FALSE(session.btnProgClick());  // one worker at a time
    EXPECT_FALSE(session.StartWithImageFile("x.txt"));
    EXPECT_EQ(gFakeStarts.size(), 1u);

    view.calls.clear();
    gnImageIndex = 1;
    session.WMWorkerEvent(0, 0);
    const std::string done = "Update VEMTRA V1.08 succesfully completed.";
    EXPECT_EQ(view.calls,
              (Calls{"progress:100", "idle", kTitle, "R:" + done, "S:" + done, "M:" + done}));
    EXPECT_FALSE(session.IsBusy());
    EXPECT_EQ(session.ProgressPosition(), 100);
    ASSERT_TRUE(session.LastOutcome());
    EXPECT_TRUE(session.LastOutcome()->bSuccess);
}

TEST_F(SessionTest, WorkerTakesPortCopiedAtLoadNotAtStart)
{
    StartBusy();
    session.WMWorkerEvent(10, 20);
    view.portText = "COM12";  // typed after the run; a repeat keeps the old FPort
    gnImageIndex = 1;
    session.StartWorker(3);
    EXPECT_EQ(gFakeStarts.back().port, "COM7");
    EXPECT_EQ(gFakeStarts.back().cmd, 3);
    EXPECT_EQ(view.calls.end()[-4], "R:Start at serial port \"COM12\"");
}

TEST_F(SessionTest, QuestionsOfUpdate)
{
    struct Case {
        bool format;
        std::int32_t fileMode;
        bool answer;
        const char* question;  // nullptr: none asked
        bool started;
    };
    const Case cases[] = {
        {true, 0, true, kAskFormat, true},    {true, 1, false, kAskFormat, false},
        {true, 2, true, kAskFormat, true},    {false, 0, true, kAskNoSave, true},
        {false, 0, false, kAskNoSave, false}, {false, 1, false, nullptr, true},
        {false, 2, false, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "format " << c.format << " mode " << c.fileMode << " answer " << c.answer);
        TRecordingView v;
        TSession s(v);
        gbFormatMemory = c.format;
        gnFileMode = c.fileMode;
        gFakeStarts.clear();
        v.answers = {c.answer};
        EXPECT_EQ(s.btnProgClick(), c.started);
        EXPECT_EQ(gFakeStarts.size(), c.started ? 1u : 0u);
        EXPECT_EQ(s.IsBusy(), c.started);
        if (c.question) {
            ASSERT_FALSE(v.calls.empty());
            EXPECT_EQ(v.calls.front(), std::string("ask:") + c.question);
        }
        if (!c.started)  // No leaves everything as it was: report not cleared
            EXPECT_EQ(v.calls.size(), 1u);
        else
            EXPECT_EQ(v.calls.end()[-1], "busy");
        EXPECT_EQ(s.UpdateQuestion().has_value(), c.question != nullptr);
    }
}

TEST_F(SessionTest, CloseAsksOnlyWhileBusy)
{
    EXPECT_TRUE(session.FormCloseQuery());
    EXPECT_TRUE(view.calls.empty());

    StartBusy();
    view.answers = {false, true};
    EXPECT_FALSE(session.FormCloseQuery());
    EXPECT_TRUE(session.IsBusy());
    EXPECT_TRUE(session.FormCloseQuery());
    EXPECT_EQ(view.calls,
              (Calls{std::string("ask:") + kAskClose, std::string("ask:") + kAskClose}));
}

TEST_F(SessionTest, CancelOnlySetsTheFlagUntilNextStart)
{
    StartBusy();
    session.btnCancelClick();
    session.btnCancelClick();
    EXPECT_TRUE(gbCancel);
    EXPECT_TRUE(view.calls.empty());
    EXPECT_TRUE(session.IsBusy());
    session.WMWorkerEvent(10, 20);
    EXPECT_TRUE(gbCancel);  // stays set while idle
    StartBusy();
    EXPECT_FALSE(gbCancel);
}

struct EventCase {
    std::int32_t event;
    std::int32_t value;
    Calls calls;
};

TEST_F(SessionTest, ReactionToEachEvent)
{
    const std::string image = "VEMTRA V1.08, A9b, BL3.0";
    const EventCase cases[] = {
        {1, 42, {"R:Progress 42%", "progress:42", "title:42%"}},
        {1, 150, {"R:Progress 150%", "progress:100", "title:100%"}},  // the bar's range
        {11,
         17,
         {"R:Aborted because programming error at line 17 !",
          "S:Aborted because programming error at line 17 !"}},
        {12, 5, {"R:Aborted because conversion error at line  5 !"}},
        {20, 26151, {"R:Class 26151 [VEMTRA]"}},
        {20, 51202, {"R:Class 51202 [BL3]"}},
        {20, 0x10000 + 26151, {"R:Class 91687 [VEMTRA]"}},  // name by the low 16 bits
        {21, 0x0102, {"R:Version 1.2"}},
        {21, 0x30102, {"R:Version 1.2"}},
        {22, 65535, {"R:Platform 65535 [?]"}},
        {22, 16, {"R:Platform 16 [F5328 B]"}},
        {23, 18, {"R:Print 18 [A9b]"}},
        {24, -3, {"R:Info -3"}},
        {25, 26125, {"R:Update class 26125 [?]"}},
        {26, 99, {"R:Update " + image, "S:Update " + image}},
        {27, 1, {"R:Check " + image}},
        {31, 0, {"R:Format..", "S:Format.."}},
        {40, 0, {"R:Vector table is saved."}},
        {40, 1, {"R:Vector table is programmed."}},
        {40, 2, {}},
        {2, 1, {}},
        {32, 0, {}},
        {-1, 0, {}},
        {0x10000, 0, {}},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "event " << c.event << " value " << c.value);
        TRecordingView v;
        TSession s(v);
        gnImageIndex = 1;
        s.WMWorkerEvent(c.event, c.value);
        EXPECT_EQ(v.calls, c.calls);
        EXPECT_TRUE(gFakeStarts.empty());
    }
}

TEST_F(SessionTest, HeaderTextsNameTheSelectedImage)
{
    const std::filesystem::path file = testing::TempDir() + "session_image.txt";
    {
        std::ofstream out(file);
        out << "bootloader=2\nbootloader version=7\nclass=26000\nversionH=2\nversionL=3\n"
               "platform=16\nprint=36\ndate=x\n"
            << kDataLine << "\n:00000001FF\n";
    }
    ASSERT_TRUE(session.StartWithImageFile(file.string()));
    EXPECT_EQ(gnImageIndex, 0);
    view.calls.clear();
    session.WMWorkerEvent(27, 0);
    session.WMWorkerEvent(27, 1);
    session.WMWorkerEvent(26, 0);
    EXPECT_EQ(view.calls,
              (Calls{"R:Check Prototype V2.03, ?, BL2.7", "R:Check VEMTRA V1.08, A9b, BL3.0",
                     "R:Update Prototype V2.03, ?, BL2.7", "S:Update Prototype V2.03, ?, BL2.7"}));
    std::filesystem::remove(file);
}

// A name with characters outside ASCII reaches the open call whole (on Windows not through the
// ANSI code page), as the file dialog and the console's command line give it.
TEST_F(SessionTest, ImageFileInAFolderWithANonAsciiName)
{
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) /
                                      std::filesystem::path(u8"Prüfstand \u00fc\u20ac");
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / std::filesystem::path(u8"fw-\u00e9.txt");
    {
        std::ofstream out(file);
        out << "bootloader=2\nbootloader version=7\nclass=26000\nversionH=2\nversionL=3\n"
               "platform=16\nprint=36\ndate=x\n"
            << kDataLine << "\n:00000001FF\n";
    }
    EXPECT_TRUE(session.StartWithImageFile(file));
    EXPECT_EQ(gnImageIndex, 0);
    std::filesystem::remove_all(dir);
}

// "File" with a file that cannot be loaded: the reason reaches the caller to show, and nothing
// changes: the report, the image choice and source 0 stay as they were, and no worker starts
// (never the embedded image in the file's place).
TEST_F(SessionTest, ImageFileThatCannotBeLoadedStartsNothing)
{
    const std::filesystem::path folder = testing::TempDir() + "session_image_folder";
    std::filesystem::create_directories(folder);
    const std::filesystem::path blanks = testing::TempDir() + "session_image_blanks.txt";
    std::ofstream(blanks) << "bootloader=3\nbootloader version=0\nclass = 26151\nversionH=1\n"
                             "versionL=8\nplatform=16\nprint=18\ndate=x\n:00000001FF\n";
    TBl3FileHeader earlier;
    earlier.kelvo_class = 4711;
    const std::vector<std::string> lines = {"lines of an earlier file"};
    struct Case {
        std::filesystem::path file;
        const char* what;  // the start of the reason; empty: a header value that does not convert
    };
    const Case cases[] = {
        {testing::TempDir() + "no_such_image.txt", "Cannot open the file"},
        {folder, "Cannot "},  // Linux opens a folder and fails to read it; Windows fails to open
        {blanks, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        SetFileImage(earlier, lines);
        gnImageIndex = 0;
        view.calls.clear();
        try {
            session.StartWithImageFile(c.file);
            ADD_FAILURE() << "a file that cannot be loaded was taken";
        } catch (const EInOutError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.what, 0), 0u) << e.what();
            EXPECT_NE(*c.what, '\0');
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), "'' is not a valid integer value");
            EXPECT_EQ(e.Line(), 3);
            EXPECT_EQ(*c.what, '\0');
        }
        EXPECT_TRUE(view.calls.empty());
        EXPECT_TRUE(gFakeStarts.empty());
        EXPECT_FALSE(session.IsBusy());
        EXPECT_EQ(gnImageIndex, 0);
        EXPECT_EQ(gFileHeader.kelvo_class, 4711);
        EXPECT_EQ(gFileLines, lines);
    }
    std::filesystem::remove(blanks);
    std::filesystem::remove(folder);
}

// "File" (and the console's --image) with a file that can never be programmed: refused at loading
// with the code and the text that the update job ends with on the same file (42 the end record,
// 43 a line that does not convert, counted as the job counts image lines), or as a file that
// cannot be loaded (no code) when it is no image at all or names a bootloader kind no logger has.
// Nothing changes and no worker starts: the job would have found these only after switching the
// logger into its bootloader.
TEST_F(SessionTest, ImageFileThatCanNeverBeProgrammedIsRefusedAsTheJobWould)
{
    const std::string header =
        "bootloader=3\r\nbootloader version=0\r\nclass=26151\r\nversionH=1\r\nversionL=9\r\n"
        "platform=16\r\nprint=18\r\ndate=x\r\n";
    const std::string data = kDataLine + "\r\n";
    const std::string end = ":00000001FF\r\n";
    const std::string badSum = kDataLine.substr(0, kDataLine.size() - 2) + "BD\r\n";
    // A 32-byte data record with a right checksum: it converts, but the bootloader programs
    // 64-byte records only.
    const std::string shortRecord = ":20040000" + std::string(64, '0') + "DC\r\n";
    std::string lowerCase = data;
    lowerCase[lowerCase.size() - 3] = 'c';
    struct Case {
        const char* name;
        std::string content;
        std::optional<TErrorCode> code;
        std::string firstLine;  // of the refusal's text; "<file>" stands for the file's name
        std::int32_t imageLine;
        std::int32_t fileLine;
    };
    const std::string notAnImage = "\"<file>\" is not a firmware image file: ";
    const Case cases[] = {
        {"empty", "", std::nullopt, notAnImage + "it is empty", -1, 0},
        {"text", "Dear customer,\r\nthe new firmware is attached.\r\n", std::nullopt,
         notAnImage + "it does not begin with the header line \"bootloader=...\"", -1, 0},
        {"bootloader 5", "bootloader=5" + header.substr(12) + data + end, std::nullopt,
         "the header of \"<file>\" names the bootloader kind '5' (line 1), which no logger has: "
         "a logger's bootloader is of kind 2 or 3",
         -1, 1},
        {"no end record", header + data + data, kErrLastLine,
         "Aborted because last line is wrong !", 1, 10},
        {"end record alone", header + end, kErrLastLine, "Aborted because last line is wrong !", 0,
         9},
        {"header alone", header, kErrLastLine, "Aborted because last line is wrong !", -1, 0},
        {"end record not last", header + data + end + data, kErrLastLine,
         "Aborted because last line is wrong !", 2, 11},
        {"bad checksum", header + data + badSum + end, kErrConversion,
         "Aborted because conversion error at line  1 !", 1, 10},
        {"short record", header + shortRecord + end, kErrConversion,
         "Aborted because conversion error at line  0 !", 0, 9},
        {"lower-case hex", header + data + lowerCase + end, kErrConversion,
         "Aborted because conversion error at line  1 !", 1, 10},
        {"empty line", header + data + "\r\n" + end, kErrConversion,
         "Aborted because conversion error at line  1 !", 1, 10},
        {"lines with = are no image lines", header + data + "note=x\r\n" + badSum + end,
         kErrConversion, "Aborted because conversion error at line  1 !", 1, 11},
        {"a bad line and no end record: the end first, as the job checks", header + badSum,
         kErrLastLine, "Aborted because last line is wrong !", 0, 9},
    };
    const std::filesystem::path file = testing::TempDir() + "session_never.txt";
    const std::string fileName = file.string();
    const std::vector<std::string> lines = {"lines of an earlier file"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(file, std::ios::binary) << c.content;
        TBl3FileHeader earlier;
        earlier.kelvo_class = 4711;
        SetFileImage(earlier, lines);
        gnImageIndex = 1;
        view.calls.clear();
        try {
            session.StartWithImageFile(file);
            ADD_FAILURE() << "taken";
        } catch (const EImageFileError& e) {
            const TImageRefusal refusal = ImageRefusal(e);
            EXPECT_EQ(refusal.code, c.code);
            std::string firstLine = c.firstLine;
            if (const auto at = firstLine.find("<file>"); at != std::string::npos)
                firstLine.replace(at, 6, fileName);
            EXPECT_EQ(refusal.text.substr(0, refusal.text.find('\n')), firstLine);
            EXPECT_EQ(e.ImageLine(), c.imageLine);
            EXPECT_EQ(e.FileLine(), c.fileLine);
            if (c.code && c.fileLine > 0) {
                EXPECT_NE(refusal.text.find("line " + std::to_string(c.fileLine) +
                                            " of the file \"" + fileName + "\""),
                          std::string::npos)
                    << refusal.text;
            }
        }
        EXPECT_TRUE(view.calls.empty());
        EXPECT_TRUE(gFakeStarts.empty());
        EXPECT_EQ(gnImageIndex, 1);
        EXPECT_EQ(gFileHeader.kelvo_class, 4711);
        EXPECT_EQ(gFileLines, lines);
    }
    std::filesystem::remove(file);
}

// "File version": a file's header alone becomes source 0, selected; a missing file or a header
// that cannot be read changes nothing, and the reason reaches the caller to show.
TEST_F(SessionTest, FileVersionSelectsTheHeaderOrChangesNothing)
{
    const std::filesystem::path good = testing::TempDir() + "session_version.txt";
    const std::filesystem::path bad = testing::TempDir() + "session_version_bad.txt";
    {
        std::ofstream(good)
            << "bootloader=2\nbootloader version=7\nclass=26000\nversionH=2\nversionL=3\n"
               "platform=16\nprint=36\ndate=x\n:00000001FF\n";
        std::ofstream(bad) << "bootloader=2\nbootloader version=7\nclass=abc\n";
    }
    const std::vector<std::string> lines = {"lines of an earlier file"};
    TBl3FileHeader earlier;
    earlier.kelvo_class = 4711;
    SetFileImage(earlier, lines);
    gnImageIndex = 1;

    EXPECT_FALSE(session.ReadFileVersion(testing::TempDir() + "no_such_version.txt"));
    try {
        session.ReadFileVersion(bad);
        ADD_FAILURE() << "a header that does not convert was taken";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
    EXPECT_EQ(gnImageIndex, 1);
    EXPECT_EQ(gFileHeader.kelvo_class, 4711) << "not half rewritten";

    EXPECT_TRUE(session.ReadFileVersion(good));
    EXPECT_EQ(gnImageIndex, 0);
    EXPECT_EQ(gFileHeader.kelvo_class, 26000);
    EXPECT_EQ(gFileHeader.kelvo_bl_ver, 7);
    EXPECT_EQ(gFileLines, lines) << "File version reads the header only";
    EXPECT_TRUE(view.calls.empty());
    EXPECT_TRUE(gFakeStarts.empty());

    // A bootloader kind that no logger has is shown as the file gives it.
    std::ofstream(good) << "bootloader=5\nbootloader version=7\nclass=26000\nversionH=2\n"
                           "versionL=3\nplatform=16\nprint=36\ndate=x\n";
    EXPECT_TRUE(session.ReadFileVersion(good));
    session.WMWorkerEvent(27, 0);
    EXPECT_EQ(view.calls, Calls{"R:Check Prototype V2.03, ?, BL5.7"});
    std::filesystem::remove(good);
    std::filesystem::remove(bad);
}

TEST_F(SessionTest, ErrorCodesTextsAndOutputs)
{
    struct Case {
        std::int32_t code;
        std::string text;
        const char* outputs;
    };
    const Case cases[] = {
        {10, "Aborted because serial port \"COM 9\" is not ready!", "RSM"},
        {11, "Aborted because error when reading/writing to serial port!", "RSM"},
        {20, "Process cancelled!", "RSM"},
        {40, "Aborted because no update is available for this logger!", "RSM"},
        {41, "Aborted because the logger is not ready!", "RSM"},
        {42, "Aborted because last line is wrong !", "RSM"},
        {43, "Aborted because conversion error!", "M"},
        {45, "Update was not successfull!", "RSM"},
        {46, "Aborted because the logger transmitted an invalid answer!", "RSM"},
        {47, "There is no update available or the logger has another update ID!", "RSM"},
        {60, "Format was not successfull!", "RSM"},
        {70, "Only read update info!", "RSM"},
        {0, "Fatal Exception has occurred!", "RSM"},
        {12, "Fatal Exception has occurred!", "RSM"},
        {-7, "Fatal Exception has occurred!", "RSM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code);
        TRecordingView v;
        TSession s(v);
        gFakeStarts.clear();
        ASSERT_TRUE(s.btnProgClick());
        v.portText = "COM 9";  // code 10 names the box's text when the event is handled
        v.calls.clear();
        s.WMWorkerEvent(10, c.code);
        Calls expected = {"idle", kTitle, "beep"};
        for (const char* o = c.outputs; *o; ++o)
            expected.push_back(std::string(1, *o) + ":" + c.text);
        EXPECT_EQ(v.calls, expected);
        EXPECT_FALSE(s.IsBusy());
        EXPECT_EQ(gFakeStarts.size(), 1u);
        ASSERT_TRUE(s.LastOutcome());
        EXPECT_FALSE(s.LastOutcome()->bSuccess);
        EXPECT_EQ(s.LastOutcome()->nErrorCode, c.code);
    }
    // Every code that ends a run has its case here (the repeated ones have tests of their own).
    for (const TErrorCodeRow& row : kErrorCodeTable)
        EXPECT_TRUE(row.repeat != kNoRepeat ||
                    std::any_of(std::begin(cases), std::end(cases),
                                [&](const Case& c) { return c.code == row.code; }))
            << row.name << " has no case";
}

// A Cancel pressed during the run that failed survives the repeat, which then ends at its first
// exchange, as after code 30.
TEST_F(SessionTest, ProgrammingErrorRepeatsAtOnceWithoutMessageKeepingCancel)
{
    StartBusy();
    for (int i = 0; i < 3; ++i) {
        view.calls.clear();
        const bool cancelled = i == 1;
        if (cancelled)
            session.btnCancelClick();
        session.WMWorkerEvent(11, 40);
        session.WMWorkerEvent(10, 44);
        const std::string t = "Repeat because programming error!";
        const std::string line40 = "Aborted because programming error at line 40 !";
        EXPECT_EQ(
            view.calls,
            Concat({{"R:" + line40, "S:" + line40, "idle", kTitle, "beep", "R:" + t, "S:" + t},
                    kStartCalls}));
        EXPECT_TRUE(session.IsBusy());
        EXPECT_EQ(gFakeStarts.back().cmd, 0);
        EXPECT_EQ(gbCancel, cancelled);
        gbCancel = false;  // the next round: no cancel
    }
    EXPECT_EQ(gFakeStarts.size(), 4u);
}

TEST_F(SessionTest, CommunicationErrorWaitsThenRepeatsKeepingCancel)
{
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancel pressed during the failed run" : "no cancel");
        StartBusy();
        if (cancelled)
            session.btnCancelClick();
        session.WMWorkerEvent(13, 5);
        const std::string t = "Repeat update because communication error!";
        EXPECT_EQ(view.calls, Concat({{"S:" + t, "R:" + t, "pause:1500"}, kStartCalls}));
        EXPECT_TRUE(session.IsBusy());
        EXPECT_EQ(gFakeStarts.back().cmd, 5);
        EXPECT_EQ(gFakeStarts.back().port, "COM7");
        EXPECT_FALSE(gFakeStarts.back().cancelAtStart);
        EXPECT_EQ(gbCancel, cancelled);
        session.WMWorkerEvent(10, 20);
    }
}

// A cancel that comes once the vector table has gone out (during the restart check or the
// format) leaves the new firmware complete: the report says so before the final text, which
// stays as it is. A repeat starts from the beginning, so it forgets the earlier run's table.
TEST_F(SessionTest, CancelAfterTheVectorTableSaysTheFirmwareIsComplete)
{
    const std::string note =
        "R:The vector table was programmed before the cancel: the logger holds the new firmware.";
    const std::string cancelled = "Process cancelled!";
    struct Case {
        const char* name;
        std::vector<std::pair<std::int32_t, std::int32_t>> before;  // events before code 20
        bool bNote;
    };
    const Case cases[] = {
        {"table programmed", {{40, 0}, {40, 1}}, true},
        {"table only saved", {{40, 0}}, false},
        {"table programmed, then a repeat", {{40, 1}, {13, 0}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartBusy();
        for (const auto& [event, value] : c.before)
            session.WMWorkerEvent(event, value);
        view.calls.clear();
        session.WMWorkerEvent(10, 20);
        Calls expected = {"idle", kTitle, "beep"};
        if (c.bNote)
            expected.push_back(note);
        expected.insert(expected.end(), {"R:" + cancelled, "S:" + cancelled, "M:" + cancelled});
        EXPECT_EQ(view.calls, expected);
    }
}

TEST_F(SessionTest, RepeatLimitEndsWithTheFailureCode)
{
    struct Case {
        std::int32_t event, value, code;
        const char* text;
    };
    const Case cases[] = {
        {13, 0, 30, "Aborted after 2 repeats because communication error!"},
        {10, 44, 44, "Aborted after 2 repeats because programming error!"},
    };
    EXPECT_EQ(RepeatLimitText(30, 1), "Aborted after 1 repeat because communication error!");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        session.SetMaxRepeats(2);
        gFakeStarts.clear();
        for (int round = 0; round < 2; ++round) {  // the count starts again with each "Update"
            StartBusy();
            session.WMWorkerEvent(c.event, c.value);
            session.WMWorkerEvent(c.event, c.value);
            EXPECT_TRUE(session.IsBusy());
            view.calls.clear();
            session.WMWorkerEvent(c.event, c.value);
            EXPECT_EQ(view.calls, (Calls{"idle", kTitle, "beep", std::string("R:") + c.text,
                                         std::string("S:") + c.text, std::string("M:") + c.text}));
            EXPECT_FALSE(session.IsBusy());
            ASSERT_TRUE(session.LastOutcome());
            EXPECT_EQ(session.LastOutcome()->nErrorCode, c.code);
            EXPECT_TRUE(session.LastOutcome()->bRepeatLimit);
        }
        EXPECT_EQ(gFakeStarts.size(), 6u);
    }
}

TEST_F(SessionTest, WorkerThatCannotStartLeavesTheWindowIdle)
{
    gCommThreadClass = [](TEventSink*, std::int32_t, const std::string&) {
        throw std::runtime_error("no thread");
    };
    EXPECT_THROW(session.btnProgClick(), std::runtime_error);
    EXPECT_FALSE(session.IsBusy());
    EXPECT_EQ(view.calls.end()[-2], "idle");
}

}  // namespace

namespace {

std::vector<std::string> gKeepAwakeCalls;

void RecordKeepAwake(bool bHold)
{
    gKeepAwakeCalls.push_back(bHold ? "hold" : "release");
}

void FailingCommThread(TEventSink*, std::int32_t, const std::string&)
{
    throw std::runtime_error("no worker");
}

// The machine is kept awake from the start of a run to its end, whatever the end, across the
// automatic repeats in between.
TEST_F(SessionTest, KeepsTheMachineAwakeExactlyWhileARunIsInProgress)
{
    SetKeepAwakeHook(&RecordKeepAwake);
    struct Case {
        const char* name;
        std::vector<std::pair<std::int32_t, std::int32_t>> events;  // after the start
    };
    const Case cases[] = {
        {"success", {{1, 50}, {0, 0}}},
        {"failure", {{10, 46}}},
        {"programming error repeated, then cancelled", {{11, 40}, {10, 44}, {10, 20}}},
        {"communication error repeated, then success", {{13, 0}, {1, 10}, {0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gKeepAwakeCalls.clear();
        ASSERT_TRUE(session.btnProgClick());
        for (const auto& [event, value] : c.events) {
            EXPECT_EQ(gKeepAwakeCalls, Calls{"hold"}) << "before event " << event;
            session.WMWorkerEvent(event, value);
        }
        EXPECT_FALSE(session.IsBusy());
        EXPECT_EQ(gKeepAwakeCalls, (Calls{"hold", "release"}));
    }
    gKeepAwakeCalls.clear();
    gCommThreadClass = &FailingCommThread;
    EXPECT_THROW(session.btnProgClick(), std::runtime_error);
    EXPECT_EQ(gKeepAwakeCalls, (Calls{"hold", "release"}));
    SetKeepAwakeHook(nullptr);
}

}  // namespace
