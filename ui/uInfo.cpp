/*
 * Shows the firmware image headers as rows of a modal list. Prepare empties and refills the list,
 * then fits the columns and the window to the new text; Execute runs it and then the modal loop.
 * The window is kept between calls, so each call starts by deleting the old rows.
 */
#include "uInfo.h"

#include "uFWVersions.h"
#include "uFormat.h"
#include "uWinTools1V4.h"

#include <commctrl.h>

#include <algorithm>

namespace ui {

namespace {
constexpr int kClientW = 318;
constexpr int kClientH = 209;
constexpr const wchar_t* kColumns[] = {L"Firmware", L"Version", L"Platform", L"Print", L"Date", L"BL"};
}  // namespace

std::array<std::string, 6> HeaderRowCells(const TBl3FileHeader& h)
{
    return {ClassToStr(h.kelvo_class),
            Format("%u.%.2u", h.kelvo_verH, h.kelvo_verL),
            PlatformToStr(h.kelvo_platform),
            PrintToStr(h.kelvo_print),
            AnsiToUtf8(h.kelvo_date),
            AnsiToUtf8(BootloaderText(h))};
}

// Each column is measured twice, by header and by content, and set to the larger plus 5: 60 and 48
// give 65. The width is read back before it is added, so the sum holds what the control really
// took.
std::int32_t AutoSizeColumns(HWND listView)
{
    const HWND header = reinterpret_cast<HWND>(SendMessageW(listView, LVM_GETHEADER, 0, 0));
    const int columns = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
    std::int32_t total = 0;
    for (int k = 0; k < columns; ++k) {
        SendMessageW(listView, LVM_SETCOLUMNWIDTH, k, LVSCW_AUTOSIZE_USEHEADER);
        const auto a = static_cast<int>(SendMessageW(listView, LVM_GETCOLUMNWIDTH, k, 0));
        SendMessageW(listView, LVM_SETCOLUMNWIDTH, k, LVSCW_AUTOSIZE);
        const auto b = static_cast<int>(SendMessageW(listView, LVM_GETCOLUMNWIDTH, k, 0));
        SendMessageW(listView, LVM_SETCOLUMNWIDTH, k, std::max(a, b) + 5);
        total += static_cast<std::int32_t>(SendMessageW(listView, LVM_GETCOLUMNWIDTH, k, 0));
    }
    return total;
}

TfrmInfo::TfrmInfo(HWND owner) : TPanelDialog(96, {37, 13, 7, 98, 24}), FOwner(owner)
{
    // The font has to exist before the controls, because AddControl hands its handle to each one
    // as it is created.
    FFont = TFont(L"MS Sans Serif", 10, FScale);
    CreatePanelDialog({L"VemtraOverview", L"Overview", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_DLGFRAME,
                  WS_EX_DLGMODALFRAME, owner},
                 kClientW, kClientH,
                 {WC_LISTVIEWW, L"",
                  WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER | LVS_SHOWSELALWAYS, 1,
                  0, 0, 0, 0, WS_EX_CLIENTEDGE});
    SendMessageW(FFill, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    for (int k = 0; k < 6; ++k) {
        LVCOLUMNW col{};
        col.mask = LVCF_TEXT | LVCF_WIDTH;
        col.pszText = const_cast<wchar_t*>(kColumns[k]);
        col.cx = FScale(41);
        SendMessageW(FFill, LVM_INSERTCOLUMNW, k, reinterpret_cast<LPARAM>(&col));
    }
}

void TfrmInfo::AddHeaderRow(const TBl3FileHeader& header)
{
    const auto cells = HeaderRowCells(header);
    const int row = static_cast<int>(SendMessageW(FFill, LVM_GETITEMCOUNT, 0, 0));
    for (int k = 0; k < 6; ++k) {
        std::wstring text = Widen(cells[static_cast<std::size_t>(k)]);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        item.iSubItem = k;
        item.pszText = text.data();
        // Only column 0 can insert a row; the other cells are then set as subitems of it. The row
        // number is the item count from before the insertion, so the new row goes to the end.
        SendMessageW(FFill, k == 0 ? LVM_INSERTITEMW : LVM_SETITEMTEXTW, k == 0 ? 0 : row,
                     reinterpret_cast<LPARAM>(&item));
    }
}

void TfrmInfo::Prepare(std::int32_t ALeft, std::int32_t ATop, std::int32_t AHeight)
{
    SendMessageW(FFill, LVM_DELETEALLITEMS, 0, 0);
    TBl3FileHeader header;
    if (gnImageIndex == 0) {
        GetImageHeader(0, header);
        AddHeaderRow(header);
    }
    // The remaining images follow from the highest index down to 1.
    for (std::int32_t i = ImageMaxIndex(); i >= 1; --i) {
        GetImageHeader(i, header);
        AddHeaderRow(header);
    }
    const RECT own = Bounds();
    SetBounds(ALeft, ATop, own.right - own.left, AHeight);
    const std::int32_t total = AutoSizeColumns(FFill);
    RECT client{};
    GetClientRect(Handle(), &client);
    // The sum of the widths is already in real pixels, as SetClientSize expects, so neither is
    // scaled. A sum of 400 gives a client width of 430; the height stays as SetBounds left it.
    SetClientSize(total + 30, client.bottom);
}

std::int32_t TfrmInfo::Execute(std::int32_t ALeft, std::int32_t ATop, std::int32_t AHeight)
{
    Prepare(ALeft, ATop, AHeight);
    return ShowModal(FOwner);
}

}  // namespace ui
