#include "uPortBench.h"

#include "uChildProcess.h"
#include "uConsole.h"
#include "uFormat.h"
#include "uJsonReport.h"
#include "uKelvoCodes.h"
#include "uOutputLines.h"
#include "uProgressBoard.h"
#include "uReportLine.h"
#include "uWaitQueue.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>

using json = nlohmann::ordered_json;
using steady = std::chrono::steady_clock;

namespace {

// A line of a port's process; nothing as line: that process's output has ended.
struct TPortLine {
    std::size_t port;
    std::optional<std::string> line;
};

// The ports' processes and the threads that read their output lines into a queue. Destroying
// it - at the end, or when an exception leaves the driver - ends the processes that still run
// (asked first, killed after the grace period) and joins the readers, so no reader outlives the
// process it reads and no thread is left joinable.
class TPortProcesses {
public:
    TPortProcesses() = default;
    ~TPortProcesses()
    {
        AskAllToEnd();
        KillAllAfter(steady::now() + TChildProcess::kGrace, true);
        for (std::thread& t : FReaders)
            t.join();
    }
    TPortProcesses(const TPortProcesses&) = delete;
    TPortProcesses& operator=(const TPortProcesses&) = delete;

    // Starts the process of port index i; nullptr (and why) when it could not be started.
    TChildProcess* Start(std::size_t i, const std::string& exe,
                         const std::vector<std::string>& args, std::string& why)
    {
        FChildren.resize(std::max(FChildren.size(), i + 1));
        FChildren[i] = std::make_unique<TChildProcess>(exe, args);
        TChildProcess& child = *FChildren[i];
        if (!child.Started()) {
            why = child.StartError();
            return nullptr;
        }
        FReaders.emplace_back([this, &child, i] {
            std::string line;
            while (child.ReadLine(line))
                FQueue.Push({i, line});
            FQueue.Push({i, std::nullopt});
        });
        return &child;
    }
    TWaitQueue<TPortLine>& Queue() { return FQueue; }
    TChildProcess& Child(std::size_t i) { return *FChildren[i]; }

    // The first Ctrl+C: each run ends at its next exchange.
    void CancelAll()
    {
        for (auto& child : FChildren)
            if (child)
                child->CloseInput();
    }
    // The second: each process ends at once, releasing its port.
    void AskAllToEnd()
    {
        for (auto& child : FChildren)
            if (child)
                child->AskToEnd();
    }
    // Kills the processes that still run once deadline has passed; with bWait, waits until then
    // for each to end by itself.
    void KillAllAfter(steady::time_point deadline, bool bWait)
    {
        for (auto& child : FChildren) {
            if (!child || !child->Started())
                continue;
            const auto left = std::max(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()),
                std::chrono::milliseconds(0));
            const bool ended = bWait ? child->WaitFor(left).has_value() : child->Poll().has_value();
            if (!ended && (bWait || left.count() == 0))
                child->Kill();
        }
    }

private:
    TWaitQueue<TPortLine> FQueue;  // before the readers that push into it
    std::vector<std::unique_ptr<TChildProcess>> FChildren;
    std::vector<std::thread> FReaders;
};

// The phase a worker event starts, or nullptr when it starts none.
const char* PhaseOf(const json& event, const json& value)
{
    if (!event.is_number_integer())
        return "identifying";  // "Start at serial port": a run begins
    switch (event.get<int>()) {
    case kEvRepeat:
        return "repeating";
    case kEvImageChosen:
        return "programming";
    case kEvFormat:
        return "formatting";
    case kEvVectorTable:
        return value == 1 ? "restarting" : nullptr;
    default:
        return nullptr;
    }
}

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
    const long s = std::max(0L, static_cast<long>(d.count() + 0.5));
    return Format("%ld:%.2ld", s / 60, s % 60);
}

void TPortRun::OnReport(const json& report)
{
    const json event = report.value("event", json(nullptr));
    const json value = report.value("value", json(nullptr));
    if (event == kEvProgress && value.is_number_integer())
        FnPercent = std::clamp(value.get<int>(), 0, 100);
    if (!event.is_number_integer())
        FnPercent = 0;
    if (const char* phase = PhaseOf(event, value))
        FPhase = phase;
}

