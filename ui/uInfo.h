// The firmware overview: the header of every image the tool can currently send, one row each.
#pragma once

#include "uKelvoFirmware.h"
#include "uWindow.h"

#include <array>
#include <cstdint>
#include <string>

namespace ui {

// The six cells of one overview row: Firmware, Version, Platform, Print, Date, BL.
std::array<std::string, 6> HeaderRowCells(const TBl3FileHeader& header);

// Fits every column of a report-style list view to the larger of its header and its content,
// plus 5 pixels, and returns the sum of the new widths.
std::int32_t AutoSizeColumns(HWND listView);

class TfrmInfo final : public TPanelDialog {
public:
    explicit TfrmInfo(HWND owner);

    // Fills the list, places the window at ALeft, ATop with the outer height AHeight, fits its
    // width to the columns, shows it modally and returns the modal result (1 for "OK").
    std::int32_t Execute(std::int32_t ALeft, std::int32_t ATop, std::int32_t AHeight);
    // Execute's steps before the modal display (the tests check them without a modal loop).
    void Prepare(std::int32_t ALeft, std::int32_t ATop, std::int32_t AHeight);
    void AddHeaderRow(const TBl3FileHeader& header);
    HWND ListView() const { return FFill; }

private:
    HWND FOwner;
};

}  // namespace ui
