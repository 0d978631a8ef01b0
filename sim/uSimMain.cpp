// vemtra-logger-sim: the simulated logger served on a pseudo-terminal.
#include "uLoggerSim.h"

#include "uFd_posix.h"
#include "uSimDelivery.h"
#include "uSimOptions.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;

volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

class TTrace {
public:
    explicit TTrace(const std::string& path) : FStart(clock_type::now())
    {
        if (!path.empty())
            FFile = std::fopen(path.c_str(), "w");
    }
    ~TTrace()
    {
        if (FFile)
            std::fclose(FFile);
    }
    TTrace(const TTrace&) = delete;
    TTrace& operator=(const TTrace&) = delete;
    bool Failed(const std::string& path) const { return !path.empty() && !FFile; }

    void Write(const char* dir, const std::string& text)
    {
        if (!FFile)
            return;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - FStart);
        std::fprintf(FFile, "%lld %s %s\n", static_cast<long long>(ms.count()), dir, text.c_str());
        std::fflush(FFile);
    }

private:
    clock_type::time_point FStart;
    std::FILE* FFile = nullptr;
};


// One byte on the wire: a start bit, 8 data bits and a stop bit.
clock_type::duration ByteTime(int baud)
{
    return baud > 0 ? std::chrono::duration_cast<clock_type::duration>(std::chrono::nanoseconds(10'000'000'000LL / baud))
                    : clock_type::duration::zero();
}

// The path of the logger's answers: the wire at baud, and the USB adapter whose latency timer
// (--adapter-latency) runs from start, every 1 ms while the host's low-latency request stands
// (the file --adapter-low-latency names exists: a test fixture that sees the request makes it).
class TAnswerPath {
public:
    explicit TAnswerPath(const TSimOptions& o)
        : FByteTime(ByteTime(o.baud)),
          FLatency(std::chrono::milliseconds(o.adapterLatencyMs)),
          FLowLatencyFlag(o.lowLatencyFlag),
          FStart(clock_type::now())
    {
    }
    TDeliveryPath Now() const
    {
        const bool lowLatency =
            !FLowLatencyFlag.empty() && access(FLowLatencyFlag.c_str(), F_OK) == 0;
        const clock_type::duration tick = FLatency.count() == 0 ? clock_type::duration::zero()
                                          : lowLatency          ? std::chrono::milliseconds(1)
                                                                : FLatency;
        return {FByteTime, tick, FStart};
    }

private:
    clock_type::duration FByteTime;
    std::chrono::milliseconds FLatency;
    std::string FLowLatencyFlag;
    clock_type::time_point FStart;
};

// Writes all bytes, paced as the emulated wire and adapter deliver them. Gives up after a second
// of a full pty buffer (nobody reading) so that the simulator stays responsive.
void WritePaced(int fd, const std::vector<std::uint8_t>& bytes, const TAnswerPath& path)
{
    for (const TRelease& r : AnswerReleases(bytes.size(), clock_type::now(), path.Now())) {
        std::this_thread::sleep_until(r.at);
        for (std::size_t i = r.begin; i < r.end;) {
            const ssize_t n = write(fd, bytes.data() + i, r.end - i);
            if (n > 0) {
                i += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
            pollfd pfd{fd, POLLOUT, 0};
            if (poll(&pfd, 1, 1000) <= 0)
                return;
        }
    }
}

void DumpFlash(const TLoggerSim& sim, const std::string& path)
{
    if (path.empty())
        return;
    std::ofstream out(path, std::ios::trunc);
    sim.DumpFlash(out);
}

int Serve(const TSimOptions& o)
{
    TFd master(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (master.Get() < 0 || grantpt(master.Get()) != 0 || unlockpt(master.Get()) != 0) {
        std::fprintf(stderr, "vemtra-logger-sim: cannot create a pty: %s\n", std::strerror(errno));
        return 1;
    }
    const std::string slavePath = ptsname(master.Get());
    // Held open so that the master never sees a hang-up between the host's sessions; raw from
    // the start, so nothing is echoed before the host configures the port.
    TFd slave(open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    termios tio{};
    if (slave.Get() < 0 || tcgetattr(slave.Get(), &tio) != 0) {
        std::fprintf(stderr, "vemtra-logger-sim: cannot open %s: %s\n", slavePath.c_str(), std::strerror(errno));
        return 1;
    }
    cfmakeraw(&tio);
    tcsetattr(slave.Get(), TCSANOW, &tio);

    TTrace trace(o.tracePath);
    if (trace.Failed(o.tracePath)) {
        std::fprintf(stderr, "vemtra-logger-sim: cannot write %s\n", o.tracePath.c_str());
        return 1;
    }
    if (!o.linkPath.empty()) {
        unlink(o.linkPath.c_str());
        if (symlink(slavePath.c_str(), o.linkPath.c_str()) != 0) {
            std::fprintf(stderr, "vemtra-logger-sim: cannot link %s: %s\n", o.linkPath.c_str(), std::strerror(errno));
            return 1;
        }
    }
    std::printf("%s\n", slavePath.c_str());
    std::fflush(stdout);

    TLoggerSim sim(o.config);
    const TAnswerPath answerPath(o);
    const auto byteTime = ByteTime(o.baud);
    auto rxWire = clock_type::now();
    sigset_t unblocked;
    sigemptyset(&unblocked);
    std::uint8_t buf[512];
    while (!gStop) {
        pollfd pfd{master.Get(), POLLIN, 0};
        const int ready = ppoll(&pfd, master.Get() >= 0 ? 1 : 0, nullptr, &unblocked);
        if (ready <= 0)
            continue;  // a signal (gStop is checked) or nothing
        const ssize_t n = read(master.Get(), buf, sizeof buf);
        if (n <= 0) {
            // EIO: no slave open; cannot happen while we hold one. Anything else: wait again.
            continue;
        }
        auto at = clock_type::now();
        if (o.baud > 0) {  // the bytes arrive as the wire carries them
            rxWire = std::max(rxWire, at) + byteTime * n;
            std::this_thread::sleep_until(rxWire);
            at = rxWire;
        }
        for (const TSimUnit& unit : sim.Receive(buf, static_cast<std::size_t>(n), at)) {
            trace.Write(unit.kind == TSimUnit::TKind::Noise ? "RX?" : "RX", SimTraceText(unit.received));
            if (!unit.answer.empty()) {
                if (unit.answerDelayMs > 0)  // a late answer: reads wait too
                    std::this_thread::sleep_for(std::chrono::milliseconds(unit.answerDelayMs));
                WritePaced(master.Get(), unit.answer, answerPath);
                trace.Write("TX", SimTraceText(unit.answer));
            }
            if (!unit.note.empty())
                trace.Write("--", unit.note);
            if (unit.programmingEnded)
                DumpFlash(sim, o.flashPath);
            if (unit.hangUp) {
                master.Close();  // the host's next I/O on the port fails
                slave.Close();
                break;
            }
        }
    }
    DumpFlash(sim, o.flashPath);
    if (!o.linkPath.empty())
        unlink(o.linkPath.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    TSimOptions options;
    std::string error;
    if (!ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "vemtra-logger-sim: %s\nTry --help.\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(SimHelp().c_str(), stdout);
        return 0;
    }
    // SIGTERM and SIGINT are taken only inside ppoll, so none is lost between check and wait.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    return Serve(options);
}
