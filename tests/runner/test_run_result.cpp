// The run's result: what the recorder makes of a run's events as the session reacts to them, and
// its JSON form read back.
#include "RecordingView.h"

#include "uFWVersions.h"
#include "uJobOptions.h"
#include "uRunRecorder.h"
#include "uRunResult.h"
#include "uSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

std::vector<TFakeStart> gFakeStarts;

namespace {

void NoWorker(TEventSink*, std::int32_t, const std::string&) {}

struct TEvent {
    std::int32_t event, value;
};

// The events of a logger in its application, switched into its BL3 bootloader, identified.
const std::vector<TEvent> kIdentified = {{20, 26151}, {21, 0x0105}, {20, 0xC802}, {21, 0x0300},
                                         {22, 16},    {23, 18},     {24, 7},      {25, 26151}};
// Then the image chosen, programmed, the vector table last, and the restart check.
const std::vector<TEvent> kProgrammed = {{26, 0}, {1, 50}, {40, 0}, {1, 99}, {40, 1}, {20, 26151}};

std::vector<TEvent> Join(std::initializer_list<std::vector<TEvent>> parts)
{
    std::vector<TEvent> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct TCase {
    const char* name;
    std::vector<TEvent> events;
    std::optional<std::int32_t> maxRepeats;
    // What the result must say.
    TRunOutcomeKind outcome;
    std::optional<std::int32_t> code;
    std::int32_t communication, programming;
    std::optional<std::int32_t> classAfterRestart;
    bool bVectorTableSent;
    std::optional<std::int32_t> identity;  // the last run's first identity
    bool bLeftInBootloader;
};

// The repeat lines the report holds: what the result's counts must equal.
int ReportLines(const TRecordingView& view, const std::string& text)
{
    return static_cast<int>(std::count(view.calls.begin(), view.calls.end(), "R:" + text));
}

class RunRecorder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSessionGlobals(&NoWorker);
        view.onPause = nullptr;
        recorder.emplace("COM7", std::nullopt);
    }
    // Starts a run and plays events through the session and the recorder, as the console does.
    TRunResult Play(const std::vector<TEvent>& events, std::optional<std::int32_t> maxRepeats,
                    bool bReadInfoOnly = false)
    {
        session.SetMaxRepeats(maxRepeats);
        EXPECT_TRUE(session.btnProgClick());
        for (const TEvent& e : events) {
            if (!session.IsBusy())
                break;
            session.WMWorkerEvent(e.event, e.value);
            recorder->OnEvent(e.event, e.value, session.Counts());
        }
        EXPECT_FALSE(session.IsBusy());
        return recorder->Finish(session.LastOutcome().value_or(TRunOutcome{}), bReadInfoOnly,
                               "text", 0, 1.0);
    }

    TRecordingView view;
    TSession session{view};
    std::optional<TRunRecorder> recorder;
};

TEST_F(RunRecorder, ResultsFollowTheRunAsTheReportTellsIt)
{
    const std::vector<TCase> cases = {
        {"updated", Join({kIdentified, kProgrammed, {{0, 0}}}), std::nullopt,
         TRunOutcomeKind::Success, 0, 0, 0, 26151, true, 26151, false},
        // A read-back that differs repeats at once; the repeat's bootloader identity is not the
        // class after the restart.
        {"programming error, then updated",
         Join({kIdentified, {{26, 0}, {1, 10}, {11, 40}, {10, 44}}, {{20, 0xC802}, {21, 0x0300}},
               kProgrammed, {{0, 0}}}),
         std::nullopt, TRunOutcomeKind::Success, 0, 0, 1, 26151, true, 0xC802, false},
        {"programming errors up to the limit",
         Join({kIdentified, {{26, 0}, {11, 3}, {10, 44}, {20, 0xC802}, {26, 0}, {11, 3},
                             {10, 44}, {20, 0xC802}, {26, 0}, {11, 3}, {10, 44}}}),
         2, TRunOutcomeKind::Failed, 44, 0, 2, std::nullopt, false, 0xC802, true},
        // A logger that stops answering: repeats after the pause, up to the limit.
        {"silent logger", {{13, 0}, {13, 0}, {13, 0}}, 2, TRunOutcomeKind::Failed, 30, 2, 0,
         std::nullopt, false, std::nullopt, false},
        {"both causes", Join({kIdentified, {{13, 0}}, kIdentified, {{26, 0}, {10, 44}},
                              kIdentified, kProgrammed, {{0, 0}}}),
         std::nullopt, TRunOutcomeKind::Success, 0, 1, 1, 26151, true, 26151, false},
        // The restart check fails after a communication repeat: the class read before the
        // repeat's vector table is not taken.
        {"restart check repeated", Join({kIdentified, kProgrammed, {{13, 0}}, {{20, 0xC802}}, {{10, 45}}}),
         std::nullopt, TRunOutcomeKind::Failed, 45, 1, 0, std::nullopt, true, 0xC802, true},
        {"cancelled in the transfer", Join({kIdentified, {{26, 0}, {1, 30}, {10, 20}}}),
         std::nullopt, TRunOutcomeKind::Cancelled, 20, 0, 0, std::nullopt, false, 26151, true},
        {"unplugged in the transfer", Join({kIdentified, {{26, 0}, {1, 30}, {10, 11}}}),
         std::nullopt, TRunOutcomeKind::Failed, 11, 0, 0, std::nullopt, false, 26151, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        view.calls.clear();
        recorder.emplace("COM7", std::nullopt);
        const TRunResult r = Play(c.events, c.maxRepeats);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.repeatsCommunication, c.communication);
        EXPECT_EQ(r.repeatsProgramming, c.programming);
        EXPECT_EQ(r.repeatsCommunication,
                  ReportLines(view, "Repeat update because communication error!"));
        EXPECT_EQ(r.repeatsProgramming, ReportLines(view, "Repeat because programming error!"));
        EXPECT_EQ(r.logger.classAfterRestart ? std::optional(r.logger.classAfterRestart->code)
                                             : std::nullopt,
                  c.classAfterRestart);
        EXPECT_EQ(r.bVectorTableSent, c.bVectorTableSent);
        EXPECT_EQ(r.logger.identity ? std::optional(r.logger.identity->code) : std::nullopt,
                  c.identity);
        EXPECT_EQ(r.bLeftInBootloader, c.bLeftInBootloader);
    }
}

