// Station mode's parts: which ports are served when (the slots), and which ports are present.
#include "uFormat.h"
#include "uKelvoCodes.h"
#include "uPortWatch.h"
#include "uStationEngine.h"
#include "uStationSlots.h"
#include "uUnitActivity.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

using namespace std::chrono_literals;
using Ports = std::vector<std::string>;
using clock_type = TStationSlots::clock;

// A station on a clock of its own: each step sets the ports present at a time in milliseconds,
// and starts the units due then (every port ready unless a holder is given for it).
class TStationRun {
public:
    TStationRun(Ports slots, bool bIncludePresent, std::chrono::milliseconds holdLimit = 15s)
        : FSlots(Named(std::move(slots)), bIncludePresent, 1000ms, holdLimit)
    {
    }
    // The ports present at ms (each its own device); the slots whose units start then.
    Ports At(int ms, const Ports& present)
    {
        std::vector<TPresentPort> ports;
        for (const std::string& p : present)
            ports.push_back({p, p});
        return AtDevices(ms, ports);
    }
    Ports AtDevices(int ms, const std::vector<TPresentPort>& present)
    {
        FSlots.SetPresent(present, T(ms));
        return Tick(ms);
    }
    Ports Tick(int ms)
    {
        Ports started;
        for (const std::string& key : FSlots.TakeDue(T(ms))) {
            const auto held = FHolders.find(key);
            if (held != FHolders.end() && FSlots.Hold(key, held->second, T(ms)))
                continue;
            FSlots.Start(key, T(ms));
            started.push_back(key);
        }
        return started;
    }
    // The port key is held by holder from now on ("" for none).
    void Holder(const std::string& key, const std::string& holder)
    {
        if (holder.empty())
            FHolders.erase(key);
        else
            FHolders[key] = holder;
    }
    void Finish(const std::string& port, bool bPass, int ms)
    {
        FSlots.Finish(port, bPass, bPass ? 0 : 46, bPass ? "" : "bad", T(ms));
    }
    std::string State(const std::string& key) const
    {
        const TSlot* s = FSlots.Find(key);
        return s ? SlotStateText(*s) : "(no slot)";
    }
    TStationSlots& Slots() { return FSlots; }

private:
    static std::vector<TNamedSlot> Named(Ports slots)
    {
        std::vector<TNamedSlot> named;
        for (std::string& s : slots)
            named.push_back(NamedSlotOf(s));
        return named;
    }
    static clock_type::time_point T(int ms)
    {
        return clock_type::time_point(std::chrono::milliseconds(ms));
    }
    TStationSlots FSlots;
    std::map<std::string, std::string> FHolders;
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

// Ports ticked at arming (the desktop station's list) are served; the others present are not.
TEST(StationSlots, PortsTickedAtArmingAreServedTheOthersLeftAlone)
{
    TStationRun run({}, false);
    run.Slots().ServePresent({"B"});
    run.At(0, {"A", "B"});
    EXPECT_EQ(run.State("A"), "present at arming: left alone");
    EXPECT_EQ(run.State("B"), "settling");
    EXPECT_EQ(run.Tick(1000), Ports{"B"});
    run.At(2000, {"B", "C"});  // A gone, C new: C is served, ticked or not
    EXPECT_EQ(run.State("C"), "settling");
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
    EXPECT_EQ(run.State("A"), "opening");
    run.Slots().OnReport("A", std::nullopt, std::nullopt, "Start at serial port A");
    EXPECT_EQ(run.State("A"), "opening");
    run.Slots().OnReport("A", kEvIdentity, 26151, "Class 26151 [VEMTRA]");
    EXPECT_EQ(run.State("A"), "updating   0 %");
    run.Slots().OnReport("A", kEvProgress, 45, "Progress 45%");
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
    EXPECT_EQ(run.State("A"), "opening");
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

TEST(StationSlots, WithoutNamedSlotsEveryListedDeviceIsOne)
{
    TStationRun run({}, false);
    run.At(0, {"/dev/ttyS0"});
    EXPECT_EQ(run.State("/dev/ttyS0"), "present at arming: left alone");
    // A device appears as its node; udev adds its by-id link later, which the list gives in its
    // place: one device, one slot, one unit, named by the link from then on.
    const TPresentPort other{"/dev/ttyS0", "/dev/ttyS0"};
    const TPresentPort node{"/dev/ttyUSB0", "/dev/ttyUSB0"};
    const TPresentPort link{"/dev/serial/by-id/usb-x", "/dev/ttyUSB0"};
    run.AtDevices(100, {other, node});
    EXPECT_EQ(run.AtDevices(600, {other, link}), Ports{});
    EXPECT_EQ(run.Tick(1099), Ports{});  // settling since the node came
    EXPECT_EQ(run.Tick(1100), Ports{"/dev/ttyUSB0"});
    ASSERT_NE(run.Slots().Find("/dev/ttyUSB0"), nullptr);
    EXPECT_EQ(run.Slots().Find("/dev/ttyUSB0")->port, "/dev/serial/by-id/usb-x");
    // A link that comes while the unit runs is the same device: no second unit.
    const TPresentPort node1{"/dev/ttyUSB1", "/dev/ttyUSB1"};
    const TPresentPort link1{"/dev/serial/by-id/usb-y", "/dev/ttyUSB1"};
    run.AtDevices(2000, {other, link, node1});
    EXPECT_EQ(run.Tick(3000), Ports{"/dev/ttyUSB1"});
    EXPECT_EQ(run.AtDevices(4500, {other, link, link1}), Ports{});
    EXPECT_EQ(run.Tick(9000), Ports{});
    EXPECT_EQ(run.Slots().Slots().size(), 3u);
    EXPECT_EQ(run.Slots().Find("/dev/ttyUSB1")->port, "/dev/serial/by-id/usb-y");
    // Stopping: no new unit, a settling port is given up; the running units end as they will.
    run.AtDevices(5000, {other, link, link1, {"/dev/ttyUSB2", "/dev/ttyUSB2"}});
    run.Slots().StopArming();
    EXPECT_EQ(run.State("/dev/ttyUSB2"), "waiting");
    EXPECT_EQ(run.Tick(9000), Ports{});
    EXPECT_TRUE(run.Slots().AnyUpdating());
}

// A logger unplugged: its node goes with the device, but udev removes its by-id link later (more
// than the settle time on a busy machine). Such a link leads nowhere and is no port; taken for
// one (a device of its own name), it settled into a second unit of the logger just unplugged,
// which failed at once (not ready). Once a device is there again, the link is its name.
TEST(StationPorts, ALinkThatLeadsNowhereIsNoPort)
{
    namespace fs = std::filesystem;
    const fs::path dev =
        fs::temp_directory_path() /
        ("vemtra-station-ports-" +
         std::to_string(std::chrono::system_clock::now().time_since_epoch().count()));
    fs::create_directories(dev / "serial" / "by-id");
    const fs::path node = dev / "ttyUSB0", gone = dev / "ttyUSB1";
    const fs::path live = dev / "serial" / "by-id" / "usb-Vemtra_Logger_VT000001-if00-port0";
    const fs::path stale = dev / "serial" / "by-id" / "usb-Vemtra_Logger_VT000002-if00-port0";
    std::ofstream(node).put('\n');  // stands in for the device node
    std::error_code ec;
    fs::create_symlink(node, live, ec);
    fs::create_symlink(gone, stale, ec);
    const bool bFiles = !ec && PortPresent(live.string());
    const std::string device = bFiles ? fs::canonical(node).string() : std::string();
    const std::vector<std::string> listed = {live.string(), stale.string(), node.string()};
    const std::vector<TPresentPort> present = PresentPorts({}, listed);
    const std::vector<TPresentPort> lingering = PresentPorts({}, {stale.string()});
    std::ofstream(gone).put('\n');  // a device again, under the old link's name
    const std::vector<TPresentPort> again = PresentPorts({}, listed);
    fs::remove_all(dev, ec);
    if (!bFiles)
        GTEST_SKIP() << "a file or a link is no port here (Windows port names)";

    ASSERT_EQ(present.size(), 1u);
    EXPECT_EQ(present[0].name, live.string());
    EXPECT_EQ(present[0].device, device);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].name, stale.string());

