// Station mode on a bench: one `vemtra-update --station` without --port, its device folder a temp
// folder (VEMTRA_DEV_DIR), serving a hub of 32 connectors into which simulated loggers on emulated
// wires are plugged the way USB serial adapters arrive on Linux:
// - the node comes first: <dev>/ttyUSB<n>, the lowest number free, a link to the simulator's pty
//   that the bench makes as soon as the simulator has printed the pty's path;
// - udev's by-id link <dev>/serial/by-id/usb-Vemtra_Logger_<serial>-if00-port0 1.5 s later;
// - a prober holds every fifth new port open for 3 s from its appearance (sleep with the pty on a
//   descriptor), as ModemManager does;
// - on every fifth port the station may not open the node for its first second (a pty of root,
//   mode 0600; then group and mode as a udev rule gives them). Only a station of an ordinary user
//   can see that: when the bench runs as root, the station, the simulators and the prober run as
//   that user (--user, default vemtra-test), and these few simulators as root; otherwise the
//   late permission is left out and said so;
// - every fifth logger is faulty (bad checksums: FAIL 46, or a hang-up: FAIL 11);
// - unplugging: the device goes first (the simulator ends, or hangs up and closes its pty), then
//   its node, the by-id link 0.2 s later (udev again, --by-id-gone MS) and an emptied by-id
//   folder with it; the next logger goes into the connector 0.5 s after the unplug. The kernel
//   gives a closed pty's number to the next pty at once, and the bench sees a hang-up only at its
//   next look (up to 20 ms): a new logger could get the number while the old node still leads to
//   it, which no USB device does (its node goes with it, and a new one takes longer to
//   enumerate). So the bench holds each pty's slave open (its /dev/pts entry still goes with the
//   master) until 0.1 s after it has removed the node. Only where the station runs as another
//   user: a station of root would see the bench as the port's holder.
// Each logger is unplugged once the station has reported its unit. Then a wait with nothing
// plugged in, and Ctrl+C. Prints:
// - the time from a port's appearance to the first byte sent, from each simulator's trace: for
//   ports nobody holds (95th percentile and max against the 1 s settle time); for the late
//   permission ports from the appearance and from the grant; for held ports from the holder's
//   release (the bench's clock just before the kill). The trace's clock starts just before the
//   simulator creates its trace file: a thread of the bench blocked on inotify for that creation
//   maps it onto the bench's clock, late by its wake-up only (so the figures err on the long
//   side by that); where it saw none, the moment the bench saw the pty's path is taken;
// - the units per hour with every slot busy against the ideal for the mix, and overall;
// - the spurious units (records beyond one per logger) and spurious FAILs (a healthy logger
//   recorded FAIL);
// - the CPU share while nothing is plugged in (utime + stime of /proc/PID/stat);
// - the resident memory, threads and descriptors after each of the first and the last 10 units,
//   at arming and after the idle wait.
// It asserts nothing about time; its exit status is 1 when the run itself went wrong: a spurious
// unit or FAIL, a unit without a result, a faulty logger with another result than its fault's, a
// log that does not hold the units' records, or an exit status or counters of the station other
// than those of the units. The station's JSON lines are kept in station.json in the run's folder,
// which is kept when something went wrong or looked odd (a slot line of a name no logger was on,
// a record that names another logger's link).
//
// Usage: bench_station [--slots N] [--units N] [--baud B] [--idle S] [--by-id-gone MS]
//                      [--user NAME]
//                      (default 32 slots, 100 units, 19200 baud, 60 s idle, 200 ms, vemtra-test;
//                      --user - runs everything as the bench's own user)
#include "uBenchSim.h"
#include "uChildProcess.h"
#include "uFd_posix.h"
#include "uParseNumber.h"
#include "uProcUsage.h"
#include "uRunResult.h"
#include "uSimFiles.h"
#include "uWaitQueue.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <mutex>
#include <poll.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;
using json = nlohmann::json;
using std::chrono::milliseconds;

constexpr double kSettleSeconds = 1.0;  // the station's settle time
// Between the first plug-ins of two connectors: the units overlap from the start.
constexpr milliseconds kStagger{1500};
constexpr milliseconds kByIdAfter{1500};  // udev's link after the node
constexpr milliseconds kHeldFor{3000};    // the prober, from the port's appearance
constexpr milliseconds kPermissionAfter{1000};
constexpr milliseconds kSwap{500};             // a logger unplugged to the next plugged in
constexpr milliseconds kNumberFreeAfter{100};  // a pty's number after its node has gone
// The bench's longest wait for the station's next line: its timed steps come this punctually.
constexpr milliseconds kTick{20};

