#include "uStation.h"

#include "uChildProcess.h"
#include "uConsole.h"
#include "uFWVersions.h"
#include "uFormat.h"
#include "uJsonReport.h"
#include "uKelvoCodes.h"
#include "uKelvoFirmware.h"
#include "uPortBench.h"
#include "uPortList.h"
#include "uPortWatch.h"
#include "uProgressBoard.h"
#include "uSha256.h"
#include "uStationLog.h"
#include "uStationSlots.h"
#include "uSystemInfo.h"
#include "uVersion.h"
#include "uWaitQueue.h"
#include "uWinTools1V4.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

using json = nlohmann::ordered_json;
using steady = std::chrono::steady_clock;

namespace {

constexpr std::chrono::milliseconds kSettle{1000};
// How often the loop looks at Ctrl+C and redraws the elapsed times while it has nothing to do.
constexpr std::chrono::milliseconds kTick{250};

// What the loop waits for: a line of a unit's process (nothing as line: its output ended), or a
// change of the ports (port empty).
struct TStationItem {
    std::string port;
    std::optional<std::string> line;
};

// One unit: its process and the thread that reads its lines. Ending it ends the process first,
// so that the reader sees the end of the output, and then joins the reader.
class TUnit {
public:
    TUnit(const std::string& exe, const std::vector<std::string>& args, const std::string& port,
          TWaitQueue<TStationItem>& queue)
        : FChild(exe, args), FStart(steady::now())
    {
        if (FChild.Started())
            FReader = std::thread([this, port, &queue] {
                std::string line;
                while (FChild.ReadLine(line))
                    queue.Push({port, line});
                queue.Push({port, std::nullopt});
            });
    }
    ~TUnit()
    {
        if (FReader.joinable()) {
            FChild.End();  // the reader then sees the end of its output
            FReader.join();
        }
    }
    TUnit(const TUnit&) = delete;
    TUnit& operator=(const TUnit&) = delete;

