#include "uMain.h"

#include "uConfirm.h"
#include "uErrorTexts.h"
#include "uJobOptions.h"
#include "uPortList.h"

#include <commctrl.h>
#include <dbt.h>

#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace {
// The main window, designed at 96 dpi: client 444 x 290, reduced at start-up to the panel
// (201 high) and the status bar (19 high).
constexpr int kClientW = 444;
constexpr int kDesignClientH = 290;
constexpr int kPanelH = 201;
constexpr int kStatusH = 19;
constexpr int kButtonGap = 8;  // between "Update" and "File"

RECT ChildRect(HWND parent, HWND child)
{
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

bool IsForegroundApplication()
{
    DWORD pid = 0;
    GetWindowThreadProcessId(GetForegroundWindow(), &pid);
    return pid == GetCurrentProcessId();
}

std::wstring ProgramFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return std::filesystem::path(path).parent_path().wstring();
}
}  // namespace

TWindowEventSink& TWindowEventSink::Create(HWND hwnd)
{
    // One sink per main window ever created (one in the program); a deque keeps them in place.
    static std::mutex mutex;
    static std::deque<TWindowEventSink> sinks;
    const std::lock_guard lock(mutex);
    return sinks.emplace_back(hwnd);
}

void TWindowEventSink::Post(std::int32_t event, std::int32_t value) noexcept
{
    // PostMessageW with no window would post to the worker's own thread.
    if (const HWND hwnd = FhWnd.load())
        PostMessageW(hwnd, WM_WORKEREVENT, static_cast<WPARAM>(static_cast<std::uint32_t>(event)),
                     static_cast<LPARAM>(value));
}

TfrmMain::TfrmMain(ui::TApplication& app, const std::vector<std::string>& params)
    : ui::TWindow(96), FApp(app), FSession(*this)
{
    FFont = ui::TFont(L"Microsoft Sans Serif", 14, FScale);
    FmenInfo = CreatePopupMenu();
    AppendMenuW(FmenInfo, MF_STRING, idMenInfoFirmware, L"Firmware");
    const HMENU mainMenu1 = CreateMenu();
    AppendMenuW(mainMenu1, MF_POPUP, reinterpret_cast<UINT_PTR>(FmenInfo), L"Info");
    Create({L"VemtraMain", ui::Widen(kProgramTitle),
            WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, app.Handle(), mainMenu1},
           kClientW, kDesignClientH);
    FpEventSink = &TWindowEventSink::Create(Handle());
    CreateControls();
    FInitialDir = ProgramFolder();
    FChooseFile = [this] { return OpenDialog1(); };

    FSession.FormCreate(params);
    SetClientSize(FScale(kClientW), FScale(kPanelH) + FScale(kStatusH));
    const RECT b = Bounds();
    SetBounds((GetSystemMetrics(SM_CXSCREEN) - (b.right - b.left)) / 2,
              (GetSystemMetrics(SM_CYSCREEN) - (b.bottom - b.top)) / 2, b.right - b.left,
              b.bottom - b.top);

    FfrmInfo = std::make_unique<ui::TfrmInfo>(Handle());
    FfrmProtocol = std::make_unique<ui::TfrmProtocol>(Handle());
    FfrmProtocol->FormCreate(Bounds(), gnFileMode);
    FfrmMessage = std::make_unique<ui::TfrmMessage>(Handle());
}

TfrmMain::~TfrmMain()
{
    if (FpEventSink)
        FpEventSink->Detach();
    FfrmMessage.reset();
    FfrmProtocol.reset();
    FfrmInfo.reset();
}

