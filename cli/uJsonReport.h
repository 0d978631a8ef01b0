// The machine-readable report (--json): JSON Lines on stdout, one object per report line and one
// per port at the end of its run. The parent of several ports reads the same objects back.
//   {"type":"report","time":"2026-12-17T06:52:07.123Z","port":"COM3","event":20,"value":26151,
//    "text":"Class 26151 [VEMTRA]"}
//   {"type":"result","port":"COM3","result":"success","code":0,"exit_status":0,"message":...,
//    "duration_s":148.2,"repeats":0,"logger":{...},"image":{...}}
#pragma once

#include "uPortDiagnosis.h"
#include "uQuietView.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

// Time as ISO 8601 UTC with milliseconds: "2026-12-17T06:52:07.123Z".
std::string IsoTime(std::chrono::system_clock::time_point t);

// One object as one line of text (invalid UTF-8 replaced, never thrown on).
std::string JsonLine(const nlohmann::ordered_json& object);

// What one port's run read from the logger and which image it chose, gathered from the worker
// events. A repeated run overwrites what the failed one had read.
class TRunRecord {
public:
    void OnEvent(std::int32_t event, std::int32_t value);
    // "logger": identity (the first identity word the run read), class (the update class),
    // bootloader (identity, name, version), platform, print, info (the info word) and the class
    // after the restart, each null when the run did not get that far.
    nlohmann::ordered_json Logger() const;
    // The automatic repeats of the run.
    int Repeats() const { return FnRepeats; }
    // "image": name, version ("1.08") and bootloader ("BL3.0") of the image chosen; else null.
    nlohmann::ordered_json Image() const;

private:
    std::optional<std::int32_t> FIdentity, FClass, FBootloader, FBootloaderVersion, FPlatform,
        FPrint, FInfo, FClassAfterRestart, FImage;
    int FnRepeats = 0;
    bool FbProgramming = false;     // event 26 came: the next identity is the restarted logger's
    bool FbBootloaderLast = false;  // the last identity was a bootloader's (its version follows)
};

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

// An image of the catalogue: name, version ("1.08") and bootloader ("BL3.0"). source: 0 the
// loaded file, 1 the embedded image.
nlohmann::ordered_json ImageObject(std::int32_t source);

// A port failure's cause and facts: {"cause":"busy","holders":[{"pid":812,"name":"cat"}],
// "hint":"..."}; "permission" has user, group, user_in_group and session_in_group, "missing" the
// ports there are (Windows). One function for every report that carries them.
nlohmann::ordered_json PortErrorObject(const TPortDiagnosis& d);

// The object that ends a port's run. portError: why the port failed ("reason", the system's text,
// and "port_error" when a cause was found); nothing when it did not.
nlohmann::ordered_json ResultObject(const std::string& port, const TRunOutcome& outcome,
                                    int exitStatus, const std::string& message,
                                    const std::optional<TPortDiagnosis>& portError,
                                    std::chrono::duration<double> duration,
                                    const TRunRecord& record);
