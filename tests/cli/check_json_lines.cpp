// Checks vemtra-update's --json output of a run of several ports, read with the JSON library.
// Usage: check_json_lines FILE EXIT_STATUS PORT=RESULT:CODE...
// Every line must be an object; report lines carry time, port, event, value and text; each port
// has exactly one result with the expected result and code, after all its report lines, with
// every field; the last line is the summary with the counts and the exit status.
#include "CheckFailures.h"
#include "uRunResult.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>

using json = nlohmann::json;

namespace {

bool Has(const json& o, const char* key, json::value_t type)
{
    // contains must come first, because operator[] on a const object requires the key to exist.
    // The type must match exactly.
    return o.contains(key) && o[key].type() == type;
}

// A result line, read as every parent reads it.
void CheckResult(const json& line, const std::string& result, int code)
{
    const std::optional<TRunResult> read =
        RunResultFromJson(nlohmann::ordered_json::parse(line.dump()));
    const std::string port = line.value("port", "");
    if (!read) {
        Fail(port + ": a result of no known schema: " + line.dump());
        return;
    }
    const TRunResult& r = *read;
    if (OutcomeName(r.outcome) != result)
        Fail(port + ": result " + OutcomeName(r.outcome) + ", expected " + result);
    // The exit status of a port's result equals its code, 0 for a success. An absent code compares
    // unequal and fails as well.
    if (r.code != code || r.exitStatus != (code == 0 ? 0 : code))
        Fail(port + ": code " + line["result"]["code"].dump() + ", exit status " +
             std::to_string(r.exitStatus) + ", expected " + std::to_string(code));
    if (r.text.empty())
        Fail(port + ": no message");
    if (r.durationS <= 0)
        Fail(port + ": no duration");
    if (!r.image || r.image->name != "VEMTRA" || r.image->version != "1.08" ||
        r.image->bootloader != "BL3.0" || r.image->source != "embedded" ||
        r.image->sha256.size() != 64)
        Fail(port + ": image " + line["image"].dump());
    const TLoggerFacts& l = r.logger;
    if (result == "success") {
        // What the run read: the simulated logger's defaults; the whole image went out.
        if (l.updateClass != TNamedCode{26151, "VEMTRA"} || l.bootloader != TNamedCode{51202, "BL3"} ||
            l.bootloaderVersion != "0.0" || !l.platform || l.platform->code != 16 ||
            l.print != TNamedCode{18, "A9b"} || !l.classAfterRestart ||
            l.classAfterRestart->code != 26151 || !r.bVectorTableSent || r.bLeftInBootloader ||
            r.blocksProgrammed <= 0)
            Fail(port + ": logger " + line["logger"].dump());
        if (r.text != "Update VEMTRA V1.08 succesfully completed.")
            Fail(port + ": message " + r.text);
    } else if (result == "cancelled" && r.text != "Process cancelled!") {
        Fail(port + ": message " + r.text);
    }
    if (result != "success" && r.bVectorTableSent)
        Fail(port + ": the vector table went out in a run that did not succeed");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: check_json_lines FILE EXIT_STATUS PORT=RESULT:CODE...\n");
        return 2;
    }
    std::map<std::string, std::pair<std::string, int>> expected;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        // Splits at the last '=' and the last ':', so a port name may contain either:
        // "/dev/ttyS0=failed:5" gives the port "/dev/ttyS0", the result "failed" and the code 5. A
        // port given twice keeps only its last expectation.
        const auto eq = a.rfind('='), colon = a.rfind(':');
        expected[a.substr(0, eq)] = {a.substr(eq + 1, colon - eq - 1),
                                     std::stoi(a.substr(colon + 1))};
    }
    std::ifstream in(argv[1]);
    std::map<std::string, int> reports, results;
    std::string line;
    json last;
    int n = 0;
    const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    while (std::getline(in, line)) {
        ++n;
        // getline leaves the carriage return of a CRLF line end, which would otherwise show up in
        // the messages.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Without exceptions, broken JSON gives a discarded value, which is not an object and is
        // reported with its line number.
        const json o = json::parse(line, nullptr, false);
        if (!o.is_object()) {
            Fail("line " + std::to_string(n) + " is not a JSON object: " + line);
            continue;
        }
        // Ends up as the last line that is an object. If a report or result follows the summary,
        // the comparison with the summary below fails.
        last = o;
        const std::string type = o.value("type", "");
        const std::string port = o.value("port", "");
        if (type == "report") {
            if (!Has(o, "time", json::value_t::string) ||
                !std::regex_match(o["time"].get<std::string>(), time) ||
                !Has(o, "text", json::value_t::string) || !o.contains("event") ||
                !o.contains("value"))
                Fail("report line " + std::to_string(n) + " lacks a field: " + line);
            // Lines of different ports may interleave; the order is checked for each port by
            // itself.
            if (results.count(port))
                Fail(port + ": a report line after its result");
            ++reports[port];
        } else if (type == "result") {
            // Counted before the lookup, so a second result for a port is noticed after the loop,
            // although each one is checked here.
            ++results[port];
            const auto e = expected.find(port);
            if (e == expected.end())
                Fail("a result for an unexpected port: " + port);
            else
                CheckResult(o, e->second.first, e->second.second);
        } else if (type != "summary") {
            Fail("line " + std::to_string(n) + " of unknown type: " + line);
        }
    }
    int succeeded = 0;
    for (const auto& [port, e] : expected) {
        // operator[] gives 0 for a port that never appeared, so a missing result is reported like
        // a duplicate one.
        if (results[port] != 1)
            Fail(port + ": " + std::to_string(results[port]) + " result objects");
        if (reports[port] == 0)
            Fail(port + ": no report lines");
        // Counted from the expectations on the command line, not from the results read, so the
        // summary is checked independently of them.
        succeeded += e.first == "success" ? 1 : 0;
    }
    const int exitStatus = std::stoi(argv[2]);
    const json summary = {{"type", "summary"},
                          {"ports", expected.size()},
                          {"succeeded", succeeded},
                          {"failed", static_cast<int>(expected.size()) - succeeded},
                          {"exit_status", exitStatus}};
    for (const auto& [key, value] : summary.items())
        if (last[key] != value)
            Fail("summary " + key + " is " + last[key].dump() + ", expected " + value.dump());
    // The wall time varies from run to run, so only its presence and type are checked.
    if (!last.contains("wall_s") || !last["wall_s"].is_number())
        Fail("summary without wall time");
    if (gnFailures == 0)
        std::printf("ok: %d lines, %zu ports\n", n, expected.size());
    // 1 means a check failed; 2 is kept for wrong usage.
    return gnFailures == 0 ? 0 : 1;
}
