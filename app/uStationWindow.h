// The station window ("st:+"): a second window of the program for the bench. Before arming it
// shows the image every unit gets, the options, the ports present (ticked ones are served too;
// every port that appears after arming is), and the station log; armed, one row per slot with its
// state, progress, time and a PASS or FAIL mark, and the counters. Each unit runs as a process
// of vemtra-update.exe beside this program, driven by the same station engine as the console's,
// on a thread of its own; the window draws the pictures it posts.
#pragma once

#include "uApplication.h"
#include "uPinnedImage.h"
#include "uStationClaim.h"
#include "uStationLog.h"
#include "uStationThread.h"
#include "uWindow.h"

#include <commctrl.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Control ids of the station window; "Arm" is IDOK, so that Enter arms.
enum TStationId : int {
    idStArm = IDOK,
    idStImageLabel = 300,
    idStImage,
    idStFile,
    idStShaLabel,
    idStSha,
    idStOptionsLabel,
    idStOptions,
    idStPortsLabel,
    idStPortsHint,
    idStPorts,
    idStLogLabel,
    idStLog,
    idStLogFolder,
    idStStop,
    idStClose,
    idStCounters,
    idStSlots,
    idStNote,
};

// Columns of the slot list.
enum TSlotColumn : int { colSlot, colState, colTime, colResult };

// The message that tells the window that the station's picture changed.
inline constexpr UINT WM_STATIONCHANGED = WM_APP + 2;

class TfrmStation final : public ui::TWindow {
public:
    // Creates the window, hidden, from the program's parameters (without the program path):
    // mf:+ formats every unit; in internal mode f:+ lets an image file be chosen, and cc:-,
    // cf:- and cp:- leave out those checks. Show() shows it.
    TfrmStation(ui::TApplication& app, const std::vector<std::string>& params);
    ~TfrmStation() override;

    void Show();
    void SetQuitOnDestroy(bool bQuit) { FbQuitOnDestroy = bQuit; }
    bool Armed() const { return FThread != nullptr; }
    HWND Control(TStationId id) const { return GetDlgItem(Handle(), id); }

private:
    void CreateControls();
    void Layout(int clientW, int clientH);
    void ShowImage();
    void FillPorts();
    void btnFileClick();
    void btnLogFolderClick();
    void btnArmClick();
    void btnStopClick();
    void btnCloseClick();
    // Why the station cannot be armed now, or nothing.
    std::optional<std::string> ArmRefusal();
    TStationSetup Setup() const;
    void SetArmed(bool bArmed);
    void OnStationChanged();
    void DrawSlots(const TStationPicture& p);
    LRESULT CustomDraw(NMLVCUSTOMDRAW* cd);
    void ShowErrorBox(const std::string& text);
    void HandleError(const std::exception& e) override;
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    ui::TApplication& FApp;
    bool FbInternal = false;
    int FnFileMode = 0;
    std::filesystem::path FFolder;  // this program's
    std::unique_ptr<TArmedImage> FImage;
    ui::TFont FMarkFont, FCounterFont;
    HIMAGELIST FRowHeight = nullptr;  // an empty image list that sets the rows' height
    std::vector<TPresentPort> FPresent;  // what the ports list shows, row by row
    std::vector<TSlotPicture> FRows;     // what the slot list shows, row by row
    std::unique_ptr<TStationLog> FLog;
    std::unique_ptr<TStationClaim> FClaim;  // held while armed
    std::unique_ptr<TStationThread> FThread;
    std::atomic<bool> FbPosted{false};  // a WM_STATIONCHANGED is on its way
    ui::TFocusKeeper FFocusKeeper;
    bool FbCloseWhenEnded = false;
    bool FbQuitOnDestroy = false;
};

// "m:ss" of seconds.
std::string StationTimeText(double seconds);
