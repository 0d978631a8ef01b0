#include "uSimFiles.h"

#include "uKelvoFirmware.h"

#include <fstream>

std::vector<std::string> ReadLines(const std::filesystem::path& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; ReadTextLine(in, line);)
        lines.push_back(line);
    return lines;
}
