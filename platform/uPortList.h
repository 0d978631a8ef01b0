// The serial ports on which a logger can be reached.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Replaces Strings with the port names, unsorted.
// Windows: the data of the values of HKEY_LOCAL_MACHINE\hardware\devicemap\serialcomm whose
// names begin with "\device\vcp" (ASCII case ignored), in the registry's enumeration order;
// empty when the key does not exist.
// Linux: the USB serial devices: the entries of /dev/serial/by-id (full paths, sorted), then
// /dev/ttyUSB* and /dev/ttyACM* that no by-id entry already names.
void ListComPorts(std::vector<std::string>& Strings);

// Windows only: whether a WM_DEVICECHANGE message (word parameter wParam, long parameter lParam)
// reports the arrival or removal of a port device; lParam is read only for those two.
bool IsComPortChange(std::uintptr_t wParam, std::intptr_t lParam);