    TChildProcess& Child() { return FChild; }
    steady::time_point Start() const { return FStart; }
    std::optional<json>& Result() { return FResult; }
    // After the end of its output: its exit status.
    int Finish()
    {
        const int status = FChild.Wait();
        if (FReader.joinable())
            FReader.join();
        return status;
    }

private:
    TChildProcess FChild;
    steady::time_point FStart;
    std::optional<json> FResult;
    std::thread FReader;
};

// The watch for port changes on a thread of its own; stopped and joined when destroyed.
class TWatchThread {
public:
    TWatchThread(const std::vector<std::string>& ports, TWaitQueue<TStationItem>& queue)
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

std::string Text(const json& o, const char* key)
{
    const auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// What a unit's result (of its record) says: the message, and the system's reason when the port
// failed.
std::string OutcomeText(const json& outcome)
{
    std::string text = Text(outcome, "text");
    if (const std::string reason = Text(outcome, "reason"); !reason.empty())
        text += " Reason: " + reason + ".";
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

std::string ArmingText(const json& image, const json& options, const TCliOptions& o,
                       const std::string& logPath)
{
    std::string s = "Station armed: every logger plugged in is updated without a question.\n";
    s += "Image: " + image["name"].get<std::string>() + " " + image["version"].get<std::string>() +
         " (" + image["source"].get<std::string>() + "), SHA-256 of its lines " +
         image["sha256"].get<std::string>() + "\n";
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
            std::string& last = FShown[s.port];
            if (text != last)
                Changed(s, text, last);
            last = text;
            const auto elapsed = s.state == TSlotState::Updating ? now - s.since
                                 : s.state == TSlotState::Pass || s.state == TSlotState::Fail
                                     ? std::chrono::duration_cast<steady::duration>(s.elapsed)
                                     : steady::duration::zero();
            lines.push_back(Format("%-*s  %-40s %s", static_cast<int>(width), s.port.c_str(),
                                   text.c_str(), MinutesSeconds(elapsed).c_str()));
        }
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
    void Unit(const json& record, const TStationSlots& slots)
    {
        if (FbJson) {
            json o = {{"type", "unit"}};
            o.update(record);
            PrintLine(stdout, JsonLine(o));
            return;
        }
        const json& result = record["result"];
        Note(Format("%s  %s %s  %s", record["port"].get<std::string>().c_str(),
                    result["pass"] == true ? "PASS" : "FAIL",
                    result["code"].is_number() ? result["code"].dump().c_str() : "-",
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
    std::map<std::string, std::string> FShown;
};

}  // namespace

json ArmingImage(const TCliOptions& o, std::optional<TImageFile> file)
{
    std::int32_t source = 1;
    std::string sourceText = "embedded";
    if (file) {
        SelectImageFile(std::move(*file));
        source = 0;
        sourceText = o.image.value_or("");
    }
    json image = ImageObject(source);
    image["source"] = sourceText;
    image["sha256"] = ImageLinesSha256(source);
    return image;
}

int RunStation(const TCliOptions& o, std::optional<TImageFile> file)
{
    const json image = ArmingImage(o, std::move(file));
    const json options = AppliedOptions(o);
    const std::filesystem::path logPath = o.log ? PathFromUtf8(*o.log) : DefaultStationLogPath();
    TStationLog log(logPath);
    const std::u8string logU8 = logPath.u8string();
    const std::string logText(logU8.begin(), logU8.end());
    if (!log.IsOpen()) {
        std::fprintf(stderr, "vemtra-update: cannot write the station log '%s'\n", logText.c_str());
        return 1;
    }
    const std::string exe = OwnExecutablePath();
    const std::string host = HostName();
    InstallInterruptHandler(TInterrupts::Parent);  // this loop passes them on

    TWaitQueue<TStationItem> queue;
    TStationSlots slots(o.ports, o.includePresent, kSettle);
    TStationDisplay display(o.json,
                            !o.json && IsTerminal(TStdStream::Err) && EnableTerminalControl());
    slots.SetPresent(PresentPorts(o.ports), steady::now());
    if (o.json)
        PrintLine(stdout, JsonLine({{"type", "armed"},
                                    {"time", IsoTime(std::chrono::system_clock::now())},
                                    {"image", image},
                                    {"options", options},
                                    {"slots", o.ports},
                                    {"include_present", o.includePresent},
                                    {"log", logText}}));
    else
        std::fputs(ArmingText(image, options, o, logText).c_str(), stdout);
    std::fflush(stdout);

    std::map<std::string, std::unique_ptr<TUnit>> units;
    const TWatchThread watch(o.ports, queue);
    slots.SetPresent(PresentPorts(o.ports), steady::now());  // what came while the watch began
    bool bStopping = false, bKilled = false;
    int lostRecords = 0;  // units whose record the log did not take
    steady::time_point killAt;
    for (;;) {
        auto now = steady::now();
        display.Show(slots, now);
        if (bStopping && units.empty())
            break;
        auto timeout = kTick;
        if (const auto due = slots.NextDue())
            timeout = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(*due - now),
                                 std::chrono::milliseconds(0), kTick);
        std::optional<TStationItem> item = queue.Wait(timeout);
        now = steady::now();
        if (item && item->port.empty()) {
            slots.SetPresent(PresentPorts(o.ports), now);
        } else if (item && item->line) {
            const json msg = json::parse(*item->line, nullptr, false);
            TUnit& unit = *units.at(item->port);
            if (!msg.is_object()) {
                display.Note("[" + item->port + "] " + *item->line);  // not ours: pass it on
            } else if (Text(msg, "type") == "result") {
                unit.Result() = msg;
            } else if (msg.value("event", json(nullptr)) == kEvProgress &&
                       msg["value"].is_number_integer()) {
                slots.SetProgress(item->port, msg["value"].get<int>());
            }
        } else if (item) {
            TUnit& unit = *units.at(item->port);
            const int status = unit.Finish();
            TPortRun run(item->port);
            run.OnEnd(unit.Result(), status, now - unit.Start(), bKilled);
            const json& result = run.Result();
            const TUnitFacts facts{std::chrono::system_clock::now(),
                                   host,
                                   item->port,
                                   PortAdapterName(item->port),
                                   image["sha256"],
                                   VEMTRA_VERSION};
            const json record = StationRecord(facts, result);
            if (!log.Append(record)) {
                ++lostRecords;
                display.Note(
                    Format("vemtra-update: the record of %s could not be written to the "
                           "station log '%s': %s",
                           item->port.c_str(), logText.c_str(), std::strerror(log.LastError())));
            }
            slots.Finish(item->port, record["result"]["pass"] == true,
                         result["code"].is_number_integer() ? result["code"].get<int>() : 1,
                         OutcomeText(record["result"]), now);
            display.Unit(record, slots);
            units.erase(item->port);
        }
        const int interrupts = InterruptCount();
        if (interrupts >= 1 && !bStopping) {
            bStopping = true;
            slots.StopArming();
            for (auto& [port, unit] : units)
                unit->Child().CloseInput();  // each unit ends at its next exchange
            if (!units.empty())
                display.Note(kCancellingNote);
        }
        if (interrupts >= 2 && !bKilled) {
            bKilled = true;
            for (auto& [port, unit] : units)
                unit->Child().AskToEnd();  // each ends at once, releasing its port
            killAt = now + TChildProcess::kGrace;
        }
        if (bKilled && now >= killAt)
            for (auto& [port, unit] : units)
                unit->Child().Kill();
        for (const std::string& port : slots.TakeDue(now)) {
            const std::optional<std::string> trace =
                o.trace ? std::optional<std::string>(PortTraceName(*o.trace, port)) : std::nullopt;
            auto unit = std::make_unique<TUnit>(exe, ChildArguments(o, port, trace), port, queue);
            if (!unit->Child().Started()) {
                display.Note(Format("[%s] cannot start a process for this port: %s", port.c_str(),
                                    unit->Child().StartError().c_str()));
                queue.Push({port, std::nullopt});  // ends as a unit without a result
            }
            units[port] = std::move(unit);
        }
    }
    display.Clear();
    const int status = bKilled              ? kStoppedStatus
                       : slots.Failed() > 0 ? 1
                       : lostRecords > 0    ? kOutputLostStatus
                                            : 0;
    if (o.json)
        PrintLine(stdout, JsonLine({{"type", "stopped"},
                                    {"pass", slots.Passed()},
                                    {"fail", slots.Failed()},
                                    {"total", slots.Passed() + slots.Failed()},
                                    {"log", logText},
                                    {"records_not_written", lostRecords},
                                    {"exit_status", status}}));
    else {
        std::printf("Station stopped. %s\nLog: %s\n", CounterLine(slots).c_str(), logText.c_str());
        if (lostRecords > 0)
            std::printf("Records not written to the log: %d (said above, per unit)\n", lostRecords);
    }
    std::fflush(stdout);
    return status;
}
