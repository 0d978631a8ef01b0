// vemtra-winspy: prints, as one JSON object, what the windows of a running VemtraUpdate.exe
// show, read from outside the process: every visible top-level window of the process that owns
// the main window (class "VemtraMain") with its child windows (class, id, text, state, screen
// rectangle, progress position, a list view's rows), the keyboard focus, the active window and
// the number of main windows on the desktop. With an argument, the main window is the window of
// that class ("VemtraStation" for the station window).
// The desktop tests run it beside the real program; it changes nothing the program shows (a list
// view it has read keeps a small buffer of the spy's in the program: see ListRows).
// Exit status: 0 with output, 1 when no main window exists.
#include <windows.h>
#include <commctrl.h>

#include "uWinString.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {
std::string Json(const std::string& s)
{
    std::string out = "\"";
    for (const unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string Handle(HWND h)
{
    return std::to_string(reinterpret_cast<std::uintptr_t>(h));
}

// WM_GETTEXT is marshalled across processes, also for edit controls and combo boxes.
std::wstring TextOf(HWND h)
{
    DWORD_PTR n = 0;
    SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &n);
    std::vector<wchar_t> buffer(static_cast<std::size_t>(n) + 1, L'\0');
    DWORD_PTR got = 0;
    SendMessageTimeoutW(h, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                        SMTO_ABORTIFHUNG, 2000, &got);
    return std::wstring(buffer.data(), std::min<std::size_t>(got, n));
}

std::wstring ClassOf(HWND h)
{
    wchar_t cls[128] = {};
    GetClassNameW(h, cls, 128);
    return cls;
}

std::string Rect(const RECT& r)
{
    std::string out = "[";
    for (const LONG v : {r.left, r.top, r.right, r.bottom}) {
        out += std::to_string(v);
        out += ',';
    }
    out.back() = ']';
    return out;
}

// A list view's rows, read across processes: the control copies its item texts into buffers in
// the program's memory, which are then read from there. Under Wine every WriteProcessMemory and
// ReadProcessMemory stops the program with ptrace while the prefix's single-threaded server waits
// for it to stop (up to 3 s on a loaded machine), and every other program of the prefix waits
// meanwhile. So the requests (one LVITEMW a cell of a block of rows, each with a text buffer of its
// own) are written once in the list's life, kept in the program and named by a property of the
// list; each spy then sends the requests and reads a block of rows at once.
constexpr std::size_t kChars = 512;
constexpr int kMaxColumns = 8;
constexpr int kBlockRows = 64;
constexpr std::size_t kCells = static_cast<std::size_t>(kMaxColumns) * kBlockRows;
constexpr std::size_t kItemsSize = sizeof(LVITEMW) * kCells;
constexpr std::size_t kTextSize = kChars * sizeof(wchar_t) * kCells;
constexpr wchar_t kBufferProp[] = L"VemtraSpyBuffer";

// The program's requests for this list: row r of a block, column c is cell r * kMaxColumns + c.
// nullptr when they cannot be made.
char* RequestBuffer(HANDLE process, HWND list)
{
    if (void* const known = GetPropW(list, kBufferProp))
        return static_cast<char*>(known);
    char* const remote = static_cast<char*>(
        VirtualAllocEx(process, nullptr, kItemsSize + kTextSize, MEM_COMMIT, PAGE_READWRITE));
    if (!remote)
        return nullptr;
    std::vector<LVITEMW> items(kCells);
    for (std::size_t cell = 0; cell < kCells; ++cell) {
        items[cell].iSubItem = static_cast<int>(cell % kMaxColumns);
        items[cell].cchTextMax = kChars;
        items[cell].pszText = reinterpret_cast<wchar_t*>(remote + kItemsSize) + kChars * cell;
    }
    SIZE_T n = 0;
    if (!WriteProcessMemory(process, remote, items.data(), kItemsSize, &n) || n != kItemsSize ||
        !SetPropW(list, kBufferProp, remote)) {
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
        return nullptr;
    }
    return remote;
}

std::string ListRows(HWND list)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(list, &pid);
    const HANDLE process =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!process)
        return ",\"rows\":null";
    const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    const HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    const int columns = std::clamp(
        header ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 1, 1, kMaxColumns);
    char* const remote = count > 0 ? RequestBuffer(process, list) : nullptr;
    std::string out = ",\"perpage\":" +
                      std::to_string(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0)) +
                      ",\"rows\":[";
    std::vector<wchar_t> texts(kChars * kCells);
    std::vector<std::size_t> lengths(kCells);
    for (int first = 0; remote && first < count; first += kBlockRows) {
        const int rows = std::min(kBlockRows, count - first);
        // The control copies each text into its buffer, leaves the request as it was and returns
        // the text's length (0 for a row that has gone meanwhile).
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                const std::size_t cell = static_cast<std::size_t>(r) * kMaxColumns + c;
                lengths[cell] = static_cast<std::size_t>(
                    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(first + r),
                                 reinterpret_cast<LPARAM>(remote + sizeof(LVITEMW) * cell)));
            }
        std::fill(texts.begin(), texts.end(), L'\0');
        SIZE_T n = 0;
        ReadProcessMemory(process, remote + kItemsSize, texts.data(),
                          kChars * sizeof(wchar_t) * kMaxColumns * static_cast<std::size_t>(rows), &n);
        for (int r = 0; r < rows; ++r) {
            out += first + r ? ",[" : "[";
            for (int c = 0; c < columns; ++c) {
                const std::size_t cell = static_cast<std::size_t>(r) * kMaxColumns + c;
                wchar_t* const text = texts.data() + kChars * cell;
                text[std::min(lengths[cell], kChars - 1)] = L'\0';
                if (c)
                    out += ",";
                out += Json(WideToUtf8(text));
            }
            out += "]";
        }
    }
    out += "],\"checked\":[";
    for (int i = 0; i < count; ++i) {
        const auto state = SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(i),
                                        LVIS_STATEIMAGEMASK);
        if (i)
            out += ",";
        out += ((state >> 12) & 0xF) == 2 ? "true" : "false";
    }
    out += "]";
    CloseHandle(process);
    return out;
}

