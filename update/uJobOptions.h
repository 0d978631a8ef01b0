// Settings that the window side fixes before a run and the update job reads.
// Written only while no worker runs (at start-up, or just before a worker is created).
#pragma once

#include <cstdint>

extern std::int32_t gnFileMode;  // 0 public mode, 1 internal mode, 2 internal mode with image files
extern bool gbCheckClass;        // compare the logger's class with each image's
extern bool gbCheckPlatform;     // compare the logger's platform with each image's
extern bool gbCheckModel;        // a logger running firmware must report class 26151
extern bool gbFormatMemory;      // format the SD memory after the update
extern bool gbReadInfoOnly;      // stop after the image has been chosen

// Puts every setting above back to its start-up value (public mode, every check on, no format,
// a full update).
void ResetJobOptions();
