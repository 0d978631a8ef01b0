#include "uTestWatchdog.h"

#include <windows.h>

void AbandonProcess(const std::string& text, int status)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
    // Not ExitProcess: it takes the loader's lock, which a hung thread may hold.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    for (;;)
        Sleep(INFINITE);
}
