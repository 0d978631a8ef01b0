// Command-line options of the form name + value in one parameter, such as "mf:+".
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The value of the first parameter that is longer than name and starts with name (ASCII letter
// case ignored): the rest of that parameter, verbatim, cut after 1000 characters. default when
// no parameter matches. params are the command-line parameters without the program path
// (parameter 0), UTF-8.
std::string GetCmdOption(const std::vector<std::string>& params, const std::string& name,
                         const std::string& sDefault);

// This process's command-line parameters without parameter 0, UTF-8. Windows: the command line
// split by CommandLineToArgvW (white space separates, double quotes join and are dropped).
std::vector<std::string> GetProcessCmdParams();

// 8-bit text in the ANSI code page (an image file's date) as UTF-8: on Windows from the system's
// ANSI code page, elsewhere from Windows-1252.
std::string AnsiToUtf8(const std::string& ansi);

// The path a UTF-8 parameter names. Not path(std::string): on Windows that converts with the
// ANSI code page and loses every character outside it.
std::filesystem::path PathFromUtf8(const std::string& utf8);
