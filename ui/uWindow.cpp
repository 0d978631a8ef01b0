#include "uWindow.h"

#include "uWinString.h"

#include <commdlg.h>

#include <cwchar>
#include <stdexcept>
#include <utility>

namespace ui {

std::wstring Widen(std::string_view utf8)
{
    return Utf8ToWide(std::string(utf8));
}

std::string Narrow(std::wstring_view wide)
{
    return WideToUtf8(std::wstring(wide));
}

std::string GetText(HWND hwnd)
{
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    // The reported length may exceed the real one, so the string is cut to the count actually
    // copied, which also drops the terminator.
    text.resize(
        static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return Narrow(text);
}

void SetText(HWND hwnd, std::string_view utf8)
{
    SetWindowTextW(hwnd, Widen(utf8).c_str());
}

// Puts a CR before each LF that lacks one, since an edit control breaks lines at the pair.
// "a\nb\r\nc" becomes "a\r\nb\r\nc"; existing pairs are not doubled.
std::wstring ToCrLf(std::wstring_view text)
{
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r'))
            out += L'\r';
        out += text[i];
    }
    return out;
}

int ScreenDpi()
{
    const HDC dc = GetDC(nullptr);
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc)
        ReleaseDC(nullptr, dc);
    return dpi > 0 ? dpi : 96;
}

TFont::TFont(const wchar_t* face, int pixelHeight, const TScale& scale, int weight)
{
    LOGFONTW lf{};
    lf.lfHeight = -scale(pixelHeight);
    lf.lfWeight = weight;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = DEFAULT_QUALITY;
    wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    FhFont = CreateFontIndirectW(&lf);
}

TFont& TFont::operator=(TFont&& other) noexcept
{
    // The previous font passes to other and is deleted by its destructor, so assigning a temporary
    // frees the old font at once.
    std::swap(FhFont, other.FhFont);
    return *this;
}

TFont::~TFont()
{
    if (FhFont)
        DeleteObject(FhFont);
}

namespace {
// One flag serves all windows of this class; HandleMessage reads it at each WM_SETCURSOR.
bool gBusyCursor = false;

HCURSOR CurrentCursor()
{
    return LoadCursorW(nullptr, gBusyCursor ? IDC_WAIT : IDC_ARROW);
}

bool IsEditControl(HWND hwnd)
{
    wchar_t cls[16] = {};
    GetClassNameW(hwnd, cls, 16);
    return _wcsicmp(cls, L"Edit") == 0;
}
}  // namespace

SIZE TextExtent(HWND control)
{
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    const HDC dc = GetDC(control);
    // Measured with the control's own font, as a fresh device context would use the system font.
    // The old font is selected back before the context is released.
    const HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT need{0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need, DT_CALCRECT | DT_SINGLELINE);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return {need.right - need.left, need.bottom - need.top};
}

