// Station mode's parts: which ports are served when (the slots).
#include "uStationSlots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace std::chrono_literals;
using Ports = std::vector<std::string>;
using clock_type = TStationSlots::clock;

// A station on a clock of its own: each step sets the ports present at a time in milliseconds.
class TStationRun {
public:
    TStationRun(Ports slots, bool bIncludePresent)
        : FSlots(std::move(slots), bIncludePresent, 1000ms)
    {
    }
    // The ports present at ms; the ports whose units start then.
    Ports At(int ms, const Ports& present)
    {
        FSlots.SetPresent(present, T(ms));
        return FSlots.TakeDue(T(ms));
    }
    Ports Tick(int ms) { return FSlots.TakeDue(T(ms)); }
    void Finish(const std::string& port, bool bPass, int ms)
    {
        FSlots.Finish(port, bPass, bPass ? 0 : 46, bPass ? "" : "bad", T(ms));
    }
    std::string State(const std::string& port) const
    {
        for (const TSlot& s : FSlots.Slots())
            if (s.port == port)
                return SlotStateText(s);
        return "(no slot)";
    }
    TStationSlots& Slots() { return FSlots; }

private:
    static clock_type::time_point T(int ms)
    {
        return clock_type::time_point(std::chrono::milliseconds(ms));
    }
    TStationSlots FSlots;
};

TEST(StationSlots, PresentAtArmingIsLeftAloneUntilItHasGone)
{
    for (const bool bInclude : {false, true}) {
        TStationRun run({"A", "B"}, bInclude);
        run.At(0, {"A"});
        EXPECT_EQ(run.State("A"), bInclude ? "settling" : "present at arming: left alone");
        EXPECT_EQ(run.State("B"), "waiting");  // a slot that does not exist yet
        EXPECT_EQ(run.Tick(5000), bInclude ? Ports{"A"} : Ports{});
        if (bInclude)
            continue;
        run.At(6000, {});
        EXPECT_EQ(run.State("A"), "waiting");
        run.At(7000, {"A"});
        EXPECT_EQ(run.Tick(7999), Ports{});
        EXPECT_EQ(run.Tick(8000), Ports{"A"});
    }
}

TEST(StationSlots, SettleTimeAndRearmingAfterTheUnitHasGone)
{
    TStationRun run({"A"}, false);
    run.At(0, {});
    // Gone within the settle time: not a unit.
    run.At(100, {"A"});
    run.At(900, {});
    EXPECT_EQ(run.Tick(5000), Ports{});
    EXPECT_EQ(run.State("A"), "waiting");
    // Settled: one unit, started once.
    run.At(6000, {"A"});
    EXPECT_EQ(run.State("A"), "settling");
    EXPECT_EQ(run.Slots().NextDue(), clock_type::time_point(7000ms));
    EXPECT_EQ(run.Tick(7000), Ports{"A"});
    EXPECT_EQ(run.Tick(9000), Ports{});
    EXPECT_EQ(run.State("A"), "updating   0 %");
    run.Slots().SetProgress("A", 45);
    EXPECT_EQ(run.State("A"), "updating  45 %");
    run.Finish("A", true, 20000);
    EXPECT_EQ(run.State("A"), "PASS");
    // Left on the hub it is not updated again; unplugged and plugged, it is a new unit.
    EXPECT_EQ(run.At(30000, {"A"}), Ports{});
    run.At(31000, {});
    EXPECT_EQ(run.State("A"), "waiting (last: PASS)");
    run.At(32000, {"A"});
    EXPECT_EQ(run.Tick(33000), Ports{"A"});
    run.Finish("A", false, 34000);
    EXPECT_EQ(run.State("A"), "FAIL 46 bad");
    EXPECT_EQ(run.Slots().Passed(), 1);
    EXPECT_EQ(run.Slots().Failed(), 1);
}

TEST(StationSlots, UnpluggedDuringTheUnit)
{
    // Gone for good: the result is shown, the slot is armed at once.
    TStationRun run({"A"}, false);
    run.At(0, {});
    run.At(10, {"A"});
    ASSERT_EQ(run.Tick(1010), Ports{"A"});
    run.At(2000, {});
    EXPECT_EQ(run.State("A"), "updating   0 %");
    run.Finish("A", false, 2500);
    EXPECT_EQ(run.State("A"), "waiting (last: FAIL 46 bad)");
    run.At(3000, {"A"});
    EXPECT_EQ(run.Tick(4000), Ports{"A"});

    // Plugged in again before its unit noticed: a new unit follows the failed one.
    run.At(5000, {});
    run.At(5100, {"A"});
    run.Finish("A", false, 6000);
    EXPECT_EQ(run.State("A"), "settling");
    EXPECT_EQ(run.Tick(7000), Ports{"A"});
}

