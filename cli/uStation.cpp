#include "uStation.h"

#include "uChildProcess.h"
#include "uConsole.h"
#include "uFormat.h"
#include "uKelvoCodes.h"
#include "uPinnedImage.h"
#include "uPortBench.h"
#include "uParseNumber.h"
#include "uPortList.h"
#include "uPortReadiness.h"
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
#include <set>
#include <thread>

using json = nlohmann::ordered_json;
using steady = std::chrono::steady_clock;

namespace {

constexpr std::chrono::milliseconds kSettle{1000};
constexpr int kDefaultHoldLimitS = 15;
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

std::vector<TNamedSlot> NamedSlots(const std::vector<std::string>& options)
{
    std::vector<TNamedSlot> slots;
    for (const std::string& o : options)
        slots.push_back(NamedSlotOf(o));
    return slots;
}

std::vector<std::string> PortsOf(const std::vector<TNamedSlot>& slots)
{
    std::vector<std::string> ports;
    for (const TNamedSlot& s : slots)
        ports.push_back(s.port);
    return ports;
}

// The ports present now: the named slots that exist (each its own device), else the port list,
// one name per device (the list gives a device's by-id link before its node).
std::vector<TPresentPort> PresentPorts(const std::vector<TNamedSlot>& slots)
{
    std::vector<TPresentPort> present;
    if (!slots.empty()) {
        for (const TNamedSlot& s : slots)
            if (PortPresent(s.port))
                present.push_back({s.port, s.port});
        return present;
    }
    std::vector<std::string> ports;
    ListComPorts(ports);
    std::set<std::string> devices;
    for (const std::string& name : ports)
        if (std::string device = PortDevice(name); devices.insert(device).second)
            present.push_back({name, std::move(device)});
    return present;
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
    // The program that held the port, as the unit found it.
    const auto holders = r.portError ? r.portError->find("holders") : nlohmann::ordered_json::const_iterator();
    if (r.portError && holders != r.portError->end() && holders->is_array() && !holders->empty()) {
        const auto& h = holders->front();
        text += " Held by " + h.value("name", std::string("?")) + " (pid " +
                std::to_string(h.value("pid", 0)) + ").";
    }
    return text;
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
        for (const std::string& p : o.ports) {
            const TNamedSlot slot = NamedSlotOf(p);
            s += "Slot: " + (slot.label.empty() ? "" : slot.label + " ") + slot.port + "\n";
        }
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
            width = std::min<std::size_t>(std::max(width, SlotName(s).size()), 40);
        std::vector<std::string> lines;
        for (const TSlot& s : slots.Slots()) {
            const std::string text = SlotStateText(s);
            if (const std::string last = FShown.Swap(s.key, text); text != last)
                Changed(s, text, last);
            const auto elapsed = s.state == TSlotState::Updating ? now - s.since
                                 : s.state == TSlotState::Pass || s.state == TSlotState::Fail
                                     ? std::chrono::duration_cast<steady::duration>(s.elapsed)
                                     : steady::duration::zero();
            lines.push_back(Format("%-*s  %-40s %s", static_cast<int>(width), SlotName(s).c_str(),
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
    void Unit(const json& record, const TRunResult& result, const std::string& slotName,
              const TStationSlots& slots)
    {
        if (FbJson) {
            json o = {{"type", "unit"}};
            o.update(record);
            PrintLine(stdout, JsonLine(o));
            return;
        }
        Note(Format("%s  %s %s  %s", slotName.c_str(), result.Pass() ? "PASS" : "FAIL",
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
            json o = {{"type", "slot"},
                      {"time", IsoTime(std::chrono::system_clock::now())},
                      {"port", s.port},
                      {"label", s.label.empty() ? json(nullptr) : json(s.label)},
                      {"hub_position", s.hubPosition && !s.hubPosition->empty()
                                           ? json(*s.hubPosition)
                                           : json(nullptr)},
                      {"state", SlotStateName(s)},
                      {"present", s.bPresent},
                      {"text", text}};
            if (s.state == TSlotState::Held)
                o["waits_for"] = s.holder;
            if (s.state == TSlotState::Updating) {
                o["percent"] = s.activity.Percent();
                o["phase"] = s.activity.Phase();
                o["repeats"] = s.activity.Repeats();
                if (s.activity.Repeating())
                    o["repeat_cause"] = s.activity.RepeatCause();
            }
            PrintLine(stdout, JsonLine(o));
            return;
        }
        if (FBoard)
            return;
        // Plain lines: progress at each quarter only.
        const bool bProgressOnly = s.state == TSlotState::Updating &&
                                   last.rfind("updating", 0) == 0 &&
                                   text.rfind("updating", 0) == 0 &&
                                   s.activity.Percent() % 25 != 0;
        if (!bProgressOnly)
            PrintLine(stderr, SlotName(s) + "  " + text);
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
    void OnLine(const std::string& key, const std::string& line);
    void OnUnitEnd(const std::string& key, steady::time_point now);
    void PassInterruptsOn();
    void StartDue(steady::time_point now);
    // Starts the unit of the slot key on its port now.
    void StartUnit(const std::string& key, const std::string& port, steady::time_point now);
    // The unit's result as its process gave it (or why it gave none).
    TRunResult UnitResult(const std::string& key, int status);
    // A unit has ended with result: completed with what the station knows (the port it opened,
    // its adapter as it appeared, the armed image), recorded, and shown on its slot.
    void RecordUnit(const std::string& key, TRunResult result, steady::time_point now);

    const TCliOptions& FOptions;
    const TArmedImage& FImage;
    TStationLog& FLog;
    const std::string FLogText;
    const std::string FExe = OwnExecutablePath();
    const std::string FHost = HostName();
    const std::vector<TNamedSlot> FNamed;
    TUnitProcesses FUnits;  // each unit named by its slot's key
    TStationSlots FSlots;
    TStationDisplay FDisplay;
    std::map<std::string, TRunResult> FResults;   // of the running units that wrote one
    // Of the running units, taken at their start: the port each opened, its adapter.
    std::map<std::string, std::string> FPorts, FAdapters;
    int FnLostRecords = 0;  // units whose record the log did not take
};

TStation::TStation(const TCliOptions& o, const TArmedImage& image, TStationLog& log,
                   std::string logText)
    : FOptions(o), FImage(image), FLog(log), FLogText(std::move(logText)),
      FNamed(NamedSlots(o.ports)),
      FSlots(FNamed, o.includePresent, kSettle,
             HoldLimitOf(o).value_or(std::chrono::seconds(kDefaultHoldLimitS))),
      FDisplay(o.json, !o.json && IsTerminal(TStdStream::Err) && EnableTerminalControl())
{
}

int TStation::Run()
{
    const TCliOptions& o = FOptions;
    InstallInterruptHandler(TInterrupts::Parent);  // this loop passes them on
    FSlots.SetPresent(PresentPorts(FNamed), steady::now());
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

    TWatchThread watch(PortsOf(FNamed), FUnits.Queue());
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
    FSlots.SetPresent(PresentPorts(FNamed), now);
    for (const TSlot& s : FSlots.Slots())
        if (s.bPresent && !s.hubPosition)
            FSlots.SetHubPosition(s.key, PortHubPosition(s.port));
}

void TStation::OnLine(const std::string& key, const std::string& line)
{
    TUnitMessage m = ReadUnitLine(line);
    switch (m.kind) {
    case TUnitMessage::TKind::Report:
        FSlots.OnReport(key, m.event, m.value, m.text);
        break;
    case TUnitMessage::TKind::Result:
        FResults[key] = std::move(*m.result);
        break;
    case TUnitMessage::TKind::Other:
        FDisplay.Note("[" + FPorts[key] + "] " + m.text);  // not ours: pass it on
        break;
    }
}

TRunResult TStation::UnitResult(const std::string& key, int status)
{
    TRunResult r;
    if (const auto it = FResults.find(key); it != FResults.end()) {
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

void TStation::OnUnitEnd(const std::string& key, steady::time_point now)
{
    const auto duration = now - FUnits.StartTime(key);
    const int status = FUnits.Finish(key);
    TRunResult result = UnitResult(key, status);
    if (result.durationS <= 0)
        result.durationS = std::chrono::duration<double>(duration).count();
    RecordUnit(key, std::move(result), now);
}

void TStation::RecordUnit(const std::string& key, TRunResult result, steady::time_point now)
{
    const std::string port = FPorts[key];
    FPorts.erase(key);
    result.port = port;
    if (!result.image)
        result.image = FImage.facts;
    if (const auto it = FAdapters.find(key); it != FAdapters.end()) {
        if (!result.adapter && !it->second.empty())
            result.adapter = it->second;
        FAdapters.erase(it);
    }
    const TSlot* slot = FSlots.Find(key);
    const std::string slotName = slot ? SlotName(*slot) : port;
    const json record = StationRecord({std::chrono::system_clock::now(), FHost, VEMTRA_VERSION},
                                      result);
    if (!FLog.Append(record)) {
        ++FnLostRecords;
        FDisplay.Note(Format("vemtra-update: the record of %s could not be written to the "
                             "station log '%s': %s",
                             port.c_str(), FLogText.c_str(), std::strerror(FLog.LastError())));
    }
    FSlots.Finish(key, result.Pass(), result.code.value_or(1), OutcomeText(result), now);
    FDisplay.Unit(record, result, slotName, FSlots);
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
    for (const std::string& key : FSlots.TakeDue(now)) {
        const TSlot* slot = FSlots.Find(key);
        if (!slot)
            continue;
        const std::string port = slot->port;
        if (const std::optional<std::string> waitsFor = PortWaitsFor(port))
            if (FSlots.Hold(key, *waitsFor, now))
                continue;  // looked at again shortly; past the limit the unit says why it fails
        FSlots.Start(key, now);
        StartUnit(key, port, now);
    }
}

void TStation::StartUnit(const std::string& key, const std::string& port, steady::time_point now)
{
    FPorts[key] = port;
    FAdapters[key] = PortAdapterName(port);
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
    if (!FUnits.Start(key, FExe, args, why)) {
        FDisplay.Note(
            Format("[%s] cannot start a process for this port: %s", port.c_str(), why.c_str()));
        TRunResult r;
        r.text = "A process for this port could not be started: " + why;
        r.exitStatus = 1;
        RecordUnit(key, std::move(r), now);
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

std::optional<std::chrono::milliseconds> HoldLimitOf(const TCliOptions& o)
{
    if (!o.holdLimit)
        return std::chrono::seconds(kDefaultHoldLimitS);
    const std::optional<int> s = ParseBoundedInt<int>(*o.holdLimit, 0, 3600);
    if (!s)
        return std::nullopt;
    return std::chrono::seconds(*s);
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
