/*
 * Writes link traffic and notes as text lines to a file. Bytes and Note both end in Write, which
 * holds the mutex for the whole line, so lines of two threads do not mix. Neither lets an
 * exception out to its caller. The first error stays in FnError and ends the trace.
 */
#include "uTraceFile.h"

#include "uFormat.h"
#include "uReportLine.h"

#include <cerrno>
#include <system_error>

TTraceFile::TTraceFile(const std::filesystem::path& path)
{
    errno = 0;
    FFile.open(path, std::ios::trunc);
    if (!FFile.is_open())
        FOpenError = errno != 0 ? std::generic_category().message(errno) : "cannot be opened";
}

std::string TTraceFile::FormatLine(std::chrono::system_clock::time_point t, bool bSent,
                                   const std::uint8_t* data, std::size_t count)
{
    const std::tm local = LocalTime(t);
    // Only the part below one second is kept, to follow the seconds of the local time.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()) % 1000;
    // Sending the bytes 41 and 0D gives "TX 2: 41 0D  |A.|" after the time; bytes outside
    // printable ASCII show as a dot.
    std::string line =
        Format("%.2d:%.2d:%.2d.%.3d %s %u:", local.tm_hour, local.tm_min, local.tm_sec,
               static_cast<int>(ms.count()), bSent ? "TX" : "RX", static_cast<unsigned>(count));
    std::string ascii;
    for (std::size_t i = 0; i < count; ++i) {
        line += Format(" %.2X", data[i]);
        ascii += (data[i] >= 0x20 && data[i] < 0x7F) ? static_cast<char>(data[i]) : '.';
    }
    if (count > 0)
        line += "  |" + ascii + "|";
    return line;
}

void TTraceFile::Bytes(bool bSent, const std::uint8_t* data, std::size_t count) noexcept
{
    try {
        const std::string line = FormatLine(std::chrono::system_clock::now(), bSent, data, count);
        Write(line);
    } catch (...) {
        // out of memory: the trace loses a line, the update goes on
    }
}

void TTraceFile::Note(const std::string& text) noexcept
{
    try {
        Write("# " + text);
    } catch (...) {
        // out of memory: the trace loses a line
    }
}

void TTraceFile::Write(const std::string& line)
{
    // The mutex is not recursive, so nothing called from here may use Error or Close.
    const std::lock_guard<std::mutex> guard(FMutex);
    if (FnError != 0 || !FFile.is_open())
        return;
    errno = 0;
    FFile << line << std::endl;  // flushed: a crash loses nothing written before it
    if (!FFile)
        FnError = errno != 0 ? errno : EIO;
}

void TTraceFile::Close()
{
    const std::lock_guard<std::mutex> guard(FMutex);
    if (!FFile.is_open())
        return;
    errno = 0;
    FFile.close();
    // An error on closing is kept only if no write failed before, so Error goes on naming the
    // first one.
    if (!FFile && FnError == 0)
        FnError = errno != 0 ? errno : EIO;
}

int TTraceFile::Error() const
{
    const std::lock_guard<std::mutex> guard(FMutex);
    return FnError;
}
