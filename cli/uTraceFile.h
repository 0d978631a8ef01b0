// The --trace file: every byte sent to and received from the logger, one write or read a line,
// "hh:nn:ss.zzz TX|RX n: XX XX ..  |ascii|", plus the report lines as "#" comments.
#pragma once

#include "uCommThread.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

class TTraceFile final : public TLinkTrace {
public:
    // Opens (truncates) path; IsOpen() is false when it cannot be written, and OpenError() then
    // is the system's reason.
    explicit TTraceFile(const std::filesystem::path& path);
    bool IsOpen() const { return FFile.is_open(); }
    const std::string& OpenError() const { return FOpenError; }

    void Bytes(bool bSent, const std::uint8_t* data, std::size_t count) noexcept override;
    void Note(const std::string& text) noexcept override;
    // Writes what is left and closes the file (also done when it is destroyed).
    void Close();
    // The system's error number of the first write that failed: the trace ends there. 0 while
    // every line was written.
    int Error() const;

    // The line Bytes writes, without its line end (for tests).
    static std::string FormatLine(std::chrono::system_clock::time_point t, bool bSent,
                                  const std::uint8_t* data, std::size_t count);

private:
    // Writes one line; after a failure nothing more (the file stays as it was up to there).
    void Write(const std::string& line);

    mutable std::mutex FMutex;  // the worker writes bytes, the main thread notes
    std::ofstream FFile;
    std::string FOpenError;
    int FnError = 0;
};
