// Internal mode and the command-line option steps of start-up.
#include "uJobOptions.h"
#include "uSession.h"
#include "uSettings.h"
#include "uWinTools1V4.h"

#ifndef VEMTRA_INTERNAL_CODE
#error "VEMTRA_INTERNAL_CODE: the internal-mode access code is a build setting"
#endif

bool IsInternalMode()
{
    const std::optional<std::uint32_t> value = ReadInternValue();
    // An absent setting means no internal mode; a stored 0 is still a value and is compared.
    return value && *value == static_cast<std::uint32_t>(VEMTRA_INTERNAL_CODE);
}

void ApplyCmdOptions(bool bInternalMode, const std::vector<std::string>& params)
{
    if (bInternalMode) {
        // These three checks can only be switched off here, never on, and only in internal mode.
        if (GetCmdOption(params, "cc:", "") == "-")
            gbCheckClass = false;
        if (GetCmdOption(params, "cf:", "") == "-")
            gbCheckModel = false;
        if (GetCmdOption(params, "cp:", "") == "-")
            gbCheckPlatform = false;
    }
    if (GetCmdOption(params, "mf:", "") == "+")
        gbFormatMemory = true;
    // Tested apart from "+", so that any other mf: value leaves gbFormatMemory as it was.
    if (GetCmdOption(params, "mf:", "") == "-")
        gbFormatMemory = false;
    if (bInternalMode) {
        // Internal mode gives at least 1, and f:+ raises it to 2; otherwise gnFileMode is left
        // alone.
        gnFileMode = 1;
        if (GetCmdOption(params, "f:", "-") == "+")
            gnFileMode = 2;
    }
}
