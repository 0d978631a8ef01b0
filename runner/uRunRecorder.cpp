/*
 * Builds the result of one logger's run from the events of its session. OnEvent files values under
 * the fact they belong to, and Finish or Stopped completes a copy of what was gathered, leaving
 * the recorder unchanged. After construction the shared result is touched only under one mutex, so
 * a copy taken on another thread is never half written. Event order matters: an identity means
 * something else once the vector table has been sent.
 */
#include "uRunRecorder.h"

#include "uFormat.h"
#include "uKelvoCodes.h"
#include "uKelvoFirmware.h"

namespace {

// Keeps the low 16 bits, all that the naming functions take; Named still stores the full value as
// the code.
std::uint16_t Code16(std::int32_t value)
{
    return static_cast<std::uint16_t>(value & 0xFFFF);
}

// Both ends count: 51200 (0xC800) to 51202 (0xC802).
bool IsBootloaderIdentity(std::int32_t value)
{
    return value >= 0xC800 && value <= 0xC802;
}

TNamedCode Named(std::int32_t value, std::string (*name)(std::uint16_t))
{
    return {value, name(Code16(value))};
}

// "BL3.0"; a bootloader kind or version that no file gives (0xFFFF: not 2 or 3) as "BL?".
std::string ImageBootloaderText(std::uint16_t kind, std::uint16_t version)
{
    if (kind == 0xFFFF)
        return "BL?";
    return Format("BL%d.%d", kind, version);
}

}  // namespace

TImageFacts ImageFactsOf(const TBl3FileHeader& h, const std::string& sourceText,
                         const std::string& sha256)
{
    return {ClassToStr(h.kelvo_class), Format("%d.%.2d", h.kelvo_verH, h.kelvo_verL),
            ImageBootloaderText(h.kelvo_bl, h.kelvo_bl_ver), sourceText, sha256};
}

TRunRecorder::TRunRecorder(std::string port, std::optional<TImageFacts> image)
{
    FResult.port = std::move(port);
    FResult.image = std::move(image);
}

void TRunRecorder::OnEvent(std::int32_t event, std::int32_t value, const TRunCounts& counts)
{
    const std::lock_guard lock(FMutex);
    FResult.repeatsCommunication = counts.repeatsCommunication;
    FResult.repeatsProgramming = counts.repeatsProgramming;
    // A run the session has started since the last event (the first, or a repeat, in reaction to
    // the last event or to this one, which then carries no fact of its own): what it reads
    // replaces what the runs before it read.
    if (counts.runs != FnRun) {
        FnRun = counts.runs;
        FbIdentityOfThisRun = false;
        FbBootloaderLast = false;
        FbVectorTableThisRun = false;
        FResult.logger.classAfterRestart.reset();  // only the last run's restart check counts
    }
    TLoggerFacts& l = FResult.logger;
    switch (event) {
    case kEvIdentity:
        // A run can read several identities: the first is kept as the logger's, later ones still
        // update the bootloader or the restart check.
        if (!FbIdentityOfThisRun)
            l.identity = Named(value, ClassToStr);
        FbIdentityOfThisRun = true;
        if (FbVectorTableThisRun)
            l.classAfterRestart = Named(value, ClassToStr);
        else if (IsBootloaderIdentity(value))
            l.bootloader = Named(value, ClassToStr);
        FbBootloaderLast = IsBootloaderIdentity(value);
        // Not reset when a new run begins: until that run reads an identity, the last one read
        // still tells where the logger is.
        FbInBootloader = FbBootloaderLast;
        break;
    case kEvBootVersion:
        // The high byte is the major number: 0x0300 gives "3.0". A version that does not follow a
        // bootloader's identity, or comes after the vector table, is ignored.
        if (FbBootloaderLast && !FbVectorTableThisRun)
            l.bootloaderVersion = Format("%d.%d", (value >> 8) & 0xFF, value & 0xFF);
        break;
    case kEvPlatform:
        l.platform = Named(value, PlatformToStr);
        break;
    case kEvPrint:
        l.print = Named(value, PrintToStr);
        break;
    case kEvInfo:
        l.info = value;
        break;
    case kEvClass:
        l.updateClass = Named(value, ClassToStr);
        break;
    case kEvVectorTable:
        if (value == 1) {
            FbVectorTableThisRun = true;
            FResult.bVectorTableSent = true;
        }
        break;
    default:
        break;
    }
}

void TRunRecorder::SetBlocksProgrammed(std::int32_t n)
{
    const std::lock_guard lock(FMutex);
    FResult.blocksProgrammed = n;
}

void TRunRecorder::SetAdapter(std::optional<std::string> adapter)
{
    const std::lock_guard lock(FMutex);
    FResult.adapter = std::move(adapter);
}

TRunResult TRunRecorder::Snapshot() const
{
    const std::lock_guard lock(FMutex);
    TRunResult r = FResult;
    r.bLeftInBootloader = FbInBootloader;
    return r;
}

TRunResult TRunRecorder::Finish(const TRunOutcome& outcome, bool bReadInfoOnly, std::string text,
                                int exitStatus, double durationS) const
{
    // Snapshot takes the lock itself and std::mutex is not recursive, so neither Finish nor
    // Stopped may hold FMutex here.
    TRunResult r = Snapshot();
    r.code = outcome.bSuccess ? 0 : outcome.nErrorCode;
    r.outcome = outcome.bSuccess                                          ? TRunOutcomeKind::Success
                : outcome.nErrorCode == kErrCancelled                     ? TRunOutcomeKind::Cancelled
                : outcome.nErrorCode == kErrReadInfoOnly && bReadInfoOnly ? TRunOutcomeKind::Identified
                                                                          : TRunOutcomeKind::Failed;
    r.text = std::move(text);
    r.exitStatus = exitStatus;
    r.durationS = durationS;
    // Success overrides the last identity, which may still be a bootloader's if no later one was
    // read.
    if (outcome.bSuccess)
        r.bLeftInBootloader = false;
    return r;
}

TRunResult TRunRecorder::Stopped(std::string text, int exitStatus, double durationS) const
{
    TRunResult r = Snapshot();
    r.outcome = TRunOutcomeKind::Stopped;
    // Left empty, because 0 would mean success.
    r.code.reset();
    r.text = std::move(text);
    r.exitStatus = exitStatus;
    r.durationS = durationS;
    return r;
}
