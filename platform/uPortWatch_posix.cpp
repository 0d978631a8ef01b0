// Port changes on Linux: inotify on the device folders, a pipe to wake the waiter.
#include "uPortWatch.h"
#include "uPortList_posix.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/inotify.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kFolderEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF;
// How often the ports are looked at where inotify fails.
constexpr std::chrono::milliseconds kPoll{250};

// "call: reason", with what the user can raise where a limit was reached.
std::string FailureText(const std::string& call, int error)
{
    std::string text = call + ": " + std::strerror(error);
    if (error == EMFILE)
        text += " (limit: fs.inotify.max_user_instances, or the open files of a process)";
    else if (error == ENOSPC)
        text += " (limit: fs.inotify.max_user_watches)";
    return text;
}

}  // namespace

struct TPortWatch::TImpl {
    int inotify = -1;
    int wakeRead = -1, wakeWrite = -1;
    std::set<std::string> folders;  // watched when they exist
    std::atomic<bool> polling{false};
    std::mutex mutex;           // guards the two below
    std::string failure;        // why it polls
    bool failureTaken = false;  // TakeFailure has returned it

    ~TImpl()
    {
        for (int fd : {inotify, wakeRead, wakeWrite})
            if (fd >= 0)
                close(fd);
    }
    // From now on the ports are polled; the first failure is the one told.
    void Fail(const std::string& call, int error)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!polling.exchange(true))
            failure = FailureText(call, error);
    }
    // Adds a watch to each folder that exists now; one already watched keeps its watch. A
    // folder that does not exist (yet) is no failure.
    void WatchFolders()
    {
        if (inotify < 0)
            return;
        for (const std::string& f : folders)
            if (inotify_add_watch(inotify, f.c_str(), kFolderEvents | IN_ONLYDIR) < 0 &&
                errno != ENOENT && errno != ENOTDIR)
                Fail("inotify_add_watch on " + f, errno);
    }
};

TPortWatch::TPortWatch(const std::vector<std::string>& ports) : FImpl(std::make_unique<TImpl>())
{
    FImpl->inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (FImpl->inotify < 0)
        FImpl->Fail("inotify_init1", errno);
    int pipeFds[2];
    if (pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) == 0) {
        FImpl->wakeRead = pipeFds[0];
        FImpl->wakeWrite = pipeFds[1];
    }
    const fs::path dev = DeviceFolder();
    FImpl->folders = {dev.string(), (dev / "serial").string(), (dev / "serial" / "by-id").string()};
    for (const std::string& p : ports) {
        const fs::path parent = fs::absolute(p).parent_path();
        FImpl->folders.insert(parent.string());
    }
    FImpl->WatchFolders();
}

TPortWatch::~TPortWatch() = default;

bool TPortWatch::Wait(std::chrono::milliseconds timeout)
{
    const bool bPolling = FImpl->polling;
    const auto wait = bPolling ? std::min(timeout, kPoll) : timeout;
    pollfd fds[2] = {{FImpl->inotify, POLLIN, 0}, {FImpl->wakeRead, POLLIN, 0}};
    int ready = 0;
    do
        ready = poll(fds, 2, static_cast<int>(wait.count()));
    while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return bPolling && wait < timeout;  // a poll's time is up: the ports may have changed
    char buffer[4096];
    for (const pollfd& f : fds)
        if (f.revents & POLLIN)
            while (read(f.fd, buffer, sizeof buffer) > 0) {
            }
    FImpl->WatchFolders();  // a folder created meanwhile (the first by-id link) is watched now
    return true;
}

std::optional<std::string> TPortWatch::TakeFailure()
{
    const std::lock_guard<std::mutex> lock(FImpl->mutex);
    if (!FImpl->polling || FImpl->failureTaken)
        return std::nullopt;
    FImpl->failureTaken = true;
    return FImpl->failure;
}

void TPortWatch::Wake()
{
    const char c = 0;
    const ssize_t ignored = write(FImpl->wakeWrite, &c, 1);
    (void)ignored;
}

bool PortPresent(const std::string& port)
{
    return access(port.c_str(), F_OK) == 0;
}

std::string PortAdapterName(const std::string& port)
{
    std::error_code ec;
    const fs::path device = fs::canonical(port, ec);
    if (ec)
        return {};
    for (const fs::directory_entry& e : fs::directory_iterator(DeviceFolder() / "serial" / "by-id", ec)) {
        std::error_code ec2;
        if (fs::canonical(e.path(), ec2) == device && !ec2)
            return e.path().string();
    }
    return {};
}

std::string PortDevice(const std::string& port)
{
    std::error_code ec;
    const fs::path device = fs::canonical(port, ec);
    return ec ? port : device.string();
}

bool PortPermitted(const std::string& port)
{
    return access(port.c_str(), R_OK | W_OK) == 0 || errno != EACCES;
}

std::string PortHubPosition(const std::string&)
{
    return {};
}
