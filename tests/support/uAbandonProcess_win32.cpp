/*
 * Ends the process with a last message on stderr, and sends unhandled Windows exceptions down that
 * same path.
 */
#include "uTestWatchdog.h"

#include <windows.h>

#include <cstdio>

void AbandonProcess(const std::string& text, int status)
{
    // WriteFile requires this count because no OVERLAPPED is passed.
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
    // Not ExitProcess: it takes the loader's lock, which a hung thread may hold.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    // TerminateProcess can return before the process is gone; looping keeps the [[noreturn]]
    // promise.
    for (;;)
        Sleep(INFINITE);
}

namespace {

// Needs no return value, as AbandonProcess never comes back.
LONG WINAPI ReportUnhandled(EXCEPTION_POINTERS* info)
{
    char text[160];
    std::snprintf(text, sizeof text, "exception 0x%08lx at %p",
                  static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
                  info->ExceptionRecord->ExceptionAddress);
    // Empty if the watch's mutex is taken: RunningCase only tries the lock.
    const std::string running = RunningCase();
    AbandonProcess("\n[ CRASH    ] " + (running.empty() ? std::string("the program") : running) +
                       ": unhandled " + text + "\n",
                   3);
}

}  // namespace

void ReportCrashes()
{
    SetUnhandledExceptionFilter(ReportUnhandled);
}
