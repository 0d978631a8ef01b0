/*
 * Samples a process through /proc: one reader walks its descriptor links and then its status
 * lines, the other parses the single stat line; either yields nullopt when what it needs cannot be
 * read.
 */
#include "uProcUsage.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>

std::optional<TProcUsage> ReadProcUsage(pid_t pid)
{
    namespace fs = std::filesystem;
    const fs::path dir = "/proc/" + std::to_string(pid);
    TProcUsage u;
    std::error_code ec;
    // The error_code overloads keep a vanishing process from throwing; an error ends the loop and
    // is checked after it.
    for (fs::directory_iterator it(dir / "fd", ec), end; !ec && it != end; it.increment(ec)) {
        ++u.allFds;
        std::error_code linkError;
        const std::string target = fs::read_symlink(it->path(), linkError).string();
        // A descriptor closed since the listing has an empty target, so it counts in allFds only.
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
        else if (line.rfind("VmRSS:", 0) == 0)
            u.rssKb = std::stol(line.substr(6));
    }
    // Only the Threads: line is required; missing memory lines leave their 0.
    if (!any)
        return std::nullopt;
    return u;
}

std::optional<TProcStat> ReadProcStat(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(f, stat);
    // "pid (comm) state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime
    // stime ...": comm may hold blanks, so read after the last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    char state = 0;
    int ppid = 0;
    unsigned long long utime = 0, stime = 0;
    // Skipped %* fields do not count towards the 4 conversions.
    if (std::sscanf(stat.c_str() + close + 1,
                    " %c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &state, &ppid, &utime,
                    &stime) != 4)
        return std::nullopt;
    // At 100 ticks a second, utime 250 and stime 50 give 3.0 s.
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    return TProcStat{ppid, static_cast<double>(utime + stime) / tick};
}
