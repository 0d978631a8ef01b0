#include "uStationEngine.h"

#include "uFormat.h"
#include "uPortList.h"
#include "uPortReadiness.h"
#include "uPortWatch.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>

using json = nlohmann::ordered_json;

namespace {

// How often the loop looks at interrupts and redraws the elapsed times while it has nothing to do.
constexpr std::chrono::milliseconds kTick{250};

std::vector<std::string> PortsOf(const std::vector<TNamedSlot>& slots)
{
    std::vector<std::string> ports;
    for (const TNamedSlot& s : slots)
        ports.push_back(s.port);
    return ports;
}

// The ports present now, from the port list when no slots are named.
std::vector<TPresentPort> PresentNow(const std::vector<TNamedSlot>& slots)
{
    std::vector<std::string> listed;
    if (slots.empty())
        ListComPorts(listed);
    return PresentPorts(slots, listed);
}

}  // namespace

std::vector<TPresentPort> PresentPorts(const std::vector<TNamedSlot>& slots,
                                       const std::vector<std::string>& listed)
{
    std::vector<TPresentPort> present;
    if (!slots.empty()) {
        for (const TNamedSlot& s : slots)
            if (PortPresent(s.port))
                present.push_back({s.port, s.port});
        return present;
    }
    // Two names can lead to one device, such as a by-id link and its node; the first one listed
    // wins, so the order of the list decides which name a slot shows.
    std::set<std::string> devices;
    for (const std::string& name : listed) {
        // A by-id link that udev has not yet removed after its device went leads nowhere: no
        // port (PortDevice would give its own name, a device of its own).
        if (!PortPresent(name))
            continue;
        if (std::string device = PortDevice(name); devices.insert(device).second)
            present.push_back({name, std::move(device)});
    }
    return present;
}

// The watch for port changes on a thread of its own, waking the station's loop through the
// units' queue (an item without a unit); stopped and joined when destroyed.
class TStationEngine::TWatchThread {
public:
    TWatchThread(const std::vector<std::string>& ports, TWaitQueue<TUnitLine>& queue)
        : FWatch(ports), FThread([this, &queue] {
              // A wait that returns false queues nothing and simply begins again. FbStop is looked
              // at once more after the wait, so that the destructor's Wake is not taken for a port
              // change.
              while (!FbStop)
                  if (FWatch.Wait(std::chrono::hours(1)) && !FbStop)
                      queue.Push({});
          })
    {
    }
    ~TWatchThread()
    {
        // The flag is set before the wake, or the thread could go back to waiting and hold up the
        // join for as long as an hour.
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
    // Declared last: members are built in this order, and the thread uses FbStop and FWatch as
    // soon as it starts.
    std::thread FThread;
};

// An identification gets a fixed sentence in place of its own text. Otherwise the parts are
// appended in turn, for example "... Reason: busy. Held by cat (pid 4211).", with only the first
// holder named.
std::string OutcomeText(const TRunResult& r)
{
    if (r.outcome == TRunOutcomeKind::Identified)
        return "Identified; the logger is left in its bootloader.";
    std::string text = r.text;
    if (r.reason)
        text += " Reason: " + *r.reason + ".";
    // The program that held the port, as the unit found it.
    if (r.portError) {
        const auto holders = r.portError->find("holders");
        if (holders != r.portError->end() && holders->is_array() && !holders->empty()) {
            const json& h = holders->front();
            text += " Held by " + h.value("name", std::string("?")) + " (pid " +
                    std::to_string(h.value("pid", 0)) + ").";
        }
    }
    return text;
}

// Colons are not allowed in Windows file names. What remains has a fixed width for four-digit
// years, so names sort by time.
std::string FileTime(std::chrono::system_clock::time_point t)
{
    std::string s = IsoTime(t);
    s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '-' || c == ':'; }),
            s.end());
    return s;
}

// The image, the log and the observer are kept as references and have to outlive the engine.
// FSlots is built from FSetup, because setup has already been moved from.
TStationEngine::TStationEngine(TStationSetup setup, const TArmedImage& image, TStationLog& log,
                               IStationObserver& observer)
    : FSetup(std::move(setup)), FImage(image), FLog(log), FObserver(observer),
      FSlots(FSetup.slots, FSetup.bIncludePresent, FSetup.settle, FSetup.holdLimit)
{
}

// Defined here, where TWatchThread is a complete type, as the unique_ptr needs it to be for
// deletion.
TStationEngine::~TStationEngine() = default;

void TStationEngine::Arm()
{
    FSlots.ServePresent(FSetup.servePresent);
    FSlots.SetPresent(PresentNow(FSetup.slots), steady::now());
    FWatch = std::make_unique<TWatchThread>(PortsOf(FSetup.slots), FUnits.Queue());
    OnPortsChanged(steady::now());  // what came while the watch began
}

void TStationEngine::Step(int interrupts)
{
    if (const std::optional<std::string> failure = FWatch ? FWatch->TakeFailure() : std::nullopt)
        FObserver.Note("vemtra-update: ports are not watched (" + *failure +
                       "); they are looked for every 250 ms instead");
    auto now = steady::now();
    FObserver.Show(FSlots, now);
    if (Ended())
        return;
    auto timeout = kTick;
    // Rounded up, so that a slot due in 0.4 ms is waited for 1 ms instead of being polled with a
    // timeout of 0. A time already past is clamped to 0, and one 900 ms away to 250 ms.
    if (const auto due = FSlots.NextDue())
        timeout = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(*due - now),
                             std::chrono::milliseconds(0), kTick);
    const std::optional<TUnitLine> item = FUnits.Queue().Wait(timeout);
    now = steady::now();
    // An item without a unit comes from the watch thread, one with a line is a unit's output, and
    // one with a unit but no line is that unit's end.
    if (item && item->unit.empty())
        OnPortsChanged(now);
    else if (item && item->line)
        OnLine(item->unit, *item->line);
    else if (item)
        OnUnitEnd(item->unit, now);
    // Before StartDue, so that a first interrupt stops arming before this step can start another
    // unit.
    PassInterruptsOn(interrupts);
    StartDue(now);
}

