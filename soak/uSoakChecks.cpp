/*
 * Judges one finished run from what was captured of it: its streams, exit status, simulator trace,
 * flash dump, log record and resource peaks. CheckRun first condenses the trace and the report
 * into one TRunFacts, then hands it to five checks that append a text per broken rule to the same
 * vector. A check may return early, but the others still run, so one run can yield several texts.
 * The expected final messages are built from kErrorCodeTable, the run's port and its repeat limit,
 * and the rows' soakCause links an exit status to a kind of fault in the trace.
 */
#include "uSoakChecks.h"

#include "uErrorTexts.h"
#include "uFormat.h"
#include "uKelvoCodes.h"
#include "uRunResult.h"

#include <algorithm>
#include <optional>
#include <sstream>

namespace {

// An Intel HEX record up to its type: 40 is the length (64 bytes), 03DF the address, 00 a data
// record. Data and checksum are left out, so a table with wrong content is still found.
constexpr const char* kVectorTablePrefix = ":4003DF00";  // the 64-byte block at 0x03DF
constexpr const char* kVectorTableSent = "Vector table is programmed.";
constexpr const char* kRunStart = "Start at serial port";

// Timing of the protocol, in seconds: the pauses every run has, a format's pauses, the
// slowest exchange allowed on a pty (sanitizer builds included), the most a single fault costs
// (five line attempts of 139 + 339 + 100 ms; a 2.5 s silence; 24 polls 100 ms apart), the
// window's pause before a repeat and the program's start and end.
constexpr double kRunPauses = 0.2 + 0.5 + 2.0;
constexpr double kFormatPauses = 0.01 + 0.01 + 2.0;
constexpr double kExchange = 0.015;
// 2050 exchanges, which add 30.75 s to the bound of each run that formats. The 1024 is the number
// of erased blocks CheckFlash demands, so the two must change together.
constexpr int kFormatExchanges = 2 * 1024 + 2;
// Five line attempts come to 5 * 578 ms = 2.89 s, the longest of the three cases above, so 3.0 s
// covers each of them.
constexpr double kFaultCost = 3.0;
constexpr double kRepeatPause = 1.5;
constexpr double kProcessSlack = 3.0;

bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

int CountPrefix(const std::vector<std::string>& lines, const std::string& prefix)
{
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test.
    return static_cast<int>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// The row of the error code an exit status stands for, when a soak run may end with it.
const TErrorCodeRow* SoakCode(int status)
{
    // A row without a soakCause is skipped, so its exit status gives nullptr here and has no entry
    // in FinalMessages either. CheckMessages then reports it as unexpected.
    for (const TErrorCodeRow& row : kErrorCodeTable)
        if (row.exitStatus == status && row.soakCause != nullptr)
            return &row;
    return nullptr;
}

// The final messages vemtra-update can print on stderr, by exit status.
std::map<int, std::string> FinalMessages(const TSoakRun& run, const TSoakExpect& expect)
{
    std::map<int, std::string> m;
    // A code that is repeated ends the program only at the repeat limit, so its text depends on
    // maxRepeats; the others carry the port.
    for (const TErrorCodeRow& row : kErrorCodeTable)
        if (row.soakCause != nullptr)
            m[row.exitStatus] = row.repeat == kNoRepeat ? ErrorCodeText(row.code, run.port).text
                                                        : RepeatLimitText(row.code, run.maxRepeats);
    // Assigned last, so the success text holds for status 0 whatever the table contains.
    m[0] = expect.successText;
    return m;
}

// Other lines vemtra-update may write on stderr.
bool IsSideLine(const std::string& line)
{
    return line.empty() || line.rfind("Cancelling at the next exchange", 0) == 0 ||
           line.rfind("Reason: ", 0) == 0;
}

// The block numbers of the format's erase frames (8A 06 00 LL HH ..) the simulator received.
std::set<int> ErasedBlocks(const std::vector<std::string>& simTrace)
{
    // A set, because a repeat erases blocks again and each block must count once.
    std::set<int> blocks;
    for (const std::string& line : simTrace) {
        std::istringstream in(line);
        std::string ms, dir;
        unsigned b[5] = {};
        in >> ms >> dir >> std::hex >> b[0] >> b[1] >> b[2] >> b[3] >> b[4];
        // The stream has failed when the line has fewer than five bytes or one that is not hex, so
        // such lines drop out. The low byte comes first: "8A 06 00 05 01" is block 0x0105 = 261.
        if (in && dir == "RX" && b[0] == 0x8A && b[1] == 0x06)
            blocks.insert(static_cast<int>(b[3] | b[4] << 8));
    }
    return blocks;
}

}  // namespace

std::map<std::string, int> TraceFaults(const std::vector<std::string>& simTrace)
{
    std::map<std::string, int> faults;
    for (const std::string& line : simTrace) {
        // One trace line can note several faults, so the search goes on behind each hit.
        for (std::size_t at = line.find("fault "); at != std::string::npos;
             at = line.find("fault ", at + 1)) {
            // 6 is the length of "fault ". The kind follows, then possibly a number; without one,
            // polls stays 0.
            std::istringstream in(line.substr(at + 6));
            std::string kind;
            int polls = 0;
            in >> kind >> polls;
            ++faults[kind];
            // A long stall is counted under both names: "fault stall-block 25" raises
            // "stall-block" and "stall-block>20", while 20 polls raise only the first. Whoever
            // sums the map must leave one of them out, as GatherFacts does.
            if (kind == "stall-block" && polls > 20)
                ++faults["stall-block>20"];
        }
    }
    return faults;
}

std::vector<std::string> ReportTexts(const std::vector<std::string>& out)
{
    std::vector<std::string> texts;
    for (const std::string& line : out)
        if (const std::size_t at = line.find(" -> "); at != std::string::npos)
            texts.push_back(line.substr(at + 4));
    return texts;
}

double RunBoundSeconds(const TSoakRun& run, const TSoakExpect& expect, int faults)
{
    // Counts every image line as an exchange, plus 8 for the rest of the protocol.
    const int exchanges = expect.imageLines + 8 + (run.format ? kFormatExchanges : 0);
    const double one = kRunPauses + (run.format ? kFormatPauses : 0) + exchanges * kExchange;
    // Allows all maxRepeats + 1 runs at full length, even if fewer took place. With 500 image
    // lines, no format, 2 repeats and 3 faults: 508 exchanges take 7.62 s, one run 10.32 s, and
    // the bound is 3 * 11.82 + 9 + 3 = 47.46 s.
    return (run.maxRepeats + 1) * (one + kRepeatPause) + faults * kFaultCost + kProcessSlack;
}

namespace {

// What the judging of one run reads, gathered once.
struct TRunFacts {
    std::map<std::string, int> faults;  // TraceFaults
    int total = 0;                      // faults injected ("stall-block>20" not counted twice)
    std::vector<std::string> report;    // ReportTexts
    int runs = 0;                       // runs started, repeats included

