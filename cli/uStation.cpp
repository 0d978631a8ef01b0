#include "uStation.h"

#include "uChildProcess.h"
#include "uConsole.h"
#include "uFormat.h"
#include "uKelvoCodes.h"
#include "uPinnedImage.h"
#include "uPortBench.h"
#include "uPortList.h"
#include "uPortWatch.h"
#include "uProgressBoard.h"
#include "uStationLog.h"
#include "uStationSlots.h"
#include "uSystemInfo.h"
#include "uTraceFile.h"
#include "uUnitProcesses.h"
#include "uVersion.h"
#include "uWinTools1V4.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <thread>

using json = nlohmann::ordered_json;
using steady = std::chrono::steady_clock;

namespace {

constexpr std::chrono::milliseconds kSettle{1000};
// How often the loop looks at Ctrl+C and redraws the elapsed times while it has nothing to do.
constexpr std::chrono::milliseconds kTick{250};

// The watch for port changes on a thread of its own, waking the station's loop through the
// units' queue (an item without a unit); stopped and joined when destroyed.
class TWatchThread {
public:
    TWatchThread(const std::vector<std::string>& ports, TWaitQueue<TUnitLine>& queue)
        : FWatch(ports), FThread([this, &queue] {
              while (!FbStop)
                  if (FWatch.Wait(std::chrono::hours(1)) && !FbStop)
                      queue.Push({});
          })
    {
    }
    ~TWatchThread()
    {
        FbStop = true;
        FWatch.Wake();
        FThread.join();
    }
    TWatchThread(const TWatchThread&) = delete;
    TWatchThread& operator=(const TWatchThread&) = delete;
    std::optional<std::string> TakeFailure() { return FWatch.TakeFailure(); }

private:
    std::atomic<bool> FbStop{false};
    TPortWatch FWatch;
    std::thread FThread;
};

// The ports present now: the named slots that exist, else the port list.
std::vector<std::string> PresentPorts(const std::vector<std::string>& slots)
{
    std::vector<std::string> ports;
    if (slots.empty()) {
        ListComPorts(ports);
        return ports;
    }
    for (const std::string& s : slots)
        if (PortPresent(s))
            ports.push_back(s);
    return ports;
}

// What the slot and the unit's line say of a result: the message, and the system's reason when
// the port failed; an identification says that the logger stays in its bootloader.
std::string OutcomeText(const TRunResult& r)
{
    if (r.outcome == TRunOutcomeKind::Identified)
        return "Identified; the logger is left in its bootloader.";
    std::string text = r.text;
    if (r.reason)
        text += " Reason: " + *r.reason + ".";
    return text;
}

const char* StateName(TSlotState state)
{
    switch (state) {
    case TSlotState::Waiting:
        return "waiting";
    case TSlotState::LeftAlone:
        return "left_alone";
    case TSlotState::Settling:
        return "settling";
    case TSlotState::Updating:
        return "updating";
    case TSlotState::Pass:
        return "pass";
    case TSlotState::Fail:
        return "fail";
    }
    return "";
}

std::string CounterLine(const TStationSlots& slots)
{
    return Format("Pass %d  Fail %d  Total %d", slots.Passed(), slots.Failed(),
                  slots.Passed() + slots.Failed());
}

void PrintLine(std::FILE* f, const std::string& text)
{
    std::fprintf(f, "%s\n", text.c_str());
    std::fflush(f);
}

// The options that apply to every unit, as the arming shows them.
json AppliedOptions(const TCliOptions& o)
{
    json applied = {{"format", o.format},
                    {"max_repeats", o.maxRepeats ? json(*o.maxRepeats) : json(nullptr)}};
    const std::pair<bool, const char*> internal[] = {
        {o.readInfoOnly, "read_info_only"},
        {o.noClassCheck, "no_class_check"},
        {o.noPlatformCheck, "no_platform_check"},
        {o.noModelCheck, "no_model_check"},
    };
    for (const auto& [given, name] : internal)
        if (given)
            applied[name] = true;
    return applied;
}

std::string ArmingText(const TImageFacts& image, const json& options, const TCliOptions& o,
                       const std::string& logPath)
{
    std::string s =
        o.readInfoOnly
            ? "Station armed: every logger plugged in is identified (read info only) and left in "
              "its bootloader; nothing is programmed.\n"
            : "Station armed: every logger plugged in is updated without a question.\n";
    s += "Image: " + image.name + " " + image.version + " (" + image.source + "), SHA-256 " +
         image.sha256 + "\n";
    s += Format("Options: format %s, max repeats %s", o.format ? "yes" : "no",
                o.maxRepeats ? std::to_string(*o.maxRepeats).c_str() : "none");
    for (const auto& [name, value] : options.items())
        if (name != "format" && name != "max_repeats")
            s += ", " + name;
    s += "\n";
    if (o.ports.empty())
        s += "Slots: every port that appears\n";
    else
        for (const std::string& p : o.ports)
            s += "Slot: " + p + "\n";
    s += o.includePresent ? "Ports present now are served too.\n"
                          : "Ports present now are left alone until they are unplugged.\n";
    s += "Log: " + logPath + "\n";
    if (o.trace)
        s += "Traces: " + UnitTraceName(*o.trace, "PORT", "TIME") + ", one per unit\n";
    s += "Ctrl+C stops.\n";
    return s;
}

// The display: a board of one line per slot and the counters on a terminal, a plain line per
// change elsewhere, or JSON lines.
class TStationDisplay {
public:
    TStationDisplay(bool bJson, bool bBoard) : FbJson(bJson)
    {
        if (bBoard)
            FBoard.emplace(stderr);
    }

