// The report window: a time-stamped line for every event of a run, hanging under the main window.
#pragma once

#include "uWindow.h"

#include <string>
#include <string_view>
#include <vector>

namespace ui {

class TfrmProtocol final : public TWindow {
public:
    // Creates the window (hidden). FormCreate then places and shows it.
    explicit TfrmProtocol(HWND owner);

    // Places the window under the main window (its outer bounds), empties it, and shows it
    // when the program runs in internal mode (fileMode > 0).
    void FormCreate(const RECT& mainBounds, int fileMode);
    // Appends one line stamped with the current local time and scrolls it into view.
    void Add(std::string_view sLine);
    void Clear();
    // The report's lines, oldest first.
    std::vector<std::string> Lines() const;
    HWND Memo() const { return FMemo1; }

private:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    HWND FMemo1 = nullptr;
};

}  // namespace ui
