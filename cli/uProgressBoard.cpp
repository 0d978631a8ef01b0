#include "uProgressBoard.h"

#include "uConsole.h"

std::string FitToWidth(const std::string& line, int columns)
{
    if (columns <= 1)
        return line;
    // Characters, not bytes: a port's name may hold UTF-8.
    const std::size_t width = static_cast<std::size_t>(columns - 1);  // the last column wraps
    std::size_t chars = 0;
    for (std::size_t i = 0; i < line.size(); ++i)
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80 && chars++ == width)
            return line.substr(0, i);
    return line;
}

void TProgressBoard::Clear()
{
    if (FnLines == 0)
        return;
    std::string s = "\r";
    for (std::size_t i = 1; i < FnLines; ++i)
        s += "\x1b[A";  // up to the first line of the board
    s += "\x1b[J";      // and erase from there to the end of the screen
    std::fputs(s.c_str(), FErr);
    std::fflush(FErr);
    FnLines = 0;
}

void TProgressBoard::Draw(const std::vector<std::string>& lines)
{
    Clear();
    const int columns = TerminalColumns();
    std::string s;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            s += '\n';
        s += FitToWidth(lines[i], columns);
    }
    std::fputs(s.c_str(), FErr);
    std::fflush(FErr);
    FnLines = lines.size();
}