double Seconds(steady::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// What a logger is and what the station must record for it.
struct TKind {
    const char* name;
    std::vector<std::string> flags;
    bool pass;
    int code;
};

const TKind kHealthy{"healthy", {}, true, 0};
// Every fifth logger is faulty, the two kinds in turn.
const TKind kFaulty[] = {
    {"bad checksums", {"--bad-checksum", "-1"}, false, 46},
    {"hangs up after 150 lines", {"--hang-up-after", "150"}, false, 11},
};

const TKind& KindOf(int unit)
{
    return unit % 5 == 4 ? kFaulty[(unit / 5) % 2] : kHealthy;
}

// How a port comes: ready at once, held by a prober, or not to be opened by the station's user
// for its first second.
enum class TArrival { Plain, Held, LatePermission };

TArrival ArrivalOf(int unit, bool bLatePermission)
{
    return unit % 5 == 2                      ? TArrival::Held
           : unit % 5 == 1 && bLatePermission ? TArrival::LatePermission
                                              : TArrival::Plain;
}

// The account the station, the simulators and the prober run as (nothing: the bench's own).
struct TAccount {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
};

// The command that runs exe as the account, or exe itself.
std::pair<std::string, std::vector<std::string>> As(const std::optional<TAccount>& account,
                                                    const std::string& exe,
                                                    std::vector<std::string> args)
{
    if (!account)
        return {exe, std::move(args)};
    std::vector<std::string> all{"--reuid=" + std::to_string(account->uid),
                                 "--regid=" + std::to_string(account->gid), "--clear-groups", exe};
    all.insert(all.end(), args.begin(), args.end());
    return {"/usr/bin/setpriv", std::move(all)};
}

// One simulated logger: its names, what happened to it when, and what the station said of it.
struct TLogger {
    int slot = -1;
    TArrival arrival = TArrival::Plain;
    std::string node, byId, pty;
    int ttyNumber = -1;
    steady::time_point started;  // the simulator was started
    steady::time_point seen;     // the bench saw its pty's path (its trace's clock started before)
    std::optional<steady::time_point> traceMade;  // its trace file was created (as seen)
    steady::time_point plugged;                   // its node exists
    std::optional<steady::time_point> byIdMade, granted, released, result, unplugged;
    int records = 0;    // the station's unit lines for it
    bool pass = false;  // its first record's
    int code = -1;
    bool bAdapterNamed = false;  // its first record names its by-id link as the adapter
    std::optional<steady::time_point> firstByte;        // sent, mapped from the trace's clock
    bool bShownHeld = false, bShownPermission = false;  // the station's slot lines said so
    std::optional<TProcUsage> usage;                    // the station's, once it was unplugged
    int busy = 0;                                       // the connectors with a logger then
};

// A connector of the hub: the logger in it and what runs beside it.
struct TConnector {
    int logger = -1;
    std::unique_ptr<TSimProcess> sim;
    std::unique_ptr<TChildProcess> holder;
    steady::time_point nextAt;  // when the next logger goes in
};

// When each simulator created its trace file, as a thread blocked on inotify on the units'
// folders saw it: the trace's clock starts just before, so this puts the trace's times on the
// bench's clock, late by the thread's wake-up only.
class TTraceStarts {
public:
    TTraceStarts() : FInotify(inotify_init1(IN_CLOEXEC))
    {
        int p[2];
        if (FInotify < 0 || pipe2(p, O_CLOEXEC) != 0)
            return;
        FWakeRead = p[0];
        FWakeWrite = p[1];
        FThread = std::thread([this] { Run(); });
    }
    ~TTraceStarts()
    {
        if (FThread.joinable()) {
            const char c = 0;
            if (write(FWakeWrite, &c, 1) < 0) {
            }
            FThread.join();
        }
        for (int fd : {FInotify, FWakeRead, FWakeWrite})
            if (fd >= 0)
                close(fd);
    }
    TTraceStarts(const TTraceStarts&) = delete;
    TTraceStarts& operator=(const TTraceStarts&) = delete;

    // Watches the folder of unit for its trace file (before its simulator starts).
    void Watch(const fs::path& dir, int unit)
    {
        const int wd = FInotify < 0 ? -1 : inotify_add_watch(FInotify, dir.c_str(), IN_CREATE);
        const std::lock_guard<std::mutex> lock(FMutex);
        if (wd >= 0)
            FUnits[wd] = unit;
    }
    std::optional<steady::time_point> Made(int unit)
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        const auto it = FMade.find(unit);
        return it == FMade.end() ? std::nullopt : std::optional(it->second);
    }

private:
    void Run()
    {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            pollfd fds[2] = {{FInotify, POLLIN, 0}, {FWakeRead, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0)
                continue;
            const auto now = steady::now();  // before reading: the events came before it
            if (fds[1].revents != 0)
                return;
            const ssize_t n = read(FInotify, buffer, sizeof buffer);
            const std::lock_guard<std::mutex> lock(FMutex);
            for (ssize_t at = 0; n > 0 && at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                const auto unit = FUnits.find(e->wd);
                if (unit == FUnits.end() || e->len == 0 || std::string(e->name) != "trace")
                    continue;
                FMade.emplace(unit->second, now);
                inotify_rm_watch(FInotify, e->wd);
                FUnits.erase(unit);
            }
        }
    }

    int FInotify, FWakeRead = -1, FWakeWrite = -1;
    std::mutex FMutex;
    std::map<int, int> FUnits;  // watch -> unit
    std::map<int, steady::time_point> FMade;
    std::thread FThread;
};

// The station process, its stdout read line by line on a thread of its own (nothing as item: its
// output ended), each line also kept in a file. Ending it ends the process first, so that the
// reader sees the end of the output.
class TStationProcess {
public:
    TStationProcess(const std::pair<std::string, std::vector<std::string>>& command,
                    const std::string& errFile, const std::string& linesFile)
        : FChild(command.first, command.second, TChildStdio{false, "", errFile, true}),
          FFile(std::fopen(linesFile.c_str(), "w"))
    {
        if (!FChild.Started())
            return;
        FReader = std::thread([this] {
            for (std::string line; FChild.ReadLine(line);) {
                if (FFile) {
                    std::fprintf(FFile, "%s\n", line.c_str());
                    std::fflush(FFile);
                }
                FLines.Push(line);
            }
            FLines.Push(std::nullopt);
        });
    }
    ~TStationProcess()
    {
        if (FReader.joinable()) {
            FChild.End();
            FReader.join();
        }
        if (FFile)
            std::fclose(FFile);
    }
    TStationProcess(const TStationProcess&) = delete;
    TStationProcess& operator=(const TStationProcess&) = delete;

    TChildProcess& Child() { return FChild; }
    pid_t Pid() const { return static_cast<pid_t>(FChild.Id()); }
    // The next line as JSON (a null value for a line that is not), nothing when none came within
    // timeout; Ended() once the output has ended.
    std::optional<json> Next(milliseconds timeout)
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
    std::FILE* FFile;
    TWaitQueue<std::optional<std::string>> FLines;
    std::thread FReader;
    bool FbEnded = false;
};

