/*
 * Runs one child process per port and merges what they write into one output. StartAll launches
 * them, Step takes one queued line or process end at a time, and Finish sums up once no process is
 * left. A port's index ties everything together: it names the unit in FUnits and selects the entry
 * in FRuns and FResults. Report lines feed a TPortRun's activity, while a result line is parked in
 * FResults until the process ends and its exit status is known. Reports and the summary go to
 * stdout through FOut; the board and notes go to stderr.
 */
#include "uPortBench.h"

#include "uConsole.h"
#include "uFormat.h"
#include "uJsonReport.h"
#include "uKelvoCodes.h"
#include "uOutputLines.h"
#include "uProgressBoard.h"
#include "uReportLine.h"
#include "uUnitProcesses.h"

#include <algorithm>
#include <cmath>

using json = nlohmann::ordered_json;
using steady = std::chrono::steady_clock;

namespace {

// A line of a port's process; nothing as line: that process's output has ended.
struct TPortLine {
    std::size_t port;
    std::optional<std::string> line;
};

// A missing key and a value that is not a string both give "", so the caller needs no check of its
// own.
std::string Text(const json& o, const char* key)
{
    const auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void PrintLine(std::FILE* f, const std::string& text)
{
    std::fprintf(f, "%s\n", text.c_str());
    std::fflush(f);
}

}  // namespace

std::string MinutesSeconds(std::chrono::duration<double> d)
{
    // Adding 0.5 before the cast rounds to the nearest second: 59.6 becomes 60 and prints as
    // "1:00". A negative duration counts as 0.
    const long s = std::max(0L, static_cast<long>(d.count() + 0.5));
    return Format("%ld:%.2ld", s / 60, s % 60);
}

void TPortRun::OnReport(std::optional<std::int32_t> event, std::optional<std::int32_t> value,
                        const std::string& text)
{
    FActivity.OnReport(event, value, text);
}

std::string TPortRun::Phase() const
{
    // The result comes first: once it is there, the last activity no longer matters.
    if (FResult)
        return OutcomeName(FResult->outcome);
    if (FActivity.Repeating())  // the cause and the count, as a station's slot says them
        return FActivity.Text();
    return FActivity.Phase();
}

int TPortRun::Percent() const
{
    // Only a success jumps to 100; a failed or stopped run keeps the percentage its last report
    // left.
    return FResult && FResult->outcome == TRunOutcomeKind::Success ? 100 : FActivity.Percent();
}

void TPortRun::OnEnd(std::optional<TRunResult> result, int status,
                     std::chrono::duration<double> duration, bool bStopped,
                     const std::optional<TImageFacts>& image)
{
    FStatus = status;
    // Without a result line one is made up here, so that Result() can be read for every ended run.
    // A result the process did write is kept as it is, even when the exit status disagrees with
    // it.
    if (!result) {
        result.emplace();
        result->port = FPort;
        result->image = image;
        result->outcome = bStopped ? TRunOutcomeKind::Stopped : TRunOutcomeKind::Failed;
        result->text = bStopped
                           ? std::string(kStoppedText)
                           : Format("The run ended without a result (exit status %d).", status);
        result->exitStatus = status;
        result->durationS = duration.count();
    }
    FResult = std::move(result);
}

std::string TPortRun::ProgressLine(std::size_t portWidth,
                                   std::chrono::duration<double> elapsed) const
{
    constexpr int kWidth = 20;
    const int percent = Percent();
    std::string bar(kWidth, ' ');
    // Replaces as many blanks as it writes marks, so the bar stays 20 wide: 45 % gives 45 * 20 /
    // 100 = 9 marks.
    bar.replace(0, static_cast<std::size_t>(percent * kWidth / 100),
                static_cast<std::size_t>(percent * kWidth / 100), '#');
    std::string port = FPort;
    // Keeps the tail of a long name, where ports tend to differ: at width 32, "..." and the last
    // 29 characters. The width must be at least 3 or the unsigned subtraction wraps; TSeveralPorts
    // keeps it from 4 to 32.
    if (port.size() > portWidth)
        port = "..." + port.substr(port.size() - (portWidth - 3));
    return Format("%-*s [%s] %3d%%  %-11s %s", static_cast<int>(portWidth), port.c_str(),
                  bar.c_str(), percent, Phase().c_str(), MinutesSeconds(elapsed).c_str());
}

// Every run must have ended, since Result() dereferences the optional unchecked. The first pass
// finds the column width and the count, which the head lines need before any row is written.
std::string SummaryText(const std::vector<TPortRun>& runs, std::chrono::duration<double> wall)
{
    // The length of the heading "PORT". Unlike the board's column this one has no upper limit, so
    // names appear in full.
    std::size_t width = 4;
    std::size_t updated = 0;
    for (const TPortRun& r : runs) {
        width = std::max(width, r.Port().size());
        updated += r.Result().outcome == TRunOutcomeKind::Success ? 1 : 0;
    }
    std::string s = Format("Summary: %d of %d loggers updated in %s\n", static_cast<int>(updated),
                           static_cast<int>(runs.size()), MinutesSeconds(wall).c_str());
    s += Format("%-*s  %-9s  %4s  %5s  %s\n", static_cast<int>(width), "PORT", "RESULT", "CODE",
                "TIME", "MESSAGE");
    for (const TPortRun& r : runs) {
        const TRunResult& o = r.Result();
        std::string oneLine = o.text;
        // A message of several lines would break the table's one row per port.
        std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
        s += Format("%-*s  %-9s  %4s  %5s  %s\n", static_cast<int>(width), r.Port().c_str(),
                    OutcomeName(o.outcome), o.code ? std::to_string(*o.code).c_str() : "-",
                    MinutesSeconds(std::chrono::duration<double>(o.durationS)).c_str(),
                    oneLine.c_str());
        // The reason gets a row of its own under an empty port column; without a port error the
        // hint is "" and only the reason is shown.
        if (o.reason) {
            const json portError = o.portError.value_or(json::object());
            s += Format("%-*s  %s\n", static_cast<int>(width), "",
                        PortReasonLine(*o.reason, Text(portError, "hint")).c_str());
        }
    }
    return s;
}

// "failed" is whatever did not succeed, stopped runs included: 5 ports with 3 successes give 2.
// The wall time is rounded to milliseconds, 12.34567 to 12.346. As in SummaryText, every run must
// have ended.
json SummaryObject(const std::vector<TPortRun>& runs, std::chrono::duration<double> wall,
                   int exitStatus)
{
    std::size_t updated = 0;
    for (const TPortRun& r : runs)
        updated += r.Result().outcome == TRunOutcomeKind::Success ? 1 : 0;
    return {{"type", "summary"},
            {"ports", runs.size()},
            {"succeeded", updated},
            {"failed", runs.size() - updated},
            {"wall_s", std::round(wall.count() * 1000.0) / 1000.0},
            {"exit_status", exitStatus}};
}

namespace {

// One run over several ports: a process per port, their lines read as they come, the progress
// board kept, interrupts passed on, and the summary at the end.
class TSeveralPorts {
public:
    TSeveralPorts(const TCliOptions& o, const TArmedImage& image);
    // Starts a process per port; a port whose process cannot start has ended with status 1.
    void StartAll();
    bool Running() const { return FUnits.Count() > 0; }
    // Waits up to 200 ms for a line or an end of a process and acts on it, then on interrupts,
    // then redraws the board.
    void Step();
    // Writes the summary; returns the exit status.
    int Finish();

private:
    void OnProcessEnd(std::size_t port);
    void OnLine(std::size_t port, const std::string& line);
    void PassInterruptsOn();
    void Redraw(bool bChanged);
    void ClearBoard()
    {
        if (FBoard)
            FBoard->Clear();
    }

