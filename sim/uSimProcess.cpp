/*
 * Launches the simulator with its output sent to files and learns the pty's path by polling the
 * stdout file for a first non-empty line. The constructor either ends with a running child and a
 * port name or throws. Stop may be called early, since the destructor's second call then finds no
 * child.
 */
#include "uSimProcess.h"

#include "uSimFiles.h"

#include <stdexcept>
#include <thread>

TSimProcess::TSimProcess(const std::string& simPath, const std::filesystem::path& dir,
                         const std::vector<std::string>& flags)
{
    const std::filesystem::path out = dir / "sim.out";
    const std::filesystem::path err = dir / "sim.err";
    FChild = std::make_unique<TChildProcess>(simPath, flags,
                                             TChildStdio{false, out.string(), err.string(), false});
    if (!FChild->Started())
        throw std::runtime_error("cannot start " + simPath + ": " + FChild->StartError());
    // The simulator prints the pty's path once the pty (and its --link) is in place.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Poll tells when the child has ended, so a simulator that fails at once is reported without
    // waiting for the deadline.
    while (std::chrono::steady_clock::now() < deadline && !FChild->Poll()) {
        const std::vector<std::string> lines = ReadLines(out);
        if (!lines.empty() && !lines[0].empty()) {
            FPort = lines[0];
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string why;
    for (const std::string& line : ReadLines(err))
        why += " " + line;
    FChild.reset();
    throw std::runtime_error("the simulator did not start: " + simPath + why);
}

void TSimProcess::Stop()
{
    if (!FChild)
        return;
    FChild->End(std::chrono::seconds(5));
    FChild.reset();
}
