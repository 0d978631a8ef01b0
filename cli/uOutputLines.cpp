/*
 * Flushes after each write, so a failure shows at the call that met it.
 */
#include "uOutputLines.h"

#include "uConsole.h"

#include <cerrno>
#include <cstring>

void TOutputLines::Write(const std::string& text)
{
    if (FnError != 0)
        return;
    // A leftover number must not pass for this failure's; EIO stands in when none is set.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), FFile) != text.size() || std::fflush(FFile) != 0) {
        FbReaderGone = WriteFoundNoReader();  // at once: it reads the failure's error state
        FnError = errno != 0 ? errno : EIO;
    }
}

std::string NotWrittenWholeText(const std::string& what, int error)
{
    return what + " could not be written whole: " + std::strerror(error);
}
