// Settings read once at start-up; nothing is written back.
#pragma once

#include <cstdint>
#include <optional>

// The internal-mode value "intern", or nothing when it is absent or not a 32-bit integer.
// Windows: the REG_DWORD "intern" under HKEY_CURRENT_USER\Software\Zintara\Kelvo, read only.
// Elsewhere: the file $XDG_CONFIG_HOME/Zintara/Kelvo/intern (~/.config when XDG_CONFIG_HOME is
// unset or empty) holding the value in decimal, white space around it allowed.
std::optional<std::uint32_t> ReadInternValue();
