/*
 * Turns the latency timer of a port's adapter into advice, for one port or grouped over several.
 * PortsLatencyTips reads each port's timer once and lets LatencyTip decide both which values
 * deserve a line and what it says, so the threshold lives in one place.
 */
#include "uLatencyTip.h"

#include "uAdapterLatency.h"
#include "uFormat.h"
#include "uPortIdentity.h"

#include <algorithm>
#include <cmath>
#include <utility>

std::optional<std::string> LatencyTip(std::optional<int> timerMs)
{
    if (!timerMs || *timerMs <= 2)
        return std::nullopt;
    // Rounded to whole seconds: 16 ms gives 6.88, shown as 7 s; 3 ms gives 1.29, shown as 1 s.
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

std::vector<std::string> PortsLatencyTips(const std::vector<std::string>& ports)
{
    std::vector<std::pair<int, std::string>> byTimer;  // timer, its ports
    for (const std::string& port : ports) {
        const std::optional<int> timer = PortLatencyTimerMs(port);
        if (!LatencyTip(timer))
            continue;
        // A linear search keeps first-seen order, which a map sorted by timer would lose.
        auto it = std::find_if(byTimer.begin(), byTimer.end(),
                               [&](const auto& entry) { return entry.first == *timer; });
        if (it == byTimer.end())
            byTimer.emplace_back(*timer, port);
        else
            it->second += ", " + port;
    }
    std::vector<std::string> tips;
    for (const auto& [timer, names] : byTimer)
        tips.push_back(names + ": " + *LatencyTip(timer));
    return tips;
}
