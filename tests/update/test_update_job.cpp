// The update job end to end against the simulated logger: one table of scenarios, each run by
// a real worker on a real port (a pty natively, a mapped COM port under Wine). Each scenario
// checks the events the worker posts (codes, values, order) and what the logger received (exact
// units, their order, the vector table last, the pauses), plus the logger's flash where it
// tells whether anything was lost.
#include "uFWVersions.h"
#include "uFW_VEMTRA_V1_08_PF16_PR18_BL3_0.h"
#include "uGuardBytes.h"
#include "uJobOptions.h"
#include "uSimFixture.h"
#include "uTestWatchdog.h"
#include "uVemtraCommThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace {

using TEvents = std::vector<TWorkerEvent>;
constexpr std::int32_t kCmd = 7;  // the command number the worker hands back in events 0, 13, 26
constexpr int kSdBlocks = 1024;

// ---- Images ---------------------------------------------------------------------------------

enum class TImage {
    Embedded,      // image source 1
    Small,         // source 0: six data lines (vector table among them) and an address record
    SmallBL,       // as Small, with a header for a 0xC800 logger (class 26113, platform/print 0)
    LowerCaseEnd,  // as Small, the end record in lower case
    BadLine,       // as Small, line 2 with a wrong checksum
    ShortData,     // as Small, line 2 a data record of 16 bytes
};

constexpr int kVectorLine = 32;  // the embedded image's vector-table line (block 0x03DF)
const char* const kAddressRecord = ":020000040000FA";

std::vector<std::string> SmallLines()
{
    return {EmbeddedLines[0],           EmbeddedLines[1], EmbeddedLines[2],  kAddressRecord,
            EmbeddedLines[kVectorLine], EmbeddedLines[3], EmbeddedLines[33], ":00000001FF"};
}

void LoadImage(TImage image)
{
    ResetCatalogue();
    if (image == TImage::Embedded)
        return;
    TBl3FileHeader header = EmbeddedHeader;
    std::vector<std::string> lines = SmallLines();
    switch (image) {
    case TImage::SmallBL:
        header.kelvo_class = 26113;
        header.kelvo_platform = 0;
        header.kelvo_print = 0;
        header.kelvo_bl = 2;
        break;
    case TImage::LowerCaseEnd:
        lines.back() = ":00000001ff";
        break;
    case TImage::BadLine:
        lines[2].back() = lines[2].back() == '0' ? '1' : '0';
        break;
    case TImage::ShortData:
        lines[2] = ":10014A000102030405060708090A0B0C0D0E0F101D";
        break;
    default:
        break;
    }
    SetFileImage(header, std::move(lines));
    SelectImageSource(0);
}

// The 64-byte data lines of the image in the order the job must send them: the vector-table
// line held back to the end.
std::vector<std::string> SendingOrder(TImage image)
{
    std::vector<std::string> lines;
    if (image == TImage::Embedded) {
        lines.assign(EmbeddedLines, EmbeddedLines + kEmbeddedLineCount - 1);
    } else {
        lines = SmallLines();
        lines.pop_back();
        lines.erase(std::remove(lines.begin(), lines.end(), kAddressRecord), lines.end());
    }
    const std::string vector = EmbeddedLines[kVectorLine];
    lines.erase(std::remove(lines.begin(), lines.end(), vector), lines.end());
    lines.push_back(vector);
    return lines;
}

// ---- What the logger receives ---------------------------------------------------------------

std::string FrameText(std::uint8_t cmd, std::initializer_list<std::uint8_t> params)
{
    std::uint8_t f[8] = {static_cast<std::uint8_t>(cmd | 0x80)};
    std::copy(params.begin(), params.end(), f + 1);
    f[7] = Crc8(f, 7);
    std::string s;
    for (std::uint8_t b : f) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%s%02X", s.empty() ? "" : " ", b);
        s += hex;
    }
    return s;
}

const std::string kNull = "00 00 00 00 00 00 00 00";
const std::string kIdentify = "81 00 00 00 00 00 00 AA";
const std::string kFormatStart = "8A 01 00 00 00 00 00 2B";
const std::string kFormatStatus = "8A 03 00 00 00 00 00 45";
const std::string kFormatFinish = "8A 02 00 00 00 00 00 72";

