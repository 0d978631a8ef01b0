/*
 * Keeps the report as the text of a read-only edit control that fills the window. That text is the
 * only store: Add appends a stamped line to it and Lines splits it up again, so both must agree on
 * CR LF as the separator.
 */
#include "uProtocol.h"

#include "uReportLine.h"

#include <chrono>

namespace ui {

namespace {
constexpr int kClientW = 454;
constexpr int kClientH = 141;
constexpr int kMemoId = 1;
}  // namespace

TfrmProtocol::TfrmProtocol(HWND owner) : TWindow(96)
{
    FFont = TFont(L"MS Sans Serif", 10, FScale);
    // Sizeable, with a caption but no system menu: the title bar shows no buttons.
    Create({L"VemtraReport", L"Report", WS_OVERLAPPED | WS_CAPTION | WS_THICKFRAME, 0, owner}, kClientW, kClientH);
    FMemo1 = AddControl({L"EDIT", L"",
                         WS_VISIBLE | WS_HSCROLL | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL |
                             ES_AUTOVSCROLL,
                         kMemoId, 0, 0, kClientW, kClientH, WS_EX_CLIENTEDGE});
    // The default limit (30000 characters) would cut long reports short.
    SendMessageW(FMemo1, EM_SETLIMITTEXT, 0, 0);
}

void TfrmProtocol::FormCreate(const RECT& mainBounds, int fileMode)
{
    const RECT own = Bounds();
    SetBounds(mainBounds.left, mainBounds.bottom, mainBounds.right - mainBounds.left, own.bottom - own.top);
    Clear();
    if (fileMode > 0)
        ShowWindow(Handle(), SW_SHOWNOACTIVATE);
}

void TfrmProtocol::Add(std::string_view sLine)
{
    std::wstring line = Widen(ReportLine(std::chrono::system_clock::now(), std::string(sLine)));
    const auto length = static_cast<WPARAM>(GetWindowTextLengthW(FMemo1));
    // The break goes before a new line and not after it, so the text never ends in an empty line
    // that Lines would return.
    if (length > 0)
        line.insert(0, L"\r\n");
    // An empty selection at the end makes EM_REPLACESEL append; it replaces whatever the user had
    // selected otherwise.
    SendMessageW(FMemo1, EM_SETSEL, length, static_cast<LPARAM>(length));
    SendMessageW(FMemo1, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
    const auto end = static_cast<WPARAM>(GetWindowTextLengthW(FMemo1));
    SendMessageW(FMemo1, EM_SETSEL, end, static_cast<LPARAM>(end));
    // From the left edge, so that the time stamps stay in view unless the new line is long.
    SendMessageW(FMemo1, WM_HSCROLL, SB_LEFT, 0);
    SendMessageW(FMemo1, EM_SCROLLCARET, 0, 0);
}

void TfrmProtocol::Clear()
{
    SetWindowTextW(FMemo1, L"");
}

std::vector<std::string> TfrmProtocol::Lines() const
{
    std::vector<std::string> lines;
    const std::string text = GetText(FMemo1);
    if (text.empty())
        return lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find("\r\n", start);
        // For the last line end is npos, and the oversized count makes substr take the rest.
        // "a\r\nb" gives "a" from 0 to 1, then "b" from 3.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
    return lines;
}

LRESULT TfrmProtocol::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The first WM_SIZE can arrive while Create is still running and FMemo1 is null; MoveWindow
    // then merely fails.
    if (msg == WM_SIZE) {
        MoveWindow(FMemo1, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    }
    return TWindow::HandleMessage(msg, wParam, lParam);
}

}  // namespace ui
