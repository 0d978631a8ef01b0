/*
 * Answers the session's questions and keeps its port text for console use; SetPortList leaves the
 * text alone when the list is empty.
 */
#include "uQuietView.h"

#include <cstring>

bool TQuietView::Confirm(const std::string& question)
{
    // With FbYes set nothing is printed and no input is consumed.
    return FbYes || AskYesNo(FErr, FIn, question);
}

void TQuietView::SetPortList(const std::vector<std::string>& ports, bool bSelectFirst)
{
    if (bSelectFirst && !ports.empty())
        FPortText = ports.front();
}

std::string ConsoleText(const std::string& text)
{
    std::string s;
    // Only a '\r' directly before '\n' is dropped, so a lone '\r' stays.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            s += text[i];
    return s;
}

bool AskYesNo(std::FILE* err, std::FILE* in, const std::string& question)
{
    std::fprintf(err, "%s [y/n] ", ConsoleText(question).c_str());
    std::fflush(err);
    char answer[64] = {};
    const bool got = std::fgets(answer, sizeof answer, in) != nullptr;
    // At end of input no Enter was echoed, so the line is ended here; the empty answer then counts
    // as no.
    if (!got)
        std::fputc('\n', err);
    const std::string a(answer, std::strcspn(answer, "\r\n"));
    return a == "y" || a == "Y" || a == "yes" || a == "Yes" || a == "YES";
}