std::string Text(const json& o, const char* key)
{
    const auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The time from the simulator's start to the first byte it received: its trace's first received
// unit less its bytes' wire time.
std::optional<double> FirstByteSeconds(const fs::path& trace, int baud)
{
    for (const TSimTraceLine& line : ReadSimTrace(trace))
        if (line.dir == "RX" || line.dir == "RX?")
            return static_cast<double>(line.ms) / 1000.0 -
                   static_cast<double>(SimTraceBytes(line)) * 10.0 / baud;
    return std::nullopt;
}

struct TOptions {
    int slots = 32;
    int units = 100;
    int baud = 19200;
    int idleSeconds = 60;
    int byIdGoneMs = 200;  // udev's removal of the by-id link after the node's
    std::string user = "vemtra-test";
};

std::optional<TOptions> ParseOptions(int argc, char** argv)
{
    TOptions o;
    if (argc % 2 == 0)
        return std::nullopt;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--user") {
            o.user = argv[i + 1];
            continue;
        }
        int* field = name == "--slots"        ? &o.slots
                     : name == "--units"      ? &o.units
                     : name == "--baud"       ? &o.baud
                     : name == "--idle"       ? &o.idleSeconds
                     : name == "--by-id-gone" ? &o.byIdGoneMs
                                              : nullptr;
        const auto [lo, hi] = name == "--slots"        ? std::pair(1, 256)
                              : name == "--units"      ? std::pair(1, 10000)
                              : name == "--baud"       ? std::pair(1200, 4000000)
                              : name == "--by-id-gone" ? std::pair(0, 60000)
                                                       : std::pair(1, 3600);
        const std::optional<int> value = ParseBoundedInt<int>(argv[i + 1], lo, hi);
        if (!field || !value)
            return std::nullopt;
        *field = *value;
    }
    if (o.units < o.slots)
        return std::nullopt;
    return o;
}

// The run: every logger plugged in, reported and unplugged; faults are counted.
class TBench {
public:
    TBench(const TOptions& options, const fs::path& dir, std::optional<TAccount> account)
        : FOptions(options),
          FDir(dir),
          FDev(dir / "dev"),
          FAccount(std::move(account)),
          FLoggers(static_cast<std::size_t>(options.units)),
          FConnectors(static_cast<std::size_t>(options.slots))
    {
    }

    int Faults() const { return FnFaults; }
    const std::vector<TLogger>& Loggers() const { return FLoggers; }
    bool LatePermission() const { return FAccount.has_value(); }
    std::optional<TProcUsage> ArmedUsage, IdleUsage;
    double IdleCpuSeconds = -1;
    steady::time_point Start, End;
    int ExitStatus = -1;
    json Stopped;
    int UnitLines = 0, PassLines = 0;  // every unit line of the station
    int SpuriousUnits = 0, SpuriousFails = 0;
    int StaleSlotLines = 0;  // slot lines of a port that no logger had then
    int ForeignNames = 0;    // a record's port or adapter: another logger's by-id link
    std::set<std::string> StaleStates;

