// POSIX serial port backend (termios): the port state and exchange semantics of the Win32 one.
#include "uDeadline.h"
#include "uPortHolders.h"
#include "uRS232.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

thread_local int tLastError = 0;

// The port this process holds open, for ReleaseOpenPortAtExit (-1: none), and what its release
// puts back; plain data written before gnOpenPort publishes the descriptor. A console process
// opens one port at a time.
std::atomic<int> gnOpenPort{-1};
static_assert(std::atomic<int>::is_always_lock_free);
struct TAtExit {
    termios found{};
    bool bFound = false;
    bool bLowLatency = false;  // the open set ASYNC_LOW_LATENCY
};
TAtExit gAtExit;

bool Fail(int err)
{
    tLastError = err;
    return false;
}

bool BaudToSpeed(std::int32_t baud, speed_t& speed)
{
    struct Rate {
        std::int32_t baud;
        speed_t speed;
    };
    static constexpr Rate kRates[] = {
        {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},
        {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
    };
    for (const Rate& r : kRates) {
        if (r.baud == baud) {
            speed = r.speed;
            return true;
        }
    }
    return false;
}

// Raises or drops a modem line. A pty has no modem lines (ENOTTY, EINVAL): not a failure.
bool SetModemLine(int fd, unsigned long request, int line)
{
    if (ioctl(fd, request, &line) == 0 || errno == ENOTTY || errno == EINVAL)
        return true;
    return Fail(errno);
}

// Exclusive access: TIOCEXCL keeps other users out, the lock also keeps out root. When another
// holder has the lock, the flag is theirs and stays set.
bool TakeExclusive(int fd)
{
    if (ioctl(fd, TIOCEXCL) != 0)
        return Fail(errno);
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    const int err = errno;
    if (err != EWOULDBLOCK)
        ioctl(fd, TIOCNXCL);
    return Fail(err == EWOULDBLOCK ? EBUSY : err);
}

bool Configure(int fd, std::int32_t baud)
{
    speed_t speed{};
    if (!BaudToSpeed(baud, speed))
        return Fail(EINVAL);
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return Fail(errno);
    cfmakeraw(&tio);  // 8 data bits, no parity, no echo, no character translation
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE | HUPCL);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;  // the descriptor is non-blocking; ComRead waits with poll
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0)
        return Fail(errno);
    if (tcsetattr(fd, TCSANOW, &tio) != 0)
        return Fail(errno);
    return SetModemLine(fd, TIOCMBIS, TIOCM_DTR) && SetModemLine(fd, TIOCMBIC, TIOCM_RTS);
}

int Fd(TComHandle h)
{
    return static_cast<int>(h);
}

// The line settings each open port had before it was configured, put back at close: a port (a
// terminal given as the port included) is left as it was found.
std::mutex gFoundMutex;
std::map<int, termios> gFoundSettings;

void KeepFoundSettings(int fd)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return;
    const std::lock_guard lock(gFoundMutex);
    gFoundSettings[fd] = tio;
}

void RestoreFoundSettings(int fd)
{
    const std::lock_guard lock(gFoundMutex);
    if (const auto found = gFoundSettings.find(fd); found != gFoundSettings.end()) {
        tcsetattr(fd, TCSANOW, &found->second);
        gFoundSettings.erase(found);
    }
}

// Low latency. A USB serial adapter holds short answers until its latency timer ticks (16 ms by
// default); ASYNC_LOW_LATENCY lowers the timer to 1 ms, and an ordinary user may set it. What the
// request got is kept per open descriptor, so that close puts back only what open changed.
std::mutex gLowLatencyMutex;
std::map<int, TLowLatency> gLowLatency;

TLowLatency SetLowLatency(int fd)
{
    serial_struct serial{};
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0)
        return TLowLatency::Unsupported;  // no serial settings: a pty, a bridge
    if ((serial.flags & ASYNC_LOW_LATENCY) != 0)
        return TLowLatency::AlreadyOn;
    serial.flags |= ASYNC_LOW_LATENCY;
    return ioctl(fd, TIOCSSERIAL, &serial) == 0 ? TLowLatency::Granted : TLowLatency::Refused;
}

void RequestLowLatency(int fd)
{
    const TLowLatency result = SetLowLatency(fd);
    const std::lock_guard lock(gLowLatencyMutex);
    gLowLatency[fd] = result;
}

// Clears the flag; the port's other serial settings stay as they are. Safe in a signal handler.
void ClearLowLatency(int fd)
{
    serial_struct serial{};
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0)
        return;
    serial.flags &= ~ASYNC_LOW_LATENCY;
    ioctl(fd, TIOCSSERIAL, &serial);
}

// Clears the flag again where open set it.
void RestoreLowLatency(int fd)
{
    TLowLatency result = TLowLatency::Unsupported;
    {
        const std::lock_guard lock(gLowLatencyMutex);
        if (const auto it = gLowLatency.find(fd); it != gLowLatency.end()) {
            result = it->second;
            gLowLatency.erase(it);
        }
    }
    if (result == TLowLatency::Granted)
        ClearLowLatency(fd);
}

// Keeps what Release would put back for ReleaseOpenPortAtExit, then publishes fd as the open port.
void KeepForExit(int fd)
{
    TAtExit atExit;
    {
        const std::lock_guard lock(gFoundMutex);
        if (const auto found = gFoundSettings.find(fd); found != gFoundSettings.end()) {
            atExit.found = found->second;
            atExit.bFound = true;
        }
    }
    {
        const std::lock_guard lock(gLowLatencyMutex);
        const auto it = gLowLatency.find(fd);
        atExit.bLowLatency = it != gLowLatency.end() && it->second == TLowLatency::Granted;
    }
    gnOpenPort = -1;
    gAtExit = atExit;
    gnOpenPort = fd;
}

