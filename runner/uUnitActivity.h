// What a unit's process is doing, as its report lines tell it: the words a station's slot and the
// several-ports board both show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class TUnitActivity {
public:
    // A report line of the unit's process: event and value the worker event it came with (none:
    // the line that starts a run), text the line itself.
    void OnReport(std::optional<std::int32_t> event, std::optional<std::int32_t> value,
                  const std::string& text);

    // "opening" until the first worker event (the port is being opened), then "identifying",
    // "programming", "formatting", "restarting"; "repeating" from a repeat line of the report
    // until programming or the format begins again.
    const char* Phase() const { return FPhase; }
    bool Repeating() const;
    int Percent() const { return FnPercent; }
    // The repeat lines so far, and the cause of the last ("communication error", "programming
    // error").
    int Repeats() const { return FnRepeats; }
    const std::string& RepeatCause() const { return FRepeatCause; }

    // A slot's words: "opening", "updating  45 %", "repeating: communication error, repeat 2".
    std::string Text() const;

private:
    const char* FPhase = "opening";
    int FnPercent = 0;
    int FnRepeats = 0;
    std::string FRepeatCause;
};
