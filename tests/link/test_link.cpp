// The device link against the simulated logger: the same cases natively over a pty and, in the
// Windows build, under Wine through a COM port mapped to the simulator's pty.
#include "uCommThread.h"
#include "uSimFixture.h"
#include "uTestWatchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
constexpr std::int32_t kCmd = 7;

// Events as the window would get them, with what held when the final one arrived.
class TRecordingSink : public TEventSink {
public:
    explicit TRecordingSink(std::string port) : FPort(std::move(port)) {}

    void Post(std::int32_t event, std::int32_t value) noexcept override
    {
        const bool final = event == 0 || event == 10 || event == 13;
        // The port must be free again when the final event is posted: we can open it.
        const TComPort probe(final ? OpenComPort(FPort, 9600) : INVALID_COM_HANDLE);
        const std::lock_guard lock(FMutex);
        FEvents.push_back({event, value});
        if (final) {
            ++FFinals;
            FPortFreeAtFinal = probe.IsOpen();
        }
        FChanged.notify_all();  // under the lock: the test may destroy us once it has the final
    }

    // Waits for the final event; false when none came in time.
    bool WaitFinal(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(FMutex);
        return FChanged.wait_for(lock, timeout, [this] { return FFinals > 0; });
    }
    std::vector<TWorkerEvent> Events()
    {
        const std::lock_guard lock(FMutex);
        return FEvents;
    }
    int Finals()
    {
        const std::lock_guard lock(FMutex);
        return FFinals;
    }
    bool PortFreeAtFinal()
    {
        const std::lock_guard lock(FMutex);
        return FPortFreeAtFinal;
    }

private:
    std::string FPort;
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::vector<TWorkerEvent> FEvents;
    int FFinals = 0;
    bool FPortFreeAtFinal = false;
};

// A worker whose job is a test script; the exchanges are reached through it.
class TScriptedThread : public TCommThread {
public:
    using TScript = std::function<void(TScriptedThread&)>;
    TScriptedThread(TEventSink* sink, const std::string& port, TScript script)
        : TCommThread(sink, kCmd, port), FScript(std::move(script))
    {
    }
    using TCommThread::GetRxLine;
    using TCommThread::ReportProgress;
    using TCommThread::SendFrame;
    using TCommThread::SendLine;
    const std::uint8_t* RxFrame() const { return FRxBuffer; }
    std::int32_t RxCnt() const { return FRxCnt; }

protected:
    void DoWork() override { FScript(*this); }

private:
    TScript FScript;
};

// What a script saw; owned by the test, which outlives the worker.
struct TSeen {
    std::vector<std::string> lines;
    std::vector<bool> results;
    std::uint16_t word = 0;
};

struct TRun {
    std::vector<TWorkerEvent> events;
    std::vector<TSimTraceLine> trace;
    bool portFreeAtFinal = false;
};

// Runs one worker against a simulator with the flags; the script is its DoWork.
TRun RunWorker(const std::vector<std::string>& flags, TScriptedThread::TScript script,
               std::function<std::string(const std::string&)> portName = nullptr)
{
    TSimLogger sim(flags);
    const std::string port = portName ? portName(sim.Port()) : sim.Port();
    TRecordingSink sink(port);
    auto worker = std::make_unique<TScriptedThread>(&sink, port, std::move(script));
    worker->Start();
    worker.release();
    TRun run;
    {
        const TWaitingFor waiting("the worker's final event");
        EXPECT_TRUE(sink.WaitFinal(30s)) << "no final event";
    }
    sim.Stop();
    EXPECT_EQ(sink.Finals(), 1);
    run.events = sink.Events();
    run.trace = sim.Trace();
    run.portFreeAtFinal = sink.PortFreeAtFinal();
    return run;
}

const std::string kIdentify = "81 00 00 00 00 00 00 AA";
const std::string kNullFrame = "00 00 00 00 00 00 00 00";
const std::string kBegin = ":0100000531C9";
const std::string kInfo = ":0100000520DA";
const std::string kClassRead = ":01006005306A";  // 0xC802 on platform 16: block 0x0060
const std::string kEnd = ":0100000533C7";

