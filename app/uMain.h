// The main window: port box, progress bar, "Update" / "File" / "Close" / "Cancel", the status bar
// and the "Info" menu. It draws and forwards; the behaviour lives in TSession, for which this
// window is the view. It also creates the overview, report and message windows.
#pragma once

#include "uApplication.h"
#include "uControls.h"
#include "uInfo.h"
#include "uMessage.h"
#include "uProtocol.h"
#include "uSession.h"
#include "uWindow.h"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Control ids of the main window.
enum TMainId : int {
    idBevel1 = 100,
    idLabel1,
    idCbxPort,
    idProgressBar1,
    idBtnProg,
    idBtnCancel,
    idBtnClose,
    idBtnFile,
    idChkReadInfoOnly,
    idStatusBar1,
    idMenInfoFirmware,
    idMenInfoFile,
};

// The message that carries worker events to the main window (word parameter the code, long
// parameter the value). It lies in the private range: the message loop's dialog-key handling
// sends the window DM_GETDEFID, whose number is WM_USER, when Enter is pressed.
inline constexpr UINT WM_WORKEREVENT = WM_APP + 1;

// Posts each worker event to a main window as WM_WORKEREVENT. A worker may post after its window
// is gone (closing during a run leaves it running until the process ends), so a sink lives until
// the process ends: Create hands out one that does, and Detach, when the window goes, makes
// every later post go nowhere.
class TWindowEventSink final : public TEventSink {
public:
    static TWindowEventSink& Create(HWND hwnd);
    explicit TWindowEventSink(HWND hwnd) : FhWnd(hwnd) {}
    TWindowEventSink(const TWindowEventSink&) = delete;
    TWindowEventSink& operator=(const TWindowEventSink&) = delete;

    void Detach() noexcept { FhWnd.store(nullptr); }
    void Post(std::int32_t event, std::int32_t value) noexcept override;

private:
    std::atomic<HWND> FhWnd;
};

class TfrmMain final : public ui::TWindow, private TSessionView {
public:
    // Creates the main window and runs its start-up (FormCreate with params, the command-line
    // parameters without the program path), then the overview, report and message windows.
    // The main window is left hidden: Show() shows it.
    TfrmMain(ui::TApplication& app, const std::vector<std::string>& params);
    ~TfrmMain() override;

    void Show();
    // Closing the main window ends the message loop (the program); tests leave it off.
    void SetQuitOnDestroy(bool bQuit) { FbQuitOnDestroy = bQuit; }
    // Replaces the open-file dialog (tests). The function returns the chosen file or nothing.
    void SetFileChooser(std::function<std::optional<std::wstring>()> chooser)
    {
        FChooseFile = std::move(chooser);
    }

    TSession& Session() { return FSession; }
    HWND Control(TMainId id) const { return GetDlgItem(Handle(), id); }
    ui::TfrmProtocol* frmProtocol() const { return FfrmProtocol.get(); }
    ui::TfrmMessage* frmMessage() const { return FfrmMessage.get(); }
    ui::TfrmInfo* frmInfo() const { return FfrmInfo.get(); }
    std::string StatusHint() const { return FStatusBar1.Hint(); }
    HMENU InfoMenu() const { return FmenInfo; }

private:
    void CreateControls();
    void btnProgClick();
    void btnFileClick();
    void btnCloseClick();
    void menInfoFirmwareClick();
    void menInfoFileClick();
    std::optional<std::wstring> OpenDialog1();
    std::optional<std::wstring> ChooseFileWhenIdle();
    void HandleError(const std::exception& e) override;
    // The standard error box with text, over this window.
    void ShowErrorBox(const std::string& text);
    void WMMove();
    void WMDeviceChange(WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // TSessionView
    void ClearReport() override;
    void AddReportLine(const std::string& sLine) override;
    void SetStatusText(const std::string& text) override;
    void ShowMessageWindow(const std::string& text) override;
    void SetProgress(std::int32_t position) override;
    void SetBusyState(bool bBusy) override;
    void SetAppTitle(const std::string& title) override;
    void Beep() override;
    bool Confirm(const std::string& question) override;
    std::string PortText() const override;
    void SetPortList(const std::vector<std::string>& ports, bool bSelectFirst) override;
    bool ReadInfoOnlyChecked() const override;
    void ApplyMode(bool bInternalMode, std::int32_t nFileMode) override;
    TEventSink& WorkerEventSink() override { return *FpEventSink; }

    ui::TApplication& FApp;
    TSession FSession;
    TWindowEventSink* FpEventSink = nullptr;  // lives until the process ends
    HMENU FmenInfo = nullptr;
    ui::TPortBox FcbxPort;
    ui::TProgressBar FProgressBar1;
    ui::TCheckBox FchkReadInfoOnly;
    ui::TStatusBar FStatusBar1;
    ui::TFocusKeeper FFocusKeeper;
    std::wstring FInitialDir;
    std::function<std::optional<std::wstring>()> FChooseFile;
    bool FbQuitOnDestroy = false;
    std::unique_ptr<ui::TfrmInfo> FfrmInfo;
    std::unique_ptr<ui::TfrmProtocol> FfrmProtocol;
    std::unique_ptr<ui::TfrmMessage> FfrmMessage;
};
