// vemtra-soak: many consecutive updates by vemtra-update of a simulated logger that injects
// random faults (a fresh seed per run), each judged from outside against the invariants of
// uSoakChecks.h. Prints a table of figures; the exit status is 1 when any invariant broke.
#include "uFWVersions.h"
#include "uFormat.h"
#include "uKelvoFirmware.h"
#include "uLoggerSim.h"
#include "uParseNumber.h"
#include "uProcUsage.h"
#include "uSession.h"
#include "uSha256.h"
#include "uSimFiles.h"
#include "uSimProcess.h"
#include "uSoakChecks.h"

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <type_traits>

#include <unistd.h>

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

// Set by the signal handler and polled by the loops in RunUpdate and Soak. The handler does
// nothing else, because little more than writing a volatile sig_atomic_t is allowed inside one.
volatile std::sig_atomic_t gStop = 0;
void OnStop(int)
{
    gStop = 1;
}

const char* const kUsage =
    "Usage: vemtra-soak [--runs N] [--seed S] [--format-every K] [--max-repeats R]\n"
    "                   [--update PATH] [--sim PATH] [--keep DIR]\n"
    "Runs N updates (default 20) of the simulated logger with random faults, every K-th with\n"
    "--format (default 4; 0: none), a run's repeats limited to R (default 3), seeds from S\n"
    "(default 1). Failed runs' files are kept in DIR (default: a folder the soak names).\n";

struct TOptions {
    int runs = 20;
    std::uint64_t seed = 1;
    int formatEvery = 4;
    int maxRepeats = 3;
    std::string update = VEMTRA_UPDATE_PATH;
    std::string sim = VEMTRA_SIM_PATH;
    // When empty, main uses the work folder's path with "-failed" appended.
    std::string keep;
};

bool ParseOptions(int argc, char** argv, TOptions& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Each option takes a value, so the arguments must come in pairs; a last one without a
        // partner is an error.
        if (i + 1 >= argc)
            return false;
        const std::string v = argv[++i];
        // The field's own type sets the limits, so --seed accepts the full range of 64 unsigned
        // bits and the counts that of an int. A refused number leaves the default in place.
        auto number = [&v](auto& field) {
            using T = std::remove_reference_t<decltype(field)>;
            const std::optional<T> n =
                ParseBoundedInt<T>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
            if (n)
                field = *n;
            return n.has_value();
        };
        bool ok = true;
        if (a == "--runs")
            ok = number(o.runs);
        else if (a == "--seed")
            ok = number(o.seed);
        else if (a == "--format-every")
            ok = number(o.formatEvery);
        else if (a == "--max-repeats")
            ok = number(o.maxRepeats);
        else if (a == "--update")
            o.update = v;
        else if (a == "--sim")
            o.sim = v;
        else if (a == "--keep")
            o.keep = v;
        else
            ok = false;
        if (!ok)
            return false;
    }
    // The int limits above let negative numbers through, so they are refused here. Zero is valid:
    // 0 runs leaves just the clean run, 0 for --format-every means no format runs.
    return o.runs >= 0 && o.formatEvery >= 0 && o.maxRepeats >= 0;
}

// Mixes the bits so that neighbouring inputs give very different results. Each step can be
// inverted, so two inputs never share a result, and the same input always gives the same one,
// which makes a run repeatable. Overflow wraps, as intended for unsigned numbers.
std::uint64_t SplitMix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Starts a simulator with flags, its trace and flash dump in dir. Throws when it does not come up.
std::unique_ptr<TSimProcess> StartSim(const TOptions& o, const fs::path& dir,
                                      std::vector<std::string> flags)
{
    // Appended last: the simulator's parser lets a later option overwrite an earlier one, so the
    // files land in dir even if flags names others.
    flags.insert(flags.end(), {"--trace", (dir / "sim-trace.txt").string(), "--dump-flash",
                               (dir / "flash.hex").string()});
    return std::make_unique<TSimProcess>(o.sim, dir, flags);
}

