// Command-line options of the simulated logger.
#pragma once

#include "uLoggerSim.h"

#include <string>
#include <vector>

struct TSimOptions {
    TSimConfig config;
    std::string linkPath;        // a symbolic link to the pty, made at start, removed at exit
    std::string tracePath;       // every unit received and answer sent, time-stamped
    std::string flashPath;       // the programmed flash, written after each end command and at exit
    int baud = 0;                // 0: no wire emulation
    int adapterLatencyMs = 0;    // a USB adapter's latency timer between wire and host (0: none)
    std::string lowLatencyFlag;  // while this file exists, the adapter's timer ticks every 1 ms
    bool help = false;
};

// Parses the arguments after the program name. On a bad argument returns false and says why.
bool ParseSimOptions(const std::vector<std::string>& args, TSimOptions& options,
                     std::string& error);

// The --help text, made from the table of options that the parser reads.
const std::string& SimHelp();