    // The station's view: the unit of the logger that has gone ends, no unit follows on the link.
    TStationRun run({}, false);
    run.AtDevices(0, {});
    run.AtDevices(100, {{live.string(), device}});
    ASSERT_EQ(run.Tick(1100), Ports{device});
    run.Finish(device, true, 20000);
    run.AtDevices(20100, present);  // still there
    run.AtDevices(20200, lingering);  // unplugged; its link lingers
    EXPECT_EQ(run.Tick(30000), Ports{});
    EXPECT_TRUE(run.Slots().Slots().empty());
}

// A settled port that another program holds (a modem prober) or that may not be opened yet (udev
// has not applied its group) is waited for: its unit starts when it is free, or after the limit.
TEST(StationSlots, AHeldPortIsWaitedForUpToTheLimit)
{
    TStationRun run({}, false, 5000ms);
    run.At(0, {});
    run.Holder("A", "ModemManager (pid 712)");
    run.At(100, {"A"});
    EXPECT_EQ(run.Tick(1100), Ports{});
    EXPECT_EQ(run.State("A"), "waiting for ModemManager (pid 712)");
    EXPECT_EQ(run.Slots().NextDue(), clock_type::time_point(1350ms));
    EXPECT_EQ(run.Tick(1200), Ports{});  // looked at again only after the recheck time
    run.Holder("A", "permission to open it");
    EXPECT_EQ(run.Tick(1350), Ports{});
    EXPECT_EQ(run.State("A"), "waiting for permission to open it");
    run.Holder("A", "");
    EXPECT_EQ(run.Tick(3000), Ports{"A"});  // free: started at once
    EXPECT_EQ(run.State("A"), "opening");
    run.Finish("A", true, 9000);

    // Held for good: after the limit the unit starts anyway, and its failure names the holder.
    run.Holder("B", "cat (pid 90)");
    run.At(10000, {"A", "B"});
    EXPECT_EQ(run.Tick(11000), Ports{});
    EXPECT_EQ(run.Tick(15999), Ports{});
    EXPECT_EQ(run.Tick(16300), Ports{"B"});  // at the first look past the limit
    // Unplugged while held: not a unit.
    run.Holder("C", "cat (pid 91)");
    run.At(17000, {"A", "B", "C"});
    EXPECT_EQ(run.Tick(18000), Ports{});
    run.At(18500, {"A", "B"});
    EXPECT_EQ(run.State("C"), "(no slot)");
    EXPECT_EQ(run.Slots().Passed() + run.Slots().Failed(), 1);
}

