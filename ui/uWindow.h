// The small Win32 window toolkit that the program's windows are built on: text conversion,
// dpi scaling, a font owner, and TWindow, a class per window that owns its HWND.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ui {

// UTF-8 (the portable core's strings) <-> UTF-16 (the Win32 boundary).
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// Text of a window as UTF-8.
std::string GetText(HWND hwnd);
void SetText(HWND hwnd, std::string_view utf8);

// Line breaks as an edit control needs them: every "\n" not preceded by "\r" becomes "\r\n".
std::wstring ToCrLf(std::wstring_view text);

// The screen's dots per inch (the process is system-dpi aware through its manifest).
int ScreenDpi();

// Converts sizes designed at one dpi to the screen's: MulDiv(v, dpi, design).
class TScale {
public:
    explicit TScale(int designDpi = 96) : FDesign(designDpi), FDpi(ScreenDpi()) {}
    int operator()(int v) const { return MulDiv(v, FDpi, FDesign); }

private:
    int FDesign;
    int FDpi;
};

// Owns one GDI font.
class TFont {
public:
    TFont() = default;
    // A font whose character height is pixelHeight at the scale's design dpi.
    TFont(const wchar_t* face, int pixelHeight, const TScale& scale, int weight = FW_NORMAL);
    TFont(const TFont&) = delete;
    TFont& operator=(const TFont&) = delete;
    TFont(TFont&& other) noexcept : FhFont(other.FhFont) { other.FhFont = nullptr; }
    TFont& operator=(TFont&& other) noexcept;
    ~TFont();
    HFONT Handle() const { return FhFont; }

private:
    HFONT FhFont = nullptr;
};

// The system refused to create a window. what() names the window class and gives the system's
// reason; Code() is the system's error code (GetLastError right after the failed call).
class TCreateWindowError : public std::runtime_error {
public:
    TCreateWindowError(const wchar_t* cls, DWORD code);
    DWORD Code() const { return FCode; }

private:
    DWORD FCode;
};

// CreateWindowExW of this module's instance; throws TCreateWindowError when no window results.
// Every window and control of the program is created through it.
HWND CreateWindowChecked(DWORD exStyle, const wchar_t* cls, const wchar_t* text, DWORD style, int x,
                         int y, int w, int h, HWND parent, HMENU menu, void* param = nullptr);

// One child control: class, caption, style, id and place in design units.
struct TControlArgs {
    const wchar_t* cls;
    const wchar_t* text;
    DWORD style;
    int id;
    int x, y, w, h;
    DWORD exStyle = 0;
};

// Top-level window arguments.
struct TWindowArgs {
    const wchar_t* cls;
    std::wstring caption;
    DWORD style;
    DWORD exStyle = 0;
    HWND owner = nullptr;
    HMENU menu = nullptr;
};

// The size a control's caption takes on one line in the control's own font.
SIZE TextExtent(HWND control);

// Widens a label to its text in its own font when the font runs wider than the design (fonts
// substituted for the designed one, rounding at high dpi); never narrows it.
void WidenToText(HWND label);

// The system's dialog that opens a file, over owner, starting in initialDir; flags are added to
// the dialog's usual ones (OFN_FILEMUSTEXIST, ...). The chosen file, or nothing when cancelled.
std::optional<std::wstring> ChooseFileToOpen(HWND owner, const std::wstring& initialDir,
                                             DWORD flags = 0);

// The application-wide cursor: while set, every window of the program shows the hourglass.
void SetBusyCursor(bool busy);
bool IsBusyCursor();

// Keeps the keyboard focus with its control while another window has the turn (a question, a
// message box, the file dialog), as a dialog box does; without it the focus would come back to
// the window itself, where no key reaches a control.
class TFocusKeeper {
public:
    // On the window's WM_ACTIVATE: true when it gave the focus back (the message is handled).
    bool OnActivate(HWND window, WPARAM wParam);

private:
    HWND FhFocus = nullptr;
};

// A window of the program. Owns its HWND; `this` travels through lpCreateParams and is kept in
// GWLP_USERDATA; WM_COMMAND from controls and menus is routed to the callbacks given to OnCommand.
// Every message goes through one guard: an exception from a handler (a click, a menu item, a
// worker event) never leaves the window procedure; HandleError reports it and the message
// counts as handled.
class TWindow {
public:
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;
    virtual ~TWindow();

    HWND Handle() const { return FhWnd; }
    // Outer place and size in screen pixels.
    RECT Bounds() const;
    void SetBounds(int left, int top, int width, int height);
    // Asks the window to close, as its title bar's close button does (WM_CLOSE).
    void Close();

protected:
    explicit TWindow(int designDpi) : FScale(designDpi) {}

    // Creates the window, hidden, with its client area clientW x clientH in design units. Both
    // throw TCreateWindowError when the system refuses the window.
    void Create(const TWindowArgs& args, int clientW, int clientH);
    HWND AddControl(const TControlArgs& args);
    void OnCommand(int id, std::function<void()> handler);
    // Sets the outer size so that the client area becomes clientW x clientH pixels.
    void SetClientSize(int clientW, int clientH);
    // Shows this window modally over owner with focus on the control focus; owner is disabled
    // until done() turns true.
    void RunModal(HWND owner, HWND focus, const std::function<bool()>& done);

    virtual LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    // Shows the standard error box (the error's text, an error icon, "OK") over this window.
    virtual void HandleError(const std::exception& e);
    LRESULT Default(UINT msg, WPARAM wParam, LPARAM lParam);

    TScale FScale;
    TFont FFont;

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    HWND FhWnd = nullptr;
    std::map<int, std::function<void()>> FCommands;
};

// A modal window laid out as a control that fills the client area above a bottom panel, and
// one button on that panel. The button, Enter (IDOK) and Escape or closing (IDCANCEL) end it.
class TPanelDialog : public TWindow {
protected:
    struct TPanel {
        int height;                              // of the bottom panel, in design units
        int buttonX, buttonY, buttonW, buttonH;  // in the panel, in design units
    };
    TPanelDialog(int designDpi, TPanel panel) : TWindow(designDpi), FPanel(panel) {}

    // Creates the window with the filling control and the "OK" button (id IDOK).
    void CreatePanelDialog(const TWindowArgs& args, int clientW, int clientH, TControlArgs fill);
    // Shows the window modally over owner with the focus on the button; returns IDOK (1) or
    // IDCANCEL (2).
    int ShowModal(HWND owner);
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    HWND FFill = nullptr;
    HWND FButton = nullptr;

private:
    TPanel FPanel;
    int FModalResult = 0;
};

}  // namespace ui
