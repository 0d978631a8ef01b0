// Command-line parameters of this process, split as CommandLineToArgvW splits them.
#include "uWinTools1V4.h"
#include "uWinString.h"

#include <windows.h>
#include <shellapi.h>

#include <memory>

namespace {
// CommandLineToArgvW returns the pointers and their strings in one block, so a single LocalFree
// releases it all.
struct TLocalFree {
    void operator()(LPWSTR* p) const noexcept { LocalFree(p); }
};
}  // namespace

std::vector<std::string> GetProcessCmdParams()
{
    int count = 0;
    std::unique_ptr<LPWSTR, TLocalFree> argv(CommandLineToArgvW(GetCommandLineW(), &count));
    std::vector<std::string> params;
    if (!argv)
        return params;
    // Starts at 1 to skip the program name.
    for (int i = 1; i < count; ++i)
        params.push_back(WideToUtf8(argv.get()[i]));
    return params;
}
