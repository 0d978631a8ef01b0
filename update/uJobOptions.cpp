/*
 * Defines the update job's settings as plain globals whose definitions and reset share one set of
 * constants, so a reset restores the start-up state.
 */
#include "uJobOptions.h"

namespace {

// The start-up values, read both by the definitions below and by ResetJobOptions.
constexpr std::int32_t kInitialFileMode = 0;
constexpr bool kInitialCheckClass = true;
constexpr bool kInitialCheckPlatform = true;
constexpr bool kInitialCheckModel = true;
constexpr bool kInitialFormatMemory = false;
constexpr bool kInitialReadInfoOnly = false;

}  // namespace

// Constant initialization sets these before any dynamic initializer runs, so start-up code
// elsewhere can already rely on them.
std::int32_t gnFileMode = kInitialFileMode;
bool gbCheckClass = kInitialCheckClass;
bool gbCheckPlatform = kInitialCheckPlatform;
bool gbCheckModel = kInitialCheckModel;
bool gbFormatMemory = kInitialFormatMemory;
bool gbReadInfoOnly = kInitialReadInfoOnly;

// The assignments are neither atomic nor locked, so calling this while a worker reads the settings
// would be a data race; a setting left out here would keep its last value.
void ResetJobOptions()
{
    gnFileMode = kInitialFileMode;
    gbCheckClass = kInitialCheckClass;
    gbCheckPlatform = kInitialCheckPlatform;
    gbCheckModel = kInitialCheckModel;
    gbFormatMemory = kInitialFormatMemory;
    gbReadInfoOnly = kInitialReadInfoOnly;
}
