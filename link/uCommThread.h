// TCommThread: the worker thread that talks to the logger over the serial port.
// It opens the port, sends two null frames, runs DoWork, closes the port, frees itself and, as
// its last act, posts exactly one final event (kEvCompleted, kEvFailed or kEvRepeat).
#pragma once

#include "uExceptions1V0.h"
#include "uKelvoCodes.h"
#include "uRS232.h"
#include "uWorkerEvents.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Set by the window to cancel a run; the worker polls it before every exchange attempt.
extern std::atomic<bool> gbCancel;

// The operating system's reason for the last port failure of the latest run (error codes 10
// and 11), e.g. "Device or resource busy"; empty when that run had none. Any thread may ask.
std::string LastPortErrorText();
// The system's number for the same failure (errno; GetLastError on Windows), 0 when none.
int LastPortErrorCode();

// Sees every byte the link writes and every read's result, on the worker thread. Install it
// before a run and remove it after; off (nullptr) by default.
class TLinkTrace {
public:
    virtual ~TLinkTrace() = default;
    // bSent: bytes written to the logger; otherwise the bytes one read returned (count 0 when
    // nothing arrived before the read's time-out).
    virtual void Bytes(bool bSent, const std::uint8_t* data, std::size_t count) noexcept = 0;
    // A line about the port, e.g. whether its driver granted low latency.
    virtual void Note(const std::string& text) noexcept { static_cast<void>(text); }
};
extern std::atomic<TLinkTrace*> gLinkTrace;

// Installs a trace for its lifetime and removes it when it ends, whichever way the run ends.
// A null trace leaves the link untraced. Create it before the worker starts.
class TLinkTraceInstall {
public:
    explicit TLinkTraceInstall(TLinkTrace* trace) noexcept;
    ~TLinkTraceInstall();
    TLinkTraceInstall(const TLinkTraceInstall&) = delete;
    TLinkTraceInstall& operator=(const TLinkTraceInstall&) = delete;
};

// A 16-bit value from two bytes: high * 256 + low.
std::uint16_t MakeWord(std::uint8_t high, std::uint8_t low);

class TCommThread {
public:
    TCommThread(TEventSink* hWindow, std::int32_t cmd, std::string sPort);
    TCommThread(const TCommThread&) = delete;
    TCommThread& operator=(const TCommThread&) = delete;
    virtual ~TCommThread();

    // Starts the thread. From then on the object belongs to the thread, which deletes it
    // before posting its final event: the creator must not touch it after Start. The thread
    // is joined by JoinWorkerThreads, or by a later Start once it has ended.
    void Start();

protected:
    virtual void DoWork() = 0;

    bool TxRxFrame(bool bExpectAnswer);
    bool SendFrame(bool bExpectAnswer, std::uint8_t cmd, std::uint8_t b1 = 0, std::uint8_t b2 = 0,
                   std::uint8_t b3 = 0, std::uint8_t b4 = 0, std::uint8_t b5 = 0,
                   std::uint8_t b6 = 0);
    bool TxRxLine(const std::string& line, std::uint8_t nAnswer);
    bool SendLine(const std::string& line, std::uint8_t nAnswer, bool bRaise);
    std::string GetRxLine() const;
    void ReportProgress(std::int32_t done, std::int32_t total);
    void ResetProgress();
    void ClosePort();
    void PostEvent(std::int32_t event, std::int32_t value) noexcept;

    std::int32_t FCmd;
    std::uint8_t FTxBuffer[1501] = {};
    std::uint8_t FRxBuffer[1501] = {};
    std::int32_t FRxCnt = 0;
    TEventSink* FhWindow;
    std::string FsPort;
    TComPort FhPort;  // the open port; closed by ClosePort or at the latest by the destructor
    std::int32_t FnProgres = 0;

private:
    void Execute();
    [[noreturn]] void RaisePortError(const char* sCall);
    void Trace(bool bSent, const std::uint8_t* data, std::uint32_t count) const noexcept;
};

// Waits until the thread of every worker started so far has ended. A worker's final event is
// its last act, but its thread runs on a moment after it (its own end, the C++ runtime's clean-up
// of it): a program that ends on that event (the console program) waits here first, so that
// no thread of its own still runs while the process ends.
void JoinWorkerThreads();

// Creates a worker of the class that gCommThreadClass names and starts it.
using TCommThreadClass = void (*)(TEventSink* hWindow, std::int32_t cmd, const std::string& sPort);
extern TCommThreadClass gCommThreadClass;

template <class T>
void CreateCommThread(TEventSink* hWindow, std::int32_t cmd, const std::string& sPort)
{
    // Owned here until the thread runs: a thread that cannot start leaks nothing.
    auto worker = std::make_unique<T>(hWindow, cmd, sPort);
    worker->Start();
    worker.release();  // the running thread owns and deletes it
}
