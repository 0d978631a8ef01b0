// The session's view on a console: the report on stdout, the final message on stderr, a
// progress bar on stderr when it is a terminal, questions answered on the terminal.
#pragma once

#include "uSession.h"
#include "uTraceFile.h"

#include <chrono>
#include <cstdio>
#include <string>

class TConsoleView final : public TSessionView {
public:
    // out: the report; err: messages, questions and the progress bar (drawn only when
    // bProgressBar); in: the answers. bYes answers every question with Yes.
    TConsoleView(std::FILE* out, std::FILE* err, std::FILE* in, bool bProgressBar, bool bYes);

    void SetPortText(const std::string& port) { FPortText = port; }
    void SetReadInfoOnly(bool b) { FbReadInfoOnly = b; }
    void SetTrace(TTraceFile* trace) { FTrace = trace; }
    TEventQueue& Queue() { return FQueue; }
    // The text the message window showed last ("" when none).
    const std::string& LastMessage() const { return FLastMessage; }

    void ClearReport() override {}   // each run of the program is its own report
    void AddReportLine(const std::string& sLine) override;
    void SetStatusText(const std::string&) override {}
    void ShowMessageWindow(const std::string& text) override;
    void SetProgress(std::int32_t position) override;
    void SetBusyState(bool bBusy) override;
    void SetAppTitle(const std::string&) override {}
    void Beep() override {}
    bool Confirm(const std::string& question) override;
    std::string PortText() const override { return FPortText; }
    void SetPortList(const std::vector<std::string>& ports, bool bSelectFirst) override;
    bool ReadInfoOnlyChecked() const override { return FbReadInfoOnly; }
    void ApplyMode(bool, std::int32_t) override {}
    TEventSink& WorkerEventSink() override { return FQueue; }

private:
    void ClearProgressLine();
    void DrawProgress();

    std::FILE* FOut;
    std::FILE* FErr;
    std::FILE* FIn;
    bool FbProgressBar;
    bool FbYes;
    std::string FPortText;
    bool FbReadInfoOnly = false;
    TTraceFile* FTrace = nullptr;
    TEventQueue FQueue;
    std::string FLastMessage;
    bool FbBusy = false;
    std::int32_t FnProgress = 0;
    std::size_t FnDrawn = 0;   // characters of the progress line on screen
    std::chrono::steady_clock::time_point FRunStart;
};

// Asks question on err ("\r\n" line breaks as "\n", then " [y/n] ") and reads the answer from
// in: true for y, Y, yes, Yes or YES.
bool AskYesNo(std::FILE* err, std::FILE* in, const std::string& question);

// Text with "\r\n" line breaks as the console writes it ("\n").
std::string ConsoleText(const std::string& text);
