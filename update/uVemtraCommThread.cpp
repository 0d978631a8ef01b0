#include "uVemtraCommThread.h"

#include "uFWVersions.h"
#include "uGuardBytes.h"
#include "uJobOptions.h"
#include "uKelvoFirmware.h"

#include <chrono>
#include <thread>

namespace {

// Identities a bootloader answers with; any other identity is the class of running firmware.
constexpr std::uint16_t kBootloaderBL = 0xC800;   // no info or class read; begin 0x11, end 0x13
constexpr std::uint16_t kBootloaderBL2 = 0xC801;  // class-read address in bytes
constexpr std::uint16_t kBootloaderBL3 = 0xC802;  // class-read address in 64-byte blocks
constexpr std::uint16_t kVemtraClass = 26151;
constexpr std::uint16_t kClassOfBL = 26113;  // the class a 0xC800 bootloader stands for

// Frame commands.
constexpr std::uint8_t kCmdIdentify = 1;
constexpr std::uint8_t kCmdEnterBootloader = 2;
constexpr std::uint8_t kCmdClose = 5;
constexpr std::uint8_t kCmdFormat = 10;
constexpr std::uint8_t kFormatStart = 1, kFormatFinish = 2, kFormatStatus = 3, kFormatBlock = 6;
constexpr std::uint8_t kFormatReady = 0x80;  // answer byte 1: the last block is done
constexpr int kFrameWireMs = 10;             // an 8-byte frame on a 9600-baud 8N1 wire, rounded up
constexpr int kFormatBlocks = 1024;
constexpr int kFormatPolls = 20;

// Bootloader commands, sent as one-byte records of type 5.
constexpr std::uint8_t kRecCommand = 5;
constexpr std::uint8_t kLineInfo = 0x20;
constexpr std::uint8_t kLineReadBlock = 0x30;
constexpr std::uint8_t kLineBegin = 0x31, kLineEnd = 0x33;
constexpr std::uint8_t kLineBeginBL = 0x11, kLineEndBL = 0x13;  // the 0xC800 bootloader's
constexpr std::uint16_t kVectorTableBlock = 0x03DF;

void Pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool IsBootloader(std::uint16_t identity)
{
    return identity == kBootloaderBL || identity == kBootloaderBL2 || identity == kBootloaderBL3;
}

std::uint16_t RecordWord(std::size_t highIndex, std::size_t lowIndex)
{
    return MakeWord(gRecord.data[highIndex], gRecord.data[lowIndex]);
}

}  // namespace

std::atomic<std::int32_t> gnBlocksProgrammed{0};

// What the job learns about the logger before it chooses an image.
struct TVemtraCommThread::TLoggerInfo {
    std::uint16_t identity = 0;
    std::uint16_t blVersion = 0;
    std::uint16_t platform = 0;
    std::uint16_t print = 0;
    std::uint16_t info = 0;
    std::uint16_t classCode = 0xFFFF;
};

void TVemtraCommThread::DoWork()
{
    gnBlocksProgrammed = 0;
    TLoggerInfo logger;
    Identify(logger);
    QuestionBootloader(logger);

    TBl3FileHeader selected;
    SelectImage(logger, selected);
    const std::int32_t last = CheckLastLine();
    CheckImageLines(last);
    PostEvent(kEvImageChosen, FCmd);

    const bool oldBootloader = logger.identity == kBootloaderBL;
    SendCommandLine(0, oldBootloader ? kLineBeginBL : kLineBegin, 1, true);
    Transfer(last, gbFormatMemory ? 2 * last : last);

    // The bootloader finishes writing before it is told to start the new firmware, which
    // then needs its start-up time before it answers.
    Pause(500);
    SendCommandLine(0, oldBootloader ? kLineEndBL : kLineEnd, 0, true);
    Pause(2000);

    SendFrame(true, kCmdIdentify);
    const std::uint16_t identity = MakeWord(FRxBuffer[2], FRxBuffer[3]);
    PostEvent(kEvIdentity, identity);
    if (identity != selected.kelvo_class)
        throw EKelvo(kErrRestart);

    if (gbFormatMemory)
        FormatMemory();
}

