// A full update of the embedded image against the simulated logger on an emulated 9600-baud
// wire. Prints the wall time, the ideal time (every byte of the exchange both ways on a 9600-baud
// 8N1 wire, plus the pauses the job must make), their ratio, the worker thread's CPU time and the
// process's peak memory. Then the same update through a USB serial adapter's model (answers held
// to 62-byte packets or the next tick of its latency timer): once with the timer as it is (the low-
// latency request not granted, as on Windows), once with an adapter that grants the request the
// port makes at open (its driver's settings played on the pty by the fixture linked in, see
// tests/support/fake_serial_flags.c); each wall time against the ideal and the run without adapter.
//
// Usage: bench_update [baud [timer-ms]]  (default 9600 and 16; the simulator runs from this build's
//                                         bin folder)
#include "uBenchSim.h"
#include "uFWVersions.h"
#include "uFW_VEMTRA_V1_08_PF16_PR18_BL3_0.h"
#include "uJobOptions.h"
#include "uKelvoFirmware.h"
#include "uSimFiles.h"
#include "uVemtraCommThread.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using steady = std::chrono::steady_clock;

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Forwards the worker's events and notes the worker thread's CPU time when it posts its final
// event (Post runs on the worker thread).
class TMeasuringSink final : public TEventSink {
public:
    void Post(std::int32_t event, std::int32_t value) noexcept override
    {
        if (event == kEvCompleted || event == kEvFailed || event == kEvRepeat)
            WorkerCpu = ThreadCpuSeconds();
        Queue.Post(event, value);
    }
    TEventQueue Queue;
    std::atomic<double> WorkerCpu{0.0};
};

// The bytes both ways in the simulator's trace.
long TraceBytes(const std::string& path)
{
    long bytes = 0;
    for (const TSimTraceLine& line : ReadSimTrace(path))
        if (line.dir == "RX" || line.dir == "TX")
            bytes += SimTraceBytes(line);
    return bytes;
}

struct TRunFigures {
    TWorkerEvent final{};
    double wall = 0;
    double workerCpu = 0;
};

// One full update beside a simulator started with flags; nothing when it could not start or no
// final event came within 600 s.
std::optional<TRunFigures> RunUpdate(const std::string& dir, const std::vector<std::string>& flags)
{
    std::unique_ptr<TSimProcess> sim;
    try {
        sim = std::make_unique<TSimProcess>(VEMTRA_SIM_PATH, dir, flags);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_update: %s\n", e.what());
        return std::nullopt;
    }
    ClearImageChoice();  // the job then takes the embedded image
    TMeasuringSink sink;
    const auto start = steady::now();
    CreateCommThread<TVemtraCommThread>(&sink, 0, sim->Port());
    for (;;) {
        const auto e = sink.Queue.Wait(std::chrono::seconds(600));
        if (!e) {
            std::fprintf(stderr, "bench_update: no final event within 600 s\n");
            return std::nullopt;
        }
        if (e->event == kEvCompleted || e->event == kEvFailed || e->event == kEvRepeat) {
            TRunFigures figures;
            figures.final = *e;
            figures.wall = std::chrono::duration<double>(steady::now() - start).count();
            figures.workerCpu = sink.WorkerCpu.load();
            sim->Stop();
            return figures;
        }
    }
}

const char* ResultText(const TRunFigures& run)
{
    return run.final.event == kEvCompleted ? "update completed" : "FAILED";
}

}  // namespace

