// The simulated logger's state machine, driven without a pty.
#include "uGuardBytes.h"
#include "uLoggerSim.h"
#include "uRS232.h"
#include "uSimDelivery.h"
#include "uSimOptions.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using TBytes = std::vector<std::uint8_t>;

// Builds an 8-byte request: the command with its top bit set, six argument bytes, and the CRC of
// those seven in the last place. Frame(1) starts with 0x81.
TBytes Frame(std::uint8_t cmd, std::uint8_t b1 = 0, std::uint8_t b2 = 0, std::uint8_t b3 = 0,
             std::uint8_t b4 = 0, std::uint8_t b5 = 0, std::uint8_t b6 = 0)
{
    TBytes f = {static_cast<std::uint8_t>(cmd | 0x80), b1, b2, b3, b4, b5, b6, 0};
    f[7] = Crc8(f.data(), 7);
    return f;
}

TBytes Text(const std::string& s)
{
    return TBytes(s.begin(), s.end());
}

// A 64-byte data line at a block address, every data byte `fill`.
std::string DataLine(std::uint16_t block, std::uint8_t fill)
{
    // The sum covers the byte count 0x40, both address bytes and 64 data bytes, modulo 256; the
    // record type 00 adds nothing. For block 0x0060 filled with 0xFF it is 0x40 + 0x60 + 0xC0 =
    // 0x160, kept as 0x60, so the line ends in A0.
    std::uint8_t sum = static_cast<std::uint8_t>(0x40 + (block >> 8) + (block & 0xFF) + 64 * fill);
    char head[16];
    std::snprintf(head, sizeof head, ":40%04X00", block);
    std::string line = head;
    char byte[3];
    std::snprintf(byte, sizeof byte, "%02X", fill);
    for (int i = 0; i < 64; ++i)
        line += byte;
    // The cast matters: -sum is a negative int, which %02X would print as eight digits, and the
    // three-byte buffer would keep just the leading FF.
    std::snprintf(byte, sizeof byte, "%02X", static_cast<std::uint8_t>(-sum));
    return line + byte;
}

// Drives one simulator on a clock of its own: time moves only by what Send adds, so pauses are
// tested without sleeping.
class TSim {
public:
    explicit TSim(TSimConfig config = {}) : FSim(std::move(config)) {}
    // Feeds the bytes; returns the answers of the units they completed, joined.
    TBytes Send(const TBytes& bytes, std::chrono::milliseconds later = 1ms)
    {
        FNow += later;
        // The units stay in FLast for checks beyond the answer bytes. Each Send replaces them, and
        // Identify sends too, so look at FLast before identifying.
        FLast = FSim.Receive(bytes.data(), bytes.size(), FNow);
        TBytes answers;
        for (const TSimUnit& u : FLast)
            answers.insert(answers.end(), u.answer.begin(), u.answer.end());
        return answers;
    }
    TBytes Send(const std::string& line) { return Send(Text(line)); }
    // Returns the identity from bytes 2 and 3 of the answer, high byte first: 0x66, 0x27 gives
    // 26151. Anything but an 8-byte answer gives 0.
    std::uint16_t Identify()
    {
        const TBytes a = Send(Frame(1));
        return a.size() == 8 ? static_cast<std::uint16_t>(a[2] << 8 | a[3]) : 0;
    }
    TLoggerSim& operator*() { return FSim; }
    TLoggerSim* operator->() { return &FSim; }
    std::vector<TSimUnit> FLast;

private:
    TLoggerSim FSim;
    TLoggerSim::clock::time_point FNow{};
};

// Both commands are Intel HEX style records of type 05 with one data byte. The checksum brings the
// sum to zero: 01 + 05 + 31 = 37, so C9 follows.
const std::string kBegin = ":0100000531C9";
const std::string kEnd = ":0100000533C7";

