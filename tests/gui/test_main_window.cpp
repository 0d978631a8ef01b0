// The main window: layout, busy and idle, the questions, closing, moving, the port list, "File".
#include "GuiFixture.h"

#include "uFWVersions.h"
#include "uJobOptions.h"
#include "uCommThread.h"
#include "uConfirm.h"
#include "uSession.h"

#include <commctrl.h>
#include <dbt.h>

#include <algorithm>
#include <fstream>

namespace {
// Reads the first part of the status bar. The message passes no buffer size, so the text has to
// fit into 511 characters and its terminator.
std::string StatusText(HWND bar)
{
    wchar_t text[512] = {};
    SendMessageW(bar, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text));
    return ui::Narrow(text);
}

// Returns the entries in list order. If the count fails it is -1, the loop does not run and the
// result is empty.
std::vector<std::string> ComboItems(HWND box)
{
    std::vector<std::string> items;
    const auto n = SendMessageW(box, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; ++i) {
        wchar_t text[256] = {};
        SendMessageW(box, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        items.push_back(ui::Narrow(text));
    }
    return items;
}

// A 64-byte data record of block 0x0400, all bytes 0.
const std::string kDataLine = ":40040000" + std::string(128, '0') + "BC";

// An image file of one data line and the end record, or the image lines given.
std::string WriteImageFile(const std::string& name, const std::string& classLine,
                           const std::string& imageLines = kDataLine + "\r\n:00000001FF\r\n")
{
    const std::string path = std::string(VEMTRA_SHOT_DIR) + "/" + name;
    // Binary mode keeps the CR LF line ends exactly as written here. The file is closed on return,
    // so the caller can load it at once.
    std::ofstream out(path, std::ios::binary);
    out << "bootloader=3\r\nbootloader version=0\r\n" << classLine
        << "\r\nversionH=1\r\nversionL=9\r\nplatform=16\r\nprint=18\r\ndate=01.02.2020 10:00:00\r\n"
        << imageLines;
    return path;
}
}  // namespace

TEST_F(GuiTest, PublicModeLayoutAndIdleState)
{
    // Uses the single port COM7 that SetUp registered, which the window is expected to preselect.
    Start(false);
    const HWND main = frm->Handle();
    EXPECT_EQ(ui::GetText(main), kProgramTitle);
    EXPECT_EQ(app->Title(), kProgramTitle);
    RECT client{};
    GetClientRect(main, &client);
    EXPECT_EQ(client.right, S(444));
    // Scaling the parts separately can differ from scaling the sum: at 144 dpi 201 gives 302 and
    // 19 gives 29, together 331, while 220 gives 330.
    EXPECT_EQ(client.bottom, S(201) + S(19));   // the panel and the status bar, each scaled

    const RECT prog = ClientRectIn(main, C(idBtnProg));
    EXPECT_EQ(prog.left, S(50));
    EXPECT_EQ(prog.top, S(107));
    EXPECT_EQ(prog.right - prog.left, S(139));   // the width of "Close"
    const RECT close = ClientRectIn(main, C(idBtnClose));
    EXPECT_EQ(close.left, S(250));
    EXPECT_EQ(close.right - close.left, S(139));
    const RECT status = ClientRectIn(main, C(idStatusBar1));
    EXPECT_EQ(status.top, S(201));
    EXPECT_EQ(status.bottom, client.bottom);

    EXPECT_TRUE(Enabled(idBtnProg));
    EXPECT_TRUE(Visible(idBtnClose));
    EXPECT_FALSE(Visible(idBtnCancel));
    EXPECT_FALSE(Visible(idBtnFile));
    EXPECT_FALSE(Visible(idChkReadInfoOnly));
    EXPECT_EQ(GetMenuItemCount(frm->InfoMenu()), 1);
    EXPECT_EQ(ui::GetText(C(idCbxPort)), "COM7");
    EXPECT_EQ(StatusText(C(idStatusBar1)), "");
    EXPECT_FALSE(IsWindowVisible(frm->frmProtocol()->Handle()));
    SaveScreenshot(main, "main-idle");
}

