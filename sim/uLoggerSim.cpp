/*
 * Simulates a logger on the other side of the serial line. Receive cuts the incoming bytes into
 * frames, lines and noise, and Complete hands each whole frame or line to OnFrame or OnLine, which
 * change the simulated state and fill in the answer; silence or a random fault may then spoil it.
 * FInBootloader decides who listens: apart from identify, frames are for the firmware and lines
 * for the bootloader. FFlash holds the programmed bytes, and the class reported after a restart
 * comes from it unless the configuration fixes one.
 */
#include "uLoggerSim.h"

#include "uGuardBytes.h"
#include "uKelvoFirmware.h"
#include "uRS232.h"

#include <algorithm>
#include <string_view>

namespace {

// The logger's side of the protocol is written here on purpose from the device's contract, not
// from the job's constants: a simulator that shared the job's numbers would agree with any
// misreading of them. Shared are only what is not protocol knowledge: the guard bytes (a build
// setting, uGuardBytes.h), CRC-8 and the hex-line conversion (tested on their own).
constexpr std::uint8_t kCmdIdentify = 1;
constexpr std::uint8_t kCmdBootloader = 2;
constexpr std::uint8_t kCmdClose = 5;
constexpr std::uint8_t kCmdFormat = 10;
constexpr std::uint8_t kExceptionBit = 0x20;
constexpr std::uint8_t kBlockDone = 0x80;
// The size of a flash block and of a full data line. Data lines are also addressed in this unit:
// address 2 means byte 128.
constexpr std::size_t kBlockSize = 64;
constexpr std::uint16_t kPlainBootloader = 0xC800;  // the kind without info and class reads

// Decodes the two hex digits (upper case only) at text into byte.
bool DecodeHexByte(const std::uint8_t* text, std::uint8_t& byte)
{
    std::uint8_t hi = 0;
    std::uint8_t lo = 0;
    if (!HexCharToNibble(static_cast<char>(text[0]), hi) ||
        !HexCharToNibble(static_cast<char>(text[1]), lo))
        return false;
    byte = static_cast<std::uint8_t>(hi << 4 | lo);
    return true;
}

// An Intel HEX line of type 00 for the bytes (n at most 64), with the right checksum plus
// `checksumDelta`.
std::vector<std::uint8_t> EncodeLine(std::uint16_t address, const std::uint8_t* data, std::size_t n,
                                     std::uint8_t checksumDelta = 0)
{
    THexRecord record;
    record.len = static_cast<std::uint8_t>(n);
    record.addrHi = static_cast<std::uint8_t>(address >> 8);
    record.addrLo = static_cast<std::uint8_t>(address & 0xFF);
    std::copy_n(data, n, record.data);
    std::string line;
    RecordToLine(record, line);
    if (checksumDelta != 0) {  // the checksum is the line's last two digits
        std::uint8_t hi = 0;
        std::uint8_t lo = 0;
        HexCharToNibble(line[line.size() - 2], hi);
        HexCharToNibble(line.back(), lo);
        const auto checksum = static_cast<std::uint8_t>((hi << 4 | lo) + checksumDelta);
        line[line.size() - 2] = NibbleToHexChar(static_cast<std::uint8_t>(checksum >> 4));
        line.back() = NibbleToHexChar(checksum);
    }
    return {line.begin(), line.end()};
}

// The record of a received line; false for a line that is not well formed or has a wrong checksum.
bool DecodeLine(const std::vector<std::uint8_t>& text, THexRecord& record)
{
    return LineToRecord(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                        record);
}

}  // namespace

