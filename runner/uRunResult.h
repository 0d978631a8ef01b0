// The result of one logger's run: written once, as JSON, by the process that ran the job, and
// read back by every parent (the several-ports summary, the station, the station log) and by the
// tests. ToJson and RunResultFromJson are the one definition of its form; "schema" names it.
//
//   {"schema":1,"port":"COM3","adapter":null,
//    "logger":{"identity":{"code":26151,"name":"VEMTRA"},"class":{...},
//              "bootloader":{"code":51202,"name":"BL3","version":"3.0"},"platform":{...},
//              "print":{...},"info":0,"class_after_restart":{...}},
//    "image":{"name":"VEMTRA","version":"1.08","bootloader":"BL3.0","source":"embedded",
//             "sha256":"..."},
//    "result":{"outcome":"success","pass":true,"code":0,"text":"...","reason":...,"port_error":...},
//    "vector_table_sent":true,"left_in_bootloader":false,"blocks_programmed":980,
//    "repeats":{"communication":0,"programming":0},"duration_s":148.2,"exit_status":0}
//
// A station's record adds "time", "station" and "version" (the program's) to the same object.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

inline constexpr int kRunResultSchema = 1;

// The text of a run that was stopped at once (a second Ctrl+C), or killed.
inline constexpr char kStoppedText[] = "Stopped at once: the update did not finish.";

// A code the logger sent and its name ("?" when it has none).
struct TNamedCode {
    std::int32_t code = 0;
    std::string name;
    bool operator==(const TNamedCode&) const = default;
};

// What the run read from the logger; each empty when the run did not get that far.
struct TLoggerFacts {
    std::optional<TNamedCode> identity;  // the first identity word of the last run that read one
    std::optional<TNamedCode> updateClass;
    std::optional<TNamedCode> bootloader;
    std::optional<std::string> bootloaderVersion;  // "3.0"
    std::optional<TNamedCode> platform, print;
    std::optional<std::int32_t> info;
    std::optional<TNamedCode> classAfterRestart;  // read after the vector table went out
    bool operator==(const TLoggerFacts&) const = default;
};

// The image the run was given (the armed one in a station), as its file names it.
struct TImageFacts {
    std::string name;        // the logger class it is for ("VEMTRA")
    std::string version;     // "1.08"
    std::string bootloader;  // "BL3.0"
    std::string source;      // "embedded", or the image file's name as given
    std::string sha256;      // of the image file's bytes; of the embedded image's source file
    bool operator==(const TImageFacts&) const = default;
};

// How a run ended, in one word.
enum class TRunOutcomeKind {
    Success,     // updated
    Identified,  // "read info only": the logger was identified and left in its bootloader
    Failed,
    Cancelled,   // ended at an exchange after a cancel (code 20)
    Stopped,     // ended at once (a second Ctrl+C), or killed
};
const char* OutcomeName(TRunOutcomeKind kind);

struct TRunResult {
    std::string port;
    std::optional<std::string> adapter;  // the adapter's stable name, when the system gives one
    TLoggerFacts logger;
    std::optional<TImageFacts> image;
    TRunOutcomeKind outcome = TRunOutcomeKind::Failed;
    std::optional<std::int32_t> code;  // the error code; 0 for success; none when unknown
    std::string text;                  // the final message
    std::optional<std::string> reason;           // the system's reason of a port failure
    std::optional<nlohmann::ordered_json> portError;  // its cause and facts (PortErrorObject)
    bool bVectorTableSent = false;
    bool bLeftInBootloader = false;  // the run ended with the logger in its bootloader
    std::int32_t blocksProgrammed = 0;  // 64-byte lines verified by their read-back, last run
    std::int32_t repeatsCommunication = 0;  // "Repeat because communication error!" lines
    std::int32_t repeatsProgramming = 0;    // "Repeat because programming error!" lines
    double durationS = 0;
    int exitStatus = 0;

    // A pass counts for the station's Pass counter: updated, or identified when that was asked.
    bool Pass() const
    {
        return outcome == TRunOutcomeKind::Success || outcome == TRunOutcomeKind::Identified;
    }
    bool operator==(const TRunResult&) const = default;
};

// The JSON form (see the top of this file), and that of its image alone.
nlohmann::ordered_json ToJson(const TRunResult& r);
nlohmann::ordered_json ToJson(const TImageFacts& image);
// Reads it back; nothing when o is not a result of a schema this program knows.
std::optional<TRunResult> RunResultFromJson(const nlohmann::ordered_json& o);

// Time as ISO 8601 UTC with milliseconds: "2026-12-17T06:52:07.123Z".
std::string IsoTime(std::chrono::system_clock::time_point t);
// One object as one line of text (invalid UTF-8 replaced, never thrown on).
std::string JsonLine(const nlohmann::ordered_json& object);
