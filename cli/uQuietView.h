// What the console's views of the session share: the window-only calls (status bar, title,
// beep, mode) do nothing; the port text, "Read info only", the trace file, the event queue and
// the last message are kept; questions are answered by --yes or on the terminal.
#pragma once

#include "uOutputLines.h"
#include "uSession.h"
#include "uTraceFile.h"

#include <cstdio>
#include <string>
#include <vector>

class TQuietView : public TSessionView {
public:
    void SetPortText(const std::string& port) { FPortText = port; }
    void SetReadInfoOnly(bool b) { FbReadInfoOnly = b; }
    void SetTrace(TTraceFile* trace) { FTrace = trace; }
    TEventQueue& Queue() { return FQueue; }
    // The report's stream (stdout): it stops at its first failed write, which it keeps.
    TOutputLines& Report() { return FReport; }
    // The text the message window showed last ("" when none).
    const std::string& LastMessage() const { return FLastMessage; }

    void ClearReport() override {}  // each run of the program is its own report
    void SetStatusText(const std::string&) override {}
    void SetAppTitle(const std::string&) override {}
    void Beep() override {}
    // Yes when bYes was given, else asked on err and answered on in (AskYesNo).
    bool Confirm(const std::string& question) override;
    std::string PortText() const override { return FPortText; }
    // The first port becomes the port text when asked for; otherwise it stays.
    void SetPortList(const std::vector<std::string>& ports, bool bSelectFirst) override;
    bool ReadInfoOnlyChecked() const override { return FbReadInfoOnly; }
    void ApplyMode(bool, std::int32_t) override {}
    TEventSink& WorkerEventSink() override { return FQueue; }

protected:
    // out: the report; err: questions; in: their answers. bYes answers every question with Yes.
    TQuietView(std::FILE* out, std::FILE* err, std::FILE* in, bool bYes)
        : FReport(out), FErr(err), FIn(in), FbYes(bYes)
    {
    }

    TOutputLines FReport;
    std::FILE* FErr;
    std::FILE* FIn;
    bool FbYes;
    std::string FPortText;
    TTraceFile* FTrace = nullptr;
    std::string FLastMessage;

private:
    bool FbReadInfoOnly = false;
    TEventQueue FQueue;
};

// Text with "\r\n" line breaks as the console writes it ("\n").
std::string ConsoleText(const std::string& text);

// Asks question on err ("\r\n" line breaks as "\n", then " [y/n] ") and reads the answer from
// in: true for y, Y, yes, Yes or YES.
bool AskYesNo(std::FILE* err, std::FILE* in, const std::string& question);
