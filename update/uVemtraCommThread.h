// TVemtraCommThread: the worker that updates a Vemtra logger through its bootloader and, on
// request, formats its SD memory afterwards. It reports through worker events and fails by
// raising EKelvo; the base class closes the port and posts the final event.
#pragma once

#include "uCommThread.h"
#include "uKelvoFirmware.h"

#include <atomic>
#include <cstdint>
#include <string>

// The 64-byte lines the current run has programmed and seen verified by their read-back (the
// vector table's included); 0 when a run starts. Read by the run's result at its end.
extern std::atomic<std::int32_t> gnBlocksProgrammed;

class TVemtraCommThread : public TCommThread {
public:
    using TCommThread::TCommThread;

protected:
    void DoWork() override;
    void FormatMemory();

private:
    struct TLoggerInfo;

    void Identify(TLoggerInfo& logger);
    void QuestionBootloader(TLoggerInfo& logger);
    void ReadInfoRecord(std::uint16_t address, std::uint8_t command, std::uint8_t nAnswer);
    void SelectImage(const TLoggerInfo& logger, TBl3FileHeader& selected);
    std::int32_t CheckLastLine();
    void ConvertLine(std::int32_t i, std::string& imageText);
    void CheckImageLines(std::int32_t last);
    void Transfer(std::int32_t last, std::int32_t total);
    void ProgramLine(const std::string& imageText, std::int32_t index);
    // A bootloader command: a one-byte record of type 5 at the given address field.
    bool SendCommandLine(std::uint16_t address, std::uint8_t command, std::uint8_t nAnswer,
                         bool bRaise);
};