// The exclusive flag belongs to the tty, not to the descriptor: left set, it outlives close while
// anything else holds the device open (a pty's other side, a bridge), and every later open by a
// user who is not root fails with EBUSY. The lock goes with the descriptor.
void Release(int fd)
{
    RestoreLowLatency(fd);
    RestoreFoundSettings(fd);
    ioctl(fd, TIOCNXCL);
    close(fd);
}

// Makes poll report the port readable only once `count` bytes (at most 255) are waiting, so a
// read of a whole answer wakes once instead of once per byte. A non-blocking read still returns
// what has arrived. The setting is only written when it changes (frames and lines alternate
// rarely).
bool WakeAfter(int fd, std::uint32_t count)
{
    const cc_t vmin = static_cast<cc_t>(count < 255 ? count : 255);
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return Fail(errno);
    if (tio.c_cc[VMIN] == vmin)
        return true;
    tio.c_cc[VMIN] = vmin;
    return tcsetattr(fd, TCSANOW, &tio) == 0 || Fail(errno);
}

}  // namespace

std::string ComPortName(const std::string& sPort)
{
    return sPort;
}

TComHandle OpenComPort(const std::string& sPort, std::int32_t baud)
{
    // A program that holds the port open without locking it would take the logger's answers.
    if (!PortHolders(sPort).empty()) {
        tLastError = EBUSY;
        return INVALID_COM_HANDLE;
    }
    const int fd = open(sPort.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        tLastError = errno;
        return INVALID_COM_HANDLE;
    }
    if (!TakeExclusive(fd)) {
        close(fd);
        return INVALID_COM_HANDLE;
    }
    KeepFoundSettings(fd);
    if (!Configure(fd, baud)) {
        Release(fd);
        return INVALID_COM_HANDLE;
    }
    RequestLowLatency(fd);
    KeepForExit(fd);
    return fd;
}

void CloseComPort(TComHandle h)
{
    if (h == INVALID_COM_HANDLE)
        return;
    int expected = Fd(h);
    gnOpenPort.compare_exchange_strong(expected, -1);
    Release(Fd(h));
}

void ReleaseOpenPortAtExit()
{
    const int fd = gnOpenPort.load();
    if (fd < 0)
        return;
    if (gAtExit.bLowLatency)
        ClearLowLatency(fd);
    if (gAtExit.bFound)
        tcsetattr(fd, TCSANOW, &gAtExit.found);
    ioctl(fd, TIOCNXCL);
}

bool ComClearError(TComHandle h)
{
    // There is no error state to clear; asking for the queue length fails (EIO) once the
    // device has gone, as ClearCommError does.
    int queued = 0;
    return ioctl(Fd(h), FIONREAD, &queued) == 0 || Fail(errno);
}

bool ComPurge(TComHandle h)
{
    // Received bytes only: a write here returns once its bytes are queued, where a synchronous
    // Win32 write has handed them to the port, so TCOFLUSH would cut off a frame sent just before
    // (on a pty it even throws away what the far end has not read yet).
    return tcflush(Fd(h), TCIFLUSH) == 0 || Fail(errno);
}

bool ComWrite(TComHandle h, const void* data, std::uint32_t n, std::uint32_t& written)
{
    written = 0;
    const auto* p = static_cast<const std::uint8_t*>(data);
    const TDeadline deadline{std::chrono::milliseconds(n)};
    while (written < n) {
        const ssize_t r = write(Fd(h), p + written, n - written);
        if (r > 0) {
            written += static_cast<std::uint32_t>(r);
            continue;
        }
        if (r < 0 && errno != EAGAIN && errno != EINTR)
            return Fail(errno);
        pollfd pfd{Fd(h), POLLOUT, 0};
        const int wait = deadline.RemainingMs();
        if (wait == 0)
            return true;  // timed out: short count
        if (poll(&pfd, 1, wait) < 0 && errno != EINTR)
            return Fail(errno);
        if (pfd.revents & (POLLERR | POLLNVAL))
            return Fail(EIO);
    }
    return true;
}

bool ComRead(TComHandle h, void* data, std::uint32_t n, std::uint32_t& received)
{
    received = 0;
    auto* p = static_cast<std::uint8_t*>(data);
    const TDeadline deadline{std::chrono::milliseconds(n + 200)};
    bool hungUp = false;
    while (received < n) {
        // The descriptor is non-blocking: a read without data returns at once.
        const ssize_t r = read(Fd(h), p + received, n - received);
        if (r > 0) {
            received += static_cast<std::uint32_t>(r);
            continue;
        }
        if (r < 0 && errno != EAGAIN && errno != EINTR)
            return Fail(errno);
        if (hungUp)
            return Fail(EIO);  // the device has gone and nothing is left to read
        const int wait = deadline.RemainingMs();
        if (wait == 0)
            return true;  // timed out: what has arrived
        if (!WakeAfter(Fd(h), n - received))
            return false;
        pollfd pfd{Fd(h), POLLIN, 0};
        if (poll(&pfd, 1, wait) < 0 && errno != EINTR)
            return Fail(errno);
        hungUp = (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    }
    return true;
}

TLowLatency ComLowLatency(TComHandle h)
{
    const std::lock_guard lock(gLowLatencyMutex);
    const auto it = gLowLatency.find(Fd(h));
    return it == gLowLatency.end() ? TLowLatency::Unsupported : it->second;
}

std::string ComLastErrorText()
{
    return std::strerror(tLastError);
}

int ComLastError()
{
    return tLastError;
}
