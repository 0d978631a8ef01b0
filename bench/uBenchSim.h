// What the benchmarks share: the simulated logger as a child process on an emulated wire, and
// the wire's ideal time for a full update of the embedded image.
#pragma once

#include "uFW_VEMTRA_V1_08_PF16_PR18_BL3_0.h"
#include "uSimProcess.h"

#include <filesystem>
#include <string>
#include <vector>

// The flags of a simulator on an emulated wire at baud, its trace in dir/trace (TSimProcess,
// with VEMTRA_SIM_PATH, the simulator of this build).
inline std::vector<std::string> BenchSimFlags(const std::filesystem::path& dir, int baud)
{
    return {"--baud", std::to_string(baud), "--trace", (dir / "trace").string()};
}

// Bytes on the wire for a full update from running firmware with the embedded image: frames are
// 8 bytes, a line of n data bytes 2n + 11 characters.
inline long IdealBytes()
{
    auto line = [](long n) { return 2 * n + 11; };
    long bytes = 2 * 8;           // two null frames
    bytes += 8 + 8;               // identify: firmware
    bytes += 8;                   // switch to the bootloader
    bytes += 8 + 8;               // identify: bootloader
    bytes += line(1) + line(6);   // info read
    bytes += line(1) + line(64);  // class read
    bytes += line(1) + line(1);   // begin
    for (std::size_t i = 0; i + 1 < kEmbeddedLineCount; ++i)
        bytes += 2 * static_cast<long>(std::string(EmbeddedLines[i]).size());  // line and read-back
    bytes += line(1);                                                          // end
    bytes += 8 + 8;  // identify: restarted firmware
    return bytes;
}

// The pauses the job makes on this path: after each null frame, after the switch to the
// bootloader, before the end command and after it.
constexpr double kPausesSeconds = (100 + 100 + 10 + 500 + 2000) / 1000.0;

// The ideal time of one full update at baud: every byte at 10 bit times, plus the pauses.
inline double IdealSeconds(int baud)
{
    return static_cast<double>(IdealBytes()) * 10.0 / baud + kPausesSeconds;
}
