// The main routine: common controls, the worker class, the application and main windows, the
// message loop.
#include "uApplication.h"
#include "uWinTools1V4.h"
#include "uMain.h"
#include "uVemtraCommThread.h"

#include <windows.h>
#include <commctrl.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    gCommThreadClass = CreateCommThread<TVemtraCommThread>;

    int exitCode = 0;
    bool workerRunning = false;
    {
        ui::TApplication app;
        TfrmMain frmMain(app, GetProcessCmdParams());
        app.SetMainWindow(frmMain.Handle());
        frmMain.SetQuitOnDestroy(true);
        frmMain.Show();
        exitCode = ui::TApplication::Run();
        workerRunning = frmMain.Session().IsBusy();
    }
    // Closed during a run: the worker ends with the process, before static data is destroyed
    // under it.
    if (workerRunning)
        ExitProcess(static_cast<UINT>(exitCode));
    return exitCode;
}
