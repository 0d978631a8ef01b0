#include "uConsole.h"

#include "uCommThread.h"

#include <windows.h>

#include <atomic>
#include <thread>

namespace {

std::atomic<int> gnInterrupts{0};
std::atomic<bool> gbQuitOnSecond{true};

BOOL WINAPI OnCtrl(DWORD type)
{
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE;
    if (++gnInterrupts > 1) {
        if (gbQuitOnSecond)
            ExitProcess(130);
        return TRUE;
    }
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

void InstallInterruptHandler(bool bQuitOnSecond)
{
    gbQuitOnSecond = bQuitOnSecond;
    SetConsoleCtrlHandler(OnCtrl, TRUE);
}

int InterruptCount()
{
    return gnInterrupts;
}

void CancelOnInput()
{
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    std::thread([in] {
        char c = 0;
        DWORD n = 0;
        ReadFile(in, &c, 1, &n, nullptr);   // a byte, the end of the pipe or an error: cancel
        ++gnInterrupts;
        gbCancel = true;
    }).detach();
}

bool EnableTerminalControl()
{
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    return GetConsoleMode(err, &mode) != 0 &&
           SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}
