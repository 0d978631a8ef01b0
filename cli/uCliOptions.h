// The console program's command line and its exit status.
#pragma once

#include "uSession.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct TCliOptions {
    std::vector<std::string> ports;  // --port, in the order given; several: one run each
    bool yes = false;
    bool format = false;
    bool readInfoOnly = false;         // internal mode only
    std::optional<std::string> image;  // internal mode only
    // A parent's pinned copy as --image: the name the result gives it, and the SHA-256 its bytes
    // must have (a copy that differs is refused before anything is opened). Internal options.
    std::optional<std::string> imageSource, imageSha256;
    bool noClassCheck = false;         // internal mode only
    bool noPlatformCheck = false;      // internal mode only
    bool noModelCheck = false;         // internal mode only
    std::optional<std::int32_t> maxRepeats;
    std::optional<std::string> trace;
    bool json = false;               // JSON Lines on stdout in place of the text report
    bool child = false;              // run for a parent of several ports (internal option)
    bool station = false;            // serve loggers as they are plugged in, until stopped
    bool includePresent = false;     // --station: serve the ports present at arming too
    std::optional<std::string> holdLimit;  // --station: seconds a held port is waited for
    std::optional<std::string> log;  // the station log (default: DefaultStationLogPath())
    bool listPorts = false;
    bool help = false;
    bool version = false;
};

// What was wrong with a command line, for the message of exit status 2.
struct TUsageError {
    std::string text;
};

// Where an option's value goes in TCliOptions: a flag, a text, a text each time it is given,
// a count (0 to 999999999).
using TCliField = std::variant<bool TCliOptions::*, std::optional<std::string> TCliOptions::*,
                               std::vector<std::string> TCliOptions::*,
                               std::optional<std::int32_t> TCliOptions::*>;

// One option of the command line. Parsing, the usage text, the internal-mode check, the
// arguments of each port's process and the window's parameters are all made from the table.
struct TCliOption {
    const char* name;
    const char* argument = "";  // what the usage calls its value; "" for a flag
    TCliField field;
    bool internalOnly = false;     // refused in public mode
    bool toChild = false;          // passed as given to the process of each of several ports
    const char* windowParam = "";  // the desktop program's parameter it stands for, if any
    // Its lines in the usage text (each further line indented under the first); "": described
    // with the option after it; nullptr: not in the usage text.
    const char* help = nullptr;
};

// Every option, in the order of the usage text's first lines.
const std::vector<TCliOption>& CliOptionTable();

// Parses args (without the program name). Returns the options or the usage error.
std::optional<TCliOptions> ParseCliOptions(const std::vector<std::string>& args,
                                           TUsageError& error);

// In public mode: the usage error of the first internal-mode-only option given, if any.
std::optional<TUsageError> CheckInternalOnly(const TCliOptions& options, bool bInternalMode);

// The option parameters that the window would read from its command line for these options:
// those of the flags given, then those of the options with a value, each in table order.
std::vector<std::string> WindowParams(const TCliOptions& options);

// 0 for success; the exit status of the error code's row (kErrorCodeTable); 1 for a value
// that is no code.
int ExitStatus(const TRunOutcome& outcome);

// The exit statuses that are no error code's (besides 1, fatal, and 2, a usage error):
inline constexpr int kOutputLostStatus = 74;  // the run succeeded, but its trace file, its
                                              // report or its --log record could not be
                                              // written whole
inline constexpr int kStoppedStatus = 130;    // a second Ctrl+C (or SIGTERM, SIGHUP) ended it
                                              // at once

// The exit status of a run of several ports from the exit status of each: 0 when all are 0;
// their common status when all failed alike; 1 otherwise.
int CombinedExitStatus(const std::vector<int>& statuses);

// The arguments of the process that updates one of several ports: the internal --child, --json,
// --yes, --port port, then the options that apply to each run (flags first, each in table
// order); trace names that port's file.
std::vector<std::string> ChildArguments(const TCliOptions& options, const std::string& port,
                                        const std::optional<std::string>& trace);

// The trace file of one of several ports: the port's name (its folder "/dev/" or "\\.\" left
// out, characters other than letters, digits, '.', '_' and '-' made '_') put before the extension
// of file, joined by '-': "trace.txt" and "/dev/ttyUSB0" give "trace-ttyUSB0.txt".
std::string PortTraceName(const std::string& file, const std::string& port);
// The trace files of ports, in their order: PortTraceName each, and where two would be the
// same file (also by case, as on Windows) the later one gets "-2", "-3", ... after the port's
// name, so that no two runs write one file.
std::vector<std::string> PortTraceNames(const std::string& file,
                                        const std::vector<std::string>& ports);

// The largest --max-repeats.
inline constexpr std::int32_t kMaxRepeatsLimit = 999999999;

// The --help text.
const std::string& CliUsage();
