// Which ports a station serves and what each is doing: no I/O, no clock of its own (the caller
// gives the time), so every transition can be driven by a test.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

enum class TSlotState {
    Waiting,    // no port, or armed for the next unit
    LeftAlone,  // present at arming: not served until it has gone away
    Settling,   // appeared; served when it has stayed for the settle time
    Updating,   // a unit runs on it
    Pass,       // its last unit passed; served again after the port has gone away
    Fail,       // its last unit failed; likewise
};

struct TSlot {
    std::string port;
    TSlotState state = TSlotState::Waiting;
    bool bPresent = false;
    bool bGoneDuringUnit = false;                 // the port went away while its unit ran
    std::chrono::steady_clock::time_point since;  // appeared (Settling) or started (Updating)
    int nPercent = 0;                             // Updating
    int nCode = 0;                                // Pass/Fail: the result's code and text
    std::string text;
    std::chrono::duration<double> elapsed{0};  // Pass/Fail: the unit's duration
};

class TStationSlots {
public:
    using clock = std::chrono::steady_clock;

    // slots: the ports named with --port (only they are served, existing or not); none: every
    // port the port list shows is a slot while it is there. bIncludePresent: ports present at
    // arming are served too.
    TStationSlots(std::vector<std::string> slots, bool bIncludePresent,
                  std::chrono::milliseconds settle);

    // The ports present now; the first call is the arming.
    void SetPresent(const std::vector<std::string>& ports, clock::time_point now);
    // The slots whose port has settled: they become Updating (the caller starts their units).
    std::vector<std::string> TakeDue(clock::time_point now);
    // When the next settling slot is due; nothing when none settles.
    std::optional<clock::time_point> NextDue() const;
    // New units are not started any more; settling ports are given up.
    void StopArming();

    void SetProgress(const std::string& port, int nPercent);
    // The unit on port ended.
    void Finish(const std::string& port, bool bPass, int nCode, std::string text,
                clock::time_point now);

    const std::vector<TSlot>& Slots() const { return FSlots; }
    int Passed() const { return FnPassed; }
    int Failed() const { return FnFailed; }
    bool AnyUpdating() const;

private:
    TSlot* Find(const std::string& port);
    // Without named slots: a port that has gone away is no slot once it has no unit running.
    void DropGone();

    bool FbFixed;  // the slots were named
    bool FbIncludePresent;
    bool FbArmed = false;  // the first SetPresent has come
    bool FbStopped = false;
    std::chrono::milliseconds FSettle;
    std::vector<TSlot> FSlots;
    int FnPassed = 0, FnFailed = 0;
};

// The text each slot's line showed last, so that only changes are written out; a port that is no
// slot any more is forgotten, so a long run remembers no more than the slots there are.
class TShownTexts {
public:
    // Remembers text as port's and returns what it showed before ("" for a port not shown yet).
    std::string Swap(const std::string& port, std::string text);
    // Forgets the ports that are none of slots.
    void KeepOnly(const std::vector<TSlot>& slots);
    std::size_t Size() const { return FShown.size(); }

private:
    std::map<std::string, std::string> FShown;
};

// "waiting", "present at arming: left alone", "settling", "updating  45 %", "PASS", "FAIL 46 text";
// after a result whose port has gone away: "waiting (last: PASS)".
std::string SlotStateText(const TSlot& slot);
