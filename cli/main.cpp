// vemtra-update: the update of the window, from a terminal or a script.
#include "uCliOptions.h"
#include "uCommThread.h"
#include "uConsole.h"
#include "uConsoleView.h"
#include "uErrorTexts.h"
#include "uFWVersions.h"
#include "uFW_VEMTRA_V1_08_PF16_PR18_BL3_0.h"
#include "uFormat.h"
#include "uJsonReport.h"
#include "uKelvoFirmware.h"
#include "uLatencyTip.h"
#include "uPinnedImage.h"
#include "uPortBench.h"
#include "uPortDiagnosis.h"
#include "uPortIdentity.h"
#include "uPortList.h"
#include "uPortWatch.h"
#include "uSession.h"
#include "uSha256.h"
#include "uStation.h"
#include "uRunRecorder.h"
#include "uStationLog.h"
#include "uStationSlots.h"
#include "uSystemInfo.h"
#include "uTraceFile.h"
#include "uVemtraCommThread.h"
#include "uVersion.h"
#include "uWinTools1V4.h"

#include <cstdio>
#include <exception>
#include <new>
#include <type_traits>

namespace {

constexpr int kUsageStatus = 2;
constexpr int kDeclinedStatus = 20;  // the user said No: cancelled before anything started
constexpr int kImageFileStatus = 1;  // the --image file cannot be loaded: nothing started

int UsageError(const std::string& text)
{
    std::fprintf(stderr, "vemtra-update: %s\nTry 'vemtra-update --help'.\n", text.c_str());
    return kUsageStatus;
}

// Parameters as UTF-8: the platform's own split where it has one that keeps every character.
std::vector<std::string> Arguments(int argc, char** argv)
{
    std::vector<std::string> params = GetProcessCmdParams();
    if (params.size() + 1 != static_cast<std::size_t>(argc))
        params.assign(argv + 1, argv + argc);
    return params;
}

bool IsPortFailure(const TRunOutcome& outcome)
{
    return !outcome.bSuccess &&
           (outcome.nErrorCode == kErrPortNotReady || outcome.nErrorCode == kErrPortIo);
}

// Why the port could not be used, when the run failed on it and the system gave a reason.
std::optional<TPortDiagnosis> PortFailure(const std::string& port, const TRunOutcome& outcome)
{
    const std::string reason = LastPortErrorText();
    if (!IsPortFailure(outcome) || reason.empty())
        return std::nullopt;
    return DiagnosePort(port, LastPortErrorCode(), reason);
}

// The image file of --image read whole, or none with the reason on stderr and the exit status in
// status: a file that cannot be loaded stops the run before anything is opened, rather than leave
// the job the embedded image (status 1); so does a file that can never be programmed, with the
// status the job would have ended with on it (42, 43), or 1 when it is no image file at all.
std::optional<TImageFile> ReadImageOption(const std::string& name, int& status)
{
    status = kImageFileStatus;
    try {
        return ReadImageFile(PathFromUtf8(name));
    } catch (const EInOutError& e) {
        std::fprintf(stderr, "vemtra-update: --image: %s\n", e.what());
    } catch (const EConvertError& e) {
        std::fprintf(stderr,
                     "vemtra-update: --image: the header of \"%s\" does not convert at line %d: "
                     "%s\n",
                     name.c_str(), e.Line(), e.what());
    } catch (const EImageFileError& e) {
        const TImageRefusal refusal = ImageRefusal(e);
        std::fprintf(stderr, "vemtra-update: --image: %s\n", refusal.text.c_str());
        if (refusal.code)
            status = ExitStatus(TRunOutcome{false, *refusal.code, false});
    }
    return std::nullopt;
}

// The --version line of the embedded image: its name and version, the file it was built from and
// the SHA-256 of that file's bytes, which sha256sum of the file gives too.
std::string EmbeddedImageText()
{
    TBl3FileHeader h;
    GetImageHeader(1, h);
    return "Embedded image: " + ClassToStr(h.kelvo_class) + " " +
           Format("V%d.%.2d", h.kelvo_verH, h.kelvo_verL) + " from " + EmbeddedImageFileName +
           ", SHA-256 " + ImageFileSha256(1);
}

std::string NoTerminalText(const std::string& question)
{
    return "the update asks \"" + ConsoleText(question) +
           "\" and there is no terminal to answer on; give --yes to answer Yes";
}

// After code 43 from an image file: which line of the file the image line that did not convert
// is (the report counts image lines from 0, without the header).
void PrintConversionFileLine(const std::string& name, const std::vector<std::int32_t>& numbers,
                             std::optional<std::int32_t> imageLine)
{
    if (!imageLine || *imageLine < 0 || static_cast<std::size_t>(*imageLine) >= numbers.size())
        return;
    std::fprintf(stderr, "Image line %d is line %d of the file \"%s\".\n", *imageLine,
                 numbers[static_cast<std::size_t>(*imageLine)], name.c_str());
}

// The line that ends a --json run: the run's result, with the latency timer of the port's USB
// adapter where the system tells it.
std::string ResultLine(const TRunResult& result, std::optional<int> latencyTimerMs)
{
    nlohmann::ordered_json line = {{"type", "result"}};
    line.update(ToJson(result));
    if (latencyTimerMs)
        line["latency_timer_ms"] = *latencyTimerMs;
    return JsonLine(line);
}

// What of the run's output could not be written whole (said on stderr at the end): the trace
// file, and the report unless its reader went away on purpose (`| head`).
std::vector<std::string> LostOutput(TQuietView& view, const TTraceFile* trace,
                                    const std::optional<std::string>& traceName)
{
    std::vector<std::string> lost;
    if (trace && trace->Error() != 0)
        lost.push_back(NotWrittenWholeText("the trace file '" + *traceName + "'", trace->Error()));
    if (view.Report().Failed() && !view.Report().ReaderGone())
        lost.push_back(NotWrittenWholeText("the report", view.Report().Error()));
    return lost;
}

// The image a run is given, as its result names it: the --image file (by the name --image-source
// gives, for a parent's pinned copy) or the embedded image.
TImageFacts GivenImage(const TCliOptions& o, const std::optional<TImageFile>& image)
{
    if (image)
        return ImageFactsOf(image->header, o.imageSource.value_or(*o.image), image->sha256);
    TBl3FileHeader h;
    GetImageHeader(1, h);
    return ImageFactsOf(h, "embedded", ImageFileSha256(1));
}

std::optional<std::string> AdapterOf(const std::string& port)
{
    std::string name = PortAdapterName(port);
    return name.empty() ? std::nullopt : std::optional<std::string>(std::move(name));
}

// The record of an ordinary run in the station log (--log).
nlohmann::ordered_json RunRecord(const TRunResult& result)
{
    return StationRecord({std::chrono::system_clock::now(), HostName(), VEMTRA_VERSION}, result);
}

// One logger, in this process: the text report (TConsoleView) or JSON lines (TJsonView).
template <class TView>
int RunOne(const TCliOptions& o, TView& view)
{
    constexpr bool bJson = std::is_same_v<TView, TJsonView>;
    std::optional<TImageFile> image;
    int imageStatus = 0;
    if (o.image && !(image = ReadImageOption(*o.image, imageStatus)))
        return imageStatus;
    if (image && o.imageSha256 && image->sha256 != *o.imageSha256) {
        std::fprintf(stderr,
                     "vemtra-update: --image: \"%s\" is not the image the run was given: its "
                     "SHA-256 is %s, not %s\n",
                     o.image->c_str(), image->sha256.c_str(), o.imageSha256->c_str());
        return kImageFileStatus;
    }
    const TImageFacts givenImage = GivenImage(o, image);
    view.SetReadInfoOnly(o.readInfoOnly);
    TSession session(view);
    session.FormCreate(WindowParams(o));
    session.SetMaxRepeats(o.maxRepeats);
    if (!o.ports.empty())
        view.SetPortText(o.ports.front());
    if (view.PortText().empty())
        return UsageError("no serial port found; name one with --port");
    const std::optional<std::string> question = session.UpdateQuestion();
    if (question && !o.yes && !IsTerminal(TStdStream::In))
        return UsageError(NoTerminalText(*question));

    std::optional<TStationLog> log;
    if (o.log) {
        log.emplace(PathFromUtf8(*o.log));
        if (!log->IsOpen())
            return UsageError("cannot write the station log '" + *o.log + "'");
    }

    std::optional<TTraceFile> trace;
    if (o.trace) {
        trace.emplace(PathFromUtf8(*o.trace));
        if (!trace->IsOpen())
            return UsageError("cannot write the trace file '" + *o.trace +
                              "': " + trace->OpenError());
        view.SetTrace(&*trace);
    }
    const TLinkTraceInstall traceHook(trace ? &*trace : nullptr);

    const std::optional<int> latencyTimerMs = PortLatencyTimerMs(view.PortText());
    if (const std::optional<std::string> tip = LatencyTip(latencyTimerMs); tip && !bJson)
        std::fprintf(stderr, "%s\n", tip->c_str());

    const auto start = std::chrono::steady_clock::now();
    const auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    TRunRecorder recorder(view.PortText(), givenImage);
    recorder.SetAdapter(AdapterOf(view.PortText()));
    // A second Ctrl+C ends the process at once: what the run had read and done is its result.
    TStopAction stopAction([&] {
        recorder.SetBlocksProgrammed(gnBlocksProgrammed);
        const TRunResult result = recorder.Stopped(kStoppedText, kStoppedStatus, seconds());
        if (log)
            log->Append(RunRecord(result));
        if constexpr (bJson)
            view.Report().Line(ResultLine(result, latencyTimerMs));
    });
    if (!o.child)  // a unit's process has taken them from its start (main)
        InstallInterruptHandler(TInterrupts::Own);
    gCommThreadClass = &CreateCommThread<TVemtraCommThread>;
    const std::vector<std::int32_t> fileLineNumbers =
        image ? image->fileLineNumbers : std::vector<std::int32_t>();
    const bool started =
        image ? (!question || view.Confirm(*question)) && session.StartWithImage(std::move(*image))
              : session.btnProgClick();
    if (!started) {
        std::fprintf(stderr, "Update not started.\n");
        return kDeclinedStatus;
    }
    std::optional<std::int32_t> conversionLine;  // the image line of event 12
    while (session.IsBusy()) {
        if (const std::optional<TWorkerEvent> e =
                view.Queue().Wait(std::chrono::milliseconds(100))) {
            if (e->event == kEvConversionError)
                conversionLine = e->value;
            if constexpr (bJson)
                view.SetCurrentEvent(e);
            session.WMWorkerEvent(e->event, e->value);
            if constexpr (bJson)
                view.SetCurrentEvent(std::nullopt);
            recorder.OnEvent(e->event, e->value, session.Counts());
        }
        // Ctrl+C is a press of "Cancel", also when it came while a repeat was being started.
        if (InterruptCount() > 0 && session.IsBusy())
            session.btnCancelClick();
    }
    const TRunOutcome outcome = session.LastOutcome().value_or(TRunOutcome{});
    // A run that succeeded but whose trace or report was not written whole says so by its status.
    int status = ExitStatus(outcome);
    const auto lostStatus = [&](const std::vector<std::string>& lost) {
        return status == 0 && !lost.empty() ? kOutputLostStatus : status;
    };
    if (trace)
        trace->Close();
    status = lostStatus(LostOutput(view, trace ? &*trace : nullptr, o.trace));
    if (!outcome.bSuccess && outcome.nErrorCode == kErrConversion && o.image)
        PrintConversionFileLine(*o.image, fileLineNumbers, conversionLine);
    recorder.SetBlocksProgrammed(gnBlocksProgrammed);
    const std::optional<TPortDiagnosis> portFailure = PortFailure(view.PortText(), outcome);
    const auto resultWith = [&](int exitStatus) {
        TRunResult result = recorder.Finish(outcome, o.readInfoOnly, ConsoleText(view.LastMessage()),
                                            exitStatus, seconds());
        AddPortFailure(result, portFailure);
        return result;
    };
    stopAction.Clear();  // the run has ended: the record below is its last
    if (log && !log->Append(RunRecord(resultWith(status)))) {
        std::fprintf(
            stderr, "vemtra-update: %s\n",
            NotWrittenWholeText("the station log '" + *o.log + "'", log->LastError()).c_str());
        if (status == 0)
            status = kOutputLostStatus;
    }
    if constexpr (bJson)
        view.Report().Line(ResultLine(resultWith(status), latencyTimerMs));
    else if (portFailure)
        std::fprintf(stderr, "%s\n", PortReasonLine(portFailure->reason, portFailure->hint).c_str());
    const std::vector<std::string> lost = LostOutput(view, trace ? &*trace : nullptr, o.trace);
    for (const std::string& text : lost)
        std::fprintf(stderr, "vemtra-update: %s\n", text.c_str());
    return lostStatus(lost);
}

// Several loggers: checked and asked once here, then one process each.
int RunSeveral(const TCliOptions& o)
{
    if (const auto same = FindSamePort(o.ports))
        return UsageError("--port '" + o.ports[same->first] + "' and --port '" +
                          o.ports[same->second] + "' name the same port");
    std::optional<TImageFile> file;
    int imageStatus = 0;  // once here, pinned for every port
    if (o.image && !(file = ReadImageOption(*o.image, imageStatus)))
        return imageStatus;
    std::string why;
    const std::optional<TArmedImage> image = ArmImage(o.image.value_or(""), file, why);
    if (!image) {
        std::fprintf(stderr, "vemtra-update: --image: %s\n", why.c_str());
        return kImageFileStatus;
    }
    TJsonView view(stdout, stderr, stdin, o.yes);  // for the question only
    TSession session(view);
    session.FormCreate(WindowParams(o));
    const std::optional<std::string> question = session.UpdateQuestion();
    if (question && !o.yes && !IsTerminal(TStdStream::In))
        return UsageError(NoTerminalText(*question));
    if (o.trace)
        for (const std::string& name : PortTraceNames(*o.trace, o.ports))
            if (const TTraceFile trace(PathFromUtf8(name)); !trace.IsOpen())
                return UsageError("cannot write the trace file '" + name +
                                  "': " + trace.OpenError());
    if (question && !o.yes && !AskYesNo(stderr, stdin, *question)) {
        std::fprintf(stderr, "Update not started.\n");
        return kDeclinedStatus;
    }
    if (!o.json)
        for (const std::string& tip : PortsLatencyTips(o.ports))
            std::fprintf(stderr, "%s\n", tip.c_str());
    return RunSeveralPorts(o, *image);
}

int Run(const TCliOptions& o)
{
    if (o.help) {
        std::fputs(CliUsage().c_str(), stdout);
        return 0;
    }
    if (o.version) {
        std::printf("%s\nvemtra-update %s (%s)\n%s\n", kProgramTitle, VEMTRA_VERSION,
                    VEMTRA_RELEASE_DATE, EmbeddedImageText().c_str());
        return 0;
    }
    if (o.listPorts && o.station)
        return UsageError("--station and --list-ports exclude each other");
    if (o.listPorts) {
        std::vector<std::string> ports;
        ListComPorts(ports);
        for (const std::string& p : ports)
            std::printf("%s\n", p.c_str());
        return 0;
    }
    if (const std::optional<TUsageError> e = CheckInternalOnly(o, IsInternalMode()))
        return UsageError(e->text);
    if (o.station) {
        if (o.child)
            return UsageError("--station and --child exclude each other");
        std::vector<std::string> slotPorts;
        for (const std::string& p : o.ports)
            slotPorts.push_back(NamedSlotOf(p).port);
        if (const auto same = FindSamePort(slotPorts))
            return UsageError("--port '" + o.ports[same->first] + "' and --port '" +
                              o.ports[same->second] + "' name the same port");
        if (o.holdLimit && !HoldLimitOf(o))
            return UsageError("--hold-limit needs a number of seconds from 0 to 3600, not '" +
                              *o.holdLimit + "'");
        std::optional<TImageFile> image;
        int imageStatus = 0;
        if (o.image && !(image = ReadImageOption(*o.image, imageStatus)))
            return imageStatus;
        return RunStation(o, image);
    }
    if (o.includePresent)
        return UsageError("--include-present needs --station");
    if (o.holdLimit)
        return UsageError("--hold-limit needs --station");
    for (const std::string& p : o.ports)
        if (!NamedSlotOf(p).label.empty())
            return UsageError("--port '" + p + "': a slot's label (LABEL=PORT) needs --station");
    if ((o.imageSource || o.imageSha256) && !(o.image && o.child))
        return UsageError("--image-source and --image-sha256 go with --image and --child");
    if (o.log && o.ports.size() > 1)
        return UsageError("--log takes one --port, or --station");
    if (o.child && o.ports.size() != 1)
        return UsageError("--child takes exactly one --port");
    if (o.ports.size() > 1)
        return RunSeveral(o);
    if (o.json) {
        TJsonView view(stdout, stderr, stdin, o.yes);
        return RunOne(o, view);
    }
    TConsoleView view(stdout, stderr, stdin, IsTerminal(TStdStream::Err), o.yes);
    return RunOne(o, view);
}

}  // namespace

int main(int argc, char** argv)
{
    // An error that nothing else catches (an image file too large for memory or that cannot be
    // read whole, a worker that cannot be created) ends the program with a message and status 1.
    PrepareStandardStreams();  // before anything is opened
    try {
        TUsageError error;
        const std::optional<TCliOptions> options = ParseCliOptions(Arguments(argc, argv), error);
        if (!options)
            return UsageError(error.text);
        // A unit's process takes its parent's interrupts before anything else: on Windows the
        // Ctrl+Break typed at the console reaches it as well, and would end it at once (status
        // 0xC000013A, nothing said) while it starts.
        if (options->child)
            InstallInterruptHandler(TInterrupts::Child);
        const int status = Run(*options);
        // The worker's thread runs on a moment after its final event, which ended the run: the
        // process must not end while it does, or the two ends race.
        JoinWorkerThreads();
        return status;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "vemtra-update: not enough memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vemtra-update: %s\n", e.what());
    }
    return 1;
}
