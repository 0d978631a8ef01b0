// The report, message and overview windows.
#include "GuiFixture.h"

#include "uFWVersions.h"
#include "uFW_VEMTRA_V1_08_PF16_PR18_BL3_0.h"
#include "uInfo.h"

#include <commctrl.h>

#include <regex>

namespace {
// Reads the six cells of one list row. LVM_GETITEMTEXTW takes the row in wParam and the column in
// iSubItem, so the item needs neither mask nor iItem; text beyond 127 characters would be cut to
// fit the buffer.
std::vector<std::string> RowCells(HWND list, int row)
{
    std::vector<std::string> cells;
    for (int k = 0; k < 6; ++k) {
        wchar_t text[128] = {};
        LVITEMW item{};
        item.iSubItem = k;
        item.pszText = text;
        item.cchTextMax = 128;
        SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
        cells.push_back(ui::Narrow(text));
    }
    return cells;
}
}  // namespace

TEST_F(GuiTest, ReportLinesAreTimeStampedAndKeptWhole)
{
    Start(false);
    ui::TfrmProtocol& report = *frm->frmProtocol();
    report.Add("Start");
    report.Add("Progress 42%");
    auto lines = report.Lines();
    ASSERT_EQ(lines.size(), 2u);
    // regex_match has to cover the whole line, so a stray line break or extra text after "Start"
    // fails too.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d\d-\d\d-\d\d -> Start)"))) << lines[0];
    report.Clear();
    report.Add("only");
    ASSERT_EQ(report.Lines().size(), 1u);

    // Far beyond an edit control's default limit of 30000 characters.
    for (int i = 0; i < 800; ++i)
        report.Add("Progress line " + std::to_string(i) + std::string(40, '.'));
    lines = report.Lines();
    // The line "only" plus the 800 added since; at nearly 70 characters each they come to about
    // 55000.
    ASSERT_EQ(lines.size(), 801u);
    EXPECT_NE(lines.back().find("Progress line 799"), std::string::npos);
}

TEST_F(GuiTest, MessageWindowLiesOverTheBottomOfTheMainWindow)
{
    Start(false);
    ui::TfrmMessage& message = *frm->frmMessage();
    for (const char* text : {"first result", "second\r\nresult"}) {
        // showMsg blocks until the window is answered, so the answerer has to be waiting before
        // the call.
        TDialogAnswerer ok(L"Information", [](HWND d) { ClickButtonById(d, IDOK); });
        message.showMsg(text, 100, 200, 460, 300);
        ok.Join();
        ASSERT_TRUE(ok.Found());
        const RECT r = ok.Rect();
        // The window is inset by 10 on three sides of the given rectangle: left 100 + 10 = 110,
        // width 460 - 2 * 10 = 440, bottom edge 200 + 300 - 10 = 490. Its height is left open, as
        // only the top is derived from it.
        EXPECT_EQ(r.left, 110);
        EXPECT_EQ(r.right - r.left, 440);
        EXPECT_EQ(r.top, 200 + 300 - (r.bottom - r.top) - 10);
        EXPECT_EQ(ui::GetText(message.Memo()), text);   // only its own text
        EXPECT_FALSE(IsWindowVisible(message.Handle()));
        EXPECT_TRUE(IsWindowEnabled(frm->Handle()));
    }
}

TEST_F(GuiTest, OverviewRowsAndWidth)
{
    Start(false);
    ui::TfrmInfo& info = *frm->frmInfo();
    const HWND list = info.ListView();
    const auto embedded = ui::HeaderRowCells(EmbeddedHeader);
    EXPECT_EQ(embedded[1], "1.08");
    EXPECT_EQ(embedded[5], "3.0");

    // Only the embedded header is listed here; with gnImageIndex at 0 further down, the file's row
    // comes above it.
    info.Prepare(10, 20, 300);
    ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 1);
    EXPECT_EQ(RowCells(list, 0), std::vector<std::string>(embedded.begin(), embedded.end()));

    gnImageIndex = 0;
    gFileHeader = {};
    // 0xFFFF in these three fields has to show as "?" in columns 0, 2 and 3, while version 1 and
    // 10 join to "1.10" in column 1.
    gFileHeader.kelvo_class = gFileHeader.kelvo_platform = gFileHeader.kelvo_print = 0xFFFF;
    gFileHeader.kelvo_verH = 1;
    gFileHeader.kelvo_verL = 10;
    gFileHeader.kelvo_date = "a long date text to widen its column";
    info.Prepare(10, 20, 300);
    ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 2);
    const auto file = RowCells(list, 0);
    EXPECT_EQ(file[0], "?");
    EXPECT_EQ(file[1], "1.10");
    EXPECT_EQ(file[2], "?");
    EXPECT_EQ(file[3], "?");
    EXPECT_EQ(RowCells(list, 1)[0], embedded[0]);

    int total = 0;
    for (int k = 0; k < 6; ++k)
        total += static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, k, 0));
    RECT client{};
    GetClientRect(info.Handle(), &client);
    EXPECT_EQ(client.right, total + 30);
    EXPECT_EQ(ScreenRect(info.Handle()).left, 10);
    EXPECT_EQ(ScreenRect(info.Handle()).bottom - ScreenRect(info.Handle()).top, 300);

    // Info > Firmware: over the main window, its height; OK gives the modal result 1.
    gnImageIndex = -1;
    // Moves the main window away from the 10, 20 given to Prepare above, so a left-over position
    // cannot pass for the main window's.
    SetWindowPos(frm->Handle(), nullptr, 150, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    TDialogAnswerer ok(L"Overview", [](HWND d) { ClickButtonById(d, IDOK); }, "overview");
    SendMessageW(frm->Handle(), WM_COMMAND, idMenInfoFirmware, 0);
    ok.Join();
    const RECT m = ScreenRect(frm->Handle());
    EXPECT_EQ(ok.Rect().left, m.left);
    EXPECT_EQ(ok.Rect().top, m.top);
    EXPECT_EQ(ok.Rect().bottom - ok.Rect().top, m.bottom - m.top);

    TDialogAnswerer close(L"Overview", [](HWND d) { PostMessageW(d, WM_CLOSE, 0, 0); });
    EXPECT_EQ(info.Execute(0, 0, 200), IDCANCEL);
    // Created only after the first Execute has returned: both answerers look for the caption
    // "Overview", and two at once could answer the same window.
    TDialogAnswerer ok2(L"Overview", [](HWND d) { ClickButtonById(d, IDOK); });
    EXPECT_EQ(info.Execute(0, 0, 200), IDOK);
}
