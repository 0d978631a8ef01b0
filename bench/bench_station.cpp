// Station mode on a bench: one `vemtra-update --station` with 8 slots (links in a temp folder)
// and simulated loggers plugged in on a schedule on emulated wires, some of them faulty, each
// unplugged once the station has logged its result; then a wait with nothing plugged in, and
// Ctrl+C. Prints, for the station process:
// - the time from a port's appearance to the first byte sent, from each simulator's trace (its
//   clock starts just before it makes the link; the first received frame's time less the wire
//   time of its bytes), against the 1 s settle time;
// - the units per hour against the ideal (the slots in parallel, each unit taking the wire's ideal
//   time of a full update) and where the slots' time went (units, the bench's gaps between a
//   unit's end and the next plug-in, the staggered start and the drain at the end);
// - the CPU share while nothing is plugged in (utime + stime of /proc/PID/stat);
// - the peak memory (VmHWM) and the resident memory, threads and descriptors (/proc/PID/status,
//   /proc/PID/fd) after each of the first and the last 10 units, and with nothing plugged in at
//   arming and after the last unit.
// It asserts nothing about time; its exit status is 1 when the run itself went wrong: a unit
// without a result, a wrong PASS/FAIL or code, a log that does not hold one line per unit, or an
// exit status or counters of the station other than those of the units.
//
// Usage: bench_station [--units N] [--baud B] [--idle S]
//                      (default 40 units, 19200 baud, 60 s idle)
#include "uBenchSim.h"
#include "uChildProcess.h"
#include "uParseNumber.h"
#include "uProcUsage.h"
#include "uRunResult.h"
#include "uSimFiles.h"
#include "uWaitQueue.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using steady = std::chrono::steady_clock;
using json = nlohmann::json;

constexpr int kSlots = 8;
constexpr double kSettleSeconds = 1.0;  // the station's settle time
// Between the first plug-ins of two slots: the units overlap from the start.
constexpr std::chrono::milliseconds kStagger{1500};