    // Shows what changed since the last call.
    void Show(const TStationSlots& slots, steady::time_point now)
    {
        std::size_t width = 4;
        for (const TSlot& s : slots.Slots())
            width = std::min<std::size_t>(std::max(width, s.port.size()), 40);
        std::vector<std::string> lines;
        for (const TSlot& s : slots.Slots()) {
            const std::string text = SlotStateText(s);
            if (const std::string last = FShown.Swap(s.port, text); text != last)
                Changed(s, text, last);
            const auto elapsed = s.state == TSlotState::Updating ? now - s.since
                                 : s.state == TSlotState::Pass || s.state == TSlotState::Fail
                                     ? std::chrono::duration_cast<steady::duration>(s.elapsed)
                                     : steady::duration::zero();
            lines.push_back(Format("%-*s  %-40s %s", static_cast<int>(width), s.port.c_str(),
                                   text.c_str(), MinutesSeconds(elapsed).c_str()));
        }
        FShown.KeepOnly(slots.Slots());
        lines.push_back(CounterLine(slots));
        if (FBoard)
            FBoard->Draw(lines);
    }
    // A line above the board (or a plain line).
    void Note(const std::string& text)
    {
        if (FBoard)
            FBoard->Clear();
        PrintLine(stderr, text);
    }
    void Unit(const json& record, const TRunResult& result, const TStationSlots& slots)
    {
        if (FbJson) {
            json o = {{"type", "unit"}};
            o.update(record);
            PrintLine(stdout, JsonLine(o));
            return;
        }
        Note(Format("%s  %s %s  %s", result.port.c_str(), result.Pass() ? "PASS" : "FAIL",
                    result.code ? std::to_string(*result.code).c_str() : "-",
                    OutcomeText(result).c_str()));
        if (!FBoard)
            PrintLine(stderr, CounterLine(slots));
    }
    void Clear()
    {
        if (FBoard)
            FBoard->Clear();
    }

private:
    void Changed(const TSlot& s, const std::string& text, const std::string& last)
    {
        if (FbJson) {
            json o = {{"type", "slot"},        {"time", IsoTime(std::chrono::system_clock::now())},
                      {"port", s.port},        {"state", StateName(s.state)},
                      {"present", s.bPresent}, {"text", text}};
            if (s.state == TSlotState::Updating)
                o["percent"] = s.nPercent;
            PrintLine(stdout, JsonLine(o));
            return;
        }
        if (FBoard)
            return;
        // Plain lines: progress at each quarter only.
        const bool bProgressOnly = s.state == TSlotState::Updating &&
                                   last.rfind("updating", 0) == 0 && s.nPercent % 25 != 0;
        if (!bProgressOnly)
            PrintLine(stderr, s.port + "  " + text);
    }

    bool FbJson;
    std::optional<TProgressBoard> FBoard;
    TShownTexts FShown;
};

// "20261218T061502.123Z": a time for a file name.
std::string FileTime(std::chrono::system_clock::time_point t)
{
    std::string s = IsoTime(t);
    s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '-' || c == ':'; }),
            s.end());
    return s;
}

// The station: its slots, units, display and log, and the loop that drives them.
class TStation {
public:
    TStation(const TCliOptions& o, const TArmedImage& image, TStationLog& log,
             std::string logText);
    // Runs until stopped; the exit status.
    int Run();

private:
    void OnPortsChanged(steady::time_point now);
    void OnLine(const std::string& port, const std::string& line);
    void OnUnitEnd(const std::string& port, steady::time_point now);
    void PassInterruptsOn();
    void StartDue(steady::time_point now);
    // The unit's result as its process gave it (or why it gave none).
    TRunResult UnitResult(const std::string& port, int status);
    // A unit has ended with result: completed with what the station knows (the port, its adapter
    // as it appeared, the armed image), recorded, and shown on its slot.
    void RecordUnit(const std::string& port, TRunResult result, steady::time_point now);

