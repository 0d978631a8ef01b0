/*
 * Builds the texts a user sees for error codes, repeat limits and refused image files, with code
 * lookups going through a linear search of kErrorCodeTable.
 */
#include "uErrorTexts.h"
#include "uFormat.h"
#include "uKelvoCodes.h"

const TErrorCodeRow* FindErrorCode(std::int32_t nCode)
{
    for (const TErrorCodeRow& row : kErrorCodeTable)
        if (row.code == nCode)
            return &row;
    return nullptr;
}

TErrorText ErrorCodeText(std::int32_t nCode, const std::string& sPort)
{
    const TErrorCodeRow* row = FindErrorCode(nCode);
    // The fallback row is used unchecked below, so kErrFatal must keep its row in the table.
    if (row == nullptr)
        row = FindErrorCode(kErrFatal);
    std::string text = row->text;
    // Only the first placeholder is replaced, and not through Format, so a percent sign in the
    // port name stays literal.
    if (const std::size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, sPort);
    return {text, row->outputs};
}

std::string RepeatLimitText(std::int32_t nCode, std::int32_t nRepeats)
{
    // Any code other than kErrProgramming reads as a communication error.
    const char* reason = nCode == kErrProgramming ? "programming error" : "communication error";
    return Format("Aborted after %d %s because %s!", nRepeats, nRepeats == 1 ? "repeat" : "repeats",
                  reason);
}

std::string ConversionErrorText(std::int32_t imageLine)
{
    return Format("Aborted because conversion error at line  %d !", imageLine);
}

TImageRefusal ImageRefusal(const EImageFileError& e)
{
    switch (e.Fault()) {
    case TImageFault::LastLine:
        return {kErrLastLine, ErrorCodeText(kErrLastLine, "").text + "\n" + e.what()};
    case TImageFault::Conversion:
        return {kErrConversion, ConversionErrorText(e.ImageLine()) + "\n" + e.what()};
    case TImageFault::NotAnImage:
    case TImageFault::UnknownBootloader:
        break;
    }
    return {std::nullopt, e.what()};
}