double Seconds(steady::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// What a unit is and what the station must log for it.
struct TKind {
    const char* name;
    std::vector<std::string> flags;
    bool pass;
    int code;
};

const TKind kHealthy{"healthy", {}, true, 0};
// Every fifth unit is faulty, the two kinds in turn.
const TKind kFaulty[] = {
    {"bad checksums", {"--bad-checksum", "-1"}, false, 46},
    {"hangs up after 150 lines", {"--hang-up-after", "150"}, false, 11},
};

const TKind& KindOf(int unit)
{
    return unit % 5 == 4 ? kFaulty[(unit / 5) % 2] : kHealthy;
}

struct TUnitRun {
    int slot = -1;
    steady::time_point plugged;                 // its link exists
    std::optional<steady::time_point> logged;   // the station's line for it came
    std::optional<steady::time_point> rearmed;  // the station shows its port gone
    bool pass = false;
    int code = -1;
    std::optional<double> firstByte;  // appearance to first byte sent, s
    std::optional<TProcUsage> usage;  // the station's, when its slot re-armed
    int busy = 0;                     // the slots with a logger on them then
};

struct TSlotBench {
    std::string port;  // the link
    std::unique_ptr<TSimProcess> sim;
    int unit = -1;              // the unit on it; -1 none
    bool bUnplugged = false;    // its unit ended: waiting for the station to re-arm it
    steady::time_point nextAt;  // when the next unit may be plugged in
};

// The station process, its stdout read line by line on a thread of its own (nothing as item: its
// output ended). Ending it ends the process first, so that the reader sees the end of the output.
class TStationProcess {
public:
    TStationProcess(const std::vector<std::string>& args, const std::string& errFile)
        : FChild(VEMTRA_UPDATE_PATH, args, TChildStdio{false, "", errFile, true})
    {
        if (!FChild.Started())
            return;
        FReader = std::thread([this] {
            for (std::string line; FChild.ReadLine(line);)
                FLines.Push(line);
            FLines.Push(std::nullopt);
        });
    }
    ~TStationProcess()
    {
        if (!FReader.joinable())
            return;
        FChild.End();
        FReader.join();
    }
    TStationProcess(const TStationProcess&) = delete;
    TStationProcess& operator=(const TStationProcess&) = delete;

    TChildProcess& Child() { return FChild; }
    pid_t Pid() const { return static_cast<pid_t>(FChild.Id()); }
    // The next line as JSON (a null value for a line that is not), nothing when none came within
    // timeout; Ended() once the output has ended.
    std::optional<json> Next(std::chrono::milliseconds timeout)
    {
        const auto item = FLines.Wait(timeout);
        if (!item)
            return std::nullopt;
        if (!*item) {
            FbEnded = true;
            return std::nullopt;
        }
        return json::parse(**item, nullptr, false);
    }
    bool Ended() const { return FbEnded; }

private:
    TChildProcess FChild;
    TWaitQueue<std::optional<std::string>> FLines;
    std::thread FReader;
    bool FbEnded = false;
};

std::string Text(const json& o, const char* key)
{
    const auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A record's result: whether it passed and its code (-1 none).
std::pair<bool, int> Outcome(const std::string& record)
{
    const std::optional<TRunResult> r =
        RunResultFromJson(nlohmann::ordered_json::parse(record, nullptr, false));
    if (!r)
        return {false, -1};
    return {r->Pass(), r->code.value_or(-1)};
}

// The time from the link's appearance to the first byte the simulator received: its trace's first
// received unit (time since the simulator started, just before the link) less its bytes' wire time.
std::optional<double> FirstByteSeconds(const std::filesystem::path& trace, int baud)
{
    for (const TSimTraceLine& line : ReadSimTrace(trace))
        if (line.dir == "RX" || line.dir == "RX?")
            return static_cast<double>(line.ms) / 1000.0 -
                   static_cast<double>(SimTraceBytes(line)) * 10.0 / baud;
    return std::nullopt;
}

struct TOptions {
    int units = 40;
    int baud = 19200;
    int idleSeconds = 60;
};

std::optional<TOptions> ParseOptions(int argc, char** argv)
{
    TOptions o;
    if (argc % 2 == 0)
        return std::nullopt;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const auto [field, lo, hi] = name == "--units"  ? std::tuple(&o.units, kSlots, 1000)
                                     : name == "--baud" ? std::tuple(&o.baud, 1200, 4000000)
                                     : name == "--idle" ? std::tuple(&o.idleSeconds, 1, 3600)
                                                        : std::tuple<int*, int, int>(nullptr, 0, 0);
        const std::optional<int> value = ParseBoundedInt<int>(argv[i + 1], lo, hi);
        if (!field || !value)
            return std::nullopt;
        *field = *value;
    }
    return o;
}

// The run: every unit plugged in, logged and unplugged; failures are counted in Faults.
class TBench {
public:
    TBench(const TOptions& options, const std::filesystem::path& dir)
        : FOptions(options), FDir(dir), FUnits(static_cast<std::size_t>(options.units))
    {
    }

    int Faults() const { return FnFaults; }
    std::vector<std::string> Ports() const
    {
        std::vector<std::string> ports;
        for (const TSlotBench& s : FSlots)
            ports.push_back(s.port);
        return ports;
    }
    const std::vector<TUnitRun>& Units() const { return FUnits; }
    std::optional<TProcUsage> ArmedUsage, IdleUsage;
    double IdleCpuSeconds = -1;
    steady::time_point Start, End;
    int ExitStatus = -1;
    json Stopped;

    void Run()
    {
        std::filesystem::create_directories(FDir / "dev");
        std::vector<std::string> args{"--station", "--json", "--log",
                                      (FDir / "station.jsonl").string()};
        for (std::size_t i = 0; i < kSlots; ++i) {
            FSlots[i].port = (FDir / "dev" / ("slot" + std::to_string(i + 1))).string();
            args.insert(args.end(), {"--port", FSlots[i].port});
        }
        TStationProcess station(args, (FDir / "station.err").string());
        if (!station.Child().Started())
            return Fault("cannot start " + std::string(VEMTRA_UPDATE_PATH) + ": " +
                         station.Child().StartError());
        if (!WaitFor(station, "armed", std::chrono::seconds(60)))
            return Fault("the station was not armed within 60 s");
        // Its watch of the ports starts just after the "armed" line.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ArmedUsage = ReadProcUsage(station.Pid());

        Start = steady::now();
        for (int i = 0; i < kSlots; ++i)
            FSlots[i].nextAt = Start + i * kStagger;
        while (FnDone < FOptions.units && FnFaults == 0) {
            PlugDue();
            const auto next = station.Next(std::chrono::milliseconds(100));
            if (station.Ended())
                return Fault("the station ended during the run");
            if (next)
                OnLine(*next, station.Pid());
            CheckDeadlines();
        }
        End = steady::now();
        for (TSlotBench& s : FSlots)
            s.sim.reset();
        if (FnFaults > 0)
            return;

        std::printf("  all %d units logged; %d s with nothing plugged in...\n", FOptions.units,
                    FOptions.idleSeconds);
        std::fflush(stdout);
        const auto before = ReadProcStat(station.Pid());
        std::this_thread::sleep_for(std::chrono::seconds(FOptions.idleSeconds));
        const auto after = ReadProcStat(station.Pid());
        IdleUsage = ReadProcUsage(station.Pid());
        if (before && after)
            IdleCpuSeconds = after->cpuSeconds - before->cpuSeconds;

        station.Child().Interrupt();
        if (!WaitFor(station, "stopped", std::chrono::seconds(60)))
            return Fault("no \"stopped\" line within 60 s of Ctrl+C");
        const auto status = station.Child().WaitFor(std::chrono::seconds(60));
        if (!status)
            return Fault("the station still runs 60 s after Ctrl+C");
        ExitStatus = *status;
    }

    void Fault(const std::string& text)
    {
        std::fprintf(stderr, "bench_station: %s\n", text.c_str());
        ++FnFaults;
    }

private:
    // Reads lines until one of type comes; false when none did within timeout.
    bool WaitFor(TStationProcess& station, const char* type, std::chrono::seconds timeout)
    {
        const auto deadline = steady::now() + timeout;
        while (steady::now() < deadline && !station.Ended())
            if (const auto line = station.Next(std::chrono::milliseconds(250));
                line && Text(*line, "type") == type) {
                if (Text(*line, "type") == "stopped")
                    Stopped = *line;
                return true;
            }
        return false;
    }

    int Busy() const
    {
        return static_cast<int>(std::count_if(
            FSlots.begin(), FSlots.end(), [](const TSlotBench& s) { return s.sim != nullptr; }));
    }

    void PlugDue()
    {
        const auto now = steady::now();
        for (int i = 0; i < kSlots && FnPlugged < FOptions.units; ++i) {
            TSlotBench& s = FSlots[i];
            if (s.unit >= 0 || now < s.nextAt)
                continue;
            const int unit = FnPlugged++;
            const std::filesystem::path dir = FDir / ("unit" + std::to_string(unit + 1));
            std::filesystem::create_directories(dir);
            std::vector<std::string> flags = BenchSimFlags(dir, FOptions.baud);
            flags.insert(flags.end(), {"--link", s.port});
            const TKind& kind = KindOf(unit);
            flags.insert(flags.end(), kind.flags.begin(), kind.flags.end());
            try {
                s.sim = std::make_unique<TSimProcess>(VEMTRA_SIM_PATH, dir, flags);
            } catch (const std::exception& e) {
                return Fault(e.what());
            }
            s.unit = unit;
            s.bUnplugged = false;
            FUnits[unit].slot = i;
            FUnits[unit].plugged = steady::now();
        }
    }

    int SlotOf(const std::string& port) const
    {
        for (int i = 0; i < kSlots; ++i)
            if (FSlots[i].port == port)
                return i;
        return -1;
    }

    void OnLine(const json& line, pid_t station)
    {
        const std::string type = Text(line, "type");
        const int i = SlotOf(Text(line, "port"));
        if (i < 0 || (type != "unit" && type != "slot"))
            return;
        TSlotBench& s = FSlots[i];
        if (type == "unit") {
            if (s.unit < 0 || s.bUnplugged)
                return Fault("a result on " + s.port + " with no logger on it");
            TUnitRun& u = FUnits[s.unit];
            u.logged = steady::now();
            std::tie(u.pass, u.code) = Outcome(line);
            const TKind& kind = KindOf(s.unit);
            if (u.pass != kind.pass || u.code != kind.code)
                Fault("unit " + std::to_string(s.unit + 1) + " (" + kind.name +
                      "): " + (u.pass ? "PASS " : "FAIL ") + std::to_string(u.code) +
                      ", expected " + (kind.pass ? "PASS " : "FAIL ") + std::to_string(kind.code));
            s.sim.reset();  // unplugged: its trace is complete
            u.firstByte = FirstByteSeconds(FDir / ("unit" + std::to_string(s.unit + 1)) / "trace",
                                           FOptions.baud);
            s.bUnplugged = true;
        } else if (s.bUnplugged && !line.value("present", true)) {  // its port has gone
            TUnitRun& u = FUnits[s.unit];
            u.rearmed = steady::now();
            u.usage = ReadProcUsage(station);
            u.busy = Busy();
            if (++FnDone % 10 == 0) {
                std::printf("  %d of %d units logged, %.0f s\n", FnDone, FOptions.units,
                            Seconds(*u.rearmed - Start));
                std::fflush(stdout);
            }
            s.unit = -1;
            s.nextAt = *u.rearmed;
        }
    }

    // A unit has a generous limit: three times the wire's ideal time and a minute.
    void CheckDeadlines()
    {
        const auto now = steady::now();
        const auto limit = std::chrono::duration_cast<steady::duration>(
            std::chrono::duration<double>(3 * IdealSeconds(FOptions.baud) + 60));
        for (const TSlotBench& s : FSlots) {
            if (s.unit < 0)
                continue;
            const TUnitRun& u = FUnits[s.unit];
            if (!s.bUnplugged && now - u.plugged > limit)
                Fault("unit " + std::to_string(s.unit + 1) + " on " + s.port + ": no result in " +
                      std::to_string(static_cast<int>(Seconds(limit))) + " s");
            if (s.bUnplugged && now - *u.logged > std::chrono::seconds(60))
                Fault(s.port + " still present 60 s after its logger was unplugged");
        }
    }

    TOptions FOptions;
    std::filesystem::path FDir;
    std::vector<TUnitRun> FUnits;
    std::array<TSlotBench, kSlots> FSlots;
    int FnPlugged = 0, FnDone = 0, FnFaults = 0;
};

// Every unit's line in the station log, per slot in the order plugged in; the faults found.
int CheckLog(const std::filesystem::path& log, const TBench& bench)
{
    const std::vector<std::string> ports = bench.Ports();
    std::vector<std::vector<std::pair<bool, int>>> logged(kSlots), expected(kSlots);
    int faults = 0, lines = 0;
    for (const std::string& text : ReadLines(log)) {
        ++lines;
        const json record = json::parse(text, nullptr, false);
        const auto port = std::find(ports.begin(), ports.end(),
                                    record.is_object() ? Text(record, "port") : std::string());
        if (port == ports.end()) {
            std::fprintf(stderr, "bench_station: a log line of no slot: %s\n", text.c_str());
            ++faults;
            continue;
        }
        logged[static_cast<std::size_t>(port - ports.begin())].push_back(Outcome(text));
    }
    for (std::size_t unit = 0; unit < bench.Units().size(); ++unit) {
        const TKind& kind = KindOf(static_cast<int>(unit));
        expected[static_cast<std::size_t>(bench.Units()[unit].slot)].emplace_back(kind.pass,
                                                                                  kind.code);
    }
    for (std::size_t i = 0; i < ports.size(); ++i)
        if (logged[i] != expected[i]) {
            std::fprintf(stderr, "bench_station: the log's records of %s are not its units'\n",
                         ports[i].c_str());
            ++faults;
        }
    std::printf("  station log: %d lines for %zu units\n", lines, bench.Units().size());
    return faults;
}

struct TSpread {
    double min = 0, median = 0, max = 0;
};

TSpread Spread(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// The averages of the station's resident memory, threads, descriptors and busy slots over units.
void PrintUsageRow(const char* name, const std::vector<const TUnitRun*>& units)
{
    double rss = 0, threads = 0, fds = 0, busy = 0;
    for (const TUnitRun* u : units) {
        rss += static_cast<double>(u->usage->rssKb) / 1024.0;
        threads += u->usage->threads;
        fds += u->usage->allFds;
        busy += u->busy;
    }
    const double n = static_cast<double>(units.size());
    std::printf("  %-34s %9.2f MiB %9.2f %9.2f %12.2f\n", name, rss / n, threads / n, fds / n,
                busy / n);
}

void PrintUsage(const char* name, const std::optional<TProcUsage>& u)
{
    if (u)
        std::printf("  %-34s %9.2f MiB %9d %9d %12d\n", name,
                    static_cast<double>(u->rssKb) / 1024.0, u->threads, u->allFds, 0);
}

void PrintFigures(const TBench& bench, const TOptions& o)
{
    const std::vector<TUnitRun>& units = bench.Units();
    std::vector<double> firstByte, gaps;
    double busySeconds = 0, headSeconds = 0, tailSeconds = 0, workSeconds = 0, passSeconds = 0;
    int passed = 0;
    std::vector<steady::time_point> firstPlug(kSlots, bench.End), lastEnd(kSlots, bench.Start);
    std::vector<std::vector<const TUnitRun*>> bySlot(kSlots);
    for (const TUnitRun& u : units) {
        if (u.firstByte)
            firstByte.push_back(*u.firstByte);
        busySeconds += Seconds(*u.logged - u.plugged);
        passed += u.pass ? 1 : 0;
        passSeconds += u.pass ? Seconds(*u.logged - u.plugged) : 0.0;
        // A full update takes the settle time and the wire's ideal time; a faulty unit as long as
        // the station took.
        workSeconds +=
            u.pass ? IdealSeconds(o.baud) + kSettleSeconds : Seconds(*u.logged - u.plugged);
        const auto slot = static_cast<std::size_t>(u.slot);
        firstPlug[slot] = std::min(firstPlug[slot], u.plugged);
        lastEnd[slot] = std::max(lastEnd[slot], *u.logged);
        bySlot[slot].push_back(&u);
    }
    for (std::size_t i = 0; i < kSlots; ++i) {
        headSeconds += Seconds(firstPlug[i] - bench.Start);
        tailSeconds += Seconds(bench.End - lastEnd[i]);
        for (std::size_t k = 0; k + 1 < bySlot[i].size(); ++k)
            gaps.push_back(Seconds(bySlot[i][k + 1]->plugged - *bySlot[i][k]->logged));
    }
    const double wall = Seconds(bench.End - bench.Start);
    const double gapSeconds = std::accumulate(gaps.begin(), gaps.end(), 0.0);
    const double ideal = IdealSeconds(o.baud);

    const TSpread fb = Spread(firstByte);
    std::printf("\nAppearance to first byte sent (%zu units, from the simulators' traces):\n",
                firstByte.size());
    std::printf(
        "  min %.3f s  median %.3f s  max %.3f s; over the %.1f s settle time: median "
        "%.3f s, max %.3f s (target <= 0.3 s)\n",
        fb.min, fb.median, fb.max, kSettleSeconds, fb.median - kSettleSeconds,
        fb.max - kSettleSeconds);

    const double perHour = static_cast<double>(units.size()) * 3600.0 / wall;
    std::printf(
        "\nUnits per hour (%zu units, %d passed, %zu faulty; %d slots; wall %.1f s from "
        "the first plug-in to the last result):\n",
        units.size(), passed, units.size() - static_cast<std::size_t>(passed), kSlots, wall);
    std::printf("  measured                          %8.1f units/h\n", perHour);
    std::printf(
        "  ideal, full updates               %8.1f units/h  (%d x 3600 / %.3f s, the "
        "wire's time of one update at %d baud)\n",
        kSlots * 3600.0 / ideal, kSlots, ideal, o.baud);
    std::printf("  ideal, full updates + settle      %8.1f units/h\n",
                kSlots * 3600.0 / (ideal + kSettleSeconds));
    std::printf(
        "  ideal for this mix                %8.1f units/h  (full updates at the wire's "
        "time + settle, faulty units as long as they took)\n",
        static_cast<double>(units.size()) * 3600.0 / (workSeconds / kSlots));
    std::printf("  measured / ideal for this mix     %8.3f\n", workSeconds / kSlots / wall);
    std::printf(
        "  with every slot busy              %8.1f units/h  (the slots' time less the "
        "staggered start and the drain)\n",
        static_cast<double>(units.size()) * 3600.0 * kSlots / (busySeconds + gapSeconds));
    const double slotSeconds = kSlots * wall;
    const TSpread gap = Spread(gaps);
    std::printf(
        "  the slots' time: units (plug-in to result) %.1f %%, gaps between units %.1f %%, "
        "staggered start %.1f %%, drain %.1f %%\n",
        100 * busySeconds / slotSeconds, 100 * gapSeconds / slotSeconds,
        100 * headSeconds / slotSeconds, 100 * tailSeconds / slotSeconds);
    std::printf(
        "  per unit: plug-in to result %.2f s on average for a full update (wire %.3f s + "
        "settle %.1f s)\n",
        passed > 0 ? passSeconds / passed : 0.0, ideal, kSettleSeconds);
    std::printf(
        "  bench gap, a unit's result to the next plug-in on its slot (unplug, the "
        "station re-arms): min %.3f s  median %.3f s  max %.3f s\n",
        gap.min, gap.median, gap.max);

    std::printf(
        "\nCPU with nothing plugged in: %.3f s in %d s = %.3f %% of one core "
        "(target < 0.1 %%)\n",
        bench.IdleCpuSeconds, o.idleSeconds, 100.0 * bench.IdleCpuSeconds / o.idleSeconds);

    // The first and the last 10 units in the order their slots re-armed.
    std::vector<const TUnitRun*> byEnd;
    for (const TUnitRun& u : units)
        byEnd.push_back(&u);
    std::sort(byEnd.begin(), byEnd.end(),
              [](const TUnitRun* a, const TUnitRun* b) { return *a->rearmed < *b->rearmed; });
    const std::size_t n = std::min<std::size_t>(10, byEnd.size());
    const std::vector<const TUnitRun*> first(byEnd.begin(), byEnd.begin() + static_cast<long>(n));
    const std::vector<const TUnitRun*> last(byEnd.end() - static_cast<long>(n), byEnd.end());
    std::printf("\nThe station process (/proc/PID/status VmRSS, Threads; /proc/PID/fd):\n");
    std::printf("  %-34s %13s %9s %9s %12s\n", "", "resident", "threads", "fds", "busy slots");
    PrintUsage("at arming (nothing plugged in)", bench.ArmedUsage);
    PrintUsageRow("after each of the first 10 units", first);
    PrintUsageRow("after each of the last 10 units", last);
    PrintUsage("after the idle wait", bench.IdleUsage);
    if (bench.ArmedUsage && bench.IdleUsage)
        std::printf(
            "  growth, nothing plugged in, from arming to the idle wait: %+.2f MiB, %+d threads, "
            "%+d fds\n",
            static_cast<double>(bench.IdleUsage->rssKb - bench.ArmedUsage->rssKb) / 1024.0,
            bench.IdleUsage->threads - bench.ArmedUsage->threads,
            bench.IdleUsage->allFds - bench.ArmedUsage->allFds);
    if (bench.IdleUsage)
        std::printf("  peak memory (VmHWM): %.2f MiB\n",
                    static_cast<double>(bench.IdleUsage->peakKb) / 1024.0);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::optional<TOptions> options = ParseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: bench_station [--units N (8 to 1000)] [--baud B (1200 up)] [--idle S "
                     "(1 to 3600)]\n");
        return 2;
    }
    char tmpl[] = "/tmp/vemtra-bench-station-XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        return 2;
    const std::filesystem::path dir = tmpl;
    std::printf(
        "Station with %d slots, %d units on emulated %d-baud wires (every fifth faulty); "
        "ideal time of one update %.3f s\n",
        kSlots, options->units, options->baud, IdealSeconds(options->baud));
    std::fflush(stdout);
    TBench bench(*options, dir);
    bench.Run();
    int faults = bench.Faults();
    if (faults == 0) {
        faults += CheckLog(dir / "station.jsonl", bench);
        int passed = 0;
        for (const TUnitRun& u : bench.Units())
            passed += u.pass ? 1 : 0;
        const int failed = options->units - passed;
        const int expectedStatus = failed > 0 ? 1 : 0;
        std::printf(
            "  station: exit status %d (expected %d); stopped with Pass %d Fail %d "
            "Total %d\n",
            bench.ExitStatus, expectedStatus, bench.Stopped.value("pass", -1),
            bench.Stopped.value("fail", -1), bench.Stopped.value("total", -1));
        if (bench.ExitStatus != expectedStatus || bench.Stopped.value("pass", -1) != passed ||
            bench.Stopped.value("fail", -1) != failed) {
            std::fprintf(stderr,
                         "bench_station: the station's exit status or counters are wrong\n");
            ++faults;
        }
        PrintFigures(bench, *options);
    }
    if (faults == 0)
        std::filesystem::remove_all(dir);
    else
        std::fprintf(stderr, "bench_station: %d faults; the run's files are kept in %s\n", faults,
                     tmpl);
    return faults == 0 ? 0 : 1;
}
