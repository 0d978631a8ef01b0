#include "uWorkerEvents.h"

void TEventQueue::Post(std::int32_t event, std::int32_t value) noexcept
{
    // Notified under the lock: once a waiter has the final event it may destroy the queue, and
    // the worker must not touch it after that.
    const std::lock_guard lock(FMutex);
    FEvents.push_back({event, value});
    FArrived.notify_all();
}

std::optional<TWorkerEvent> TEventQueue::Wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(FMutex);
    if (!FArrived.wait_for(lock, timeout, [this] { return !FEvents.empty(); }))
        return std::nullopt;
    const TWorkerEvent e = FEvents.front();
    FEvents.pop_front();
    return e;
}

std::optional<TWorkerEvent> TEventQueue::TryPop()
{
    const std::lock_guard lock(FMutex);
    if (FEvents.empty())
        return std::nullopt;
    const TWorkerEvent e = FEvents.front();
    FEvents.pop_front();
    return e;
}
