/*
 * Keeps the list of slots and moves each from state to state as SetPresent, Hold, Start, OnReport
 * and Finish are called with the caller's time. A served arrival settles, turns up in TakeDue, and
 * is then either held for another look or started; Finish turns the running unit into a pass or a
 * fail. The first SetPresent decides which ports are left alone, so what is to be served at arming
 * must be set before it. Slots are looked up by key, and calls that name an unknown key change
 * nothing. The free functions at the end turn a slot into the words and times that are shown.
 */
#include "uStationSlots.h"

#include "uFormat.h"

#include <algorithm>

TNamedSlot NamedSlotOf(const std::string& option)
{
    // "A1=/dev/x" has its '=' at 2 and its first separator at 3, so the label is "A1"; in
    // "/dev/a=b" the separator comes first and the whole text is the port. Without a separator the
    // search gives npos, which is never less than eq.
    const std::size_t eq = option.find('=');
    if (eq == std::string::npos || eq == 0 || option.find_first_of("/\\") < eq)
        return {"", option};
    return {option.substr(0, eq), option.substr(eq + 1)};
}

TStationSlots::TStationSlots(std::vector<TNamedSlot> slots, bool bIncludePresent,
                             std::chrono::milliseconds settle, std::chrono::milliseconds holdLimit)
    : FbFixed(!slots.empty()), FbIncludePresent(bIncludePresent), FSettle(settle),
      FHoldLimit(holdLimit)
{
    for (TNamedSlot& named : slots) {
        TSlot& s = FSlots.emplace_back();
        // Assigns from right to left: port takes the string over, then key copies it. For a named
        // slot the two stay equal, as SetPresent renames only the ports of unnamed slots.
        s.key = s.port = std::move(named.port);
        s.label = std::move(named.label);
    }
}

// The pointer lasts only until FSlots grows or DropGone erases from it, so no caller keeps it
// across such a step.
TSlot* TStationSlots::FindSlot(const std::string& key)
{
    const auto it =
        std::find_if(FSlots.begin(), FSlots.end(), [&](const TSlot& s) { return s.key == key; });
    return it == FSlots.end() ? nullptr : &*it;
}

const TSlot* TStationSlots::Find(const std::string& key) const
{
    // The cast is harmless: FindSlot only searches, and the result is handed out as const again.
    return const_cast<TStationSlots*>(this)->FindSlot(key);
}

// Works on changes alone: a port whose presence is as before keeps its state, so repeating the
// same list neither restarts the settle time nor serves a finished unit again.
void TStationSlots::SetPresent(const std::vector<TPresentPort>& ports, clock::time_point now)
{
    const bool bArming = !FbArmed;
    FbArmed = true;
    for (const TPresentPort& p : ports) {
        // With named slots a device that matches no key is passed over; without them it becomes a
        // new slot, still marked absent, so that the loop below sees it arrive.
        TSlot* s = FindSlot(p.device);
        if (!s && !FbFixed) {
            s = &FSlots.emplace_back();
            s->key = p.device;
        }
        if (s && !FbFixed)
            s->port = p.name;  // a by-id link that has appeared names the device from now on
    }
    for (TSlot& s : FSlots) {
        const bool bPresent = std::any_of(ports.begin(), ports.end(),
                                          [&](const TPresentPort& p) { return p.device == s.key; });
        if (bPresent == s.bPresent)
            continue;
        s.bPresent = bPresent;
        // The slot stays Updating while its unit runs, even without its port. The flag lets Finish
        // tell a port that was replugged from one that never left.
        if (!bPresent && s.state == TSlotState::Updating)
            s.bGoneDuringUnit = true;
        if (!bPresent)
            s.hubPosition.reset();  // the next device may be plugged in elsewhere
        if (bPresent) {
            const bool bServed =
                FbIncludePresent || std::find(FServePresent.begin(), FServePresent.end(),
                                              s.key) != FServePresent.end();
            // Holds for the first call only. A port left alone turns to Waiting when it goes away,
            // and settles like any other when it comes back.
            if (bArming && !bServed) {
                s.state = TSlotState::LeftAlone;
            } else if (!FbStopped && s.state != TSlotState::Updating) {
                s.state = TSlotState::Settling;  // a result shown so far gives way to the unit
                s.since = now;
            }
        } else if (s.state == TSlotState::Settling || s.state == TSlotState::Held ||
                   s.state == TSlotState::LeftAlone) {
            s.state = TSlotState::Waiting;  // gone before its unit started: not a unit
        }
    }
    // Only after the loop, since erasing inside it would invalidate the iteration.
    DropGone();
}

