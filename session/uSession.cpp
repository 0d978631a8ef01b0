/*
 * Carries an update from the user's click to its final event. A start resets the counters,
 * prepares image and port in LoadImageFile and creates a worker in StartWorker; after that the
 * worker's events arrive in WMWorkerEvent, which reports them, repeats the run or ends it. FbBusy
 * is the gate that the starting methods check, while FnRepeats and FKeepAwake outlive a single
 * worker, so that a run and its repeats count as one job. LoadImageFile has to come before
 * StartWorker because it sets the port name the worker gets.
 */
#include "uSession.h"

#include "uCommThread.h"
#include "uErrorTexts.h"
#include "uFWVersions.h"
#include "uFormat.h"
#include "uJobOptions.h"
#include "uKelvoFirmware.h"
#include "uPortList.h"

#include <algorithm>
#include <thread>

namespace {

const char* const kRepeatCommText = "Repeat update because communication error!";

// The low 16 bits of an event value: the device code it carries.
std::uint16_t Code16(std::int32_t value)
{
    // The mask also undoes a sign: -14336 gives 51200, which is 0xC800.
    return static_cast<std::uint16_t>(value & 0xFFFF);
}

}  // namespace

void TSessionView::Pause(std::chrono::milliseconds d)
{
    std::this_thread::sleep_for(d);
}

TSession::TSession(TSessionView& view) : FView(view) {}

void TSession::FormCreate(const std::vector<std::string>& params)
{
    FbInternalMode = IsInternalMode();
    // The options come first because they set gnFileMode and gbFormatMemory, which the steps below
    // read.
    ApplyCmdOptions(FbInternalMode, params);
    FView.ApplyMode(FbInternalMode, gnFileMode);
    std::vector<std::string> ports;
    ListComPorts(ports);
    FView.SetPortList(ports, true);
    SetStatus(gbFormatMemory ? "F" : "");
    SetIdle();
}

std::optional<std::string> TSession::UpdateQuestion() const
{
    // Formatting outranks the file mode: with it on, the question is asked in internal mode too.
    if (gbFormatMemory)
        return kAskFormat;
    if (gnFileMode == 0)
        return kAskNoSave;
    return std::nullopt;
}

bool TSession::btnProgClick()
{
    if (FbBusy)
        return false;
    if (const std::optional<std::string> question = UpdateQuestion())
        if (!FView.Confirm(*question))
            return false;
    // Only a user's start resets the counters; repeats go through RestartKeepingCancel and keep
    // them.
    FnRepeats = 0;
    FCounts = {};
    LoadImageFile(std::nullopt);
    StartWorker(0);
    return true;
}

bool TSession::StartWithImageFile(const std::filesystem::path& name)
{
    if (FbBusy)
        return false;
    return StartWithImage(ReadImageFile(name));
}

bool TSession::StartWithImage(TImageFile image)
{
    if (FbBusy)
        return false;
    FnRepeats = 0;
    FCounts = {};
    LoadImageFile(std::move(image));
    StartWorker(0);
    return true;
}

void TSession::btnCancelClick()
{
    gbCancel = true;
}

bool TSession::FormCloseQuery()
{
    return !FbBusy || FView.Confirm(kAskClose);
}

bool TSession::ReadFileVersion(const std::filesystem::path& name)
{
    // With an error code passed, a check that fails counts as a missing file instead of throwing.
    std::error_code ec;
    if (!std::filesystem::exists(name, ec))
        return false;
    // Read into a copy: a header that fails half-way must not leave source 0 half rewritten.
    TBl3FileHeader header;
    ReadImageFileHeader(name, header);
    SelectFileHeader(header);
    return true;
}

void TSession::LoadImageFile(std::optional<TImageFile> image)
{
    FView.ClearReport();
    // Clearing must come first, or it would undo the selection that SelectImageFile makes.
    ClearImageChoice();
    if (image)
        SelectImageFile(std::move(*image));
    FPort = FView.PortText();
}

