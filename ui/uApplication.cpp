/*
 * Gives the program its taskbar button through a window of no size at the middle of the screen,
 * and runs the message loop. Activating, restoring or closing this window is passed on to the
 * window in FMain, once SetMainWindow has set it.
 */
#include "uApplication.h"

namespace ui {

TApplication::TApplication() : TWindow(96)
{
    // Visible but of no size: the taskbar gives an unowned visible window a button.
    Create({L"VemtraApplication", L"", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX}, 0, 0);
    const int x = GetSystemMetrics(SM_CXSCREEN) / 2;
    const int y = GetSystemMetrics(SM_CYSCREEN) / 2;
    SetWindowPos(Handle(), nullptr, x, y, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(Handle(), SW_SHOWNOACTIVATE);
}

void TApplication::SetTitle(std::string_view title)
{
    SetText(Handle(), title);
}

void TApplication::Minimize()
{
    ShowWindow(Handle(), SW_MINIMIZE);
}

int TApplication::Run()
{
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        const HWND active = GetActiveWindow();
        // The active window is looked up again for each message, so Tab, Enter and Escape work in
        // whichever window has the activation; a message it takes is already dispatched.
        if (active && IsDialogMessageW(active, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

LRESULT TApplication::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_ACTIVATE:
        // Activation through the taskbar goes on to the main window or its modal window.
        if (LOWORD(wParam) != WA_INACTIVE && FMain && !IsIconic(Handle())) {
            const HWND target = GetLastActivePopup(FMain);
            // A disabled popup cannot take input, so FMain is activated in its place.
            SetActiveWindow(IsWindowEnabled(target) ? target : FMain);
        }
        return 0;
    case WM_SIZE:
        if (wParam == SIZE_RESTORED && FMain)
            SetForegroundWindow(GetLastActivePopup(FMain));
        return 0;
    case WM_CLOSE:
        if (FMain)
            PostMessageW(FMain, WM_CLOSE, 0, 0);
        return 0;
    default:
        return TWindow::HandleMessage(msg, wParam, lParam);
    }
}

}  // namespace ui
