// Text written to a stream that may fail - a pipe whose reader has gone away, a full disk, a
// terminal that was closed - without ending the run: the first failure stops all further writing
// to that stream and is kept, so the run goes on to its end and says at the end what was lost.
#pragma once

#include <cstdio>
#include <string>

class TOutputLines {
public:
    explicit TOutputLines(std::FILE* file) : FFile(file) {}
    TOutputLines(const TOutputLines&) = delete;
    TOutputLines& operator=(const TOutputLines&) = delete;

    // Writes text and a line end, flushed; nothing once a write has failed.
    void Line(const std::string& text) { Write(text + "\n"); }
    // Writes text as it is, flushed; nothing once a write has failed.
    void Write(const std::string& text);

    bool Failed() const { return FnError != 0; }
    // The system's error number of the first write that failed; 0 while none has.
    int Error() const { return FnError; }
    // Whether the first failure was a reader that went away (a closed pipe): a wanted end of the
    // output (`| head`), not a loss to report.
    bool ReaderGone() const { return FbReaderGone; }

private:
    std::FILE* FFile;
    int FnError = 0;
    bool FbReaderGone = false;
};

// "the report could not be written whole: No space left on device" for what (the report, the
// trace file 'x') and a system error number.
std::string NotWrittenWholeText(const std::string& what, int error);
