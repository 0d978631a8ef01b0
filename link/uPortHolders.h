// The processes that hold a serial device open.
#pragma once

#include <string>
#include <vector>

struct TPortHolder {
    int pid = 0;
    std::string name;  // the program's name, as the system lists the process
    friend bool operator==(const TPortHolder&, const TPortHolder&) = default;
};

// The processes other than this one that hold the device sPort open, as far as this user can see
// them (an ordinary user sees only its own), in order of process id. A process that also holds
// the master side of the same pseudo-terminal is the device's other end (a simulator, a serial
// bridge) and is left out. Empty on Windows, whose ports refuse a second open by themselves.
std::vector<TPortHolder> PortHolders(const std::string& sPort);
