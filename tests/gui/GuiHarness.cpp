/*
 * Gives window tests their own registry, a message loop with a deadline and a second thread that
 * answers modal windows. A test's thread is blocked inside a click while a modal window is open,
 * so TDialogAnswerer polls for that window from outside, records its texts and place, and only
 * then runs the answer. PumpUntil serves the other case, where posted messages must be handled
 * before a result can be seen. Screenshots are copied from the screen, so the window is repainted
 * beforehand.
 */
#include "GuiHarness.h"

#include "uWindow.h"

#include <commctrl.h>

#include <cwchar>
#include <fstream>

TRegistrySandbox::TRegistrySandbox()
    : FBase(L"Software\\VemtraGuiTests\\" + std::to_wstring(GetCurrentProcessId()))
{
    // Clears what an earlier process with the same id may have left behind.
    RegDeleteTreeW(HKEY_CURRENT_USER, FBase.c_str());
    RegCreateKeyExW(HKEY_CURRENT_USER, (FBase + L"\\User").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &FUser, nullptr);
    RegCreateKeyExW(HKEY_CURRENT_USER, (FBase + L"\\Machine").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &FMachine, nullptr);
    // Both keys must exist before the redirection: once HKEY_CURRENT_USER points to FUser, the
    // path in FBase would be looked up inside the sandbox.
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, FMachine);
    RegOverridePredefKey(HKEY_CURRENT_USER, FUser);
}

TRegistrySandbox::~TRegistrySandbox()
{
    // The real roots come back first, because FBase is relative to the real HKEY_CURRENT_USER and
    // the tree could not be found through the redirected one.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegCloseKey(FUser);
    RegCloseKey(FMachine);
    RegDeleteTreeW(HKEY_CURRENT_USER, FBase.c_str());
}

void TRegistrySandbox::SetInternValue(std::uint32_t value)
{
    const DWORD v = value;
    RegSetKeyValueW(FUser, L"Software\\Zintara\\Kelvo", L"intern", REG_DWORD, &v, sizeof v);
}

