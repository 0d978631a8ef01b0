/*
 * Runs each unit as a child process with a reader thread that pushes its output lines into one
 * shared queue. The driver takes lines from the queue, decodes them with ReadUnitLine and calls
 * Finish once a unit's empty line entry arrives. Interrupts escalate from closing the input, to
 * asking for an end, to killing.
 */
#include "uUnitProcesses.h"

#include <thread>

using json = nlohmann::ordered_json;

struct TUnitProcesses::TUnit {
    TUnit(const std::string& exe, const std::vector<std::string>& args)
        : child(exe, args), start(steady::now())
    {
    }
    TChildProcess child;
    steady::time_point start;
    std::thread reader;
};

TUnitMessage ReadUnitLine(const std::string& line)
{
    TUnitMessage m;
    // With exceptions off, a line that is no JSON yields a discarded value, which is_object turns
    // away.
    const json o = json::parse(line, nullptr, false);
    const auto type = o.is_object() ? o.find("type") : o.end();
    if (type == o.end() || !type->is_string()) {
        m.text = line;  // not ours (a message of the runtime, say): passed on as it is
        return m;
    }
    if (*type == "report") {
        m.kind = TUnitMessage::TKind::Report;
        if (o.contains("event") && o["event"].is_number_integer())
            m.event = o["event"].get<std::int32_t>();
        if (o.contains("value") && o["value"].is_number_integer())
            m.value = o["value"].get<std::int32_t>();
        // A result that RunResultFromJson rejects falls through to Other with the whole line as
        // its text.
        m.text = o.value("text", std::string());
    } else if (*type == "result" && (m.result = RunResultFromJson(o))) {
        m.kind = TUnitMessage::TKind::Result;
    } else {
        m.text = line;
    }
    return m;
}

TUnitProcesses::TUnitProcesses() = default;

TUnitProcesses::~TUnitProcesses()
{
    // All are asked first and share one deadline, so the wait is about one grace period in total,
    // not one per unit.
    for (auto& [name, u] : FUnits)
        u->child.AskToEnd();
    const auto deadline = steady::now() + TChildProcess::kGrace;
    for (auto& [name, u] : FUnits) {
        const auto left = std::max(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()),
            std::chrono::milliseconds(0));
        if (!u->child.WaitFor(left))
            u->child.Kill();
        u->child.Wait();
        u->reader.join();
    }
}

bool TUnitProcesses::Start(const std::string& unit, const std::string& exe,
                           const std::vector<std::string>& args, std::string& why)
{
    auto u = std::make_unique<TUnit>(exe, args);
    if (!u->child.Started()) {
        why = u->child.StartError();
        return false;
    }
    // The reader's reference stays good when u moves into the map, as the unit itself stays where
    // it is on the heap.
    TChildProcess& child = u->child;
    u->reader = std::thread([this, &child, unit] {
        std::string line;
        while (child.ReadLine(line))
            FQueue.Push({unit, line});
        FQueue.Push({unit, std::nullopt});
    });
    if (FnActedOn >= 1)
        Cancel(*u);  // started after the cancel (a repeat of a driver): ends at once too
    FUnits[unit] = std::move(u);
    return true;
}

TUnitProcesses::steady::time_point TUnitProcesses::StartTime(const std::string& unit) const
{
    return FUnits.at(unit)->start;
}

// The unit must be running, as the lookup is not checked. The join comes before the erase because
// destroying a joinable thread ends the program.
int TUnitProcesses::Finish(const std::string& unit)
{
    const auto it = FUnits.find(unit);
    TUnit& u = *it->second;
    const int status = u.child.Wait();
    u.reader.join();
    FUnits.erase(it);
    return status;
}

void TUnitProcesses::Cancel(TUnit& u)
{
    u.child.CloseInput();
}

// Meant to be called repeatedly: the kill comes in a later call, once FKillAt has passed. A count
// jumping from 0 to 2 takes both steps in one call and returns 0.
int TUnitProcesses::PassInterruptsOn(int interrupts)
{
    const int before = FnActedOn;
    if (interrupts >= 1 && FnActedOn < 1) {
        FnActedOn = 1;
        for (auto& [name, u] : FUnits)
            Cancel(*u);
    }
    if (interrupts >= 2 && FnActedOn < 2) {
        FnActedOn = 2;
        for (auto& [name, u] : FUnits)
            u->child.AskToEnd();
        FKillAt = steady::now() + TChildProcess::kGrace;
    }
    if (FnActedOn >= 2 && steady::now() >= FKillAt)
        for (auto& [name, u] : FUnits)
            if (!u->child.Poll())
                u->child.Kill();
    return before;
}
