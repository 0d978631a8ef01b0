// Holders of a device from /proc: each process's descriptors that lead to the same device.
#include "uPortHolders.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The number of a pseudo-terminal's slave device (/dev/pts/N: majors 136 to 143), if it is one.
std::optional<unsigned> PtyIndex(dev_t device)
{
    const unsigned majorNumber = major(device);
    if (majorNumber < 136 || majorNumber > 143)
        return std::nullopt;
    return (majorNumber - 136) * 256 + minor(device);
}

// The pseudo-terminal a master descriptor (/dev/ptmx) serves: "tty-index" of its fdinfo.
std::optional<unsigned> MasterIndex(const fs::path& proc, const std::string& fd)
{
    std::ifstream info(proc / "fdinfo" / fd);
    std::string key;
    unsigned index = 0;
    while (info >> key) {
        if (key == "tty-index:" && info >> index)
            return index;
    }
    return std::nullopt;
}

std::string ProcessName(const fs::path& proc)
{
    std::ifstream comm(proc / "comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Whether the process holds the device open, and whether it holds the master side of the
// pseudo-terminal ptyIndex too. Descriptors this user may not see are passed over.
struct THolds {
    bool device = false;
    bool master = false;
};

THolds ProcessHolds(const fs::path& proc, dev_t device, std::optional<unsigned> ptyIndex)
{
    THolds holds;
    std::error_code ec;
    for (fs::directory_iterator it(proc / "fd", ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (stat(it->path().c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
            continue;
        if (st.st_rdev == device) {
            holds.device = true;
        } else if (ptyIndex) {
            std::error_code linkError;
            const fs::path target = fs::read_symlink(it->path(), linkError);
            if (!linkError && target.filename() == "ptmx" &&
                MasterIndex(proc, it->path().filename().string()) == ptyIndex)
                holds.master = true;
        }
    }
    return holds;
}

}  // namespace

std::vector<TPortHolder> PortHolders(const std::string& sPort)
{
    struct stat port {};
    if (stat(sPort.c_str(), &port) != 0 || !S_ISCHR(port.st_mode))
        return {};
    const std::optional<unsigned> ptyIndex = PtyIndex(port.st_rdev);
    const int self = getpid();
    std::vector<TPortHolder> holders;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        int pid = 0;
        const auto [rest, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (error != std::errc() || rest != name.data() + name.size() || pid == self)
            continue;
        const THolds holds = ProcessHolds(it->path(), port.st_rdev, ptyIndex);
        if (holds.device && !holds.master)
            holders.push_back({pid, ProcessName(it->path())});
    }
    std::sort(holders.begin(), holders.end(),
              [](const TPortHolder& a, const TPortHolder& b) { return a.pid < b.pid; });
    return holders;
}
