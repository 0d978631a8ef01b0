// The session's view on a console: the report on stdout, the final message on stderr, a
// progress bar on stderr when it is a terminal, questions answered on the terminal.
#pragma once

#include "uQuietView.h"

#include <chrono>
#include <cstdio>
#include <string>

class TConsoleView final : public TQuietView {
public:
    // out: the report; err: messages, questions and the progress bar (drawn only when
    // bProgressBar); in: the answers. bYes answers every question with Yes.
    TConsoleView(std::FILE* out, std::FILE* err, std::FILE* in, bool bProgressBar, bool bYes);

    void AddReportLine(const std::string& sLine) override;
    void ShowMessageWindow(const std::string& text) override;
    void SetProgress(std::int32_t position) override;
    void SetBusyState(bool bBusy) override;
    bool Confirm(const std::string& question) override;

private:
    void ClearProgressLine();
    void DrawProgress();

    bool FbProgressBar;
    bool FbBusy = false;
    std::int32_t FnProgress = 0;
    std::size_t FnDrawn = 0;  // characters of the progress line on screen
    std::chrono::steady_clock::time_point FRunStart;
};
