// Loading an image file as image source 0 of the catalogue.
#include "uFWVersions.h"
#include "uKelvoFirmware.h"

#include <fstream>
#include <sstream>

bool LoadTextAsImageSource0(const std::string& content)
{
    gFileLines.clear();
    std::istringstream text(content);
    try {
        ReadFileHeader(text, gFileHeader);
    } catch (const EConvertError&) {
        return false;  // nothing selected, no lines; the caller shows nothing
    }
    // Every line of the whole file that holds no "=" is an image line, header lines included.
    text.clear();
    text.seekg(0);
    std::vector<std::string> lines;
    std::string line;
    while (ReadTextLine(text, line))
        if (line.find('=') == std::string::npos)
            lines.push_back(line);
    gFileLines = std::move(lines);
    gnImageIndex = 0;
    return true;
}

bool LoadFileAsImageSource0(const std::filesystem::path& fileName)
{
    gFileLines.clear();
    std::ifstream file(fileName, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream content;
    content << file.rdbuf();
    if (file.bad())
        return false;
    return LoadTextAsImageSource0(content.str());
}
