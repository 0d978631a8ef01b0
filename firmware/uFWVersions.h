// The image catalogue: image source 0 (a loaded file) and 1 (the embedded image).
#pragma once

#include "uKelvoFirmware.h"

#include <cstdint>
#include <string>
#include <vector>

extern std::int32_t gnImageIndex;               // selected source: -1 none, 0 file, 1 embedded
extern TBl3FileHeader gFileHeader;              // header of source 0
extern std::vector<std::string> gFileLines;     // image lines of source 0

// question 0: header, 1: index of the last line, 2: text of line lineIndex.
bool ImageQuery(std::int32_t source, std::int32_t question, std::int32_t lineIndex,
                TBl3FileHeader& header, std::int32_t& lastLine, std::string& line);

std::int32_t ImageMaxIndex();
void GetImageHeader(std::int32_t source, TBl3FileHeader& header);
std::int32_t GetImageLastLine(std::int32_t source);
std::int32_t SelectedImageLastLine();
void SelectedImageLine(std::int32_t lineIndex, std::string& line);