void TStationSlots::DropGone()
{
    if (!FbFixed)
        FSlots.erase(std::remove_if(FSlots.begin(), FSlots.end(),
                                    [](const TSlot& s) {
                                        return !s.bPresent && s.state != TSlotState::Updating;
                                    }),
                     FSlots.end());
}

// Changes no state: a due slot is returned again at each call until Hold or Start has dealt with
// it.
std::vector<std::string> TStationSlots::TakeDue(clock::time_point now) const
{
    std::vector<std::string> due;
    for (const TSlot& s : FSlots)
        if ((s.state == TSlotState::Settling && now - s.since >= FSettle) ||
            (s.state == TSlotState::Held && now >= s.nextCheck))
            due.push_back(s.key);
    return due;
}

// The earliest of the times TakeDue tests, so a caller that sleeps until then finds that slot due.
// The time may already have passed.
std::optional<TStationSlots::clock::time_point> TStationSlots::NextDue() const
{
    std::optional<clock::time_point> next;
    for (const TSlot& s : FSlots) {
        const std::optional<clock::time_point> at =
            s.state == TSlotState::Settling ? std::optional(s.since + FSettle)
            : s.state == TSlotState::Held   ? std::optional(s.nextCheck)
                                            : std::nullopt;
        if (at && (!next || *at < *next))
            next = at;
    }
    return next;
}

bool TStationSlots::Hold(const std::string& key, std::string holder, clock::time_point now)
{
    TSlot* s = FindSlot(key);
    if (!s || (s->state != TSlotState::Settling && s->state != TSlotState::Held))
        return false;
    // The wait is counted from the first Hold after settling; later calls keep that start. With a
    // limit of 15000 ms, a port first held at 0 s is held again at 14.9 s and refused at 15 s.
    if (s->state == TSlotState::Settling)
        s->heldSince = now;
    if (now - s->heldSince >= FHoldLimit)
        return false;
    s->state = TSlotState::Held;
    s->holder = std::move(holder);
    s->nextCheck = now + kRecheck;
    return true;
}

// Clears what the previous unit and the wait left behind. since now means the start of the unit,
// from which Finish takes the elapsed time.
void TStationSlots::Start(const std::string& key, clock::time_point now)
{
    TSlot* s = FindSlot(key);
    if (!s)
        return;
    s->state = TSlotState::Updating;
    s->bGoneDuringUnit = false;
    s->since = now;
    s->holder.clear();
    s->activity = TUnitActivity();
}

void TStationSlots::SetHubPosition(const std::string& key, std::string position)
{
    if (TSlot* s = FindSlot(key))
        s->hubPosition = std::move(position);
}

// Running units are left to finish. FbStopped keeps later arrivals from settling and Finish from
// queuing a replugged port.
void TStationSlots::StopArming()
{
    FbStopped = true;
    for (TSlot& s : FSlots)
        if (s.state == TSlotState::Settling || s.state == TSlotState::Held)
            s.state = TSlotState::Waiting;
}

void TStationSlots::OnReport(const std::string& key, std::optional<std::int32_t> event,
                             std::optional<std::int32_t> value, const std::string& text)
{
    if (TSlot* s = FindSlot(key); s && s->state == TSlotState::Updating)
        s->activity.OnReport(event, value, text);
}

