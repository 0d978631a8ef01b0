/*
 * Starts a child with posix_spawn and follows it by its process id. The constructor makes the
 * pipes, then describes the child's streams, signal state and group as spawn actions and
 * attributes. Signals go out through one helper, while Poll and Wait collect the exit status
 * through Reap, which stores it and sets the flag that stops later signals. WaitFor repeats Poll
 * until its deadline.
 */
#include "uChildProcess.h"

#include "uFd_posix.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {


// Exit code 3 gives 3; death by SIGTERM (15) gives 143.
int StatusOf(int raw)
{
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : 1;
}

}  // namespace

std::string OwnExecutablePath()
{
    char path[4096];
    // readlink adds no terminator, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

struct TChildProcess::TImpl {
    pid_t pid = -1;
    // Set once the process is reaped: its id may then name another process, so no signal goes
    // to it after that.
    std::atomic<bool> reaped{false};
    // Written before reaped is set, so whoever sees the flag reads a finished status.
    int status = 0;
    TFd in;   // our end of its stdin pipe
    TFd out;  // our end of its stdout pipe
    std::string error;

    void Signal(int sig) const
    {
        // The pid test matters: kill with -1 would signal every process the caller may signal.
        if (pid > 0 && !reaped)
            kill(pid, sig);
    }
    // Options 0 blocks until the child ends; with WNOHANG a running child makes waitpid return 0,
    // hence false.
    bool Reap(int options)
    {
        int raw = 0;
        pid_t r;
        while ((r = waitpid(pid, &raw, options)) < 0 && errno == EINTR) {
        }
        if (r == pid)
            status = StatusOf(raw);
        else if (r < 0 && errno == ECHILD)
            status = 1;  // reaped elsewhere: its status is lost
        else
            return false;
        reaped = true;
        return true;
    }
};

TChildProcess::TChildProcess(const std::string& exe, const std::vector<std::string>& args,
                             const TChildStdio& stdio)
    : FImpl(std::make_unique<TImpl>())
{
    TFd childIn, childOut;
    if (stdio.pipeInput) {
        int p[2];
        // Close-on-exec keeps the original descriptors out of the child; the dup2 copies made
        // below do not inherit the flag. A stray write end in a child would hold back the end of
        // file.
        if (pipe2(p, O_CLOEXEC) != 0) {
            FImpl->error = std::strerror(errno);
            return;
        }
        childIn.Reset(p[0]);
        FImpl->in.Reset(p[1]);
    }
    if (stdio.outFile.empty()) {
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0) {
            FImpl->error = std::strerror(errno);
            return;
        }
        FImpl->out.Reset(p[0]);
        childOut.Reset(p[1]);
    }

    std::vector<std::string> all{exe};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers refer into the strings of the vector above, which must stay unchanged until
    // the spawn.
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdio.pipeInput)
        posix_spawn_file_actions_adddup2(&actions, childIn.Get(), STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (stdio.outFile.empty())
        posix_spawn_file_actions_adddup2(&actions, childOut.Get(), STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdio.outFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!stdio.errFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stdio.errFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Default signal actions and no blocked signals, whatever the starter's handlers are.
    sigset_t all_signals, none;
    sigfillset(&all_signals);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all_signals);
    posix_spawnattr_setsigmask(&attr, &none);
    // The signal sets and the group take effect only through their flags.
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (stdio.ownGroup) {
        // Group 0 means a new group whose id is the child's own pid.
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);
    const int rc = posix_spawn(&FImpl->pid, exe.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno.
    if (rc != 0) {
        FImpl->pid = -1;
        FImpl->error = std::strerror(rc);
    }
}

TChildProcess::~TChildProcess()
{
    End();
}

bool TChildProcess::Started() const
{
    return FImpl->pid > 0;
}

const std::string& TChildProcess::StartError() const
{
    return FImpl->error;
}

long TChildProcess::Id() const
{
    return Started() ? static_cast<long>(FImpl->pid) : 0;
}

std::size_t TChildProcess::ReadChunk(char* buffer, std::size_t size)
{
    if (FImpl->out.Get() < 0)
        return 0;
    for (;;) {
        const ssize_t n = read(FImpl->out.Get(), buffer, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A read error counts as the end of the output.
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

void TChildProcess::CloseInput()
{
    FImpl->in.Close();
}

void TChildProcess::Interrupt()
{
    FImpl->Signal(SIGINT);
}

void TChildProcess::AskToEnd()
{
    // Closed first, so a child waiting on its input sees the end even if it ignores SIGTERM.
    CloseInput();
    FImpl->Signal(SIGTERM);
}

void TChildProcess::Kill()
{
    FImpl->Signal(SIGKILL);
}

std::optional<int> TChildProcess::Poll()
{
    if (!Started())
        return 1;
    if (FImpl->reaped || FImpl->Reap(WNOHANG))
        return FImpl->status;
    return std::nullopt;
}

std::optional<int> TChildProcess::WaitFor(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        // Polled before the deadline is tested, so a timeout of 0 still checks once.
        if (const std::optional<int> status = Poll())
            return status;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(pause);
        // Pauses run 1, 2, 4, 8, 16, then 20 ms: a quick end is noticed soon, a long wait wakes
        // rarely.
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

int TChildProcess::Wait()
{
    if (!Started())
        return 1;
    // A second waitpid would fail with ECHILD and replace the real status with 1.
    if (!FImpl->reaped)
        FImpl->Reap(0);
    return FImpl->status;
}
