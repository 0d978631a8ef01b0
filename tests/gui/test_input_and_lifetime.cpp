// The main window's edges: keys and system messages that must not be taken for worker events,
// workers that cannot be created, and worker events that arrive after the window is gone.
#include "GuiFixture.h"

#include "uCommThread.h"
#include "uConfirm.h"
#include "uSession.h"

#include <commctrl.h>

#include <cstddef>
#include <new>
#include <stdexcept>

namespace {
// A key as the program's message loop hands it on: first to the dialog-key handling of the
// active window (as ui::TApplication::Run does), else translated and dispatched.
void PressKey(HWND main, WPARAM vk)
{
    for (const UINT message : {WM_KEYDOWN, WM_KEYUP}) {
        MSG msg{GetFocus(), message, vk, static_cast<LPARAM>(message == WM_KEYUP ? 0xC0000001u : 1u), GetTickCount(), {}};
        if (!IsDialogMessageW(main, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

// Handles every message waiting in this thread's queue.
void PumpPending()
{
    PumpUntil([] {
        MSG msg;
        return !PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    });
}

int Progress(HWND bar)
{
    return static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
}
}  // namespace

// Enter asks the window for its default button with DM_GETDEFID, whose number is WM_USER.
TEST_F(GuiTest, EnterEscapeAndDialogMessagesAreNoWorkerEvents)
{
    Start(true, {"f:+"});
    const HWND main = frm->Handle();
    // Should the message window open anyway, this closes it instead of leaving the test hanging.
    const auto closeStrayMessage = [&] { PostMessageW(frm->frmMessage()->Handle(), WM_CLOSE, 0, 0); };
    for (const TMainId id : {idCbxPort, idBtnProg, idBtnClose, idBtnFile, idChkReadInfoOnly}) {
        SetFocus(id == idCbxPort ? GetWindow(C(id), GW_CHILD) : C(id));
        for (const WPARAM vk : {VK_RETURN, VK_ESCAPE}) {
            SCOPED_TRACE(testing::Message() << "control " << id << ", key " << vk);
            closeStrayMessage();
            PressKey(main, vk);
            PumpPending();
            EXPECT_EQ(Progress(C(idProgressBar1)), 0);
            EXPECT_FALSE(frm->Session().IsBusy());
            EXPECT_TRUE(frm->frmProtocol()->Lines().empty());
            EXPECT_TRUE(Workers().empty());
            EXPECT_TRUE(IsWindow(main));
        }
    }
    closeStrayMessage();
    EXPECT_EQ(SendMessageW(main, DM_GETDEFID, 0, 0), 0);   // no default button
    PumpPending();
    EXPECT_EQ(Progress(C(idProgressBar1)), 0);
    EXPECT_TRUE(frm->frmProtocol()->Lines().empty());

    // While busy, Enter must not end the run on the window side.
    Click(idBtnProg);
    ASSERT_EQ(Workers().size(), 1u);
    SetFocus(C(idBtnCancel));
    closeStrayMessage();
    PressKey(main, VK_RETURN);
    PumpPending();
    EXPECT_TRUE(frm->Session().IsBusy());
    EXPECT_TRUE(Visible(idBtnCancel));
    EXPECT_FALSE(Enabled(idBtnProg));
}

// A worker that cannot be created ("Update", and the automatic repeats after events 13 and 10
// with code 44): the standard error box, then idle; nothing escapes the window procedure.
TEST_F(GuiTest, AWorkerThatCannotBeCreatedShowsTheErrorBoxAndReturnsToIdle)
{
    struct TCase {
        const char* name;
        std::int32_t event, value;   // the event that asks for a repeat; -1: "Update" itself
    };
    for (const TCase c : {TCase{"Update", -1, 0}, TCase{"repeat after event 13", 13, 0},
                          TCase{"repeat after code 44", 10, 44}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        static bool sbFail;
        sbFail = c.event < 0;
        gCommThreadClass = [](TEventSink* sink, std::int32_t cmd, const std::string& port) {
            if (sbFail)
                throw std::runtime_error("Thread creation error: not enough resources");
            Workers().push_back({sink, cmd, port});
        };
        Start(true);
        std::vector<std::string> texts;
        TDialogAnswerer error(ui::Widen(kProgramTitle), [](HWND d) { ClickButtonById(d, IDOK); }, {}, 15s,
                              L"#32770");
        Click(idBtnProg);
        if (c.event >= 0) {
            ASSERT_EQ(Workers().size(), 1u);
            sbFail = true;
            PostEvent(c.event, c.value);
        }
        ASSERT_TRUE(PumpUntil([&] { return error.Found() && !frm->Session().IsBusy(); }, 15s));
        error.Join();
        texts = error.Texts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), "Thread creation error: not enough resources"),
                  texts.end());
        PumpPending();
        EXPECT_TRUE(Enabled(idBtnProg));
        EXPECT_TRUE(Enabled(idCbxPort));
        EXPECT_TRUE(Visible(idBtnClose));
        EXPECT_FALSE(Visible(idBtnCancel));
        EXPECT_EQ(app->Title(), kProgramTitle);
    }
}

// Closing during a run leaves the worker running until the process ends: what it posts then
// must reach no window. The test puts the next main window where the closed one was, so that
// an event target that died with its window would be seen delivering to the new one.
TEST_F(GuiTest, WorkerEventsAfterTheWindowIsClosedReachNoWindow)
{
    reg.SetInternValue(VEMTRA_INTERNAL_CODE);
    app = std::make_unique<ui::TApplication>();
    alignas(TfrmMain) static std::byte storage[sizeof(TfrmMain)];
    auto* first = new (storage) TfrmMain(*app, {});
    first->Show();
    SendMessageW(first->Control(idBtnProg), BM_CLICK, 0, 0);
    ASSERT_EQ(Workers().size(), 1u);
    {
        TDialogAnswerer yes(ui::kConfirmTitle, [](HWND d) { ClickTaskDialogButton(d, IDYES); });
        SendMessageW(first->Handle(), WM_CLOSE, 0, 0);
        yes.Join();
        ASSERT_TRUE(yes.Found());
    }
    ASSERT_FALSE(IsWindow(first->Handle()));
    TEventSink* const orphan = Workers().back().sink;
    first->~TfrmMain();

    auto* second = new (storage) TfrmMain(*app, {});
    second->Show();
    orphan->Post(1, 50);
    orphan->Post(0, 0);
    PostMessageW(second->frmMessage()->Handle(), WM_CLOSE, 0, 0);   // no hang on failure
    PumpPending();
    EXPECT_EQ(Progress(second->Control(idProgressBar1)), 0);
    EXPECT_TRUE(second->frmProtocol()->Lines().empty());
    EXPECT_EQ(app->Title(), kProgramTitle);
    second->~TfrmMain();
}
