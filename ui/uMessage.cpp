#include "uMessage.h"

namespace ui {

namespace {
// Designed at 120 dpi: Memo1 above Panel1 (45 high), Button1 "OK" at 4,4 on the panel.
constexpr int kDesignDpi = 120;
constexpr int kClientW = 435;
constexpr int kClientH = 101;
}  // namespace

TfrmMessage::TfrmMessage(HWND owner) : TPanelDialog(kDesignDpi, {45, 4, 4, 93, 37}), FOwner(owner)
{
    FFont = TFont(L"Tahoma", 13, FScale);
    // A fixed dialog border with a caption and no title-bar buttons at all. Memo1 wraps.
    CreatePanelDialog({L"VemtraMessage", L"Information", WS_POPUP | WS_CAPTION | WS_DLGFRAME, WS_EX_DLGMODALFRAME, owner},
                 kClientW, kClientH,
                 {L"EDIT", L"", WS_VISIBLE | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 1, 0, 0, 0, 0,
                  WS_EX_CLIENTEDGE});
}

void TfrmMessage::showMsg(std::string_view sMsg, int x, int y, int w, int h)
{
    const RECT own = Bounds();
    const int ownH = own.bottom - own.top;
    SetBounds(x + 10, y + h - ownH - 10, w - 20, ownH);
    SetWindowTextW(FFill, L"");
    SetWindowTextW(FFill, ToCrLf(Widen(sMsg)).c_str());
    ShowModal(FOwner);
}

}  // namespace ui
