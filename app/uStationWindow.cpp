/*
 * Runs an unattended update station: one window shows the image, the port list, the station log
 * and one row per slot, while a TStationThread does the work. The window moves between two states,
 * idle and armed. Arming first secures the log and the claim, then starts the thread with a setup
 * taken from the controls. The thread's callback only posts WM_STATIONCHANGED, and the window
 * answers by taking a whole TStationPicture and drawing what differs from the rows it kept.
 * Stopping is asynchronous: log, claim and thread are released when a picture arrives with bEnded
 * set, and a confirmed close waits for that same picture.
 */
#include "uStationWindow.h"

#include "uChildProcess.h"
#include "uConfirm.h"
#include "uErrorTexts.h"
#include "uFormat.h"
#include "uJobOptions.h"
#include "uKelvoFirmware.h"
#include "uPortList.h"
#include "uSession.h"
#include "uStationClaim.h"
#include "uSystemInfo.h"
#include "uVersion.h"
#include "uWinTools1V4.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>

using namespace std::chrono_literals;

namespace {
// Designed at 96 dpi: 16 rows of slots fit a 1024 x 768 screen without scrolling.
constexpr int kClientW = 660;
// At this height the slot list gets 704 - 242 - 64 = 398 px: 16 rows of 22 px take 352, which
// leaves 46 for the column header and the border.
constexpr int kClientH = 704;
constexpr int kMargin = 12;
constexpr int kListTop = 242;
constexpr int kRowH = 22;
constexpr int kBottomH = 64;  // under the list: the counters and the note
// The smallest height still leaves the slot list 420 - 242 - 64 = 114 px, room for a few rows
// under the header.
constexpr int kMinClientH = 420;
constexpr UINT_PTR kPortsTimer = 1;     // the present ports looked at again while not armed
constexpr UINT_PTR kCloseTimer = 2;     // closing: units still there are ended at once
constexpr UINT kPortsEveryMs = 2000;
constexpr UINT kCloseGraceMs = 15000;

const wchar_t* const kCannotArm = L"Cannot arm the station: ";

void SetItemText(HWND list, int row, int col, const std::string& text)
{
    // The list view macro takes a writable wchar_t pointer, hence a local copy and not a
    // temporary's c_str().
    std::wstring w = ui::Widen(text);
    ListView_SetItemText(list, row, col, w.data());
}

std::string ResultText(const TSlotPicture& r)
{
    return r.state == TSlotState::Pass ? "PASS" : r.state == TSlotState::Fail ? "FAIL" : "";
}

// Slots in the other states get an empty cell. DrawSlots compares these texts and not the seconds,
// so the cell is set at most once per displayed second.
std::string TimeText(const TSlotPicture& r)
{
    const bool bTimed = r.state == TSlotState::Updating || r.state == TSlotState::Held ||
                        r.state == TSlotState::Pass || r.state == TSlotState::Fail;
    return bTimed ? StationTimeText(r.seconds) : "";
}

std::string CounterText(const TStationPicture& p)
{
    return Format("Pass %d   Fail %d   Total %d", p.passed, p.failed, p.passed + p.failed);
}

std::string Utf8Of(const std::filesystem::path& p)
{
    // u8string yields char8_t characters, which do not convert to std::string by themselves; the
    // bytes are copied unchanged.
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}
}  // namespace

std::string StationTimeText(double seconds)
{
    // The fraction is cut off and a negative time counts as zero: 125.7 gives 125 and "2:05", -3
    // gives "0:00". Minutes are not carried into hours, so 3600 gives "60:00".
    const long s = std::max(0L, static_cast<long>(seconds));
    return Format("%ld:%02ld", s / 60, s % 60);
}

