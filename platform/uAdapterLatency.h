// The latency timer of the USB serial adapter behind a port: how long the adapter may hold a short
// answer from the logger before it passes it to the PC (16 ms unless someone lowered it).
#pragma once

#include <optional>
#include <string>

// Windows: the LatencyTimer value, in ms, of the device whose registry parameters name the port
// (HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum\<enumerator>\<device>\<instance>\Device
// Parameters, with PortName the port, ASCII case ignored; port as "COM3", without "\\.\"). Read
// only, which any user may. Nothing for a port of another kind, or when no such device is found.
// Linux: nothing; opening the port asks the driver for low latency instead (see uRS232.h).
std::optional<int> AdapterLatencyTimerMs(const std::string& port);