TEST_F(GuiTest, FileModeLayoutReportWindowAndFormatStatus)
{
    Start(true, {"f:+", "mf:+"});
    const HWND main = frm->Handle();
    const RECT prog = ClientRectIn(main, C(idBtnProg));
    const RECT file = ClientRectIn(main, C(idBtnFile));
    // The width is scaled first and then halved with the fraction dropped: 139 gives 69 at 96 dpi,
    // and at 144 dpi 209 gives 104.
    EXPECT_EQ(prog.right - prog.left, S(139) / 2);
    EXPECT_EQ(file.right - file.left, S(139) / 2);
    EXPECT_EQ(file.left, S(50) + S(139) / 2 + S(8));   // 127 at 96 dpi
    EXPECT_TRUE(Visible(idBtnFile));
    EXPECT_TRUE(Visible(idChkReadInfoOnly));
    EXPECT_EQ(GetMenuItemCount(frm->InfoMenu()), 2);
    EXPECT_EQ(StatusText(C(idStatusBar1)), "F");
    EXPECT_EQ(frm->StatusHint(), "F");

    const RECT m = ScreenRect(main);
    const RECT r = ScreenRect(frm->frmProtocol()->Handle());
    EXPECT_TRUE(IsWindowVisible(frm->frmProtocol()->Handle()));
    EXPECT_EQ(r.left, m.left);
    // The report window sits directly below the main window, its top at the other's bottom edge
    // and with the same width.
    EXPECT_EQ(r.top, m.bottom);
    EXPECT_EQ(r.right - r.left, m.right - m.left);
}

// "Update": which question it asks, and what No and Yes do.
TEST_F(GuiTest, UpdateQuestionsYesAndNo)
{
    struct TCase {
        bool internal;
        std::vector<std::string> params;
        const char* question;   // nullptr: none
    };
    // Formatting is asked about in both modes; without it only public mode has a question. The
    // public cases must come first: Start(true) writes the access code into reg, and neither
    // TearDown nor SetUp takes it out again.
    const TCase cases[] = {
        {false, {}, kAskNoSave},
        {false, {"mf:+"}, kAskFormat},
        {true, {"mf:+"}, kAskFormat},
        {true, {}, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.question ? c.question : "no question");
        Start(c.internal, c.params);
        // A marker line: it must survive No and be gone after Yes.
        frm->frmProtocol()->Add("kept");
        if (c.question) {
            // The answerer has to be running before the click, which does not return until the
            // question is closed. Both public cases save their picture under the same name, so the
            // one of the format question remains.
            TDialogAnswerer no(ui::kConfirmTitle, [](HWND d) { ClickTaskDialogButton(d, IDNO); },
                               c.internal ? "" : "confirm");
            Click(idBtnProg);
            no.Join();
            ASSERT_TRUE(no.Found());
            const auto texts = no.Texts();
            EXPECT_NE(std::find(texts.begin(), texts.end(), c.question), texts.end());
            EXPECT_NE(std::find(texts.begin(), texts.end(), "Yes"), texts.end());
            EXPECT_NE(std::find(texts.begin(), texts.end(), "No"), texts.end());
            EXPECT_TRUE(Workers().empty());
            EXPECT_EQ(frm->frmProtocol()->Lines().size(), 1u);   // not cleared
            EXPECT_TRUE(Enabled(idBtnProg));

            TDialogAnswerer yes(ui::kConfirmTitle, [](HWND d) { ClickTaskDialogButton(d, IDYES); });
            Click(idBtnProg);
            yes.Join();
            EXPECT_TRUE(yes.Found());
        } else {
            Click(idBtnProg);
        }
        ASSERT_EQ(Workers().size(), 1u);
        EXPECT_EQ(Workers()[0].cmd, 0);
        EXPECT_EQ(Workers()[0].port, "COM7");
        // Without the clearing there would be two lines, the marker and the start line.
        EXPECT_EQ(frm->frmProtocol()->Lines().size(), 1u);   // cleared, then the start line
        // Each case needs a new window and an empty worker list, because the recorded worker never
        // finishes and would leave this window busy.
        TearDown();
        SetUp();
    }
}

