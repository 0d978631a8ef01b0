/*
 * Runs one job on its own thread and exchanges 8-byte frames and text lines with the logger. Start
 * hands the object to a new thread, where Execute opens the port, runs DoWork and turns its
 * outcome into one final event. SendFrame and SendLine repeat TxRxFrame and TxRxLine until one
 * succeeds or the attempts run out. Failures that end the run travel as exceptions up to Execute.
 * Atomics and mutexes protect the state that other threads may touch: the cancel flag, the trace,
 * the port error and the thread list.
 */
#include "uCommThread.h"

#include "uKelvoFirmware.h"

#include <algorithm>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Only read here: if it is still set when a new run starts, the first null frame already throws
// kErrCancelled.
std::atomic<bool> gbCancel{false};
std::atomic<TLinkTrace*> gLinkTrace{nullptr};

TLinkTraceInstall::TLinkTraceInstall(TLinkTrace* trace) noexcept
{
    gLinkTrace = trace;
}

TLinkTraceInstall::~TLinkTraceInstall()
{
    // Stores null, not the trace that was there before, so two installs must not overlap.
    gLinkTrace = nullptr;
}

TCommThreadClass gCommThreadClass = nullptr;

namespace {

constexpr int kAttempts = 5;
constexpr auto kAttemptPause = std::chrono::milliseconds(100);
// Selects the all-zero frame in SendFrame, so 0xFF cannot be sent as an ordinary command.
constexpr std::uint8_t kNullFrameCmd = 0xFF;

std::mutex gPortErrorMutex;
std::string gsPortError;
int gnPortError = 0;

struct TWorkerThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;  // set by the thread as its last act
};

// The threads of the workers started and not yet joined. Never destroyed: the window may end
// while a worker runs (closed during a run), and a running std::thread destroyed at the
// program's end would end it with std::terminate.
struct TWorkerThreads {
    std::mutex mutex;
    std::vector<TWorkerThread> threads;
};

TWorkerThreads& WorkerThreads()
{
    static TWorkerThreads* const threads = new TWorkerThreads;
    return *threads;
}

void SetPortError(int code, std::string text)
{
    const std::lock_guard lock(gPortErrorMutex);
    gnPortError = code;
    gsPortError = std::move(text);
}

}  // namespace

std::string LastPortErrorText()
{
    const std::lock_guard lock(gPortErrorMutex);
    return gsPortError;
}

int LastPortErrorCode()
{
    const std::lock_guard lock(gPortErrorMutex);
    return gnPortError;
}

std::uint16_t MakeWord(std::uint8_t high, std::uint8_t low)
{
    // For example, high 200 and low 2 give 51202, which is 0xC802.
    return static_cast<std::uint16_t>(high * 256 + low);
}

TCommThread::TCommThread(TEventSink* hWindow, std::int32_t cmd, std::string sPort)
    : FCmd(cmd), FhWindow(hWindow), FsPort(std::move(sPort))
{
}

TCommThread::~TCommThread() = default;

void TCommThread::Start()
{
    TWorkerThreads& w = WorkerThreads();
    // Held until the new entry is in the list, so JoinWorkerThreads cannot miss a thread that is
    // just starting.
    const std::lock_guard lock(w.mutex);
    // The threads of earlier runs that have ended are joined here (at once), so that a long
    // session of the window keeps no handles of old runs.
    std::erase_if(w.threads, [](TWorkerThread& t) {
        if (!t.ended->load())
            return false;
        t.thread.join();
        return true;
    });
    w.threads.reserve(w.threads.size() + 1);  // no allocation can fail once the thread runs
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // Execute deletes the object, so the flag is captured separately and can still be set
    // afterwards.
    std::thread thread([this, ended] {
        Execute();
        ended->store(true);
    });
    w.threads.push_back({std::move(thread), std::move(ended)});
}

void JoinWorkerThreads()
{
    std::vector<TWorkerThread> threads;
    {
        TWorkerThreads& w = WorkerThreads();
        const std::lock_guard lock(w.mutex);
        // Taking the list out lets the joins run without the lock; a worker started after this
        // swap is not waited for.
        threads.swap(w.threads);
    }
    for (TWorkerThread& t : threads)
        t.thread.join();
}

