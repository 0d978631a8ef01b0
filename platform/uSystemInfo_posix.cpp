/*
 * Answers from the environment and the system at each call, keeping nothing.
 */
#include "uSystemInfo.h"

#include <cstdlib>
#include <unistd.h>

std::filesystem::path UserDataFolder()
{
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg && *xdg)
        return xdg;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "") / ".local" / "state";
}

std::string HostName()
{
    char name[256] = {};
    // The last byte is held back, so the name ends in a zero even when cut.
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}
