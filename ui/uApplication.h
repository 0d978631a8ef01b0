// The application window: an invisible top-level window that owns the main window and carries
// the application title, the text of the program's taskbar button, apart from the main window's
// caption. Minimising the main window minimises it (which hides its owned windows); restoring it
// from the taskbar brings the main window back.
#pragma once

#include "uWindow.h"

#include <string_view>

namespace ui {

class TApplication final : public TWindow {
public:
    TApplication();

    void SetTitle(std::string_view title);
    std::string Title() const { return GetText(Handle()); }
    // The window that activation and the taskbar's commands are handed to.
    void SetMainWindow(HWND main) { FMain = main; }
    void Minimize();

    // Runs the message loop until WM_QUIT; returns its exit code.
    static int Run();

private:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    HWND FMain = nullptr;
};

}  // namespace ui
