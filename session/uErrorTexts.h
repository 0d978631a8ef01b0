// The texts of the error codes that end a run (event 10) and the outputs that show them.
#pragma once

#include "uKelvoCodes.h"
#include "uKelvoFirmware.h"

#include <cstdint>
#include <optional>
#include <string>

// Outputs of a text, served in this order: report line, status bar, message window.
enum TOutputs : unsigned { outReport = 1, outStatus = 2, outMessage = 4, outRSM = 7 };

struct TErrorText {
    std::string text;
    unsigned outputs = 0;  // TOutputs
};

// One error code's row of VEMTRA_ERROR_CODES (link/uKelvoCodes.h).
struct TErrorCodeRow {
    TErrorCode code;
    const char* name;
    int exitStatus;  // of the console program
    TRepeat repeat;
    unsigned outputs;  // TOutputs
    const char* text;  // "%s": the port's name
    const char* soakCause;
};

#define VEMTRA_ERROR_CODE_ROW(name, code, status, repeat, outputs, text, soak) \
    TErrorCodeRow{name, #name, status, repeat, outputs, text, soak},
inline constexpr TErrorCodeRow kErrorCodeTable[] = {VEMTRA_ERROR_CODES(VEMTRA_ERROR_CODE_ROW)};
#undef VEMTRA_ERROR_CODE_ROW

// The row of code; nullptr for a value that is no code.
const TErrorCodeRow* FindErrorCode(std::int32_t nCode);

// The text of code; sPort fills the placeholder of code 10. Codes without a row (and 0) give
// "Fatal Exception has occurred!". Code 30 has no text (outputs 0): it never reaches event 10.
TErrorText ErrorCodeText(std::int32_t nCode, const std::string& sPort);

// The final text when a repeat limit ends the repeats of code 30 or 44 (the console's
// --max-repeats): "Aborted after N repeats because communication error!" or "... programming
// error!".
std::string RepeatLimitText(std::int32_t nCode, std::int32_t nRepeats);

// The report line of event 12: image line imageLine (counted from 0) does not convert.
std::string ConversionErrorText(std::int32_t imageLine);

// An image file that ReadImageFile refused, told as the update job tells the same fault: code is
// the job's code for it (42 the end record, 43 a line that does not convert), none for a file
// that cannot be loaded at all (no image file, a bootloader kind no logger has); text is the job's
// text, then what the file holds at that place ("\n" between lines).
struct TImageRefusal {
    std::optional<TErrorCode> code;
    std::string text;
};
TImageRefusal ImageRefusal(const EImageFileError& e);
