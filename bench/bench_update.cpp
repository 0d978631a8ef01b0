// A full update of the embedded image against the simulated logger on an emulated 9600-baud
// wire. Prints the wall time, the ideal time (every byte of the exchange both ways on a 9600-baud
// 8N1 wire, plus the pauses the job must make), their ratio, the worker thread's CPU time and the
// process's peak memory.
//
// Usage: bench_update [baud]     (default 9600; the simulator runs from this build's bin folder)
#include "uBenchSim.h"
#include "uFWVersions.h"
#include "uFW_VEMTRA_V1_08_PF16_PR18_BL3_0.h"
#include "uJobOptions.h"
#include "uKelvoFirmware.h"
#include "uVemtraCommThread.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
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

long TraceBytes(const std::string& path)
{
    // "<ms> <dir> <text>": a line's characters, or a frame's bytes as two hex digits and a blank.
    long bytes = 0;
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return -1;
    char buf[512];
    while (std::fgets(buf, sizeof buf, f)) {
        std::string s(buf);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        const auto a = s.find(' ');
        const auto b = s.find(' ', a + 1);
        const std::string dir = s.substr(a + 1, b - a - 1);
        if (dir != "RX" && dir != "TX")
            continue;
        const std::string text = s.substr(b + 1);
        bytes += text[0] == ':' ? static_cast<long>(text.size())
                                : static_cast<long>((text.size() + 1) / 3);
    }
    std::fclose(f);
    return bytes;
}

}  // namespace

int main(int argc, char** argv)
{
    const int baud = argc > 1 ? std::atoi(argv[1]) : 9600;
    char tmpl[] = "/tmp/vemtra-bench-XXXXXX";
    if (baud <= 0 || mkdtemp(tmpl) == nullptr) {
        std::fprintf(stderr, "usage: bench_update [baud]\n");
        return 2;
    }
    const std::string dir = tmpl;
    int status = 1;
    {
        std::unique_ptr<TSimProcess> sim;
        try {
            sim = std::make_unique<TSimProcess>(VEMTRA_SIM_PATH, dir, BenchSimFlags(dir, baud));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_update: %s\n", e.what());
        }
        if (sim) {
            ClearImageChoice();  // the job then takes the embedded image
            TMeasuringSink sink;
            std::printf("Full update of the embedded image (%zu lines) at %d baud...\n",
                        kEmbeddedLineCount, baud);
            std::fflush(stdout);
            const auto start = steady::now();
            CreateCommThread<TVemtraCommThread>(&sink, 0, sim->Port());
            TWorkerEvent final{};
            for (;;) {
                const auto e = sink.Queue.Wait(std::chrono::seconds(600));
                if (!e) {
                    std::fprintf(stderr, "bench_update: no final event within 600 s\n");
                    return 1;
                }
                if (e->event == kEvCompleted || e->event == kEvFailed || e->event == kEvRepeat) {
                    final = *e;
                    break;
                }
            }
            const double wall = std::chrono::duration<double>(steady::now() - start).count();
            sim->Stop();

            const double byteSeconds = 10.0 / baud;  // start bit, 8 data bits, stop bit
            const long ideal = IdealBytes();
            const double idealSeconds = static_cast<double>(ideal) * byteSeconds + kPausesSeconds;
            const double cpu = sink.WorkerCpu.load();
            rusage self{};
            getrusage(RUSAGE_SELF, &self);
            rusage children{};
            getrusage(RUSAGE_CHILDREN, &children);
            const double simCpu =
                static_cast<double>(children.ru_utime.tv_sec + children.ru_stime.tv_sec) +
                static_cast<double>(children.ru_utime.tv_usec + children.ru_stime.tv_usec) / 1e6;

            std::printf("result:           event %d, value %d (%s)\n", final.event, final.value,
                        final.event == kEvCompleted ? "update completed" : "FAILED");
            std::printf("bytes on wire:    %ld expected, %ld in the simulator's trace\n", ideal,
                        TraceBytes(dir + "/trace"));
            std::printf("wall time:        %.3f s\n", wall);
            std::printf("ideal time:       %.3f s (%.3f s wire + %.3f s pauses)\n", idealSeconds,
                        idealSeconds - kPausesSeconds, kPausesSeconds);
            std::printf("ratio:            %.5f (target <= 1.005)\n", wall / idealSeconds);
            std::printf("worker CPU time:  %.3f s = %.3f %% of wall (target < 1 %%)\n", cpu,
                        100.0 * cpu / wall);
            std::printf("simulator CPU:    %.3f s\n", simCpu);
            std::printf("peak memory:      %.1f MB (target < 16 MB)\n",
                        static_cast<double>(self.ru_maxrss) / 1024.0);
            status = final.event == kEvCompleted ? 0 : 1;
        }
    }
    for (const char* name : {"/sim.out", "/sim.err", "/trace"})
        unlink((dir + name).c_str());
    rmdir(dir.c_str());
    return status;
}