void Identify(TScriptedThread& t)
{
    t.SendFrame(true, 1);
}

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override { gbCancel = false; }
    void TearDown() override { gbCancel = false; }
};

// ---- Frames ---------------------------------------------------------------------------------

struct TFrameCase {
    const char* name;
    std::vector<std::string> flags;
    TWorkerEvent final;
    std::size_t identifyAttempts;
};

void PrintTo(const TFrameCase& c, std::ostream* os)
{
    *os << c.name;
}

class FrameExchange : public LinkTest, public ::testing::WithParamInterface<TFrameCase> {};

TEST_P(FrameExchange, EndsWithTheRightEventAfterTheRightAttempts)
{
    const TFrameCase& c = GetParam();
    const TRun run = RunWorker(c.flags, Identify);
    ASSERT_FALSE(run.events.empty());
    EXPECT_EQ(run.events.back().event, c.final.event);
    EXPECT_EQ(run.events.back().value, c.final.value);
    EXPECT_TRUE(run.portFreeAtFinal);
    // Two null frames open every run, then the attempts at the identify frame.
    const auto received = TraceLines(run.trace, "RX");
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[0].text, kNullFrame);
    EXPECT_EQ(received[1].text, kNullFrame);
    // 100 ms after each null frame. The simulator stamps arrivals, which a loaded machine delays
    // by tens of milliseconds either way: 70 still tells the pause from none (8 ms on the wire).
    EXPECT_GE(received[1].ms - received[0].ms, 70);
    EXPECT_EQ(TraceLines(run.trace, "RX", kIdentify).size(), c.identifyAttempts);
}