// Takes one run through its states by hand: the click makes the window busy, event 1 reports
// progress, event 0 with value 0 completes it, and the controls must then be back as before.
TEST_F(GuiTest, BusyStateProgressAndCompletion)
{
    Start(true, {"f:+"});
    // Ticked before the start, since the option is checked in gbReadInfoOnly once the run has
    // begun.
    SendMessageW(C(idChkReadInfoOnly), BM_CLICK, 0, 0);
    Click(idBtnProg);
    ASSERT_EQ(Workers().size(), 1u);
    EXPECT_TRUE(gbReadInfoOnly);
    EXPECT_FALSE(Enabled(idBtnProg));
    EXPECT_FALSE(Enabled(idCbxPort));
    EXPECT_FALSE(Enabled(idBtnFile));
    EXPECT_FALSE(MenuEnabled(idMenInfoFirmware));
    EXPECT_FALSE(MenuEnabled(idMenInfoFile));
    EXPECT_FALSE(Visible(idBtnClose));
    EXPECT_TRUE(Visible(idBtnCancel));
    // Cancel appears in the place of the hidden "Close" button, at the same left edge of 250.
    EXPECT_EQ(ClientRectIn(frm->Handle(), C(idBtnCancel)).left, S(250));
    EXPECT_TRUE(ui::IsBusyCursor());
    EXPECT_EQ(frm->StatusHint(), "Start at serial port \"COM7\"");

    PostEvent(1, 42);
    // The event is only queued by the post, so the title changes while messages are pumped. The
    // value is the percentage: 42 gives "42%".
    ASSERT_TRUE(PumpUntil([&] { return app->Title() == "42%"; }));
    EXPECT_EQ(SendMessageW(C(idProgressBar1), PBM_GETPOS, 0, 0), 42);
    SaveScreenshot(frm->Handle(), "main-busy");

    // The click only raises the flag for the worker to see. The window stays busy until a final
    // event arrives, which is posted below.
    Click(idBtnCancel);
    EXPECT_TRUE(gbCancel);
    EXPECT_FALSE(Visible(idBtnClose));   // Cancel alone changes no state

    gnImageIndex = 1;   // as the worker leaves it after choosing the embedded image
    PostEvent(0, 0);
    // Creating the answerer after the post is early enough: the message window cannot open before
    // this thread pumps.
    TDialogAnswerer ok(L"Information", [](HWND d) { ClickButtonById(d, IDOK); }, "message");
    ASSERT_TRUE(PumpUntil([&] { return ok.Found() && !IsWindowVisible(frm->frmMessage()->Handle()); }));
    ok.Join();

    const std::string text = ui::GetText(frm->frmMessage()->Memo());
    EXPECT_EQ(text.rfind("Update ", 0), 0u);
    EXPECT_NE(text.find(" succesfully completed."), std::string::npos);
    EXPECT_EQ(StatusText(C(idStatusBar1)), text);
    const auto lines = frm->frmProtocol()->Lines();
    ASSERT_FALSE(lines.empty());
    // The report puts 12 characters in front of the text, which are skipped for the comparison.
    EXPECT_EQ(lines.back().substr(12), text);
    EXPECT_EQ(SendMessageW(C(idProgressBar1), PBM_GETPOS, 0, 0), 100);
    EXPECT_EQ(app->Title(), kProgramTitle);
    EXPECT_TRUE(Enabled(idBtnProg));
    EXPECT_TRUE(Enabled(idCbxPort));
    EXPECT_TRUE(Enabled(idBtnFile));
    EXPECT_TRUE(MenuEnabled(idMenInfoFile));
    EXPECT_TRUE(Visible(idBtnClose));
    EXPECT_FALSE(Visible(idBtnCancel));
    EXPECT_FALSE(ui::IsBusyCursor());
}

TEST_F(GuiTest, ClosingAsksOnlyWhileBusy)
{
    // The recorded worker never reports an end, so the window stays busy through both questions
    // below.
    Start(true);
    Click(idBtnProg);
    {
        TDialogAnswerer no(ui::kConfirmTitle, [](HWND d) { ClickTaskDialogButton(d, IDNO); });
        // Sent, not posted: the call returns after the question was answered, so the window's
        // state can be checked right away.
        SendMessageW(frm->Handle(), WM_CLOSE, 0, 0);   // the title bar's close button
        no.Join();
        ASSERT_TRUE(no.Found());
        EXPECT_NE(std::find(no.Texts().begin(), no.Texts().end(), kAskClose), no.Texts().end());
    }
    EXPECT_TRUE(IsWindow(frm->Handle()));
    {
        TDialogAnswerer yes(ui::kConfirmTitle, [](HWND d) { ClickTaskDialogButton(d, IDYES); });
        SendMessageW(frm->Handle(), WM_CLOSE, 0, 0);
        yes.Join();
    }
    EXPECT_FALSE(IsWindow(frm->Handle()));

    // Idle: "Close" closes at once, without a question.
    TearDown();
    SetUp();
    Start(false);
    Click(idBtnClose);
    EXPECT_FALSE(IsWindow(frm->Handle()));
}