void TSession::StartWorker(std::int32_t cmd)
{
    const std::string start = Format("Start at serial port \"%s\"", FView.PortText().c_str());
    AddReport(start);
    SetStatus(start);
    gbReadInfoOnly = FView.ReadInfoOnlyChecked();
    FnProgress = 0;
    FView.SetProgress(0);
    FView.SetBusyState(true);
    gbCancel = false;
    FbBusy = true;
    FbVectorTableSent = false;
    FOutcome.reset();
    ++FCounts.runs;
    // On a repeat the earlier object is still held, since only EndRun and a failed start release
    // it.
    if (!FKeepAwake)
        FKeepAwake = std::make_unique<TKeepAwake>();
    try {
        gCommThreadClass(&FView.WorkerEventSink(), cmd, FPort);
    } catch (...) {
        SetIdle();  // no worker: no final event will come
        FKeepAwake.reset();
        throw;
    }
}

void TSession::RestartKeepingCancel(std::int32_t cmd)
{
    const bool bCancel = gbCancel;  // StartWorker clears it; a cancel must survive the repeat
    StartWorker(cmd);
    gbCancel = bCancel;
}

void TSession::SetIdle()
{
    FView.SetBusyState(false);
    FbBusy = false;
    FView.SetAppTitle(kProgramTitle);
}

void TSession::AddReport(const std::string& text)
{
    FView.AddReportLine(text);
}

void TSession::SetStatus(const std::string& text)
{
    FView.SetStatusText(text);
}

void TSession::ShowResult(const std::string& text)
{
    FView.ShowMessageWindow(text);
}

bool TSession::RepeatAllowed()
{
    // With a limit of 2, the first two calls raise FnRepeats to 1 and 2 and return true, and the
    // third returns false. A limit of 0 refuses the first repeat.
    if (FMaxRepeats && FnRepeats >= *FMaxRepeats)
        return false;
    ++FnRepeats;
    return true;
}

void TSession::EndRun(bool bSuccess, std::int32_t nCode, bool bRepeatLimit)
{
    FOutcome = TRunOutcome{bSuccess, nCode, bRepeatLimit};
    FKeepAwake.reset();  // the run is over, whatever its result
}

void TSession::EndRepeats(std::int32_t nCode)
{
    EndRun(false, nCode, true);
    const std::string text = RepeatLimitText(nCode, FMaxRepeats.value_or(0));
    AddReport(text);
    SetStatus(text);
    ShowResult(text);
}

void TSession::ShowErrorCode(std::int32_t nCode)
{
    const TErrorText t = ErrorCodeText(nCode, FView.PortText());
    // outputs is a bit mask: 3 gives the report line and the status bar, 0 shows nothing.
    if (t.outputs & outReport)
        AddReport(t.text);
    if (t.outputs & outStatus)
        SetStatus(t.text);
    if (t.outputs & outMessage)
        ShowResult(t.text);
}

std::string TSession::ImageHeaderText(const char* prefix, std::int32_t source) const
{
    TBl3FileHeader h;
    GetImageHeader(source, h);
    return Format("%s %s V%d.%.2d, %s, BL%s", prefix, ClassToStr(h.kelvo_class).c_str(),
                  h.kelvo_verH, h.kelvo_verL, PrintToStr(h.kelvo_print).c_str(),
                  BootloaderText(h).c_str());
}