TfrmStation::TfrmStation(ui::TApplication& app, const std::vector<std::string>& params)
    : ui::TWindow(96), FApp(app)
{
    FbInternal = IsInternalMode();
    ApplyCmdOptions(FbInternal, params);
    // Read after the command line has been applied, so that an option that changes the global
    // counts here.
    FnFileMode = gnFileMode;
    FFolder = PathFromUtf8(OwnExecutablePath()).parent_path();
    FFont = ui::TFont(L"Microsoft Sans Serif", 14, FScale);
    FMarkFont = ui::TFont(L"Microsoft Sans Serif", 17, FScale, FW_BOLD);
    // The fonts have to exist before CreateControls, which hands this one to the counters.
    FCounterFont = ui::TFont(L"Microsoft Sans Serif", 22, FScale, FW_BOLD);
    FApp.SetTitle(kProgramTitle);
    Create({L"VemtraStation", ui::Widen(std::string(kProgramTitle) + " - Station"),
            WS_OVERLAPPEDWINDOW, 0, app.Handle()},
           kClientW, kClientH);
    CreateControls();

    std::string why;
    // An empty name and no file select the embedded image. Without it there is nothing to arm
    // with, so the constructor throws and wWinMain shows the text and ends the program.
    std::optional<TArmedImage> image = ArmImage("", std::nullopt, why);
    if (!image)
        throw std::runtime_error("The embedded image cannot be read: " + why);
    FImage = std::make_unique<TArmedImage>(std::move(*image));
    ShowImage();
    FillPorts();
    // Brings the controls into the idle state: "Stop" greyed, "Arm" the default button.
    SetArmed(false);

    // Centred, and no larger than the screen's work area (at a high dpi the list scrolls).
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const RECT b = Bounds();
    // The size is cut to the work area first and centred afterwards, so the offset cannot become
    // negative: a 743 px window in a 1040 px area starts (1040 - 743) / 2 = 148 px below its top.
    const int w = std::min<int>(b.right - b.left, work.right - work.left);
    const int h = std::min<int>(b.bottom - b.top, work.bottom - work.top);
    SetBounds(work.left + (work.right - work.left - w) / 2,
              work.top + (work.bottom - work.top - h) / 2, w, h);
    SetTimer(Handle(), kPortsTimer, kPortsEveryMs, nullptr);
}

TfrmStation::~TfrmStation()
{
    FThread.reset();  // before what its thread uses and what its callback touches
    if (FRowHeight)
        ImageList_Destroy(FRowHeight);
}