    const TCliOptions& FOptions;
    const TArmedImage& FImage;
    TStationLog& FLog;
    const std::string FLogText;
    const std::string FExe = OwnExecutablePath();
    const std::string FHost = HostName();
    TUnitProcesses FUnits;
    TStationSlots FSlots;
    TStationDisplay FDisplay;
    std::map<std::string, TRunResult> FResults;      // of the running units that wrote one
    std::map<std::string, std::string> FAdapters;    // of the running units, taken at their start
    int FnLostRecords = 0;  // units whose record the log did not take
};

TStation::TStation(const TCliOptions& o, const TArmedImage& image, TStationLog& log,
                   std::string logText)
    : FOptions(o), FImage(image), FLog(log), FLogText(std::move(logText)),
      FSlots(o.ports, o.includePresent, kSettle),
      FDisplay(o.json, !o.json && IsTerminal(TStdStream::Err) && EnableTerminalControl())
{
}

int TStation::Run()
{
    const TCliOptions& o = FOptions;
    InstallInterruptHandler(TInterrupts::Parent);  // this loop passes them on
    FSlots.SetPresent(PresentPorts(o.ports), steady::now());
    const json options = AppliedOptions(o);
    if (o.json)
        PrintLine(stdout, JsonLine({{"type", "armed"},
                                    {"time", IsoTime(std::chrono::system_clock::now())},
                                    {"image", ToJson(FImage.facts)},
                                    {"options", options},
                                    {"slots", o.ports},
                                    {"include_present", o.includePresent},
                                    {"log", FLogText}}));
    else
        std::fputs(ArmingText(FImage.facts, options, o, FLogText).c_str(), stdout);
    std::fflush(stdout);

    TWatchThread watch(o.ports, FUnits.Queue());
    OnPortsChanged(steady::now());  // what came while the watch began
    for (;;) {
        if (const std::optional<std::string> failure = watch.TakeFailure())
            FDisplay.Note("vemtra-update: ports are not watched (" + *failure +
                          "); they are looked for every 250 ms instead");
        auto now = steady::now();
        FDisplay.Show(FSlots, now);
        if (FUnits.Cancelling() && FUnits.Count() == 0)
            break;
        auto timeout = kTick;
        if (const auto due = FSlots.NextDue())
            timeout = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(*due - now),
                                 std::chrono::milliseconds(0), kTick);
        const std::optional<TUnitLine> item = FUnits.Queue().Wait(timeout);
        now = steady::now();
        if (item && item->unit.empty())
            OnPortsChanged(now);
        else if (item && item->line)
            OnLine(item->unit, *item->line);
        else if (item)
            OnUnitEnd(item->unit, now);
        PassInterruptsOn();
        StartDue(now);
    }
    FDisplay.Clear();
    const int status = FUnits.Stopping()    ? kStoppedStatus
                       : FSlots.Failed() > 0 ? 1
                       : FnLostRecords > 0   ? kOutputLostStatus
                                             : 0;
    if (o.json)
        PrintLine(stdout, JsonLine({{"type", "stopped"},
                                    {"pass", FSlots.Passed()},
                                    {"fail", FSlots.Failed()},
                                    {"total", FSlots.Passed() + FSlots.Failed()},
                                    {"log", FLogText},
                                    {"records_not_written", FnLostRecords},
                                    {"exit_status", status}}));
    else {
        std::printf("Station stopped. %s\nLog: %s\n", CounterLine(FSlots).c_str(),
                    FLogText.c_str());
        if (FnLostRecords > 0)
            std::printf("Records not written to the log: %d (said above, per unit)\n",
                        FnLostRecords);
    }
    std::fflush(stdout);
    return status;
}

void TStation::OnPortsChanged(steady::time_point now)
{
    FSlots.SetPresent(PresentPorts(FOptions.ports), now);
}

void TStation::OnLine(const std::string& port, const std::string& line)
{
    TUnitMessage m = ReadUnitLine(line);
    switch (m.kind) {
    case TUnitMessage::TKind::Report:
        if (m.event == kEvProgress && m.value)
            FSlots.SetProgress(port, *m.value);
        break;
    case TUnitMessage::TKind::Result:
        FResults[port] = std::move(*m.result);
        break;
    case TUnitMessage::TKind::Other:
        FDisplay.Note("[" + port + "] " + m.text);  // not ours: pass it on
        break;
    }
}

TRunResult TStation::UnitResult(const std::string& port, int status)
{
    TRunResult r;
    if (const auto it = FResults.find(port); it != FResults.end()) {
        r = std::move(it->second);
        FResults.erase(it);
    } else {  // it ended without a result (it could not start, or it was killed)
        r.outcome = FUnits.Stopping() ? TRunOutcomeKind::Stopped : TRunOutcomeKind::Failed;
        r.text = FUnits.Stopping()
                     ? std::string(kStoppedText)
                     : Format("The run ended without a result (exit status %d).", status);
        r.exitStatus = status;
    }
    return r;
}