INSTANTIATE_TEST_SUITE_P(
    Link, FrameExchange,
    ::testing::Values(TFrameCase{"AnsweredAtOnce", {}, {0, kCmd}, 1},
                      TFrameCase{"BadCrcCountsAsNoAnswer", {"--bad-crc", "2"}, {0, kCmd}, 3},
                      TFrameCase{"SilentLoggerGivesCode30AsEvent13", {"--silent"}, {13, kCmd}, 5},
                      TFrameCase{"NeverAValidCrcGivesCode30", {"--bad-crc", "-1"}, {13, kCmd}, 5},
                      TFrameCase{"ExceptionBitGivesCode41AtOnce", {"--exception"}, {10, 41}, 1}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(LinkTest, SilentLoggerIsAskedFiveTimesAboutThreeHundredMillisecondsApart)
{
    const TRun run = RunWorker({"--silent"}, Identify);
    const auto attempts = TraceLines(run.trace, "RX", kIdentify);
    ASSERT_EQ(attempts.size(), 5u);
    // Each attempt waits 208 ms for its answer, then 100 ms. The simulator stamps arrivals, which
    // a loaded machine delays by tens of milliseconds either way: 250 still tells the pause from
    // none (208); the upper bound is generous.
    for (std::size_t i = 1; i < attempts.size(); ++i) {
        EXPECT_GE(attempts[i].ms - attempts[i - 1].ms, 250) << "attempt " << i + 1;
        EXPECT_LT(attempts[i].ms - attempts[i - 1].ms, 2000) << "attempt " << i + 1;
    }
    EXPECT_TRUE(TraceLines(run.trace, "TX").empty());
}

TEST_F(LinkTest, AnswerFrameReachesTheJob)
{
    TSeen seen;
    const TRun run =
        RunWorker({"--class", "0x1234", "--bl-version", "0x0302"}, [&seen](TScriptedThread& t) {
            t.SendFrame(true, 1);
            seen.word = MakeWord(t.RxFrame()[2], t.RxFrame()[3]);
            seen.results.push_back(MakeWord(t.RxFrame()[4], t.RxFrame()[5]) == 0x0302);
            // A frame without an answer succeeds once written; nothing is read.
            seen.results.push_back(t.SendFrame(false, 2, 0x81));
        });
    EXPECT_EQ(run.events.back().event, 0);
    EXPECT_EQ(seen.word, 0x1234);
    EXPECT_EQ(seen.results, (std::vector<bool>{true, true}));
    const auto received = TraceLines(run.trace, "RX");
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[3].text.substr(0, 5), "82 81");
}

// ---- The thread's end ---------------------------------------------------------------------

// Set when a worker's thread ends: the destructor of a thread_local object runs after the
// thread's final event, and here takes long enough that nothing else waits for it by chance.
std::atomic<bool> gbThreadEnded{false};
struct TThreadEndMark {
    ~TThreadEndMark()
    {
        std::this_thread::sleep_for(2s);
        gbThreadEnded = true;
    }
};

TEST_F(LinkTest, JoinWorkerThreadsWaitsUntilTheThreadsHaveEnded)
{
    gbThreadEnded = false;
    const TRun run = RunWorker({}, [](TScriptedThread& t) {
        thread_local TThreadEndMark mark;
        (void)mark;
        Identify(t);
    });
    ASSERT_FALSE(run.events.empty());
    EXPECT_EQ(run.events.back().event, 0);
    JoinWorkerThreads();
    EXPECT_TRUE(gbThreadEnded) << "a worker's thread still ran after JoinWorkerThreads";
}

// ---- Cancel ---------------------------------------------------------------------------------

// Sets the cancel flag once the n-th frame has been written.
class TCancelAfter : public TLinkTrace {
public:
    explicit TCancelAfter(int frames) : FLeft(frames) {}
    void Bytes(bool bSent, const std::uint8_t*, std::size_t count) noexcept override
    {
        if (bSent && count == 8 && --FLeft == 0)
            gbCancel = true;
    }

private:
    std::atomic<int> FLeft;
};

struct TCancelCase {
    const char* name;
    int framesBeforeCancel;  // 0: set before the run starts
    std::size_t framesSent;
};

void PrintTo(const TCancelCase& c, std::ostream* os)
{
    *os << c.name;
}

class Cancel : public LinkTest, public ::testing::WithParamInterface<TCancelCase> {};

TEST_P(Cancel, EndsTheRunWithCode20AtTheNextAttempt)
{
    const TCancelCase& c = GetParam();
    TCancelAfter cancel(c.framesBeforeCancel);
    if (c.framesBeforeCancel == 0)
        gbCancel = true;
    const TLinkTraceInstall traceHook(c.framesBeforeCancel == 0 ? nullptr : &cancel);
    const TRun run = RunWorker({}, [](TScriptedThread& t) {
        t.SendFrame(true, 1);
        t.SendFrame(true, 1);
    });
    ASSERT_FALSE(run.events.empty());
    EXPECT_EQ(run.events.back().event, 10);
    EXPECT_EQ(run.events.back().value, 20);
    EXPECT_TRUE(run.portFreeAtFinal);
    EXPECT_EQ(TraceLines(run.trace, "RX").size(), c.framesSent);
}

INSTANTIATE_TEST_SUITE_P(Link, Cancel,
                         ::testing::Values(TCancelCase{"BeforeTheFirstNullFrame", 0, 0},
                                           TCancelCase{"BetweenTheNullFrames", 1, 1},
                                           TCancelCase{"BetweenExchanges", 3, 3}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ---- Port failures --------------------------------------------------------------------------

TEST_F(LinkTest, PortThatCannotBeOpenedGivesCode10AndNoFrame)
{
    struct TCase {
        const char* name;
        bool holdPort;       // another user has it open
        const char* suffix;  // appended to the port name: a port that does not exist
    };
    for (const TCase& c : {TCase{"held by another user", true, ""}, TCase{"missing", false, "x"}}) {
        SCOPED_TRACE(c.name);
        if (c.holdPort && SimUnderWine())
            continue;  // Wine's COM ports do not enforce share mode 0
        TComPort held;
        bool ran = false;
        const TRun run = RunWorker(
            {}, [&ran](TScriptedThread&) { ran = true; },
            [&](const std::string& port) {
                if (c.holdPort)
                    held = OpenComPort(port, 9600);
                EXPECT_EQ(held.IsOpen(), c.holdPort);
                return port + c.suffix;
            });
        ASSERT_FALSE(run.events.empty());
        EXPECT_EQ(run.events.back().event, 10);
        EXPECT_EQ(run.events.back().value, 10);
        EXPECT_FALSE(ran);
        EXPECT_TRUE(TraceLines(run.trace, "RX").empty());
        EXPECT_FALSE(LastPortErrorText().empty());
    }
}

TEST_F(LinkTest, PortThatVanishesMidRunGivesCode11)
{
    const TRun run =
        RunWorker({"--start-in-bootloader", "--hang-up-after", "1"}, [](TScriptedThread& t) {
            t.SendLine(kBegin, 1, true);
            std::string block = ":40014800" + std::string(128, '0');
            block += "77";                // 0x40 + 0x01 + 0x48 = 0x89; -0x89 = 0x77
            t.SendLine(block, 64, true);  // answered, then the logger hangs up
            t.SendLine(block, 64, true);
        });
    ASSERT_FALSE(run.events.empty());
    EXPECT_EQ(run.events.back().event, 10);
    EXPECT_EQ(run.events.back().value, 11);
    EXPECT_FALSE(LastPortErrorText().empty());
}

TEST_F(LinkTest, OtherExceptionsGiveCode0)
{
    const TRun run =
        RunWorker({}, [](TScriptedThread&) { throw std::runtime_error("out of luck"); });
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(run.events.back().event, 10);
    EXPECT_EQ(run.events.back().value, 0);
    EXPECT_TRUE(run.portFreeAtFinal);
}

// ---- Lines ----------------------------------------------------------------------------------

TEST_F(LinkTest, LinesReadExactlyTheExpectedLengthAndNothingForNoAnswer)
{
    TSeen seen;
    const TRun run = RunWorker({"--start-in-bootloader"}, [&seen](TScriptedThread& t) {
        for (const auto& [line, nAnswer] :
             {std::pair{kBegin, 1}, {kInfo, 6}, {kClassRead, 64}, {kEnd, 0}}) {
            seen.results.push_back(t.SendLine(line, static_cast<std::uint8_t>(nAnswer), true));
            seen.lines.push_back(t.GetRxLine());
        }
    });
    EXPECT_EQ(run.events.back().event, 0);
    EXPECT_EQ(seen.results, (std::vector<bool>{true, true, true, true}));
    ASSERT_EQ(seen.lines.size(), 4u);
    EXPECT_EQ(seen.lines[0], ":0100000001FE");
    EXPECT_EQ(seen.lines[1], ":06000000001000120000D8");  // platform 16, print 18, info 0
    ASSERT_EQ(seen.lines[2].size(), 139u);
    EXPECT_EQ(seen.lines[2].substr(0, 13),
              ":40006000"
              "2766");  // class 26151, low byte first
    EXPECT_EQ(seen.lines[3], "");
    // Each line went out once, without a terminator.
    for (const std::string& line : {kBegin, kInfo, kClassRead, kEnd})
        EXPECT_EQ(TraceLines(run.trace, "RX", line).size(), 1u) << line;
    EXPECT_TRUE(TraceLines(run.trace, "RX?").empty());
}

TEST_F(LinkTest, BadRecordChecksumCountsAsNoAnswer)
{
    struct TCase {
        const char* badAnswers;
        bool result;
        std::size_t attempts;
    };
    for (const TCase& c : {TCase{"2", true, 3}, TCase{"-1", false, 5}}) {
        SCOPED_TRACE(c.badAnswers);
        TSeen seen;
        const TRun run = RunWorker(
            {"--start-in-bootloader", "--bad-checksum", c.badAnswers},
            [&seen](TScriptedThread& t) { seen.results.push_back(t.SendLine(kInfo, 6, false)); });
        EXPECT_EQ(run.events.back().event, 0);
        EXPECT_EQ(seen.results, std::vector<bool>{c.result});
        EXPECT_EQ(TraceLines(run.trace, "RX", kInfo).size(), c.attempts);
    }
}

TEST_F(LinkTest, LineWithoutAnswerAfterFiveAttemptsRaisesCode30OnlyWhenAsked)
{
    TSeen seen;
    const TRun run =
        RunWorker({"--start-in-bootloader", "--no-info-answer"}, [&seen](TScriptedThread& t) {
            seen.results.push_back(t.SendLine(kInfo, 6, false));
            t.SendLine(kInfo, 6, true);
        });
    EXPECT_EQ(seen.results, std::vector<bool>{false});
    EXPECT_EQ(run.events.back().event, 13);
    EXPECT_EQ(run.events.back().value, kCmd);
    EXPECT_EQ(TraceLines(run.trace, "RX", kInfo).size(), 10u);
}

// ---- The port alone -------------------------------------------------------------------------

TEST_F(LinkTest, ReadOnASilentLineReturnsNothingAfterAboutTwoHundredMilliseconds)
{
    TSimLogger sim({"--silent"});
    TComPort port(OpenComPort(sim.Port(), 9600));
    ASSERT_TRUE(port.IsOpen()) << ComLastErrorText();
    // Exclusive: a second open fails while the first holds the port (Wine does not enforce it).
    const TComPort second(OpenComPort(sim.Port(), 9600));
    if (!SimUnderWine()) {
        EXPECT_FALSE(second.IsOpen());
    }
    std::uint8_t frame[8];
    std::uint32_t received = 99;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ComRead(port.Handle(), frame, 8, received));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(received, 0u);
    EXPECT_GE(waited, 195ms);
    EXPECT_LT(waited, 2s);
}

// The Windows forms of a port's name ("\\\\.\\COM3", "COM3:") open the same port as "COM3".
TEST_F(LinkTest, WindowsFormsOfAPortNameReachTheLogger)
{
    if (!SimUnderWine())
        GTEST_SKIP() << "Windows port names";
    const std::pair<std::string, std::string> forms[] = {
        {"\\\\.\\", ""}, {"", ":"}, {"\\\\?\\", ""}};
    for (const auto& [before, after] : forms) {
        SCOPED_TRACE(before + "COMn" + after);
        const TRun run =
            RunWorker({}, Identify, [&](const std::string& port) { return before + port + after; });
        ASSERT_FALSE(run.events.empty());
        EXPECT_EQ(run.events.back().event, 0) << LastPortErrorText();
        EXPECT_EQ(TraceLines(run.trace, "RX", kIdentify).size(), 1u);
    }
}

// ---- Progress -------------------------------------------------------------------------------

TEST(ReportProgress, PostsChangedPercentagesOnly)
{
    TEventQueue queue;
    TScriptedThread t(&queue, "unused", nullptr);
    const std::pair<std::int32_t, std::int32_t> calls[] = {
        {0, 0}, {1, 3}, {1, 3}, {2, 3}, {3, 3}, {5, 3}, {-1, 3}, {0, 0}, {2147483647, 2147483647}};
    for (const auto& [done, total] : calls)
        t.ReportProgress(done, total);
    std::vector<std::int32_t> posted;
    while (const auto e = queue.TryPop()) {
        EXPECT_EQ(e->event, 1);
        posted.push_back(e->value);
    }
    // Total 0 gives 0, which is not posted while 0 was the last; 1 of 3 is 33, done = total 99,
    // beyond total stays 99, below 0 gives 0, and large counts do not overflow.
    EXPECT_EQ(posted, (std::vector<std::int32_t>{33, 66, 99, 0, 99}));
}

TEST(MakeWord, HighByteFirst)
{
    EXPECT_EQ(MakeWord(0x66, 0x27), 26151);
    EXPECT_EQ(MakeWord(0xFF, 0xFF), 0xFFFF);
}

}  // namespace
