// What /proc tells about a process of the soak (the child processes: sim/uSimProcess.h).
#pragma once

#include <sys/types.h>
#include <optional>
#include <string>

// A process's open descriptors, threads and peak resident memory (kB), from /proc; nullopt
// when it has gone.
struct TProcUsage {
    int fds = 0;     // files and devices; pipes, directories being read and /proc files
                     // (the sanitizer runtimes' and a port scan's short-lived ones) not
    int allFds = 0;  // every descriptor
    int threads = 0;
    long peakKb = 0;
    std::string fdTargets;  // what the descriptors refer to, e.g. "0:/dev/null 1:/tmp/out.txt"
};
std::optional<TProcUsage> ReadProcUsage(pid_t pid);
