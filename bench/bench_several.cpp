// N loggers at once: one vemtra-update with N --port against N simulated loggers, each on an
// emulated 9600-baud wire. For each N prints the wall time against the wire's ideal time for one
// update, the CPU time of all the program's processes (the parent and one per port) as a share of
// the wall time per logger, and the peak memory of each process (VmHWM from /proc: getrusage of a
// child counts pages copied from its parent before exec).
//
// Usage: bench_several [N...]     (default 1 4 8; the simulator and the program of this build)
#include "uBenchSim.h"
#include "uChildProcess.h"
#include "uProcUsage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using steady = std::chrono::steady_clock;

struct TFigures {
    int n = 0;
    int status = -1;
    int succeeded = 0;
    double wall = 0;
    double cpu = 0;                 // the program's processes, user + system
    std::map<pid_t, long> peakKiB;  // VmHWM per process of the program
    pid_t parent = -1;              // the process started with the N ports
};

double Seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// The processes whose parent is pid.
std::vector<pid_t> Children(pid_t pid)
{
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc)
        return found;
    while (const dirent* e = readdir(proc)) {
        const pid_t p = std::atoi(e->d_name);
        if (p <= 0)
            continue;
        if (const std::optional<TProcStat> stat = ReadProcStat(p); stat && stat->ppid == pid)
            found.push_back(p);
    }
    closedir(proc);
    return found;
}

TFigures Run(int n, const std::string& dir)
{
    TFigures fig;
    fig.n = n;
    std::vector<std::unique_ptr<TSimProcess>> sims;
    std::vector<std::string> args{"--yes", "--json"};
    for (int i = 0; i < n; ++i) {
        const std::string simDir = dir + "/" + std::to_string(i);
        mkdir(simDir.c_str(), 0700);
        try {
            sims.push_back(std::make_unique<TSimProcess>(VEMTRA_SIM_PATH, simDir,
                                                         BenchSimFlags(simDir, 9600)));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_several: simulator %d: %s\n", i, e.what());
            return fig;
        }
        args.insert(args.end(), {"--port", sims.back()->Port()});
    }
    const std::string out = dir + "/out.jsonl";
    // The CPU time of the processes this one has reaped, before and after the program: the
    // difference is the program's own and that of the processes it waited for (one per port).
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    const auto start = steady::now();
    TChildProcess program(VEMTRA_UPDATE_PATH, args, TChildStdio{false, out, "", false});
    if (!program.Started()) {
        std::fprintf(stderr, "bench_several: cannot start %s: %s\n", VEMTRA_UPDATE_PATH,
                     program.StartError().c_str());
        return fig;
    }
    const pid_t pid = static_cast<pid_t>(program.Id());
    fig.parent = pid;
    // Peak memory: VmHWM only grows, so the last reading of each process is its peak (to 0.25 s).
    for (;;) {
        if (const std::optional<int> status = program.WaitFor(std::chrono::milliseconds(250))) {
            fig.wall = std::chrono::duration<double>(steady::now() - start).count();
            fig.status = *status;
            getrusage(RUSAGE_CHILDREN, &after);
            fig.cpu = Seconds(after.ru_utime) + Seconds(after.ru_stime) - Seconds(before.ru_utime) -
                      Seconds(before.ru_stime);
            break;
        }
        std::vector<pid_t> processes = Children(pid);
        processes.push_back(pid);
        for (const pid_t p : processes)
            if (const std::optional<TProcUsage> usage = ReadProcUsage(p);
                usage && usage->peakKb > 0)
                fig.peakKiB[p] = std::max(fig.peakKiB[p], usage->peakKb);
    }
    for (auto& sim : sims)
        sim->Stop();
    std::ifstream results(out);
    std::string line;
    while (std::getline(results, line))
        if (line.find("\"type\":\"result\"") != std::string::npos &&
            line.find("\"result\":\"success\"") != std::string::npos)
            ++fig.succeeded;
    return fig;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {1, 4, 8};
    if (std::any_of(counts.begin(), counts.end(), [](int n) { return n < 1 || n > 32; })) {
        std::fprintf(stderr, "usage: bench_several [N...]   (1 to 32 loggers each)\n");
        return 2;
    }
    const double ideal = IdealSeconds(9600);
    std::printf(
        "N loggers at once on emulated 9600-baud wires; ideal time of one update: %.3f s "
        "(%ld bytes + %.2f s pauses)\n",
        ideal, IdealBytes(), kPausesSeconds);
    std::fflush(stdout);
    std::vector<TFigures> all;
    int status = 0;
    for (const int n : counts) {
        char tmpl[] = "/tmp/vemtra-bench-several-XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            return 2;
        all.push_back(Run(n, tmpl));
        std::system(("rm -rf '" + std::string(tmpl) + "'").c_str());
        const TFigures& f = all.back();
        std::printf("  N=%d done: %d of %d updated, exit status %d, %.1f s\n", n, f.succeeded, n,
                    f.status, f.wall);
        std::fflush(stdout);
        if (f.succeeded != n)
            status = 1;
    }
    std::printf("\n%3s  %9s  %10s  %12s  %18s  %13s  %13s  %9s\n", "N", "wall s", "wall/ideal",
                "program CPU", "CPU/wall per log.", "peak parent", "peak per port", "processes");

    for (const TFigures& f : all) {
        long parent = 0, port = 0;
        for (const auto& [pid, kib] : f.peakKiB)
            (pid == f.parent ? parent : port) = std::max(pid == f.parent ? parent : port, kib);
        std::printf("%3d  %9.3f  %10.5f  %10.3f s  %16.4f %%  %9.2f MiB  %9.2f MiB  %9zu\n", f.n,
                    f.wall, f.wall / ideal, f.cpu, 100.0 * f.cpu / f.wall / f.n, parent / 1024.0,
                    port / 1024.0, f.peakKiB.size());
    }
    std::printf(
        "(targets: wall/ideal <= 1.01 at N=8; CPU < 1 %% of wall per logger; < 8 MiB per "
        "process)\n");
    return status;
}
