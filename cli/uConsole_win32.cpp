#include "uConsole.h"

#include "uCommThread.h"

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::atomic<int> gnInterrupts{0};
std::atomic<TInterrupts> gMode{TInterrupts::Own};

std::mutex gStopMutex;
std::function<void()> gStopAction;

BOOL WINAPI OnCtrl(DWORD type)
{
    // Ctrl+Break and closing the console window act as Ctrl+C.
    const bool bClose = type == CTRL_CLOSE_EVENT;
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && !bClose)
        return FALSE;
    const TInterrupts mode = gMode;
    if (const int n = ++gnInterrupts; n > 1) {
        if (mode != TInterrupts::Parent) {
            if (n == 2) {  // this handler runs on a thread of its own
                gStopMutex.lock();  // held until the end: ClearStopAction waits for it
                if (gStopAction)
                    gStopAction();
            }
            ExitProcess(130);
        }
    } else {
        gbCancel = true;
        if (mode == TInterrupts::Own) {
            const std::string note = std::string("\n") + kCancellingNote + "\n";
            DWORD written = 0;
            WriteFile(GetStdHandle(STD_ERROR_HANDLE), note.data(), static_cast<DWORD>(note.size()),
                      &written, nullptr);
        }
    }
    // After a close the system ends the process as soon as this returns (or after its time-out,
    // 5 s by default): held here, the program cancels at the next exchange, records the run and
    // ends by itself in that time.
    if (bClose)
        Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void PrepareStandardStreams()
{
    // A missing standard handle is never reused for a file or port opened later, and a write to a
    // pipe whose reader has gone fails without ending the program: nothing to do.
}

bool WriteFoundNoReader()
{
    const DWORD error = GetLastError();
    return errno == EPIPE || error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE;
}

bool IsTerminal(TStdStream stream)
{
    const DWORD id = stream == TStdStream::In    ? STD_INPUT_HANDLE
                     : stream == TStdStream::Out ? STD_OUTPUT_HANDLE
                                                 : STD_ERROR_HANDLE;
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(id), &mode) != 0;
}

void InstallInterruptHandler(TInterrupts mode)
{
    gMode = mode;
    // A child runs in a process group of its own, which the system starts with Ctrl+C ignored;
    // the Ctrl+Break typed at the console reaches it all the same, and now cancels it too.
    SetConsoleCtrlHandler(OnCtrl, TRUE);
    if (mode != TInterrupts::Child)
        return;
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    std::thread([in] {
        char c = 0;
        DWORD n = 0;
        ReadFile(in, &c, 1, &n, nullptr);  // a byte, the end of the pipe or an error: cancel
        int none = 0;
        gnInterrupts.compare_exchange_strong(none, 1);  // the same cancel as a first Ctrl+Break
        gbCancel = true;
    }).detach();
}

int InterruptCount()
{
    return gnInterrupts;
}

void SetStopAction(std::function<void()> action)
{
    const std::lock_guard lock(gStopMutex);
    gStopAction = std::move(action);
}

void ClearStopAction()
{
    const std::lock_guard lock(gStopMutex);
    gStopAction = nullptr;
}

bool EnableTerminalControl()
{
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    return GetConsoleMode(err, &mode) != 0 &&
           SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int TerminalColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}