void TStation::OnUnitEnd(const std::string& port, steady::time_point now)
{
    const auto duration = now - FUnits.StartTime(port);
    const int status = FUnits.Finish(port);
    TRunResult result = UnitResult(port, status);
    if (result.durationS <= 0)
        result.durationS = std::chrono::duration<double>(duration).count();
    RecordUnit(port, std::move(result), now);
}

void TStation::RecordUnit(const std::string& port, TRunResult result, steady::time_point now)
{
    result.port = port;
    if (!result.image)
        result.image = FImage.facts;
    if (const auto it = FAdapters.find(port); it != FAdapters.end()) {
        if (!result.adapter && !it->second.empty())
            result.adapter = it->second;
        FAdapters.erase(it);
    }
    const json record = StationRecord({std::chrono::system_clock::now(), FHost, VEMTRA_VERSION},
                                      result);
    if (!FLog.Append(record)) {
        ++FnLostRecords;
        FDisplay.Note(Format("vemtra-update: the record of %s could not be written to the "
                             "station log '%s': %s",
                             port.c_str(), FLogText.c_str(), std::strerror(FLog.LastError())));
    }
    FSlots.Finish(port, result.Pass(), result.code.value_or(1), OutcomeText(result), now);
    FDisplay.Unit(record, result, FSlots);
}

void TStation::PassInterruptsOn()
{
    const int before = FUnits.PassInterruptsOn(InterruptCount());
    if (before == 0 && FUnits.Cancelling()) {
        FSlots.StopArming();
        if (FUnits.Count() > 0)
            FDisplay.Note(kCancellingNote);
    }
}

void TStation::StartDue(steady::time_point now)
{
    for (const std::string& port : FSlots.TakeDue(now)) {
        FAdapters[port] = PortAdapterName(port);
        TCliOptions unitOptions = FOptions;
        unitOptions.image.reset();  // given as the pinned copy below
        const std::optional<std::string> trace =
            FOptions.trace ? std::optional<std::string>(UnitTraceName(
                                 *FOptions.trace, port, FileTime(std::chrono::system_clock::now())))
                           : std::nullopt;
        std::vector<std::string> args = ChildArguments(unitOptions, port, trace);
        const std::vector<std::string> imageArgs = FImage.UnitArguments();
        args.insert(args.end(), imageArgs.begin(), imageArgs.end());
        std::string why;
        if (!FUnits.Start(port, FExe, args, why)) {
            FDisplay.Note(Format("[%s] cannot start a process for this port: %s", port.c_str(),
                                 why.c_str()));
            TRunResult r;
            r.text = "A process for this port could not be started: " + why;
            r.exitStatus = 1;
            RecordUnit(port, std::move(r), now);
        }
    }
}

// Whether a file can be made in the folder of the station's trace files.
std::optional<std::string> TraceFolderError(const std::string& trace)
{
    const std::string probe =
        UnitTraceName(trace, "check", FileTime(std::chrono::system_clock::now()));
    std::string error;
    {
        const TTraceFile file(PathFromUtf8(probe));
        if (!file.IsOpen())
            error = file.OpenError();
    }  // closed: an open file cannot be removed on Windows
    if (!error.empty())
        return "cannot write the trace files '" + UnitTraceName(trace, "PORT", "TIME") +
               "': " + error;
    std::error_code ec;
    std::filesystem::remove(PathFromUtf8(probe), ec);
    return std::nullopt;
}

}  // namespace

std::string UnitTraceName(const std::string& file, const std::string& port,
                          const std::string& time)
{
    return PortTraceName(file, port + "-" + time);
}

int RunStation(const TCliOptions& o, const std::optional<TImageFile>& file)
{
    std::string why;
    const std::optional<TArmedImage> image = ArmImage(o.image.value_or(""), file, why);
    if (!image) {
        std::fprintf(stderr, "vemtra-update: --image: %s\n", why.c_str());
        return 1;
    }
    const std::filesystem::path logPath = o.log ? PathFromUtf8(*o.log) : DefaultStationLogPath();
    TStationLog log(logPath);
    const std::u8string logU8 = logPath.u8string();
    const std::string logText(logU8.begin(), logU8.end());
    if (!log.IsOpen()) {
        std::fprintf(stderr, "vemtra-update: cannot write the station log '%s': %s\n",
                     logText.c_str(), std::strerror(log.LastError()));
        return 1;
    }
    if (o.trace)
        if (const std::optional<std::string> error = TraceFolderError(*o.trace)) {
            std::fprintf(stderr, "vemtra-update: %s\n", error->c_str());
            return 1;
        }
    TStation station(o, *image, log, logText);
    return station.Run();
}