// Only the completed, failed and repeat events end or restart a run; the others update what is
// shown and, for the vector table, a flag.
void TSession::WMWorkerEvent(std::int32_t event, std::int32_t value)
{
    switch (static_cast<TWorkerEventCode>(event)) {
    case kEvCompleted: {
        FnProgress = 100;
        FView.SetProgress(100);
        // Idle and the outcome come before ShowResult, which blocks until the user has closed the
        // message window.
        SetIdle();
        EndRun(true, 0);
        TBl3FileHeader h;
        GetImageHeader(gnImageIndex, h);
        const std::string text = CompletedText(h);
        AddReport(text);
        SetStatus(text);
        ShowResult(text);
        break;
    }
    case kEvProgress:
        AddReport(Format("Progress %d%%", value));
        // The report line above keeps the raw value: 120 is reported as 120% while the bar and the
        // title show 100.
        FnProgress = std::clamp(value, 0, 100);  // the bar's range
        FView.SetProgress(FnProgress);
        FView.SetAppTitle(Format("%d%%", FnProgress));
        break;
    case kEvFailed:
        // Idle is entered even when a repeat follows, as StartWorker makes the session busy again.
        SetIdle();
        FView.Beep();
        // RepeatAllowed counts the repeat as it grants it, so it must run once per failure; the
        // order of the condition keeps other codes from using up a repeat.
        if (ErrorRepeat(value) == kRepeatAtOnce && !RepeatAllowed()) {
            EndRepeats(value);
            break;
        }
        if (value == kErrCancelled && FbVectorTableSent)
            AddReport(kCancelAfterVectorTableText);
        ShowErrorCode(value);
        if (ErrorRepeat(value) == kRepeatAtOnce) {
            ++FCounts.repeatsProgramming;
            RestartKeepingCancel(0);
        }
        else
            EndRun(false, value);
        break;
    case kEvProgrammingError: {
        const std::string text = Format("Aborted because programming error at line %d !", value);
        AddReport(text);
        SetStatus(text);
        break;
    }
    case kEvConversionError:
        AddReport(ConversionErrorText(value));
        break;
    case kEvRepeat: {
        if (!RepeatAllowed()) {
            SetIdle();
            FView.Beep();
            // The event's value is a worker command and not an error code, so the code is named
            // here.
            EndRepeats(kErrNoAnswer);
            break;
        }
        ++FCounts.repeatsCommunication;
        SetStatus(kRepeatCommText);
        AddReport(kRepeatCommText);
        // The session stays busy during the pause, so the starting methods keep refusing until the
        // repeat has begun.
        FView.Pause(kRepeatPause);
        // The next worker starts with the command the event carries, unlike the fixed 0 after a
        // programming failure.
        RestartKeepingCancel(value);
        break;
    }
    case kEvIdentity:
        AddReport(Format("Class %d [%s]", value, ClassToStr(Code16(value)).c_str()));
        break;
    case kEvBootVersion:
        // Two bytes in one value: 258 (0x0102) is reported as "Version 1.2".
        AddReport(Format("Version %d.%d", (value >> 8) & 0xFF, value & 0xFF));
        break;
    case kEvPlatform:
        AddReport(Format("Platform %d [%s]", value, PlatformToStr(Code16(value)).c_str()));
        break;
    case kEvPrint:
        AddReport(Format("Print %d [%s]", value, PrintToStr(Code16(value)).c_str()));
        break;
    case kEvInfo:
        AddReport(Format("Info %d", value));
        break;
    case kEvClass:
        AddReport(Format("Update class %d [%s]", value, ClassToStr(Code16(value)).c_str()));
        break;
    case kEvImageChosen: {
        const std::string text = ImageHeaderText("Update", gnImageIndex);
        AddReport(text);
        SetStatus(text);
        break;
    }
    case kEvImageCompared:
        AddReport(ImageHeaderText("Check", value));
        break;
    case kEvFormat:
        AddReport("Format..");
        SetStatus("Format..");
        break;
    case kEvVectorTable:
        // Values other than 0 and 1 are ignored. Only 1 sets the flag, which adds a line to the
        // report if a cancel follows.
        if (value == 0)
            AddReport("Vector table is saved.");
        else if (value == 1) {
            FbVectorTableSent = true;
            AddReport("Vector table is programmed.");
        }
        break;
    }
    // Any other code is not a worker event and changes nothing.
}

std::string CompletedText(const TBl3FileHeader& h)
{
    return Format("Update %s V%d.%.2d succesfully completed.", ClassToStr(h.kelvo_class).c_str(),
                  h.kelvo_verH, h.kelvo_verL);
}
