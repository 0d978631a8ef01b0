// The numbers that cross from the worker to the window side: worker event codes and error codes.
// Their values are fixed (the console program's exit status is the error code); add a value here
// and every switch over these types that lacks it draws a -Wswitch warning.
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

// Error codes: the code an EKelvo carries and event kEvFailed reports.
enum TErrorCode : std::int32_t {
    kErrFatal = 0,           // an exception that is not an EKelvo ended the run
    kErrPortNotReady = 10,   // the serial port cannot be opened
    kErrPortIo = 11,         // a serial call failed, or a text line was written short
    kErrCancelled = 20,      // the cancel flag was set before an exchange attempt
    kErrNoAnswer = 30,       // five attempts gave no valid answer; the run is repeated
    kErrNoUpdate = 40,       // not a logger this tool updates, or it would not enter its bootloader
    kErrNotReady = 41,       // the logger answered with its exception bit set
    kErrLastLine = 42,       // the image's last line is missing or not the end record
    kErrConversion = 43,     // an image line does not convert into a record
    kErrProgramming = 44,    // a read-back differs from the line sent; the run is repeated
    kErrRestart = 45,        // after the restart the logger's class is not the image's
    kErrInvalidAnswer = 46,  // an identification request got no valid answer
    kErrNoImage = 47,        // no image source matches the logger
    kErrFormat = 60,         // a block of the SD memory format did not finish
    kErrReadInfoOnly = 70,   // "Read info only": stopped once an image matched
};
