/*
 * Reads text files line by line and splits trace lines into time, direction and text, from which
 * wire byte counts are derived.
 */
#include "uSimFiles.h"

#include "uKelvoFirmware.h"

#include <fstream>
#include <sstream>

std::vector<std::string> ReadLines(const std::filesystem::path& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; ReadTextLine(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<TSimTraceLine> ReadSimTrace(const std::filesystem::path& path)
{
    std::vector<TSimTraceLine> trace;
    for (const std::string& line : ReadLines(path)) {
        std::istringstream in(line);
        TSimTraceLine t;
        in >> t.ms >> t.dir;
        // The text may hold blanks, so it takes the rest of the line.
        std::getline(in >> std::ws, t.text);
        trace.push_back(t);
    }
    return trace;
}

long SimTraceBytes(const TSimTraceLine& line)
{
    if (line.text.empty())
        return 0;
    // "81 00 AA" has 8 characters: (8 + 1) / 3 = 3 bytes.
    return line.text[0] == ':' ? static_cast<long>(line.text.size())
                               : static_cast<long>((line.text.size() + 1) / 3);
}