// At most two passes: a logger that runs its firmware is sent into its bootloader once.
void TVemtraCommThread::Identify(TLoggerInfo& logger)
{
    for (int pass = 1;; ++pass) {
        SendFrame(true, kCmdIdentify);
        logger.identity = MakeWord(FRxBuffer[2], FRxBuffer[3]);
        logger.blVersion = MakeWord(FRxBuffer[4], FRxBuffer[5]);
        PostEvent(kEvIdentity, logger.identity);
        PostEvent(kEvBootVersion, logger.blVersion);
        if (IsBootloader(logger.identity))
            return;
        if ((gbCheckModel && logger.identity != kVemtraClass) || pass == 2)
            throw EKelvo(kErrNoUpdate);
        // The logger's restart is covered by the attempts of the next identify exchange. The
        // pause lets the frame leave the wire first (8 bytes at 9600 baud take 8.3 ms): the next
        // exchange purges the transmit queue, and a driver whose write completes when the bytes
        // are handed to the adapter would drop what is still queued.
        SendFrame(false, kCmdEnterBootloader, 0x81, 0, kGuardG1, kGuardG2);
        Pause(kFrameWireMs);
    }
}

void TVemtraCommThread::QuestionBootloader(TLoggerInfo& logger)
{
    if (logger.identity == kBootloaderBL) {
        logger.platform = 0;
        logger.print = 0;
        logger.classCode = kClassOfBL;
    } else {
        ReadInfoRecord(0, kLineInfo, 6);
        logger.platform = ValidPlatformCode(RecordWord(0, 1));
        logger.print = ValidPrintCode(RecordWord(2, 3));
        logger.info = RecordWord(4, 5);
        if (logger.platform != 0xFFFF) {
            TPlatformLayout layout;
            GetPlatformLayout(logger.platform, layout);
            std::int32_t address = layout.regions[0].first;
            if (logger.identity == kBootloaderBL3)
                address /= 64;
            ReadInfoRecord(static_cast<std::uint16_t>(address), kLineReadBlock, 64);
            // The class is stored low byte first.
            logger.classCode = ValidClassCode(RecordWord(1, 0));
        }
    }
    PostEvent(kEvPlatform, logger.platform);
    PostEvent(kEvPrint, logger.print);
    PostEvent(kEvInfo, logger.info);
    PostEvent(kEvClass, logger.classCode);
}

// An information request: its answer must arrive within the attempts and be a well-formed
// record, which is then in gRecord. A logger that stops answering here is not retried (46).
void TVemtraCommThread::ReadInfoRecord(std::uint16_t address, std::uint8_t command,
                                       std::uint8_t nAnswer)
{
    if (!SendCommandLine(address, command, nAnswer, false))
        throw EKelvo(kErrInvalidAnswer);
    gsLine = GetRxLine();
    if (!LineToRecord())
        throw EKelvo(kErrInvalidAnswer);
}

void TVemtraCommThread::SelectImage(const TLoggerInfo& logger, TBl3FileHeader& selected)
{
    const std::int32_t first = gnImageIndex == 0 ? 0 : 1;
    const std::int32_t lastSource = gnImageIndex == 0 ? 0 : ImageMaxIndex();
    ClearImageChoice();
    for (std::int32_t source = first; source <= lastSource; ++source) {
        PostEvent(kEvImageCompared, source);
        TBl3FileHeader header;
        GetImageHeader(source, header);
        const bool matches = (!gbCheckClass || logger.classCode == header.kelvo_class) &&
                             (!gbCheckPlatform || logger.platform == header.kelvo_platform) &&
                             logger.print == header.kelvo_print &&
                             logger.blVersion == header.kelvo_bl_ver &&
                             (header.kelvo_bl == 2 || header.kelvo_bl == 3);
        if (matches) {
            SelectImageSource(source);
            selected = header;
            break;
        }
    }
    if (gnImageIndex < 0)
        throw EKelvo(kErrNoImage);
    if (gbReadInfoOnly)
        throw EKelvo(kErrReadInfoOnly);
}

// The image must end with the end-of-file record, and have at least one line before it.
std::int32_t TVemtraCommThread::CheckLastLine()
{
    const std::int32_t last = SelectedImageLastLine();
    std::string line;
    SelectedImageLine(last, line);
    if (!ImageEndsWell(last, line))
        throw EKelvo(kErrLastLine);
    return last;
}

