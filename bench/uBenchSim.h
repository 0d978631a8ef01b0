// What the benchmarks share: the simulated logger as a child process on an emulated wire, and
// the wire's ideal time for a full update of the embedded image.
#pragma once

#include "uFW_VEMTRA_V1_08_PF16_PR18_BL3_0.h"

#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// The simulated logger as a child process, reached through a link to its pty.
class TSimProcess {
public:
    // Starts the simulator of this build with --baud baud (and flags), its link dir/port and
    // trace dir/trace; Ready once it has printed its pty's path.
    TSimProcess(const std::string& dir, int baud, const std::vector<std::string>& flags = {})
    {
        Port = dir + "/port";
        Trace = dir + "/trace";
        std::vector<std::string> args = {VEMTRA_SIM_PATH, "--baud", std::to_string(baud), "--link", Port,
                                         "--trace", Trace};
        args.insert(args.end(), flags.begin(), flags.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            FPid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        // The simulator prints its pty's path once the link is in place.
        pollfd pfd{out[0], POLLIN, 0};
        char c = 0;
        Ready = FPid > 0 && poll(&pfd, 1, 10000) == 1 && read(out[0], &c, 1) == 1;
        close(out[0]);
    }
    ~TSimProcess() { Stop(); }
    TSimProcess(const TSimProcess&) = delete;
    TSimProcess& operator=(const TSimProcess&) = delete;

    void Stop()
    {
        if (FPid <= 0)
            return;
        kill(FPid, SIGTERM);
        int status = 0;
        waitpid(FPid, &status, 0);
        FPid = -1;
    }

    std::string Port;
    std::string Trace;
    bool Ready = false;

private:
    pid_t FPid = -1;
};

// Bytes on the wire for a full update from running firmware with the embedded image: frames are
// 8 bytes, a line of n data bytes 2n + 11 characters.
inline long IdealBytes()
{
    auto line = [](long n) { return 2 * n + 11; };
    long bytes = 2 * 8;              // two null frames
    bytes += 8 + 8;                  // identify: firmware
    bytes += 8;                      // switch to the bootloader
    bytes += 8 + 8;                  // identify: bootloader
    bytes += line(1) + line(6);      // info read
    bytes += line(1) + line(64);     // class read
    bytes += line(1) + line(1);      // begin
    for (std::size_t i = 0; i + 1 < kEmbeddedLineCount; ++i)
        bytes += 2 * static_cast<long>(std::string(EmbeddedLines[i]).size());  // line and read-back
    bytes += line(1);                // end
    bytes += 8 + 8;                  // identify: restarted firmware
    return bytes;
}

// The pauses the job makes on this path: after each null frame, after the switch to the
// bootloader, before the end command and after it.
constexpr double kPausesSeconds = (100 + 100 + 10 + 500 + 2000) / 1000.0;

// The ideal time of one full update at baud: every byte at 10 bit times, plus the pauses.
inline double IdealSeconds(int baud)
{
    return static_cast<double>(IdealBytes()) * 10.0 / baud + kPausesSeconds;
}
