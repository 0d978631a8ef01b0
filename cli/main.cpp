// vemtra-update: the update of the window, from a terminal or a script.
#include "uCliOptions.h"
#include "uCommThread.h"
#include "uConsole.h"
#include "uConsoleView.h"
#include "uPortList.h"
#include "uSession.h"
#include "uTraceFile.h"
#include "uVemtraCommThread.h"
#include "uVersion.h"
#include "uWinTools1V4.h"

#include <cstdio>
#include <exception>
#include <new>

namespace {

constexpr int kUsageStatus = 2;
constexpr int kDeclinedStatus = 20;   // the user said No: cancelled before anything started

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

// The operating system's reason why the port could not be used, with a hint where one helps.
void PrintPortReason()
{
    const std::string reason = LastPortErrorText();
    if (reason.empty())
        return;
    std::fprintf(stderr, "Reason: %s.\n", reason.c_str());
    if (const std::string hint = PortErrorHint(reason); !hint.empty())
        std::fprintf(stderr, "%s\n", hint.c_str());
}

// Clears the trace hook when the run is over, whatever way it ends.
struct TTraceInstall {
    explicit TTraceInstall(TTraceFile* trace) { gLinkTrace = trace; }
    ~TTraceInstall() { gLinkTrace = nullptr; }
    TTraceInstall(const TTraceInstall&) = delete;
    TTraceInstall& operator=(const TTraceInstall&) = delete;
};

int Run(const TCliOptions& o)
{
    if (o.help) {
        std::fputs(kCliUsage, stdout);
        return 0;
    }
    if (o.version) {
        std::printf("%s\nvemtra-update %s (%s)\n", kProgramTitle, VEMTRA_VERSION, VEMTRA_RELEASE_DATE);
        return 0;
    }
    if (o.listPorts) {
        std::vector<std::string> ports;
        ListComPorts(ports);
        for (const std::string& p : ports)
            std::printf("%s\n", p.c_str());
        return 0;
    }
    if (const std::optional<TUsageError> e = CheckInternalOnly(o, IsInternalMode()))
        return UsageError(e->text);

    TConsoleView view(stdout, stderr, stdin, IsTerminal(TStdStream::Err), o.yes);
    view.SetReadInfoOnly(o.readInfoOnly);
    TSession session(view);
    session.FormCreate(WindowParams(o));
    session.SetMaxRepeats(o.maxRepeats);
    if (o.port)
        view.SetPortText(*o.port);
    if (view.PortText().empty())
        return UsageError("no serial port found; name one with --port");
    const std::optional<std::string> question = session.UpdateQuestion();
    if (question && !o.yes && !IsTerminal(TStdStream::In))
        return UsageError("the update asks \"" + ConsoleText(*question) +
                          "\" and there is no terminal to answer on; give --yes to answer Yes");

    std::optional<TTraceFile> trace;
    if (o.trace) {
        trace.emplace(PathFromUtf8(*o.trace));
        if (!trace->IsOpen())
            return UsageError("cannot write the trace file '" + *o.trace + "'");
        view.SetTrace(&*trace);
    }
    const TTraceInstall traceHook(trace ? &*trace : nullptr);

    InstallInterruptHandler();
    gCommThreadClass = &CreateCommThread<TVemtraCommThread>;
    const bool started = o.image ? (!question || view.Confirm(*question)) &&
                                       session.StartWithImageFile(PathFromUtf8(*o.image))
                                 : session.btnProgClick();
    if (!started) {
        std::fprintf(stderr, "Update not started.\n");
        return kDeclinedStatus;
    }
    while (session.IsBusy()) {
        if (const std::optional<TWorkerEvent> e = view.Queue().Wait(std::chrono::milliseconds(100)))
            session.WMWorkerEvent(e->event, e->value);
        // Ctrl+C is a press of "Cancel", also when it came while a repeat was being started.
        if (InterruptCount() > 0 && session.IsBusy())
            session.btnCancelClick();
    }
    const TRunOutcome outcome = session.LastOutcome().value_or(TRunOutcome{});
    if (!outcome.bSuccess && (outcome.nErrorCode == kErrPortNotReady || outcome.nErrorCode == kErrPortIo))
        PrintPortReason();
    return ExitStatus(outcome);
}

}  // namespace

int main(int argc, char** argv)
{
    // An error that nothing else catches (an image file too large for memory or that cannot be
    // read whole, a worker that cannot be created) ends the program with a message and status 1.
    try {
        TUsageError error;
        const std::optional<TCliOptions> options = ParseCliOptions(Arguments(argc, argv), error);
        if (!options)
            return UsageError(error.text);
        return Run(*options);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "vemtra-update: not enough memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vemtra-update: %s\n", e.what());
    }
    return 1;
}
