// Reading back what the simulator writes: its trace, its flash dump, the pty's path it prints.
// Portable: the tests read these files under Wine too.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The lines of a text file, a CR before each LF dropped; empty when the file cannot be read.
std::vector<std::string> ReadLines(const std::filesystem::path& path);

// A line of the simulator's --trace.
struct TSimTraceLine {
    long long ms = 0;  // milliseconds since the simulator started (just before its --link)
    std::string dir;   // "RX" received, "TX" sent, "RX?" noise, "--" a state change
    std::string text;  // a line's characters, or a frame's bytes as "81 00 ... AA"
};

// The simulator's trace file; empty when it cannot be read.
std::vector<TSimTraceLine> ReadSimTrace(const std::filesystem::path& path);

// The bytes a trace line stands for on the wire: a line's characters, or a frame's hex bytes.
long SimTraceBytes(const TSimTraceLine& line);