void TfrmStation::CreateControls()
{
    // Creation order is the tab order: File, the ports, the log, Open folder, Arm, Stop, Close,
    // the slots.
    const DWORD label = WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
    // SS_NOPREFIX shows an ampersand in a file name as it is, and SS_ENDELLIPSIS shortens a text
    // that is too long for its field.
    const DWORD text = WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_ENDELLIPSIS;
    const DWORD button = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
    AddControl({L"STATIC", L"Image:", label, idStImageLabel, kMargin, 10, 80, 18});
    AddControl({L"STATIC", L"", text, idStImage, 96, 10, 452, 18});
    // Created hidden; ShowImage shows it when the file mode is 2.
    AddControl({L"BUTTON", L"&File...", WS_TABSTOP | BS_PUSHBUTTON, idStFile, 560, 6, 88, 26});
    AddControl({L"STATIC", L"SHA-256:", label, idStShaLabel, kMargin, 34, 80, 18});
    AddControl({L"STATIC", L"", text, idStSha, 96, 34, 552, 18});
    AddControl({L"STATIC", L"Options:", label, idStOptionsLabel, kMargin, 56, 80, 18});
    AddControl({L"STATIC", L"", text, idStOptions, 96, 56, 552, 18});
    AddControl({L"STATIC", L"Ports:", label, idStPortsLabel, kMargin, 82, 80, 18});
    AddControl({L"STATIC",
                L"Every port that appears after arming is served, and the ports ticked here.",
                text, idStPortsHint, 96, 82, 552, 18});
    const HWND ports = AddControl({WC_LISTVIEWW, L"",
                                   WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_NOCOLUMNHEADER |
                                       LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                                   idStPorts, 96, 102, 552, 56, WS_EX_CLIENTEDGE});
    ListView_SetExtendedListViewStyle(ports, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    LVCOLUMNW c{};
    c.mask = LVCF_WIDTH;
    c.cx = FScale(520);
    ListView_InsertColumn(ports, 0, &c);

    AddControl({L"STATIC", L"Station log:", label, idStLogLabel, kMargin, 168, 80, 18});
    const HWND log = AddControl({L"EDIT", L"", WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, idStLog,
                                96, 164, 452, 24, WS_EX_CLIENTEDGE});
    ui::SetText(log, Utf8Of(DefaultStationLogPath()));
    AddControl({L"BUTTON", L"&Open folder", button, idStLogFolder, 560, 163, 88, 26});
    AddControl({L"BUTTON", L"&Arm", button | BS_DEFPUSHBUTTON, idStArm, 96, 200, 110, 32});
    AddControl({L"BUTTON", L"&Stop", button, idStStop, 218, 200, 110, 32});
    AddControl({L"BUTTON", L"&Close", button, idStClose, 560, 200, 88, 32});

    const HWND slots = AddControl({WC_LISTVIEWW, L"",
                                   WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL |
                                       LVS_NOSORTHEADER,
                                   idStSlots, kMargin, kListTop, kClientW - 2 * kMargin,
                                   kClientH - kListTop - kBottomH, WS_EX_CLIENTEDGE});
    ListView_SetExtendedListViewStyle(slots, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER |
                                                 LVS_EX_GRIDLINES);
    // The rows' height: an empty image list as tall as a row.
    FRowHeight = ImageList_Create(1, FScale(kRowH), ILC_COLOR, 0, 1);
    ListView_SetImageList(slots, FRowHeight, LVSIL_SMALL);
    // The widths add up to 606 of the list's 636 px, which leaves 30 for the border and a vertical
    // scroll bar.
    const std::pair<const wchar_t*, int> columns[] = {
        {L"Slot", 210}, {L"State", 250}, {L"Time", 56}, {L"Result", 90}};
    for (int i = 0; i < 4; ++i) {
        LVCOLUMNW col{};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        // LVCOLUMNW wants a non-const pointer even where the text is only read, as it is on
        // insertion.
        col.pszText = const_cast<wchar_t*>(columns[i].first);
        col.cx = FScale(columns[i].second);
        col.iSubItem = i;
        ListView_InsertColumn(slots, i, &col);
    }
    const HWND counters = AddControl({L"STATIC", L"Pass 0   Fail 0   Total 0", text,
                                      idStCounters, kMargin, kClientH - kBottomH + 6, 636, 30});
    // WM_SETFONT does not pass ownership: the control goes on using FCounterFont, which must live
    // as long as the control does.
    SendMessageW(counters, WM_SETFONT, reinterpret_cast<WPARAM>(FCounterFont.Handle()), FALSE);
    AddControl({L"STATIC", L"", text, idStNote, kMargin, kClientH - 24, 636, 18});

    OnCommand(idStFile, [this] { btnFileClick(); });
    OnCommand(idStLogFolder, [this] { btnLogFolderClick(); });
    OnCommand(idStArm, [this] { btnArmClick(); });
    OnCommand(idStStop, [this] { btnStopClick(); });
    OnCommand(idStClose, [this] { btnCloseClick(); });
    // Escape closes the window at idle; armed, it does nothing (Stop is a button of its own).
    OnCommand(IDCANCEL, [this] {
        if (!Armed())
            Close();
    });
}

// Only the slot list, the counters and the note follow the window's size; everything above
// kListTop keeps its place. At 96 dpi a client of 660 x 704 puts the counters at 704 - 64 + 6 =
// 646 and the note at 680. The clamps to zero keep a very small client area from giving negative
// sizes.
void TfrmStation::Layout(int clientW, int clientH)
{
    const int m = FScale(kMargin);
    const int top = FScale(kListTop);
    const int bottom = FScale(kBottomH);
    MoveWindow(Control(idStSlots), m, top, std::max(0, clientW - 2 * m),
               std::max(0, clientH - top - bottom), TRUE);
    MoveWindow(Control(idStCounters), m, clientH - bottom + FScale(6),
               std::max(0, clientW - 2 * m), FScale(30), TRUE);
    MoveWindow(Control(idStNote), m, clientH - FScale(24), std::max(0, clientW - 2 * m),
               FScale(18), TRUE);
}

void TfrmStation::Show()
{
    ShowWindow(Handle(), SW_SHOW);
    SetForegroundWindow(Handle());
    SetFocus(Control(idStArm));
}

// Needs FImage to be set. The constructor and btnFileClick call it after each change of the image.
void TfrmStation::ShowImage()
{
    const TImageFacts& f = FImage->facts;
    ui::SetText(Control(idStImage), f.name + " " + f.version + " (" + f.source + ")");
    ui::SetText(Control(idStSha), f.sha256);
    std::string options = std::string("format every unit: ") + (gbFormatMemory ? "yes" : "no") +
                          "; repeats: unlimited";
    // Switched-off checks are listed in internal mode only, the same condition under which Setup
    // passes them to the units. With the model check off the text ends in "; internal mode, no
    // model check".
    if (FbInternal) {
        options += "; internal mode";
        for (const auto& [bCheck, name] : {std::pair{gbCheckClass, "class"},
                                           std::pair{gbCheckPlatform, "platform"},
                                           std::pair{gbCheckModel, "model"}})
            if (!bCheck)
                options += std::string(", no ") + name + " check";
    }
    ui::SetText(Control(idStOptions), options);
    ShowWindow(Control(idStFile), FnFileMode == 2 ? SW_SHOW : SW_HIDE);
}

// Brings the port list up to date and carries the ticks over by port name. A port that vanishes
// takes its tick with it: when it comes back, it is listed unticked. Runs at start-up, on the
// timer and device changes while idle, and after a stop.
void TfrmStation::FillPorts()
{
    std::vector<std::string> listed;
    ListComPorts(listed);
    const std::vector<TPresentPort> present = PresentPorts({}, listed);
    const HWND list = Control(idStPorts);
    const int n = ListView_GetItemCount(list);
    // The count is compared first: the loop below indexes present only while bSame holds, so a
    // list of another length is never read past its end.
    bool bSame = n == static_cast<int>(present.size());
    std::vector<std::string> ticked;
    for (int i = 0; i < n; ++i) {
        wchar_t name[512] = {};
        ListView_GetItemText(list, i, 0, name, 512);
        if (bSame && ui::Narrow(name) != present[static_cast<std::size_t>(i)].name)
            bSame = false;
        // Ticks are collected from all rows, also after a difference was found, because the
        // rebuild needs the full set.
        if (ListView_GetCheckState(list, i))
            ticked.push_back(ui::Narrow(name));
    }
    if (bSame)
        return;  // unchanged: the list keeps its place and focus
    ListView_DeleteAllItems(list);
    for (std::size_t i = 0; i < present.size(); ++i) {
        std::wstring name = ui::Widen(present[i].name);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(i);
        item.pszText = name.data();
        const int row = ListView_InsertItem(list, &item);
        const bool bTicked =
            std::find(ticked.begin(), ticked.end(), present[i].name) != ticked.end();
        ListView_SetCheckState(list, row, bTicked);
    }
    // Row i of the list stands for FPresent[i], and Setup looks up the ticked devices by row
    // number. Rows and vector must therefore change together.
    FPresent = present;
}

void TfrmStation::btnFileClick()
{
    // An armed station works with *FImage, so the image may not be replaced under it.
    if (Armed() || FnFileMode != 2)
        return;
    const std::optional<std::wstring> file =
        ui::ChooseFileToOpen(Handle(), FFolder.wstring(), OFN_FILEMUSTEXIST);
    if (!file)
        return;
    const std::filesystem::path path(*file);
    std::optional<TImageFile> image;
    // A refused file ends here with its reason. FImage is replaced only after both reading and
    // arming have succeeded, so until then the previous image stays in use and on display.
    try {
        image = ReadImageFile(path);
    } catch (const EImageFileError& e) {
        ShowErrorBox(ImageRefusal(e).text);
        return;
    }
    std::string why;
    std::optional<TArmedImage> armed = ArmImage(Utf8Of(path), image, why);
    if (!armed) {
        ShowErrorBox("The image file cannot be used: " + why);
        return;
    }
    FImage = std::make_unique<TArmedImage>(std::move(*armed));
    ShowImage();
}

void TfrmStation::btnLogFolderClick()
{
    const std::filesystem::path log = PathFromUtf8(ui::GetText(Control(idStLog)));
    // For a log at C:\Logs\station.csv this is C:\Logs.
    const std::filesystem::path folder = log.has_parent_path() ? log.parent_path() : log;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        ShowErrorBox("The folder '" + Utf8Of(folder) +
                     "' does not exist yet: it is made when the station is armed.");
        return;
    }
    const auto r = reinterpret_cast<INT_PTR>(
        ShellExecuteW(Handle(), L"open", folder.wstring().c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success with a value above 32; smaller values are error codes.
    if (r <= 32)
        ShowErrorBox("The folder '" + Utf8Of(folder) + "' cannot be opened.");
}

// Returns the reason why the station cannot be armed, or nothing when it can. In that case it has
// also stored the open log and the claim in FLog and FClaim, so a call that returns nothing must
// be followed by arming.
std::optional<std::string> TfrmStation::ArmRefusal()
{
    const std::filesystem::path exe = FFolder / L"vemtra-update.exe";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(exe, ec))
        return "vemtra-update.exe is missing beside this program, in '" + Utf8Of(FFolder) +
               "'. Each logger is updated by it: copy it there from the program's zip.";
    const std::string logText = ui::GetText(Control(idStLog));
    if (logText.empty())
        return std::string("no station log is given.");
    // Log and claim are held in locals until the last test has passed: a refusal on the way
    // releases them again and leaves the members untouched.
    auto log = std::make_unique<TStationLog>(PathFromUtf8(logText));
    if (!log->IsOpen())
        return "cannot write the station log '" + logText + "': " +
               std::strerror(log->LastError()) + ".";
    // This station serves every port that appears: no other station of this user may run.
    std::string why;
    std::unique_ptr<TStationClaim> claim = TStationClaim::Take({}, why);
    if (!claim)
        return why + ".";
    FLog = std::move(log);
    FClaim = std::move(claim);
    return std::nullopt;
}

// Collects what the thread needs from the controls and the global options. It reads FLog, so
// ArmRefusal must have succeeded first.
TStationSetup TfrmStation::Setup() const
{
    TStationSetup s;
    s.settle = 1000ms;
    s.holdLimit = 15s;
    s.exe = Utf8Of(FFolder / L"vemtra-update.exe");
    const HWND ports = Control(idStPorts);
    // The comparison with FPresent.size() keeps a row without a matching entry from being looked
    // up.
    for (int i = 0; i < ListView_GetItemCount(ports); ++i)
        if (ListView_GetCheckState(ports, i) && static_cast<std::size_t>(i) < FPresent.size())
            s.servePresent.push_back(FPresent[static_cast<std::size_t>(i)].device);
    // The options as the console's station gives them to its units.
    std::vector<std::string> options;
    if (gbFormatMemory)
        options.push_back("--format");
    if (FbInternal) {
        if (!gbCheckClass)
            options.push_back("--no-class-check");
        if (!gbCheckPlatform)
            options.push_back("--no-platform-check");
        if (!gbCheckModel)
            options.push_back("--no-model-check");
    }
    // The function outlives this method, so it captures the options by copy; they stay as they
    // were at arming. For port COM7 with formatting on, it gives --child --json --yes --port COM7
    // --format. The second parameter is not used.
    s.unitArguments = [options](const std::string& port, const std::string&) {
        std::vector<std::string> args{"--child", "--json", "--yes", "--port", port};
        args.insert(args.end(), options.begin(), options.end());
        return args;
    };
    s.host = HostName();
    s.version = VEMTRA_VERSION;
    s.logText = Utf8Of(FLog->Path());
    return s;
}

void TfrmStation::btnArmClick()
{
    if (Armed())
        return;
    if (const std::optional<std::string> why = ArmRefusal()) {
        ShowErrorBox(ui::Narrow(kCannotArm) + *why);
        return;
    }
    const HWND hwnd = Handle();
    // Cleared before the thread starts, since a flag left set would suppress its first message.
    FbPosted = false;
    // The callback touches no control, it only posts. The exchange lets one message wait at a
    // time: five changes before the window gets round to them lead to one WM_STATIONCHANGED, whose
    // handler takes the current picture. Because the callback uses this, the thread must be gone
    // before the window object is.
    FThread = std::make_unique<TStationThread>(Setup(), *FImage, *FLog, [this, hwnd] {
        if (!FbPosted.exchange(true))
            PostMessageW(hwnd, WM_STATIONCHANGED, 0, 0);
    });
    SetArmed(true);
    ui::SetText(Control(idStNote), "Armed: every logger plugged in is updated without a question.");
}

// Asks for the stop and returns at once. The station counts as armed until OnStationChanged
// receives the ended picture, so the idle controls stay disabled until then.
void TfrmStation::btnStopClick()
{
    if (!Armed())
        return;
    FThread->Stop();
    // A second Stop() ends running units at once, as the close timer uses it; with the button
    // disabled, a second click cannot cause that.
    EnableWindow(Control(idStStop), FALSE);
    SetFocus(Control(idStSlots));
    ui::SetText(Control(idStNote), "Stopping: running units are cancelled at their next exchange.");
}

void TfrmStation::btnCloseClick()
{
    Close();
}

// Switches the controls between idle and armed. The inputs Setup reads and the image choice are
// frozen while armed, since changes to them would not reach the running thread.
void TfrmStation::SetArmed(bool bArmed)
{
    for (const TStationId id : {idStFile, idStPorts, idStLog, idStArm})
        EnableWindow(Control(id), !bArmed);
    EnableWindow(Control(idStStop), bArmed);
    // Looked up after the enabling above: if the focus was on a control that has just been
    // disabled, it moves to the button that makes sense next, otherwise it stays.
    const HWND focus = GetFocus();
    if (!focus || !IsWindowEnabled(focus))
        SetFocus(Control(bArmed ? idStStop : idStArm));
    // Moves the default button's look along with the answer to DM_GETDEFID, so that the heavy
    // border and the effect of Enter agree.
    SendMessageW(Control(idStArm), BM_SETSTYLE, bArmed ? BS_PUSHBUTTON : BS_DEFPUSHBUTTON, TRUE);
}

void TfrmStation::OnStationChanged()
{
    // The flag is cleared before the picture is taken. A change that comes in between posts
    // another message; in the opposite order it would find the flag still set, and its picture
    // would not be fetched.
    FbPosted = false;
    // A message posted before the thread was released can still arrive afterwards.
    if (!FThread)
        return;
    const TStationPicture p = FThread->Take();
    DrawSlots(p);
    ui::SetText(Control(idStCounters), CounterText(p));
    if (!p.notes.empty())
        ui::SetText(Control(idStNote), p.notes.back());
    else if (p.bCancelling && !p.bEnded)
        ui::SetText(Control(idStNote),
                    "Stopping: running units are cancelled at their next exchange.");
    if (!p.bEnded)
        return;
    // The order matters: the thread goes first because it uses the log, and the claim goes last,
    // so that another station cannot take over while this one still holds its log.
    FThread.reset();
    FLog.reset();
    FClaim.reset();
    KillTimer(Handle(), kCloseTimer);
    // The close was confirmed earlier and waited for the units; now the window can go without
    // another question.
    if (FbCloseWhenEnded) {
        DestroyWindow(Handle());
        return;
    }
    SetArmed(false);
    if (p.notes.empty())
        ui::SetText(Control(idStNote), "Stopped. " + CounterText(p) + ".");
    // The port list was not refreshed while armed, so it catches up here.
    FillPorts();
}

// Brings the list in line with the picture. FRows holds what the rows show now, entry i for row i,
// and serves both as the base of the comparison and as the data CustomDraw paints from.
void TfrmStation::DrawSlots(const TStationPicture& p)
{
    const HWND list = Control(idStSlots);
    const int have = ListView_GetItemCount(list);
    for (std::size_t i = 0; i < p.slots.size(); ++i) {
        const int row = static_cast<int>(i);
        const TSlotPicture& s = p.slots[i];
        // Null for a row that is new, which makes the tests below fill all its cells.
        const TSlotPicture* old = i < FRows.size() ? &FRows[i] : nullptr;
        if (row >= have) {
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = row;
            std::wstring name = ui::Widen(s.name);
            item.pszText = name.data();
            ListView_InsertItem(list, &item);
        } else if (!old || old->name != s.name) {
            SetItemText(list, row, colSlot, s.name);
        }
        // Only what changed is set: the list redraws those cells alone.
        if (!old || old->text != s.text || old->percent != s.percent || old->state != s.state)
            SetItemText(list, row, colState, s.text);
        if (!old || TimeText(*old) != TimeText(s))
            SetItemText(list, row, colTime, TimeText(s));
        if (!old || ResultText(*old) != ResultText(s))
            SetItemText(list, row, colResult, ResultText(s));
    }
    // Surplus rows are deleted from the bottom up, so the numbers of those still to go do not
    // shift: with 5 rows and 3 slots, row 4 goes first, then row 3.
    for (int row = have - 1; row >= static_cast<int>(p.slots.size()); --row)
        ListView_DeleteItem(list, row);
    FRows = p.slots;
}

// Paints the result mark and the progress bar and leaves the other cells to the list. The list
// asks in stages: each of the first two answers requests the next finer one, down to the single
// cell, where the drawing happens.
LRESULT TfrmStation::CustomDraw(NMLVCUSTOMDRAW* cd)
{
    switch (cd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
        return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
        break;
    default:
        return CDRF_DODEFAULT;
    }
    const std::size_t row = cd->nmcd.dwItemSpec;
    const int col = cd->iSubItem;
    cd->clrText = GetSysColor(COLOR_WINDOWTEXT);
    cd->clrTextBk = GetSysColor(COLOR_WINDOW);
    // The list may paint a row that DrawSlots has inserted but FRows does not hold yet; such a row
    // gets the default drawing.
    if (row >= FRows.size() || (col != colState && col != colResult))
        return CDRF_DODEFAULT;
    const TSlotPicture& s = FRows[row];
    RECT rc{};
    ListView_GetSubItemRect(cd->nmcd.hdr.hwndFrom, static_cast<int>(row), col, LVIR_BOUNDS, &rc);
    const HDC dc = cd->nmcd.hdc;
    const int pad = FScale(2);
    if (col == colResult && (s.state == TSlotState::Pass || s.state == TSlotState::Fail)) {
        // The mark, readable from across the bench: the word on its colour.
        const bool bPass = s.state == TSlotState::Pass;
        // CDRF_SKIPDEFAULT keeps the list from painting the cell at all, so its background is
        // filled here, including the margin around the coloured box.
        FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOW));
        RECT box{rc.left + pad, rc.top + 1, rc.right - pad, rc.bottom - 1};
        const HBRUSH brush = CreateSolidBrush(bPass ? RGB(0, 128, 0) : RGB(192, 0, 0));
        FillRect(dc, &box, brush);
        DeleteObject(brush);
        const HGDIOBJ oldFont = SelectObject(dc, FMarkFont.Handle());
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        DrawTextW(dc, bPass ? L"PASS" : L"FAIL", -1, &box,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        // The device context belongs to the list: its own font is put back before returning.
        SelectObject(dc, oldFont);
        return CDRF_SKIPDEFAULT;
    }
    if (col == colState && s.state == TSlotState::Updating) {
        // A progress bar behind the state's words; amber while repeating.
        FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOW));
        RECT bar{rc.left + pad, rc.top + pad, rc.right - pad, rc.bottom - pad};
        const HBRUSH frame = CreateSolidBrush(RGB(160, 160, 160));
        FrameRect(dc, &bar, frame);
        DeleteObject(frame);
        RECT done = bar;
        InflateRect(&done, -1, -1);
        // Multiplied before dividing, as integer division would otherwise give 0 below 100
        // percent. In a 250 px cell at 96 dpi the inside of the frame is 244 px wide, and 40
        // percent fills 244 * 40 / 100 = 97. The clamp keeps the bar inside its frame.
        done.right = done.left + (done.right - done.left) * std::clamp(s.percent, 0, 100) / 100;
        const HBRUSH fill =
            CreateSolidBrush(s.bRepeating ? RGB(255, 200, 90) : RGB(140, 200, 255));
        FillRect(dc, &done, fill);
        DeleteObject(fill);
        RECT textRect{bar.left + FScale(4), bar.top, bar.right, bar.bottom};
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        const HGDIOBJ oldFont = SelectObject(dc, FFont.Handle());
        const std::wstring text = ui::Widen(s.text);
        DrawTextW(dc, text.c_str(), -1, &textRect,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        SelectObject(dc, oldFont);
        return CDRF_SKIPDEFAULT;
    }
    return CDRF_DODEFAULT;
}

