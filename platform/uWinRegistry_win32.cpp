/*
 * Wraps one registry handle: the constructor opens it, the readers query it and the destructor
 * closes it. A failed open leaves the handle null, and each reader checks for that first, so a
 * missing key reads like one without entries. Names and strings take two steps, a query for the
 * size and then the read, and the registry may change in between.
 */
#include "uWinRegistry.h"

TRegKey::TRegKey(HKEY root, const wchar_t* path, REGSAM access) noexcept
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, access, &key) == ERROR_SUCCESS)
        FKey = key;
}

TRegKey::~TRegKey()
{
    if (FKey)
        RegCloseKey(FKey);
}

std::vector<std::wstring> TRegKey::SubKeyNames() const
{
    std::vector<std::wstring> names;
    DWORD count = 0;
    DWORD maxLen = 0;
    if (!FKey || RegQueryInfoKeyW(FKey, nullptr, nullptr, nullptr, &count, &maxLen, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return names;
    // The reported maximum leaves out the terminating zero, which the enumeration also writes.
    std::wstring buffer(maxLen + 1, L'\0');
    for (DWORD i = 0; i < count; ++i) {
        // Set again for each entry, because the call replaces it with the length of the name it
        // returned.
        DWORD len = static_cast<DWORD>(buffer.size());
        // An entry that cannot be read, such as one removed since the count, is skipped; the
        // result may be shorter than count.
        if (RegEnumKeyExW(FKey, i, buffer.data(), &len, nullptr, nullptr, nullptr, nullptr) ==
            ERROR_SUCCESS)
            names.emplace_back(buffer.data(), len);
    }
    return names;
}

std::vector<std::wstring> TRegKey::ValueNames() const
{
    std::vector<std::wstring> names;
    DWORD count = 0;
    DWORD maxLen = 0;
    if (!FKey || RegQueryInfoKeyW(FKey, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  &count, &maxLen, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return names;
    std::wstring buffer(maxLen + 1, L'\0');
    for (DWORD i = 0; i < count; ++i) {
        DWORD len = static_cast<DWORD>(buffer.size());
        if (RegEnumValueW(FKey, i, buffer.data(), &len, nullptr, nullptr, nullptr, nullptr) ==
            ERROR_SUCCESS)
            names.emplace_back(buffer.data(), len);
    }
    return names;
}

std::optional<std::wstring> TRegKey::ReadString(const std::wstring& name) const
{
    DWORD type = 0;
    DWORD size = 0;
    if (!FKey || RegQueryValueExW(FKey, name.c_str(), nullptr, &type, nullptr, &size) !=
                     ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::nullopt;
    // Sizes are in bytes. "COM3" stored with its zero is 10 bytes, so 6 characters are allocated;
    // 10 bytes come back, 5 characters are kept and the cut at the zero leaves 4.
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    // The type is checked again as the value may have been replaced since the first call; one that
    // has outgrown the buffer fails here and gives nothing.
    if (RegQueryValueExW(FKey, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                         &got) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::nullopt;
    data.resize(got / sizeof(wchar_t));
    // The stored data may or may not end with its terminating zero.
    const std::size_t end = data.find(L'\0');
    if (end != std::wstring::npos)
        data.resize(end);
    return data;
}

std::optional<DWORD> TRegKey::ReadDword(const std::wstring& name) const
{
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    // Data longer than four bytes fails the query; shorter data is caught by the size check.
    if (!FKey || RegQueryValueExW(FKey, name.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return std::nullopt;
    return value;
}
