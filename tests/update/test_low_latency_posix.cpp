// Low latency on Linux: the port's open asks a USB serial adapter's driver for it and its close
// puts the flags back, whichever way a run ends; a port without the setting (a pty) gets no such
// call's effect and no error. The driver is tests/support/fake_serial_flags.c, linked in: it plays
// the adapter's settings on the simulator's pty and records every call.
#include "uFWVersions.h"
#include "uJobOptions.h"
#include "uSimFiles.h"
#include "uSimFixture.h"
#include "uVemtraCommThread.h"

#include <gtest/gtest.h>

#include <linux/serial.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The notes the link writes into a trace.
class TNotes final : public TLinkTrace {
public:
    void Bytes(bool, const std::uint8_t*, std::size_t) noexcept override {}
    void Note(const std::string& text) noexcept override
    {
        const std::lock_guard lock(FMutex);
        FNotes.push_back(text);
    }
    std::vector<std::string> Notes()
    {
        const std::lock_guard lock(FMutex);
        return FNotes;
    }

private:
    std::mutex FMutex;
    std::vector<std::string> FNotes;
};

// Runs one update to its final event, pressing Cancel once progress reaches cancelAtPercent
// (0: never); the final event.
TWorkerEvent RunUpdate(const std::string& port, int cancelAtPercent)
{
    TEventQueue queue;
    CreateCommThread<TVemtraCommThread>(&queue, 7, port);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto e = queue.Wait(std::chrono::milliseconds(500));
        if (!e)
            continue;
        if (e->event == kEvProgress && cancelAtPercent > 0 && e->value >= cancelAtPercent)
            gbCancel = true;
        if (e->event == kEvCompleted || e->event == kEvFailed || e->event == kEvRepeat)
            return *e;
    }
    ADD_FAILURE() << "the worker posted no final event in time";
    return {};
}

std::string Hex(int flags)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", flags);
    return text;
}

class LowLatency : public ::testing::Test {
protected:
    void SetUp() override
    {
        gbCancel = false;
        ResetJobOptions();
        ResetCatalogue();
        FDir =
            fs::temp_directory_path() /
            ("vemtra-serial-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(FDir);
        fs::create_directories(FDir);
    }
    void TearDown() override
    {
        unsetenv("VEMTRA_FAKE_SERIAL_DIR");
        gbCancel = false;
        fs::remove_all(FDir);
    }
    std::vector<std::string> Calls() const { return ReadLines(FDir / "calls"); }

    fs::path FDir;
};

// Open reads the flags and adds ASYNC_LOW_LATENCY to them; close clears it again and keeps the
// rest: after a completed update, after code 44 and the run that repeats it, after code 30, and
// after Cancel. The adapter's timer is back to its own setting after each run.
TEST_F(LowLatency, RequestedAtOpenAndUndoneAtCloseWhateverTheEnd)
{
    struct TCase {
        const char* name;
        std::vector<std::string> sim;
        std::vector<std::int32_t> finals;  // event of each run
        int cancelAtPercent = 0;
    };
    const TCase cases[] = {
        {"completed", {"--start-in-bootloader"}, {kEvCompleted}},
        {"code 44, then the repeat",
         {"--start-in-bootloader", "--wrong-echo", "3"},
         {kEvFailed, kEvCompleted}},
        {"code 30", {"--start-in-bootloader", "--silent-after", "4"}, {kEvRepeat}},
        {"cancelled", {"--start-in-bootloader"}, {kEvFailed}, 5},
    };
    const int before = ASYNC_SKIP_TEST;  // the fixture's flags before the first open
    const int raised = before | ASYNC_LOW_LATENCY;
    const std::vector<std::string> oneRun = {"get " + Hex(before), "set " + Hex(raised),
                                             "get " + Hex(raised), "set " + Hex(before)};
    setenv("VEMTRA_FAKE_SERIAL_DIR", FDir.c_str(), 1);
    for (const TCase& c : cases) {
        fs::remove(FDir / "calls");
        TSimLogger sim(c.sim);
        TNotes notes;
        const TLinkTraceInstall install(&notes);
        std::vector<std::string> expected;
        for (const std::int32_t final : c.finals) {
            gbCancel = false;
            EXPECT_EQ(RunUpdate(sim.Port(), c.cancelAtPercent).event, final) << c.name;
            expected.insert(expected.end(), oneRun.begin(), oneRun.end());
        }
        EXPECT_EQ(Calls(), expected) << c.name;
        EXPECT_FALSE(fs::exists(FDir / "low-latency")) << c.name;
        EXPECT_EQ(notes.Notes(), std::vector<std::string>(c.finals.size(), "low latency: granted"))
            << c.name;
    }
}

// A pty has no serial settings: the update runs as always, nothing is set, and the trace says so.
TEST_F(LowLatency, PortWithoutTheSettingIsLeftAloneSilently)
{
    TSimLogger sim({"--start-in-bootloader"});
    TNotes notes;
    const TLinkTraceInstall install(&notes);
    EXPECT_EQ(RunUpdate(sim.Port(), 0).event, kEvCompleted);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(notes.Notes(), std::vector<std::string>{"low latency: not supported by the port"});
}

}  // namespace
