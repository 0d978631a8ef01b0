#include "uErrorTexts.h"
#include "uFormat.h"

TErrorText ErrorCodeText(std::int32_t nCode, const std::string& sPort)
{
    switch (nCode) {
    case 10:
        return {Format("Aborted because serial port \"%s\" is not ready!", sPort.c_str()), outRSM};
    case 11: return {"Aborted because error when reading/writing to serial port!", outRSM};
    case 20: return {"Process cancelled!", outRSM};
    case 30: return {"", 0};
    case 40: return {"Aborted because no update is available for this logger!", outRSM};
    case 41: return {"Aborted because the logger is not ready!", outRSM};
    case 42: return {"Aborted because last line is wrong !", outRSM};
    case 43: return {"Aborted because conversion error!", outMessage};
    case 44: return {"Repeat because programming error!", outReport | outStatus};
    case 45: return {"Update was not successfull!", outRSM};
    case 46: return {"Aborted because the logger transmitted an invalid answer!", outRSM};
    case 47: return {"There is no update available or the logger has another update ID!", outRSM};
    case 60: return {"Format was not successfull!", outRSM};
    case 70: return {"Only read update info!", outRSM};
    default: return {"Fatal Exception has occurred!", outRSM};
    }
}