TEST(Sim, IdentifiesFirmwareAndSwitchesToItsBootloaderOnlyWithTheGuardBytes)
{
    TSim sim;
    EXPECT_EQ(sim.Identify(), 26151);
    EXPECT_TRUE(sim.Send(Frame(2, 0x81, 0, kGuardG2, kGuardG1)).empty());  // guard bytes swapped
    EXPECT_EQ(sim.Identify(), 26151);
    // The accepted switch is as silent as the refused one above; only the identity read afterwards
    // tells them apart.
    EXPECT_TRUE(sim.Send(Frame(2, 0x81, 0, kGuardG1, kGuardG2)).empty());
    EXPECT_EQ(sim.Identify(), 0xC802);
    const TBytes answer = sim.Send(Frame(1));
    EXPECT_EQ(Crc8(answer.data(), 7), answer[7]);
}

TEST(Sim, TakesFramesAndLinesInAnyPiecesWithoutTerminators)
{
    TSimConfig config;
    config.startInBootloader = true;
    TSim sim(config);
    const TBytes frame = Frame(1);
    const std::string info = ":0100000520DA";
    // The stream is 8 + 8 + 13 + 8 = 37 bytes, so pieces of five cut across unit borders: the
    // piece at 15 holds the last byte of the first frame and the first four characters of the
    // line.
    TBytes stream(8, 0);  // a null frame: no answer
    stream.insert(stream.end(), frame.begin(), frame.end());
    stream.insert(stream.end(), info.begin(), info.end());
    stream.insert(stream.end(), frame.begin(), frame.end());
    TBytes answers;
    for (std::size_t at = 0; at < stream.size(); at += 5) {
        const TBytes piece(
            stream.begin() + static_cast<std::ptrdiff_t>(at),
            stream.begin() + static_cast<std::ptrdiff_t>(std::min(at + 5, stream.size())));
        const TBytes a = sim.Send(piece);
        answers.insert(answers.end(), a.begin(), a.end());
    }
    // identify answer, info line, identify answer
    ASSERT_EQ(answers.size(), 8u + 23u + 8u);
    EXPECT_EQ(std::string(answers.begin() + 8, answers.begin() + 31), ":06000000001000120000D8");
}

TEST(Sim, DropsAnIncompleteUnitAfterAPause)
{
    TSim sim;
    const TBytes frame = Frame(1);
    // Three bytes of a frame arrive, then nothing for 150 ms. If they were kept, they would be
    // joined with the first five bytes of the next frame and spoil it.
    EXPECT_TRUE(sim.Send(TBytes(frame.begin(), frame.begin() + 3)).empty());
    EXPECT_EQ(sim.Send(frame, 150ms).size(), 8u);
    // The dropped bytes are reported as a unit of their own, ahead of the frame that was answered.
    ASSERT_EQ(sim.FLast.size(), 2u);
    EXPECT_EQ(sim.FLast[0].kind, TSimUnit::TKind::Noise);
}

TEST(Sim, ProgramsEchoesAndRestartsWithTheClassInRegion0)
{
    TSimConfig config;
    config.startInBootloader = true;
    config.identity = 0xC801;
    config.classCode = 0x1234;
    TSim sim(config);
    // Line addresses count 64-byte blocks: 0x0148 * 0x40 = 0x5200.
    const std::string line = DataLine(0x0148, 0xAB);  // 0x5200, region 5 of platform 16
    EXPECT_TRUE(sim.Send(line).empty()) << "no data before the begin command";
    EXPECT_EQ(sim.Send(kBegin), Text(":0100000001FE"));
    EXPECT_EQ(sim.Send(line), Text(line));
    EXPECT_TRUE(sim.Send(DataLine(0x0001, 0xAB)).empty()) << "block 1 lies in no region";
    // 0xC801 reads the class at a byte address: region 0 of platform 16 starts at 0x1800.
    const TBytes classLine = sim.Send(":0118000530B2");
    ASSERT_EQ(classLine.size(), 139u);
    // The data starts at character 9, after the colon, count, address and type. The class 0x1234
    // is stored low byte first, hence 3412.
    EXPECT_EQ(std::string(classLine.begin() + 9, classLine.begin() + 13), "3412");
    EXPECT_TRUE(sim.Send(kEnd).empty());
    // The end command has no answer, so its effect shows in the unit, which must be read before
    // Identify replaces FLast.
    EXPECT_TRUE(sim.FLast.at(0).programmingEnded);
    EXPECT_EQ(sim.Identify(), 0x1234);
    std::ostringstream dump;
    sim->DumpFlash(dump);
    // The dump holds the class block, 0x0060 * 0x40 = 0x1800, before the programmed one. Replacing
    // FF FF with 34 12 moves the byte sum from 0x60 to 0xA8, so the checksum at character 137
    // becomes 58.
    EXPECT_EQ(dump.str(), DataLine(0x0060, 0xFF).replace(9, 4, "3412").replace(137, 2, "58") +
                              "\n" + line + "\n");
}

