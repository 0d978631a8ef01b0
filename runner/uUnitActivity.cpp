#include "uUnitActivity.h"

#include "uFormat.h"
#include "uKelvoCodes.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr char kOpening[] = "opening";
constexpr char kRepeating[] = "repeating";

// The phase a worker event starts, or nullptr when it starts none.
const char* PhaseOf(std::int32_t event, std::optional<std::int32_t> value)
{
    switch (event) {
    case kEvIdentity:
        return "identifying";
    case kEvImageChosen:
        return "programming";
    case kEvFormat:
        return "formatting";
    case kEvVectorTable:
        return value == 1 ? "restarting" : nullptr;
    default:
        return nullptr;
    }
}

}  // namespace

void TUnitActivity::OnReport(std::optional<std::int32_t> event, std::optional<std::int32_t> value,
                             const std::string& text)
{
    // The report's repeat lines ("Repeat because programming error!", "Repeat update because
    // communication error!") are what the run's result counts as its repeats.
    if (text.rfind("Repeat ", 0) == 0) {
        ++FnRepeats;
        FRepeatCause = text.find("communication") != std::string::npos ? "communication error"
                                                                       : "programming error";
        FPhase = kRepeating;
        return;
    }
    if (!event || *event == kEvFailed || *event == kEvCompleted)
        return;  // a run's start line (the port is opened next), or its end
    if (event == kEvProgress && value)
        FnPercent = std::clamp(*value, 0, 100);
    const char* phase = PhaseOf(*event, value);
    if (Repeating()) {
        // A repeated run identifies the logger again: still repeating until work begins anew.
        if (*event == kEvImageChosen || *event == kEvFormat)
            FPhase = phase;
        return;
    }
    if (phase)
        FPhase = phase;
    else if (std::string_view(FPhase) == kOpening)
        FPhase = "identifying";
}

bool TUnitActivity::Repeating() const
{
    return std::string_view(FPhase) == kRepeating;
}

std::string TUnitActivity::Text() const
{
    if (std::string_view(FPhase) == kOpening)
        return kOpening;
    if (Repeating())
        return Format("repeating: %s, repeat %d", FRepeatCause.c_str(), FnRepeats);
    return Format("updating %3d %%", FnPercent);
}
