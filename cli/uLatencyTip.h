// The console's advice about the latency timer of the USB serial adapter behind a port: each of
// a full update's ~510 answers may wait for one tick of it, and on Windows only an administrator
// can lower it.
#pragma once

#include <optional>
#include <string>
#include <vector>

// What each ms of the timer costs a full update, in seconds: bench_update's 16 ms adapter against
// no adapter on a 9600-baud wire (155.6 s against 148.7 s on a quiet machine), divided by 16.
inline constexpr double kUpdateSecondsPerTimerMs = 0.43;

// The line printed before a run when the adapter's timer is above 2 ms: its value, its cost per
// update and where to lower it. Nothing at 2 ms or less, or when the timer is unknown.
std::optional<std::string> LatencyTip(std::optional<int> timerMs);

// The latency timer of the adapter behind the port the console was given (any of its names), as
// the system keeps it (Windows only; nothing elsewhere or for another kind of port).
std::optional<int> PortLatencyTimerMs(const std::string& port);

// The tips for several ports before a run: one line per timer value above 2 ms, naming its
// ports ("COM3, COM4: Tip: ..."), in the order the ports were given.
std::vector<std::string> PortsLatencyTips(const std::vector<std::string>& ports);
