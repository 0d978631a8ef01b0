/*
 * Keeps the value in a test key that takes the place of HKEY_CURRENT_USER between constructor and
 * destructor. Both setters go through SetValue, which writes under that key.
 */
#include "StoredIntern.h"

#include <windows.h>

#include <string>

namespace {
// One key per process: ctest runs the cases side by side in one Wine prefix.
const std::wstring kTestRoot =
    L"Software\\VemtraTests\\CurrentUser" + std::to_wstring(GetCurrentProcessId());
// Shared by the whole process, so only one TStoredIntern may live at a time.
HKEY gRoot = nullptr;

void SetValue(DWORD type, const void* data, DWORD size)
{
    HKEY key = nullptr;
    RegCreateKeyExW(gRoot, L"Software\\Zintara\\Kelvo", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &key, nullptr);
    RegSetValueExW(key, L"intern", 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}
}  // namespace

TStoredIntern::TStoredIntern()
{
    RegDeleteTreeW(HKEY_CURRENT_USER, kTestRoot.c_str());
    RegCreateKeyExW(HKEY_CURRENT_USER, kTestRoot.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &gRoot,
                    nullptr);
    RegOverridePredefKey(HKEY_CURRENT_USER, gRoot);
}

TStoredIntern::~TStoredIntern()
{
    // The redirection must end first, or the delete below would look for the test key inside
    // itself.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(gRoot);
    gRoot = nullptr;
    RegDeleteTreeW(HKEY_CURRENT_USER, kTestRoot.c_str());
}

void TStoredIntern::SetNumber(std::uint32_t value)
{
    const DWORD v = value;
    SetValue(REG_DWORD, &v, sizeof v);
}

void TStoredIntern::SetText(const std::string& text)
{
    // Widens byte by byte, which is right for ASCII text only.
    const std::wstring w(text.begin(), text.end());
    SetValue(REG_SZ, w.c_str(), static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
}
