// The main window's behaviour without pixels: busy and idle, the questions of "Update" and of
// closing, the start of a worker, the reaction to every worker event, the texts of the error
// codes and the start-up option steps. The Win32 main window, the console program and the tests
// each implement TSessionView; TSession holds the one implementation they share.
// Everything here runs on the user-interface thread (the console's main loop).
#pragma once

#include "uKeepAwake.h"
#include "uVersion.h"
#include "uWorkerEvents.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct TBl3FileHeader;
struct TImageFile;

// Window caption and application title in the idle state.
inline constexpr const char* kProgramTitle = "VEMTRA Firmware Update v" VEMTRA_RELEASE_DATE;

// The questions. "\r\n" is a line break.
inline constexpr const char* kAskFormat =
    "This update clears all measurements!\r\nDo you really continue ?";
inline constexpr const char* kAskNoSave =
    "Do you save your measurements ?\r\nDo you really continue without saving ?";
inline constexpr const char* kAskClose =
    "The update is not finished!\r\nDo you really close the program ?";

// The report line before "Process cancelled!" when the cancel came after the vector table was
// sent (during the restart check or the format): the new firmware is complete.
inline constexpr const char* kCancelAfterVectorTableText =
    "The vector table was programmed before the cancel: the logger holds the new firmware.";

// Pause of the window thread before a run is repeated after a communication failure (event 13).
inline constexpr std::chrono::milliseconds kRepeatPause{1500};

// What the session shows and asks. Every call comes from the user-interface thread.
class TSessionView {
public:
    virtual ~TSessionView() = default;

    // Report window: remove every line / append one line (the view puts the time stamp in front).
    virtual void ClearReport() = 0;
    virtual void AddReportLine(const std::string& sLine) = 0;
    // Status bar text and its hint.
    virtual void SetStatusText(const std::string& text) = 0;
    // The message window: shows text and returns when the user has closed it.
    virtual void ShowMessageWindow(const std::string& text) = 0;
    // Progress bar position, 0 to 100.
    virtual void SetProgress(std::int32_t position) = 0;
    // Busy: "Update" disabled, "Close" hidden, "Cancel" shown in its place, port box disabled,
    // hourglass cursor. Idle: the reverse.
    virtual void SetBusyState(bool bBusy) = 0;
    // The application title (the taskbar button's text).
    virtual void SetAppTitle(const std::string& title) = 0;
    // The system's default sound.
    virtual void Beep() = 0;
    // A confirmation question with "Yes" and "No"; true only on Yes.
    virtual bool Confirm(const std::string& question) = 0;
    // The port box: its current text, and its list (replaced whole; selectFirst selects entry 0,
    // which makes it the box's text; an empty list leaves the text as it is).
    virtual std::string PortText() const = 0;
    virtual void SetPortList(const std::vector<std::string>& ports, bool bSelectFirst) = 0;
    // Whether "Read info only" is ticked.
    virtual bool ReadInfoOnlyChecked() const = 0;
    // Start-up: internal mode decided and gnFileMode set; show "Read info only" (unticked) only in
    // internal mode, and "File" / "File version" only when gnFileMode is 2.
    virtual void ApplyMode(bool bInternalMode, std::int32_t nFileMode) = 0;
    // Where the worker posts its events (PostMessageW to the window, or a queue).
    virtual TEventSink& WorkerEventSink() = 0;
    // Blocks the user-interface thread for d (the repeat pause of event 13). Tests override it.
    virtual void Pause(std::chrono::milliseconds d);
};

// How the last run of the session ended, for callers that need it (the console's exit status).
struct TRunOutcome {
    bool bSuccess = false;        // event 0 arrived
    std::int32_t nErrorCode = 0;  // the code of event 10, or 30 / 44 when the repeat limit ended it
    bool bRepeatLimit = false;    // ended because the repeat limit was reached
};

// The runs since the user's last start: each StartWorker is one (a repeat starts the next), and
// the repeats by cause, one per "Repeat because ..." line of the report.
struct TRunCounts {
    std::int32_t runs = 0;
    std::int32_t repeatsCommunication = 0;  // after code 30, the logger stopped answering
    std::int32_t repeatsProgramming = 0;    // after code 44, a read-back differed
};

class TSession {
public:
    explicit TSession(TSessionView& view);
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    // Start-up steps: internal mode (IsInternalMode), the options of params (command-line
    // parameters without the program path, see GetCmdOption), the view's mode, the port list
    // with its entry 0 selected, the start-up status text ("F" with formatting on) and idle.
    void FormCreate(const std::vector<std::string>& params);

