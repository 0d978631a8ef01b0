/*
 * Cuts the child's piped output into lines and ends the child in steps, using primitives each
 * system's backend supplies.
 */
#include "uChildProcess.h"

bool TChildProcess::ReadLine(std::string& line)
{
    for (;;) {
        if (const std::size_t end = FBuffer.find('\n'); end != std::string::npos) {
            line.assign(FBuffer, 0, end);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // Bytes after the line end stay for the next call: "a\r\nb" gives "a" and keeps "b".
            FBuffer.erase(0, end + 1);
            return true;
        }
        char chunk[4096];
        const std::size_t n = ReadChunk(chunk, sizeof chunk);
        if (n == 0) {
            if (FBuffer.empty())
                return false;
            line.swap(FBuffer);  // a last line without its line end
            FBuffer.clear();
            return true;
        }
        FBuffer.append(chunk, n);
    }
}

int TChildProcess::End(std::chrono::milliseconds grace)
{
    if (!Started())
        return 1;
    // A child that has already ended is not asked or killed.
    if (const std::optional<int> status = Poll())
        return *status;
    AskToEnd();
    if (const std::optional<int> status = WaitFor(grace))
        return *status;
    Kill();
    return Wait();
}
