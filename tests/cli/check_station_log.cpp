// Checks a station log, read with the JSON library.
// Usage: check_station_log FILE SHA256 PORT=PASS|FAIL:CODE...
// One line per unit, in the order given (a port may come more than once); every line a whole
// object with every field of a record; the image's digest is SHA256 on every unit that chose an
// image, and a passed unit read the simulated logger's defaults.
#include "CheckFailures.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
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
    for (const char* key : {"time", "station", "port", "adapter", "logger", "image", "result",
                            "duration_s", "repeats", "version"})
        if (!r.contains(key))
            Fail(where + "no " + key);
    if (gnFailures)
        return;
    if (!r["time"].is_string() || !std::regex_match(r["time"].get<std::string>(), time))
        Fail(where + "time " + r["time"].dump());
    if (!r["station"].is_string() || r["station"].get<std::string>().empty())
        Fail(where + "no station name");
    if (r["port"] != port)
        Fail(where + "port " + r["port"].dump());
    if (r["result"]["pass"] != bPass || r["result"]["code"] != code ||
        !r["result"]["text"].is_string())
        Fail(where + "result " + r["result"].dump());
    if (!r["duration_s"].is_number() || r["duration_s"].get<double>() <= 0)
        Fail(where + "duration " + r["duration_s"].dump());
    if (!r["repeats"].is_number_integer() || !r["version"].is_string())
        Fail(where + "repeats or version");
    const json& logger = r["logger"];
    for (const char* key :
         {"identity", "class", "bootloader", "platform", "print", "info", "class_after_restart"})
        if (!logger.contains(key))
            Fail(where + "logger lacks " + key);
    if (bPass && (logger["class"]["code"] != 26151 || logger["bootloader"]["code"] != 51202 ||
                  logger["platform"]["code"] != 16 || logger["print"]["code"] != 18 ||
                  logger["info"] != 0 || logger["class_after_restart"]["code"] != 26151))
        Fail(where + "logger " + logger.dump());
    if (r["image"].is_object()) {
        if (r["image"]["sha256"] != sha || r["image"]["name"] != "VEMTRA" ||
            r["image"]["version"] != "1.08")
            Fail(where + "image " + r["image"].dump());
    } else if (bPass) {
        Fail(where + "a passed unit without its image");
    }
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