    // The question that "Update" asks before it starts, or none (internal mode, formatting off).
    std::optional<std::string> UpdateQuestion() const;

    // The "Update" button: its question, then LoadImageFile("") and StartWorker(0).
    // Returns whether a worker was started (false on No, or while busy).
    bool btnProgClick();
    // The "File" button after a file was chosen: reads the file whole, then LoadImageFile with it
    // and StartWorker(0), without a question. A file that cannot be opened or read, or a header
    // that does not convert, throws (EInOutError, EConvertError: what() is the text to show), a
    // file that is no image or can never be programmed throws EImageFileError (ImageRefusal gives
    // the text to show), each with nothing changed: the report, the image selection and source 0
    // stay as they were and no worker starts. Refused (false) while busy: at most one worker, and
    // the image selection must not change under a running worker.
    bool StartWithImageFile(const std::filesystem::path& name);
    // The same with a file already read (ReadImageFile), for a caller that checks it earlier.
    bool StartWithImage(TImageFile image);
    // The "Cancel" button: sets gbCancel; nothing else.
    void btnCancelClick();
    // Closing the window: true when it may close (idle, or Yes to the close question).
    bool FormCloseQuery();

    // "File version" after a file was chosen: reads only the header of name and makes it the
    // header of image source 0, selected (source 0's lines stay as they are). False, with nothing
    // changed, when no such file exists. A header that cannot be read changes nothing either: it
    // throws EInOutError (the file cannot be opened or read) or EConvertError (a value does not
    // convert), whose what() is the text to show.
    bool ReadFileVersion(const std::filesystem::path& name);

    // Prepare a run: clear the report, select no image, install image as source 0, selected,
    // when one is given, take the port box's text.
    void LoadImageFile(std::optional<TImageFile> image);
    // Enter the busy state and create a worker of gCommThreadClass for cmd on FPort.
    void StartWorker(std::int32_t cmd);
    // Enter the idle state.
    void SetIdle();

    // The reaction to one worker event; unknown codes change nothing.
    void WMWorkerEvent(std::int32_t event, std::int32_t value);

    // The three outputs: report line, status bar, message window.
    void AddReport(const std::string& text);
    void SetStatus(const std::string& text);
    void ShowResult(const std::string& text);

    // Repeats after code 30 / 44: unlimited by default (the window); with a limit, the run that
    // would be the limit + 1st repeat is not started and the session goes idle with that code.
    void SetMaxRepeats(std::optional<std::int32_t> maxRepeats) { FMaxRepeats = maxRepeats; }

    bool IsBusy() const { return FbBusy; }
    const std::string& Port() const { return FPort; }
    std::int32_t ProgressPosition() const { return FnProgress; }
    bool IsInternal() const { return FbInternalMode; }
    const std::optional<TRunOutcome>& LastOutcome() const { return FOutcome; }
    const TRunCounts& Counts() const { return FCounts; }

private:
    bool RepeatAllowed();
    // A repeat after code 30 or 44: StartWorker(cmd), with a Cancel pressed before it kept, so
    // that the new run ends at its first exchange.
    void RestartKeepingCancel(std::int32_t cmd);
    void EndRun(bool bSuccess, std::int32_t nCode, bool bRepeatLimit = false);
    void EndRepeats(std::int32_t nCode);
    void ShowErrorCode(std::int32_t nCode);
    std::string ImageHeaderText(const char* prefix, std::int32_t source) const;

    TSessionView& FView;
    std::string FPort;    // port name for the next worker
    bool FbBusy = false;  // a worker runs
    bool FbInternalMode = false;
    std::int32_t FnProgress = 0;     // the progress bar's position
    std::int32_t FnRepeats = 0;      // repeats since the user's last start
    TRunCounts FCounts;              // the same, by cause, and the runs started
    bool FbVectorTableSent = false;  // this worker has sent the vector table (event 40, 1)
    std::optional<std::int32_t> FMaxRepeats;
    std::optional<TRunOutcome> FOutcome;
    std::unique_ptr<TKeepAwake> FKeepAwake;  // held while busy, repeats included
};

// The final text of a successful update of the image whose header is h.
std::string CompletedText(const TBl3FileHeader& h);

// Internal mode: the stored value "intern" (platform settings) equals the build's access code.
bool IsInternalMode();

// The option steps of start-up on params (parameters without the program path): in internal
// mode cc:, cf:, cp: and f:, in every mode mf:. Sets the option globals and gnFileMode.
void ApplyCmdOptions(bool bInternalMode, const std::vector<std::string>& params);
