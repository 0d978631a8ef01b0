// What the program reads of the system it runs on (one backend per OS).
#pragma once

#include <filesystem>
#include <string>

// The folder for the user's own data that the program keeps: $XDG_STATE_HOME (~/.local/state
// when unset or empty) on Linux, %LOCALAPPDATA% on Windows. Not created here.
std::filesystem::path UserDataFolder();

// This computer's name ("" when the system does not say).
std::string HostName();
