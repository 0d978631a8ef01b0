/*
 * Builds the record of a finished unit and appends it to a JSON Lines file. StationRecord reshapes
 * the unit's result object, and Append writes it as one unbuffered line. A failed write leaves the
 * stream in a bad state, which the next Append takes as its sign to reopen the file and end any
 * partial line.
 */
#include "uStationLog.h"

#include "uJsonReport.h"
#include "uSystemInfo.h"

#include <cerrno>
#include <system_error>

using json = nlohmann::ordered_json;

std::filesystem::path DefaultStationLogPath()
{
    return UserDataFolder() / "vemtra-station.jsonl";
}

namespace {

// Whether file is not empty and does not end with a line end.
bool EndsInsideALine(const std::filesystem::path& file)
{
    // Opened at the end, so tellg gives the size; a missing or empty file counts as ending
    // cleanly.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in || in.tellg() <= 0)
        return false;
    in.seekg(-1, std::ios::end);
    char last = '\n';
    in.get(last);
    return last != '\n';
}

json ValueOr(const json& o, const char* key)
{
    const auto it = o.find(key);
    return it == o.end() ? json(nullptr) : *it;
}

}  // namespace

TStationLog::TStationLog(const std::filesystem::path& file) : FPath(file)
{
    std::error_code ec;
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), ec);
    Open();
}

void TStationLog::Open()
{
    FFile.rdbuf()->pubsetbuf(nullptr, 0);  // before open, or it has no effect
    // Checked before the file is opened for appending, while its last byte is still that of the
    // earlier run.
    const bool bCut = EndsInsideALine(FPath);
    FFile.open(FPath, std::ios::binary | std::ios::app);
    if (FFile && bCut)
        FFile.write("\n", 1).flush();
}

bool TStationLog::Append(const json& record)
{
    if (!FFile.good()) {  // the last record failed, perhaps part-way through its line
        FFile.close();
        FFile.clear();
        Open();
    }
    const std::string line = JsonLine(record) + "\n";
    // Cleared so that an older error is not reported as this one; EIO stands in when the library
    // sets none.
    errno = 0;
    FFile.write(line.data(), static_cast<std::streamsize>(line.size()));
    FFile.flush();
    if (FFile.good())
        return true;
    FError = errno != 0 ? errno : EIO;
    return false;
}

// result must be a JSON object, as value() throws for other types. Absent keys become null, except
// repeats, which becomes 0.
json StationRecord(const TUnitFacts& facts, const json& result)
{
    json image = ValueOr(result, "image");
    // Without an image the null is kept and no checksum is added.
    if (image.is_object()) {
        image.erase("bootloader");
        image["sha256"] = facts.imageSha256;
    }
    const bool bPass = ValueOr(result, "result") == "success";
    json outcome = {
        {"pass", bPass}, {"code", ValueOr(result, "code")}, {"text", ValueOr(result, "message")}};
    for (const char* key : {"reason", "port_error"})  // why the port failed, when it did
        if (result.contains(key))
            outcome[key] = result[key];
    return {{"time", IsoTime(facts.end)},
            {"station", facts.station},
            {"port", facts.port},
            {"adapter", facts.adapter.empty() ? json(nullptr) : json(facts.adapter)},
            {"logger", ValueOr(result, "logger")},
            {"image", image},
            {"result", outcome},
            {"duration_s", ValueOr(result, "duration_s")},
            {"repeats", result.value("repeats", 0)},
            {"version", facts.programVersion}};
}
