// Command-line parameters of this process: /proc/self/cmdline, NUL-separated.
#include "uWinTools1V4.h"

#include <fstream>
#include <iterator>

std::vector<std::string> GetProcessCmdParams()
{
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> params;
    std::size_t start = 0;
    // The NUL ends each argument rather than separating two, so empty ones survive: "prog\0-a\0\0"
    // gives "prog", "-a" and "", with nothing extra after the last NUL. An unreadable file gives
    // an empty list.
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        params.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    if (!params.empty())
        params.erase(params.begin());   // the program path
    return params;
}