void TPortRun::OnEnd(std::optional<json> result, int status, std::chrono::duration<double> duration,
                     bool bStopped)
{
    FStatus = status;
    if (!result) {
        result =
            json{{"type", "result"},
                 {"port", FPort},
                 {"result", bStopped ? "cancelled" : "failed"},
                 {"code", nullptr},
                 {"exit_status", status},
                 {"message",
                  bStopped ? std::string(kStoppedText)
                           : Format("The run ended without a result (exit status %d).", status)},
                 {"duration_s", std::round(duration.count() * 1000.0) / 1000.0},
                 {"logger", nullptr},
                 {"image", nullptr}};
    }
    FResult = std::move(result);
    FPhase = Text(*FResult, "result");
    if (FPhase == "success")
        FnPercent = 100;
}

std::string TPortRun::ProgressLine(std::size_t portWidth,
                                   std::chrono::duration<double> elapsed) const
{
    constexpr int kWidth = 20;
    std::string bar(kWidth, ' ');
    bar.replace(0, static_cast<std::size_t>(FnPercent * kWidth / 100),
                static_cast<std::size_t>(FnPercent * kWidth / 100), '#');
    std::string port = FPort;
    if (port.size() > portWidth)
        port = "..." + port.substr(port.size() - (portWidth - 3));
    return Format("%-*s [%s] %3d%%  %-11s %s", static_cast<int>(portWidth), port.c_str(),
                  bar.c_str(), FnPercent, FPhase.c_str(), MinutesSeconds(elapsed).c_str());
}

std::string SummaryText(const std::vector<TPortRun>& runs, std::chrono::duration<double> wall)
{
    std::size_t width = 4;
    std::size_t updated = 0;
    for (const TPortRun& r : runs) {
        width = std::max(width, r.Port().size());
        updated += Text(r.Result(), "result") == "success" ? 1 : 0;
    }
    std::string s = Format("Summary: %d of %d loggers updated in %s\n", static_cast<int>(updated),
                           static_cast<int>(runs.size()), MinutesSeconds(wall).c_str());
    s += Format("%-*s  %-9s  %4s  %5s  %s\n", static_cast<int>(width), "PORT", "RESULT", "CODE",
                "TIME", "MESSAGE");
    for (const TPortRun& r : runs) {
        const json& o = r.Result();
        const json code = o.value("code", json(nullptr));
        const std::string message = Text(o, "message");
        std::string oneLine = message;
        std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
        s += Format(
            "%-*s  %-9s  %4s  %5s  %s\n", static_cast<int>(width), r.Port().c_str(),
            Text(o, "result").c_str(), code.is_number() ? code.dump().c_str() : "-",
            MinutesSeconds(std::chrono::duration<double>(o.value("duration_s", 0.0))).c_str(),
            oneLine.c_str());
        if (const std::string reason = Text(o, "reason"); !reason.empty()) {
            const json portError = o.value("port_error", json::object());
            s += Format("%-*s  %s\n", static_cast<int>(width), "",
                        PortReasonLine(reason, Text(portError, "hint")).c_str());
        }
    }
    return s;
}

json SummaryObject(const std::vector<TPortRun>& runs, std::chrono::duration<double> wall,
                   int exitStatus)
{
    std::size_t updated = 0;
    for (const TPortRun& r : runs)
        updated += Text(r.Result(), "result") == "success" ? 1 : 0;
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
    explicit TSeveralPorts(const TCliOptions& o);
    // Starts a process per port; a port whose process cannot start has ended with status 1.
    void StartAll();
    bool Running() const { return FnRunning > 0; }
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

    const TCliOptions& FOptions;
    std::optional<TProgressBoard> FBoard;
    TOutputLines FOut{stdout};
    std::vector<TPortRun> FRuns;
    std::vector<std::optional<json>> FResults;
    TPortProcesses FProcesses;
    std::size_t FnRunning = 0;
    std::size_t FnWidth = 4;  // the port column's
    const steady::time_point FStart = steady::now();
    bool FbCancelled = false, FbKilled = false;
    steady::time_point FKillAt = steady::time_point::max();
    steady::time_point FLastDraw{};
};

TSeveralPorts::TSeveralPorts(const TCliOptions& o) : FOptions(o), FResults(o.ports.size())
{
    if (!o.json && IsTerminal(TStdStream::Err) && EnableTerminalControl())
        FBoard.emplace(stderr);
    InstallInterruptHandler(TInterrupts::Parent);  // this loop passes them on
    for (const std::string& p : o.ports)
        FnWidth = std::min<std::size_t>(std::max(FnWidth, p.size()), 32);
}