    // Both are references, so the caller's options and image must outlive this object.
    const TCliOptions& FOptions;
    const TArmedImage& FImage;
    std::optional<TProgressBoard> FBoard;
    TOutputLines FOut{stdout};
    std::vector<TPortRun> FRuns;
    std::vector<std::optional<TRunResult>> FResults;
    TUnitProcesses FUnits;  // each unit named by its port's index
    std::size_t FnWidth = 4;  // the port column's
    const steady::time_point FStart = steady::now();
    steady::time_point FLastDraw{};
};

TSeveralPorts::TSeveralPorts(const TCliOptions& o, const TArmedImage& image)
    : FOptions(o), FImage(image), FResults(o.ports.size())
{
    // With JSON output, or when stderr is no terminal that can be controlled, there is no board,
    // and ClearBoard and Redraw do nothing.
    if (!o.json && IsTerminal(TStdStream::Err) && EnableTerminalControl())
        FBoard.emplace(stderr);
    InstallInterruptHandler(TInterrupts::Parent);  // this loop passes them on
    // Holds the column between 4 and 32: "COM12" makes it 5, a path of 40 characters 32, and
    // ProgressLine shortens that name.
    for (const std::string& p : o.ports)
        FnWidth = std::min<std::size_t>(std::max(FnWidth, p.size()), 32);
}

void TSeveralPorts::StartAll()
{
    const std::string exe = OwnExecutablePath();
    TCliOptions o = FOptions;
    o.image.reset();  // given as the pinned copy
    const std::vector<std::string> traces =
        o.trace ? PortTraceNames(*o.trace, o.ports) : std::vector<std::string>();
    const std::vector<std::string> imageArgs = FImage.UnitArguments();
    for (std::size_t i = 0; i < o.ports.size(); ++i) {
        const std::string& port = o.ports[i];
        const std::optional<std::string> trace =
            o.trace ? std::optional<std::string>(traces[i]) : std::nullopt;
        // Added before the start is tried, so that a port that fails to start still takes its
        // place and later indexes keep matching their units.
        FRuns.emplace_back(port);
        std::vector<std::string> args = ChildArguments(o, port, trace);
        args.insert(args.end(), imageArgs.begin(), imageArgs.end());
        std::string why;
        if (!FUnits.Start(std::to_string(i), exe, args, why)) {
            PrintLine(stderr, Format("[%s] cannot start a process for this port: %s", port.c_str(),
                                     why.c_str()));
            // Ended on the spot with status 1 and no duration; the remaining ports are still
            // started.
            FRuns.back().OnEnd(std::nullopt, 1, std::chrono::duration<double>(0), false,
                               FImage.facts);
        }
    }
}

void TSeveralPorts::Step()
{
    // The time limit lets interrupts and the elapsed times be served while all processes are
    // silent.
    const std::optional<TUnitLine> item = FUnits.Queue().Wait(std::chrono::milliseconds(200));
    if (item) {
        // The unit's name is the index StartAll turned into text, so it converts back without a
        // check.
        const std::size_t port = std::stoul(item->unit);
        if (item->line)
            OnLine(port, *item->line);
        else
            OnProcessEnd(port);
    }
    PassInterruptsOn();
    Redraw(item.has_value());
}

// The end is the moment a run becomes final: exit status and parked result come together in OnEnd.
// The duration passed counts from the common start and is used only when the result is made up.
void TSeveralPorts::OnProcessEnd(std::size_t port)
{
    TPortRun& run = FRuns[port];
    const int status = FUnits.Finish(std::to_string(port));
    const bool bMadeUp = !FResults[port];
    run.OnEnd(FResults[port], status, steady::now() - FStart, FUnits.Stopping(), FImage.facts);
    ClearBoard();
    // A result the process wrote was already passed on by OnLine; writing it here too would give
    // the port two result lines.
    if (FOptions.json && bMadeUp) {
        json line = {{"type", "result"}};
        line.update(ToJson(run.Result()));
        FOut.Line(JsonLine(line));
    }
    if (!FOptions.json)
        PrintLine(stderr, "[" + run.Port() + "] " + run.Result().text);
}

void TSeveralPorts::OnLine(std::size_t port, const std::string& line)
{
    TPortRun& run = FRuns[port];
    TUnitMessage m = ReadUnitLine(line);
    switch (m.kind) {
    case TUnitMessage::TKind::Other:
        ClearBoard();
        // Returns without reaching the JSON output below, so foreign text cannot mix with the JSON
        // lines on stdout.
        PrintLine(stderr, "[" + run.Port() + "] " + line);  // not ours: pass it on
        return;
    case TUnitMessage::TKind::Report:
        run.OnReport(m.event, m.value, m.text);
        if (!FOptions.json) {
            // The board is on stderr and the line on stdout, but both may share one terminal.
            ClearBoard();
            FOut.Line("[" + run.Port() + "] " +
                      ReportLine(std::chrono::system_clock::now(), m.text));
        }
        break;
    case TUnitMessage::TKind::Result:
        // Only parked: the run counts as ended when its process does. A further result line would
        // replace this one.
        FResults[port] = std::move(m.result);
        break;
    }
    // Passed on as received, not rebuilt from the parsed message.
    if (FOptions.json)
        FOut.Line(line);
}

// The first interrupt cancels every run at its next exchange; the second asks every process to
// end and kills those still there after the grace period.
void TSeveralPorts::PassInterruptsOn()
{
    // The call stands first in the condition because it has to run at every step, whatever
    // Cancelling() says.
    if (FUnits.PassInterruptsOn(InterruptCount()) == 0 && FUnits.Cancelling()) {
        ClearBoard();
        PrintLine(stderr, kCancellingNote);  // above the board: a redraw keeps it
    }
}

// On a change, and at least once a second for the elapsed times.
void TSeveralPorts::Redraw(bool bChanged)
{
    const auto now = steady::now();
    // With waits of 200 ms, about every fifth silent step redraws; a line or an end redraws at
    // once.
    if (!FBoard || (!bChanged && now - FLastDraw < std::chrono::seconds(1)))
        return;
    std::vector<std::string> lines;
    // An ended run shows its own duration, so its clock stands still while the others go on.
    for (const TPortRun& r : FRuns)
        lines.push_back(r.ProgressLine(
            FnWidth, r.Ended() ? std::chrono::duration<double>(r.Result().durationS)
                               : now - FStart));
    FBoard->Draw(lines);
    FLastDraw = now;
}

int TSeveralPorts::Finish()
{
    ClearBoard();
    const auto wall = steady::now() - FStart;
    std::vector<int> statuses;
    for (const TPortRun& r : FRuns)
        statuses.push_back(r.ExitStatus());
    // A stop outranks the ports' own statuses.
    int status = FUnits.Stopping() ? kStoppedStatus : CombinedExitStatus(statuses);
    if (FOptions.json)
        FOut.Line(JsonLine(SummaryObject(FRuns, wall, status)));
    else
        FOut.Write(SummaryText(FRuns, wall));
    if (FOut.Failed() && !FOut.ReaderGone()) {
        PrintLine(stderr, "vemtra-update: " + NotWrittenWholeText("the report", FOut.Error()));
        // Only a 0 is replaced: a failure of the runs tells the caller more than the lost output.
        if (status == 0)
            status = kOutputLostStatus;
    }
    return status;
}

}  // namespace

int RunSeveralPorts(const TCliOptions& o, const TArmedImage& image)
{
    TSeveralPorts bench(o, image);
    bench.StartAll();
    // When the loop ends each run has its result, from its process's end or its failed start, as
    // Finish requires.
    while (bench.Running())
        bench.Step();
    return bench.Finish();
}
