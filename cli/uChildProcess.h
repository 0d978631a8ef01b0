// A process of this program started by it, with its stdin and stdout as pipes to the starter and
// its stderr shared. It does not get the terminal's Ctrl+C (its own process group): the starter
// cancels it by closing its stdin. One backend per OS.
#pragma once

#include <memory>
#include <string>
#include <vector>

// The path of this program's executable ("" when the system cannot say).
std::string OwnExecutablePath();

class TChildProcess {
public:
    // Starts exe with args (UTF-8). Started() is false when it could not, StartError() says why.
    TChildProcess(const std::string& exe, const std::vector<std::string>& args);
    // Ends the process if it still runs (Kill) and waits for it.
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    bool Started() const;
    const std::string& StartError() const;

    // Blocks until the next line of its stdout is complete ("\r\n" or "\n" taken off); false at
    // the end of its output. One thread at a time.
    bool ReadLine(std::string& line);
    // Closes its stdin: the process sees the end of its input.
    void CloseInput();
    // Ends the process at once.
    void Kill();
    // Waits for the end of the process; its exit status (128 + the signal when a signal ended it).
    int Wait();

private:
    // Blocks until some of its stdout is there and reads it into buffer; 0 at the end.
    std::size_t ReadChunk(char* buffer, std::size_t size);

    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    std::string FBuffer;   // read from stdout, not yet returned as lines
};
