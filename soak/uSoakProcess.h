// Child processes of the soak and what /proc tells about a process.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// A started child process. Destroying it while the child runs kills (SIGKILL) and reaps it.
class TChild {
public:
    // Starts argv[0] with stdin from /dev/null and stdout, stderr to the files named (created
    // or truncated). Throws std::runtime_error when it cannot start.
    TChild(const std::vector<std::string>& argv, const std::string& outPath, const std::string& errPath);
    ~TChild();
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;

    pid_t Pid() const { return FPid; }
    bool Running() const { return FPid > 0 && !FStatus; }
    // Reaps the child if it has ended; its exit status (128 + signal when killed by one).
    std::optional<int> Poll();
    // Waits up to timeout for the end; sends SIGKILL after it. The exit status.
    int Wait(std::chrono::milliseconds timeout);
    void Signal(int sig) const;

private:
    pid_t FPid = -1;
    std::optional<int> FStatus;
};

// A process's open descriptors, threads and peak resident memory (kB), from /proc; nullopt
// when it has gone.
struct TProcUsage {
    int fds = 0;             // files and devices; pipes, directories being read and /proc files
                             // (the sanitizer runtimes' and a port scan's short-lived ones) not
    int allFds = 0;          // every descriptor
    int threads = 0;
    long peakKb = 0;
    std::string fdTargets;   // what the descriptors refer to, e.g. "0:/dev/null 1:/tmp/out.txt"
};
std::optional<TProcUsage> ReadProcUsage(pid_t pid);

std::vector<std::string> ReadLines(const std::string& path);
