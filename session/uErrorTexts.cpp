#include "uErrorTexts.h"
#include "uFormat.h"
#include "uKelvoCodes.h"

TErrorText ErrorCodeText(std::int32_t nCode, const std::string& sPort)
{
    switch (static_cast<TErrorCode>(nCode)) {
    case kErrPortNotReady:
        return {Format("Aborted because serial port \"%s\" is not ready!", sPort.c_str()), outRSM};
    case kErrPortIo:
        return {"Aborted because error when reading/writing to serial port!", outRSM};
    case kErrCancelled:
        return {"Process cancelled!", outRSM};
    case kErrNoAnswer:
        return {"", 0};
    case kErrNoUpdate:
        return {"Aborted because no update is available for this logger!", outRSM};
    case kErrNotReady:
        return {"Aborted because the logger is not ready!", outRSM};
    case kErrLastLine:
        return {"Aborted because last line is wrong !", outRSM};
    case kErrConversion:
        return {"Aborted because conversion error!", outMessage};
    case kErrProgramming:
        return {"Repeat because programming error!", outReport | outStatus};
    case kErrRestart:
        return {"Update was not successfull!", outRSM};
    case kErrInvalidAnswer:
        return {"Aborted because the logger transmitted an invalid answer!", outRSM};
    case kErrNoImage:
        return {"There is no update available or the logger has another update ID!", outRSM};
    case kErrFormat:
        return {"Format was not successfull!", outRSM};
    case kErrReadInfoOnly:
        return {"Only read update info!", outRSM};
    case kErrFatal:
        break;
    }
    // Code 0 and every value that is not a code.
    return {"Fatal Exception has occurred!", outRSM};
}

std::string RepeatLimitText(std::int32_t nCode, std::int32_t nRepeats)
{
    const char* reason = nCode == kErrProgramming ? "programming error" : "communication error";
    return Format("Aborted after %d repeats because %s!", nRepeats, reason);
}