void TStationEngine::OnPortsChanged(steady::time_point now)
{
    FSlots.SetPresent(PresentNow(FSetup.slots), now);
    for (const TSlot& s : FSlots.Slots()) {
        if (s.bPresent && !s.hubPosition)
            FSlots.SetHubPosition(s.key, PortHubPosition(s.port));
        // udev adds a device's by-id link after its node, often after its unit has started: the
        // adapter's stable name is taken when the slot's name changes to it.
        const auto opened = FPorts.find(s.key);
        // FPorts has entries only for running units, so other slots are skipped. An adapter name
        // that is already known is not replaced.
        if (opened != FPorts.end() && s.bPresent && s.port != opened->second &&
            FAdapters[s.key].empty())
            FAdapters[s.key] = PortAdapterName(s.port);
    }
}

void TStationEngine::OnLine(const std::string& key, const std::string& line)
{
    TUnitMessage m = ReadUnitLine(line);
    switch (m.kind) {
    case TUnitMessage::TKind::Report:
        FSlots.OnReport(key, m.event, m.value, m.text);
        break;
    case TUnitMessage::TKind::Result:
        // Kept until the unit's end is handled; a later result line would replace it.
        FResults[key] = std::move(*m.result);
        break;
    case TUnitMessage::TKind::Other:
        FObserver.Note("[" + FPorts[key] + "] " + m.text);  // not ours: pass it on
        break;
    }
}

TRunResult TStationEngine::UnitResult(const std::string& key, int status)
{
    TRunResult r;
    // Moved out and erased, so that the next unit on this slot cannot inherit the result.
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

void TStationEngine::OnUnitEnd(const std::string& key, steady::time_point now)
{
    const auto duration = now - FUnits.StartTime(key);
    const int status = FUnits.Finish(key);
    TRunResult result = UnitResult(key, status);
    // A result that brings no duration of its own gets the time since the unit's start, as
    // measured here.
    if (result.durationS <= 0)
        result.durationS = std::chrono::duration<double>(duration).count();
    RecordUnit(key, std::move(result), now);
}

// Closes a unit, whether it ended or could never be started. It fills the gaps in the result from
// what the station knows, then logs it, frees the slot and tells the observer, in that order.
void TStationEngine::RecordUnit(const std::string& key, TRunResult result, steady::time_point now)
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
    // Taken before FSlots.Finish changes the slot; if the slot is gone, the port's name stands in.
    const std::string slotName = slot ? SlotName(*slot) : port;
    const json record =
        StationRecord({std::chrono::system_clock::now(), FSetup.host, FSetup.version}, result);
    // A failed write is counted and noted, but the slot is still finished and the observer still
    // gets the record.
    if (!FLog.Append(record)) {
        ++FnLostRecords;
        FObserver.Note(Format("vemtra-update: the record of %s could not be written to the "
                              "station log '%s': %s",
                              port.c_str(), FSetup.logText.c_str(),
                              std::strerror(FLog.LastError())));
    }
    FSlots.Finish(key, result.Pass(), result.code.value_or(1), OutcomeText(result), now);
    FObserver.UnitEnded(record, result, slotName, FSlots);
}

void TStationEngine::PassInterruptsOn(int interrupts)
{
    const int before = FUnits.PassInterruptsOn(interrupts);
    // True only in the step that brings the first interrupt, so arming is stopped and the observer
    // told just once.
    if (before == 0 && FUnits.Cancelling()) {
        FSlots.StopArming();
        if (FUnits.Count() > 0)
            FObserver.Cancelling();
    }
}

void TStationEngine::StartDue(steady::time_point now)
{
    for (const std::string& key : FSlots.TakeDue(now)) {
        const TSlot* slot = FSlots.Find(key);
        if (!slot)
            continue;
        // Copied, because the slot is changed by Hold and Start while the name is still needed.
        const std::string port = slot->port;
        if (const std::optional<std::string> waitsFor = PortWaitsFor(port))
            if (FSlots.Hold(key, *waitsFor, now))
                continue;  // looked at again shortly; past the limit the unit says why it fails
        // Comes before StartUnit, since a process that cannot be started is finished inside that
        // call, through RecordUnit and FSlots.Finish.
        FSlots.Start(key, now);
        StartUnit(key, port, now);
    }
}

void TStationEngine::StartUnit(const std::string& key, const std::string& port,
                               steady::time_point now)
{
    // Both entries are made before the process starts, because RecordUnit reads them even when the
    // start fails.
    FPorts[key] = port;
    FAdapters[key] = PortAdapterName(port);
    std::vector<std::string> args =
        FSetup.unitArguments(port, FileTime(std::chrono::system_clock::now()));
    const std::vector<std::string> imageArgs = FImage.UnitArguments();
    args.insert(args.end(), imageArgs.begin(), imageArgs.end());
    std::string why;
    if (!FUnits.Start(key, FSetup.exe, args, why)) {
        FObserver.Note(
            Format("[%s] cannot start a process for this port: %s", port.c_str(), why.c_str()));
        // The outcome keeps its default, Failed, and the code stays empty, which RecordUnit passes
        // to the slot as 1.
        TRunResult r;
        r.text = "A process for this port could not be started: " + why;
        r.exitStatus = 1;
        RecordUnit(key, std::move(r), now);
    }
}