// The other members read FConfig because config has been moved from, so FConfig must be declared
// before them. Without a seed the generator starts from 0, but Complete then injects no random
// faults.
TLoggerSim::TLoggerSim(TSimConfig config)
    : FConfig(std::move(config)),
      FInBootloader(FConfig.startInBootloader),
      FRunningClass(FConfig.classCode),
      FSdErasures(kSdBlocks, 0),
      FBadCrcLeft(FConfig.badCrcAnswers),
      FBadChecksumLeft(FConfig.badChecksumAnswers),
      FWrongEchoLeft(FConfig.wrongEchoTimes),
      FRandom(FConfig.randomFaultSeed.value_or(0))
{
    TPlatformLayout layout;
    GetPlatformLayout(FConfig.platform, layout);
    std::uint32_t end = 0;
    for (const TMemRegion& r : layout.regions) {
        if (!r.present)
            continue;
        FRegions.emplace_back(static_cast<std::uint32_t>(r.first),
                              static_cast<std::uint32_t>(r.last));
        end = std::max(end, static_cast<std::uint32_t>(r.last) + 1);
    }
    // Rounded up to whole blocks, because DumpFlash walks in whole blocks: an end of 100 gives 128
    // bytes. 0xFF is what DumpFlash takes for an empty block.
    FFlash.assign((end + kBlockSize - 1) / kBlockSize * kBlockSize, 0xFF);
    // The class lives at the first address of region 0, low byte first.
    if (layout.regions[0].present) {
        // Until an update writes over these two bytes, FlashClass gives the configured class back.
        FClassAddress = static_cast<std::uint32_t>(layout.regions[0].first);
        FFlash[*FClassAddress] = static_cast<std::uint8_t>(FConfig.classCode & 0xFF);
        FFlash[*FClassAddress + 1] = static_cast<std::uint8_t>(FConfig.classCode >> 8);
    }
}

// Collects bytes in FPending across calls until FExpected is reached, so a unit may arrive in
// pieces and one call may return several units or none. The first byte picks the form: a colon
// starts a line, 0 or a byte with bit 7 set starts an 8-byte frame, and another byte is noise by
// itself.
std::vector<TSimUnit> TLoggerSim::Receive(const std::uint8_t* data, std::size_t count,
                                          clock::time_point at)
{
    std::vector<TSimUnit> units;
    auto flushPending = [&] {
        TSimUnit noise;
        noise.received.swap(FPending);
        units.push_back(std::move(noise));
    };
    // The gap is judged before the new bytes are taken: a unit left unfinished for longer than
    // kUnitGap comes out as noise. A call without bytes can flush it too, and leaves FLastByte
    // alone so that polling does not stretch the time.
    if (!FPending.empty() && at - FLastByte > kUnitGap)
        flushPending();
    if (count > 0)
        FLastByte = at;
    FNow = at;

    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = data[i];
        if (FPending.empty()) {
            if (b == ':') {
                FExpected = 3;  // enough to read the length field
            } else if ((b & 0x80) != 0 || b == 0) {
                FExpected = 8;
            } else {
                TSimUnit noise;
                noise.received = {b};
                units.push_back(std::move(noise));
                continue;
            }
        }
        FPending.push_back(b);
        if (FPending[0] == ':' && FPending.size() == 3) {
            std::uint8_t len = 0;
            // Without a length the line's end is unknown, so these three bytes become noise and
            // the next byte starts a new unit.
            if (!DecodeHexByte(&FPending[1], len)) {
                flushPending();
                continue;
            }
            // Colon, length, address, type and checksum take 1 + 2 + 4 + 2 + 2 = 11 characters,
            // and each data byte takes two: length 0x40 gives 139.
            FExpected = 2u * len + 11;
        }
        if (FPending.size() == FExpected) {
            TSimUnit unit;
            unit.kind = FPending[0] == ':' ? TSimUnit::TKind::Line : TSimUnit::TKind::Frame;
            unit.received.swap(FPending);
            Complete(unit);
            units.push_back(std::move(unit));
        }
    }
    return units;
}

void TLoggerSim::Complete(TSimUnit& unit)
{
    if (unit.kind == TSimUnit::TKind::Frame)
        OnFrame(unit);
    else
        OnLine(unit);
    // The unit has been handled before its answer is dropped, so a silent logger still programs
    // blocks and changes its state.
    if (FConfig.silent || FFallenSilent)
        unit.answer.clear();
    if (FConfig.silentAfterLines > 0 && FDataLines == FConfig.silentAfterLines)
        FFallenSilent = true;  // from the next unit on
    if (FConfig.randomFaultSeed)
        InjectRandomFault(unit);
}