void TCommThread::Execute()
{
    std::int32_t event = kEvFailed;
    std::int32_t value = kErrFatal;
    SetPortError(0, {});
    try {
        FhPort = OpenComPort(FsPort, 9600);
        if (!FhPort.IsOpen()) {
            SetPortError(ComLastError(), ComLastErrorText());
            throw EKelvo(kErrPortNotReady);
        }
        if (TLinkTrace* trace = gLinkTrace.load())
            trace->Note(LowLatencyText(ComLowLatency(FhPort.Handle())));
        ResetProgress();
        SendFrame(false, kNullFrameCmd);
        std::this_thread::sleep_for(kAttemptPause);
        SendFrame(false, kNullFrameCmd);
        std::this_thread::sleep_for(kAttemptPause);
        DoWork();
        event = kEvCompleted;
        value = FCmd;
    } catch (const EKelvo& e) {
        // Code 30 repeats after a pause, so it posts kEvRepeat with the command number; code 44
        // repeats at once and still goes out as kEvFailed with 44.
        const bool bRepeat = ErrorRepeat(e.iException) == kRepeatAfterPause;
        event = bRepeat ? kEvRepeat : kEvFailed;
        value = bRepeat ? FCmd : e.iException;
    } catch (...) {
        // An exception leaving the thread's function would end the program, so anything else is
        // caught here too.
        event = kEvFailed;
        value = kErrFatal;
    }
    // The port is closed before the final event, which is the thread's last act: the object
    // is gone by then, so only local copies are used.
    ClosePort();
    TEventSink* const sink = FhWindow;
    delete this;
    if (sink != nullptr)
        sink->Post(event, value);
}

// The exception passes straight through the attempt loops: a failed port call ends the run and is
// not tried again.
void TCommThread::RaisePortError(const char* sCall)
{
    SetPortError(ComLastError(), ComLastErrorText());
    throw EKelvo(kErrPortIo, sCall);
}

void TCommThread::Trace(bool bSent, const std::uint8_t* data, std::uint32_t count) const noexcept
{
    if (TLinkTrace* trace = gLinkTrace.load())
        trace->Bytes(bSent, data, count);
}

bool TCommThread::TxRxFrame(bool bExpectAnswer)
{
    const TComHandle h = FhPort.Handle();
    if (!ComClearError(h))
        RaisePortError("ClearCommError");
    // Drops bytes left from an earlier attempt, so that a late answer is not taken for the answer
    // to this frame.
    if (!ComPurge(h))
        RaisePortError("PurgeComm");
    std::uint32_t count = 0;
    if (!ComWrite(h, FTxBuffer, 8, count))
        RaisePortError("WriteFile");
    Trace(true, FTxBuffer, count);
    // A short write counts as a failed attempt here, whereas TxRxLine throws for it.
    if (count < 8)
        return false;
    if (!bExpectAnswer)
        return true;
    if (!ComRead(h, FRxBuffer, 8, count))
        RaisePortError("ReadFile");
    Trace(false, FRxBuffer, count);
    if (count < 8)
        return false;
    // Checked before the exception bit, so that a damaged byte leads to another attempt and does
    // not end the run.
    if (Crc8(FRxBuffer, 7) != FRxBuffer[7])
        return false;
    if ((FRxBuffer[0] & 0x20) != 0)
        throw EKelvo(kErrNotReady, "KELVO Exception!");
    return true;
}

// Builds the frame once and sends the same bytes up to five times. It returns true or throws,
// never false.
bool TCommThread::SendFrame(bool bExpectAnswer, std::uint8_t cmd, std::uint8_t b1, std::uint8_t b2,
                            std::uint8_t b3, std::uint8_t b4, std::uint8_t b5, std::uint8_t b6)
{
    if (cmd == kNullFrameCmd) {
        std::fill_n(FTxBuffer, 8, std::uint8_t{0});
    } else {
        // Command 0x05 goes out as 0x85; the last byte is a placeholder until the CRC of the first
        // seven replaces it.
        const std::uint8_t frame[8] = {
            static_cast<std::uint8_t>(cmd | 0x80), b1, b2, b3, b4, b5, b6, 0};
        std::copy_n(frame, 8, FTxBuffer);
        FTxBuffer[7] = Crc8(FTxBuffer, 7);
    }
    for (int attempt = 1;; ++attempt) {
        if (gbCancel.load())
            throw EKelvo(kErrCancelled);
        if (TxRxFrame(bExpectAnswer))
            return true;
        if (attempt == kAttempts)
            throw EKelvo(kErrNoAnswer);
        std::this_thread::sleep_for(kAttemptPause);
    }
}

