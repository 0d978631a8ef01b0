// A point in time that I/O loops wait for: the only place that does deadline arithmetic.
#pragma once

#include <chrono>

class TDeadline {
public:
    using clock = std::chrono::steady_clock;

    explicit TDeadline(std::chrono::milliseconds fromNow) : FAt(clock::now() + fromNow) {}

    // Milliseconds left, rounded up so that a wait never ends early; 0 once passed.
    int RemainingMs() const
    {
        const auto left = FAt - clock::now();
        if (left <= clock::duration::zero())
            return 0;
        return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }

private:
    clock::time_point FAt;
};