// Tokens of the expected wire, expanded per scenario:
//   null, id, boot, info, class2 (0xC801, platform 16), class3 (0xC802, platform 16), begin, end,
//   begin0, end0 (0xC800), image (every data line, vector table last), image:N (the first N
//   lines of that order), line:K (the K-th line of that order), format, format-fail:B (block B
//   polled 20 times), format-slow:B:N (block B done at poll N); a token followed by *N repeats.
//   "image..." stands for any non-empty part of the image that stops before the vector table.
std::vector<std::string> Expand(const std::string& token, TImage image)
{
    const auto star = token.find('*');
    if (star != std::string::npos) {
        std::vector<std::string> one = Expand(token.substr(0, star), image);
        std::vector<std::string> all;
        for (int n = std::stoi(token.substr(star + 1)); n > 0; --n)
            all.insert(all.end(), one.begin(), one.end());
        return all;
    }
    const std::vector<std::string> order = SendingOrder(image);
    auto arg = [&](std::size_t at) {
        std::size_t p = 0;
        for (std::size_t i = 0; i < at; ++i)
            p = token.find(':', p) + 1;
        return std::stoi(token.substr(p));
    };
    auto block = [](int b) {
        return FrameText(10, {6, 0, static_cast<std::uint8_t>(b & 0xFF),
                              static_cast<std::uint8_t>(b >> 8), kGuardG2, kGuardG1});
    };
    if (token == "null")
        return {kNull};
    if (token == "id")
        return {kIdentify};
    if (token == "boot")
        return {FrameText(2, {0x81, 0, kGuardG1, kGuardG2, 0, 0})};
    if (token == "info")
        return {":0100000520DA"};
    if (token == "class2")
        return {":0118000530B2"};
    if (token == "class3")
        return {":01006005306A"};
    if (token == "begin")
        return {":0100000531C9"};
    if (token == "end")
        return {":0100000533C7"};
    if (token == "begin0")
        return {":0100000511E9"};
    if (token == "end0")
        return {":0100000513E7"};
    if (token == "image")
        return order;
    if (token.rfind("image:", 0) == 0)
        return {order.begin(), order.begin() + arg(1)};
    if (token.rfind("line:", 0) == 0)
        return {order.at(static_cast<std::size_t>(arg(1)))};
    if (token == "format" || token.rfind("format-slow:", 0) == 0) {
        const int slow = token == "format" ? -1 : arg(1);
        std::vector<std::string> w = {kFormatStart};
        for (int b = kSdBlocks - 1; b >= 0; --b) {
            w.push_back(block(b));
            for (int poll = b == slow ? arg(2) : 1; poll > 0; --poll)
                w.push_back(kFormatStatus);
        }
        w.push_back(kFormatFinish);
        w.push_back(FrameText(5, {2, 0, kGuardG1, kGuardG2, 0, 0}));
        return w;
    }
    if (token.rfind("format-fail:", 0) == 0) {
        std::vector<std::string> w = {kFormatStart, block(arg(1))};
        w.insert(w.end(), 20, kFormatStatus);
        return w;
    }
    if (token == "image...")
        return {token};
    ADD_FAILURE() << "unknown wire token " << token;
    return {};
}

// ---- The scenario table -----------------------------------------------------------------------

struct TOptions {
    bool checkModel = true;
    bool format = false;
    bool readInfoOnly = false;
};

struct TScenario {
    const char* name;
    std::vector<std::string> sim;  // the simulator's flags
    TImage image;
    TOptions options;
    std::vector<TEvents> runs;  // per run: the events without progress, the final one last
    std::vector<std::string>
        wire;                 // what the logger receives after the two null frames of each run
    int cancelAtPercent = 0;  // press Cancel once progress reaches this (0: never)
};

void PrintTo(const TScenario& s, std::ostream* os)
{
    *os << s.name;
}

