#include "uStation.h"

#include "uChildProcess.h"
#include "uConsole.h"
#include "uFormat.h"
#include "uPinnedImage.h"
#include "uPortBench.h"
#include "uParseNumber.h"
#include "uProgressBoard.h"
#include "uStationClaim.h"
#include "uStationLog.h"
#include "uStationEngine.h"
#include "uStationSlots.h"
#include "uSystemInfo.h"
#include "uTraceFile.h"
#include "uVersion.h"
#include "uWinTools1V4.h"

#include <algorithm>
#include <cstring>

using json = nlohmann::ordered_json;
using steady = std::chrono::steady_clock;

namespace {

constexpr std::chrono::milliseconds kSettle{1000};
// Shared by HoldLimitOf, when the option is absent, and by Setup, when its value cannot be used.
constexpr int kDefaultHoldLimitS = 15;

std::vector<TNamedSlot> NamedSlots(const std::vector<std::string>& options)
{
    std::vector<TNamedSlot> slots;
    for (const std::string& o : options)
        slots.push_back(NamedSlotOf(o));
    return slots;
}

// The total is the sum of finished units, so one still being updated is not in it: 3 passed and 1
// failed give "Pass 3  Fail 1  Total 4".
std::string CounterLine(const TStationSlots& slots)
{
    return Format("Pass %d  Fail %d  Total %d", slots.Passed(), slots.Failed(),
                  slots.Passed() + slots.Failed());
}

void PrintLine(std::FILE* f, const std::string& text)
{
    std::fprintf(f, "%s\n", text.c_str());
    // Flushed per line, because stdout into a pipe or file is block buffered and a program reading
    // the lines would get them late.
    std::fflush(f);
}

// The options that apply to every unit, as the arming shows them.
json AppliedOptions(const TCliOptions& o)
{
    // These two keys are present in every case, with null for no repeat limit; the flags below
    // appear only when given. ArmingText relies on this when it lists the remaining names.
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
    // The temporary string from to_string lives until the end of this full statement, so its
    // c_str() is still valid while Format reads it.
    s += Format("Options: format %s, max repeats %s", o.format ? "yes" : "no",
                o.maxRepeats ? std::to_string(*o.maxRepeats).c_str() : "none");
    // What is left after the two names are skipped are flags that were set, so the name alone says
    // enough.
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
    // The words PORT and TIME go through the same function as a unit's real values, so the pattern
    // shown has the form of the names the units get.
    if (o.trace)
        s += "Traces: " + UnitTraceName(*o.trace, "PORT", "TIME") + ", one per unit\n";
    s += "Ctrl+C stops.\n";
    return s;
}

// The display: a board of one line per slot and the counters on a terminal, a plain line per
// change elsewhere, or JSON lines.
class TStationDisplay : public IStationObserver {
public:
    TStationDisplay(bool bJson, bool bBoard) : FbJson(bJson)
    {
        // Built in place because TProgressBoard cannot be copied. From here on, whether FBoard
        // holds a value decides between board and plain output.
        if (bBoard)
            FBoard.emplace(stderr);
    }

