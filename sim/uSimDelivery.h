// When the bytes of the logger's answers reach the host: over the emulated wire, and through a
// USB serial adapter such as the loggers' cables hold. Pure arithmetic on times, so tests check it
// without a pty.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

// Bytes [begin, end) of an answer reach the host at `at`.
struct TRelease {
    std::chrono::steady_clock::time_point at;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// How an answer travels.
struct TDeliveryPath {
    using clock = std::chrono::steady_clock;
    // Wire time of one byte (10 bit times); zero without wire emulation: all bytes arrive at once.
    clock::duration byteTime{};
    // The adapter's latency timer period; zero: no adapter, each byte passes as it arrives.
    clock::duration tick{};
    // The adapter's timer runs freely from then: it ticks at timerStart + k * tick.
    clock::time_point timerStart{};
};

// A USB serial adapter sends what it received in whole packets of this many data bytes.
inline constexpr std::size_t kAdapterPacketBytes = 62;

// The releases of an answer of `count` bytes whose first bit leaves the logger at `now`: without
// an adapter each byte as its stop bit arrives (all at `now` without wire emulation); with one, a
// packet as soon as 62 bytes have gathered, and the rest at the first tick after its last byte.
std::vector<TRelease> AnswerReleases(std::size_t count, std::chrono::steady_clock::time_point now,
                                     const TDeliveryPath& path);
