// The main routine: common controls, the worker class, the application and main windows (or,
// with "st:+", the station window), the message loop.
#include "uApplication.h"
#include "uMain.h"
#include "uStationWindow.h"
#include "uVemtraCommThread.h"
#include "uWinTools1V4.h"

#include <commctrl.h>
#include <windows.h>

#include <exception>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    gCommThreadClass = CreateCommThread<TVemtraCommThread>;

    int exitCode = 0;
    bool workerRunning = false;
    try {
        ui::TApplication app;
        const std::vector<std::string> params = GetProcessCmdParams();
        if (GetCmdOption(params, "st:", "") == "+") {
            TfrmStation frmStation(app, params);
            app.SetMainWindow(frmStation.Handle());
            frmStation.SetQuitOnDestroy(true);
            frmStation.Show();
            return ui::TApplication::Run();
        }
        TfrmMain frmMain(app, params);
        app.SetMainWindow(frmMain.Handle());
        frmMain.SetQuitOnDestroy(true);
        frmMain.Show();
        exitCode = ui::TApplication::Run();
        workerRunning = frmMain.Session().IsBusy();
    } catch (const std::exception& e) {
        // A window the system refused at start-up: the program cannot show itself. (Errors of
        // clicks and events never get here: each window's guard shows them.)
        MessageBoxW(nullptr, ui::Widen(e.what()).c_str(), ui::Widen(kProgramTitle).c_str(),
                    MB_OK | MB_ICONERROR);
        return 1;
    }
    // Closed during a run: the worker ends with the process, before static data is destroyed
    // under it.
    if (workerRunning)
        ExitProcess(static_cast<UINT>(exitCode));
    return exitCode;
}
