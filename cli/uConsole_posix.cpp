#include "uConsole.h"

#include "uCommThread.h"
#include "uRS232.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

std::atomic<int> gnInterrupts{0};
std::atomic<TInterrupts> gMode{TInterrupts::Own};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<TInterrupts>::is_always_lock_free);

// The stop action and the pipe through which the signal handler wakes the thread that runs it.
std::mutex gStopMutex;
std::function<void()> gStopAction;
int gStopPipe[2] = {-1, -1};

void EndAtOnce()
{
    ReleaseOpenPortAtExit();
    _exit(130);
}

// Whether our stdin's writer has closed it (a child: the parent has cancelled). Signal-safe.
bool InputClosed()
{
    pollfd p{STDIN_FILENO, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
}

void OnInterrupt(int)
{
    const int saved = errno;
    const TInterrupts mode = gMode;
    int n = ++gnInterrupts;
    if (n == 1 && mode == TInterrupts::Child && InputClosed())
        n = ++gnInterrupts;  // after the parent's cancel: its request to end
    if (n > 1) {
        if (mode == TInterrupts::Parent) {
        } else if (n == 2 && gStopPipe[1] >= 0) {
            const char wake = 1;
            if (write(gStopPipe[1], &wake, 1) != 1)
                EndAtOnce();
        } else {
            EndAtOnce();
        }
    } else {
        gbCancel.store(true);  // lock-free: safe in a signal handler
        if (mode == TInterrupts::Own) {
            static const char note[] = "\n";
            const std::string_view text(kCancellingNote);
            ssize_t ignored = write(STDERR_FILENO, note, 1);
            ignored = write(STDERR_FILENO, text.data(), text.size());
            ignored = write(STDERR_FILENO, note, 1);
            (void)ignored;
        }
    }
    errno = saved;
}

}  // namespace

void PrepareStandardStreams()
{
    // open() takes the lowest free descriptor: a closed 0, 1 or 2 gets the null device.
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && open("/dev/null", O_RDWR) < 0)
            _exit(1);  // no null device: nothing can be written safely
    signal(SIGPIPE, SIG_IGN);
}

bool WriteFoundNoReader()
{
    return errno == EPIPE;
}

bool IsTerminal(TStdStream stream)
{
    const int fd = stream == TStdStream::In    ? STDIN_FILENO
                   : stream == TStdStream::Out ? STDOUT_FILENO
                                               : STDERR_FILENO;
    return isatty(fd) != 0;
}

void InstallInterruptHandler(TInterrupts mode)
{
    gMode = mode;
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigfillset(&sa.sa_mask);  // one interrupt at a time: the count and the note stay in order
    sa.sa_flags = 0;          // no SA_RESTART: a question waiting for its answer is interrupted too
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (sig != SIGTERM && sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;  // ignored by whoever started us, who expects it to stay so
        sigaction(sig, &sa, nullptr);
    }
    if (mode != TInterrupts::Child)
        return;
    std::thread([] {
        char c = 0;
        ssize_t n = 0;
        do
            n = read(STDIN_FILENO, &c, 1);
        while (n < 0 && errno == EINTR);
        int none = 0;
        gnInterrupts.compare_exchange_strong(none, 1);  // the same cancel as a first interrupt
        gbCancel.store(true);
    }).detach();
}

int InterruptCount()
{
    return gnInterrupts;
}

void SetStopAction(std::function<void()> action)
{
    {
        const std::lock_guard lock(gStopMutex);
        gStopAction = std::move(action);
    }
    static const bool bStarted = [] {
        if (pipe(gStopPipe) != 0)
            return false;
        fcntl(gStopPipe[0], F_SETFD, FD_CLOEXEC);
        fcntl(gStopPipe[1], F_SETFD, FD_CLOEXEC);
        std::thread([] {
            char c = 0;
            while (read(gStopPipe[0], &c, 1) < 0 && errno == EINTR) {
            }
            gStopMutex.lock();  // held until the end: ClearStopAction waits for it
            if (gStopAction)
                gStopAction();
            EndAtOnce();
        }).detach();
        return true;
    }();
    (void)bStarted;
}

void ClearStopAction()
{
    const std::lock_guard lock(gStopMutex);
    gStopAction = nullptr;
}

bool EnableTerminalControl()
{
    const char* term = std::getenv("TERM");
    return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

int TerminalColumns()
{
    winsize size{};
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}
