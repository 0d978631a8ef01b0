#include "uSoakProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

int StatusOf(int raw)
{
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

}  // namespace

TChild::TChild(const std::vector<std::string>& argv, const std::string& outPath, const std::string& errPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawn(&FPid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
}

TChild::~TChild()
{
    if (Running()) {
        kill(FPid, SIGKILL);
        int raw = 0;
        waitpid(FPid, &raw, 0);
    }
}

std::optional<int> TChild::Poll()
{
    if (FStatus || FPid <= 0)
        return FStatus;
    int raw = 0;
    if (waitpid(FPid, &raw, WNOHANG) == FPid)
        FStatus = StatusOf(raw);
    return FStatus;
}

int TChild::Wait(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!Poll()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(FPid, SIGKILL);
            int raw = 0;
            waitpid(FPid, &raw, 0);
            FStatus = StatusOf(raw);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return *FStatus;
}

void TChild::Signal(int sig) const
{
    if (Running())
        kill(FPid, sig);
}

std::optional<TProcUsage> ReadProcUsage(pid_t pid)
{
    namespace fs = std::filesystem;
    const fs::path dir = "/proc/" + std::to_string(pid);
    TProcUsage u;
    std::error_code ec;
    for (fs::directory_iterator it(dir / "fd", ec), end; !ec && it != end; it.increment(ec)) {
        ++u.allFds;
        std::error_code linkError;
        const std::string target = fs::read_symlink(it->path(), linkError).string();
        if (target.empty() || target.find(':') != std::string::npos || target.rfind("/proc/", 0) == 0 ||
            fs::is_directory(target, linkError))
            continue;  // pipe:[..], anon_inode:.., socket:[..]
        ++u.fds;
        u.fdTargets += (u.fdTargets.empty() ? "" : " ") + it->path().filename().string() + ":" + target;
    }
    if (ec)
        return std::nullopt;
    std::ifstream status(dir / "status");
    bool any = false;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0)
            u.threads = std::stoi(line.substr(8)), any = true;
        else if (line.rfind("VmHWM:", 0) == 0)
            u.peakKb = std::stol(line.substr(6));
    }
    if (!any)
        return std::nullopt;
    return u;
}

std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}
