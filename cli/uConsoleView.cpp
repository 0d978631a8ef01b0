/*
 * Prints the session's report and messages on a console while a one-line progress bar stays at the
 * bottom. Text output first wipes the bar, then writes, then redraws it, so the two never mix on
 * one line. FnDrawn links the steps: 0 means no bar is on screen and wiping does nothing, as when
 * the bar is off.
 */
#include "uConsoleView.h"

#include "uFormat.h"
#include "uReportLine.h"

TConsoleView::TConsoleView(std::FILE* out, std::FILE* err, std::FILE* in, bool bProgressBar,
                           bool bYes)
    : TQuietView(out, err, in, bYes), FbProgressBar(bProgressBar)
{
}

void TConsoleView::AddReportLine(const std::string& sLine)
{
    const std::string line = ReportLine(std::chrono::system_clock::now(), sLine);
    ClearProgressLine();
    FReport.Line(line);
    if (FTrace)
        FTrace->Note(line);
    DrawProgress();
}

void TConsoleView::ShowMessageWindow(const std::string& text)
{
    FLastMessage = text;
    ClearProgressLine();
    std::fprintf(FErr, "%s\n", ConsoleText(text).c_str());
    std::fflush(FErr);
    DrawProgress();
}

void TConsoleView::SetProgress(std::int32_t position)
{
    // Position 0 marks the start of a run: the time-left estimate counts from here.
    if (position == 0)
        FRunStart = std::chrono::steady_clock::now();
    FnProgress = position;
    DrawProgress();
}

void TConsoleView::SetBusyState(bool bBusy)
{
    FbBusy = bBusy;
    if (!bBusy)
        ClearProgressLine();
}

bool TConsoleView::Confirm(const std::string& question)
{
    if (!FbYes)
        ClearProgressLine();  // the question takes the progress bar's line
    return TQuietView::Confirm(question);
}

void TConsoleView::ClearProgressLine()
{
    if (FnDrawn == 0)
        return;
    // An empty string padded to FnDrawn blanks the bar; the second return leaves the cursor at
    // column 0 for the next text.
    std::fprintf(FErr, "\r%*s\r", static_cast<int>(FnDrawn), "");
    std::fflush(FErr);
    FnDrawn = 0;
}

void TConsoleView::DrawProgress()
{
    if (!FbProgressBar || !FbBusy)
        return;
    constexpr int kWidth = 30;
    // Expects 0 to 100: 50 gives 15 of the 30 cells.
    const int filled = FnProgress * kWidth / 100;
    std::string line(kWidth + 2, ' ');
    line.front() = '[';
    line.back() = ']';
    line.replace(1, static_cast<std::size_t>(filled), static_cast<std::size_t>(filled), '#');
    line += Format(" %3d%%", FnProgress);
    if (FnProgress > 0 && FnProgress < 100) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::steady_clock::now() - FRunStart);
        // Assumes a steady pace: 60 s at 25% gives 60 * 75 / 25 = 180, shown as "3:00 left". The
        // bounds above keep 0 from dividing.
        const int left = static_cast<int>(elapsed.count() * (100 - FnProgress) / FnProgress);
        line += Format("  %d:%.2d left", left / 60, left % 60);
    }
    // Pad over a longer line drawn before.
    const std::size_t width = line.size();
    if (width < FnDrawn)
        line += std::string(FnDrawn - width, ' ');
    std::fprintf(FErr, "\r%s", line.c_str());
    std::fflush(FErr);
    FnDrawn = line.size();
}
