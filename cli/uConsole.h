// The console services the program needs from the operating system (one backend per OS).
#pragma once

#include <functional>
#include <string>

enum class TStdStream { In, Out, Err };

// Makes the standard streams safe before anything else is opened: a closed stdin, stdout or
// stderr (POSIX descriptor 0 to 2) is opened on the null device, so no file or port opened later
// takes its place; and a pipe whose reader has gone away fails a write (POSIX: SIGPIPE ignored)
// instead of ending the program.
void PrepareStandardStreams();

// Whether the write to a standard stream that has just failed found no reader: a pipe whose
// reader has gone (POSIX: EPIPE; Windows: the pipe is being closed or broken, which the C runtime
// gives as EINVAL). Called at once after the failure, before anything else can change errno or
// the system's last error.
bool WriteFoundNoReader();

// Whether the stream is an interactive terminal (a console on Windows).
bool IsTerminal(TStdStream stream);

// Who handles the interrupts (Ctrl+C, Ctrl+Break; POSIX also SIGTERM and SIGHUP; Windows also
// closing the console window, the program then has the system's few seconds to end): each first one
// sets gbCancel (the run ends at its next exchange attempt), a second one ends the process at once
// with exit status 130, releasing the port it holds (ReleaseOpenPortAtExit). POSIX: a SIGINT or
// SIGHUP that was ignored when the program started stays ignored (nohup, a script's background
// job); SIGTERM is always taken.
enum class TInterrupts {
    Own,     // a process on its own: the first says kCancellingNote on stderr
    Parent,  // the parent of several ports' processes: only counted (InterruptCount), never
             // ending it: it passes them on to its processes, ends them and says so itself
    Child,   // a process run by that parent (silent): the end of its stdin, or any byte on it,
             // cancels too; POSIX: an interrupt after the parent has closed our stdin is the
             // parent asking us to end, and ends at once; Windows: the Ctrl+Break typed at the
             // console reaches us as well as the parent
};
void InstallInterruptHandler(TInterrupts mode);
// How many interrupts came (the end of a child's stdin counts as the first).
int InterruptCount();

// What the second interrupt does before the process ends with status 130 (modes Own and Child):
// action runs once, on a thread of its own (not in a signal handler), so that it can write the
// run's last record; a third interrupt meanwhile ends the process at once. ClearStopAction (it
// waits for an action that has begun) before anything the action uses goes.
void SetStopAction(std::function<void()> action);
void ClearStopAction();

// A stop action for as long as it lives (or until Clear).
class TStopAction {
public:
    explicit TStopAction(std::function<void()> action) { SetStopAction(std::move(action)); }
    ~TStopAction() { ClearStopAction(); }
    TStopAction(const TStopAction&) = delete;
    TStopAction& operator=(const TStopAction&) = delete;
    void Clear() { ClearStopAction(); }
};

// What the first interrupt says.
inline constexpr char kCancellingNote[] =
    "Cancelling at the next exchange (Ctrl+C again quits at once)";

// Lets the terminal on stderr take the ANSI cursor sequences the several-port progress display
// uses; false when it cannot (POSIX: TERM unset, empty or "dumb").
bool EnableTerminalControl();
// The width of the terminal on stderr in characters; 0 when it cannot be told.
int TerminalColumns();
