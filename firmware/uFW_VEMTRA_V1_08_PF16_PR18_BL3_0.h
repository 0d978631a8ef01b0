// The firmware image compiled into the tool (image source 1), generated at build time
// from the image file named by the CMake cache variable VEMTRA_EMBEDDED_IMAGE.
#pragma once

#include "uEmbeddedImageLayout.h"
#include "uKelvoFirmware.h"

extern const TBl3FileHeader EmbeddedHeader;
extern const char* const EmbeddedLines[kEmbeddedLineCount];
// The name of the image file it was built from and the SHA-256 of that file's bytes (lower-case
// hex, as sha256sum prints it).
extern const char* const EmbeddedImageFileName;
extern const char* const EmbeddedImageSha256;