    void Run()
    {
        MakeFolder(FDir);
        MakeFolder(FDev);
        // A claim folder of its own, so that a station of this user elsewhere does not refuse it.
        const fs::path claims = FDir / "claims";
        MakeFolder(claims);
        fs::permissions(claims, fs::perms::owner_all);
        setenv("VEMTRA_CLAIM_DIR", claims.c_str(), 1);
        std::vector<std::string> args{"--station", "--json", "--log",
                                      (FDir / "station.jsonl").string()};
        TStationProcess station(As(FAccount, VEMTRA_UPDATE_PATH, args),
                                (FDir / "station.err").string(), (FDir / "station.json").string());
        if (!station.Child().Started())
            return Fault("cannot start " + std::string(VEMTRA_UPDATE_PATH) + ": " +
                         station.Child().StartError());
        FStationPid = station.Pid();
        if (!WaitFor(station, "armed", std::chrono::seconds(60)))
            return Fault("the station was not armed within 60 s");
        // Its watch of the ports starts just after the "armed" line.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ArmedUsage = ReadProcUsage(station.Pid());

        Start = steady::now();
        for (std::size_t i = 0; i < FConnectors.size(); ++i)
            FConnectors[i].nextAt = Start + static_cast<int>(i) * kStagger;
        while (FnDone < FOptions.units && FnFaults == 0) {
            Step(station);
            CheckDeadlines();
        }
        End = steady::now();
        for (int i = 0; i < FOptions.slots; ++i)
            Unplug(i);
        while ((!FByIdGone.empty() || !FNumberFree.empty()) && FnFaults == 0)
            Step(station);
        if (FnFaults > 0)
            return;

        std::printf("  all %d units reported; %d s with nothing plugged in...\n", FOptions.units,
                    FOptions.idleSeconds);
        std::fflush(stdout);
        const auto before = ReadProcStat(station.Pid());
        const auto idleEnd = steady::now() + std::chrono::seconds(FOptions.idleSeconds);
        while (steady::now() < idleEnd && !station.Ended())
            if (const auto line = station.Next(std::chrono::ceil<milliseconds>(
                    std::max(idleEnd - steady::now(), steady::duration::zero()))))
                OnLine(*line);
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
    // A folder of the run, the account's so that its processes write there.
    void MakeFolder(const fs::path& path)
    {
        fs::create_directories(path);
        if (FAccount && chown(path.c_str(), FAccount->uid, FAccount->gid) != 0)
            Fault("cannot give " + path.string() + " to " + FAccount->name);
    }

    // The timed steps due now, then the station's next line (waiting up to kTick).
    void Step(TStationProcess& station)
    {
        DoDue(steady::now());
        const auto line = station.Next(kTick);
        if (station.Ended())
            return Fault("the station ended during the run");
        if (line)
            OnLine(*line);
    }

    // Reads lines until one of type comes; false when none did within timeout.
    bool WaitFor(TStationProcess& station, const char* type, std::chrono::seconds timeout)
    {
        const auto deadline = steady::now() + timeout;
        while (steady::now() < deadline && !station.Ended())
            if (const auto line = station.Next(milliseconds(250))) {
                if (Text(*line, "type") == type) {
                    if (Text(*line, "type") == "stopped")
                        Stopped = *line;
                    return true;
                }
                OnLine(*line);
            }
        return false;
    }

    int Busy() const
    {
        return static_cast<int>(std::count_if(FConnectors.begin(), FConnectors.end(),
                                              [](const TConnector& c) { return c.logger >= 0; }));
    }

    // The lowest ttyUSB number free, as the kernel gives them.
    int FreeTtyNumber() const
    {
        for (int n = 0;; ++n)
            if (!FTtyInUse.count(n))
                return n;
    }

    void DoDue(steady::time_point now)
    {
        for (TConnector& c : FConnectors) {
            if (c.logger < 0)
                continue;
            TLogger& l = FLoggers[static_cast<std::size_t>(c.logger)];
            // A logger that hung up has closed its pty: the device has gone, its node goes (before
            // a new logger may take the pty's number).
            if (!FRemovedNodes.count(c.logger) && access(l.pty.c_str(), F_OK) != 0)
                RemoveNode(c.logger);
            if (!l.byIdMade && !FRemovedNodes.count(c.logger) && now - l.plugged >= kByIdAfter)
                MakeById(l);
            if (l.arrival == TArrival::LatePermission && !l.granted &&
                now - l.plugged >= kPermissionAfter)
                Grant(l);
            if (c.holder && !l.released && now - l.plugged >= kHeldFor) {
                l.released = steady::now();  // the release comes just after
                c.holder->Kill();
                c.holder->Wait();
                c.holder.reset();
            }
        }
        for (auto it = FByIdGone.begin(); it != FByIdGone.end();)
            if (now >= it->first) {
                RemoveById(it->second);
                it = FByIdGone.erase(it);
            } else {
                ++it;
            }
        for (auto it = FNumberFree.begin(); it != FNumberFree.end();)
            if (now >= it->first) {
                FNumberHolds.erase(it->second);
                it = FNumberFree.erase(it);
            } else {
                ++it;
            }
        for (int i = 0; i < FOptions.slots && FnFaults == 0 && FnPlugged < FOptions.units; ++i)
            if (FConnectors[static_cast<std::size_t>(i)].logger < 0 &&
                now >= FConnectors[static_cast<std::size_t>(i)].nextAt)
                Plug(i);
    }

    void Plug(int i)
    {
        TConnector& c = FConnectors[static_cast<std::size_t>(i)];
        const int unit = FnPlugged++;
        TLogger& l = FLoggers[static_cast<std::size_t>(unit)];
        const fs::path dir = FDir / ("unit" + std::to_string(unit + 1));
        MakeFolder(dir);
        l.slot = i;
        l.arrival = ArrivalOf(unit, LatePermission());
        l.ttyNumber = FreeTtyNumber();
        FTtyInUse.insert(l.ttyNumber);
        l.node = (FDev / ("ttyUSB" + std::to_string(l.ttyNumber))).string();
        char serial[16];
        std::snprintf(serial, sizeof serial, "VT%06d", unit + 1);
        l.byId = (FDev / "serial" / "by-id" /
                  ("usb-Vemtra_Logger_" + std::string(serial) + "-if00-port0"))
                     .string();
        std::vector<std::string> flags = BenchSimFlags(dir, FOptions.baud);
        // The info word names the logger in the station's records.
        flags.insert(flags.end(), {"--info", std::to_string(unit + 1)});
        const TKind& kind = KindOf(unit);
        flags.insert(flags.end(), kind.flags.begin(), kind.flags.end());
        // A pty is its maker's, mode 0600: the late permission's simulator runs as root.
        const auto [exe, args] = As(l.arrival == TArrival::LatePermission ? std::nullopt : FAccount,
                                    VEMTRA_SIM_PATH, flags);
        FTraceStarts.Watch(dir, unit);
        l.started = steady::now();
        try {
            c.sim = std::make_unique<TSimProcess>(exe, dir, args);
        } catch (const std::exception& e) {
            return Fault(e.what());
        }
        l.seen = steady::now();
        l.pty = c.sim->Port();
        if (FAccount) {
            auto hold = std::make_unique<TFd>(
                open(l.pty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
            if (hold->Get() < 0)
                return Fault("cannot open " + l.pty + ": " + std::strerror(errno));
            FNumberHolds[unit] = std::move(hold);
        }
        if (symlink(l.pty.c_str(), l.node.c_str()) != 0)
            return Fault("cannot make " + l.node + ": " + std::strerror(errno));
        l.plugged = steady::now();
        c.logger = unit;
        FOwner[l.node] = unit;
        FLastOwner[l.node] = unit;
        if (l.arrival == TArrival::Held) {
            const auto [holderExe, holderArgs] =
                As(FAccount, "/bin/sh", {"-c", "exec sleep 3600 3<>\"$1\"", "sh", l.pty});
            c.holder =
                std::make_unique<TChildProcess>(holderExe, holderArgs,
                                                TChildStdio{false, (dir / "holder.out").string(),
                                                            (dir / "holder.err").string(), true});
            if (!c.holder->Started())
                Fault("cannot start the prober: " + c.holder->StartError());
        }
    }

    void MakeById(TLogger& l)
    {
        std::error_code ec;
        fs::create_directories(fs::path(l.byId).parent_path(), ec);
        fs::create_symlink(l.pty, l.byId, ec);
        if (ec)
            return Fault("cannot make " + l.byId + ": " + ec.message());
        l.byIdMade = steady::now();
        FOwner[l.byId] = static_cast<int>(&l - FLoggers.data());
        FLastOwner[l.byId] = FOwner[l.byId];
    }

    void Grant(TLogger& l)
    {
        if (chown(l.pty.c_str(), static_cast<uid_t>(-1), FAccount->gid) != 0 ||
            chmod(l.pty.c_str(), 0660) != 0)
            return Fault("cannot grant " + l.pty + " to group " + FAccount->name);
        l.granted = steady::now();
    }

    void RemoveNode(int unit)
    {
        const TLogger& l = FLoggers[static_cast<std::size_t>(unit)];
        unlink(l.node.c_str());
        FRemovedNodes.insert(unit);
        FOwner.erase(l.node);
        if (l.byIdMade)
            FByIdGone.emplace(steady::now() + milliseconds(FOptions.byIdGoneMs), unit);
        if (FNumberHolds.count(unit))
            FNumberFree.emplace(steady::now() + kNumberFreeAfter, unit);
    }

    void RemoveById(int unit)
    {
        const TLogger& l = FLoggers[static_cast<std::size_t>(unit)];
        unlink(l.byId.c_str());
        FOwner.erase(l.byId);
        // udev takes an emptied folder away with its last link.
        std::error_code ec;
        const fs::path byId = fs::path(l.byId).parent_path();
        if (fs::is_empty(byId, ec) && !ec)
            fs::remove(byId, ec);
        if (fs::is_empty(byId.parent_path(), ec) && !ec)
            fs::remove(byId.parent_path(), ec);
    }

    // The connector's logger out: the node at once, the simulator ended, its by-id link shortly.
    void Unplug(int i)
    {
        TConnector& c = FConnectors[static_cast<std::size_t>(i)];
        if (c.logger < 0)
            return;
        const int unit = c.logger;
        TLogger& l = FLoggers[static_cast<std::size_t>(unit)];
        c.holder.reset();
        c.sim.reset();  // the device goes; its trace is complete
        if (!FRemovedNodes.count(unit))
            RemoveNode(unit);
        FTtyInUse.erase(l.ttyNumber);
        l.unplugged = steady::now();
        l.traceMade = FTraceStarts.Made(unit);
        if (const auto first = FirstByteSeconds(
                FDir / ("unit" + std::to_string(unit + 1)) / "trace", FOptions.baud))
            l.firstByte =
                l.traceMade.value_or(l.seen) +
                std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(*first));
        c.logger = -1;
        c.nextAt = *l.unplugged + kSwap;
    }

    // The logger a line is about: the info word its unit read, else the one that has (or last
    // had) the port's name; -1 none.
    int LoggerOf(const json& line) const
    {
        const auto logger = line.find("logger");
        if (logger != line.end() && logger->is_object()) {
            const auto info = logger->find("info");
            if (info != logger->end() && info->is_number_integer()) {
                const int n = info->get<int>();
                if (n >= 1 && n <= FOptions.units)
                    return n - 1;
            }
        }
        const std::string port = Text(line, "port");
        if (const auto it = FOwner.find(port); it != FOwner.end())
            return it->second;
        if (const auto it = FLastOwner.find(port); it != FLastOwner.end())
            return it->second;
        return -1;
    }

    void OnLine(const json& line)
    {
        if (!line.is_object())
            return;
        const std::string type = Text(line, "type");
        if (type == "slot")
            return OnSlotLine(line);
        if (type != "unit")
            return;
        ++UnitLines;
        const std::optional<TRunResult> r = RunResultFromJson(line);
        const bool pass = r && r->Pass();
        const int code = r ? r->code.value_or(-1) : -1;
        PassLines += pass ? 1 : 0;
        const int unit = LoggerOf(line);
        const std::string what = Text(line, "port") + ": " + (pass ? "PASS " : "FAIL ") +
                                 std::to_string(code) + " " + (r ? r->text : std::string());
        if (unit < 0 || FLoggers[static_cast<std::size_t>(unit)].records > 0) {
            ++SpuriousUnits;
            std::fprintf(stderr, "bench_station: spurious unit%s: %s\n",
                         unit < 0 ? " of no logger"
                                  : (" of logger " + std::to_string(unit + 1) + ", again").c_str(),
                         what.c_str());
            return;
        }
        TLogger& l = FLoggers[static_cast<std::size_t>(unit)];
        ++l.records;
        l.result = steady::now();
        l.pass = pass;
        l.code = code;
        l.bAdapterNamed = Text(line, "adapter") == l.byId;
        for (const char* key : {"port", "adapter"})
            if (const auto it = FLastOwner.find(Text(line, key));
                it != FLastOwner.end() && it->second != unit &&
                it->first == FLoggers[static_cast<std::size_t>(it->second)].byId) {
                ++ForeignNames;
                std::fprintf(
                    stderr,
                    "bench_station: the record of logger %d names logger %d's link as its %s\n",
                    unit + 1, it->second + 1, key);
            }
        const TKind& kind = KindOf(unit);
        if (kind.pass && !pass) {
            ++SpuriousFails;
            std::fprintf(stderr, "bench_station: spurious FAIL of healthy logger %d: %s\n",
                         unit + 1, what.c_str());
        } else if (pass != kind.pass || code != kind.code) {
            Fault("logger " + std::to_string(unit + 1) + " (" + kind.name + "): " + what +
                  ", expected " + (kind.pass ? "PASS " : "FAIL ") + std::to_string(kind.code));
        }
        if (l.slot >= 0 && FConnectors[static_cast<std::size_t>(l.slot)].logger == unit) {
            Unplug(l.slot);
            l.usage = ReadProcUsage(FStationPid);
            l.busy = Busy();
            if (++FnDone % 10 == 0) {
                std::printf("  %d of %d units reported, %.0f s\n", FnDone, FOptions.units,
                            Seconds(*l.unplugged - Start));
                std::fflush(stdout);
            }
        }
    }

    void OnSlotLine(const json& line)
    {
        const std::string port = Text(line, "port");
        const std::string state = Text(line, "state");
        const auto now = FOwner.find(port);
        const auto last = FLastOwner.find(port);
        const int owner = now != FOwner.end()        ? now->second
                          : last != FLastOwner.end() ? last->second
                                                     : -1;
        // After its unit's result a logger's slot only shows that result: a slot that settles,
        // waits or opens under the name of a logger that has been unplugged (a link whose device
        // has gone), or of none, is one the station should not have.
        const bool bActive = state != "waiting" && state != "pass" && state != "fail";
        if (owner < 0 || (bActive && FLoggers[static_cast<std::size_t>(owner)].unplugged)) {
            if (bActive) {
                ++StaleSlotLines;
                StaleStates.insert(state);
            }
            return;
        }
        TLogger& l = FLoggers[static_cast<std::size_t>(owner)];
        if (state == "held") {
            const std::string waitsFor = Text(line, "waits_for");
            l.bShownHeld |= waitsFor.rfind("sleep (pid ", 0) == 0;
            l.bShownPermission |= waitsFor == "permission to open it";
        }
    }

    // A logger has a generous limit: three times the wire's ideal time and a minute.
    void CheckDeadlines()
    {
        const auto now = steady::now();
        const auto limit = std::chrono::duration_cast<steady::duration>(
            std::chrono::duration<double>(3 * IdealSeconds(FOptions.baud) + 60));
        for (const TConnector& c : FConnectors) {
            if (c.logger < 0)
                continue;
            const TLogger& l = FLoggers[static_cast<std::size_t>(c.logger)];
            if (now - l.plugged > limit)
                Fault("logger " + std::to_string(c.logger + 1) + " on " + l.node + " (" + l.pty +
                      "): no unit reported in " + std::to_string(static_cast<int>(Seconds(limit))) +
                      " s; the station's lines are in " + (FDir / "station.json").string());
        }
    }

    TOptions FOptions;
    fs::path FDir, FDev;
    std::optional<TAccount> FAccount;
    std::vector<TLogger> FLoggers;
    std::vector<TConnector> FConnectors;
    std::set<int> FTtyInUse;
    std::set<int> FRemovedNodes;                         // loggers whose node has gone
    std::multimap<steady::time_point, int> FByIdGone;    // by-id links to remove, when
    std::map<int, std::unique_ptr<TFd>> FNumberHolds;    // each logger's pty slave, held open
    std::multimap<steady::time_point, int> FNumberFree;  // when to let a number go
    TTraceStarts FTraceStarts;
    std::map<std::string, int> FOwner;      // each name present: its logger
    std::map<std::string, int> FLastOwner;  // each name ever: its last logger
    pid_t FStationPid = 0;
    int FnPlugged = 0, FnDone = 0, FnFaults = 0;
};

// The station log against the units: as many records as unit lines, each logger's first the
// result it was reported with. The faults found.
int CheckLog(const fs::path& log, const TBench& bench)
{
    int faults = 0, lines = 0;
    std::map<int, int> byInfo;
    for (const std::string& text : ReadLines(log)) {
        ++lines;
        const json record = json::parse(text, nullptr, false);
        if (!record.is_object() || !RunResultFromJson(record)) {
            std::fprintf(stderr, "bench_station: a log line that is no record: %s\n", text.c_str());
            ++faults;
            continue;
        }
        const auto logger = record.find("logger");
        if (logger != record.end() && logger->is_object() && logger->contains("info") &&
            (*logger)["info"].is_number_integer())
            ++byInfo[(*logger)["info"].get<int>()];
    }
    if (lines != bench.UnitLines) {
        std::fprintf(stderr, "bench_station: %d log records for %d unit lines\n", lines,
                     bench.UnitLines);
        ++faults;
    }
    for (const auto& [info, n] : byInfo)
        if (n > 1) {
            std::fprintf(stderr, "bench_station: %d log records of logger %d\n", n, info);
            ++faults;
        }
    std::printf("  station log: %d records for %zu loggers\n", lines, bench.Loggers().size());
    return faults;
}

struct TSpread {
    std::size_t n = 0;
    double min = 0, median = 0, p95 = 0, max = 0;
};

TSpread Spread(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    // The 95th percentile by nearest rank.
    const auto rank = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(v.size())));
    return {v.size(), v.front(), v[v.size() / 2], v[std::max<std::size_t>(rank, 1) - 1], v.back()};
}

