// Loggers updated in processes of their own: one process of this program per unit (started with
// --child), whose output lines a thread per process hands to the one thread that drives them.
// The driver (several ports at once, a station) reads the lines, passes interrupts on and ends
// each unit; destroying the set ends the processes still running and joins every reader.
#pragma once

#include "uChildProcess.h"
#include "uRunResult.h"
#include "uWaitQueue.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the driver waits for: a line of a unit's process (nothing as line: its output has ended),
// or, with an empty unit, a wake-up of the driver's own (a port came or went).
struct TUnitLine {
    std::string unit;
    std::optional<std::string> line;
};

// A line of a unit's process as the driver reads it.
struct TUnitMessage {
    enum class TKind { Report, Result, Other } kind = TKind::Other;
    std::optional<std::int32_t> event, value;  // Report: the worker event it came with
    std::string text;                          // Report: the report line; Other: the line
    std::optional<TRunResult> result;          // Result
};
TUnitMessage ReadUnitLine(const std::string& line);

class TUnitProcesses {
public:
    using steady = std::chrono::steady_clock;

    TUnitProcesses();
    ~TUnitProcesses();
    TUnitProcesses(const TUnitProcesses&) = delete;
    TUnitProcesses& operator=(const TUnitProcesses&) = delete;

    // Starts the process of unit (a name no running unit has); false, and why, when it could not
    // start (the unit is then not running).
    bool Start(const std::string& unit, const std::string& exe,
               const std::vector<std::string>& args, std::string& why);
    TWaitQueue<TUnitLine>& Queue() { return FQueue; }
    bool Running(const std::string& unit) const { return FUnits.count(unit) != 0; }
    std::size_t Count() const { return FUnits.size(); }
    steady::time_point StartTime(const std::string& unit) const;
    // After the end of a unit's output: waits for its process to end, joins its reader, forgets
    // it; its exit status.
    int Finish(const std::string& unit);

    // What an interrupt typed at the driver does to its units, by their count so far: the first
    // cancels each run at its next exchange (and the runs started later), the second asks each
    // process to end at once (it records what it had done), and those still there after the grace
    // period are killed. Returns how many interrupts had been acted on before (0, 1 or 2).
    int PassInterruptsOn(int interrupts);
    bool Cancelling() const { return FnActedOn >= 1; }
    bool Stopping() const { return FnActedOn >= 2; }

private:
    struct TUnit;
    void Cancel(TUnit& u);

    TWaitQueue<TUnitLine> FQueue;  // before the readers that push into it
    std::map<std::string, std::unique_ptr<TUnit>> FUnits;
    int FnActedOn = 0;
    steady::time_point FKillAt = steady::time_point::max();
};
