/*
 * Writes each report line as a JSON object and turns a port diagnosis into the object that goes
 * with a run's result. The event set before a report line is added supplies that line's code and
 * value.
 */
#include "uJsonReport.h"

#include "uReportLine.h"

using json = nlohmann::ordered_json;

TJsonView::TJsonView(std::FILE* out, std::FILE* err, std::FILE* in, bool bYes)
    : TQuietView(out, err, in, bYes)
{
}

void TJsonView::AddReportLine(const std::string& sLine)
{
    // Read once, so the JSON object and the trace line carry the same time.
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

// Keys keep the order they are added in, with the hint last; which facts appear depends on the
// cause.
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
        // Without a listing the key is left out, which differs from an empty list.
        if (d.bPortsListed)
            o["ports"] = d.ports;
        break;
    case TPortCause::Other:
        break;
    }
    o["hint"] = d.hint;
    return o;
}

void AddPortFailure(TRunResult& result, const std::optional<TPortDiagnosis>& portError)
{
    if (!portError)
        return;
    result.reason = portError->reason;
    // For Other only the reason is passed on, and result.portError stays as it was.
    if (portError->cause != TPortCause::Other)
        result.portError = PortErrorObject(*portError);
}