// Line i of the selected image into gRecord (its text into imageText). A line that the
// bootloader cannot take (ImageLineToRecord) stops the job with code 43 and names the line.
// ReadImageFile refuses such a file at loading by the same rule.
void TVemtraCommThread::ConvertLine(std::int32_t i, std::string& imageText)
{
    SelectedImageLine(i, imageText);
    gsLine = imageText;
    if (!ImageLineToRecord(gsLine, gRecord)) {
        PostEvent(kEvConversionError, i);
        throw EKelvo(kErrConversion);
    }
}

// Every line before the end record, checked before the begin command: an image that cannot be
// programmed whole sends nothing that changes the flash.
void TVemtraCommThread::CheckImageLines(std::int32_t last)
{
    std::string imageText;
    for (std::int32_t i = 0; i < last; ++i)
        ConvertLine(i, imageText);
}

// Sends every 64-byte data line of the selected image, each verified by its read-back. The
// vector-table line goes last: until it is in, the logger keeps starting its bootloader, so
// a transfer that ends part-way leaves a logger that the next run finds and programs again.
void TVemtraCommThread::Transfer(std::int32_t last, std::int32_t total)
{
    std::string heldBack;
    std::int32_t heldBackIndex = -1;
    for (std::int32_t i = 0; i < last; ++i) {
        std::string imageText;
        ConvertLine(i, imageText);
        if (gRecord.recType == kRecData && gRecord.len == kDataLen) {
            if (MakeWord(gRecord.addrHi, gRecord.addrLo) == kVectorTableBlock) {
                heldBack = imageText;
                heldBackIndex = i;
                PostEvent(kEvVectorTable, 0);
                continue;
            }
            ProgramLine(imageText, i);
        }
        ReportProgress(i, total);
    }
    if (heldBackIndex >= 0) {
        PostEvent(kEvVectorTable, 1);
        ProgramLine(heldBack, heldBackIndex);
    }
}

// One data line out, its read-back in: the logger echoes what it has programmed.
void TVemtraCommThread::ProgramLine(const std::string& imageText, std::int32_t index)
{
    SendLine(imageText, kDataLen, true);
    gsLine = GetRxLine();
    if (gsLine != imageText) {
        PostEvent(kEvProgrammingError, index);
        throw EKelvo(kErrProgramming);
    }
    ++gnBlocksProgrammed;
}

bool TVemtraCommThread::SendCommandLine(std::uint16_t address, std::uint8_t command,
                                        std::uint8_t nAnswer, bool bRaise)
{
    gRecord = THexRecord{};
    gRecord.len = 1;
    gRecord.addrHi = static_cast<std::uint8_t>(address >> 8);
    gRecord.addrLo = static_cast<std::uint8_t>(address & 0xFF);
    gRecord.recType = kRecCommand;
    gRecord.data[0] = command;
    RecordToLine();
    return SendLine(gsLine, nAnswer, bRaise);
}

// Erases the SD memory block by block, from the last block down to block 0; each block must be
// reported done within 20 status polls. Progress continues the transfer's from 49 to 99.
void TVemtraCommThread::FormatMemory()
{
    PostEvent(kEvFormat, 0);
    SendFrame(true, kCmdFormat, kFormatStart);
    Pause(10);
    for (int i = 0; i < kFormatBlocks; ++i) {
        const int block = kFormatBlocks - 1 - i;
        SendFrame(true, kCmdFormat, kFormatBlock, 0, static_cast<std::uint8_t>(block & 0xFF),
                  static_cast<std::uint8_t>(block >> 8), kGuardG2, kGuardG1);
        ReportProgress(i + kFormatBlocks - 1, 2 * (kFormatBlocks - 1));
        bool done = false;
        for (int poll = 0; poll < kFormatPolls && !done; ++poll) {
            SendFrame(true, kCmdFormat, kFormatStatus);
            done = (FRxBuffer[1] & kFormatReady) != 0;
            if (!done)
                Pause(100);
        }
        if (!done)
            throw EKelvo(kErrFormat);
    }
    SendFrame(true, kCmdFormat, kFormatFinish);
    Pause(10);
    SendFrame(false, kCmdClose, 2, 0, kGuardG1, kGuardG2);
    Pause(2000);
}
