// The simulated logger started as a child process: what the benchmarks and the soak use to run
// vemtra-logger-sim beside the update (tools/with-sim.sh does it for the tests).
#pragma once

#include "uChildProcess.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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
    std::unique_ptr<TChildProcess> FChild;
    std::string FPort;
};
