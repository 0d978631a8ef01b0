// The console services the program needs from the operating system (one backend per OS).
#pragma once

#include <string>

enum class TStdStream { In, Out, Err };

// Whether the stream is an interactive terminal (a console on Windows).
bool IsTerminal(TStdStream stream);

// Ctrl+C: the first sets gbCancel (the run ends at its next exchange attempt), the second ends
// the program at once with exit status 130.
void InstallInterruptHandler();
// How many times Ctrl+C was pressed.
int InterruptCount();

// A hint to the port error reason (from LastPortErrorText) where one helps; else empty.
std::string PortErrorHint(const std::string& reason);
