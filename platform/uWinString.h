// UTF-8 <-> UTF-16 for the Windows backends of platform/.
#pragma once

#include <string>

std::string WideToUtf8(const std::wstring& w);
std::wstring Utf8ToWide(const std::string& s);
