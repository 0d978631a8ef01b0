// The console services the program needs from the operating system (one backend per OS).
#pragma once

#include <string>

enum class TStdStream { In, Out, Err };

// Whether the stream is an interactive terminal (a console on Windows).
bool IsTerminal(TStdStream stream);

// Ctrl+C: the first sets gbCancel (the run ends at its next exchange attempt) and says so on
// stderr, the second ends the program at once with exit status 130 - or, with bQuitOnSecond
// false, is only counted, for a caller that has processes of its own to end first.
void InstallInterruptHandler(bool bQuitOnSecond = true);
// How many times Ctrl+C was pressed (or the parent asked to cancel, see CancelOnInput).
int InterruptCount();

// For a process run by a parent: the end of stdin, or any byte on it, cancels as a first Ctrl+C
// does (silently). Watches stdin on a thread of its own for the rest of the process.
void CancelOnInput();

// Lets the terminal on stderr understand the ANSI cursor sequences the several-port progress
// display uses; false when it cannot.
bool EnableTerminalControl();
