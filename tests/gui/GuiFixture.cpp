/*
 * Sets up and takes down one main window per test, with a factory that records worker requests
 * instead of running them. SetUp resets the shared job state, Start then builds the application
 * before the window that refers to it, and PostEvent plays the worker by posting to the last
 * recorded sink.
 */
#include "GuiFixture.h"

#include "uCommThread.h"
#include "uFWVersions.h"
#include "uJobOptions.h"

#include <commctrl.h>

std::vector<TStartedWorker>& GuiTest::Workers()
{
    static std::vector<TStartedWorker> workers;
    return workers;
}

void GuiTest::SetUp()
{
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    ResetJobOptions();
    gbCancel = false;
    ResetCatalogue();
    Workers().clear();
    gCommThreadClass = [](TEventSink* sink, std::int32_t cmd, const std::string& port) {
        Workers().push_back({sink, cmd, port});
    };
    reg.SetSerialComm({{L"\\Device\\VCP0", L"COM7"}});
}

void GuiTest::TearDown()
{
    // The window goes first because it was built with a reference to the application.
    frm.reset();
    app.reset();
}

void GuiTest::Start(bool bInternal, const std::vector<std::string>& params)
{
    if (bInternal)
        reg.SetInternValue(VEMTRA_INTERNAL_CODE);
    app = std::make_unique<ui::TApplication>();
    frm = std::make_unique<TfrmMain>(*app, params);
    app->SetMainWindow(frm->Handle());
    frm->Show();
    PumpUntil([] { return false; }, 0ms);
}

bool GuiTest::MenuEnabled(TMainId id) const
{
    return (GetMenuState(frm->InfoMenu(), id, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED)) == 0;
}

void GuiTest::PostEvent(std::int32_t event, std::int32_t value)
{
    // The assertion leaves only this method; the calling test runs on.
    ASSERT_FALSE(Workers().empty());
    Workers().back().sink->Post(event, value);
}