struct TFaultCase {
    const char* name;
    // A plain function pointer suffices, as the lambdas below capture nothing.
    void (*configure)(TSimConfig&);
    std::uint16_t identityAfterEnd;
    bool echoRight;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TFaultCase; without it a failure would print the struct's raw bytes.
void PrintTo(const TFaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimFaults : public ::testing::TestWithParam<TFaultCase> {};

TEST_P(SimFaults, ChangeWhatTheHostSees)
{
    TSimConfig config;
    config.startInBootloader = true;
    // The fault has to be set before the simulator is built, because TSim takes the configuration
    // in its constructor.
    GetParam().configure(config);
    TSim sim(config);
    sim.Send(kBegin);
    const std::string line = DataLine(0x0400, 0x11);
    const TBytes echo = sim.Send(line);
    EXPECT_EQ(echo == Text(line), GetParam().echoRight);
    sim.Send(kEnd);
    EXPECT_EQ(sim.Identify(), GetParam().identityAfterEnd);
}

// The last function turns each case's name into part of the test's name, so names may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Faults, SimFaults,
    ::testing::Values(TFaultCase{"None", [](TSimConfig&) {}, 26151, true},
                      TFaultCase{"WrongEcho",
                                 [](TSimConfig& c) { c.wrongEchoLine = 1, c.wrongEchoTimes = 1; },
                                 26151, false},
                      TFaultCase{"StaysInBootloader",
                                 [](TSimConfig& c) { c.staysInBootloader = true; }, 0xC802, true},
                      TFaultCase{"AnotherClass", [](TSimConfig& c) { c.classAfterRestart = 26113; },
                                 26113, true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(Sim, WrongEchoKeepsItsChecksumAndStopsAfterNTimes)
{
    TSimConfig config;
    config.startInBootloader = true;
    config.wrongEchoLine = 2;
    config.wrongEchoTimes = 2;
    TSim sim(config);
    const std::string first = DataLine(0x0400, 0x00);
    const std::string second = DataLine(0x0401, 0x00);
    for (int run = 0; run < 3; ++run) {
        // Each begin command starts the line count again, so the second line is the faulty one in
        // runs 0 and 1. By run 2 both wrong echoes are spent and the echo is right.
        sim.Send(kBegin);
        EXPECT_EQ(sim.Send(first), Text(first));
        const TBytes echo = sim.Send(second);
        ASSERT_EQ(echo.size(), second.size());
        EXPECT_EQ(echo == Text(second), run == 2) << "run " << run;
        std::uint8_t sum = 0;  // a wrong echo still adds up: only the comparison finds it
        // Starts after the colon and takes two hex digits at a time, checksum included, so a
        // consistent line sums to 0 modulo 256.
        for (std::size_t i = 1; i + 1 < echo.size(); i += 2)
            sum = static_cast<std::uint8_t>(
                sum + std::stoi(std::string(echo.begin() + i, echo.begin() + i + 2), nullptr, 16));
        EXPECT_EQ(sum, 0);
    }
}

TEST(Sim, FormatBlocksNeedTheirPollsAndTheGuardBytes)
{
    struct TCase {
        // The status poll that first reports the block done: 1 is the first poll, 3 the third, and
        // 0 means never.
        int polls;
        std::vector<bool> done;  // after each of four status polls
    };
    for (const TCase& c : {TCase{1, {true, true, true, true}}, TCase{3, {false, false, true, true}},
                           TCase{0, {false, false, false, false}}}) {
        SCOPED_TRACE(c.polls);
        TSimConfig config;
        config.formatPolls = c.polls;
        TSim sim(config);
        EXPECT_EQ(sim.Send(Frame(10, 1)).size(), 8u);
        // The block number goes low byte first: 0xFF, 0x03 is block 1023. The guard bytes stand in
        // the opposite order to the bootloader switch, G2 before G1.
        EXPECT_EQ(sim.Send(Frame(10, 6, 0, 0xFF, 0x03, kGuardG2, kGuardG1)).at(0), 0x00);
        for (bool done : c.done)
            EXPECT_EQ((sim.Send(Frame(10, 3)).at(1) & 0x80) != 0, done);
        // The erasure is counted even in the case whose polls never report it done.
        EXPECT_EQ(sim->SdErasures()[1023], 1);
        // Guard bytes in the wrong order: refused with the exception bit, nothing erased.
        EXPECT_EQ(sim.Send(Frame(10, 6, 0, 0, 0, kGuardG1, kGuardG2)).at(0), 0x20);
        EXPECT_EQ(sim->SdErasures()[0], 0);
    }
}

TEST(Sim, AnswerFaultsAndHangUp)
{
    TSimConfig config;
    config.badCrcAnswers = 1;
    config.dropAfterLines = 1;
    TSim sim(config);
    TBytes a = sim.Send(Frame(1));
    EXPECT_NE(Crc8(a.data(), 7), a[7]);
    a = sim.Send(Frame(1));
    EXPECT_EQ(Crc8(a.data(), 7), a[7]);
    // The hang-up comes with a data line, so the simulator must first be brought into its
    // bootloader and given the begin command.
    sim.Send(Frame(2, 0x81, 0, kGuardG1, kGuardG2));
    sim.Send(kBegin);
    sim.Send(DataLine(0x0400, 0));
    EXPECT_TRUE(sim.FLast.at(0).hangUp);
}

// When an answer's bytes reach the host: the wire alone, or a USB adapter's packets and ticks.
// Times in ms after the answer starts; the wire carries a byte per ms where it is emulated.
TEST(SimDelivery, AnswerReleasesFollowWireAndAdapter)
{
    struct TCase {
        const char* name;
        std::size_t count;
        int byteMs;        // 0: no wire emulation
        int tickMs;        // 0: no adapter
        int timerPhaseMs;  // the adapter's timer ticked this long before the answer started
        std::vector<std::array<long long, 3>> releases;  // {at ms, begin, end}
    };
    // With an adapter, each full 62-byte packet leaves when its last byte arrives; the rest goes
    // together at the first tick strictly after its own last byte. For 139 bytes, packets leave at
    // 62 and 124 ms, and the other 15 bytes, complete at 139, wait for the tick at 9 * 16 = 144.
    // With a phase of 14 the ticks fall at 2 and 18, and an 8-byte frame goes whole at 18.
    const TCase cases[] = {
        {"instant", 8, 0, 0, 0, {{0, 0, 8}}},
        {"wire", 3, 1, 0, 0, {{1, 0, 1}, {2, 1, 2}, {3, 2, 3}}},
        {"frame waits for the tick", 8, 0, 16, 5, {{11, 0, 8}}},
        {"frame on the wire, then the tick", 8, 1, 16, 5, {{11, 0, 8}}},
        {"frame past a tick", 8, 1, 16, 14, {{18, 0, 8}}},
        {"last byte on a tick waits for the next", 16, 1, 16, 0, {{32, 0, 16}}},
        {"a packet, no rest", 62, 1, 16, 0, {{62, 0, 62}}},
        {"packets at once, the rest at the tick",
         139,
         1,
         16,
         0,
         {{62, 0, 62}, {124, 62, 124}, {144, 124, 139}}},
        {"32 ms timer", 19, 1, 32, 0, {{32, 0, 19}}},
        {"low latency", 19, 1, 1, 0, {{20, 0, 19}}},
    };
    // A made-up start time keeps the results exact; an hour past the epoch leaves room to subtract
    // the timer's phase.
    const auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    for (const TCase& c : cases) {
        const TDeliveryPath path{std::chrono::milliseconds(c.byteMs),
                                 std::chrono::milliseconds(c.tickMs),
                                 now - std::chrono::milliseconds(c.timerPhaseMs)};
        std::vector<std::array<long long, 3>> got;
        for (const TRelease& r : AnswerReleases(c.count, now, path))
            got.push_back(
                {std::chrono::duration_cast<std::chrono::milliseconds>(r.at - now).count(),
                 static_cast<long long>(r.begin), static_cast<long long>(r.end)});
        EXPECT_EQ(got, c.releases) << c.name;
    }
}

TEST(SimOptions, ParsesValuesAndRefusesBadOnes)
{
    TSimOptions o;
    std::string error;
    ASSERT_TRUE(ParseSimOptions({"--identity", "0xC801", "--class", "26113", "--wrong-echo", "5,2",
                                 "--format-never", "--bad-crc", "-1", "--start-in-bootloader",
                                 "--adapter-latency", "16", "--adapter-low-latency", "/tmp/x"},
                                o, error))
        << error;
    EXPECT_EQ(o.adapterLatencyMs, 16);
    EXPECT_EQ(o.lowLatencyFlag, "/tmp/x");
    EXPECT_EQ(o.config.identity, 0xC801);
    EXPECT_EQ(o.config.classCode, 26113);
    EXPECT_EQ(o.config.wrongEchoLine, 5);
    EXPECT_EQ(o.config.wrongEchoTimes, 2);
    EXPECT_EQ(o.config.formatPolls, 0);
    EXPECT_EQ(o.config.badCrcAnswers, -1);
    EXPECT_TRUE(o.config.startInBootloader);
    // The refused values include the nearest ones outside a range, such as 65536 for a 16-bit
    // class, as well as a missing value, trailing letters and an unknown option.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--identity", "0xC803"},
                                                {"--class", "65536"},
                                                {"--class"},
                                                {"--adapter-latency", "0"},
                                                {"--adapter-latency", "256"},
                                                {"--platform", "12x"},
                                                {"--frobnicate"}}) {
        TSimOptions ignored;
        EXPECT_FALSE(ParseSimOptions(bad, ignored, error)) << bad[0];
        EXPECT_FALSE(error.empty());
    }
}

// The help of --random-faults names every kind the simulator draws (its lines joined).
TEST(SimOptions, HelpNamesEveryRandomFaultKind)
{
    std::string help = SimHelp();
    // Undoes the help's line wrapping: a newline and the blanks after it become one space, so a
    // phrase split over two lines can be found.
    for (std::size_t at = help.find("\n "); at != std::string::npos; at = help.find("\n ", at))
        help.replace(at, help.find_first_not_of(' ', at + 1) - at, " ");
    for (const TRandomFaultKind& kind : kRandomFaultKinds) {
        const std::string phrase = std::string(" ") + kind.help;
        // The comma or semicolon must follow directly, so a phrase that merely begins a longer one
        // does not count as named.
        EXPECT_TRUE(help.find(phrase + ",") != std::string::npos ||
                    help.find(phrase + ";") != std::string::npos)
            << kind.name;
    }
}

}  // namespace
