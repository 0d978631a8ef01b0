#include "uConsole.h"

#include "uCommThread.h"

#include <windows.h>

#include <atomic>

namespace {

std::atomic<int> gnInterrupts{0};

BOOL WINAPI OnCtrl(DWORD type)
{
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE;
    if (++gnInterrupts > 1)
        ExitProcess(130);
    gbCancel = true;
    static const char note[] = "\nCancelling at the next exchange (Ctrl+C again quits at once)\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), note, sizeof note - 1, &written, nullptr);
    return TRUE;
}

}  // namespace

bool IsTerminal(TStdStream stream)
{
    const DWORD id = stream == TStdStream::In ? STD_INPUT_HANDLE
                     : stream == TStdStream::Out ? STD_OUTPUT_HANDLE
                                                 : STD_ERROR_HANDLE;
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(id), &mode) != 0;
}

void InstallInterruptHandler()
{
    SetConsoleCtrlHandler(OnCtrl, TRUE);
}

int InterruptCount()
{
    return gnInterrupts;
}

std::string PortErrorHint(const std::string&)
{
    return {};
}
