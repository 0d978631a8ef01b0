#include "uLatencyTip.h"

#include "uAdapterLatency.h"
#include "uFormat.h"
#include "uPortIdentity.h"

#include <cmath>

std::optional<std::string> LatencyTip(std::optional<int> timerMs)
{
    if (!timerMs || *timerMs <= 2)
        return std::nullopt;
    const long cost = std::lround(*timerMs * kUpdateSecondsPerTimerMs);
    return Format(
        "Tip: the port's USB adapter holds the logger's answers for up to %d ms (its "
        "latency timer), about %ld s more per update. An administrator can set it to 1 "
        "ms in Device Manager: the port's properties, Port Settings, Advanced, Latency "
        "Timer.",
        *timerMs, cost);
}

std::optional<int> PortLatencyTimerMs(const std::string& port)
{
    return AdapterLatencyTimerMs(PortIdentity(port));
}
