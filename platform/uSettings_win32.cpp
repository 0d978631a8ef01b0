// Settings from the current user's registry, read only.
#include "uSettings.h"
#include "uWinRegistry.h"

std::optional<std::uint32_t> ReadInternValue()
{
    const TRegKey key(HKEY_CURRENT_USER, L"Software\\Zintara\\Kelvo", KEY_READ);
    const std::optional<DWORD> value = key.ReadDword(L"intern");
    if (!value)
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}