void TfrmStation::ShowErrorBox(const std::string& text)
{
    MessageBoxW(Handle(), ui::Widen(text).c_str(), ui::Widen(FApp.Title()).c_str(),
                MB_OK | MB_ICONERROR);
}

void TfrmStation::HandleError(const std::exception& e)
{
    ShowErrorBox(e.what());
}

LRESULT TfrmStation::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_STATIONCHANGED:
        OnStationChanged();
        return 0;
    case WM_ACTIVATE:
        if (FFocusKeeper.OnActivate(Handle(), wParam))
            return 0;
        break;
    case DM_GETDEFID:
        // Enter arms while the station is not armed; armed, no button is the default.
        return Armed() ? 0 : MAKELRESULT(idStArm, DC_HASDEFID);
    case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (hdr->idFrom == static_cast<UINT_PTR>(idStSlots) && hdr->code == NM_CUSTOMDRAW)
            return CustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
        break;
    }
    case WM_SIZE:
        // Sizes are also reported while the window is being created, before its controls exist.
        if (Control(idStSlots))
            Layout(LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_GETMINMAXINFO: {
        auto* mm = reinterpret_cast<MINMAXINFO*>(lParam);
        // The limit is meant for the client area, while Windows wants the outer size, so frame and
        // caption are added. The cap at the screen size matters at a high dpi: at 200 percent, 420
        // becomes 840 px, more than a 768 px screen can show.
        RECT r{0, 0, FScale(kClientW), FScale(kMinClientH)};
        AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
        mm->ptMinTrackSize = {std::min<LONG>(r.right - r.left, GetSystemMetrics(SM_CXSCREEN)),
                              std::min<LONG>(r.bottom - r.top, GetSystemMetrics(SM_CYSCREEN))};
        return 0;
    }
    case WM_TIMER:
        if (wParam == kPortsTimer && !Armed())
            FillPorts();
        if (wParam == kCloseTimer && FThread) {
            FThread->Stop();  // the second: the units still running end at once
            // SetTimer repeats until it is killed; this one has to act once.
            KillTimer(Handle(), kCloseTimer);
        }
        return 0;
    case WM_DEVICECHANGE:
        // Shows a plugged or pulled port without waiting for the next tick of the timer.
        if (!Armed() && IsComPortChange(wParam, lParam))
            FillPorts();
        return TRUE;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of the command itself, so they are masked off before the
        // comparison.
        if ((wParam & 0xFFF0) == SC_MINIMIZE) {
            FApp.Minimize();
            return 0;
        }
        break;
    case WM_CLOSE:
        if (FbCloseWhenEnded)
            return 0;  // already closing: the units are being cancelled
        if (Armed() && std::any_of(FRows.begin(), FRows.end(), [](const TSlotPicture& s) {
                return s.state == TSlotState::Updating;
            })) {
            if (!ui::ConfirmQuestion(Handle(), "Loggers are being updated. Cancel their updates "
                                               "and close the station?"))
                return 0;
            // Cancelled at their next exchange (no vector table), then the window goes.
            FbCloseWhenEnded = true;
            FThread->Stop();
            for (const TStationId id : {idStStop, idStClose})
                EnableWindow(Control(id), FALSE);
            ui::SetText(Control(idStNote), "Closing: the running units are being cancelled.");
            // The grace period of 15 seconds: if the ended picture has not come by then, WM_TIMER
            // stops the thread a second time.
            SetTimer(Handle(), kCloseTimer, kCloseGraceMs, nullptr);
            return 0;
        }
        // Does nothing when the station is idle. Otherwise the thread is released while the window
        // it posts to still exists.
        FThread.reset();  // armed without a unit running: stops at once
        DestroyWindow(Handle());
        return 0;
    case WM_DESTROY:
        KillTimer(Handle(), kPortsTimer);
        KillTimer(Handle(), kCloseTimer);
        // Covers a window destroyed without WM_CLOSE; after a normal close the pointer is already
        // null.
        FThread.reset();
        if (FbQuitOnDestroy)
            PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return TWindow::HandleMessage(msg, wParam, lParam);
}
