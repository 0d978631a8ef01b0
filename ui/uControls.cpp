#include "uControls.h"

#include "uPortList.h"
#include "uWindow.h"

#include <commctrl.h>

namespace ui {

namespace {
// The status bar as the tool of its hint, with text (the hint's text to set, or room for it).
TTTOOLINFOW HintTool(HWND bar, wchar_t* text)
{
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = GetParent(bar);
    tool.uId = reinterpret_cast<UINT_PTR>(bar);
    tool.lpszText = text;
    return tool;
}
}  // namespace

void TProgressBar::SetRange(int min, int max)
{
    SendMessageW(FhWnd, PBM_SETRANGE32, static_cast<WPARAM>(min), static_cast<LPARAM>(max));
}

void TProgressBar::SetPosition(int position)
{
    SendMessageW(FhWnd, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

bool TCheckBox::Checked() const
{
    return SendMessageW(FhWnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TCheckBox::SetChecked(bool checked)
{
    SendMessageW(FhWnd, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

TStatusBar::TStatusBar(HWND bar) : TControl(bar)
{
    SendMessageW(FhWnd, SB_SIMPLE, TRUE, 0);
    FhHint = CreateWindowChecked(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                 WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0, 0, 0,
                                 GetParent(bar), nullptr);
    wchar_t empty[] = L"";
    TTTOOLINFOW tool = HintTool(FhWnd, empty);
    // The tool is the bar's whole window, whose mouse messages the tooltip watches itself.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    SendMessageW(FhHint, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void TStatusBar::SetText(std::string_view text)
{
    std::wstring wide = Widen(text);
    SendMessageW(FhWnd, SB_SETTEXTW, SB_SIMPLEID, reinterpret_cast<LPARAM>(wide.c_str()));
    TTTOOLINFOW tool = HintTool(FhWnd, wide.data());
    SendMessageW(FhHint, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

std::string TStatusBar::Hint() const
{
    wchar_t text[1024] = {};
    TTTOOLINFOW tool = HintTool(FhWnd, text);
    SendMessageW(FhHint, TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&tool));
    return Narrow(text);
}

std::string TPortBox::Text() const
{
    return GetText(FhWnd);
}

void TPortBox::SetPorts(const std::vector<std::string>& ports, bool selectFirst)
{
    const std::wstring text = Widen(Text());
    SendMessageW(FhWnd, CB_RESETCONTENT, 0, 0);
    for (const std::string& port : ports) {
        const std::wstring wide = Widen(port);
        SendMessageW(FhWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    }
    if (selectFirst && !ports.empty())
        SendMessageW(FhWnd, CB_SETCURSEL, 0, 0);
    else
        SetWindowTextW(FhWnd, text.c_str());
}

void TPortBox::Refresh()
{
    std::vector<std::string> ports;
    ListComPorts(ports);
    SetPorts(ports, false);
}

void TPortBox::ReopenList()
{
    if (SendMessageW(FhWnd, CB_GETDROPPEDSTATE, 0, 0))
        SendMessageW(FhWnd, CB_SHOWDROPDOWN, FALSE, 0);
    InvalidateRect(FhWnd, nullptr, TRUE);
    UpdateWindow(FhWnd);
    const std::wstring text = Widen(Text());
    SendMessageW(FhWnd, CB_SHOWDROPDOWN, TRUE, 0);
    // Opening the list selects the entry that starts with the box's text ("COM1" would become
    // "COM12"); the text is put back as it was, with no entry selected.
    SendMessageW(FhWnd, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    SetWindowTextW(FhWnd, text.c_str());
}

}  // namespace ui
