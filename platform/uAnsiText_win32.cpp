// 8-bit text in the system's ANSI code page.
#include "uWinString.h"
#include "uWinTools1V4.h"

#include <windows.h>

std::string AnsiToUtf8(const std::string& ansi)
{
    // A length of 0 makes MultiByteToWideChar fail, so empty text returns early.
    if (ansi.empty())
        return {};
    // Without a buffer the call only returns the wide length needed.
    const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), w.data(), n);
    return WideToUtf8(w);
}
