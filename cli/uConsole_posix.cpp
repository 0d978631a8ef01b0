#include "uConsole.h"

#include "uCommThread.h"

#include <cerrno>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<int> gnInterrupts{0};
std::atomic<bool> gbQuitOnSecond{true};

void OnInterrupt(int)
{
    if (++gnInterrupts > 1) {
        if (gbQuitOnSecond)
            _exit(130);
        return;
    }
    gbCancel.store(true);   // lock-free: safe in a signal handler
    static const char note[] = "\nCancelling at the next exchange (Ctrl+C again quits at once)\n";
    const ssize_t ignored = write(STDERR_FILENO, note, sizeof note - 1);
    (void)ignored;
}

}  // namespace

static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

bool IsTerminal(TStdStream stream)
{
    const int fd = stream == TStdStream::In ? STDIN_FILENO
                   : stream == TStdStream::Out ? STDOUT_FILENO
                                               : STDERR_FILENO;
    return isatty(fd) != 0;
}

void InstallInterruptHandler(bool bQuitOnSecond)
{
    gbQuitOnSecond = bQuitOnSecond;
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;   // no SA_RESTART: a question waiting for its answer is interrupted too
    sigaction(SIGINT, &sa, nullptr);
}

int InterruptCount()
{
    return gnInterrupts;
}

void CancelOnInput()
{
    std::thread([] {
        char c = 0;
        ssize_t n = 0;
        do
            n = read(STDIN_FILENO, &c, 1);
        while (n < 0 && errno == EINTR);
        ++gnInterrupts;
        gbCancel.store(true);
    }).detach();
}

bool EnableTerminalControl()
{
    return true;
}
