/*
 * Reports no latency value for any port name it gets.
 */
#include "uAdapterLatency.h"

std::optional<int> AdapterLatencyTimerMs(const std::string&)
{
    return std::nullopt;
}
