/*
 * Walks an answer's byte arrival times and cuts it into consecutive releases.
 */
#include "uSimDelivery.h"

std::vector<TRelease> AnswerReleases(std::size_t count, std::chrono::steady_clock::time_point now,
                                     const TDeliveryPath& path)
{
    auto arrival = [&](std::size_t i) { return now + path.byteTime * static_cast<long>(i); };
    std::vector<TRelease> out;
    if (count == 0)
        return out;
    if (path.tick == TDeliveryPath::clock::duration::zero()) {
        if (path.byteTime == TDeliveryPath::clock::duration::zero())
            return {{now, 0, count}};
        for (std::size_t i = 0; i < count; ++i)
            out.push_back({arrival(i + 1), i, i + 1});
        return out;
    }
    std::size_t begin = 0;
    for (std::size_t i = 1; i <= count; ++i) {
        // Checked first, so a last packet of exactly 62 bytes does not wait for a tick.
        if (i - begin == kAdapterPacketBytes) {
            out.push_back({arrival(i), begin, i});
            begin = i;
        } else if (i == count) {
            // Strictly later: with a 16 ms tick, 20 ms gives tick 2 (32 ms), exactly 32 ms gives
            // tick 3.
            const auto next = (arrival(i) - path.timerStart) / path.tick + 1;
            out.push_back({path.timerStart + next * path.tick, begin, i});
        }
    }
    return out;
}
