// The main window with its companions, created in-process for one test, with a recording worker.
#pragma once

#include "GuiHarness.h"
#include "uApplication.h"
#include "uMain.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// One worker the window asked for: where it posts, its command and its port.
struct TStartedWorker {
    TEventSink* sink;
    std::int32_t cmd;
    std::string port;
};

class GuiTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the windows; internal mode puts the access code in the sandboxed registry.
    void Start(bool bInternal, const std::vector<std::string>& params = {});
    HWND C(TMainId id) const { return frm->Control(id); }
    bool Visible(TMainId id) const { return IsWindowVisible(C(id)) != FALSE; }
    bool Enabled(TMainId id) const { return IsWindowEnabled(C(id)) != FALSE; }
    bool MenuEnabled(TMainId id) const;
    // Posts a worker event the way the last started worker does.
    void PostEvent(std::int32_t event, std::int32_t value);
    // Clicks a button of the main window (BM_CLICK on this thread).
    void Click(TMainId id) { SendMessageW(C(id), BM_CLICK, 0, 0); }
    int S(int v) const { return MulDiv(v, ui::ScreenDpi(), 96); }

    static std::vector<TStartedWorker>& Workers();

    TRegistrySandbox reg;
    std::unique_ptr<ui::TApplication> app;
    std::unique_ptr<TfrmMain> frm;
};
