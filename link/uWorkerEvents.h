// Worker events: (event code, value) pairs that the worker posts to the window side.
// Posting never waits for the receiver; events arrive in posting order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

struct TWorkerEvent {
    std::int32_t event = 0;
    std::int32_t value = 0;
};

// Where a worker posts its events. The Win32 window implements it with
// PostMessageW(hwnd, WM_APP + 1, event, value); the console and the tests use TEventQueue.
class TEventSink {
public:
    virtual ~TEventSink() = default;
    virtual void Post(std::int32_t event, std::int32_t value) noexcept = 0;
};

// A thread-safe queue of worker events, drained by a console main loop or a test.
class TEventQueue final : public TEventSink {
public:
    void Post(std::int32_t event, std::int32_t value) noexcept override;
    // Waits up to timeout for the next event; nothing when none arrived in time.
    std::optional<TWorkerEvent> Wait(std::chrono::milliseconds timeout);
    std::optional<TWorkerEvent> TryPop();

private:
    std::mutex FMutex;
    std::condition_variable FArrived;
    std::deque<TWorkerEvent> FEvents;
};
