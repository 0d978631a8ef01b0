// Every window at the screen's dpi (the test command runs these at 96, 120 and 144 dpi): each
// visible control lies inside its window's client area, no two overlap, and each caption fits
// its control in the control's own font.
#include "GuiFixture.h"

#include "uMain.h"

#include <commctrl.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {
std::wstring ClassName(HWND h)
{
    wchar_t cls[64] = {};
    GetClassNameW(h, cls, 64);
    return cls;
}

std::wstring Caption(HWND h)
{
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(h, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The room a caption has inside its control: a push button's edges and focus frame, a check
// box's box and gap; a label has all of it.
SIZE TextRoom(HWND control)
{
    RECT r{};
    GetClientRect(control, &r);
    SIZE room{r.right, r.bottom};
    if (ClassName(control) == L"Button") {
        const LONG type = GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
        if (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX)
            room.cx -= GetSystemMetrics(SM_CXMENUCHECK) + GetSystemMetrics(SM_CXEDGE) * 2;
        else
            room.cx -= GetSystemMetrics(SM_CXEDGE) * 4;
    }
    return room;
}

std::string Describe(HWND c)
{
    return ui::Narrow(ClassName(c)) + " \"" + ui::Narrow(Caption(c)) + "\"";
}

// What is wrong with the layout of one window's visible direct children, one text a fault. It
// touches no test state, so it may run on the thread that answers a modal window.
std::vector<std::string> LayoutFaults(HWND window)
{
    std::vector<std::string> faults;
    RECT client{};
    GetClientRect(window, &client);
    std::vector<HWND> controls;
    for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (IsWindowVisible(c))
            controls.push_back(c);
    if (controls.empty())
        faults.push_back("no visible control");
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const HWND c = controls[i];
        const RECT r = ClientRectIn(window, c);
        if (r.left < 0 || r.top < 0 || r.right > client.right || r.bottom > client.bottom)
            faults.push_back(Describe(c) + " at " + std::to_string(r.left) + "," + std::to_string(r.top) + "-" +
                             std::to_string(r.right) + "," + std::to_string(r.bottom) + " outside the client " +
                             std::to_string(client.right) + "x" + std::to_string(client.bottom));
        const std::wstring text = Caption(c);
        const std::wstring cls = ClassName(c);
        if (!text.empty() && (cls == L"Button" || cls == L"Static")) {
            const SIZE need = ui::TextExtent(c);
            const SIZE room = TextRoom(c);
            if (need.cx > room.cx || need.cy > room.cy)
                faults.push_back(Describe(c) + " clipped: text " + std::to_string(need.cx) + "x" +
                                 std::to_string(need.cy) + " in " + std::to_string(room.cx) + "x" +
                                 std::to_string(room.cy));
        }
        for (std::size_t k = i + 1; k < controls.size(); ++k) {
            RECT both{};
            const RECT other = ClientRectIn(window, controls[k]);
            if (IntersectRect(&both, &r, &other))
                faults.push_back(Describe(c) + " overlaps " + Describe(controls[k]));
        }
    }
    return faults;
}

void ExpectLaidOut(HWND window, const std::string& name)
{
    EXPECT_EQ(LayoutFaults(window), std::vector<std::string>{}) << name << " at " << ui::ScreenDpi() << " dpi";
}
}  // namespace

TEST_F(GuiTest, WindowsFitTheirTextAtTheScreenDpi)
{
    // tools/gui-dpi.sh says which scaling it set; a setting Wine did not take would go unseen.
    if (const char* want = std::getenv("VEMTRA_EXPECT_DPI")) {
        ASSERT_EQ(ui::ScreenDpi(), std::atoi(want));
    }
    // Internal mode with image files shows every control of the main window and the report.
    Start(true, {"f:+"});
    ExpectLaidOut(frm->Handle(), "main window");
    SaveScreenshot(frm->Handle(), "scaling-main-file-mode");
    ExpectLaidOut(frm->frmProtocol()->Handle(), "report window");
    SaveScreenshot(frm->frmProtocol()->Handle(), "scaling-report");

    Click(idBtnProg);   // busy: "Cancel" in the place of "Close"
    ExpectLaidOut(frm->Handle(), "main window, busy");
    SaveScreenshot(frm->Handle(), "scaling-main-busy");

    ui::TfrmInfo& info = *frm->frmInfo();
    const RECT b = ScreenRect(frm->Handle());
    info.Prepare(b.left, b.top, b.bottom - b.top);
    ShowWindow(info.Handle(), SW_SHOW);
    SetWindowPos(info.Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ExpectLaidOut(info.Handle(), "overview");
    SaveScreenshot(info.Handle(), "scaling-overview");
    ShowWindow(info.Handle(), SW_HIDE);

    std::vector<std::string> messageFaults{"not checked"};
    TDialogAnswerer ok(L"Information", [&](HWND d) {
        messageFaults = LayoutFaults(d);
        ClickButtonById(d, IDOK);
    }, "scaling-message");
    frm->frmMessage()->showMsg("Update VEMTRA V1.08 succesfully completed.", b.left, b.top, b.right - b.left,
                               b.bottom - b.top);
    ok.Join();
    EXPECT_EQ(messageFaults, std::vector<std::string>{}) << "message window at " << ui::ScreenDpi() << " dpi";
}
