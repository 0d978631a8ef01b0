// Small wrappers over the common controls of the main window, one job a call. Each keeps the
// handle of a control that its parent window created and destroys; none owns it.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace ui {

// The handle every wrapper keeps.
class TControl {
public:
    TControl() = default;
    explicit TControl(HWND hwnd) : FhWnd(hwnd) {}
    HWND Handle() const { return FhWnd; }

protected:
    HWND FhWnd = nullptr;
};

class TProgressBar : public TControl {
public:
    using TControl::TControl;
    void SetRange(int min, int max);
    void SetPosition(int position);
};

class TCheckBox : public TControl {
public:
    using TControl::TControl;
    bool Checked() const;
    void SetChecked(bool checked);
};

// A status bar with one simple panel and a hint: pointing at the bar shows its whole text in a
// tooltip, however narrow the bar. SetText changes both together.
class TStatusBar : public TControl {
public:
    TStatusBar() = default;
    // Puts bar in simple mode and gives it its hint, a tooltip owned by the bar's parent (which
    // destroys it). Throws TCreateWindowError when the tooltip cannot be created.
    explicit TStatusBar(HWND bar);

    void SetText(std::string_view text);
    std::string Hint() const;

private:
    HWND FhHint = nullptr;
};

// The port box: a combo box with an editable text field whose list holds the serial ports.
class TPortBox : public TControl {
public:
    using TControl::TControl;
    std::string Text() const;
    // Replaces the list. With selectFirst and ports, entry 0 becomes the text; otherwise the
    // text stays what it was, typed or chosen.
    void SetPorts(const std::vector<std::string>& ports, bool selectFirst);
    // Reads the port list again (ListComPorts) into the list, keeping the text.
    void Refresh();
    // Opens the drop-down list, closing it first when it is open, so that the user sees a list
    // that changed. The text stays what it was, with no entry selected.
    void ReopenList();
};

}  // namespace ui