void TfrmMain::CreateControls()
{
    // Creation order is the tab order: port box, progress bar, Update, Cancel, Close, File, Read
    // info only.
    const HWND bevel =
        AddControl({L"STATIC", L"", WS_VISIBLE | SS_ETCHEDHORZ, idBevel1, 0, 0, kClientW, 2});
    // The etched line takes a border of its own: its outer width is the client's.
    SetWindowPos(bevel, nullptr, 0, 0, FScale(kClientW), 2,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ui::WidenToText(
        AddControl({L"STATIC", L"Comport:", WS_VISIBLE | SS_LEFT, idLabel1, 16, 18, 57, 17}));
    FcbxPort = ui::TPortBox(AddControl(
        {WC_COMBOBOXW, L"", WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL,
         idCbxPort, 96, 14, 329, 25 + 160}));
    FProgressBar1 = ui::TProgressBar(
        AddControl({PROGRESS_CLASSW, L"", WS_VISIBLE, idProgressBar1, 16, 57, 409, 33}));
    FProgressBar1.SetRange(0, 100);
    AddControl({L"BUTTON", L"Update", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, idBtnProg, 50, 107,
                141, 41});
    AddControl({L"BUTTON", L"Cancel", WS_TABSTOP | BS_PUSHBUTTON, idBtnCancel, 250, 107, 139, 41});
    AddControl({L"BUTTON", L"Close", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, idBtnClose, 250, 107,
                139, 41});
    AddControl({L"BUTTON", L"File", WS_TABSTOP | BS_PUSHBUTTON, idBtnFile, 126, 107, 65, 41});
    FchkReadInfoOnly =
        ui::TCheckBox(AddControl({L"BUTTON", L"Read info only", WS_TABSTOP | BS_AUTOCHECKBOX,
                                  idChkReadInfoOnly, 32, 168, 145, 17}));
    FStatusBar1 = ui::TStatusBar(AddControl(
        {STATUSCLASSNAMEW, L"", WS_VISIBLE | CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER,
         idStatusBar1, 0, kPanelH, kClientW, kStatusH}));

    OnCommand(idBtnProg, [this] { btnProgClick(); });
    OnCommand(idBtnCancel, [this] { FSession.btnCancelClick(); });
    OnCommand(idBtnClose, [this] { btnCloseClick(); });
    OnCommand(idBtnFile, [this] { btnFileClick(); });
    OnCommand(idMenInfoFirmware, [this] { menInfoFirmwareClick(); });
    OnCommand(idMenInfoFile, [this] { menInfoFileClick(); });
}

void TfrmMain::Show()
{
    ShowWindow(Handle(), SW_SHOW);
    SetForegroundWindow(Handle());
    SetFocus(FcbxPort.Handle());
}

// ---- Buttons and menu ------------------------------------------------------------------------

void TfrmMain::btnProgClick()
{
    FSession.btnProgClick();
}

std::optional<std::wstring> TfrmMain::ChooseFileWhenIdle()
{
    // Never under a running worker: it reads the image selection.
    if (FSession.IsBusy())
        return std::nullopt;
    return FChooseFile();
}

void TfrmMain::HandleError(const std::exception& e)
{
    ShowErrorBox(e.what());
}

void TfrmMain::ShowErrorBox(const std::string& text)
{
    MessageBoxW(Handle(), ui::Widen(text).c_str(), ui::Widen(FApp.Title()).c_str(),
                MB_OK | MB_ICONERROR);
}

void TfrmMain::btnFileClick()
{
    const auto name = ChooseFileWhenIdle();
    if (!name)
        return;
    // A file that cannot be loaded throws before anything changed and no update starts: the
    // window's guard shows the reason in the standard error box; a file that can never be
    // programmed is told there as the update job would tell it.
    try {
        FSession.StartWithImageFile(std::filesystem::path(*name));
    } catch (const EImageFileError& e) {
        ShowErrorBox(ImageRefusal(e).text);
    }
}

void TfrmMain::btnCloseClick()
{
    Close();
}

void TfrmMain::menInfoFirmwareClick()
{
    const RECT b = Bounds();
    FfrmInfo->Execute(b.left, b.top, b.bottom - b.top);
}

void TfrmMain::menInfoFileClick()
{
    const auto name = ChooseFileWhenIdle();
    if (!name)
        return;
    // A header that cannot be read throws before anything changed; the window's guard shows it.
    if (FSession.ReadFileVersion(std::filesystem::path(*name)))
        menInfoFirmwareClick();
}

std::optional<std::wstring> TfrmMain::OpenDialog1()
{
    return ui::ChooseFileToOpen(Handle(), FInitialDir);
}

// ---- Window messages -------------------------------------------------------------------------

void TfrmMain::WMMove()
{
    if (!FfrmProtocol || !FfrmProtocol->Handle())
        return;
    const RECT main = Bounds();
    const RECT report = FfrmProtocol->Bounds();
    if (report.top != main.bottom || report.left != main.left)
        SetWindowPos(FfrmProtocol->Handle(), nullptr, main.left, main.bottom, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TfrmMain::WMDeviceChange(WPARAM wParam, LPARAM lParam)
{
    if (!IsComPortChange(wParam, lParam))
        return;
    FcbxPort.Refresh();
    // In front and idle, the box drops the new list open, so that the user sees the change.
    if (IsForegroundApplication() && IsWindowEnabled(FcbxPort.Handle()))
        FcbxPort.ReopenList();
}

LRESULT TfrmMain::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_WORKEREVENT:
        FSession.WMWorkerEvent(static_cast<std::int32_t>(wParam),
                               static_cast<std::int32_t>(lParam));
        return 0;
    case WM_ACTIVATE:
        // The questions, the file dialog and the message window leave the focus where it was.
        if (FFocusKeeper.OnActivate(Handle(), wParam))
            return 0;
        break;
    case WM_MOVE: {
        const LRESULT result = Default(msg, wParam, lParam);
        WMMove();
        return result;
    }
    case WM_DEVICECHANGE:
        WMDeviceChange(wParam, lParam);
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_MINIMIZE) {
            FApp.Minimize();
            return 0;
        }
        break;
    case WM_CLOSE:
        if (FSession.FormCloseQuery())
            DestroyWindow(Handle());
        return 0;
    case WM_DESTROY:
        FpEventSink->Detach();
        if (FbQuitOnDestroy)
            PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return TWindow::HandleMessage(msg, wParam, lParam);
}

// ---- The session's view ----------------------------------------------------------------------

void TfrmMain::ClearReport()
{
    if (FfrmProtocol)
        FfrmProtocol->Clear();
}

void TfrmMain::AddReportLine(const std::string& sLine)
{
    if (FfrmProtocol)
        FfrmProtocol->Add(sLine);
}

void TfrmMain::SetStatusText(const std::string& text)
{
    FStatusBar1.SetText(text);
}

void TfrmMain::ShowMessageWindow(const std::string& text)
{
    if (!FfrmMessage) {
        MessageBoxW(nullptr, ui::Widen(text).c_str(), ui::Widen(FApp.Title()).c_str(), MB_OK);
        return;
    }
    const RECT b = Bounds();
    FfrmMessage->showMsg(text, b.left, b.top, b.right - b.left, b.bottom - b.top);
}

void TfrmMain::SetProgress(std::int32_t position)
{
    FProgressBar1.SetPosition(position);
}

void TfrmMain::SetBusyState(bool bBusy)
{
    const HWND focus = GetFocus();
    EnableWindow(Control(idBtnProg), !bBusy);
    EnableWindow(FcbxPort.Handle(), !bBusy);
    // "File" and the "Info" items would start a second worker or change the image selection
    // under the running one: they rest with "Update".
    EnableWindow(Control(idBtnFile), !bBusy);
    const UINT menuState = MF_BYCOMMAND | (bBusy ? MF_GRAYED : MF_ENABLED);
    EnableMenuItem(FmenInfo, idMenInfoFirmware, menuState);
    EnableMenuItem(FmenInfo, idMenInfoFile, menuState);
    ShowWindow(Control(idBtnCancel), bBusy ? SW_SHOW : SW_HIDE);
    ShowWindow(Control(idBtnClose), bBusy ? SW_HIDE : SW_SHOW);
    ui::SetBusyCursor(bBusy);
    // Keep the keyboard focus on a control that can take it.
    if (focus && (!IsWindowEnabled(focus) || !IsWindowVisible(focus)) &&
        GetParent(focus) != nullptr)
        SetFocus(Control(bBusy ? idBtnCancel : idBtnProg));
}

void TfrmMain::SetAppTitle(const std::string& title)
{
    FApp.SetTitle(title);
}

void TfrmMain::Beep()
{
    MessageBeep(MB_OK);
}

bool TfrmMain::Confirm(const std::string& question)
{
    return ui::ConfirmQuestion(Handle(), question);
}

std::string TfrmMain::PortText() const
{
    return FcbxPort.Text();
}

void TfrmMain::SetPortList(const std::vector<std::string>& ports, bool bSelectFirst)
{
    FcbxPort.SetPorts(ports, bSelectFirst);
}

bool TfrmMain::ReadInfoOnlyChecked() const
{
    return FchkReadInfoOnly.Checked();
}

void TfrmMain::ApplyMode(bool bInternalMode, std::int32_t nFileMode)
{
    FchkReadInfoOnly.SetChecked(false);
    ShowWindow(FchkReadInfoOnly.Handle(), bInternalMode ? SW_SHOW : SW_HIDE);

    const HWND prog = Control(idBtnProg);
    const HWND file = Control(idBtnFile);
    const RECT close = ChildRect(Handle(), Control(idBtnClose));
    const RECT p = ChildRect(Handle(), prog);
    const int closeW = close.right - close.left;
    const int height = p.bottom - p.top;
    if (nFileMode < 2) {
        ShowWindow(file, SW_HIDE);
        MoveWindow(prog, p.left, p.top, closeW, height, TRUE);
        return;
    }
    if (GetMenuState(FmenInfo, idMenInfoFile, MF_BYCOMMAND) == static_cast<UINT>(-1))
        AppendMenuW(FmenInfo, MF_STRING, idMenInfoFile, L"File version");
    const int half = closeW / 2;
    MoveWindow(prog, p.left, p.top, half, height, TRUE);
    MoveWindow(file, p.left + half + FScale(kButtonGap), p.top, half, height, TRUE);
    ShowWindow(file, SW_SHOW);
}