TEvents Cat(std::initializer_list<TEvents> parts)
{
    TEvents all;
    for (const TEvents& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEvents Ident(std::uint16_t identity)
{
    return {{20, identity}, {21, 0}};
}

TEvents Info(std::int32_t platform, std::int32_t print, std::int32_t cls)
{
    return {{22, platform}, {23, print}, {24, 0}, {25, cls}};
}

const TEvents kFirmwareToBL3 = Cat({Ident(26151), Ident(0xC802), Info(16, 18, 26151)});
const TEvents kChosen = {{27, 1}, {26, kCmd}};
const TEvents kChosenFile = {{27, 0}, {26, kCmd}};
const TEvents kVectorTable = {{40, 0}, {40, 1}};
const TEvents kDone = {{20, 26151}, {0, kCmd}};
const TEvents kDoneWithFormat = {{20, 26151}, {31, 0}, {0, kCmd}};

TEvents Failed(std::int32_t code)
{
    return {{10, code}};
}

// clang-format off
const TScenario kScenarios[] = {
    {"FromFirmware", {}, TImage::Embedded, {},
     {Cat({kFirmwareToBL3, kChosen, kVectorTable, kDone})},
     {"id", "boot", "id", "info", "class3", "begin", "image", "end", "id"}},
    {"InBootloaderC801", {"--start-in-bootloader", "--identity", "0xC801"}, TImage::Small, {},
     {Cat({Ident(0xC801), Info(16, 18, 26151), kChosenFile, kVectorTable, kDone})},
     {"id", "info", "class2", "begin", "image", "end", "id"}},
    {"InBootloaderC802WithFormat", {"--start-in-bootloader"}, TImage::Small, {.format = true},
     {Cat({Ident(0xC802), Info(16, 18, 26151), kChosenFile, kVectorTable, kDoneWithFormat})},
     {"id", "info", "class3", "begin", "image", "end", "id", "format"}},
    {"BootloaderC800", {"--start-in-bootloader", "--identity", "0xC800", "--class", "26113"}, TImage::SmallBL, {},
     {Cat({Ident(0xC800), Info(0, 0, 26113), kChosenFile, kVectorTable, {{20, 26113}, {0, kCmd}}})},
     {"id", "begin0", "image", "end0", "id"}},
    {"ModelCheckRefusesOtherClass", {"--class", "26150"}, TImage::Embedded, {},
     {Cat({Ident(26150), Failed(40)})},
     {"id"}},
    {"ModelCheckOffSwitchesOtherClass", {"--class", "26150"}, TImage::Embedded, {.checkModel = false},
     {Cat({Ident(26150), Ident(0xC802), Info(16, 18, 26150), {{27, 1}}, Failed(47)})},
     {"id", "boot", "id", "info", "class3"}},
    {"StillFirmwareAfterSwitch", {"--ignore-switch"}, TImage::Embedded, {},
     {Cat({Ident(26151), Ident(26151), Failed(40)})},
     {"id", "boot", "id"}},
    {"NoMatchingImage", {"--start-in-bootloader", "--print", "17"}, TImage::Embedded, {},
     {Cat({Ident(0xC802), Info(16, 17, 26151), {{27, 1}}, Failed(47)})},
     {"id", "info", "class3"}},
    {"UnknownPlatformSkipsClassRead", {"--start-in-bootloader", "--platform", "19"}, TImage::Embedded, {},
     {Cat({Ident(0xC802), Info(0xFFFF, 18, 0xFFFF), {{27, 1}}, Failed(47)})},
     {"id", "info"}},
    {"ReadInfoOnly", {}, TImage::Embedded, {.readInfoOnly = true},
     {Cat({kFirmwareToBL3, {{27, 1}}, Failed(70)})},
     {"id", "boot", "id", "info", "class3"}},
    {"InfoReadUnanswered", {"--start-in-bootloader", "--no-info-answer"}, TImage::Embedded, {},
     {Cat({Ident(0xC802), Failed(46)})},
     {"id", "info*5"}},
    {"LastLineWrong", {"--start-in-bootloader"}, TImage::LowerCaseEnd, {},
     {Cat({Ident(0xC802), Info(16, 18, 26151), {{27, 0}}, Failed(42)})},
     {"id", "info", "class3"}},
    // Every line is checked before the begin command: an image that cannot be programmed whole
    // leaves the flash untouched and names its first wrong line.
    {"BadImageLine", {"--start-in-bootloader"}, TImage::BadLine, {},
     {Cat({Ident(0xC802), Info(16, 18, 26151), {{27, 0}, {12, 2}}, Failed(43)})},
     {"id", "info", "class3"}},
    {"ShortDataRecordRefused", {"--start-in-bootloader"}, TImage::ShortData, {},
     {Cat({Ident(0xC802), Info(16, 18, 26151), {{27, 0}, {12, 2}}, Failed(43)})},
     {"id", "info", "class3"}},
    // The window starts a new run after code 44: it identifies again and sends the whole image.
    {"ReadBackMismatchThenRepeat", {"--start-in-bootloader", "--wrong-echo", "3"}, TImage::Small, {},
     {Cat({Ident(0xC802), Info(16, 18, 26151), kChosenFile, {{11, 2}}, Failed(44)}),
      Cat({Ident(0xC802), Info(16, 18, 26151), kChosenFile, kVectorTable, kDone})},
     {"id", "info", "class3", "begin", "image:3",
      "null*2", "id", "info", "class3", "begin", "image", "end", "id"}},
    {"RestartAnswersAsBootloader", {"--start-in-bootloader", "--stay-in-bootloader"}, TImage::Small, {},
     {Cat({Ident(0xC802), Info(16, 18, 26151), kChosenFile, kVectorTable, {{20, 0xC802}}, Failed(45)})},
     {"id", "info", "class3", "begin", "image", "end", "id"}},
    {"RestartAnswersAnotherClass", {"--start-in-bootloader", "--class-after-restart", "26150"}, TImage::Small, {},
     {Cat({Ident(0xC802), Info(16, 18, 26151), kChosenFile, kVectorTable, {{20, 26150}}, Failed(45)})},
     {"id", "info", "class3", "begin", "image", "end", "id"}},
    {"FormatSlowBlock", {"--start-in-bootloader", "--format-polls", "20", "--format-slow-block", "1000"},
     TImage::Small, {.format = true},
     {Cat({Ident(0xC802), Info(16, 18, 26151), kChosenFile, kVectorTable, kDoneWithFormat})},
     {"id", "info", "class3", "begin", "image", "end", "id", "format-slow:1000:20"}},
    {"FormatBlockNeverDone", {"--start-in-bootloader", "--format-never"}, TImage::Small, {.format = true},
     {Cat({Ident(0xC802), Info(16, 18, 26151), kChosenFile, kVectorTable, {{20, 26151}, {31, 0}}, Failed(60)})},
     {"id", "info", "class3", "begin", "image", "end", "id", "format-fail:1023"}},
    {"CancelDuringTransfer", {"--start-in-bootloader"}, TImage::Embedded, {},
     {Cat({Ident(0xC802), Info(16, 18, 26151), kChosen, {{40, 0}}, Failed(20)})},
     {"id", "info", "class3", "begin", "image..."}, 40},
    {"LoggerFallsSilentMidTransfer", {"--start-in-bootloader", "--silent-after", "4"}, TImage::Small, {},
     {Cat({Ident(0xC802), Info(16, 18, 26151), kChosenFile, {{40, 0}, {13, kCmd}}})},
     {"id", "info", "class3", "begin", "image:4", "line:4*5"}},
    {"ConnectionDroppedMidTransfer", {"--start-in-bootloader", "--hang-up-after", "4"}, TImage::Small, {},
     {Cat({Ident(0xC802), Info(16, 18, 26151), kChosenFile, {{40, 0}, {10, 11}}})},
     {"id", "info", "class3", "begin", "image:4"}},
};
// clang-format on

// ---- Running a scenario -----------------------------------------------------------------------

class UpdateJob : public ::testing::TestWithParam<TScenario> {
protected:
    void SetUp() override
    {
        const TScenario& s = GetParam();
        gbCancel = false;
        ResetJobOptions();
        gbCheckModel = s.options.checkModel;
        gbFormatMemory = s.options.format;
        gbReadInfoOnly = s.options.readInfoOnly;
        LoadImage(s.image);
    }
    void TearDown() override
    {
        gbCancel = false;
        ResetJobOptions();
        LoadImage(TImage::Embedded);
    }

    // Runs one worker to its final event; returns every event it posted, progress included.
    TEvents RunWorker(const std::string& port, int cancelAtPercent)
    {
        TEventQueue queue;
        CreateCommThread<TVemtraCommThread>(&queue, kCmd, port);
        TEvents events;
        const TWaitingFor waiting("the worker's final event");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto e = queue.Wait(std::chrono::milliseconds(500));
            if (!e)
                continue;
            events.push_back(*e);
            if (e->event == 1 && cancelAtPercent > 0 && e->value >= cancelAtPercent)
                gbCancel = true;
            if (e->event == 0 || e->event == 10 || e->event == 13)
                return events;
        }
        ADD_FAILURE() << "the worker posted no final event in time";
        return events;
    }
};

// Progress: only during the transfer and the format, rising, from 1 to at most 99.
void CheckProgress(const TEvents& events)
{
    int last = 0;
    bool transferring = false;
    for (const TWorkerEvent& e : events) {
        if (e.event == 26)
            transferring = true;
        if (e.event != 1)
            continue;
        EXPECT_TRUE(transferring) << "progress before event 26";
        EXPECT_GT(e.value, last);
        EXPECT_LE(e.value, 99);
        last = e.value;
    }
}

TEvents WithoutProgress(const TEvents& events)
{
    TEvents rest;
    std::copy_if(events.begin(), events.end(), std::back_inserter(rest),
                 [](const TWorkerEvent& e) { return e.event != 1; });
    return rest;
}

std::string Describe(const TEvents& events)
{
    std::string s;
    for (const TWorkerEvent& e : events)
        s += "(" + std::to_string(e.event) + "," + std::to_string(e.value) + ") ";
    return s;
}

// What the worker wrote and read, with the time it did so (the program's own clock): the
// pauses it makes are measured here, where a busy machine can only lengthen them. On the
// simulator's side the end command may be read late, which shortens the pause seen there.
class THostTrace : public TLinkTrace {
public:
    struct TEntry {
        long long ms;
        bool sent;
        std::string text;
    };
    void Bytes(bool bSent, const std::uint8_t* data, std::size_t count) noexcept override
    {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
        const std::lock_guard<std::mutex> lock(FMutex);
        FEntries.push_back({ms, bSent, std::string(data, data + count)});
    }
    std::vector<TEntry> Entries() const
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        return FEntries;
    }

private:
    mutable std::mutex FMutex;
    std::vector<TEntry> FEntries;
};

