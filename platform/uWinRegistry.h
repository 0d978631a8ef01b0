// An open registry key (Windows backends of platform/). Move-only; closed when destroyed.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

class TRegKey {
public:
    // Opens root\path with access rights; IsOpen() tells whether it succeeded. Never creates it.
    TRegKey(HKEY root, const wchar_t* path, REGSAM access) noexcept;
    TRegKey(const TRegKey&) = delete;
    TRegKey& operator=(const TRegKey&) = delete;
    ~TRegKey();

    bool IsOpen() const noexcept { return FKey != nullptr; }
    // The names of all subkeys (the key opened with KEY_ENUMERATE_SUB_KEYS), in enumeration order.
    std::vector<std::wstring> SubKeyNames() const;
    HKEY Get() const noexcept { return FKey; }
    // The names of all values, in the registry's enumeration order.
    std::vector<std::wstring> ValueNames() const;
    // A REG_SZ or REG_EXPAND_SZ value (unexpanded); nothing when absent or of another type.
    std::optional<std::wstring> ReadString(const std::wstring& name) const;
    // A REG_DWORD value; nothing when absent or of another type.
    std::optional<DWORD> ReadDword(const std::wstring& name) const;

private:
    HKEY FKey = nullptr;
};