void TRegistrySandbox::SetSerialComm(const std::vector<std::pair<std::wstring, std::wstring>>& values)
{
    // Dropping the whole key removes ports of an earlier call; writing values alone would only add
    // to them.
    RegDeleteTreeW(FMachine, L"hardware\\devicemap\\serialcomm");
    HKEY key = nullptr;
    RegCreateKeyExW(FMachine, L"hardware\\devicemap\\serialcomm", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    for (const auto& [name, port] : values)
        RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()),
                       static_cast<DWORD>((port.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// The condition is tested before the deadline, so one that already holds returns true even with a
// timeout of 0. The deadline is looked at between rounds, not while a handler runs.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Waits at most 20 ms, because done() may depend on something that sends no message, such
        // as a flag set by another thread.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

namespace {
// Enumeration callbacks are stdcall on 32-bit Windows, which a lambda cannot be.
BOOL CALLBACK CollectText(HWND child, LPARAM out)
{
    reinterpret_cast<std::vector<std::string>*>(out)->push_back(ui::GetText(child));
    return TRUE;
}
}  // namespace

std::vector<std::string> ChildTexts(HWND hwnd)
{
    std::vector<std::string> texts;
    EnumChildWindows(hwnd, CollectText, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

RECT ScreenRect(HWND hwnd)
{
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

RECT ClientRectIn(HWND parent, HWND child)
{
    RECT r = ScreenRect(child);
    // The rectangle is passed as two points, its top left and bottom right corners, both converted
    // from screen to client coordinates.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

namespace {
struct TFind {
    const wchar_t* title;
    const wchar_t* className;   // empty: any class
    HWND found;
};

// Returning FALSE ends the enumeration at the first match; TRUE goes on. A title longer than 255
// characters is cut by the buffer and cannot match.
BOOL CALLBACK MatchOwnWindow(HWND hwnd, LPARAM param)
{
    auto* f = reinterpret_cast<TFind*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t text[256] = {};
    GetWindowTextW(hwnd, text, 256);
    wchar_t cls[64] = {};
    GetClassNameW(hwnd, cls, 64);
    if (pid == GetCurrentProcessId() && IsWindowVisible(hwnd) && wcscmp(text, f->title) == 0 &&
        (*f->className == L'\0' || wcscmp(cls, f->className) == 0)) {
        f->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND FindOwnWindow(const std::wstring& title, const std::wstring& className)
{
    TFind find{title.c_str(), className.c_str(), nullptr};
    EnumWindows(MatchOwnWindow, reinterpret_cast<LPARAM>(&find));
    return find.found;
}
}  // namespace

TDialogAnswerer::TDialogAnswerer(std::wstring title, std::function<void(HWND)> answer, std::string screenshot,
                                 std::chrono::milliseconds timeout, std::wstring className)
{
    // Started in the body, when FFound, FTexts and FRect, declared after FThread, are already
    // constructed. The arguments are moved into the lambda because the thread outlives this call.
    FThread = std::thread([this, title = std::move(title), answer = std::move(answer),
                           screenshot = std::move(screenshot), timeout, className = std::move(className)] {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        HWND hwnd = nullptr;
        while (!(hwnd = FindOwnWindow(title, className))) {
            // On timeout the thread ends without running the answer, and Found() stays false.
            if (std::chrono::steady_clock::now() > deadline)
                return;
            std::this_thread::sleep_for(10ms);   // polling interval of a wait with a deadline
        }
        // A round trip through the window's thread: it has handled its pending paint.
        DWORD_PTR result = 0;
        SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &result);
        RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &result);
        FTexts = ChildTexts(hwnd);
        FRect = ScreenRect(hwnd);
        if (!screenshot.empty())
            SaveScreenshot(hwnd, screenshot);
        // Set after the texts and the rectangle, so they are complete once Found() is true. The
        // answer has not run yet at that point; only Join() waits for it.
        FFound = true;
        answer(hwnd);
    });
}

TDialogAnswerer::~TDialogAnswerer()
{
    Join();
}

void TDialogAnswerer::Join()
{
    // Makes a second call harmless: tests join explicitly and the destructor joins again.
    if (FThread.joinable())
        FThread.join();
}

void ClickTaskDialogButton(HWND dialog, int id)
{
    SendMessageW(dialog, TDM_CLICK_BUTTON, static_cast<WPARAM>(id), 0);
}

void ClickButtonById(HWND window, int id)
{
    // Posted, so the answering thread does not wait for the window to handle the click.
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}

void SaveScreenshot(HWND hwnd, const std::string& name)
{
    // Windows of this thread are painted now; a modal window's thread was asked to already.
    if (GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId()) {
        RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        PumpUntil([] { return false; }, 0ms);
    }
    const RECT r = ScreenRect(hwnd);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    const HDC screen = GetDC(nullptr);
    const HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    // A positive height means rows from bottom to top, the order in which they are written to the
    // file below.
    info.bmiHeader.biHeight = h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP bmp = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    // GDI may still hold the copy in its batch; it must be finished before the bits are read
    // directly.
    GdiFlush();
    // Bitmap rows are padded to a multiple of 4 bytes: a width of 445 needs 1335 bytes and takes
    // 1336.
    const DWORD stride = ((static_cast<DWORD>(w) * 3 + 3) / 4) * 4;
    const DWORD size = stride * static_cast<DWORD>(h);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + size;
    // Runs at other scalings keep their own pictures beside those at 96 dpi.
    const int dpi = ui::ScreenDpi();
    const std::string file_name = dpi == 96 ? name : name + "-" + std::to_string(dpi) + "dpi";
    std::ofstream out(std::string(VEMTRA_SHOT_DIR) + "/" + file_name + ".bmp", std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
    out.write(static_cast<const char*>(bits), size);
    // A bitmap cannot be deleted while selected into a device context. Its bits go with it, so the
    // file is written before this.
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
}
