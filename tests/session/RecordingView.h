// A session view that records every call as one line, and a fake worker that records its start.
#pragma once

#include "uCommThread.h"
#include "uFWVersions.h"
#include "uJobOptions.h"
#include "uSession.h"

#include <string>
#include <vector>

class TRecordingView : public TSessionView {
public:
    // What happened, in order: "clear", "R:text", "S:text", "M:text", "progress:N", "busy",
    // "idle", "title:text", "beep", "ask:text", "pause:ms", "ports:a,b|select", "mode:i,f".
    std::vector<std::string> calls;
    std::vector<bool> answers;   // replies to Confirm, in order; No when they run out
    std::string portText = "COM7";
    bool readInfoOnly = false;
    TEventQueue sink;

    void ClearReport() override { calls.push_back("clear"); }
    void AddReportLine(const std::string& s) override { calls.push_back("R:" + s); }
    void SetStatusText(const std::string& s) override { calls.push_back("S:" + s); }
    void ShowMessageWindow(const std::string& s) override { calls.push_back("M:" + s); }
    void SetProgress(std::int32_t p) override { calls.push_back("progress:" + std::to_string(p)); }
    void SetBusyState(bool b) override { calls.push_back(b ? "busy" : "idle"); }
    void SetAppTitle(const std::string& t) override { calls.push_back("title:" + t); }
    void Beep() override { calls.push_back("beep"); }
    bool Confirm(const std::string& q) override
    {
        calls.push_back("ask:" + q);
        if (answers.empty())
            return false;
        const bool a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    std::string PortText() const override { return portText; }
    void SetPortList(const std::vector<std::string>& ports, bool bSelectFirst) override
    {
        std::string line = "ports:";
        for (const std::string& p : ports)
            line += p + ",";
        calls.push_back(line + (bSelectFirst ? "|select" : ""));
        if (bSelectFirst && !ports.empty())
            portText = ports.front();
    }
    bool ReadInfoOnlyChecked() const override { return readInfoOnly; }
    void ApplyMode(bool bInternal, std::int32_t nFileMode) override
    {
        calls.push_back("mode:" + std::to_string(bInternal) + "," + std::to_string(nFileMode));
    }
    TEventSink& WorkerEventSink() override { return sink; }
    void Pause(std::chrono::milliseconds d) override
    {
        calls.push_back("pause:" + std::to_string(d.count()));
        if (onPause)
            onPause();
    }
    void (*onPause)() = nullptr;
};

// Stands in for gCommThreadClass: records each start instead of running a worker.
struct TFakeStart {
    TEventSink* sink;
    std::int32_t cmd;
    std::string port;
    bool cancelAtStart;
};
extern std::vector<TFakeStart> gFakeStarts;
void FakeCommThread(TEventSink* hWindow, std::int32_t cmd, const std::string& sPort);

// What a session test starts from: the job's options reset, internal mode with image files, no
// cancel, the catalogue empty with the embedded image selected, and worker as the worker class.
inline void ResetSessionGlobals(TCommThreadClass worker)
{
    ResetJobOptions();
    gnFileMode = 1;
    gbCancel = false;
    ResetCatalogue();
    gnImageIndex = 1;
    gCommThreadClass = worker;
}
