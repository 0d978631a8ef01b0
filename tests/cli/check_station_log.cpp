// Checks a station log, read with the JSON library.
// Usage: check_station_log FILE SHA256 PORT=PASS|FAIL:CODE...
// One line per unit, in the order given (a port may come more than once); every line a whole
// object with every field of a record; the image's digest is SHA256 on every unit that chose an
// image, and a passed unit read the simulated logger's defaults.
#include "CheckFailures.h"
#include "uRunResult.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

using json = nlohmann::json;

namespace {

void CheckRecord(const json& r, const std::string& port, bool bPass, int code,
                 const std::string& sha)
{
    const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    const std::string where = port + ": ";
    if (!r.contains("time") || !r["time"].is_string() ||
        !std::regex_match(r["time"].get<std::string>(), time))
        Fail(where + "time " + r.value("time", json()).dump());
    if (!r.contains("station") || !r["station"].is_string() ||
        r["station"].get<std::string>().empty())
        Fail(where + "no station name");
    if (!r.contains("version") || !r["version"].is_string())
        Fail(where + "no version");
    const std::optional<TRunResult> read =
        RunResultFromJson(nlohmann::ordered_json::parse(r.dump()));
    if (!read) {
        Fail(where + "a record of no known schema: " + r.dump());
        return;
    }
    const TRunResult& u = *read;
    if (u.port != port)
        Fail(where + "port " + u.port);
    if (u.Pass() != bPass || u.code != code || u.text.empty())
        Fail(where + "result " + r["result"].dump());
    if (u.durationS <= 0)
        Fail(where + "duration " + r["duration_s"].dump());
    const TLoggerFacts& l = u.logger;
    if (bPass && (!l.updateClass || l.updateClass->code != 26151 || !l.bootloader ||
                  l.bootloader->code != 51202 || !l.platform || l.platform->code != 16 ||
                  !l.print || l.print->code != 18 || l.info != 0 || !l.classAfterRestart ||
                  l.classAfterRestart->code != 26151 || !u.bVectorTableSent ||
                  u.bLeftInBootloader))
        Fail(where + "logger " + r["logger"].dump());
    // Every unit records the image it was given, passed or not.
    if (!u.image || u.image->sha256 != sha || u.image->name != "VEMTRA" ||
        u.image->version != "1.08")
        Fail(where + "image " + r["image"].dump());
    if (!bPass && u.bVectorTableSent)
        Fail(where + "the vector table went out in a unit that failed");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: check_station_log FILE SHA256 PORT=PASS|FAIL:CODE...\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<json> records;
    std::string line;
    while (std::getline(in, line)) {
        json o = json::parse(line, nullptr, false);
        if (!o.is_object())
            Fail("a line that is not an object: " + line);
        else
            records.push_back(std::move(o));
    }
    const int expected = argc - 3;
    if (static_cast<int>(records.size()) != expected)
        Fail(std::to_string(records.size()) + " records, expected " + std::to_string(expected));
    for (int i = 0; i < expected && i < static_cast<int>(records.size()); ++i) {
        const std::string spec = argv[3 + i];
        const std::size_t eq = spec.rfind('='), colon = spec.rfind(':');
        CheckRecord(records[static_cast<std::size_t>(i)], spec.substr(0, eq),
                    spec.substr(eq + 1, colon - eq - 1) == "PASS",
                    std::stoi(spec.substr(colon + 1)), argv[2]);
    }
    if (gnFailures == 0)
        std::printf("ok: %zu records\n", records.size());
    return gnFailures == 0 ? 0 : 1;
}
