#include "uSimProcess.h"

#include "uSimFiles.h"

#include <csignal>
#include <cstring>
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

TChild::TChild(const std::vector<std::string>& argv, const std::string& outPath,
               const std::string& errPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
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

TSimProcess::TSimProcess(const std::string& simPath, const std::filesystem::path& dir,
                         const std::vector<std::string>& flags)
{
    std::vector<std::string> argv = {simPath};
    argv.insert(argv.end(), flags.begin(), flags.end());
    const std::filesystem::path out = dir / "sim.out";
    const std::filesystem::path err = dir / "sim.err";
    FChild = std::make_unique<TChild>(argv, out.string(), err.string());
    // The simulator prints the pty's path once the pty (and its --link) is in place.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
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
    FChild->Signal(SIGTERM);
    FChild->Wait(std::chrono::seconds(5));
    FChild.reset();
}
