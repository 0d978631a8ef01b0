// The Linux port list below a device folder other than /dev (for tests).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// As ListComPorts, with devDir in place of /dev: devDir/serial/by-id/* (sorted), then
// devDir/ttyUSB* and devDir/ttyACM* (each in number order) that no by-id entry points to.
void ListComPortsIn(const std::filesystem::path& devDir, std::vector<std::string>& Strings);

// The device folder the port list and the port watch look in: /dev, or the folder that
// VEMTRA_DEV_DIR names (tests and benches: a folder of links to pseudo-terminals that come and go
// as USB adapters do).
std::filesystem::path DeviceFolder();
