// A limit on each case of a test program, so that a case that hangs fails within the program's
// own time and says what it was waiting for, instead of running on until ctest ends it. Also a
// limit on the program's exit after its last case: a thread left running or a lock held at exit
// is a fault too.
#pragma once

#include <chrono>
#include <string>

// Registers the watchdog with GoogleTest; call once after InitGoogleTest. A case still running
// caseLimit after it started, or the program still alive exitLimit after the last case, is
// reported on stderr with what it was waiting for, and the process ends at once with status 1.
void InstallTestWatchdog(std::chrono::seconds caseLimit, std::chrono::seconds exitLimit);

// Names what the current case waits for (e.g. "the worker's final event"), for the watchdog's
// report, for its lifetime; the one it replaces is restored at its end.
class TWaitingFor {
public:
    explicit TWaitingFor(std::string what);
    ~TWaitingFor();
    TWaitingFor(const TWaitingFor&) = delete;
    TWaitingFor& operator=(const TWaitingFor&) = delete;

private:
    std::string FPrevious;
};

// The case that runs now, as the watchdog knows it ("" when it cannot tell without waiting).
std::string RunningCase();

// Reports a crash of the program (on Windows an unhandled exception, which Wine's quiet debug
// settings would otherwise end without a word) on stderr, naming the case that ran, and ends it
// with status 3. Called by InstallTestWatchdog.
void ReportCrashes();

// Writes text to stderr without the C library's locks (a hung thread may hold them) and ends
// the process at once with the status: no exit handlers, no other thread is waited for.
[[noreturn]] void AbandonProcess(const std::string& text, int status);
