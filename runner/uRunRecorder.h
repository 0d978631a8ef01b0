// Follows one logger's run, event by event, and gives its result at the end, or what is known
// so far when the run is stopped at once. The process that runs the job is its only writer; a
// snapshot may be taken from another thread (the one that ends the process at a second Ctrl+C).
#pragma once

#include "uKelvoFirmware.h"
#include "uRunResult.h"
#include "uSession.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

// The image whose header is h as the result names it; sourceText is the file's name as given, or
// "embedded"; sha256 that of the file's bytes.
TImageFacts ImageFactsOf(const TBl3FileHeader& h, const std::string& sourceText,
                         const std::string& sha256);

class TRunRecorder {
public:
    // port: the port of the run; image: the image the run was given.
    TRunRecorder(std::string port, std::optional<TImageFacts> image);

    // A worker event, after the session has reacted to it; counts: the session's counts then (a
    // repeat the session has started begins a new run, whose reads replace the last run's).
    void OnEvent(std::int32_t event, std::int32_t value, const TRunCounts& counts);
    // The worker's count of lines programmed and verified in the current run.
    void SetBlocksProgrammed(std::int32_t n);
    void SetAdapter(std::optional<std::string> adapter);

    // The result of a run that has ended as outcome says. bReadInfoOnly: code 70 is the
    // identification that was asked for.
    TRunResult Finish(const TRunOutcome& outcome, bool bReadInfoOnly, std::string text,
                      int exitStatus, double durationS) const;
    // The result of a run stopped at once now (exit status 130): what it had read and done.
    TRunResult Stopped(std::string text, int exitStatus, double durationS) const;

private:
    TRunResult Snapshot() const;

    mutable std::mutex FMutex;
    TRunResult FResult;
    std::int32_t FnRun = 0;            // the run the facts below belong to
    bool FbIdentityOfThisRun = false;  // this run has read its first identity
    bool FbBootloaderLast = false;     // the last identity was a bootloader's: its version follows
    bool FbVectorTableThisRun = false; // this run sent the vector table: the restart check follows
    bool FbInBootloader = false;       // the last identity read was a bootloader's
};
