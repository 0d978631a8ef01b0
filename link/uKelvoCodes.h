// The numbers that cross from the worker to the window side: worker event codes and error codes.
// Their values are fixed (the console program's exit status is the error code); a worker event
// added here draws a -Wswitch warning from every switch over the events that lacks it.
#pragma once

#include <cstdint>

// Worker events: the event code of one (code, value) pair that a worker posts.
enum TWorkerEventCode : std::int32_t {
    kEvCompleted = 0,          // value: command number; the run ended without an error
    kEvProgress = 1,           // value: per cent done, 0 to 99, posted only when it changes
    kEvFailed = 10,            // value: the error code (TErrorCode) that ended the run
    kEvProgrammingError = 11,  // value: index of the line whose read-back differs (code 44 follows)
    kEvConversionError = 12,   // value: index of the line that does not convert (code 43 follows)
    kEvRepeat = 13,            // value: command number; the logger stopped answering (code 30)
    kEvIdentity = 20,          // value: class, or a bootloader identity 0xC800 to 0xC802
    kEvBootVersion = 21,       // value: bootloader version word (major in bits 8-15)
    kEvPlatform = 22,          // value: platform code, 0xFFFF when it has no name
    kEvPrint = 23,             // value: print code, 0xFFFF when it has no name
    kEvInfo = 24,              // value: information word of the logger's answer
    kEvClass = 25,             // value: the logger's update class, compared with image headers
    kEvImageChosen = 26,       // value: command number; gnImageIndex is set, programming begins
    kEvImageCompared = 27,     // value: index of the image source compared with the logger
    kEvFormat = 31,            // value: 0; the SD memory format begins
    kEvVectorTable = 40,       // value 0: vector-table line held back; 1: about to be sent
};

// What follows an error code that ends a run.
enum TRepeat : std::int32_t {
    kNoRepeat = 0,      // the run ends with the code's text
    kRepeatAfterPause,  // the worker posts kEvRepeat instead of kEvFailed; run again after 1.5 s
    kRepeatAtOnce,      // the window starts the run again at once, without a message
};

// Error codes: the code an EKelvo carries and event kEvFailed reports. One row each, read by
// every user: the enumeration below, the window's texts and outputs (ErrorCodeText,
// session/uErrorTexts.h), the console's exit status and --help, the soak's checks and the tests.
// A code is a value from 3 to 254 (it is the console's exit status; 1 is fatal, 2 a usage error),
// not 12 or 48 (the tests use them as numbers that are no code), not 74 (the console's status when
// a trace or report could not be written whole) and not 130 (its status after a second Ctrl+C).
//   X(name, code, console exit status, what follows (TRepeat), outputs (TOutputs: report,
//     status bar, message window), text ("%s": the port's name),
//     the soak's cause: what must have happened in a soak run that ends with the code: "" any
//     injected fault, a fault kind of the simulator's trace, "ctrl+c" the soak's Ctrl+C,
//     nullptr nothing (a defect))
// Code 0's text is also the text of every value that is no code. A code that repeats has no text
// of its own once its repeats run out (RepeatLimitText).
#define VEMTRA_ERROR_CODES(X)                                                                 \
    /* an exception that is not an EKelvo ended the run */                                    \
    X(kErrFatal, 0, 1, kNoRepeat, outRSM, "Fatal Exception has occurred!", nullptr)           \
    /* the serial port cannot be opened */                                                    \
    X(kErrPortNotReady, 10, 10, kNoRepeat, outRSM,                                            \
      "Aborted because serial port \"%s\" is not ready!", "")                                 \
    /* a serial call failed, or a text line was written short */                              \
    X(kErrPortIo, 11, 11, kNoRepeat, outRSM,                                                  \
      "Aborted because error when reading/writing to serial port!", "vanish")                 \
    /* the cancel flag was set before an exchange attempt */                                  \
    X(kErrCancelled, 20, 20, kNoRepeat, outRSM, "Process cancelled!", "ctrl+c")               \
    /* five attempts gave no valid answer; the run is repeated */                             \
    X(kErrNoAnswer, 30, 30, kRepeatAfterPause, 0, "", "")                                     \
    /* not a logger this tool updates, or it would not enter its bootloader */                \
    X(kErrNoUpdate, 40, 40, kNoRepeat, outRSM,                                                \
      "Aborted because no update is available for this logger!", "")                          \
    /* the logger answered with its exception bit set */                                      \
    X(kErrNotReady, 41, 41, kNoRepeat, outRSM, "Aborted because the logger is not ready!",    \
      "exception")                                                                            \
    /* the image's last line is missing or not the end record */                              \
    X(kErrLastLine, 42, 42, kNoRepeat, outRSM, "Aborted because last line is wrong !", "")    \
    /* an image line does not convert into a record */                                        \
    X(kErrConversion, 43, 43, kNoRepeat, outMessage, "Aborted because conversion error!", "") \
    /* a read-back differs from the line sent; the run is repeated */                         \
    X(kErrProgramming, 44, 44, kRepeatAtOnce, outReport | outStatus,                          \
      "Repeat because programming error!", "")                                                \
    /* after the restart the logger's class is not the image's */                             \
    X(kErrRestart, 45, 45, kNoRepeat, outRSM, "Update was not successfull!", "")              \
    /* an identification request got no valid answer */                                       \
    X(kErrInvalidAnswer, 46, 46, kNoRepeat, outRSM,                                           \
      "Aborted because the logger transmitted an invalid answer!", "")                        \
    /* no image source matches the logger */                                                  \
    X(kErrNoImage, 47, 47, kNoRepeat, outRSM,                                                 \
      "There is no update available or the logger has another update ID!", "")                \
    /* a block of the SD memory format did not finish */                                      \
    X(kErrFormat, 60, 60, kNoRepeat, outRSM, "Format was not successfull!", "stall-block>20") \
    /* "Read info only": stopped once an image matched */                                     \
    X(kErrReadInfoOnly, 70, 70, kNoRepeat, outRSM, "Only read update info!", "")

#define VEMTRA_ERROR_CODE_ENUMERATOR(name, code, ...) name = code,
enum TErrorCode : std::int32_t { VEMTRA_ERROR_CODES(VEMTRA_ERROR_CODE_ENUMERATOR) };
#undef VEMTRA_ERROR_CODE_ENUMERATOR

// What follows the code; kNoRepeat for a value that is no code.
constexpr TRepeat ErrorRepeat(std::int32_t nCode)
{
#define VEMTRA_ERROR_CODE_REPEAT(name, code, status, repeat, ...) \
    if (nCode == (code))                                          \
        return repeat;
    VEMTRA_ERROR_CODES(VEMTRA_ERROR_CODE_REPEAT)
#undef VEMTRA_ERROR_CODE_REPEAT
    return kNoRepeat;
}
