// The soak's invariants: what one run of vemtra-update against the randomly faulty simulator
// must satisfy, judged from outside (exit status, report, message, the simulator's trace and
// flash dump, the process's descriptors and threads).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// What every run is judged against.
struct TSoakExpect {
    std::set<std::string> imageFlash;  // the flash dump after a complete update, line for line
    std::uint16_t imageClass = 0;
    std::string successText;  // the final message of a successful update
    int maxFds = 0;           // the most descriptors / threads a run may have open
    int maxThreads = 0;
    int imageLines = 0;  // lines of the image, each one exchange at most
    int imageBlocks = 0;  // its 64-byte data lines: what a complete update programs
    std::string imageName, imageVersion;
    std::string imageSha256;  // what sha256sum prints for the embedded image's source file
};

struct TSoakRun {
    std::string port;
    bool format = false;
    bool cancelled = false;  // the soak sent Ctrl+C (SIGINT)
    int maxRepeats = 0;
    int exitStatus = -1;
    double seconds = 0;
    std::vector<std::string> out, err, simTrace, flash;
    std::vector<std::string> log;  // the lines --log appended: the run's one record
    int peakFds = 0;
    std::string peakFdTargets;
    int peakThreads = 0;
    long peakKb = 0;
};

// The faults the simulator's trace notes, by kind ("stall-block>20" counts stalls that must fail).
std::map<std::string, int> TraceFaults(const std::vector<std::string>& simTrace);

// The report lines (stdout) without their time stamps.
std::vector<std::string> ReportTexts(const std::vector<std::string>& out);

// The run's longest allowed duration: fixed pauses, exchanges and the cost of each fault, for
// every run the repeats make.
double RunBoundSeconds(const TSoakRun& run, const TSoakExpect& expect, int faults);

// Every invariant the run breaks, one text each; empty when it keeps them all.
std::vector<std::string> CheckRun(const TSoakRun& run, const TSoakExpect& expect);