TEST_F(GuiTest, ReportWindowFollowsTheMainWindow)
{
    Start(true);
    const HWND main = frm->Handle();
    const HWND report = frm->frmProtocol()->Handle();
    // With SWP_NOSIZE the two zeros for width and height are ignored and only the position
    // changes.
    SetWindowPos(main, nullptr, 100, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    RECT m = ScreenRect(main);
    EXPECT_EQ(ScreenRect(report).left, 100);
    EXPECT_EQ(ScreenRect(report).top, m.bottom);

    SetWindowPos(report, nullptr, 20, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);   // alone: main stays
    EXPECT_EQ(ScreenRect(main).left, 100);
    // The report window docks again instead of keeping its distance. Main moves by 40 to the right
    // and 30 up, which would take a report at 20, 30 to 60, 0; expected is 140 and the main
    // window's bottom edge.
    SetWindowPos(main, nullptr, 140, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    m = ScreenRect(main);
    EXPECT_EQ(ScreenRect(report).left, 140);
    EXPECT_EQ(ScreenRect(report).top, m.bottom);

    frm->frmProtocol()->Add("Long line " + std::string(300, 'x'));   // scrolls sideways, no wrap
    for (const char* line : {"Start at serial port \"COM7\"", "Class 26151 [VEMTRA]", "Version 3.0"})
        frm->frmProtocol()->Add(line);
    // One long line and three short ones make four, so the long one was not broken up.
    EXPECT_EQ(frm->frmProtocol()->Lines().size(), 4u);
    SaveScreenshot(report, "report");
}

TEST_F(GuiTest, PortListRefreshOnDeviceChange)
{
    Start(false);
    const HWND box = C(idCbxPort);
    SetWindowTextW(box, L"COM1");   // typed by the user
    // Changing the registry does not touch the box by itself; the window reads the ports again
    // when a device message tells it to.
    reg.SetSerialComm({{L"\\Device\\VCP0", L"COM7"}, {L"\\Device\\Serial0", L"COM1"}, {L"\\DEVICE\\Vcp3", L"COM12"}});

    // Neither a new volume nor a configuration change is about ports, so the list must still hold
    // COM7 alone.
    DEV_BROADCAST_HDR volume{sizeof volume, DBT_DEVTYP_VOLUME, 0};
    SendMessageW(frm->Handle(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&volume));
    SendMessageW(frm->Handle(), WM_DEVICECHANGE, DBT_CONFIGCHANGED, 0);
    EXPECT_EQ(ComboItems(box), std::vector<std::string>{"COM7"});

    DEV_BROADCAST_HDR port{sizeof port, DBT_DEVTYP_PORT, 0};
    EXPECT_EQ(SendMessageW(frm->Handle(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&port)), 0);
    // COM1 belongs to the device Serial0 and is left out, while Vcp3 is accepted although its path
    // is written in different case. The typed COM1 stays in the edit field even though the list
    // does not offer it.
    EXPECT_EQ(ComboItems(box), (std::vector<std::string>{"COM7", "COM12"}));
    EXPECT_EQ(ui::GetText(box), "COM1");
    // Closes the list before the click, so that the check at the end starts from a closed one.
    SendMessageW(box, CB_SHOWDROPDOWN, FALSE, 0);

    // The typed name is the one the next update uses.
    TDialogAnswerer yes(ui::kConfirmTitle, [](HWND d) { ClickTaskDialogButton(d, IDYES); });
    Click(idBtnProg);
    yes.Join();
    ASSERT_EQ(Workers().size(), 1u);
    EXPECT_EQ(Workers()[0].port, "COM1");

    // Busy: refreshed silently, the box stays disabled and closed.
    reg.SetSerialComm({{L"\\Device\\VCP0", L"COM7"}});
    // The run started above has not ended, so this removal reaches a busy window.
    SendMessageW(frm->Handle(), WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&port));
    EXPECT_EQ(ComboItems(box), std::vector<std::string>{"COM7"});
    EXPECT_FALSE(SendMessageW(box, CB_GETDROPPEDSTATE, 0, 0));
}

TEST_F(GuiTest, FileButtonLoadsTheImageAndStartsWithoutQuestion)
{
    // This start has to precede the internal one, because the access code stays in reg once
    // written.
    Start(false);   // public mode first: the chooser is never asked for
    TearDown();
    SetUp();
    Start(true, {"f:+"});
    const std::string path = WriteImageFile("gui-image.txt", "class=26151");
    int asked = 0;
    std::optional<std::wstring> answer;
    // The chooser refers to the local variables, so assigning answer later changes what the next
    // click gets. An empty optional stands for a cancelled dialog.
    frm->SetFileChooser([&] { ++asked; return answer; });

    Click(idBtnFile);   // the dialog cancelled: nothing happens
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(Workers().empty());

    answer = ui::Widen(path);
    Click(idBtnFile);
    ASSERT_EQ(Workers().size(), 1u);
    // Index 0 selects the loaded file. Its lines hold the data and end records without the header
    // or the line ends.
    EXPECT_EQ(gnImageIndex, 0);
    EXPECT_EQ(gFileLines, (std::vector<std::string>{kDataLine, ":00000001FF"}));
    EXPECT_EQ(gFileHeader.kelvo_verL, 9);

    Click(idBtnFile);   // disabled while busy; a message gets no further either
    // A command sent straight to the window gets past the disabled button, so the handler itself
    // has to refuse while busy. The chooser count staying at 2 shows that it did.
    SendMessageW(frm->Handle(), WM_COMMAND, idBtnFile, 0);
    SendMessageW(frm->Handle(), WM_COMMAND, idMenInfoFile, 0);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(Workers().size(), 1u);
}

// A chosen file that cannot be loaded or can never be programmed: its reason in the standard
// error box (for the latter the update job's text), no update started (never the embedded image
// in the file's place), and the image choice as it was.
TEST_F(GuiTest, FileButtonWithAFileThatCannotBeLoadedShowsWhyAndStartsNothing)
{
    Start(true, {"f:+"});
    const std::pair<std::string, std::string> cases[] = {
        {WriteImageFile("gui-file-bad.txt", "class = 26151"), "'' is not a valid integer value"},
        {std::string(VEMTRA_SHOT_DIR) + "/gui-no-such-image.txt", "Cannot open the file"},
        {WriteImageFile("gui-file-bad-line.txt", "class=26151",
                        kDataLine + "\r\n" + kDataLine.substr(1) + "\r\n:00000001FF\r\n"),
         "Aborted because conversion error at line  1 !"},
        {WriteImageFile("gui-file-no-end.txt", "class=26151", kDataLine + "\r\n"),
         "Aborted because last line is wrong !"},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path);
        // The path is copied into the chooser, which the window keeps beyond this statement.
        frm->SetFileChooser([p = path] { return std::optional<std::wstring>(ui::Widen(p)); });
        // A value other than the file's index 0, so that the check below can tell an untouched
        // choice from an overwritten one.
        gnImageIndex = 1;
        std::vector<std::string> texts;
        {
            TDialogAnswerer error(ui::Widen(kProgramTitle), [](HWND d) { ClickButtonById(d, IDOK); },
                                  {}, 15s, L"#32770");
            SendMessageW(frm->Handle(), WM_COMMAND, idBtnFile, 0);
            error.Join();
            ASSERT_TRUE(error.Found());
            texts = error.Texts();
        }
        // Looks for the reason inside each text, as the box may show more around it.
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
            return t.find(reason) != std::string::npos;
        })) << ::testing::PrintToString(texts);
        EXPECT_TRUE(Workers().empty());
        EXPECT_EQ(gnImageIndex, 1);
        EXPECT_TRUE(Enabled(idBtnProg));
    }
}

