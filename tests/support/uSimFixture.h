// A simulated logger for one test, asked for through tools/with-sim.sh, which runs the test
// program (natively, or under Wine with the logger's pty mapped to a COM port).
#pragma once

#include "uSimFiles.h"

#include <string>
#include <vector>

class TSimLogger {
public:
    // Starts a simulator with the flags of vemtra-logger-sim --help. Throws std::runtime_error
    // when the program does not run under tools/with-sim.sh or the simulator does not start.
    explicit TSimLogger(const std::vector<std::string>& flags = {});
    ~TSimLogger();
    TSimLogger(const TSimLogger&) = delete;
    TSimLogger& operator=(const TSimLogger&) = delete;

    // The name to give OpenComPort: the pty's path, or COMn under Wine.
    const std::string& Port() const { return FPort; }
    // Stops the simulator (its trace and flash dump are then complete).
    void Stop();
    std::vector<TSimTraceLine> Trace() const;
    // The programmed flash as Intel HEX data lines (see --dump-flash).
    std::vector<std::string> FlashLines() const;

private:
    std::string Request(const std::vector<std::string>& lines);

    std::string FDir;
    std::string FPort;
    bool FRunning = false;
};

// True when the test program runs under tools/with-sim.sh, which starts simulators on request.
bool SimAvailable();

// True when the test program runs under Wine beside the simulator (tools/with-sim.sh --prefix).
bool SimUnderWine();

// The received ("RX") or sent ("TX") trace lines whose text starts with prefix.
std::vector<TSimTraceLine> TraceLines(const std::vector<TSimTraceLine>& trace,
                                      const std::string& dir, const std::string& prefix = "");