// Gives 0 to count - 1; count is the divisor and must be at least 1.
std::uint32_t TLoggerSim::Draw(std::uint32_t count)
{
    return static_cast<std::uint32_t>(FRandom() % count);
}

void TLoggerSim::InjectRandomFault(TSimUnit& unit)
{
    if (unit.answer.empty())
        return;  // only answers are spoiled
    if (FNow < FSilentUntil) {
        unit.answer.clear();
        return;
    }
    // The rate counts in ten-thousandths: 50 spoils about one answer in 200.
    if (static_cast<int>(Draw(10000)) >= FConfig.randomFaultRate)
        return;

    const bool frame = unit.kind == TSimUnit::TKind::Frame;
    const std::uint8_t* f = unit.received.data();
    // A refused erase has the exception bit in its answer and does not qualify, as no block is
    // being formatted then.
    const bool formatBlock =
        frame && (f[0] & 0x7F) == kCmdFormat && f[1] == 6 && (unit.answer[0] & kExceptionBit) == 0;
    // A full data line whose answer is still a true echo; one that OnLine has already falsified
    // does not match.
    const bool dataEcho =
        !frame && unit.answer == unit.received && unit.received.size() == 2 * kBlockSize + 11;
    auto strikes = [&](TFaultTarget target) {
        return target == TFaultTarget::AnyAnswer ||
               (target == TFaultTarget::DataEcho && dataEcho) ||
               (target == TFaultTarget::FormatBlock && formatBlock) ||
               (target == TFaultTarget::Frame && frame);
    };
    // Kinds that can spoil this answer, each as often as its weight.
    std::vector<std::string> kinds;
    // The order of this list decides which kind a draw picks, so changing the passes or the table
    // changes the faults a given seed produces.
    for (const bool anyAnswer : {true, false})
        for (const TRandomFaultKind& k : kRandomFaultKinds)
            if ((k.target == TFaultTarget::AnyAnswer) == anyAnswer && strikes(k.target))
                kinds.insert(kinds.end(), k.weight, k.name);
    const std::string kind = kinds[Draw(static_cast<std::uint32_t>(kinds.size()))];

    std::string detail;
    if (kind == "silence") {
        // Gives 100 to 2500 ms. This answer is lost, and so are those that fall before
        // FSilentUntil.
        const std::uint32_t ms = 100 + Draw(2401);
        FSilentUntil = FNow + std::chrono::milliseconds(ms);
        unit.answer.clear();
        detail = " " + std::to_string(ms) + " ms";
    } else if (kind == "bad-crc") {
        if (frame) {
            unit.answer[7] = static_cast<std::uint8_t>(unit.answer[7] ^ 0x01);
        } else {  // another hex digit as the checksum's last
            std::uint8_t& last = unit.answer.back();
            last = static_cast<std::uint8_t>(last == '0' ? '1' : '0');
        }
    } else if (kind == "drop-byte") {
        const std::uint32_t at = Draw(static_cast<std::uint32_t>(unit.answer.size()));
        unit.answer.erase(unit.answer.begin() + at);
        detail = " at " + std::to_string(at);
    } else if (kind == "late-answer") {
        // Gives 150 to 800 ms, which is only stored in the unit and not waited for here.
        unit.answerDelayMs = static_cast<int>(150 + Draw(651));
        detail = " " + std::to_string(unit.answerDelayMs) + " ms";
    } else if (kind == "vanish") {
        unit.answer.clear();
        unit.hangUp = true;
    } else if (kind == "corrupt-echo") {
        THexRecord rec;
        DecodeLine(unit.received, rec);
        const std::uint32_t at = Draw(kBlockSize);
        rec.data[at] = static_cast<std::uint8_t>(rec.data[at] ^ 0x01);
        // Encoding the line afresh gives it a checksum that matches the altered byte, so only a
        // comparison of the data shows the fault.
        unit.answer = EncodeLine(static_cast<std::uint16_t>(rec.addrHi << 8 | rec.addrLo), rec.data,
                                 kBlockSize);
        detail = " byte " + std::to_string(at);
    } else if (kind == "stall-block") {
        // Replaces the count that OnFormat has just set with 2 to 24; with formatPolls above 0, a
        // 2 means done at the second status request.
        FPollsLeft = static_cast<int>(2 + Draw(23));
        detail = " " + std::to_string(FPollsLeft) + " polls";
    } else if (kind == "exception") {
        unit.answer[0] = static_cast<std::uint8_t>(unit.answer[0] | kExceptionBit);
        // The CRC is renewed after the bit is set, so the frame stays valid and is read as an
        // exception.
        unit.answer[7] = Crc8(unit.answer.data(), 7);
    }
    const std::string note = "fault " + kind + detail;
    unit.note = unit.note.empty() ? note : unit.note + "; " + note;
}

