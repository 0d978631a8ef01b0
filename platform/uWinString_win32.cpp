/*
 * Converts in two passes, one to measure and one to fill a string of that size. Lengths are passed
 * explicitly, so no terminator is counted and zeros inside the text survive.
 */
#include "uWinString.h"

#include <windows.h>

std::string WideToUtf8(const std::wstring& w)
{
    // The conversion call treats a length of zero as an error, so empty text is answered here.
    if (w.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
    return s;
}

std::wstring Utf8ToWide(const std::string& s)
{
    if (s.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string SystemErrorText(unsigned long code)
{
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in the pointer,
    // hence the cast; LocalFree must release it. IGNORE_INSERTS leaves placeholders such as %1
    // alone, as no arguments are given.
    const DWORD len = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (len == 0 || text == nullptr)
        return "error " + std::to_string(code);
    std::wstring w(text, len);
    LocalFree(text);
    // "Access is denied.\r\n" becomes "Access is denied".
    while (!w.empty() &&
           (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ' || w.back() == L'.'))
        w.pop_back();
    return WideToUtf8(w);
}
