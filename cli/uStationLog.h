// The station log: one JSON object per finished unit, appended as one line and flushed at once,
// so that a crash or a power loss never leaves half a line behind the last whole one. The file
// is never truncated or rewritten.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

// vemtra-station.jsonl in the user's data folder (UserDataFolder()).
std::filesystem::path DefaultStationLogPath();

class TStationLog {
public:
    // Opens file for appending; its folders are made when missing. A file whose last line was
    // cut short (a crash while it was written) gets a line end first, so that the next record
    // starts a line of its own.
    explicit TStationLog(const std::filesystem::path& file);

    bool IsOpen() const { return FFile.is_open() && FFile.good(); }
    const std::filesystem::path& Path() const { return FPath; }
    // Appends record as one line; false when it could not be written (LastError says why). After
    // a failure (a full disk) the next record is tried afresh, on a line of its own.
    bool Append(const nlohmann::ordered_json& record);
    // The system's error number of the last failed Append.
    int LastError() const { return FError; }

private:
    // Opens the file unbuffered, so that each record is one write and nothing of a failed one is
    // left to be written later; a last line cut short is ended first.
    void Open();

    std::filesystem::path FPath;
    std::ofstream FFile;
    int FError = 0;
};

// What a station knows of a unit beside its process's result object.
struct TUnitFacts {
    std::chrono::system_clock::time_point end;
    std::string station;  // host name
    std::string port;
    std::string adapter;  // the adapter's stable name; "" unknown
    std::string imageSha256;
    std::string programVersion;
};

// The record of one unit: time (ISO 8601, UTC), station, port, adapter, logger (what the run
// read), image (name, version, sha256; null when no image was chosen), result (code and text),
// duration_s, repeats and version. result: the unit process's result object.
nlohmann::ordered_json StationRecord(const TUnitFacts& facts, const nlohmann::ordered_json& result);
