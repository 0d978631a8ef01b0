/*
 * Reads a process's descriptors from its /proc fd links, then its thread count and peak memory
 * from the status file. The process may end between the two, so a failure of either pass gives
 * nullopt instead of partial numbers.
 */
#include "uSoakProcess.h"

#include <filesystem>
#include <fstream>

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
        // An empty target means the link could not be read, for instance because the descriptor
        // was closed meanwhile; it stays in allFds only.
        if (target.empty() || target.find(':') != std::string::npos ||
            target.rfind("/proc/", 0) == 0 || fs::is_directory(target, linkError))
            continue;  // pipe:[..], anon_inode:.., socket:[..]
        ++u.fds;
        u.fdTargets +=
            (u.fdTargets.empty() ? "" : " ") + it->path().filename().string() + ":" + target;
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