    // Shows what changed since the last call.
    void Show(const TStationSlots& slots, steady::time_point now) override
    {
        std::size_t width = 4;
        for (const TSlot& s : slots.Slots())
            width = std::min<std::size_t>(std::max(width, TextColumns(SlotName(s))), 40);
        std::vector<std::string> lines;
        for (const TSlot& s : slots.Slots()) {
            const std::string text = SlotStateText(s);
            if (const std::string last = FShown.Swap(s.key, text); text != last)
                Changed(s, text, last);
            lines.push_back(PadRight(SlotName(s), width) + "  " + PadRight(text, 40) + " " +
                            MinutesSeconds(SlotElapsed(s, now)));
        }
        FShown.KeepOnly(slots.Slots());
        lines.push_back(CounterLine(slots));
        if (FBoard)
            FBoard->Draw(lines);
    }
    // A line above the board (or a plain line).
    void Note(const std::string& text) override
    {
        if (FBoard)
            FBoard->Clear();
        PrintLine(stderr, text);
    }
    void Cancelling() override { Note(kCancellingNote); }
    void UnitEnded(const json& record, const TRunResult& result, const std::string& slotName,
                   const TStationSlots& slots) override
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
        // JSON output gets every change of text, with no thinning of progress as in the plain
        // lines below.
        if (FbJson) {
            json o = {{"type", "slot"},
                      {"time", IsoTime(std::chrono::system_clock::now())},
                      {"slot", s.key},
                      {"port", s.port},
                      {"label", s.label.empty() ? json(nullptr) : json(s.label)},
                      {"hub_position", s.hubPosition && !s.hubPosition->empty()
                                           ? json(*s.hubPosition)
                                           : json(nullptr)},
                      {"state", SlotStateName(s)},
                      {"present", s.bPresent},
                      {"text", text}};
            // The keys from here on exist only in the state they belong to, so a reader must test
            // for them rather than expect null.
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
        // Nothing to print here, as Show redraws the whole board after its loop.
        if (FBoard)
            return;
        // Plain lines: progress at each quarter only.
        const bool bProgressOnly = s.state == TSlotState::Updating &&
                                   last.rfind("updating", 0) == 0 &&
                                   text.rfind("updating", 0) == 0 &&
                                   s.activity.Percent() % 25 != 0;
        // While the text stays an "updating" one, 37 percent is dropped and 50 is printed. The
        // first "updating" text after another state is printed at any percentage, because the last
        // text did not begin that way.
        if (!bProgressOnly)
            PrintLine(stderr, SlotName(s) + "  " + text);
    }

    bool FbJson;
    std::optional<TProgressBoard> FBoard;
    TShownTexts FShown;
};

// The console's station: the engine, its display, and the arming and end texts.
class TStation {
public:
    TStation(const TCliOptions& o, const TArmedImage& image, TStationLog& log,
             std::string logText);
    // Runs until stopped; the exit status.
    int Run();

private:
    // Static, since it runs in the constructor's initializer list before FEngine exists.
    static TStationSetup Setup(const TCliOptions& o, const std::string& logText);