// The fields of one window, without the closing brace.
std::string Describe(HWND h)
{
    RECT r{};
    GetWindowRect(h, &r);
    const std::wstring cls = ClassOf(h);
    std::string out = "{\"hwnd\":";
    out += Handle(h);
    out += ",\"class\":";
    out += Json(WideToUtf8(cls));
    out += ",\"id\":";
    out += std::to_string(GetDlgCtrlID(h));
    out += ",\"text\":";
    out += Json(WideToUtf8(TextOf(h)));
    out += IsWindowVisible(h) ? ",\"visible\":true" : ",\"visible\":false";
    out += IsWindowEnabled(h) ? ",\"enabled\":true" : ",\"enabled\":false";
    out += ",\"rect\":";
    out += Rect(r);
    if (cls == PROGRESS_CLASSW) {
        out += ",\"pos\":";
        out += std::to_string(SendMessageW(h, PBM_GETPOS, 0, 0));
    }
    if (cls == WC_LISTVIEWW)
        out += ListRows(h);
    if (cls == L"Button") {
        out += ",\"checked\":";
        out += std::to_string(SendMessageW(h, BM_GETCHECK, 0, 0));
    }
    return out;
}

struct TTopLevel {
    DWORD pid;
    std::vector<HWND> windows;
};

BOOL CALLBACK CollectTop(HWND h, LPARAM lParam)
{
    auto* top = reinterpret_cast<TTopLevel*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    if (pid == top->pid && IsWindowVisible(h))
        top->windows.push_back(h);
    return TRUE;
}

const wchar_t* gMainClass = L"VemtraMain";

// Counts the main windows on the desktop: more than one means another program (another test)
// shares the desktop, and focus readings would mix the two.
BOOL CALLBACK CountMain(HWND h, LPARAM lParam)
{
    if (ClassOf(h) == gMainClass)
        ++*reinterpret_cast<int*>(lParam);
    return TRUE;
}

BOOL CALLBACK CollectChild(HWND h, LPARAM lParam)
{
    reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(h);
    return TRUE;
}
}  // namespace

int main(int argc, char** argv)
{
    // Screen pixels as the program sees them, at any scaling.
    SetProcessDPIAware();
    std::wstring cls = argc > 1 ? Utf8ToWide(argv[1]) : L"VemtraMain";
    gMainClass = cls.c_str();
    const HWND main = FindWindowW(gMainClass, nullptr);
    if (!main) {
        std::fputs("{\"main\":0}\n", stdout);
        return 1;
    }
    TTopLevel top{0, {}};
    const DWORD thread = GetWindowThreadProcessId(main, &top.pid);
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    GetGUIThreadInfo(thread, &gui);
    EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&top));
    int mains = 0;
    EnumWindows(CountMain, reinterpret_cast<LPARAM>(&mains));

    std::string out = "{\"main\":";
    out += Handle(main);
    out += ",\"focus\":";
    out += Handle(gui.hwndFocus);
    out += ",\"active\":";
    out += Handle(gui.hwndActive);
    out += ",\"mains\":";
    out += std::to_string(mains);
    out += ",\"windows\":[";
    for (std::size_t i = 0; i < top.windows.size(); ++i) {
        const HWND w = top.windows[i];
        RECT client{};
        GetClientRect(w, &client);
        MapWindowPoints(w, nullptr, reinterpret_cast<POINT*>(&client), 2);
        if (i)
            out += ",";
        out += Describe(w);
        out += ",\"client\":";
        out += Rect(client);
        out += ",\"children\":[";
        std::vector<HWND> children;
        EnumChildWindows(w, CollectChild, reinterpret_cast<LPARAM>(&children));
        for (std::size_t k = 0; k < children.size(); ++k) {
            if (k)
                out += ",";
            out += Describe(children[k]);
            out += ",\"parent\":";
            out += Handle(GetParent(children[k]));
            out += "}";
        }
        out += "]}";
    }
    out += "]}\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
