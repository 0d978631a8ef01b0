#include "uConsoleView.h"

#include "uFormat.h"
#include "uReportLine.h"

#include <cstring>

std::string ConsoleText(const std::string& text)
{
    std::string s;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            s += text[i];
    return s;
}

TConsoleView::TConsoleView(std::FILE* out, std::FILE* err, std::FILE* in, bool bProgressBar,
                           bool bYes)
    : FOut(out), FErr(err), FIn(in), FbProgressBar(bProgressBar), FbYes(bYes)
{
}

void TConsoleView::AddReportLine(const std::string& sLine)
{
    const std::string line = ReportLine(std::chrono::system_clock::now(), sLine);
    ClearProgressLine();
    std::fprintf(FOut, "%s\n", line.c_str());
    std::fflush(FOut);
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
    if (FbYes)
        return true;
    ClearProgressLine();
    return AskYesNo(FErr, FIn, question);
}

bool AskYesNo(std::FILE* err, std::FILE* in, const std::string& question)
{
    std::fprintf(err, "%s [y/n] ", ConsoleText(question).c_str());
    std::fflush(err);
    char answer[64] = {};
    const bool got = std::fgets(answer, sizeof answer, in) != nullptr;
    if (!got)
        std::fputc('\n', err);
    const std::string a(answer, std::strcspn(answer, "\r\n"));
    return a == "y" || a == "Y" || a == "yes" || a == "Yes" || a == "YES";
}

void TConsoleView::SetPortList(const std::vector<std::string>& ports, bool bSelectFirst)
{
    if (bSelectFirst && !ports.empty())
        FPortText = ports.front();
}

void TConsoleView::ClearProgressLine()
{
    if (FnDrawn == 0)
        return;
    std::fprintf(FErr, "\r%*s\r", static_cast<int>(FnDrawn), "");
    std::fflush(FErr);
    FnDrawn = 0;
}

void TConsoleView::DrawProgress()
{
    if (!FbProgressBar || !FbBusy)
        return;
    constexpr int kWidth = 30;
    const int filled = FnProgress * kWidth / 100;
    std::string line(kWidth + 2, ' ');
    line.front() = '[';
    line.back() = ']';
    line.replace(1, static_cast<std::size_t>(filled), static_cast<std::size_t>(filled), '#');
    line += Format(" %3d%%", FnProgress);
    if (FnProgress > 0 && FnProgress < 100) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::steady_clock::now() - FRunStart);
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