    // The options and the image belong to the caller and must outlive the station; RunStation
    // keeps both until Run has returned.
    const TCliOptions& FOptions;
    const TArmedImage& FImage;
    // Members are initialized in declaration order: FLogText and FDisplay must stay above FEngine,
    // which is built from both and is destroyed before them.
    const std::string FLogText;
    TStationDisplay FDisplay;
    TStationEngine FEngine;
};

TStationSetup TStation::Setup(const TCliOptions& o, const std::string& logText)
{
    TStationSetup setup;
    setup.slots = NamedSlots(o.ports);
    setup.bIncludePresent = o.includePresent;
    setup.settle = kSettle;
    // An unusable value falls back to the default here, so a caller that wants to reject it has to
    // check HoldLimitOf itself.
    setup.holdLimit = HoldLimitOf(o).value_or(std::chrono::seconds(kDefaultHoldLimitS));
    setup.exe = OwnExecutablePath();
    TCliOptions unitOptions = o;
    unitOptions.image.reset();  // given as the pinned copy
    // Holds its own copy of the options, because the engine calls it for units long after Setup
    // has returned.
    setup.unitArguments = [unitOptions](const std::string& port, const std::string& time) {
        // Each unit needs a trace name of its own, as opening a TTraceFile truncates whatever has
        // that name.
        const std::optional<std::string> trace =
            unitOptions.trace
                ? std::optional<std::string>(UnitTraceName(*unitOptions.trace, port, time))
                : std::nullopt;
        return ChildArguments(unitOptions, port, trace);
    };
    setup.host = HostName();
    setup.version = VEMTRA_VERSION;
    setup.logText = logText;
    return setup;
}

// EnableTerminalControl is reached only when JSON is off and stderr is a terminal, so a redirected
// stream is left untouched. Setup is given FLogText and not logText, which has been moved from by
// then.
TStation::TStation(const TCliOptions& o, const TArmedImage& image, TStationLog& log,
                   std::string logText)
    : FOptions(o), FImage(image), FLogText(std::move(logText)),
      FDisplay(o.json, !o.json && IsTerminal(TStdStream::Err) && EnableTerminalControl()),
      FEngine(Setup(o, FLogText), image, log, FDisplay)
{
}

int TStation::Run()
{
    const TCliOptions& o = FOptions;
    // Installed before the armed text goes out, so an interrupt sent in answer to that text
    // already meets the handler.
    InstallInterruptHandler(TInterrupts::Parent);  // the engine passes them on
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
    // Needed for the fputs branch, since only PrintLine flushes by itself; the text must be out
    // before the loop, which can run for hours.
    std::fflush(stdout);

    FEngine.Arm();
    // The running count of interrupts is passed at each step, so the engine can tell a first
    // Ctrl+C from a second one.
    while (!FEngine.Ended())
        FEngine.Step(InterruptCount());
    // The board leaves the cursor at the end of its last line, so it has to come off before the
    // closing text is written.
    FDisplay.Clear();
    const TStationSlots& slots = FEngine.Slots();
    // The first condition that holds wins: stopping goes before failed units, and those before
    // lost records. Two failed units and one lost record therefore give 1, not kOutputLostStatus.
    const int status = FEngine.Stopping()       ? kStoppedStatus
                       : slots.Failed() > 0      ? 1
                       : FEngine.LostRecords() > 0 ? kOutputLostStatus
                                                   : 0;
    if (o.json)
        PrintLine(stdout, JsonLine({{"type", "stopped"},
                                    {"pass", slots.Passed()},
                                    {"fail", slots.Failed()},
                                    {"total", slots.Passed() + slots.Failed()},
                                    {"log", FLogText},
                                    {"records_not_written", FEngine.LostRecords()},
                                    {"exit_status", status}}));
    else {
        std::printf("Station stopped. %s\nLog: %s\n", CounterLine(slots).c_str(),
                    FLogText.c_str());
        if (FEngine.LostRecords() > 0)
            std::printf("Records not written to the log: %d (said above, per unit)\n",
                        FEngine.LostRecords());
    }
    std::fflush(stdout);
    return status;
}

// Whether a file can be made in the folder of the station's trace files.
std::optional<std::string> TraceFolderError(const std::string& trace)
{
    // Named like a unit's trace so that the same folder is tried. The current time in the name
    // keeps the probe from truncating an earlier trace.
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
    // An error is ignored: a probe file left behind does not keep the traces from being written.
    std::filesystem::remove(PathFromUtf8(probe), ec);
    return std::nullopt;
}

}  // namespace

std::string UnitTraceName(const std::string& file, const std::string& port,
                          const std::string& time)
{
    // Port and start time, joined by a hyphen, go where several ports would have the port's name
    // alone, so units following each other on one port get separate files.
    return PortTraceName(file, port + "-" + time);
}

std::optional<std::chrono::milliseconds> HoldLimitOf(const TCliOptions& o)
{
    // An absent option gives the default, while a malformed one gives nothing, so callers can tell
    // the two apart.
    if (!o.holdLimit)
        return std::chrono::seconds(kDefaultHoldLimitS);
    // Both ends are allowed: "0" gives 0 ms and "3600" gives 3600000 ms, but "3601" gives nothing.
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
    // Held until the station ends: a second station of this user for any of its ports is refused.
    std::vector<std::string> ports;
    for (const std::string& option : o.ports)
        ports.push_back(NamedSlotOf(option).port);
    const std::unique_ptr<TStationClaim> claim = TStationClaim::Take(ports, why);
    if (!claim) {
        std::fprintf(stderr, "vemtra-update: %s\n", why.c_str());
        return 1;
    }
    TStation station(o, *image, log, logText);
    return station.Run();
}