void PrintSpread(const char* name, const TSpread& s, const char* note)
{
    if (s.n == 0) {
        std::printf("  %-44s none\n", name);
        return;
    }
    std::printf("  %-44s %3zu  min %.3f  median %.3f  p95 %.3f  max %.3f s  %s\n", name, s.n, s.min,
                s.median, s.p95, s.max, note);
}

// The averages of the station's resident memory, threads, descriptors and busy connectors.
void PrintUsageRow(const char* name, const std::vector<const TLogger*>& loggers)
{
    double rss = 0, threads = 0, fds = 0, busy = 0;
    int n = 0;
    for (const TLogger* l : loggers) {
        if (!l->usage)
            continue;
        rss += static_cast<double>(l->usage->rssKb) / 1024.0;
        threads += l->usage->threads;
        fds += l->usage->allFds;
        busy += l->busy;
        ++n;
    }
    if (n == 0)
        return;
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
    const std::vector<TLogger>& loggers = bench.Loggers();
    const double ideal = IdealSeconds(o.baud);
    const double heldSeconds = std::chrono::duration<double>(kHeldFor).count();
    const double swapSeconds = std::chrono::duration<double>(kSwap).count();

    // Appearance (or release, or grant) to the first byte sent.
    std::vector<double> plain, late, lateFromGrant, held, heldFromRelease;
    int shownHeld = 0, shownPermission = 0, nHeld = 0, nLate = 0;
    int mapped = 0;         // traces put on the bench's clock at their file's creation
    double madeToSeen = 0;  // the most that was before the bench saw the pty
    for (const TLogger& l : loggers) {
        mapped += l.traceMade ? 1 : 0;
        if (l.traceMade)
            madeToSeen = std::max(madeToSeen, Seconds(l.seen - *l.traceMade));
        nHeld += l.arrival == TArrival::Held ? 1 : 0;
        nLate += l.arrival == TArrival::LatePermission ? 1 : 0;
        shownHeld += l.bShownHeld ? 1 : 0;
        shownPermission += l.bShownPermission ? 1 : 0;
        if (!l.firstByte)
            continue;
        const double fromNode = Seconds(*l.firstByte - l.plugged);
        switch (l.arrival) {
        case TArrival::Plain:
            plain.push_back(fromNode);
            break;
        case TArrival::LatePermission:
            late.push_back(fromNode);
            if (l.granted)
                lateFromGrant.push_back(Seconds(*l.firstByte - *l.granted));
            break;
        case TArrival::Held:
            held.push_back(fromNode);
            if (l.released)
                heldFromRelease.push_back(Seconds(*l.firstByte - *l.released));
            break;
        }
    }
    std::printf("\nAppearance of the node to the first byte sent (from the simulators' traces):\n");
    char target[96];
    std::snprintf(target, sizeof target, "(target <= settle + 0.3 = %.1f s)", kSettleSeconds + 0.3);
    PrintSpread("ports nobody holds, permitted at once", Spread(plain), target);
    if (bench.LatePermission()) {
        PrintSpread("ports permitted 1 s late, from appearance", Spread(late), "");
        PrintSpread("  the same from the grant", Spread(lateFromGrant), "(rechecked every 0.25 s)");
    }
    PrintSpread("held ports, from appearance", Spread(held), "");
    PrintSpread("held ports, from the holder's release", Spread(heldFromRelease),
                "(rechecked every 0.25 s)");
    std::printf(
        "  (a trace's clock put on the bench's where a watching thread saw the trace file made: "
        "%d of %zu; the bench read the pty's path up to %.3f s after that)\n",
        mapped, loggers.size(), madeToSeen);
    std::printf("  the station showed \"waiting for sleep (pid N)\" on %d of %d held ports",
                shownHeld, nHeld);
    if (bench.LatePermission())
        std::printf(", \"waiting for permission to open it\" on %d of %d late ones",
                    shownPermission, nLate);
    std::printf("\n");

    // The time each connector was in use: from its first plug-in to its last result, units and
    // the gaps between them; against the ideal of the same units back to back.
    double busySeconds = 0, gapSeconds = 0, headSeconds = 0, tailSeconds = 0, workSeconds = 0;
    double passSeconds = 0;
    int passed = 0, gaps = 0, adapterNamed = 0;
    std::vector<std::vector<const TLogger*>> bySlot(static_cast<std::size_t>(o.slots));
    for (const TLogger& l : loggers) {
        const double took = Seconds(*l.result - l.plugged);
        busySeconds += took;
        passed += l.pass ? 1 : 0;
        passSeconds += l.pass ? took : 0.0;
        adapterNamed += l.bAdapterNamed ? 1 : 0;
        // A full update waits for the settle time (a held port for its holder) and takes the
        // wire's ideal time; a faulty unit as long as the station took.
        const double wait = l.arrival == TArrival::Held ? heldSeconds : kSettleSeconds;
        workSeconds += KindOf(static_cast<int>(&l - loggers.data())).pass ? wait + ideal : took;
        bySlot[static_cast<std::size_t>(l.slot)].push_back(&l);
    }
    std::vector<double> gapList;
    for (const auto& slot : bySlot) {
        if (slot.empty())
            continue;
        headSeconds += Seconds(slot.front()->plugged - bench.Start);
        tailSeconds += Seconds(bench.End - *slot.back()->result);
        for (std::size_t k = 0; k + 1 < slot.size(); ++k) {
            gapList.push_back(Seconds(slot[k + 1]->plugged - *slot[k]->result));
            ++gaps;
        }
    }
    gapSeconds = std::accumulate(gapList.begin(), gapList.end(), 0.0);
    const double wall = Seconds(bench.End - bench.Start);
    const double n = static_cast<double>(loggers.size());
    const double busyRate = n * 3600.0 * o.slots / (busySeconds + gapSeconds);
    const double idealRate = n * 3600.0 * o.slots / (workSeconds + gaps * swapSeconds);

    std::printf(
        "\nUnits per hour (%zu units, %d passed, %zu faulty; %d slots; wall %.1f s from the first "
        "plug-in to the last result):\n",
        loggers.size(), passed, loggers.size() - static_cast<std::size_t>(passed), o.slots, wall);
    std::printf(
        "  with every slot busy                %8.1f units/h  (the slots' time less the "
        "staggered start and the drain)\n",
        busyRate);
    std::printf(
        "  ideal for this mix                  %8.1f units/h  (full updates: settle, or a held "
        "port's 3 s, + the wire's %.3f s at %d baud; faulty units as long as they took; %.1f s "
        "to swap loggers)\n",
        idealRate, ideal, o.baud, swapSeconds);
    std::printf("  with every slot busy / ideal        %8.3f  (target >= 0.97)\n",
                busyRate / idealRate);
    std::printf(
        "  overall                             %8.1f units/h  (%d slots x 3600 / %.3f s "
        "full updates would be %.1f)\n",
        n * 3600.0 / wall, o.slots, ideal, o.slots * 3600.0 / ideal);
    const double slotSeconds = o.slots * wall;
    std::printf(
        "  the slots' time: units (plug-in to result) %.1f %%, gaps between units %.1f %%, "
        "staggered start %.1f %%, drain %.1f %%\n",
        100 * busySeconds / slotSeconds, 100 * gapSeconds / slotSeconds,
        100 * headSeconds / slotSeconds, 100 * tailSeconds / slotSeconds);
    std::printf(
        "  per unit: plug-in to result %.2f s on average for a full update (wire %.3f s + "
        "settle %.1f s; held ports 3 s)\n",
        passed > 0 ? passSeconds / passed : 0.0, ideal, kSettleSeconds);
    const TSpread gap = Spread(gapList);
    std::printf(
        "  a unit's result to the next plug-in on its slot (unplug, %.1f s swap): min %.3f s  "
        "median %.3f s  max %.3f s\n",
        swapSeconds, gap.min, gap.median, gap.max);

    std::printf("\nRecords:\n");
    std::printf("  spurious units (records beyond one per logger)   %d  (must be 0)\n",
                bench.SpuriousUnits);
    std::printf("  spurious FAILs (a healthy logger recorded FAIL)  %d  (must be 0)\n",
                bench.SpuriousFails);
    std::string states;
    for (const std::string& s : bench.StaleStates)
        states += (states.empty() ? "" : ", ") + s;
    std::printf("  slot lines of a port no logger was on            %d%s%s%s\n",
                bench.StaleSlotLines, states.empty() ? "" : " (", states.c_str(),
                states.empty() ? "" : ")");
    std::printf(
        "  records naming the logger's by-id link as adapter: %d of %zu (the link comes "
        "%.1f s after the node)\n",
        adapterNamed, loggers.size(), std::chrono::duration<double>(kByIdAfter).count());
    std::printf("  records naming another logger's by-id link as port or adapter: %d\n",
                bench.ForeignNames);

    std::printf(
        "\nCPU with nothing plugged in: %.3f s in %d s = %.3f %% of one core "
        "(target < 0.1 %%)\n",
        bench.IdleCpuSeconds, o.idleSeconds, 100.0 * bench.IdleCpuSeconds / o.idleSeconds);

    // The first and the last 10 units in the order they were unplugged.
    std::vector<const TLogger*> byEnd;
    for (const TLogger& l : loggers)
        byEnd.push_back(&l);
    std::sort(byEnd.begin(), byEnd.end(),
              [](const TLogger* a, const TLogger* b) { return *a->unplugged < *b->unplugged; });
    const std::size_t k = std::min<std::size_t>(10, byEnd.size());
    const std::vector<const TLogger*> first(byEnd.begin(), byEnd.begin() + static_cast<long>(k));
    const std::vector<const TLogger*> last(byEnd.end() - static_cast<long>(k), byEnd.end());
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

// The account to run as: the named one when the bench is root and it exists; else nothing, and
// why late permission cannot be shown.
std::optional<TAccount> AccountOf(const std::string& name, std::string& why)
{
    if (name == "-") {
        why = "--user -";
        return std::nullopt;
    }
    if (geteuid() != 0) {
        why = "the bench does not run as root, so it cannot run the station as another user";
        return std::nullopt;
    }
    const passwd* pw = getpwnam(name.c_str());
    if (pw == nullptr) {
        why = "there is no account " + name;
        return std::nullopt;
    }
    if (pw->pw_uid == 0) {
        why = name + " is root";
        return std::nullopt;
    }
    return TAccount{name, pw->pw_uid, pw->pw_gid};
}

}  // namespace

