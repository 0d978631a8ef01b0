// The simulated logger's protocol state machine: frames and lines in, answers out.
// It knows nothing of ptys or time beyond the timestamps it is given, so tests drive it directly.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

struct TSimConfig {
    std::uint16_t platform = 16;
    std::uint16_t print = 18;
    std::uint16_t info = 0;
    std::uint16_t classCode = 26151;  // the firmware's class, kept at region 0 of the flash
    std::uint16_t identity = 0xC802;  // the bootloader: 0xC800, 0xC801 or 0xC802
    std::uint16_t blVersion = 0;
    bool startInBootloader = false;

    // Fault injection.
    bool silent = false;             // answers nothing at all
    int badCrcAnswers = 0;           // the first n answer frames carry a wrong CRC (-1: all)
    bool exceptionBit = false;       // answer frames report an exception (bit 5 of byte 0)
    int badChecksumAnswers = 0;      // the first n answer lines carry a wrong checksum (-1: all)
    int wrongEchoLine = 0;           // data line K (1 = first after the begin command) ...
    int wrongEchoTimes = 0;          // ... is echoed wrong this many times
    bool noInfoAnswer = false;       // no answer to line command 0x20
    bool noClassAnswer = false;      // no answer to line command 0x30
    bool staysInBootloader = false;  // the end command does not start the firmware
    std::optional<std::uint16_t> classAfterRestart;  // the firmware reports this class instead
    int formatPolls = 1;        // status polls until a format block is done (0: never)
    int dropAfterLines = 0;     // hang up after answering the n-th data line (0: never)
    int silentAfterLines = 0;   // answer nothing after the n-th data line (0: never)
    bool ignoreSwitch = false;  // the firmware ignores the switch to the bootloader
    int slowBlock = -1;         // only this format block takes formatPolls (-1: all)

    // Random faults: from this seed, each answer is spoiled with the chance randomFaultRate in
    // 10000 by one fault of kRandomFaultKinds, noted in the unit as "fault KIND ...".
    std::optional<std::uint64_t> randomFaultSeed;
    int randomFaultRate = 50;
};

// Where a kind of random fault can strike.
enum class TFaultTarget { AnyAnswer, DataEcho, FormatBlock, Frame };

struct TRandomFaultKind {
    const char* name;     // as its note names it: "fault NAME ..."
    TFaultTarget target;  // the answers it can spoil
    int weight;           // the kinds that end a run at once weigh 1, the others 3
    const char* help;     // how the help of --random-faults names it
};

// The kinds of random fault. The draw takes the kinds of every answer first, then the others,
// each in this order: the order fixes which fault a seed gives. Their effects are in
// TLoggerSim::InjectRandomFault; the soak counts them by name.
inline constexpr TRandomFaultKind kRandomFaultKinds[] = {
    // nothing is answered for 100 to 2500 ms
    {"silence", TFaultTarget::AnyAnswer, 3, "silence"},
    // a frame with a wrong CRC, a line with a wrong checksum
    {"bad-crc", TFaultTarget::AnyAnswer, 3, "a bad CRC or checksum"},
    // a data line echoed with one data byte changed (checksum right)
    {"corrupt-echo", TFaultTarget::DataEcho, 3, "a corrupted echo"},
    // one byte of the answer is left out
    {"drop-byte", TFaultTarget::AnyAnswer, 3, "a dropped byte"},
    // the answer comes 150 to 800 ms late
    {"late-answer", TFaultTarget::AnyAnswer, 3, "a late answer"},
    // no answer, and the connection is closed (the port vanishes)
    {"vanish", TFaultTarget::AnyAnswer, 1, "a vanished port"},
    // a format block needs 2 to 24 status polls
    {"stall-block", TFaultTarget::FormatBlock, 3, "a stalling format block"},
    // the answer frame reports an exception
    {"exception", TFaultTarget::Frame, 1, "the exception bit"},
};

// One unit the logger received, and what it does about it.
struct TSimUnit {
    enum class TKind { Frame, Line, Noise };
    TKind kind = TKind::Noise;
    std::vector<std::uint8_t> received;
    std::vector<std::uint8_t> answer;  // empty: no answer
    bool hangUp = false;               // drop the connection after the answer
    bool programmingEnded = false;     // an end command was taken: the flash is final
    int answerDelayMs = 0;             // wait this long before the answer goes out
    std::string note;                  // a state change worth a trace line, e.g. "restart"
};

class TLoggerSim {
public:
    using clock = std::chrono::steady_clock;
    // A unit that stays incomplete this long is dropped as noise when the next byte arrives.
    static constexpr std::chrono::milliseconds kUnitGap{100};
    static constexpr int kSdBlocks = 1024;

    explicit TLoggerSim(TSimConfig config);

    // Takes bytes as they arrive; frames are 8 bytes that start with a byte with the top bit set
    // or with 0, lines start with ':' and are 2n + 11 characters long. Returns the units that
    // were completed, in order.
    std::vector<TSimUnit> Receive(const std::uint8_t* data, std::size_t count,
                                  clock::time_point at);

    // How often each SD block was erased.
    const std::vector<int>& SdErasures() const { return FSdErasures; }
    // Every 64-byte flash block that is not erased, as Intel HEX data lines addressed in blocks.
    void DumpFlash(std::ostream& out) const;

private:
    void Complete(TSimUnit& unit);
    void OnFrame(TSimUnit& unit);
    void OnFormat(const std::uint8_t* f, TSimUnit& unit);
    void OnLine(TSimUnit& unit);
    void AnswerFrame(TSimUnit& unit, std::uint8_t status1, std::uint16_t word1,
                     std::uint16_t word2);
    void AnswerLine(TSimUnit& unit, std::uint16_t address, const std::uint8_t* data, std::size_t n);
    bool ProgramBlock(std::uint32_t byteAddress, const std::uint8_t* data);
    std::uint16_t FlashClass() const;
    void InjectRandomFault(TSimUnit& unit);
    std::uint32_t Draw(std::uint32_t count);  // 0 to count - 1, from the fault seed

    TSimConfig FConfig;
    bool FInBootloader;
    std::uint16_t FRunningClass;
    std::vector<std::uint8_t> FFlash;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> FRegions;  // present regions, first-last
    std::optional<std::uint32_t> FClassAddress;
    std::vector<int> FSdErasures;
    int FPollsLeft = 0;
    bool FProgramming = false;
    int FDataLines = 0;
    bool FFallenSilent = false;
    int FBadCrcLeft;
    int FBadChecksumLeft;
    int FWrongEchoLeft;
    std::vector<std::uint8_t> FPending;
    std::size_t FExpected = 0;
    clock::time_point FLastByte{};
    std::mt19937_64 FRandom;
    clock::time_point FNow{};          // when the bytes being received arrived
    clock::time_point FSilentUntil{};  // a random silence lasts until then
};

// The trace form of a unit's bytes: lines as their text, frames and noise as hex bytes.
std::string SimTraceText(const std::vector<std::uint8_t>& bytes);
