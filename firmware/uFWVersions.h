// The image catalogue: image source 0 (a loaded file) and 1 (the embedded image).
#pragma once

#include "uKelvoFirmware.h"

#include <cstdint>
#include <string>
#include <vector>

extern std::int32_t gnImageIndex;            // selected source: -1 none, 0 file, 1 embedded
extern TBl3FileHeader gFileHeader;           // header of source 0
extern std::vector<std::string> gFileLines;  // image lines of source 0
extern std::string gFileSha256;              // SHA-256 of source 0's file bytes; "" when not known

// The only writers of the four globals above.
void SelectImageSource(std::int32_t source);  // source 0 or 1 becomes the selected image
void ClearImageChoice();                      // no image selected
// Source 0's header, lines and the SHA-256 of their file replaced; the selection is left as it is.
void SetFileImage(const TBl3FileHeader& header, std::vector<std::string> lines,
                  std::string sha256 = {});
// Source 0's header replaced (its lines kept) and source 0 selected: a file's header shown alone.
// Header and lines are then of no one file: the SHA-256 is no longer known.
void SelectFileHeader(const TBl3FileHeader& header);
// The start-up state: nothing selected, source 0 empty.
void ResetCatalogue();

// question 0: header, 1: index of the last line, 2: text of line lineIndex.
bool ImageQuery(std::int32_t source, std::int32_t question, std::int32_t lineIndex,
                TBl3FileHeader& header, std::int32_t& lastLine, std::string& line);

std::int32_t ImageMaxIndex();
void GetImageHeader(std::int32_t source, TBl3FileHeader& header);
std::int32_t GetImageLastLine(std::int32_t source);
std::int32_t SelectedImageLastLine();
void SelectedImageLine(std::int32_t lineIndex, std::string& line);
