// Which ports a station serves and what each is doing: no I/O, no clock of its own (the caller
// gives the time and what it found out about the ports), so every transition can be driven by a
// test.
#pragma once

#include "uUnitActivity.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

enum class TSlotState {
    Waiting,    // no port, or armed for the next unit
    LeftAlone,  // present at arming: not served until it has gone away
    Settling,   // appeared; served when it has stayed for the settle time
    Held,       // settled, but another program holds it or it may not be opened yet: waited for
    Updating,   // a unit runs on it
    Pass,       // its last unit passed; served again after the port has gone away
    Fail,       // its last unit failed; likewise
};

// A port present now: the name it is opened by, and the device that name leads to (the names of
// one device, a node and its by-id link, are one port).
struct TPresentPort {
    std::string name;
    std::string device;
};

// A slot named by the user: a port (a /dev/serial/by-path link names a hub's connector: whatever
// is plugged there), and the label it is shown with ("" for none).
struct TNamedSlot {
    std::string label;
    std::string port;
};
// "A1=/dev/serial/by-path/…" as label and port; a name without a label (no '=', or a '=' after a
// path separator) is the port alone.
TNamedSlot NamedSlotOf(const std::string& option);

struct TSlot {
    std::string key;    // what the slot is: the named port as given, or the device
    std::string port;   // the name its unit opens: the named port, or the device's best name now
    std::string label;  // given with the named port
    // Its position on the USB hub where the system gives one (Windows: "Port_#0003.Hub_#0002");
    // looked up once while the port is there (nothing: not yet).
    std::optional<std::string> hubPosition;
    TSlotState state = TSlotState::Waiting;
    bool bPresent = false;
    bool bGoneDuringUnit = false;                 // the port went away while its unit ran
    std::chrono::steady_clock::time_point since;  // appeared (Settling) or started (Updating)
    std::string holder;  // Held: what it waits for ("cat (pid 4211)", "permission to open it")
    std::chrono::steady_clock::time_point heldSince, nextCheck;  // Held
    TUnitActivity activity;  // Updating
    int nCode = 0;           // Pass/Fail: the result's code and text
    std::string text;
    std::chrono::duration<double> elapsed{0};  // Pass/Fail: the unit's duration
};

class TStationSlots {
public:
    using clock = std::chrono::steady_clock;
    // How often a held port is looked at again.
    static constexpr std::chrono::milliseconds kRecheck{250};

    // slots: the ports named with --port (only they are served, existing or not); none: every
    // port the port list shows is a slot while it is there. bIncludePresent: ports present at
    // arming are served too. settle: how long a new port must stay before its unit starts;
    // holdLimit: how long a settled port is waited for while it is held.
    TStationSlots(std::vector<TNamedSlot> slots, bool bIncludePresent,
                  std::chrono::milliseconds settle, std::chrono::milliseconds holdLimit);

    // Ports present at arming that are served all the same (their devices), as bIncludePresent
    // serves them all; before the arming.
    void ServePresent(std::vector<std::string> devices) { FServePresent = std::move(devices); }
    // The ports present now (a named slot's device is its port as named); the first call is the
    // arming.
    void SetPresent(const std::vector<TPresentPort>& ports, clock::time_point now);
    // The keys of the slots to look at now: settled ports, and held ones due for another look.
    // The caller makes each one Held or starts its unit (Start).
    std::vector<std::string> TakeDue(clock::time_point now) const;
    // When the next slot is due; nothing when none settles or is held.
    std::optional<clock::time_point> NextDue() const;
    // The slot's port is not ready: holder says what it waits for. False when it has waited for
    // the hold limit: its unit starts anyway (and says why the port cannot be opened).
    bool Hold(const std::string& key, std::string holder, clock::time_point now);
    // Its unit starts now.
    void Start(const std::string& key, clock::time_point now);
    void SetHubPosition(const std::string& key, std::string position);
    // New units are not started any more; settling and held ports are given up.
    void StopArming();

    // A report line of the unit on the slot.
    void OnReport(const std::string& key, std::optional<std::int32_t> event,
                  std::optional<std::int32_t> value, const std::string& text);
    // The unit on the slot ended.
    void Finish(const std::string& key, bool bPass, int nCode, std::string text,
                clock::time_point now);

    const std::vector<TSlot>& Slots() const { return FSlots; }
    const TSlot* Find(const std::string& key) const;
    int Passed() const { return FnPassed; }
    int Failed() const { return FnFailed; }
    bool AnyUpdating() const;

private:
    TSlot* FindSlot(const std::string& key);
    // Without named slots: a port that has gone away is no slot once it has no unit running.
    void DropGone();

    bool FbFixed;  // the slots were named
    bool FbIncludePresent;
    bool FbArmed = false;  // the first SetPresent has come
    bool FbStopped = false;
    std::vector<std::string> FServePresent;
    std::chrono::milliseconds FSettle, FHoldLimit;
    std::vector<TSlot> FSlots;
    int FnPassed = 0, FnFailed = 0;
};

// The text each slot's line showed last, so that only changes are written out; a slot that is no
// slot any more is forgotten, so a long run remembers no more than the slots there are.
class TShownTexts {
public:
    // Remembers text as the slot's and returns what it showed before ("" for one not shown yet).
    std::string Swap(const std::string& key, std::string text);
    // Forgets the slots that are none of slots.
    void KeepOnly(const std::vector<TSlot>& slots);
    std::size_t Size() const { return FShown.size(); }

private:
    std::map<std::string, std::string> FShown;
};

// "waiting", "present at arming: left alone", "settling", "waiting for cat (pid 4211)",
// "opening", "updating  45 %", "repeating: communication error, repeat 2", "PASS",
// "FAIL 46 text"; after a result whose port has gone away: "waiting (last: PASS)".
std::string SlotStateText(const TSlot& slot);
// The slot's state in one word for JSON: "waiting", "left_alone", "settling", "held", "opening",
// "updating", "repeating", "pass", "fail".
const char* SlotStateName(const TSlot& slot);
// What a slot's line shows as its time at now: a unit's time so far or in all (Updating, Pass,
// Fail), how long a held port has been waited for; zero otherwise.
std::chrono::steady_clock::duration SlotElapsed(const TSlot& slot,
                                                std::chrono::steady_clock::time_point now);
// How a slot is named on the screen: "A1 /dev/serial/by-path/…" with a label, else the port;
// its hub position after it ("COM7 (Port_#0003.Hub_#0002)").
std::string SlotName(const TSlot& slot);