int main(int argc, char** argv)
{
    const std::optional<TOptions> options = ParseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: bench_station [--slots N (1 to 256)] [--units N (slots to 10000)] "
                     "[--baud B (1200 up)] [--idle S (1 to 3600)] [--by-id-gone MS (0 to "
                     "60000)] [--user NAME|-]\n");
        return 2;
    }
    char tmpl[] = "/tmp/vemtra-bench-station-XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        return 2;
    const fs::path dir = tmpl;
    // The station's port list and watch look there in place of /dev.
    setenv("VEMTRA_DEV_DIR", (dir / "dev").c_str(), 1);
    std::string why;
    const std::optional<TAccount> account = AccountOf(options->user, why);
    std::printf(
        "Station without --port on a hub of %d slots, %d units on emulated %d-baud wires (every "
        "fifth faulty, every fifth held 3 s by a prober); ideal time of one update %.3f s\n",
        options->slots, options->units, options->baud, IdealSeconds(options->baud));
    if (account)
        std::printf(
            "  the station, the simulators and the prober run as %s; every fifth port "
            "may be opened by it only 1 s after it appeared\n",
            account->name.c_str());
    else
        std::printf(
            "  late permission is left out (%s): a station of root opens any port; nor "
            "are pty numbers held until a node has gone\n",
            why.c_str());
    std::fflush(stdout);
    TBench bench(*options, dir, account);
    bench.Run();
    int faults = bench.Faults();
    if (faults == 0) {
        faults += CheckLog(dir / "station.jsonl", bench);
        const int failed = bench.UnitLines - bench.PassLines;
        const int expectedStatus = failed > 0 ? 1 : 0;
        std::printf(
            "  station: exit status %d (expected %d); stopped with Pass %d Fail %d "
            "Total %d\n",
            bench.ExitStatus, expectedStatus, bench.Stopped.value("pass", -1),
            bench.Stopped.value("fail", -1), bench.Stopped.value("total", -1));
        if (bench.ExitStatus != expectedStatus ||
            bench.Stopped.value("pass", -1) != bench.PassLines ||
            bench.Stopped.value("fail", -1) != failed) {
            std::fprintf(stderr,
                         "bench_station: the station's exit status or counters are wrong\n");
            ++faults;
        }
        PrintFigures(bench, *options);
    }
    faults += bench.SpuriousUnits + bench.SpuriousFails;
    if (faults > 0)
        std::fprintf(stderr, "bench_station: %d faults; the run's files are kept in %s\n", faults,
                     tmpl);
    else if (bench.StaleSlotLines > 0 || bench.ForeignNames > 0)
        std::printf("  the run's files are kept in %s (its station.json shows the slot lines)\n",
                    tmpl);
    else
        fs::remove_all(dir);
    return faults == 0 ? 0 : 1;
}
