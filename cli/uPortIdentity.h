// Which device a port name stands for, so that two names of one port are seen as the same.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// A key equal for every name of the same port. Linux: the path with every link resolved (a
// /dev/serial/by-id name and its /dev/ttyUSB0 target meet). Windows: the name without a
// leading "\\.\" and trailing ':', in upper case (COM3, com3 and \\.\COM3 meet).
std::string PortIdentity(const std::string& port);

// The first pair of ports (their indexes) that name the same device; nothing when all differ.
std::optional<std::pair<std::size_t, std::size_t>> FindSamePort(const std::vector<std::string>& ports);