// The pauses around the end command: 500 ms after the last line's answer, 2000 ms before the
// restarted logger is identified.
void CheckPauses(const std::vector<THostTrace::TEntry>& trace)
{
    const std::string ends[] = {":0100000533C7", ":0100000513E7"};
    const auto isEnd = [&](const THostTrace::TEntry& e) {
        return e.sent && std::any_of(std::begin(ends), std::end(ends), [&](const std::string& end) {
                   return e.text.compare(0, end.size(), end) == 0;
               });
    };
    for (std::size_t i = 1; i + 1 < trace.size(); ++i) {
        if (!isEnd(trace[i]))
            continue;
        std::size_t answer = i - 1;
        while (answer > 0 && !trace[answer].sent && trace[answer].text.empty())
            --answer;
        EXPECT_FALSE(trace[answer].sent) << "the end command follows an answer";
        EXPECT_GE(trace[i].ms - trace[answer].ms, 495) << "pause before the end command";
        std::size_t next = i + 1;
        while (next < trace.size() && !trace[next].sent)
            ++next;
        ASSERT_LT(next, trace.size());
        EXPECT_GE(trace[next].ms - trace[i].ms, 1980) << "pause after the end command";
    }
}

// A unit the logger received, and whether the answer to one of the few units before it came
// after the worker's read had timed out.
struct TReceived {
    std::string text;
    bool afterTimeOut = false;
};

