// The firmware image compiled into the tool (image source 1), generated at build time
// from the image file named by the CMake cache variable VEMTRA_EMBEDDED_IMAGE.
#pragma once

#include "uEmbeddedImageLayout.h"
#include "uKelvoFirmware.h"

extern const TBl3FileHeader EmbeddedHeader;
extern const char* const EmbeddedLines[kEmbeddedLineCount];