    int Count(const std::string& kind) const
    {
        // Uses find because operator[] would insert the missing kind and is not available in a
        // const method.
        const auto f = faults.find(kind);
        return f == faults.end() ? 0 : f->second;
    }
};

TRunFacts GatherFacts(const TSoakRun& run)
{
    TRunFacts facts;
    facts.faults = TraceFaults(run.simTrace);
    // A stall of 25 polls has two entries in the map but is one fault, so only "stall-block"
    // enters the total.
    for (const auto& [kind, n] : facts.faults)
        facts.total += kind == "stall-block>20" ? 0 : n;
    facts.report = ReportTexts(run.out);
    facts.runs = CountPrefix(facts.report, kRunStart);
    return facts;
}

// Exactly one final message, the one of the exit status, and nothing unexpected on stderr.
void CheckMessages(const TSoakRun& run, const TSoakExpect& expect, const TRunFacts& facts,
                   std::vector<std::string>& bad)
{
    const std::map<int, std::string> finals = FinalMessages(run, expect);
    int messages = 0;
    for (const std::string& line : run.err) {
        // Compares with the final messages of all exit statuses, so a second message belonging to
        // another status is counted too and makes the total wrong.
        const bool final = std::any_of(finals.begin(), finals.end(),
                                       [&](const auto& f) { return f.second == line; });
        messages += final ? 1 : 0;
        if (!final && !IsSideLine(line) && line.find("--list-ports") == std::string::npos &&
            line.find("Another program") == std::string::npos)
            bad.push_back("unexpected stderr line: " + line);
    }
    if (messages != 1)
        bad.push_back("final messages: " + std::to_string(messages) + ", expected 1");
    const int status = run.exitStatus;
    const auto expected = finals.find(status);
    // Without an entry there is no text to compare with, so the two checks below are skipped.
    if (expected == finals.end()) {
        bad.push_back("unexpected exit status " + std::to_string(status));
        return;
    }
    // The count above would accept one message of the wrong status; this ties the text to the
    // status.
    if (!Contains(run.err, expected->second))
        bad.push_back("exit status " + std::to_string(status) +
                      " without its message: " + expected->second);
    // The same text must also close the report on stdout.
    if (facts.report.empty() || facts.report.back() != expected->second)
        bad.push_back("last report line is not the final message: " +
                      (facts.report.empty() ? "" : facts.report.back()));
}

// The exit status agrees with what the simulator saw happen (the soak's column of the code).
void CheckCause(const TSoakRun& run, const TRunFacts& facts, std::vector<std::string>& bad)
{
    const int status = run.exitStatus;
    const int runs = facts.runs;
    const TErrorCodeRow* code = SoakCode(status);
    // Empty for a success and for a status without a soak cause, which switches off the tests by
    // cause below.
    const std::string cause = code == nullptr ? "" : code->soakCause;
    if (runs < 1)
        bad.push_back("no run started");
    // Unless the user cancelled, each run of a failed program needs a fault of its own: 3 runs
    // need at least 3 faults.
    if (status != 0 && cause != "ctrl+c" && facts.total < runs)
        bad.push_back(Format("%d runs failed but only %d faults were injected", runs, facts.total));
    // After a success the last run needs no fault, so 3 runs need only 2.
    if (status == 0 && facts.total < runs - 1)
        bad.push_back(
            Format("%d runs repeated but only %d faults were injected", runs - 1, facts.total));
    if (cause == "ctrl+c" && !run.cancelled)
        bad.push_back("cancelled, but nobody pressed Ctrl+C");
    else if (cause != "ctrl+c" && !cause.empty() && facts.Count(cause) == 0)
        bad.push_back(Format("exit status %d without a fault %s in the simulator's trace", status,
                             cause.c_str()));
    // With maxRepeats 2, such a code may end the program only after 3 runs; fewer means it gave up
    // early.
    if (code != nullptr && code->repeat != kNoRepeat && runs != run.maxRepeats + 1)
        bad.push_back(Format("repeat limit after %d runs, expected %d", runs, run.maxRepeats + 1));
    const int programmingErrors =
        CountPrefix(facts.report, "Aborted because programming error at line");
    const int echoFaults = facts.Count("corrupt-echo") + facts.Count("late-answer");
    // Only an upper limit: there may be more echo faults than programming errors.
    if (programmingErrors > echoFaults)
        bad.push_back(Format("%d programming errors, but only %d corrupted or late echoes",
                             programmingErrors, echoFaults));
}

// The flash: a vector table only on top of the complete image, never from a transfer that did
// not send it; the image exactly after a success.
void CheckFlash(const TSoakRun& run, const TSoakExpect& expect, const TRunFacts& facts,
                std::vector<std::string>& bad)
{
    // As sets, the dumps compare without regard to the order or repetition of lines.
    const std::set<std::string> flash(run.flash.begin(), run.flash.end());
    const bool vectorTable = CountPrefix(run.flash, kVectorTablePrefix) > 0;
    // Holds for failed and cancelled runs too: an incomplete image must not carry a vector table.
    if (vectorTable && flash != expect.imageFlash)
        bad.push_back("the vector table is in the flash, but the image is not complete or differs");
    if (vectorTable && !Contains(facts.report, kVectorTableSent))
        bad.push_back("the vector table is in the flash, but the report never sent it");
    // A run that failed may leave any flash content that passed the two tests above; the rest
    // applies to a success only.
    if (run.exitStatus != 0)
        return;
    if (flash != expect.imageFlash)
        bad.push_back("success, but the flash differs from the image");
    const std::string restart =
        "restart into the firmware, class " + std::to_string(expect.imageClass);
    if (!std::any_of(run.simTrace.begin(), run.simTrace.end(),
                     [&](const std::string& l) { return l.find(restart) != std::string::npos; }))
        bad.push_back("success, but the logger never restarted with the image's class");
    // Searching from the end finds the last time the table was sent, so rbegin to sent are exactly
    // the report lines after it. A class reported earlier, before the restart, does not count.
    const auto sent = std::find(facts.report.rbegin(), facts.report.rend(), kVectorTableSent);
    const std::string classLine = Format("Class %d [", expect.imageClass);
    // The rend case is tested first, since the range would otherwise be the whole report and an
    // early class line would satisfy it.
    if (sent == facts.report.rend() ||
        std::none_of(facts.report.rbegin(), sent,
                     [&](const std::string& l) { return l.rfind(classLine, 0) == 0; }))
        bad.push_back("success, but no class report after the vector table");
    if (run.format &&
        (ErasedBlocks(run.simTrace).size() != 1024 ||
         std::none_of(run.simTrace.begin(), run.simTrace.end(), [](const std::string& l) {
             return l.find("format closed") != std::string::npos;
         })))
        bad.push_back(
            "success with --format, but not every block was erased and the format closed");
}

// The run's record (--log) against what happened: one record, its result that of the exit status,
// its repeats the report's repeat lines, the vector table as the simulator's flash holds it, the
// class after the restart the image's after a success, and the embedded image by its file's hash.
void CheckRecord(const TSoakRun& run, const TSoakExpect& expect, const TRunFacts& facts,
                 std::vector<std::string>& bad)
{
    if (run.log.size() != 1) {
        bad.push_back(Format("%d records in the log, expected 1", static_cast<int>(run.log.size())));
        // front() below needs at least one record.
        return;
    }
    // With exceptions off, a malformed line gives a discarded value instead of ending the soak
    // with a throw.
    const std::optional<TRunResult> read =
        RunResultFromJson(nlohmann::ordered_json::parse(run.log.front(), nullptr, false));
    if (!read) {
        bad.push_back("the record is not a result: " + run.log.front());
        return;
    }
    const TRunResult& r = *read;
    const bool success = run.exitStatus == 0;
    // The code must be 0 after a success and the exit status otherwise; an absent code equals
    // neither. The last comparison works both ways: status kErrCancelled without the outcome
    // Cancelled is wrong, and so is the reverse.
    if (r.port != run.port || r.exitStatus != run.exitStatus || r.Pass() != success ||
        r.code != (success ? 0 : run.exitStatus) ||
        (run.exitStatus == kErrCancelled) != (r.outcome == TRunOutcomeKind::Cancelled))
        bad.push_back(Format("record: port %s, %s, code %d, exit status %d; the run exited %d",
                             r.port.c_str(), OutcomeName(r.outcome), r.code.value_or(-1),
                             r.exitStatus, run.exitStatus));
    const int communication = CountPrefix(facts.report, "Repeat update because communication error!");
    const int programming = CountPrefix(facts.report, "Repeat because programming error!");
    // Each repeat line starts one more run, so 3 runs need 2 repeat lines over both causes.
    if (r.repeatsCommunication != communication || r.repeatsProgramming != programming ||
        communication + programming != facts.runs - 1)
        bad.push_back(Format("record: repeats %d communication, %d programming; the report has "
                             "%d and %d repeat lines and %d runs",
                             r.repeatsCommunication, r.repeatsProgramming, communication,
                             programming, facts.runs));
    // Tested in one direction only: a table recorded as sent but absent from the flash is not
    // reported here.
    if (CountPrefix(run.flash, kVectorTablePrefix) > 0 && !r.bVectorTableSent)
        bad.push_back("record: no vector table sent, but the logger's flash holds it");
    // classAfterRestart is tested for presence before its code is read; the order of these terms
    // matters.
    if (success && (!r.bVectorTableSent || r.bLeftInBootloader || !r.logger.classAfterRestart ||
                    r.logger.classAfterRestart->code != expect.imageClass ||
                    r.blocksProgrammed != expect.imageBlocks))
        bad.push_back(Format("record of a success: vector table %d, left in bootloader %d, class "
                             "after restart %d, %d blocks of %d",
                             r.bVectorTableSent, r.bLeftInBootloader,
                             r.logger.classAfterRestart ? r.logger.classAfterRestart->code : -1,
                             r.blocksProgrammed, expect.imageBlocks));
    if (!success && CountPrefix(run.flash, kVectorTablePrefix) == 0 && r.logger.classAfterRestart)
        bad.push_back("record: a class after the restart, but no vector table in the flash");
    if (!r.image || r.image->sha256 != expect.imageSha256 || r.image->name != expect.imageName ||
        r.image->version != expect.imageVersion || r.image->source != "embedded")
        bad.push_back("record: image " + (r.image ? r.image->name + " " + r.image->version + " " +
                                                        r.image->source + " " + r.image->sha256
                                                  : std::string("none")));
}

void CheckResources(const TSoakRun& run, const TSoakExpect& expect, const TRunFacts& facts,
                    std::vector<std::string>& bad)
{
    if (run.peakFds > expect.maxFds)
        bad.push_back(Format("%d descriptors open, at most %d expected: %s", run.peakFds,
                             expect.maxFds, run.peakFdTargets.c_str()));
    if (run.peakThreads > expect.maxThreads)
        bad.push_back(
            Format("%d threads, at most %d expected", run.peakThreads, expect.maxThreads));
    // The bound grows with the faults actually injected, 3 s for each.
    const double bound = RunBoundSeconds(run, expect, facts.total);
    if (run.seconds > bound)
        bad.push_back(Format("took %d ms, bound %d ms", static_cast<int>(run.seconds * 1000),
                             static_cast<int>(bound * 1000)));
}

}  // namespace

std::vector<std::string> CheckRun(const TSoakRun& run, const TSoakExpect& expect)
{
    std::vector<std::string> bad;
    const TRunFacts facts = GatherFacts(run);
    CheckMessages(run, expect, facts, bad);
    CheckCause(run, facts, bad);
    CheckFlash(run, expect, facts, bad);
    CheckRecord(run, expect, facts, bad);
    CheckResources(run, expect, facts, bad);
    return bad;
}