// Builds the 8-byte answer: the exception bit, the status, both words high byte first, a 0, and
// the CRC of those seven bytes.
void TLoggerSim::AnswerFrame(TSimUnit& unit, std::uint8_t status1, std::uint16_t word1,
                             std::uint16_t word2)
{
    std::uint8_t f[8] = {static_cast<std::uint8_t>(FConfig.exceptionBit ? kExceptionBit : 0),
                         status1,
                         static_cast<std::uint8_t>(word1 >> 8),
                         static_cast<std::uint8_t>(word1 & 0xFF),
                         static_cast<std::uint8_t>(word2 >> 8),
                         static_cast<std::uint8_t>(word2 & 0xFF),
                         0,
                         0};
    f[7] = Crc8(f, 7);
    // A negative count never runs down and spoils every frame answer; a positive one is used up
    // one answer at a time.
    if (FBadCrcLeft != 0) {
        f[7] = static_cast<std::uint8_t>(f[7] ^ 0x01);
        if (FBadCrcLeft > 0)
            --FBadCrcLeft;
    }
    unit.answer.assign(f, f + 8);
}

void TLoggerSim::OnFrame(TSimUnit& unit)
{
    const std::uint8_t* f = unit.received.data();
    if (Crc8(f, 7) != f[7] || f[0] == 0)
        return;  // a damaged frame or the null frame: no answer
    // Bit 7 marks the start of a frame for Receive and is not part of the command: 0x81 is command
    // 1.
    const std::uint8_t cmd = f[0] & 0x7F;
    // Handled before the mode check because both modes answer it, the bootloader with its identity
    // and the firmware with its class.
    if (cmd == kCmdIdentify) {
        AnswerFrame(unit, 0, FInBootloader ? FConfig.identity : FRunningClass, FConfig.blVersion);
        return;
    }
    if (FInBootloader)
        return;  // the bootloader speaks lines
    if (cmd == kCmdBootloader) {
        if (f[1] == 0x81 && f[3] == kGuardG1 && f[4] == kGuardG2 && !FConfig.ignoreSwitch) {
            // The switch itself gets no answer; the next identify shows it.
            FInBootloader = true;
            unit.note = "restart into the bootloader";
        }
    } else if (cmd == kCmdFormat) {
        OnFormat(f, unit);
    } else if (cmd == kCmdClose) {
        if (f[1] == 2 && f[3] == kGuardG1 && f[4] == kGuardG2)
            unit.note = "format closed";
    }
}

