// The report window's line format: "hh-nn-ss -> text", stamped with the local time of day.
#pragma once

#include <chrono>
#include <ctime>
#include <string>

// t as local calendar time (thread-safe; all fields 0 when the system cannot convert it).
std::tm LocalTime(std::chrono::system_clock::time_point t);

// "hh-nn-ss" of t in local time, hours 00 to 23, each field two digits.
std::string ReportTimeStamp(std::chrono::system_clock::time_point t);
// ReportTimeStamp(t) + " -> " + sLine.
std::string ReportLine(std::chrono::system_clock::time_point t, const std::string& sLine);
