/*
 * Starts a program with posix_spawn, its stdin and stdout joined to two pipes, and collects its
 * exit status. The constructor leaves either a positive pid or an error text, and Started, Kill
 * and Wait go by that pid. Wait reaps the process once and keeps the status; from then on Kill
 * sends nothing, because the system may have given the pid to another process.
 */
#include "uChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// A file descriptor, closed by its owner.
class TFd {
public:
    TFd() = default;
    explicit TFd(int fd) : FFd(fd) {}
    ~TFd() { Close(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }
    void Reset(int fd) { Close(); FFd = fd; }
    void Close()
    {
        if (FFd >= 0)
            close(FFd);
        // -1 makes a second Close, or the destructor after it, do nothing; the old number may
        // already belong to another open file.
        FFd = -1;
    }

private:
    int FFd = -1;
};

}  // namespace

std::string OwnExecutablePath()
{
    char path[4096];
    // readlink writes no terminating null, so the string is built from the returned length; a
    // failure (-1) gives "".
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

struct TChildProcess::TImpl {
    pid_t pid = -1;
    bool waited = false;
    int status = 0;
    TFd in;    // our end of its stdin
    TFd out;   // our end of its stdout
    std::string error;
};

TChildProcess::TChildProcess(const std::string& exe, const std::vector<std::string>& args)
    : FImpl(std::make_unique<TImpl>())
{
    int inPipe[2], outPipe[2];
    // O_CLOEXEC keeps our ends out of the child. With a copy of its own stdin's write end it would
    // not see the end of input after CloseInput. The dup2 copies below lose the flag and survive
    // the exec.
    if (pipe2(inPipe, O_CLOEXEC) != 0) {
        FImpl->error = std::strerror(errno);
        return;
    }
    TFd childIn(inPipe[0]);
    FImpl->in.Reset(inPipe[1]);
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        FImpl->error = std::strerror(errno);
        return;
    }
    // Closed when the constructor returns: while the starter held this write end, ReadChunk would
    // not come to the end of output.
    TFd childOut(outPipe[1]);
    FImpl->out.Reset(outPipe[0]);

    std::vector<std::string> all{exe};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers lead into the strings of all, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childIn.Get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, childOut.Get(), STDOUT_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A process group of its own: the terminal's Ctrl+C reaches the starter only. Default signal
    // actions, whatever the starter's handlers are.
    sigset_t all_signals;
    sigfillset(&all_signals);
    posix_spawnattr_setsigdefault(&attr, &all_signals);
    posix_spawnattr_setpgroup(&attr, 0);
    // The two settings above take effect only with these flags.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    const int rc = posix_spawn(&FImpl->pid, exe.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so errno is not used here.
    if (rc != 0) {
        FImpl->pid = -1;
        FImpl->error = std::strerror(rc);
    }
}

TChildProcess::~TChildProcess()
{
    if (Started() && !FImpl->waited) {
        Kill();
        Wait();
    }
}

bool TChildProcess::Started() const
{
    return FImpl->pid > 0;
}

const std::string& TChildProcess::StartError() const
{
    return FImpl->error;
}

std::size_t TChildProcess::ReadChunk(char* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t n = read(FImpl->out.Get(), buffer, size);
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

void TChildProcess::CloseInput()
{
    FImpl->in.Close();
}

void TChildProcess::Kill()
{
    if (Started() && !FImpl->waited)
        kill(FImpl->pid, SIGKILL);
}

int TChildProcess::Wait()
{
    if (!Started())
        return 1;
    if (!FImpl->waited) {
        int status = 0;
        while (waitpid(FImpl->pid, &status, 0) < 0 && errno == EINTR) {
        }
        FImpl->waited = true;
        // An exit with 3 gives 3; an end by SIGKILL (9) gives 128 + 9 = 137.
        FImpl->status = WIFEXITED(status) ? WEXITSTATUS(status)
                        : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                              : 1;
    }
    return FImpl->status;
}