// Only ever widens: a shorter text leaves the label as wide as it was, and the height does not
// change.
void WidenToText(HWND label)
{
    const SIZE need = TextExtent(label);
    RECT r{};
    GetClientRect(label, &r);
    if (need.cx > r.right)
        SetWindowPos(label, nullptr, 0, 0, need.cx, r.bottom,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SetBusyCursor(bool busy)
{
    gBusyCursor = busy;
    // Set at once, because WM_SETCURSOR comes only when the mouse moves and the pointer may be at
    // rest.
    SetCursor(CurrentCursor());
}

bool IsBusyCursor()
{
    return gBusyCursor;
}

TCreateWindowError::TCreateWindowError(const wchar_t* cls, DWORD code)
    : std::runtime_error("Cannot create a window of class \"" +
                         (IS_INTRESOURCE(cls) ? std::string("#atom") : Narrow(cls)) + "\"" +
                         (code != ERROR_SUCCESS ? ": " + SystemErrorText(code) : std::string())),
      FCode(code)
{
}

HWND CreateWindowChecked(DWORD exStyle, const wchar_t* cls, const wchar_t* text, DWORD style, int x,
                         int y, int w, int h, HWND parent, HMENU menu, void* param)
{
    // Cleared first, so that a failure which sets no error code is not reported with the text of
    // an earlier one.
    SetLastError(ERROR_SUCCESS);
    const HWND hwnd = CreateWindowExW(exStyle, cls, text, style, x, y, w, h, parent, menu,
                                      GetModuleHandleW(nullptr), param);
    if (!hwnd)
        throw TCreateWindowError(cls, GetLastError());
    return hwnd;
}

TWindow::~TWindow()
{
    // FhWnd is null when the window is already gone, since WindowProc clears it at WM_NCDESTROY.
    if (FhWnd) {
        // By now the derived window's part is destroyed: the messages that DestroyWindow sends
        // (WM_DESTROY, focus and activation changes, WM_NCDESTROY) must not reach this
        // half-destroyed object through the window procedure, so it no longer finds it.
        SetWindowLongPtrW(FhWnd, GWLP_USERDATA, 0);
        DestroyWindow(FhWnd);
    }
}

RECT TWindow::Bounds() const
{
    RECT r{};
    GetWindowRect(FhWnd, &r);
    return r;
}

void TWindow::SetBounds(int left, int top, int width, int height)
{
    SetWindowPos(FhWnd, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWindow::Close()
{
    SendMessageW(FhWnd, WM_CLOSE, 0, 0);
}

void TWindow::Create(const TWindowArgs& args, int clientW, int clientH)
{
    const HINSTANCE inst = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // The class is registered by the first window that uses its name; later ones find it and skip
    // this block.
    if (!GetClassInfoExW(inst, args.cls, &wc)) {
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = inst;
        wc.hIcon = LoadIconW(inst, MAKEINTRESOURCEW(1));
        if (!wc.hIcon)
            wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = args.cls;
        RegisterClassExW(&wc);
    }
    RECT r{0, 0, FScale(clientW), FScale(clientH)};
    // The client size is turned into the outer size that CreateWindowExW expects, allowing for
    // frame, caption and menu.
    AdjustWindowRectEx(&r, args.style, args.menu != nullptr, args.exStyle);
    // The returned handle is not needed: WindowProc has stored it in FhWnd by the time this
    // returns.
    CreateWindowChecked(args.exStyle, args.cls, args.caption.c_str(), args.style, 0, 0,
                        r.right - r.left, r.bottom - r.top, args.owner, args.menu, this);
}

HWND TWindow::AddControl(const TControlArgs& a)
{
    const HWND h = CreateWindowChecked(a.exStyle, a.cls, a.text, a.style | WS_CHILD, FScale(a.x),
                                       FScale(a.y), FScale(a.w), FScale(a.h), FhWnd,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(a.id)));
    // The control does not take ownership of the font, so FFont must keep it alive as long as the
    // control uses it.
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(FFont.Handle()), FALSE);
    return h;
}

void TWindow::OnCommand(int id, std::function<void()> handler)
{
    FCommands[id] = std::move(handler);
}

void TWindow::SetClientSize(int clientW, int clientH)
{
    RECT wr{}, cr{};
    GetWindowRect(FhWnd, &wr);
    GetClientRect(FhWnd, &cr);
    // The frame's share is the outer size less the client size: 330 outer and 318 client give 12,
    // so a client width of 430 needs 442 outside.
    const int dx = (wr.right - wr.left) - cr.right;
    const int dy = (wr.bottom - wr.top) - cr.bottom;
    SetWindowPos(FhWnd, nullptr, 0, 0, clientW + dx, clientH + dy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// done is tested only between messages, so it must be a message handler that makes it true. The
// window is hidden at the end and not destroyed, which lets it be shown again.
void TWindow::RunModal(HWND owner, HWND focus, const std::function<bool()>& done)
{
    // An owner that was already disabled, for instance by another modal window, is left disabled
    // afterwards.
    const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled)
        EnableWindow(owner, FALSE);
    ShowWindow(FhWnd, SW_SHOW);
    SetActiveWindow(FhWnd);
    if (focus)
        SetFocus(focus);
    MSG msg;
    while (!done()) {
        const BOOL r = GetMessageW(&msg, nullptr, 0, 0);
        if (r == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));  // leave the quit to the main loop
            break;
        }
        // An error from GetMessageW ends the loop as well, with done still false.
        if (r < 0)
            break;
        if (!IsDialogMessageW(FhWnd, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // Enable the owner before hiding, so that activation returns to it and not to another program.
    if (ownerWasEnabled)
        EnableWindow(owner, TRUE);
    ShowWindow(FhWnd, SW_HIDE);
    if (owner)
        SetActiveWindow(owner);
}

void TWindow::HandleError(const std::exception& e)
{
    MessageBoxW(FhWnd, Widen(e.what()).c_str(), Widen(GetText(FhWnd)).c_str(),
                MB_OK | MB_ICONERROR);
}

std::optional<std::wstring> ChooseFileToOpen(HWND owner, const std::wstring& initialDir, DWORD flags)
{
    std::wstring file(32768, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrInitialDir = initialDir.c_str();
    ofn.Flags = OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_EXPLORER | OFN_NOCHANGEDIR | flags;
    if (!GetOpenFileNameW(&ofn))
        return std::nullopt;
    file.resize(file.find(L'\0'));
    return file;
}

bool TFocusKeeper::OnActivate(HWND window, WPARAM wParam)
{
    if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = GetFocus();
        if (focus && IsChild(window, focus))
            FhFocus = focus;
        return false;
    }
    if (!FhFocus || !IsWindow(FhFocus) || !IsWindowVisible(FhFocus) || !IsWindowEnabled(FhFocus))
        return false;
    SetFocus(FhFocus);
    return true;
}

LRESULT TWindow::Default(UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(FhWnd, msg, wParam, lParam);
}

LRESULT TWindow::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_COMMAND: {
        const auto it = FCommands.find(LOWORD(wParam));
        // Menus and accelerators send no control handle; from controls only clicks count. Other
        // notifications, such as a text change in an edit control, go on to Default even when
        // their id is in the table.
        if (it != FCommands.end() && (lParam == 0 || HIWORD(wParam) == BN_CLICKED)) {
            const auto handler = it->second;  // the handler may replace the table's entry
            handler();
            return 0;
        }
        break;
    }
    case WM_SETCURSOR:
        if (gBusyCursor) {
            SetCursor(CurrentCursor());
            // TRUE ends the processing, so the child controls, whose default handling asks the
            // parent first, show the wait cursor too.
            return TRUE;
        }
        break;
    case WM_CTLCOLORSTATIC:
        // Read-only memos keep the window colour, as text fields that show results.
        if (IsEditControl(reinterpret_cast<HWND>(lParam))) {
            const HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor(dc, GetSysColor(COLOR_WINDOW));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
        break;
    default:
        break;
    }
    return Default(msg, wParam, lParam);
}

// Positions are in design units, which AddControl scales. With a client height of 101, a panel of
// 45 and a button 4 below its top, the fill control is 56 high and the button starts at 60.
void TPanelDialog::CreatePanelDialog(const TWindowArgs& args, int clientW, int clientH,
                                     TControlArgs fill)
{
    Create(args, clientW, clientH);
    fill.x = 0;
    fill.y = 0;
    fill.w = clientW;
    fill.h = clientH - FPanel.height;
    FFill = AddControl(fill);
    FButton =
        AddControl({L"BUTTON", L"OK", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, IDOK, FPanel.buttonX,
                    clientH - FPanel.height + FPanel.buttonY, FPanel.buttonW, FPanel.buttonH});
    OnCommand(IDOK, [this] { FModalResult = IDOK; });
    // Escape has no button here, but IsDialogMessageW turns it into an IDCANCEL command.
    OnCommand(IDCANCEL, [this] { FModalResult = IDCANCEL; });
}

int TPanelDialog::ShowModal(HWND owner)
{
    // Reset first, or the result of the previous showing would end the loop at once. It stays 0
    // when the loop ends through WM_QUIT or an error.
    FModalResult = 0;
    RunModal(owner, FButton, [this] { return FModalResult != 0; });
    return FModalResult;
}

LRESULT TPanelDialog::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_SIZE:
        // Create sends WM_SIZE before the controls exist. FButton is made last, so once it is set
        // FFill is too.
        if (FButton) {
            // The message's sizes are real pixels already; only the panel's figures need scaling.
            const int panelTop = HIWORD(lParam) - FScale(FPanel.height);
            MoveWindow(FFill, 0, 0, LOWORD(lParam), panelTop, TRUE);
            MoveWindow(FButton, FScale(FPanel.buttonX), panelTop + FScale(FPanel.buttonY),
                       FScale(FPanel.buttonW), FScale(FPanel.buttonH), TRUE);
        }
        return 0;
    case WM_CLOSE:
        // The window is not destroyed here: the result makes RunModal leave its loop and hide it.
        FModalResult = IDCANCEL;
        return 0;
    default:
        return TWindow::HandleMessage(msg, wParam, lParam);
    }
}

LRESULT CALLBACK TWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<TWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == WM_NCCREATE) {
        // WM_NCCREATE carries the pointer given to CreateWindowExW. Messages that come before it
        // find no object and get the default handling.
        self = static_cast<TWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->FhWnd = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    if (!self)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    LRESULT result = 0;
    // An exception must not pass through the system code that called this procedure. It is shown
    // to the user, and the message returns 0.
    try {
        result = self->HandleMessage(msg, wParam, lParam);
    } catch (const std::exception& e) {
        self->HandleError(e);
    } catch (...) {
        self->HandleError(std::runtime_error("Unknown error"));
    }
    // The last message a window receives; forgetting the handle here keeps the destructor from
    // destroying the window twice.
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->FhWnd = nullptr;
    }
    return result;
}

}  // namespace ui