void TSeveralPorts::StartAll()
{
    const std::string exe = OwnExecutablePath();
    const TCliOptions& o = FOptions;
    const std::vector<std::string> traces =
        o.trace ? PortTraceNames(*o.trace, o.ports) : std::vector<std::string>();
    for (std::size_t i = 0; i < o.ports.size(); ++i) {
        const std::string& port = o.ports[i];
        const std::optional<std::string> trace =
            o.trace ? std::optional<std::string>(traces[i]) : std::nullopt;
        FRuns.emplace_back(port);
        std::string why;
        if (!FProcesses.Start(i, exe, ChildArguments(o, port, trace), why)) {
            PrintLine(stderr, Format("[%s] cannot start a process for this port: %s", port.c_str(),
                                     why.c_str()));
            FRuns.back().OnEnd(std::nullopt, 1, std::chrono::duration<double>(0), false);
            continue;
        }
        ++FnRunning;
    }
}

void TSeveralPorts::Step()
{
    const std::optional<TPortLine> item = FProcesses.Queue().Wait(std::chrono::milliseconds(200));
    if (item && !item->line)
        OnProcessEnd(item->port);
    else if (item)
        OnLine(item->port, *item->line);
    PassInterruptsOn();
    Redraw(item.has_value());
}

void TSeveralPorts::OnProcessEnd(std::size_t port)
{
    TPortRun& run = FRuns[port];
    --FnRunning;
    const int status = FProcesses.Child(port).Wait();
    run.OnEnd(FResults[port], status, steady::now() - FStart, FbKilled);
    ClearBoard();
    if (FOptions.json && !FResults[port])
        FOut.Line(JsonLine(run.Result()));
    if (!FOptions.json)
        PrintLine(stderr, "[" + run.Port() + "] " + Text(run.Result(), "message"));
}

void TSeveralPorts::OnLine(std::size_t port, const std::string& line)
{
    TPortRun& run = FRuns[port];
    const json msg = json::parse(line, nullptr, false);
    if (!msg.is_object()) {
        ClearBoard();
        PrintLine(stderr, "[" + run.Port() + "] " + line);  // not ours: pass it on
        return;
    }
    const std::string type = Text(msg, "type");
    if (type == "report")
        run.OnReport(msg);
    else if (type == "result")
        FResults[port] = msg;
    if (FOptions.json) {
        FOut.Line(JsonLine(msg));
    } else if (type == "report") {
        ClearBoard();
        FOut.Line("[" + run.Port() + "] " +
                  ReportLine(std::chrono::system_clock::now(), Text(msg, "text")));
    }
}

// The first interrupt cancels every run at its next exchange; the second asks every process to
// end and kills those still there after the grace period.
void TSeveralPorts::PassInterruptsOn()
{
    const int interrupts = InterruptCount();
    if (interrupts >= 1 && !FbCancelled) {
        FbCancelled = true;
        FProcesses.CancelAll();
        ClearBoard();
        PrintLine(stderr, kCancellingNote);  // above the board: a redraw keeps it
    }
    if (interrupts >= 2 && !FbKilled) {
        FbKilled = true;
        FProcesses.AskAllToEnd();
        FKillAt = steady::now() + TChildProcess::kGrace;
    }
    if (FbKilled)
        FProcesses.KillAllAfter(FKillAt, false);
}

// On a change, and at least once a second for the elapsed times.
void TSeveralPorts::Redraw(bool bChanged)
{
    const auto now = steady::now();
    if (!FBoard || (!bChanged && now - FLastDraw < std::chrono::seconds(1)))
        return;
    std::vector<std::string> lines;
    for (const TPortRun& r : FRuns)
        lines.push_back(r.ProgressLine(
            FnWidth, r.Ended() ? std::chrono::duration<double>(r.Result().value("duration_s", 0.0))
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
    int status = FbKilled ? kStoppedStatus : CombinedExitStatus(statuses);
    if (FOptions.json)
        FOut.Line(JsonLine(SummaryObject(FRuns, wall, status)));
    else
        FOut.Write(SummaryText(FRuns, wall));
    if (FOut.Failed() && !FOut.ReaderGone()) {
        PrintLine(stderr, "vemtra-update: " + NotWrittenWholeText("the report", FOut.Error()));
        if (status == 0)
            status = kOutputLostStatus;
    }
    return status;
}

}  // namespace

int RunSeveralPorts(const TCliOptions& o)
{
    TSeveralPorts bench(o);
    bench.StartAll();
    while (bench.Running())
        bench.Step();
    return bench.Finish();
}
