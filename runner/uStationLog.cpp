/*
 * Writes finished units to a journal file: StationRecord builds the JSON object and Append hands
 * it on as one line.
 */
#include "uStationLog.h"

#include "uJournalFile.h"
#include "uSystemInfo.h"

#include <system_error>

using json = nlohmann::ordered_json;

std::filesystem::path DefaultStationLogPath()
{
    return UserDataFolder() / "vemtra-station.jsonl";
}

TStationLog::TStationLog(const std::filesystem::path& file) : FPath(file)
{
    // Takes the error instead of an exception; the append below decides whether the log is open.
    std::error_code ec;
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), ec);
    FError = AppendJournalLine(FPath, "");
    FbOpen = FError == 0;
}

bool TStationLog::Append(const json& record)
{
    FError = AppendJournalLine(FPath, JsonLine(record) + "\n");
    return FError == 0;
}

json StationRecord(const TStationFacts& facts, const TRunResult& result)
{
    json record = {{"time", IsoTime(facts.end)},
                   {"station", facts.station},
                   {"version", facts.programVersion}};
    // Adds after the three station fields; a result field of the same name would replace one.
    record.update(ToJson(result));
    return record;
}
