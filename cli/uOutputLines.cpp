#include "uOutputLines.h"

#include <cerrno>
#include <cstring>

void TOutputLines::Write(const std::string& text)
{
    if (FnError != 0)
        return;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), FFile) != text.size() || std::fflush(FFile) != 0)
        FnError = errno != 0 ? errno : EIO;
}

bool TOutputLines::ReaderGone() const
{
    return FnError == EPIPE;
}

std::string NotWrittenWholeText(const std::string& what, int error)
{
    return what + " could not be written whole: " + std::strerror(error);
}