TEST(StationSlots, NamedSlotsMayHaveALabel)
{
    const struct {
        const char* option;
        const char* label;
        const char* port;
    } cases[] = {
        {"A1=/dev/serial/by-path/pci-0000:00:14.0-usb-0:3.1:1.0-port0", "A1",
         "/dev/serial/by-path/pci-0000:00:14.0-usb-0:3.1:1.0-port0"},
        {"COM7", "", "COM7"},
        {"Hub 2 left=COM12", "Hub 2 left", "COM12"},
        {"/dev/odd=name", "", "/dev/odd=name"},  // a '=' inside a path is the path's
        {"=COM3", "", "=COM3"},
    };
    for (const auto& c : cases) {
        const TNamedSlot slot = NamedSlotOf(c.option);
        EXPECT_EQ(slot.label, c.label) << c.option;
        EXPECT_EQ(slot.port, c.port) << c.option;
    }
    TStationRun run({"A1=/hub/1", "/hub/2"}, false);
    run.At(0, {});
    ASSERT_EQ(run.Slots().Slots().size(), 2u);
    EXPECT_EQ(SlotName(run.Slots().Slots()[0]), "A1 /hub/1");
    EXPECT_EQ(SlotName(run.Slots().Slots()[1]), "/hub/2");
    EXPECT_EQ(run.At(100, {"/hub/1"}), Ports{});
    EXPECT_EQ(run.Tick(1100), Ports{"/hub/1"});
}

// What a unit is doing, from its report lines: the same words on a slot and on the several-ports
// board. A repeat shows its cause and count until programming begins again.
TEST(UnitActivity, FollowsTheReportLines)
{
    struct TStep {
        std::optional<std::int32_t> event, value;
        const char* text;
        const char* shown;
        const char* phase;
    };
    const TStep steps[] = {
        {std::nullopt, std::nullopt, "Start at serial port COM3", "opening", "opening"},
        {kEvIdentity, 26151, "Class 26151 [VEMTRA]", "updating   0 %", "identifying"},
        {kEvImageChosen, 1, "Update VEMTRA V1.08", "updating   0 %", "programming"},
        {kEvProgress, 37, "Progress 37%", "updating  37 %", "programming"},
        {kEvRepeat, 3, "Repeat update because communication error!",
         "repeating: communication error, repeat 1", "repeating"},
        {std::nullopt, std::nullopt, "Start at serial port COM3",
         "repeating: communication error, repeat 1", "repeating"},
        {kEvIdentity, 0xC802, "Class 51202 [BL3]", "repeating: communication error, repeat 1",
         "repeating"},
        {kEvProgress, 0, "Progress 0%", "repeating: communication error, repeat 1", "repeating"},
        {kEvFailed, 44, "Repeat because programming error!",
         "repeating: programming error, repeat 2", "repeating"},
        {kEvImageChosen, 1, "Update VEMTRA V1.08", "updating   0 %", "programming"},
        {kEvProgress, 12, "Progress 12%", "updating  12 %", "programming"},
        {kEvVectorTable, 1, "Vector table is programmed.", "updating  12 %", "restarting"},
    };
    TUnitActivity activity;
    EXPECT_EQ(activity.Text(), "opening");
    int n = 0;
    for (const TStep& step : steps) {
        activity.OnReport(step.event, step.value, step.text);
        EXPECT_EQ(activity.Text(), step.shown) << "step " << n << ": " << step.text;
        EXPECT_STREQ(activity.Phase(), step.phase) << "step " << n;
        ++n;
    }
    EXPECT_EQ(activity.Repeats(), 2);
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
                shown.Swap(s.key, SlotStateText(s));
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
                    unplugged.push_back(s.key);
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

// The board's columns line up for labels and paths with non-ASCII letters: padded by characters,
// not bytes.
TEST(StationBoard, ColumnsArePaddedByCharacters)
{
    const struct {
        std::string text;
        std::size_t columns;
        std::string padded;
    } cases[] = {
        {"COM7", 6, "COM7  "},
        {"Platz Ä1", 10, "Platz Ä1  "},
        {"/tmp/Prüf ß/a", 14, "/tmp/Prüf ß/a "},
        {"too long", 3, "too long"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PadRight(c.text, c.columns), c.padded) << c.text;
        EXPECT_EQ(TextColumns(PadRight(c.text, c.columns)), std::max(c.columns, TextColumns(c.text)));
    }
}
