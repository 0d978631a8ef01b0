/*
 * Answers from the environment and the system at each call; an unset LOCALAPPDATA gives an empty
 * path.
 */
#include <windows.h>

#include "uSystemInfo.h"
#include "uWinString.h"

#include <cstdlib>

std::filesystem::path UserDataFolder()
{
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    return local ? std::filesystem::path(local) : std::filesystem::path();
}

std::string HostName()
{
    wchar_t name[256] = {};
    // In characters, not bytes; the array's last one stays zero.
    DWORD size = 255;
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size))
        return {};
    return WideToUtf8(name);
}
