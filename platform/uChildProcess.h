// A child process: started with its standard streams where the starter says, read line by line
// when its stdout is a pipe, and ended politely ("ask to end, then kill after a grace period").
// The one way this program, its tests, benchmarks and the soak start processes; one backend per OS.
//
// Exit status, the same on both systems: the process's own exit code, or on POSIX 128 + the
// signal that ended it (137 for a kill). A process that could not be started has status 1.
// Thread use: one thread may block in ReadLine while another calls the rest.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The path of this program's executable ("" when the system cannot say).
std::string OwnExecutablePath();

// Where the child's standard streams go.
struct TChildStdio {
    bool pipeInput =
        true;  // stdin: a pipe from the starter (CloseInput ends it); else the null device
    std::string
        outFile;  // stdout: "" a pipe the starter reads (ReadLine); else this file, truncated
    std::string errFile;   // stderr: "" the starter's own; else this file, truncated
    bool ownGroup = true;  // a process group of its own: a Ctrl+C typed at the terminal reaches the
                           // starter only, which passes it on (Interrupt, End)
};

class TChildProcess {
public:
    // How long End waits by default between asking and killing.
    static constexpr std::chrono::milliseconds kGrace{5000};

    // Starts exe with args (UTF-8). Started() is false when it could not, StartError() says why.
    TChildProcess(const std::string& exe, const std::vector<std::string>& args,
                  const TChildStdio& stdio = {});
    // Ends the process if it still runs (End with kGrace) and reaps it.
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    bool Started() const;
    const std::string& StartError() const;
    // The system's process id (0 when not started).
    long Id() const;

    // Blocks until the next line of its stdout pipe is complete ("\r\n" or "\n" taken off);
    // false at the end of its output (or when stdout is not a pipe). One thread at a time.
    bool ReadLine(std::string& line);
    // Closes its stdin pipe: the process sees the end of its input.
    void CloseInput();

    // What a Ctrl+C typed at it would do: SIGINT on POSIX, Ctrl+Break to its own process group
    // on Windows (which this program's processes take as Ctrl+C).
    void Interrupt();
    // Asks it to end: closes its stdin, then SIGTERM on POSIX, Ctrl+Break on Windows. This
    // program's processes, asked after a cancel, end at once and release their port.
    void AskToEnd();
    // Ends it at once, without letting it tidy up.
    void Kill();
    // AskToEnd, waits up to grace, then Kill; the exit status.
    int End(std::chrono::milliseconds grace = kGrace);

    // Its exit status once it has ended (reaping it), else nothing. Does not block.
    std::optional<int> Poll();
    // Waits up to timeout for its end; the exit status, or nothing when it still runs.
    std::optional<int> WaitFor(std::chrono::milliseconds timeout);
    // Waits for its end; the exit status.
    int Wait();

private:
    // Blocks until some of its stdout is there and reads it into buffer; 0 at the end.
    std::size_t ReadChunk(char* buffer, std::size_t size);

    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    std::string FBuffer;  // read from stdout, not yet returned as lines
};
