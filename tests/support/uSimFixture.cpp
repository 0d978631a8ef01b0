/*
 * Starts and stops a simulated logger for a test by exchanging files with the driver script in a
 * shared folder. The constructor sends a start request and takes the port name from the reply.
 * Stop sends the stop request, and the destructor calls it in case the test did not. The trace and
 * the flash dump are read from the same folder.
 */
#include "uSimFixture.h"

#include "uSimFiles.h"
#include "uTestWatchdog.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The folder through which tools/with-sim.sh takes requests; empty without it.
std::string ControlDir()
{
    const char* dir = std::getenv("VEMTRA_SIM_CONTROL");
    return dir == nullptr ? std::string() : std::string(dir);
}

}  // namespace

TSimLogger::TSimLogger(const std::vector<std::string>& flags) : FDir(ControlDir())
{
    if (FDir.empty())
        throw std::runtime_error("no simulator: run this program through tools/with-sim.sh");
    std::vector<std::string> request = {"start"};
    request.insert(request.end(), flags.begin(), flags.end());
    const std::string reply = Request(request);
    if (reply.rfind("ok ", 0) != 0)
        throw std::runtime_error("the simulator did not start: " + reply);
    // Drops the leading "ok ": the reply "ok COM5" gives the port COM5.
    FPort = reply.substr(3);
    FRunning = true;
}

TSimLogger::~TSimLogger()
{
    // An exception leaving a destructor would end the whole test program.
    try {
        Stop();
    } catch (...) {
        // the driver stops it at the end in any case
    }
}

void TSimLogger::Stop()
{
    if (!FRunning)
        return;
    // Cleared before the request, so that after a failed stop the destructor does not ask, and
    // perhaps wait, a second time.
    FRunning = false;
    const std::string reply = Request({"stop"});
    if (reply != "ok")
        throw std::runtime_error("the simulator did not stop: " + reply);
}

std::string TSimLogger::Request(const std::vector<std::string>& lines)
{
    const fs::path dir(FDir);
    {
        std::ofstream out(dir / "request.tmp", std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines)
            out << line << '\n';
    }
    // The request gets its final name only once it is written and closed, so the driver does not
    // pick up half of it.
    fs::rename(dir / "request.tmp", dir / "request");
    // The driver answers within milliseconds; the deadline only guards against a lost driver.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const fs::path reply = dir / "reply";
    const TWaitingFor waiting("tools/with-sim.sh's answer to \"" + lines.front() + "\"");
    while (!fs::exists(reply)) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("no answer from tools/with-sim.sh");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::vector<std::string> text = ReadLines(reply);
    // A reply left behind would be taken as the answer to the next request.
    fs::remove(reply);
    return text.empty() ? std::string() : text.front();
}

std::vector<TSimTraceLine> TSimLogger::Trace() const
{
    return ReadSimTrace(fs::path(FDir) / "trace.txt");
}

std::vector<std::string> TSimLogger::FlashLines() const
{
    return ReadLines(fs::path(FDir) / "flash.hex");
}

bool SimAvailable()
{
    return !ControlDir().empty();
}

bool SimUnderWine()
{
    const char* wine = std::getenv("VEMTRA_SIM_WINE");
    return wine != nullptr && std::string(wine) == "1";
}

std::vector<TSimTraceLine> TraceLines(const std::vector<TSimTraceLine>& trace,
                                      const std::string& dir, const std::string& prefix)
{
    std::vector<TSimTraceLine> out;
    // rfind from position 0 matches only at the start of the text; an empty prefix matches every
    // line.
    for (const TSimTraceLine& t : trace)
        if (t.dir == dir && t.text.rfind(prefix, 0) == 0)
            out.push_back(t);
    return out;
}
