// UTF-8 <-> UTF-16 for the Windows backends, and the system's text of an error code.
#pragma once

#include <string>

std::string WideToUtf8(const std::wstring& w);
std::wstring Utf8ToWide(const std::string& s);

// The system's message for a Win32 error code (a GetLastError value) as one line of UTF-8, with no
// trailing line break or period, like strerror; "error N" when the system has no text for it.
std::string SystemErrorText(unsigned long code);
