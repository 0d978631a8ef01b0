// What /proc tells about a process, for the benchmarks and the soak (Linux).
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

// A process's open descriptors, threads and memory (kB), from /proc; nullopt when it has gone.
struct TProcUsage {
    int fds = 0;     // files and devices; pipes, directories being read and /proc files
                     // (the sanitizer runtimes' and a port scan's short-lived ones) not
    int allFds = 0;  // every descriptor
    int threads = 0;
    long peakKb = 0;        // VmHWM, the peak resident memory
    long rssKb = 0;         // VmRSS, the resident memory now
    std::string fdTargets;  // what the descriptors refer to, e.g. "0:/dev/null 1:/tmp/out.txt"
};
std::optional<TProcUsage> ReadProcUsage(pid_t pid);

// A process's parent and the CPU time all its threads have used (user + system), from
// /proc/PID/stat; nullopt when it has gone.
struct TProcStat {
    pid_t ppid = 0;
    double cpuSeconds = 0;
};
std::optional<TProcStat> ReadProcStat(pid_t pid);