// What the run read is kept whole: the bootloader and its version, the platform, print, info.
TEST_F(RunRecorder, LoggerFactsOfTheRun)
{
    const TRunResult r = Play(Join({kIdentified, kProgrammed, {{0, 0}}}), std::nullopt);
    const TLoggerFacts& l = r.logger;
    ASSERT_TRUE(l.bootloader && l.platform && l.print && l.updateClass && l.info);
    EXPECT_EQ(*l.bootloader, (TNamedCode{0xC802, "BL3"}));
    EXPECT_EQ(l.bootloaderVersion, "3.0");
    EXPECT_EQ(*l.platform, (TNamedCode{16, "F5328 B"}));
    EXPECT_EQ(*l.print, (TNamedCode{18, "A9b"}));
    EXPECT_EQ(*l.info, 7);
    EXPECT_EQ(l.updateClass->code, 26151);
}

// Read info only: code 70 is the identification asked for, a pass, the logger left in its
// bootloader; without the option it stays a failure.
TEST_F(RunRecorder, AnIdentificationAskedForIsAPass)
{
    const TRunResult r = Play(Join({kIdentified, {{10, 70}}}), std::nullopt, true);
    EXPECT_EQ(r.outcome, TRunOutcomeKind::Identified);
    EXPECT_TRUE(r.Pass());
    EXPECT_TRUE(r.bLeftInBootloader);
    EXPECT_EQ(recorder->Finish({false, 70, false}, false, "", 70, 0).outcome,
              TRunOutcomeKind::Failed);
}

// A second Ctrl+C in the transfer: what the run had read and done so far, its repeats included.
TEST_F(RunRecorder, StoppedAtOnceKeepsWhatWasLearnt)
{
    session.SetMaxRepeats(std::nullopt);
    ASSERT_TRUE(session.btnProgClick());
    for (const TEvent& e : Join({kIdentified, {{26, 0}, {10, 44}}, kIdentified, {{13, 0}},
                                 kIdentified, {{26, 0}, {1, 40}}})) {
        session.WMWorkerEvent(e.event, e.value);
        recorder->OnEvent(e.event, e.value, session.Counts());
    }
    recorder->SetBlocksProgrammed(63);
    const TRunResult r = recorder->Stopped(kStoppedText, 130, 12.5);
    EXPECT_EQ(r.outcome, TRunOutcomeKind::Stopped);
    EXPECT_FALSE(r.code);
    EXPECT_EQ(r.repeatsProgramming, 1);
    EXPECT_EQ(r.repeatsCommunication, 1);
    EXPECT_EQ(r.blocksProgrammed, 63);
    ASSERT_TRUE(r.logger.identity);
    EXPECT_EQ(r.logger.identity->code, 26151);
    EXPECT_TRUE(r.bLeftInBootloader);
}

TEST(RunResult, JsonReadsBackWhatWasWritten)
{
    TRunResult r;
    r.port = "COM3";
    r.adapter = "/dev/serial/by-id/usb-x";
    r.logger.identity = TNamedCode{0xC802, "BL3"};
    r.logger.bootloader = TNamedCode{0xC802, "BL3"};
    r.logger.bootloaderVersion = "3.0";
    r.logger.info = 0;
    r.image = TImageFacts{"VEMTRA", "1.08", "BL3.0", "embedded", std::string(64, 'a')};
    r.outcome = TRunOutcomeKind::Failed;
    r.code = 10;
    r.text = "Aborted";
    r.reason = "Device or resource busy";
    r.portError = nlohmann::ordered_json{{"cause", "busy"}, {"hint", "Close it."}};
    r.bVectorTableSent = true;
    r.bLeftInBootloader = true;
    r.blocksProgrammed = 63;
    r.repeatsCommunication = 2;
    r.repeatsProgramming = 1;
    r.durationS = 12.25;
    r.exitStatus = 10;
    const nlohmann::ordered_json o = ToJson(r);
    EXPECT_EQ(o["schema"], kRunResultSchema);
    EXPECT_EQ(RunResultFromJson(o), r);
    EXPECT_EQ(RunResultFromJson(nlohmann::ordered_json::parse(JsonLine(o))), r);
    const TRunResult empty;
    EXPECT_EQ(RunResultFromJson(ToJson(empty)), empty);
    // Another schema, or no object at all, is not read as a result.
    nlohmann::ordered_json other = o;
    other["schema"] = kRunResultSchema + 1;
    EXPECT_FALSE(RunResultFromJson(other));
    EXPECT_FALSE(RunResultFromJson(nlohmann::ordered_json::array()));
}

TEST(RunResult, IsoTimeInUtcWithMilliseconds)
{
    using namespace std::chrono;
    const sys_days day = year{2026} / December / 17;
    EXPECT_EQ(IsoTime(day + hours(6) + minutes(52) + seconds(7) + milliseconds(123)),
              "2026-12-17T06:52:07.123Z");
    EXPECT_EQ(IsoTime(sys_days(year{2000} / January / 1)), "2000-01-01T00:00:00.000Z");
}

}  // namespace
