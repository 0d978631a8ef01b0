// One update of the simulated logger through the window's buttons, over a COM port that Wine
// maps to the simulator's pty (tools/with-sim.sh).
#include "GuiFixture.h"

#include "uConfirm.h"
#include "uSimFixture.h"
#include "uVemtraCommThread.h"

#include <commctrl.h>

#include <algorithm>

TEST_F(GuiTest, UpdatesTheSimulatedLoggerThroughTheButtons)
{
    TSimLogger sim;
    // The port has to be in the registry before Start, since the window fills its port box on
    // creation.
    reg.SetSerialComm({{L"\\Device\\VCP0", ui::Widen(sim.Port())}});
    // Replaces the recording factory set by SetUp, so this run uses the real worker and Workers()
    // stays empty.
    gCommThreadClass = CreateCommThread<TVemtraCommThread>;
    Start(false);
    ASSERT_EQ(ui::GetText(C(idCbxPort)), sim.Port());

    TDialogAnswerer yes(ui::kConfirmTitle, [](HWND d) { ClickTaskDialogButton(d, IDYES); });
    Click(idBtnProg);
    yes.Join();
    ASSERT_TRUE(yes.Found());
    EXPECT_FALSE(Enabled(idBtnProg));

    std::string result;
    // The memo is read before the click on OK. The result is written on the answerer's thread and
    // used here only after Join.
    TDialogAnswerer ok(L"Information", [&](HWND d) {
        result = ui::GetText(frm->frmMessage()->Memo());
        ClickButtonById(d, IDOK);
    }, "", 180s);
    // Pumping delivers the worker's events to the window. Found() turns true before the answer
    // runs, so the wait also asks for the message window to be hidden again.
    ASSERT_TRUE(PumpUntil([&] { return ok.Found() && !frm->Session().IsBusy() &&
                                       !IsWindowVisible(frm->frmMessage()->Handle()); },
                          180s));
    ok.Join();

    EXPECT_EQ(result, "Update VEMTRA V1.08 succesfully completed.");
    EXPECT_TRUE(Enabled(idBtnProg));
    EXPECT_EQ(SendMessageW(C(idProgressBar1), PBM_GETPOS, 0, 0), 100);
    const auto lines = frm->frmProtocol()->Lines();
    // Searches for a part of a line, because report lines carry more than the message itself.
    const auto has = [&](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("Start at serial port \"" + sim.Port() + "\""));
    EXPECT_TRUE(has("Progress 50%"));
    EXPECT_TRUE(has("Vector table is programmed."));
    EXPECT_TRUE(has("succesfully completed."));
    sim.Stop();
    EXPECT_FALSE(sim.FlashLines().empty());
}
