// Child processes, and the simulated logger started as one: what the benchmarks and the soak
// use to run vemtra-logger-sim beside the update (tools/with-sim.sh does it for the tests).
#pragma once

#include <sys/types.h>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A started child process. Destroying it while the child runs kills (SIGKILL) and reaps it.
class TChild {
public:
    // Starts argv[0] with stdin from /dev/null and stdout, stderr to the files named (created
    // or truncated). Throws std::runtime_error when it cannot start.
    TChild(const std::vector<std::string>& argv, const std::string& outPath,
           const std::string& errPath);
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

// vemtra-logger-sim as a child process, its output in dir/sim.out and dir/sim.err.
class TSimProcess {
public:
    // Starts the simulator program simPath with flags (those of vemtra-logger-sim --help) and
    // waits up to 10 s for the pty's path, the first line it prints. Throws std::runtime_error
    // naming the program and what it wrote to stderr when it ends or stays silent before that.
    TSimProcess(const std::string& simPath, const std::filesystem::path& dir,
                const std::vector<std::string>& flags);
    ~TSimProcess() { Stop(); }
    TSimProcess(const TSimProcess&) = delete;
    TSimProcess& operator=(const TSimProcess&) = delete;

    // The pty's path, the name to give the port.
    const std::string& Port() const { return FPort; }
    // Ends the simulator (SIGTERM, SIGKILL after 5 s); its trace and flash dump are then complete.
    void Stop();

private:
    std::unique_ptr<TChild> FChild;
    std::string FPort;
};
