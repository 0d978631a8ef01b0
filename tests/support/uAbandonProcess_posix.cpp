#include "uTestWatchdog.h"

#include <cstdlib>
#include <unistd.h>

void AbandonProcess(const std::string& text, int status)
{
    const ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
    (void)ignored;
    std::_Exit(status);
}

void ReportCrashes()
{
    // A crash ends the program with its signal, which ctest reports, after the output so far.
}
