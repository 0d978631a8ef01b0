#include "uJobOptions.h"

std::int32_t gnFileMode = 0;
bool gbCheckClass = true;
bool gbCheckPlatform = true;
bool gbCheckModel = true;
bool gbFormatMemory = false;
bool gbReadInfoOnly = false;