void TLoggerSim::OnFormat(const std::uint8_t* f, TSimUnit& unit)
{
    switch (f[1]) {
    case 1:  // start
    case 2:  // finish
        AnswerFrame(unit, 0, 0, 0);
        break;
    case 6: {  // erase one block; number low byte first, guard bytes G2, G1
        const int block = f[3] | f[4] << 8;
        if (f[5] != kGuardG2 || f[6] != kGuardG1 || block >= kSdBlocks) {
            const bool bit = FConfig.exceptionBit;
            // AnswerFrame takes the bit from the configuration, so it is set for this one answer
            // and put back afterwards.
            FConfig.exceptionBit = true;  // refused: report an exception
            AnswerFrame(unit, 0, 0, 0);
            FConfig.exceptionBit = bit;
            break;
        }
        ++FSdErasures[static_cast<std::size_t>(block)];
        // A negative slowBlock makes every block take formatPolls status requests. Otherwise only
        // the named block does, and the others are done at the first request.
        FPollsLeft = FConfig.slowBlock < 0 || block == FConfig.slowBlock ? FConfig.formatPolls : 1;
        AnswerFrame(unit, 0, 0, 0);
        break;
    }
    case 3: {  // status: bit 7 of byte 1 once the block is done
        // With formatPolls at 0 or below no block is ever done. With FPollsLeft at 3, the first
        // two requests are answered as not done and the third as done.
        const bool done = FConfig.formatPolls > 0 && --FPollsLeft <= 0;
        AnswerFrame(unit, done ? kBlockDone : 0, 0, 0);
        break;
    }
    default:
        break;
    }
}

void TLoggerSim::AnswerLine(TSimUnit& unit, std::uint16_t address, const std::uint8_t* data,
                            std::size_t n)
{
    std::uint8_t delta = 0;
    if (FBadChecksumLeft != 0) {
        delta = 1;
        if (FBadChecksumLeft > 0)
            --FBadChecksumLeft;
    }
    unit.answer = EncodeLine(address, data, n, delta);
}

bool TLoggerSim::ProgramBlock(std::uint32_t byteAddress, const std::uint8_t* data)
{
    // Inclusive, like the end of a region: address 128 gives 191. The whole block must lie in one
    // region, so a block that runs over a region's end is refused.
    const std::uint32_t last = byteAddress + kBlockSize - 1;
    const bool inRegion = std::any_of(FRegions.begin(), FRegions.end(), [&](const auto& r) {
        return byteAddress >= r.first && last <= r.second;
    });
    if (!inRegion || last >= FFlash.size())
        return false;
    std::copy_n(data, kBlockSize, FFlash.begin() + byteAddress);
    return true;
}

std::uint16_t TLoggerSim::FlashClass() const
{
    if (!FClassAddress)
        return FConfig.classCode;
    return static_cast<std::uint16_t>(FFlash[*FClassAddress] | FFlash[*FClassAddress + 1] << 8);
}

