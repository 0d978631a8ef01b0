// The registry entry of the device behind a COM port (Windows backends of platform/).
#pragma once

#include <optional>
#include <string>

// The path, under HKEY_LOCAL_MACHINE, of the device instance whose parameters name the port:
// SYSTEM\CurrentControlSet\Enum\<enumerator>\<device>\<instance>, whose "Device Parameters"
// subkey holds PortName equal to port (ASCII case ignored; port as "COM3", without "\\.\"). The
// first such instance in the registry's enumeration order; nothing when none names the port.
std::optional<std::wstring> PortDeviceKeyPath(const std::wstring& port);
