#include "uStationSlots.h"

#include "uFormat.h"

#include <algorithm>

TStationSlots::TStationSlots(std::vector<std::string> slots, bool bIncludePresent,
                             std::chrono::milliseconds settle)
    : FbFixed(!slots.empty()), FbIncludePresent(bIncludePresent), FSettle(settle)
{
    for (std::string& port : slots)
        FSlots.emplace_back().port = std::move(port);
}

TSlot* TStationSlots::Find(const std::string& port)
{
    const auto it =
        std::find_if(FSlots.begin(), FSlots.end(), [&](const TSlot& s) { return s.port == port; });
    return it == FSlots.end() ? nullptr : &*it;
}

void TStationSlots::SetPresent(const std::vector<std::string>& ports, clock::time_point now)
{
    const bool bArming = !FbArmed;
    FbArmed = true;
    if (!FbFixed)
        for (const std::string& port : ports)
            if (!Find(port))
                FSlots.emplace_back().port = port;
    for (TSlot& s : FSlots) {
        const bool bPresent = std::find(ports.begin(), ports.end(), s.port) != ports.end();
        if (bPresent == s.bPresent)
            continue;
        s.bPresent = bPresent;
        if (!bPresent && s.state == TSlotState::Updating)
            s.bGoneDuringUnit = true;
        if (bPresent) {
            if (bArming && !FbIncludePresent) {
                s.state = TSlotState::LeftAlone;
            } else if (!FbStopped && s.state != TSlotState::Updating) {
                s.state = TSlotState::Settling;  // a result shown so far gives way to the unit
                s.since = now;
            }
        } else if (s.state == TSlotState::Settling || s.state == TSlotState::LeftAlone) {
            s.state = TSlotState::Waiting;  // gone within the settle time: not a unit
        }
    }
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

std::vector<std::string> TStationSlots::TakeDue(clock::time_point now)
{
    std::vector<std::string> due;
    for (TSlot& s : FSlots)
        if (s.state == TSlotState::Settling && now - s.since >= FSettle) {
            s.state = TSlotState::Updating;
            s.bGoneDuringUnit = false;
            s.since = now;
            s.nPercent = 0;
            due.push_back(s.port);
        }
    return due;
}

std::optional<TStationSlots::clock::time_point> TStationSlots::NextDue() const
{
    std::optional<clock::time_point> next;
    for (const TSlot& s : FSlots)
        if (s.state == TSlotState::Settling && (!next || s.since + FSettle < *next))
            next = s.since + FSettle;
    return next;
}

void TStationSlots::StopArming()
{
    FbStopped = true;
    for (TSlot& s : FSlots)
        if (s.state == TSlotState::Settling)
            s.state = TSlotState::Waiting;
}

void TStationSlots::SetProgress(const std::string& port, int nPercent)
{
    if (TSlot* s = Find(port); s && s->state == TSlotState::Updating)
        s->nPercent = std::clamp(nPercent, 0, 100);
}

void TStationSlots::Finish(const std::string& port, bool bPass, int nCode, std::string text,
                           clock::time_point now)
{
    TSlot* s = Find(port);
    if (!s || s->state != TSlotState::Updating)
        return;
    s->state = bPass ? TSlotState::Pass : TSlotState::Fail;
    s->nCode = nCode;
    s->text = std::move(text);
    s->elapsed = now - s->since;
    ++(bPass ? FnPassed : FnFailed);
    if (s->bGoneDuringUnit && s->bPresent && !FbStopped) {
        s->state = TSlotState::Settling;  // unplugged and plugged again meanwhile: a new unit
        s->since = now;
    }
    s->bGoneDuringUnit = false;
    DropGone();
}

bool TStationSlots::AnyUpdating() const
{
    return std::any_of(FSlots.begin(), FSlots.end(),
                       [](const TSlot& s) { return s.state == TSlotState::Updating; });
}

std::string TShownTexts::Swap(const std::string& port, std::string text)
{
    std::swap(FShown[port], text);
    return text;
}

void TShownTexts::KeepOnly(const std::vector<TSlot>& slots)
{
    std::erase_if(FShown, [&](const auto& shown) {
        return std::none_of(slots.begin(), slots.end(),
                            [&](const TSlot& s) { return s.port == shown.first; });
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
    case TSlotState::Updating:
        return Format("updating %3d %%", s.nPercent);
    case TSlotState::Pass:
        result = s.nCode == 0 ? "PASS" : "PASS " + s.text;  // an identification says so
        break;
    case TSlotState::Fail:
        result = Format("FAIL %d %s", s.nCode, s.text.c_str());
        break;
    }
    return s.bPresent ? result : "waiting (last: " + result + ")";
}