// One update by vemtra-update beside a simulator with the given flags.
TSoakRun RunUpdate(const TOptions& o, const fs::path& dir, const std::vector<std::string>& simFlags,
                   bool format, std::optional<std::chrono::milliseconds> cancelAt, double killAfter)
{
    TSoakRun run;
    run.format = format;
    run.maxRepeats = o.maxRepeats;
    // The simulator must be up first, as its port is an argument of the update. Should anything
    // below throw, leaving the function destroys sim and thereby stops the simulator.
    auto sim = StartSim(o, dir, simFlags);
    run.port = sim->Port();
    std::vector<std::string> args = {"--port",
                                     run.port,
                                     "--yes",
                                     "--max-repeats",
                                     std::to_string(o.maxRepeats),
                                     "--trace",
                                     (dir / "update-trace.txt").string(),
                                     "--log",
                                     (dir / "record.jsonl").string()};
    // The same folder serves one run after another, so a record from the run before would
    // otherwise be read as this run's if the update writes none.
    fs::remove(dir / "record.jsonl");
    if (format)
        args.push_back("--format");
    const auto start = clock_type::now();
    TChildProcess update(
        o.update, args,
        TChildStdio{false, (dir / "out.txt").string(), (dir / "err.txt").string(), false});
    if (!update.Started())
        throw std::runtime_error("cannot start " + o.update + ": " + update.StartError());
    // Each round, about 10 ms apart, looks for a stop or a hang, sends the planned Ctrl+C and
    // samples the update's usage. A descriptor or thread that lives for less than a round can be
    // missed.
    while (!update.Poll()) {
        const auto now = clock_type::now();
        // The stop flag also kills the update at once; Soak then drops the run without judging it.
        if (gStop || std::chrono::duration<double>(now - start).count() > killAfter) {
            update.Kill();  // a hang: the status says so, the bound check reports it
            update.Wait();
            break;
        }
        // The flag both records the cancel and keeps the interrupt from being sent again. The loop
        // then goes on, so an update that does not react to it is still killed at the bound.
        if (cancelAt && now - start >= *cancelAt && !run.cancelled) {
            update.Interrupt();
            run.cancelled = true;
        }
        // The process may end between Poll and this read, in which case there is nothing to read
        // and the round goes without a sample.
        if (const std::optional<TProcUsage> u = ReadProcUsage(static_cast<pid_t>(update.Id()))) {
            // Compared before peakFds is raised, so the list of targets belongs to the first
            // sample that reached the highest count.
            if (u->fds > run.peakFds)
                run.peakFdTargets = u->fdTargets;
            run.peakFds = std::max(run.peakFds, u->fds);
            run.peakThreads = std::max(run.peakThreads, u->threads);
            run.peakKb = std::max(run.peakKb, u->peakKb);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    // The update has ended on both ways out of the loop, by itself or by Kill and Wait, so there
    // is a status to read.
    run.exitStatus = *update.Poll();
    // Must come before the files are read: the simulator writes its flash dump once more at exit.
    sim->Stop();
    run.out = ReadLines((dir / "out.txt").string());
    run.err = ReadLines((dir / "err.txt").string());
    run.simTrace = ReadLines((dir / "sim-trace.txt").string());
    run.flash = ReadLines((dir / "flash.hex").string());
    run.log = ReadLines((dir / "record.jsonl").string());
    return run;
}

// The flash after a complete update: the simulator's initial flash with every 64-byte data
// block of the embedded image written over it.
std::set<std::string> ImageFlash(const std::vector<std::string>& initial, int& lines)
{
    // In an Intel HEX line, characters 3 to 6 are the address, after the colon and the two length
    // digits. As the key they make an image block replace the initial line at the same address.
    std::map<std::string, std::string> blocks;  // block address -> line
    for (const std::string& l : initial)
        blocks[l.substr(3, 4)] = l;
    const std::int32_t last = GetImageLastLine(1);
    // Lines are numbered from 0, so the count is one more than the last index: 100 gives 101.
    lines = last + 1;
    TBl3FileHeader header;
    std::int32_t ignored = 0;
    for (std::int32_t i = 0; i < last; ++i) {
        std::string line;
        ImageQuery(1, 2, i, header, ignored, line);
        // Picks full data lines: length 0x40, which is 64 bytes, and record type 00. Length,
        // address, type, data and checksum are 1 + 2 + 1 + 64 + 1 = 69 bytes, so 138 digits and
        // the colon make 139 characters.
        if (line.size() == 139 && line.compare(0, 3, ":40") == 0 && line.compare(7, 2, "00") == 0)
            blocks[line.substr(3, 4)] = line;
    }
    // A set of whole lines compares equal whatever order the blocks were written in; the address
    // is not lost, being part of each line.
    std::set<std::string> flash;
    for (const auto& [address, line] : blocks)
        flash.insert(line);
    return flash;
}

// The 64-byte data lines of the embedded image.
int ImageBlocks()
{
    TBl3FileHeader header;
    std::int32_t ignored = 0;
    std::string line;
    int blocks = 0;
    const std::int32_t last = GetImageLastLine(1);
    for (std::int32_t i = 0; i < last; ++i) {
        ImageQuery(1, 2, i, header, ignored, line);
        // Adds 1 for a line that passes the same test as in ImageFlash. An address that occurs
        // twice counts twice here, while the map there keeps one line for it.
        blocks += line.size() == 139 && line.compare(0, 3, ":40") == 0 && line.compare(7, 2, "00") == 0;
    }
    return blocks;
}

// The digest of a file's bytes, as sha256sum prints it.
std::string FileSha256(const char* file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    TSha256 sha;
    sha.Add(bytes.str());
    return sha.HexDigest();
}

int OwnFds()
{
    // When the usage cannot be read, the count comes from a default TProcUsage instead of failing.
    return ReadProcUsage(getpid()).value_or(TProcUsage{}).allFds;
}

// What a clean logger holds after an update and what a clean run uses, from a simulator without
// faults and one clean update; nothing when that update fails (said on stderr).
std::optional<TSoakExpect> MeasureCleanRun(const TOptions& o, const fs::path& work, TSoakRun& clean)
{
    TSoakExpect expect;
    // Started and stopped with no update in between, so flash.hex is the dump made at exit and
    // holds the initial flash, on which ImageFlash builds.
    StartSim(o, work, {})->Stop();
    expect.imageFlash = ImageFlash(ReadLines((work / "flash.hex").string()), expect.imageLines);
    TBl3FileHeader header;
    GetImageHeader(1, header);
    expect.imageClass = header.kelvo_class;
    expect.imageName = ClassToStr(header.kelvo_class);
    // The low part has at least two digits: 2 and 5 give "2.05".
    expect.imageVersion = Format("%d.%.2d", header.kelvo_verH, header.kelvo_verL);
    expect.imageBlocks = ImageBlocks();
    expect.imageSha256 = FileSha256(VEMTRA_EMBEDDED_IMAGE_FILE);
    expect.successText = CompletedText(header);
    // The real limits come from the clean run itself, so for judging that run they are set far too
    // high to matter.
    expect.maxFds = expect.maxThreads = 1000;
    // No faults, no format and no Ctrl+C; an update still running after 60 s is killed and so
    // counts as failed.
    clean = RunUpdate(o, work, {}, false, std::nullopt, 60);
    const std::vector<std::string> bad = CheckRun(clean, expect);
    if (clean.exitStatus != 0 || !bad.empty()) {
        std::fprintf(stderr, "vemtra-soak: the clean update failed (status %d):\n",
                     clean.exitStatus);
        for (const std::string& v : bad)
            std::fprintf(stderr, "  %s\n", v.c_str());
        return std::nullopt;
    }
    // The clean run's peak becomes the limit with no margin, so one more descriptor in a later run
    // is above it.
    expect.maxFds = clean.peakFds;
    // A worker that is ending may still be there while the next one starts (code 44's
    // immediate repeat).
    expect.maxThreads = clean.peakThreads + 1;
    return expect;
}

// One run of the soak: its seed, whether it formats, its fault rate and when it presses Ctrl+C.
struct TRunPlan {
    std::uint64_t seed = 0;
    bool format = false;
    int rate = 0;
    // Counted from the start of the update; empty when the run is not cancelled.
    std::optional<std::chrono::milliseconds> cancelAt;
};

// Everything follows from the soak's seed and the run's number, so the same --seed and
// --format-every give the same plans again.
TRunPlan PlanRun(const TOptions& o, int i)
{
    TRunPlan plan;
    // The factor keeps the inputs of small neighbouring seeds apart: seed 1 run 5 mixes 1000008,
    // seed 2 run 0 mixes 2000006. The shift is needed because --random-faults refuses a seed above
    // 0x7FFFFFFFFFFFFFFF.
    plan.seed = SplitMix(o.seed * 1000003 + static_cast<std::uint64_t>(i)) >> 1;  // 63 bits
    // With K = 4, runs 3, 7 and 11 format. The test for K > 0 comes first, as a remainder by 0 is
    // undefined.
    plan.format = o.formatEvery > 0 && i % o.formatEvery == o.formatEvery - 1;
    // About 0 to 3 faults a run: a format run answers about five times as often.
    static constexpr int kRates[] = {0, 20, 40, 60};
    // Rates are chances in 10000 per answer; divided by 5 they become 0, 4, 8 and 12 for a format
    // run. This choice and the two below use different bits of the seed, so they do not follow one
    // another.
    plan.rate = kRates[(plan.seed >> 8) % 4] / (plan.format ? 5 : 1);
    // About one run in eight is cancelled, 300 to 5299 ms after the update starts.
    if ((plan.seed >> 16) % 8 == 0)
        plan.cancelAt = std::chrono::milliseconds(300 + (plan.seed >> 24) % 5000);
    return plan;
}

// The figures of all runs so far.
struct TTally {
    std::map<std::string, int> faults;
    std::map<int, int> statuses;
    int violations = 0, formatRuns = 0, cancels = 0, done = 0;
    int peakFds = 0, peakThreads = 0;
    long peakKb = 0;
    double slowest = 0, slowestBound = 0, total = 0;
    // Stays -1 until a run has been added.
    int slowestRun = -1;
    int ownFdsGrowth = 0;

    void Add(int i, const TSoakRun& run, const TSoakExpect& expect,
             const std::map<std::string, int>& runFaults)
    {
        // The number of faults that may lengthen the run's bound. A "stall-block>20" entry is left
        // out of it but still counts in the table.
        int n = 0;
        for (const auto& [kind, c] : runFaults) {
            faults[kind] += c;
            n += kind == "stall-block>20" ? 0 : c;
        }
        ++statuses[run.exitStatus];
        ++done;
        formatRuns += run.format ? 1 : 0;
        cancels += run.cancelled ? 1 : 0;
        peakFds = std::max(peakFds, run.peakFds);
        peakThreads = std::max(peakThreads, run.peakThreads);
        peakKb = std::max(peakKb, run.peakKb);
        total += run.seconds;
        // Time and bound are stored together, so the table compares the slowest run with its own
        // bound; of two equal times the first stays.
        if (run.seconds > slowest) {
            slowest = run.seconds;
            slowestBound = RunBoundSeconds(run, expect, n);
            slowestRun = i;
        }
    }

    void Print(const TSoakRun& clean, const TSoakExpect& expect, bool stopped)
    {
        std::printf("\n%-40s %d (%d with --format, %d with Ctrl+C)%s\n", "runs", done, formatRuns,
                    cancels, stopped ? ", stopped early" : "");
        std::printf("%-40s", "faults injected");
        // Goes through the table of kinds, so one that never occurred shows as 0. Testing count
        // first keeps the lookup from adding an entry.
        for (const TRandomFaultKind& kind : kRandomFaultKinds)
            std::printf(" %s %d", kind.name, faults.count(kind.name) ? faults[kind.name] : 0);
        std::printf("\n%-40s", "outcomes (exit status: runs)");
        for (const auto& [status, n] : statuses)
            std::printf(" %d: %d", status, n);
        std::printf("\n%-40s %d\n", "invariant violations", violations);
        // A peak below the clean run's is shown as 0, not as a negative number.
        std::printf("%-40s %d (soak's own: %d)\n", "descriptors above the clean run",
                    std::max(0, peakFds - expect.maxFds), ownFdsGrowth);
        std::printf("%-40s %d (clean run %d)\n", "peak threads of vemtra-update", peakThreads,
                    clean.peakThreads);
        std::printf("%-40s %ld kB (soak's own %ld kB)\n", "peak memory of vemtra-update", peakKb,
                    ReadProcUsage(getpid()).value_or(TProcUsage{}).peakKb);
        std::printf("%-40s run %d, %.1f s (bound %.1f s); all runs %.0f s\n", "slowest run",
                    slowestRun, slowest, slowestBound, total);
    }
};

// Prints a run's line and its violations; a failed run's files are copied to keep/run-i.
void ReportRun(int i, const TRunPlan& plan, const TSoakRun& run,
               const std::map<std::string, int>& runFaults, const std::vector<std::string>& bad,
               const fs::path& work, const fs::path& keep)
{
    std::string faultText;
    // A kind that occurred once stands alone; one that occurred twice gets "x2" after it.
    for (const auto& [kind, n] : runFaults)
        faultText += " " + kind + (n > 1 ? "x" + std::to_string(n) : "");
    // The seed is printed in hexadecimal. With 0x in front, the simulator's --random-faults takes
    // it, so a single run's faults can be drawn from the same seed again by hand.
    std::printf("run %3d seed %016llx%s%s rate %2d: status %2d, %5.1f s, faults:%s\n", i,
                static_cast<unsigned long long>(plan.seed), plan.format ? " format" : "",
                run.cancelled ? " ctrl+c" : "", plan.rate, run.exitStatus, run.seconds,
                faultText.empty() ? " none" : faultText.c_str());
    if (!bad.empty()) {
        for (const std::string& v : bad)
            std::printf("    VIOLATION: %s\n", v.c_str());
        const fs::path kept = keep / ("run-" + std::to_string(i));
        fs::create_directories(kept);
        // The work folder still holds this run's files, as the next run has not started. The
        // config subfolder is not a regular file and is skipped. Files from an earlier soak with
        // the same folder and run number are overwritten.
        for (const auto& e : fs::directory_iterator(work))
            if (e.is_regular_file())
                fs::copy_file(e.path(), kept / e.path().filename(),
                              fs::copy_options::overwrite_existing);
        std::printf("    files kept in %s\n", kept.c_str());
    }
    // Shows each run as it ends even when stdout is a file or a pipe, where output is otherwise
    // held back in a buffer.
    std::fflush(stdout);
}

// The soak's runs after the clean one, then the table of figures. Returns the exit status.
int Soak(const TOptions& o, const fs::path& work, const fs::path& keep, const TSoakRun& clean,
         const TSoakExpect& expect)
{
    // Taken after the clean run, so descriptors that the first use of something leaves open do not
    // count as growth.
    const int ownFdsBefore = OwnFds();
    TTally tally;
    std::printf("clean run: %.1f s, %d descriptors (%s), %d threads, %ld kB peak\n", clean.seconds,
                clean.peakFds, clean.peakFdTargets.c_str(), clean.peakThreads, clean.peakKb);
    // Ctrl+C or SIGTERM ends the soak after the current run, with its table; the processes it
    // started are stopped.
    std::signal(SIGINT, OnStop);
    std::signal(SIGTERM, OnStop);
    for (int i = 0; i < o.runs && !gStop; ++i) {
        const TRunPlan plan = PlanRun(o, i);
        const std::vector<std::string> flags = {"--random-faults", std::to_string(plan.seed),
                                                "--fault-rate", std::to_string(plan.rate)};
        // RunBoundSeconds needs a run, and before the start only these two fields are known. Nor
        // is the number of faults, so the hang limit assumes 20; TTally later works out the bound
        // from the faults found in the trace.
        TSoakRun probe;
        probe.format = plan.format;
        probe.maxRepeats = o.maxRepeats;
        const double killAfter = RunBoundSeconds(probe, expect, 20);
        const TSoakRun run = RunUpdate(o, work, flags, plan.format, plan.cancelAt, killAfter);
        if (gStop)
            break;  // the run was cut short: nothing to judge
        const std::vector<std::string> bad = CheckRun(run, expect);
        const std::map<std::string, int> runFaults = TraceFaults(run.simTrace);
        tally.Add(i, run, expect, runFaults);
        tally.violations += static_cast<int>(bad.size());
        // Measured when both children of the run are gone, so anything above the first count was
        // left open by the soak itself. The largest growth is kept, even if it later shrinks.
        tally.ownFdsGrowth = std::max(tally.ownFdsGrowth, OwnFds() - ownFdsBefore);
        ReportRun(i, plan, run, runFaults, bad, work, keep);
    }
    tally.Print(clean, expect, gStop != 0);
    // A descriptor leaked by the soak fails it too, even with no violation in any run.
    return tally.violations == 0 && tally.ownFdsGrowth == 0 ? 0 : 1;
}

}  // namespace

// Exit status 2 means bad arguments; 1 means a failed clean update, a failed soak or an exception.
int main(int argc, char** argv)
{
    TOptions o;
    if (!ParseOptions(argc, argv, o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The process number keeps soaks that run side by side out of each other's files.
    const fs::path work = fs::temp_directory_path() / ("vemtra-soak." + std::to_string(getpid()));
    // The default lies beside the work folder, not in it, because the work folder is deleted at
    // the end.
    const fs::path keep = o.keep.empty() ? work.string() + "-failed" : o.keep;
    fs::create_directories(work / "config");
    // Deletes the work folder on each return below. The form with an error_code is used because an
    // exception leaving a destructor would end the program.
    struct TRemove {
        fs::path dir;
        ~TRemove()
        {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } const removeWork{work};
    // Public mode, whatever the machine's settings say.
    setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);

    // Catching here also makes the stack unwind, so a simulator still running is stopped and the
    // work folder is removed before main returns.
    try {
        TSoakRun clean;
        const std::optional<TSoakExpect> expect = MeasureCleanRun(o, work, clean);
        return expect ? Soak(o, work, keep, clean, *expect) : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vemtra-soak: %s\n", e.what());
        return 1;
    }
}
