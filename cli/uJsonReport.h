// The machine-readable report (--json): JSON Lines on stdout, one object per report line and one
// per port at the end of its run. The parent of several ports reads the same objects back.
//   {"type":"report","time":"2026-12-17T06:52:07.123Z","port":"COM3","event":20,"value":26151,
//    "text":"Class 26151 [VEMTRA]"}
//   {"type":"result", ...the run's result (uRunResult.h)..., "latency_timer_ms":16}
#pragma once

#include "uPortDiagnosis.h"
#include "uQuietView.h"
#include "uRunResult.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

// The session's view for --json: report objects on out (flushed each), the message kept for the
// result object, questions asked on err and answered on in (or by bYes).
class TJsonView final : public TQuietView {
public:
    TJsonView(std::FILE* out, std::FILE* err, std::FILE* in, bool bYes);

    // The worker event being handled (its code and value go with the report lines it adds);
    // nothing between events.
    void SetCurrentEvent(std::optional<TWorkerEvent> e) { FEvent = e; }

    void AddReportLine(const std::string& sLine) override;
    void ShowMessageWindow(const std::string& text) override { FLastMessage = text; }
    void SetProgress(std::int32_t) override {}
    void SetBusyState(bool) override {}

private:
    std::optional<TWorkerEvent> FEvent;
};

// A port failure's cause and facts: {"cause":"busy","holders":[{"pid":812,"name":"cat"}],
// "hint":"..."}; "permission" has user, group, user_in_group and session_in_group, "missing" the
// ports there are (Windows). One function for every report that carries them.
nlohmann::ordered_json PortErrorObject(const TPortDiagnosis& d);

// The run's result with the system's reason for a port failure, when there was one.
void AddPortFailure(TRunResult& result, const std::optional<TPortDiagnosis>& portError);