// A line of type 5 with one data byte is a command, and its number depends on the kind of
// bootloader. A full line of type 0 programs a block, but only between begin and end. Other lines
// get no answer.
void TLoggerSim::OnLine(TSimUnit& unit)
{
    if (!FInBootloader)
        return;  // the firmware speaks frames
    const std::vector<std::uint8_t>& text = unit.received;
    THexRecord rec;
    if (!DecodeLine(text, rec))
        return;  // a damaged line, or one longer than any the bootloader takes: no answer
    const std::size_t n = rec.len;
    const std::uint16_t address = static_cast<std::uint16_t>(rec.addrHi << 8 | rec.addrLo);
    const std::uint8_t type = rec.recType;
    const std::uint8_t* data = rec.data;
    const bool plain = FConfig.identity == kPlainBootloader;

    if (type == 5 && n == 1) {
        const std::uint8_t cmd = data[0];
        if (cmd == (plain ? 0x11 : 0x31)) {  // begin
            FProgramming = true;
            // Counting restarts with each begin, so the line numbers in the fault settings refer
            // to the current programming run.
            FDataLines = 0;
            const std::uint8_t ready = 0x01;
            AnswerLine(unit, 0, &ready, 1);
        } else if (cmd == (plain ? 0x13 : 0x33)) {  // end: no answer, start the firmware
            FProgramming = false;
            unit.programmingEnded = true;
            if (!FConfig.staysInBootloader) {
                FInBootloader = false;
                // Unless classAfterRestart overrides it, the flash decides, so an image that
                // writes another class changes what identify returns from now on.
                FRunningClass = FConfig.classAfterRestart.value_or(FlashClass());
                unit.note = "restart into the firmware, class " + std::to_string(FRunningClass);
            }
        } else if (cmd == 0x20 && !plain && !FConfig.noInfoAnswer) {
            const std::uint8_t info[6] = {static_cast<std::uint8_t>(FConfig.platform >> 8),
                                          static_cast<std::uint8_t>(FConfig.platform),
                                          static_cast<std::uint8_t>(FConfig.print >> 8),
                                          static_cast<std::uint8_t>(FConfig.print),
                                          static_cast<std::uint8_t>(FConfig.info >> 8),
                                          static_cast<std::uint8_t>(FConfig.info)};
            AnswerLine(unit, address, info, 6);
        } else if (cmd == 0x30 && !plain && !FConfig.noClassAnswer) {
            // 0xC802 counts 64-byte blocks, 0xC801 bytes.
            const std::uint32_t at = FConfig.identity == 0xC802 ? address * kBlockSize : address;
            std::uint8_t block[kBlockSize];
            // Bytes past the end of FFlash read as 0xFF, so the answer is a full block whatever
            // the address.
            for (std::size_t i = 0; i < kBlockSize; ++i)
                block[i] = at + i < FFlash.size() ? FFlash[at + i] : 0xFF;
            AnswerLine(unit, address, block, kBlockSize);
        }
        return;
    }
    if (type == 0 && n == kBlockSize && FProgramming) {
        // Multiplying turns the block number into a byte address: 0x0400 is byte 0x10000, beyond
        // what 16 bits could hold.
        if (!ProgramBlock(address * std::uint32_t{kBlockSize}, data))
            return;  // outside the platform's memory: refused
        // Refused lines are not counted, but a line sent again for the same address is.
        ++FDataLines;
        unit.answer = text;
        // The flash already holds the right bytes; only the echo is wrong. The count matches once
        // after each begin, so an FWrongEchoLeft of 2 spoils one echo in each of two runs.
        if (FDataLines == FConfig.wrongEchoLine && FWrongEchoLeft > 0) {
            --FWrongEchoLeft;
            std::uint8_t wrong[kBlockSize];
            std::copy_n(data, kBlockSize, wrong);
            wrong[0] = static_cast<std::uint8_t>(wrong[0] + 1);  // checksum still right
            unit.answer = EncodeLine(address, wrong, kBlockSize);
        }
        if (FConfig.dropAfterLines > 0 && FDataLines == FConfig.dropAfterLines) {
            unit.hangUp = true;
            unit.note = "hang up";
        }
    }
}

// Writes one data line per block, with the block number as its address: the block at byte 128 gets
// address 0002. Blocks of nothing but 0xFF are left out, even if they were programmed.
void TLoggerSim::DumpFlash(std::ostream& out) const
{
    for (std::size_t at = 0; at + kBlockSize <= FFlash.size(); at += kBlockSize) {
        const auto first = FFlash.begin() + static_cast<std::ptrdiff_t>(at);
        if (std::all_of(first, first + kBlockSize, [](std::uint8_t b) { return b == 0xFF; }))
            continue;
        const auto line =
            EncodeLine(static_cast<std::uint16_t>(at / kBlockSize), &FFlash[at], kBlockSize);
        out << std::string(line.begin(), line.end()) << '\n';
    }
}

std::string SimTraceText(const std::vector<std::uint8_t>& bytes)
{
    // Lines are text already and pass unchanged; other bytes become hex pairs with spaces between
    // them, so 0x81 and 0x05 give "81 05".
    if (!bytes.empty() && bytes[0] == ':')
        return std::string(bytes.begin(), bytes.end());
    std::string s;
    for (std::uint8_t b : bytes) {
        if (!s.empty())
            s += ' ';
        s += NibbleToHexChar(b >> 4);
        s += NibbleToHexChar(b);
    }
    return s;
}