int main(int argc, char** argv)
{
    const int baud = argc > 1 ? std::atoi(argv[1]) : 9600;
    const int timerMs = argc > 2 ? std::atoi(argv[2]) : 16;
    char tmpl[] = "/tmp/vemtra-bench-XXXXXX";
    if (baud <= 0 || timerMs < 1 || timerMs > 255 || mkdtemp(tmpl) == nullptr) {
        std::fprintf(stderr, "usage: bench_update [baud [timer-ms]]\n");
        return 2;
    }
    const std::string dir = tmpl;
    const std::string lowLatencyFlag = dir + "/low-latency";
    int status = 1;
    std::printf("Full update of the embedded image (%zu lines) at %d baud...\n", kEmbeddedLineCount,
                baud);
    std::fflush(stdout);
    unsetenv("VEMTRA_FAKE_SERIAL_DIR");  // the port as a pty is: no serial settings
    if (const std::optional<TRunFigures> run = RunUpdate(dir, BenchSimFlags(dir, baud))) {
        const double byteSeconds = 10.0 / baud;  // start bit, 8 data bits, stop bit
        const long ideal = IdealBytes();
        const double idealSeconds = static_cast<double>(ideal) * byteSeconds + kPausesSeconds;
        rusage self{};
        getrusage(RUSAGE_SELF, &self);
        rusage children{};
        getrusage(RUSAGE_CHILDREN, &children);
        const double simCpu =
            static_cast<double>(children.ru_utime.tv_sec + children.ru_stime.tv_sec) +
            static_cast<double>(children.ru_utime.tv_usec + children.ru_stime.tv_usec) / 1e6;

        std::printf("result:           event %d, value %d (%s)\n", run->final.event,
                    run->final.value, ResultText(*run));
        std::printf("bytes on wire:    %ld expected, %ld in the simulator's trace\n", ideal,
                    TraceBytes(dir + "/trace"));
        std::printf("wall time:        %.3f s\n", run->wall);
        std::printf("ideal time:       %.3f s (%.3f s wire + %.3f s pauses)\n", idealSeconds,
                    idealSeconds - kPausesSeconds, kPausesSeconds);
        std::printf("ratio:            %.5f (target <= 1.005)\n", run->wall / idealSeconds);
        std::printf("worker CPU time:  %.3f s = %.3f %% of wall (target < 1 %%)\n", run->workerCpu,
                    100.0 * run->workerCpu / run->wall);
        std::printf("simulator CPU:    %.3f s\n", simCpu);
        std::printf("peak memory:      %.1f MB (target < 16 MB)\n",
                    static_cast<double>(self.ru_maxrss) / 1024.0);
        std::fflush(stdout);
        status = run->final.event == kEvCompleted ? 0 : 1;

        // The same update through a USB adapter with a timerMs latency timer.
        std::vector<std::string> adapter = BenchSimFlags(dir, baud);
        adapter.insert(adapter.end(), {"--adapter-latency", std::to_string(timerMs)});
        std::vector<std::string> granting = adapter;
        granting.insert(granting.end(), {"--adapter-low-latency", lowLatencyFlag});
        const std::optional<TRunFigures> held = RunUpdate(dir, adapter);
        setenv("VEMTRA_FAKE_SERIAL_DIR", dir.c_str(), 1);  // the adapter's driver settings
        const std::optional<TRunFigures> granted = RunUpdate(dir, granting);
        unsetenv("VEMTRA_FAKE_SERIAL_DIR");

        std::printf("\nThrough a USB adapter (%d ms latency timer), side by side:\n", timerMs);
        std::printf("  %-40s %9s %11s %14s  %s\n", "", "wall s", "wall/ideal", "wall/no adapter",
                    "result");
        const std::string heldName =
            std::to_string(timerMs) + " ms adapter, low latency not granted";
        const std::string grantedName =
            std::to_string(timerMs) + " ms adapter, low latency granted";
        const std::pair<std::string, const std::optional<TRunFigures>*> rows[] = {
            {"no adapter", &run}, {heldName, &held}, {grantedName, &granted}};
        for (const auto& [name, figures] : rows) {
            if (!*figures) {
                std::printf("  %-40s did not run\n", name.c_str());
                status = 1;
                continue;
            }
            const TRunFigures& f = **figures;
            std::printf("  %-40s %9.3f %11.5f %14.5f  %s\n", name.c_str(), f.wall,
                        f.wall / idealSeconds, f.wall / run->wall, ResultText(f));
            if (f.final.event != kEvCompleted)
                status = 1;
        }
        if (held)
            std::printf("  the timer costs %.1f s per update (%.3f s per ms of timer)\n",
                        held->wall - run->wall, (held->wall - run->wall) / timerMs);
        if (granted)
            std::printf("  granted: %.5f x the time without adapter (target <= 1.01)\n",
                        granted->wall / run->wall);
    }
    for (const char* name : {"/sim.out", "/sim.err", "/trace", "/calls", "/low-latency"})
        unlink((dir + name).c_str());
    rmdir(dir.c_str());
    return status;
}