TEST_F(GuiTest, FileVersionShowsTheHeaderOrTheReadError)
{
    Start(true, {"f:+"});
    std::optional<std::wstring> answer = ui::Widen(WriteImageFile("gui-bad.txt", "class = 26151"));
    // Captured by reference, so the second file assigned below reaches the same chooser.
    frm->SetFileChooser([&] { return answer; });
    {
        // The error box carries the program's title, as the main window does: match the dialog class.
        TDialogAnswerer error(ui::Widen(kProgramTitle), [](HWND d) { ClickButtonById(d, IDOK); }, {}, 15s,
                              L"#32770");
        SendMessageW(frm->Handle(), WM_COMMAND, idMenInfoFile, 0);
        error.Join();
        ASSERT_TRUE(error.Found());
    }
    // No image was chosen before, and the failed read must not select the file. Header lines ahead
    // of the bad class line are readable, so storing them one by one would leave traces in
    // gFileHeader.
    EXPECT_EQ(gnImageIndex, -1);
    EXPECT_EQ(gFileHeader.kelvo_bl, 0);   // not half rewritten

    answer = ui::Widen(WriteImageFile("gui-good.txt", "class=65000"));
    // Filled on the answerer's thread and read after Join. If the window never appears it stays 0
    // and the check for 2 rows fails.
    LRESULT rows = 0;
    {
        TDialogAnswerer overview(L"Overview", [&](HWND d) {
            rows = SendMessageW(frm->frmInfo()->ListView(), LVM_GETITEMCOUNT, 0, 0);
            ClickButtonById(d, IDOK);
        });
        SendMessageW(frm->Handle(), WM_COMMAND, idMenInfoFile, 0);
        overview.Join();
    }
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(gnImageIndex, 0);
    // 65000 is above 32767, so a signed 16-bit field could not hold it.
    EXPECT_EQ(gFileHeader.kelvo_class, 65000);
    EXPECT_TRUE(gFileLines.empty());   // File version reads the header only
}
