// A station without a screen: its slots, the processes of its units, the pinned image and the
// log, driven step by step. What happens is told to an observer, which the console program
// prints and a window draws; the caller passes the interrupts on (Ctrl+C, a Stop button).
#pragma once

#include "uPinnedImage.h"
#include "uRunResult.h"
#include "uStationLog.h"
#include "uStationSlots.h"
#include "uUnitProcesses.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class IStationObserver {
public:
    virtual ~IStationObserver() = default;
    // The slots as they are now (called at least every 250 ms while armed).
    virtual void Show(const TStationSlots& slots, std::chrono::steady_clock::time_point now) = 0;
    // A unit has ended: its record (as the log got it, or was to get it) and its result, shown
    // on the slot slotName.
    virtual void UnitEnded(const nlohmann::ordered_json& record, const TRunResult& result,
                           const std::string& slotName, const TStationSlots& slots) = 0;
    // A line for the technician: a unit's stray output, a record the log did not take, a watch
    // that polls, a process that could not start.
    virtual void Note(const std::string& text) = 0;
    // The first interrupt has stopped arming while units run: they end at their next exchange.
    virtual void Cancelling() = 0;
};

struct TStationSetup {
    std::vector<TNamedSlot> slots;  // none: every port that appears
    bool bIncludePresent = false;
    std::vector<std::string> servePresent;  // the devices of ports present at arming served too
    std::chrono::milliseconds settle{1000};
    std::chrono::milliseconds holdLimit{15000};
    std::string exe;  // the console program a unit runs in
    // Every argument of a unit's process on port, but the pinned image's; time: its start, for
    // a file name ("20261218T061502.123Z").
    std::function<std::vector<std::string>(const std::string& port, const std::string& time)>
        unitArguments;
    std::string host, version;  // the record's "station" and "version"
    std::string logText;        // the station log's path, as messages name it
};

// The armed image's line of text and the log's text are the caller's; the engine writes records.
class TStationEngine {
public:
    using steady = std::chrono::steady_clock;

    TStationEngine(TStationSetup setup, const TArmedImage& image, TStationLog& log,
                   IStationObserver& observer);
    ~TStationEngine();
    TStationEngine(const TStationEngine&) = delete;
    TStationEngine& operator=(const TStationEngine&) = delete;

    // Takes the ports present now (the arming: they are left alone unless bIncludePresent) and
    // begins to watch for arrivals.
    void Arm();
    // Waits up to 250 ms (less when a slot is due) for a unit's line or end or a port change,
    // acts on it, then on interrupts (how many the caller has had: the first stops arming and
    // cancels the running units at their next exchange, the second ends them at once), then
    // starts the units due.
    void Step(int interrupts);
    // Stopped, and no unit runs any more.
    bool Ended() const { return FUnits.Cancelling() && FUnits.Count() == 0; }
    bool Stopping() const { return FUnits.Stopping(); }
    const TStationSlots& Slots() const { return FSlots; }
    int LostRecords() const { return FnLostRecords; }

private:
    class TWatchThread;
    void OnPortsChanged(steady::time_point now);
    void OnLine(const std::string& key, const std::string& line);
    void OnUnitEnd(const std::string& key, steady::time_point now);
    void PassInterruptsOn(int interrupts);
    void StartDue(steady::time_point now);
    void StartUnit(const std::string& key, const std::string& port, steady::time_point now);
    TRunResult UnitResult(const std::string& key, int status);
    void RecordUnit(const std::string& key, TRunResult result, steady::time_point now);

    const TStationSetup FSetup;
    const TArmedImage& FImage;
    TStationLog& FLog;
    IStationObserver& FObserver;
    TUnitProcesses FUnits;  // each unit named by its slot's key
    TStationSlots FSlots;
    std::unique_ptr<TWatchThread> FWatch;  // after the units, whose queue it wakes
    std::map<std::string, TRunResult> FResults;  // of the running units that wrote one
    // Of the running units, taken at their start: the port each opened, its adapter.
    std::map<std::string, std::string> FPorts, FAdapters;
    int FnLostRecords = 0;  // units whose record the log did not take
};

// The ports present now: the named slots that exist (each its own device); without named slots
// the listed ports (ListComPorts: a device's by-id link before its node) that lead to a device,
// one name per device.
std::vector<TPresentPort> PresentPorts(const std::vector<TNamedSlot>& slots,
                                       const std::vector<std::string>& listed);

// What a slot and a unit's line say of a result: the message, the system's reason when the port
// failed and the program that held it; an identification says that the logger stays in its
// bootloader.
std::string OutcomeText(const TRunResult& r);
// "20261218T061502.123Z": a time for a file name.
std::string FileTime(std::chrono::system_clock::time_point t);
