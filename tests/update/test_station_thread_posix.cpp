// The station on a thread of its own, as the desktop program drives it: a logger on a named slot
// served at arming, its unit run in the console program, the pictures handed over, the machine
// kept awake while it ran, Stop.
#include "uKeepAwake.h"
#include "uPinnedImage.h"
#include "uSimFixture.h"
#include "uStationLog.h"
#include "uStationThread.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Holds and releases of the machine's wakefulness, in place of the system's.
std::atomic<int> gnHolds{0}, gnReleases{0};
void CountKeepAwake(bool bHold)
{
    ++(bHold ? gnHolds : gnReleases);
}

// Waits up to limit for cond on the pictures taken; the last picture.
template <class Cond>
TStationPicture WaitFor(TStationThread& station, Cond cond, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    TStationPicture p;
    while (std::chrono::steady_clock::now() < deadline) {
        p = station.Take();
        if (cond(p))
            break;
        std::this_thread::sleep_for(50ms);
    }
    return p;
}

TEST(StationThread, ServesATickedPortRecordsItAndStops)
{
    TSimLogger sim;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vemtra-station-thread-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string why;
    const std::optional<TArmedImage> image = ArmImage("", std::nullopt, why);
    ASSERT_TRUE(image) << why;
    TStationLog log(dir / "station.jsonl");
    ASSERT_TRUE(log.IsOpen());

    TStationSetup setup;
    setup.slots = {{"A1", sim.Port()}};
    setup.servePresent = {sim.Port()};  // present at arming, ticked
    setup.exe = VEMTRA_UPDATE_EXE;
    setup.unitArguments = [](const std::string& port, const std::string&) {
        return std::vector<std::string>{"--child", "--json", "--yes", "--port", port};
    };
    setup.host = "bench";
    setup.version = "test";
    setup.logText = (dir / "station.jsonl").string();
    std::atomic<int> changes{0};
    SetKeepAwakeHook(CountKeepAwake);
    {
        TStationThread station(setup, *image, log, [&] { ++changes; });
        const TStationPicture passed = WaitFor(
            station, [](const TStationPicture& p) { return p.passed + p.failed > 0; }, 120s);
        ASSERT_EQ(passed.passed, 1) << (passed.slots.empty() ? "no slot" : passed.slots[0].text);
        ASSERT_EQ(passed.slots.size(), 1u);
        EXPECT_EQ(passed.slots[0].state, TSlotState::Pass);
        EXPECT_EQ(passed.slots[0].name, "A1 " + sim.Port());
        EXPECT_FALSE(passed.bUnitsRunning);
        EXPECT_GT(changes.load(), 0);
        // Kept awake while the unit ran, and no longer once it had ended.
        EXPECT_GE(gnHolds.load(), 1);
        EXPECT_EQ(gnReleases.load(), gnHolds.load());

        station.Stop();
        const TStationPicture ended =
            WaitFor(station, [](const TStationPicture& p) { return p.bEnded; }, 30s);
        EXPECT_TRUE(ended.bEnded) << "the station did not end after Stop";
        EXPECT_EQ(ended.passed, 1);
    }
    SetKeepAwakeHook(nullptr);
    sim.Stop();
    // The record is the unit's, and the logger holds what it says.
    std::ifstream in(dir / "station.jsonl");
    std::vector<nlohmann::json> records;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            records.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["port"], sim.Port());
    EXPECT_EQ(records[0]["station"], "bench");
    EXPECT_EQ(records[0]["result"]["outcome"], "success");
    EXPECT_TRUE(records[0]["vector_table_sent"].get<bool>());
    const std::vector<std::string> flash = sim.FlashLines();
    EXPECT_TRUE(std::any_of(flash.begin(), flash.end(),
                            [](const std::string& l) { return l.rfind(":4003DF00", 0) == 0; }))
        << "no vector table in the logger";
    std::filesystem::remove_all(dir);
}

}  // namespace
