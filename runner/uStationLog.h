// The station log: one JSON object per finished unit (the run's result and the station's facts),
// kept as a journal (AppendJournalLine): each record one line, appended by path, flushed to the
// disk before it counts. The file is never truncated or rewritten.
#pragma once

#include "uRunResult.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>

// vemtra-station.jsonl in the user's data folder (UserDataFolder()).
std::filesystem::path DefaultStationLogPath();

class TStationLog {
public:
    // The log at file; its folders are made when missing, and whether a record can be appended is
    // tried at once (a line end appended to a last line cut short, nothing otherwise).
    explicit TStationLog(const std::filesystem::path& file);

    // Whether the file could be opened for appending when this was made.
    bool IsOpen() const { return FbOpen; }
    const std::filesystem::path& Path() const { return FPath; }
    // Appends record as one line; false when it could not be written whole (LastError says why).
    // Each record is tried afresh.
    bool Append(const nlohmann::ordered_json& record);
    // The system's error number of the last failed Append.
    int LastError() const { return FError; }

private:
    std::filesystem::path FPath;
    bool FbOpen = false;
    int FError = 0;
};

// What a station knows of a unit beside the run's result.
struct TStationFacts {
    std::chrono::system_clock::time_point end;
    std::string station;         // host name
    std::string programVersion;  // this program's
};

// The record of one unit: time (ISO 8601, UTC, of its end), station and version, then the run's
// result (ToJson) field by field.
nlohmann::ordered_json StationRecord(const TStationFacts& facts, const TRunResult& result);