bool TCommThread::TxRxLine(const std::string& line, std::uint8_t nAnswer)
{
    // Cleared first, so GetRxLine gives an empty text when no answer is expected.
    FRxCnt = 0;
    const TComHandle h = FhPort.Handle();
    if (!ComClearError(h))
        RaisePortError("ClearCommError");
    if (!ComPurge(h))
        RaisePortError("PurgeComm");
    // Counts are 8-bit, as the logger's lines are at most 139 characters.
    const std::uint32_t txCnt = line.size() % 256;
    // The fixed 11 characters are ':' and five hex pairs: length, two for the address, type and
    // checksum. With 64 data bytes this gives 2 * 64 + 11 = 139.
    const std::uint32_t rxCnt = (2u * nAnswer + 11u) % 256;
    std::uint32_t count = 0;
    if (!ComWrite(h, line.data(), txCnt, count))
        RaisePortError("WriteFile");
    Trace(true, reinterpret_cast<const std::uint8_t*>(line.data()), count);
    if (count != txCnt) {
        // No system call failed, so the code is 0 and only the text tells the reason.
        SetPortError(0, "line written short");
        throw EKelvo(kErrPortIo, "WriteFile <> txCnt");
    }
    if (nAnswer == 0)
        return true;
    if (!ComRead(h, FRxBuffer, rxCnt, count))
        RaisePortError("ReadFile");
    Trace(false, FRxBuffer, count);
    FRxCnt = static_cast<std::int32_t>(rxCnt);
    if (count == 0 || count < rxCnt)
        return false;
    // The hex pairs after ':' (length, address, type, data, checksum) must add up to zero.
    return HexBytesChecksum(reinterpret_cast<const char*>(FRxBuffer) + 1, rxCnt - 1, nAnswer + 5) ==
           0;
}

// After the fifth failure bRaise chooses between kErrNoAnswer and a false result. Cancelling and
// port errors throw in either case.
bool TCommThread::SendLine(const std::string& line, std::uint8_t nAnswer, bool bRaise)
{
    for (int attempt = 1;; ++attempt) {
        if (gbCancel.load())
            throw EKelvo(kErrCancelled);
        if (TxRxLine(line, nAnswer))
            return true;
        if (attempt == kAttempts) {
            if (bRaise)
                throw EKelvo(kErrNoAnswer);
            return false;
        }
        std::this_thread::sleep_for(kAttemptPause);
    }
}

std::string TCommThread::GetRxLine() const
{
    return std::string(reinterpret_cast<const char*>(FRxBuffer), static_cast<std::uint8_t>(FRxCnt));
}

void TCommThread::ReportProgress(std::int32_t done, std::int32_t total)
{
    // 64-bit: done * 99 must not overflow for large counts.
    std::int64_t p = total == 0 ? 0 : std::int64_t{done} * 99 / total;
    // 50 of 200 gives 4950 / 200 = 24. A finished count gives 99, not 100, as the end is told by
    // kEvCompleted.
    p = std::clamp<std::int64_t>(p, 0, 99);
    if (p != FnProgres) {
        FnProgres = static_cast<std::int32_t>(p);
        PostEvent(kEvProgress, FnProgres);
    }
}

void TCommThread::ResetProgress()
{
    // Posts nothing, and a following report of 0 per cent is not posted either, because the value
    // has not changed.
    FnProgres = 0;
}

void TCommThread::ClosePort()
{
    FhPort.Close();
}

// Serves events during the run; Execute posts the final one through its own copy of the sink,
// since the object is deleted by then.
void TCommThread::PostEvent(std::int32_t event, std::int32_t value) noexcept
{
    if (FhWindow != nullptr)
        FhWindow->Post(event, value);
}
