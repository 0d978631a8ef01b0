// The message window: one final result at a time, modal, laid over the bottom of the main window.
#pragma once

#include "uWindow.h"

#include <string_view>

namespace ui {

class TfrmMessage final : public TPanelDialog {
public:
    explicit TfrmMessage(HWND owner);

    // Places the window 10 pixels inside the left, right and bottom edges of the main window
    // (outer left x, top y, width w, height h), shows sMsg and returns when it is closed.
    void showMsg(std::string_view sMsg, int x, int y, int w, int h);
    HWND Memo() const { return FFill; }

private:
    HWND FOwner;
};

}  // namespace ui