void TStationSlots::Finish(const std::string& key, bool bPass, int nCode, std::string text,
                           clock::time_point now)
{
    TSlot* s = FindSlot(key);
    // A unit is counted once: after the first Finish the slot is no longer Updating, so a second
    // call returns here.
    if (!s || s->state != TSlotState::Updating)
        return;
    s->state = bPass ? TSlotState::Pass : TSlotState::Fail;
    s->nCode = nCode;
    s->text = std::move(text);
    s->elapsed = now - s->since;
    ++(bPass ? FnPassed : FnFailed);
    // The unit that ended is counted already; its result gives way at once to the settle time of
    // the new device. After StopArming the result stays instead.
    if (s->bGoneDuringUnit && s->bPresent && !FbStopped) {
        s->state = TSlotState::Settling;  // unplugged and plugged again meanwhile: a new unit
        s->since = now;
    }
    s->bGoneDuringUnit = false;
    // An unnamed slot whose port left during the unit was kept until now; it goes here, and s must
    // not be used afterwards.
    DropGone();
}

bool TStationSlots::AnyUpdating() const
{
    return std::any_of(FSlots.begin(), FSlots.end(),
                       [](const TSlot& s) { return s.state == TSlotState::Updating; });
}

std::string TShownTexts::Swap(const std::string& key, std::string text)
{
    // The index operator creates an empty entry for a key not seen before, which is why the first
    // call returns "".
    std::swap(FShown[key], text);
    return text;
}

void TShownTexts::KeepOnly(const std::vector<TSlot>& slots)
{
    std::erase_if(FShown, [&](const auto& shown) {
        return std::none_of(slots.begin(), slots.end(),
                            [&](const TSlot& s) { return s.key == shown.first; });
    });
}

std::string SlotStateText(const TSlot& s)
{
    std::string result;
    switch (s.state) {
    case TSlotState::Waiting:
        return "waiting";
    case TSlotState::LeftAlone:
        return "present at arming: left alone";
    case TSlotState::Settling:
        return "settling";
    case TSlotState::Held:
        return "waiting for " + s.holder;
    case TSlotState::Updating:
        return s.activity.Text();
    case TSlotState::Pass:
        result = s.nCode == 0 ? "PASS" : "PASS " + s.text;  // an identification says so
        break;
    case TSlotState::Fail:
        result = Format("FAIL %d %s", s.nCode, s.text.c_str());
        break;
    }
    // Only the two results get this far. A named slot without its port then reads, for example,
    // "waiting (last: FAIL 46 text)"; an unnamed one has been dropped by then.
    return s.bPresent ? result : "waiting (last: " + result + ")";
}

const char* SlotStateName(const TSlot& s)
{
    switch (s.state) {
    case TSlotState::Waiting:
        return "waiting";
    case TSlotState::LeftAlone:
        return "left_alone";
    case TSlotState::Settling:
        return "settling";
    case TSlotState::Held:
        return "held";
    case TSlotState::Updating:
        // Repeating is asked first, so it wins over whatever phase the unit is in.
        return s.activity.Repeating()                          ? "repeating"
               : std::string_view(s.activity.Phase()) == "opening" ? "opening"
                                                                   : "updating";
    case TSlotState::Pass:
        return "pass";
    case TSlotState::Fail:
        return "fail";
    }
    return "";
}

std::chrono::steady_clock::duration SlotElapsed(const TSlot& s,
                                                std::chrono::steady_clock::time_point now)
{
    using duration = std::chrono::steady_clock::duration;
    switch (s.state) {
    case TSlotState::Updating:
        return now - s.since;
    case TSlotState::Held:
        return now - s.heldSince;
    case TSlotState::Pass:
    case TSlotState::Fail:
        // The duration is kept in seconds as a double and has to be cast back to the clock's whole
        // ticks.
        return std::chrono::duration_cast<duration>(s.elapsed);
    default:
        return duration::zero();
    }
}

std::string SlotName(const TSlot& s)
{
    std::string name = s.label.empty() ? s.port : s.label + " " + s.port;
    // A position that was looked up but is empty adds nothing, just like one not looked up yet.
    if (s.hubPosition && !s.hubPosition->empty())
        name += " (" + *s.hubPosition + ")";
    return name;
}