// The units the logger received, less the link's repeats of a unit whose answer came too late:
// the logger answered it, but the worker's read had timed out, so it sent the unit again (on
// a busy machine or behind a slow adapter). Found in the worker's trace (its read after the
// unit got fewer bytes than its read after the repeat), whose units the logger received in the
// same order.
std::vector<TReceived> ReceivedUnits(const std::vector<TSimTraceLine>& trace,
                                     const std::vector<THostTrace::TEntry>& host)
{
    struct TUnit {
        std::string text;
        bool answeredBefore;          // the logger sent something since the unit before
        std::size_t answerBytes = 0;  // what the logger sent in answer to it
    };
    std::vector<TUnit> units;
    bool answered = false;
    for (const TSimTraceLine& e : trace) {
        if (e.dir == "TX") {
            answered = true;
            if (!units.empty())  // a line as it is, a frame as "81 00 ... AA"
                units.back().answerBytes +=
                    e.text.rfind(':', 0) == 0 ? e.text.size() : (e.text.size() + 1) / 3;
        }
        if (e.dir == "RX" || e.dir == "RX?") {
            units.push_back({e.dir == "RX" ? e.text : "noise: " + e.text, answered});
            answered = false;
        }
    }
    struct TSend {
        std::string bytes;
        std::size_t read = 0;  // bytes read after it, before the next unit
    };
    std::vector<TSend> sends;
    for (const THostTrace::TEntry& e : host) {
        if (e.sent)
            sends.push_back({e.text});
        else if (!sends.empty())
            sends.back().read += e.text.size();
    }
    // What the worker wrote reaches the logger in order; a port that vanished may have taken the
    // last units written with it.
    const bool matched = units.size() <= sends.size();
    EXPECT_TRUE(matched) << "the worker wrote " << sends.size() << " units, the logger received "
                         << units.size();
    // The logger answered unit k, but the worker's read after it got less: its time-out came
    // first.
    const auto lateAnswer = [&](std::size_t k) { return sends[k].read < units[k].answerBytes; };
    std::vector<TReceived> received;
    for (std::size_t k = 0; k < units.size(); ++k) {
        if (matched && k > 0 && units[k].answeredBefore && units[k].text == units[k - 1].text &&
            sends[k - 1].read < sends[k].read)
            continue;  // the link's repeat of a late-answered unit
        bool bAfterTimeOut = false;
        for (std::size_t j = k > 4 ? k - 4 : 0; matched && j < k; ++j)
            bAfterTimeOut = bAfterTimeOut || lateAnswer(j);
        received.push_back({units[k].text, bAfterTimeOut});
    }
    return received;
}

