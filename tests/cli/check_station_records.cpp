// Checks the records of a station's units against what each unit did, read with the JSON library
// as every reader of the log reads them (RunResultFromJson).
// Usage: check_station_records SHA256 LOG... -- PORT=OUTCOME:CODE:COMM:PROG:VT[:TRACE]...
// The LOG files together hold one record per unit given, a port's in the order given. OUTCOME is
// the result's outcome, CODE its code ("-" none); "a/b" and "c/d" allow outcome a with code c or b
// with d (a race the test cannot decide); COMM and PROG the repeats by cause, VT 1 when
// the vector table went out (the simulator's flash holds it). TRACE, when given, is the unit's
// trace file: its report lines must hold as many repeat lines of each cause. Every record names
// the armed image by SHA256.
#include "CheckFailures.h"
#include "uFormat.h"
#include "uRunResult.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using json = nlohmann::ordered_json;

struct TExpected {
    std::string outcome, code;
    int communication = 0, programming = 0;
    bool bVectorTable = false;
    std::string trace;
};

std::vector<std::string> Split(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    std::stringstream in(s);
    for (std::string part; std::getline(in, part, sep);)
        parts.push_back(part);
    return parts;
}

int CountLines(const std::string& file, const std::string& text)
{
    std::ifstream in(file, std::ios::binary);
    int n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

void Check(const TRunResult& r, const TExpected& e, const std::string& sha, const std::string& where)
{
    const std::string code = r.code ? std::to_string(*r.code) : "-";
    const std::vector<std::string> outcomes = Split(e.outcome, '/'), codes = Split(e.code, '/');
    bool bMatch = false;
    for (std::size_t k = 0; k < outcomes.size() && k < codes.size(); ++k)
        bMatch = bMatch || (OutcomeName(r.outcome) == outcomes[k] && code == codes[k]);
    if (!bMatch)
        Fail(where + ": " + OutcomeName(r.outcome) + " " + code + ", expected " + e.outcome + " " +
             e.code + " (" + r.text + ")");
    if (r.repeatsCommunication != e.communication || r.repeatsProgramming != e.programming)
        Fail(where + Format(": repeats %d communication, %d programming; expected %d, %d",
                            r.repeatsCommunication, r.repeatsProgramming, e.communication,
                            e.programming));
    if (r.bVectorTableSent != e.bVectorTable)
        Fail(where + ": vector table sent " + std::to_string(r.bVectorTableSent));
    if (!e.trace.empty()) {
        const int comm = CountLines(e.trace, "Repeat update because communication error!");
        const int prog = CountLines(e.trace, "Repeat because programming error!");
        if (comm != r.repeatsCommunication || prog != r.repeatsProgramming)
            Fail(where + Format(": its report has %d and %d repeat lines", comm, prog));
    }
    if (!r.image || r.image->sha256 != sha || r.image->name != "VEMTRA")
        Fail(where + ": image " + (r.image ? r.image->sha256 : std::string("none")));
    // Whatever the outcome, what the logger told of itself is there once it was identified.
    if (r.outcome == TRunOutcomeKind::Success &&
        (!r.logger.identity || !r.logger.bootloader || !r.logger.platform || !r.logger.print ||
         !r.logger.info || !r.logger.classAfterRestart || r.logger.classAfterRestart->code != 26151 ||
         r.bLeftInBootloader || r.blocksProgrammed <= 0))
        Fail(where + ": a success without the logger's facts");
    // A unit that got as far as the vector table, however it ended (stopped at once included),
    // records the logger it identified and the lines it programmed.
    if (r.bVectorTableSent && (!r.logger.identity || !r.logger.bootloader || !r.logger.platform ||
                               !r.logger.updateClass || r.blocksProgrammed <= 0))
        Fail(where + ": the vector table went out, but the record lacks the logger or its lines");
    if (r.logger.classAfterRestart && !r.bVectorTableSent)
        Fail(where + ": a class after the restart without the vector table");
    if (r.durationS <= 0 || r.port.empty())
        Fail(where + ": no duration or port");
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> logs;
    std::map<std::string, std::vector<TExpected>> expected;
    int i = 2;
    for (; i < argc && std::string(argv[i]) != "--"; ++i)
        logs.push_back(argv[i]);
    if (argc < 3 || i == argc) {
        std::fprintf(stderr, "usage: check_station_records SHA256 LOG... -- PORT=OUTCOME:CODE:COMM:"
                             "PROG:VT[:TRACE]...\n");
        return 2;
    }
    const std::string sha = argv[1];
    std::size_t units = 0;
    for (++i; i < argc; ++i) {
        const std::string spec = argv[i];
        const std::size_t eq = spec.rfind('=', spec.find(':'));
        const std::vector<std::string> f = Split(spec.substr(eq + 1), ':');
        if (f.size() < 5) {
            std::fprintf(stderr, "check_station_records: bad unit %s\n", spec.c_str());
            return 2;
        }
        expected[spec.substr(0, eq)].push_back(
            {f[0], f[1], std::stoi(f[2]), std::stoi(f[3]), f[4] == "1", f.size() > 5 ? f[5] : ""});
        ++units;
    }
    std::map<std::string, std::vector<TRunResult>> records;
    std::size_t total = 0;
    for (const std::string& log : logs) {
        std::ifstream in(log, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            const std::optional<TRunResult> r =
                RunResultFromJson(json::parse(line, nullptr, false));
            if (!r) {
                Fail(log + ": a line that is not a record: " + line);
                continue;
            }
            records[r->port].push_back(*r);
            ++total;
        }
    }
    if (total != units)
        Fail(Format("%d records, %d units", static_cast<int>(total), static_cast<int>(units)));
    for (const auto& [port, list] : expected) {
        const std::vector<TRunResult>& got = records[port];
        if (got.size() != list.size())
            Fail(port + Format(": %d records, %d units", static_cast<int>(got.size()),
                               static_cast<int>(list.size())));
        for (std::size_t k = 0; k < list.size() && k < got.size(); ++k)
            Check(got[k], list[k], sha, port + " unit " + std::to_string(k + 1));
    }
    if (gnFailures == 0)
        std::printf("ok: %d records\n", static_cast<int>(total));
    return gnFailures == 0 ? 0 : 1;
}
