// Whether a port that has appeared can be given to a unit now.
#pragma once

#include <optional>
#include <string>

// What a new port waits for before a unit may open it: the program that holds it open ("cat (pid
// 4211)": a modem prober, a terminal), or the rights to open it ("permission to open it": udev
// applies a device's group and mode after the node appears); nothing when it is ready. A holder
// this user cannot see (another account's process) is not found: the unit's own open then says
// why it failed.
std::optional<std::string> PortWaitsFor(const std::string& port);