TEST(StationSlots, WithoutNamedSlotsEveryListedPortIsOne)
{
    TStationRun run({}, false);
    run.At(0, {"/dev/ttyS0"});
    EXPECT_EQ(run.State("/dev/ttyS0"), "present at arming: left alone");
    // A device is listed under its tty name first and under its stable name a moment later.
    run.At(100, {"/dev/ttyS0", "/dev/ttyUSB0"});
    run.At(300, {"/dev/ttyS0", "/dev/serial/by-id/usb-x"});
    EXPECT_EQ(run.State("/dev/ttyUSB0"), "(no slot)");
    EXPECT_EQ(run.Tick(1299), Ports{});
    EXPECT_EQ(run.Tick(1300), Ports{"/dev/serial/by-id/usb-x"});
    // Stopping: no new unit, a settling port is given up; the running unit ends as it will.
    run.At(2000, {"/dev/ttyS0", "/dev/serial/by-id/usb-x", "/dev/ttyUSB1"});
    run.Slots().StopArming();
    EXPECT_EQ(run.State("/dev/ttyUSB1"), "waiting");
    EXPECT_EQ(run.Tick(9000), Ports{});
    EXPECT_TRUE(run.Slots().AnyUpdating());
}

// A long run on a hub: 2,000 loggers come and go, up to eight at once, under ever new names (some
// unplugged mid-update, some left alone at arming). What the station remembers (its slots, and the
// display's last text of each) stays within the ports present or updating, and is empty at the end.
TEST(StationSlots, PortsThatHaveGoneAreForgotten)
{
    for (const bool bNamed : {false, true}) {
        const Ports named = {"/dev/hub/A1", "/dev/hub/A2", "/dev/hub/A3"};
        TStationRun run(bNamed ? named : Ports{}, false);
        TShownTexts shown;
        std::size_t mostSlots = 0, mostShown = 0;
        const auto show = [&] {
            for (const TSlot& s : run.Slots().Slots())
                shown.Swap(s.port, SlotStateText(s));
            shown.KeepOnly(run.Slots().Slots());
            mostSlots = std::max(mostSlots, run.Slots().Slots().size());
            mostShown = std::max(mostShown, shown.Size());
        };
        const auto name = [&](int n) {
            if (bNamed)
                return named[static_cast<std::size_t>(n) % named.size()];
            std::string port = "/dev/ttyUSB";  // appended to: mingw's g++ 12 warns of a
            port += std::to_string(n);         // literal put first (-Wrestrict)
            return port;
        };
        // The units whose logger was unplugged end (FAIL 11, as their process sees it).
        const auto endUnplugged = [&](int ms) {
            Ports unplugged;
            for (const TSlot& s : run.Slots().Slots())
                if (s.state == TSlotState::Updating && !s.bPresent)
                    unplugged.push_back(s.port);
            for (const std::string& port : unplugged)
                run.Finish(port, false, ms);
            show();
        };
        Ports present = {name(0)};
        run.At(0, present);  // left alone
        show();
        for (int n = 1, ms = 2000; n <= 2000; ++n, ms += 2000) {
            present.push_back(name(n));
            if (present.size() > (bNamed ? 1u : 8u))
                present.erase(present.begin());  // the oldest is unplugged
            run.At(ms, present);
            show();
            for (const std::string& port : run.Tick(ms + 1000))
                if (n % 5 != 0)  // every fifth is still updating when it is unplugged
                    run.Finish(port, n % 3 != 0, ms + 1000);
            show();
            endUnplugged(ms + 1000);
        }
        run.At(5'000'000, {});
        show();
        endUnplugged(5'000'000);
        const std::size_t bound = bNamed ? named.size() : 9;
        EXPECT_LE(mostSlots, bound) << bNamed;
        EXPECT_LE(mostShown, bound) << bNamed;
        EXPECT_EQ(shown.Size(), bNamed ? named.size() : 0u);
        EXPECT_EQ(run.Slots().Passed() + run.Slots().Failed(), 2000);
    }
}

}  // namespace
