// Several loggers at once: one process of this program per port (started with --child), whose
// JSON lines this process reads, shows per port and sums up.
#pragma once

#include "uCliOptions.h"
#include "uPinnedImage.h"
#include "uRunResult.h"
#include "uUnitActivity.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// One port's run as its process reports it.
class TPortRun {
public:
    explicit TPortRun(std::string port) : FPort(std::move(port)) {}

    const std::string& Port() const { return FPort; }
    // A report line of its process (event: the worker event it came with, text: the line):
    // progress and phase follow them as on a station's slot.
    void OnReport(std::optional<std::int32_t> event, std::optional<std::int32_t> value,
                  const std::string& text);
    // "opening", "identifying", "programming", …, "repeating: communication error, repeat 2";
    // after the end, the outcome's name.
    std::string Phase() const;
    int Percent() const;
    // Its process has ended: result is its result, or nothing when it wrote none (made up here:
    // "stopped" with kStoppedText when bStopped, it was stopped at once; image: the one it was
    // given); status its exit status.
    void OnEnd(std::optional<TRunResult> result, int status,
               std::chrono::duration<double> duration, bool bStopped,
               const std::optional<TImageFacts>& image);

    bool Ended() const { return FResult.has_value(); }
    int ExitStatus() const { return FStatus; }
    // The result (also made up for a process that ended without one).
    const TRunResult& Result() const { return *FResult; }

    // "PORT  [######        ]  45%  programming  1:07" (portWidth: the port column's width).
    std::string ProgressLine(std::size_t portWidth, std::chrono::duration<double> elapsed) const;

private:
    std::string FPort;
    TUnitActivity FActivity;
    std::optional<TRunResult> FResult;
    int FStatus = 0;
};

// The summary: a head line with the count of loggers updated and the wall time, then a line per
// port with port, result, code, duration and message.
std::string SummaryText(const std::vector<TPortRun>& runs, std::chrono::duration<double> wall);
// The summary as the last JSON line.
nlohmann::ordered_json SummaryObject(const std::vector<TPortRun>& runs,
                                     std::chrono::duration<double> wall, int exitStatus);

// "m:ss" of a duration.
std::string MinutesSeconds(std::chrono::duration<double> d);

// Runs options' ports at once (the question asked once before), each given image, and returns
// the exit status.
int RunSeveralPorts(const TCliOptions& options, const TArmedImage& image);