// The units the logger received must be exactly the expected ones, in order. One exception: a
// late answer that arrives after the next exchange has cleared the input is taken as that
// exchange's answer, and the job may then ask again (a status poll twice); such a second copy
// of the unit before, within a few exchanges of a read that timed out, is passed over.
void CheckWire(const std::vector<TReceived>& received, const TScenario& s)
{
    std::vector<std::string> expected = Expand("null*2", s.image);
    for (const std::string& token : s.wire) {
        const std::vector<std::string> part = Expand(token, s.image);
        expected.insert(expected.end(), part.begin(), part.end());
    }
    const auto askedAgain = [&](std::size_t i) {
        return i > 0 && i < received.size() && received[i].afterTimeOut &&
               received[i].text == received[i - 1].text;
    };
    const auto around = [&](std::size_t i) {
        std::string text;
        for (std::size_t j = i > 3 ? i - 3 : 0; j < received.size() && j < i + 3; ++j)
            text += "\n  " + std::to_string(j) + (j == i ? "> " : ": ") + received[j].text +
                    (received[j].afterTimeOut ? "  (after a time-out)" : "");
        return text;
    };
    const std::vector<std::string> order = SendingOrder(s.image);
    std::size_t r = 0;
    for (const std::string& want : expected) {
        if (want == "image...") {
            std::size_t n = 0;
            while (r < received.size() && n < order.size() && received[r].text == order[n])
                ++r, ++n;
            EXPECT_GE(n, 1u) << "no image line sent";
            EXPECT_LT(n, order.size()) << "the vector table was sent";
            continue;
        }
        while (r < received.size() && received[r].text != want && askedAgain(r))
            ++r;
        ASSERT_LT(r, received.size()) << "the logger received too little; next expected: " << want;
        ASSERT_EQ(received[r].text, want)
            << "unit " << r << " of what the logger received:" << around(r);
        ++r;
    }
    while (askedAgain(r))
        ++r;
    EXPECT_EQ(r, received.size()) << "the logger received more:" << around(r);
}

TEST_P(UpdateJob, Scenario)
{
    const TScenario& s = GetParam();
    TSimLogger sim(s.sim);
    THostTrace hostTrace;
    const TLinkTraceInstall traced(&hostTrace);
    TEvents all;
    for (const TEvents& expected : s.runs) {
        const TEvents events = RunWorker(sim.Port(), s.cancelAtPercent);
        all.insert(all.end(), events.begin(), events.end());
        EXPECT_EQ(Describe(WithoutProgress(events)), Describe(expected));
        CheckProgress(events);
    }
    sim.Stop();

    const std::vector<TSimTraceLine> trace = sim.Trace();
    const std::vector<THostTrace::TEntry> host = hostTrace.Entries();
    CheckWire(ReceivedUnits(trace, host), s);
    CheckPauses(host);

    // The flash: a completed transfer holds every line of the image; any other run has never
    // written the vector table.
    const std::vector<std::string> flash = sim.FlashLines();
    const std::string vector = EmbeddedLines[kVectorLine];
    const bool transferred = std::any_of(all.begin(), all.end(), [](const TWorkerEvent& e) {
        return e.event == 40 && e.value == 1;
    });
    if (transferred) {
        for (const std::string& line : SendingOrder(s.image))
            EXPECT_NE(std::find(flash.begin(), flash.end(), line), flash.end())
                << "not in flash: " << line;
    } else {
        EXPECT_EQ(std::find(flash.begin(), flash.end(), vector), flash.end())
            << "vector table in flash";
    }
    if (s.options.readInfoOnly) {
        EXPECT_EQ(gnImageIndex, 1) << "the selection stays after code 70";
    }
}

INSTANTIATE_TEST_SUITE_P(Sim, UpdateJob, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<TScenario>& testInfo) {
                             return testInfo.param.name;
                         });

}  // namespace
