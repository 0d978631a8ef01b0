#include "uJsonReport.h"

#include "uFWVersions.h"
#include "uFormat.h"
#include "uKelvoCodes.h"
#include "uKelvoFirmware.h"
#include "uReportLine.h"

#include <cmath>

using json = nlohmann::ordered_json;

namespace {

std::uint16_t Code16(std::int32_t value)
{
    return static_cast<std::uint16_t>(value & 0xFFFF);
}

bool IsBootloaderIdentity(std::int32_t value)
{
    return value >= 0xC800 && value <= 0xC802;
}

// {"code": n, "name": "..."}, or null when the run did not read it.
json Code(const std::optional<std::int32_t>& value, std::string (*name)(std::uint16_t))
{
    if (!value)
        return nullptr;
    return {{"code", *value}, {"name", name(Code16(*value))}};
}

}  // namespace

std::string IsoTime(std::chrono::system_clock::time_point t)
{
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(t);
    const auto day = floor<days>(ms);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> time{ms - day};
    return Format("%.4d-%.2u-%.2uT%.2d:%.2d:%.2d.%.3dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()),
                  static_cast<int>(time.subseconds().count()));
}

std::string JsonLine(const json& object)
{
    return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

void TRunRecord::OnEvent(std::int32_t event, std::int32_t value)
{
    switch (event) {
    case kEvRepeat:  // a new run follows: it identifies the logger again
        FbProgramming = false;
        FIdentity.reset();
        ++FnRepeats;
        break;
    case kEvIdentity:
        if (!FIdentity)
            FIdentity = value;
        if (FbProgramming) {
            FClassAfterRestart = value;
        } else if (IsBootloaderIdentity(value)) {
            FBootloader = value;
        }
        FbBootloaderLast = IsBootloaderIdentity(value);
        break;
    case kEvBootVersion:
        if (FbBootloaderLast && !FbProgramming)
            FBootloaderVersion = value;
        break;
    case kEvPlatform:
        FPlatform = value;
        break;
    case kEvPrint:
        FPrint = value;
        break;
    case kEvInfo:
        FInfo = value;
        break;
    case kEvClass:
        FClass = value;
        break;
    case kEvImageChosen:
        FImage = gnImageIndex;
        FbProgramming = true;
        break;
    default:
        break;
    }
}

json TRunRecord::Logger() const
{
    json bootloader = nullptr;
    if (FBootloader) {
        bootloader = Code(FBootloader, ClassToStr);
        bootloader["version"] = FBootloaderVersion
                                    ? json(Format("%d.%d", (*FBootloaderVersion >> 8) & 0xFF,
                                                  *FBootloaderVersion & 0xFF))
                                    : json(nullptr);
    }
    return {{"identity", Code(FIdentity, ClassToStr)},
            {"class", Code(FClass, ClassToStr)},
            {"bootloader", bootloader},
            {"platform", Code(FPlatform, PlatformToStr)},
            {"print", Code(FPrint, PrintToStr)},
            {"info", FInfo ? json(*FInfo) : json(nullptr)},
            {"class_after_restart", Code(FClassAfterRestart, ClassToStr)}};
}

json TRunRecord::Image() const
{
    if (!FImage || *FImage < 0)
        return nullptr;
    return ImageObject(*FImage);
}

json ImageObject(std::int32_t source)
{
    TBl3FileHeader h;
    GetImageHeader(source, h);
    return {{"name", ClassToStr(h.kelvo_class)},
            {"version", Format("%d.%.2d", h.kelvo_verH, h.kelvo_verL)},
            {"bootloader", Format("BL%d.%d", h.kelvo_bl, h.kelvo_bl_ver)}};
}

TJsonView::TJsonView(std::FILE* out, std::FILE* err, std::FILE* in, bool bYes)
    : TQuietView(out, err, in, bYes)
{
}

void TJsonView::AddReportLine(const std::string& sLine)
{
    const auto now = std::chrono::system_clock::now();
    const json line = {{"type", "report"},
                       {"time", IsoTime(now)},
                       {"port", FPortText},
                       {"event", FEvent ? json(FEvent->event) : json(nullptr)},
                       {"value", FEvent ? json(FEvent->value) : json(nullptr)},
                       {"text", sLine}};
    FReport.Line(JsonLine(line));
    if (FTrace)
        FTrace->Note(ReportLine(now, sLine));
}

json PortErrorObject(const TPortDiagnosis& d)
{
    json o = {{"cause", PortCauseName(d.cause)}};
    switch (d.cause) {
    case TPortCause::Permission:
        o["user"] = d.user;
        o["group"] = d.group.empty() ? json(nullptr) : json(d.group);
        o["user_in_group"] = d.userInGroup;
        o["session_in_group"] = d.sessionInGroup;
        break;
    case TPortCause::Busy:
        o["holders"] = json::array();
        for (const TPortHolder& h : d.holders)
            o["holders"].push_back({{"pid", h.pid}, {"name", h.name}});
        break;
    case TPortCause::Missing:
        if (d.bPortsListed)
            o["ports"] = d.ports;
        break;
    case TPortCause::Other:
        break;
    }
    o["hint"] = d.hint;
    return o;
}

json ResultObject(const std::string& port, const TRunOutcome& outcome, int exitStatus,
                  const std::string& message, const std::optional<TPortDiagnosis>& portError,
                  std::chrono::duration<double> duration, const TRunRecord& record)
{
    const char* result = outcome.bSuccess                      ? "success"
                         : outcome.nErrorCode == kErrCancelled ? "cancelled"
                                                               : "failed";
    json o = {{"type", "result"},
              {"port", port},
              {"result", result},
              {"code", outcome.nErrorCode},
              {"exit_status", exitStatus},
              {"message", ConsoleText(message)},
              {"duration_s", std::round(duration.count() * 1000.0) / 1000.0},
              {"repeats", record.Repeats()},
              {"logger", record.Logger()},
              {"image", record.Image()}};
    if (portError) {
        o["reason"] = portError->reason;
        if (portError->cause != TPortCause::Other)
            o["port_error"] = PortErrorObject(*portError);
    }
    return o;
}
