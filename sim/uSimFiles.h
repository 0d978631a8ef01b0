// Reading back what the simulator writes: its trace, its flash dump, the pty's path it prints.
// Portable: the tests read these files under Wine too.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The lines of a text file, a CR before each LF dropped; empty when the file cannot be read.
std::vector<std::string> ReadLines(const std::filesystem::path& path);
