/*
 * Turns command-line arguments into a TSimOptions through one static table, which also yields the
 * help text, so parser and help cannot list different options. ParseSimOptions walks the arguments
 * from left to right, finds the row by its exact name, takes the next argument as value when the
 * row names one, and calls the row's setter. Most setters are instances of a few templates over a
 * member pointer, and FieldOf picks the object that the member belongs to. A setter refuses a
 * value by returning false, which ends the parse; what earlier options set stays set.
 */
#include "uSimOptions.h"
#include "uParseNumber.h"

#include <algorithm>
#include <string_view>
#include <type_traits>

namespace {

// How an option sets its value; a flag ignores the (empty) value.
using TSetter = bool (*)(TSimOptions&, const std::string&);

// One option: its name, its argument ("" for a flag), its help (lines as written, each
// continuation indented under the first) and what it sets.
struct TSimOption {
    // Compared whole with the argument, dashes included, so "--baud=9600" finds no row.
    const char* name;
    // Any non-empty text makes the parser consume the next argument; the text itself appears only
    // in the help.
    const char* argument;
    const char* help;
    // False means the value is refused, and the parser then reports it with the option's name.
    TSetter set;
};

struct TSimOptionGroup {
    const char* title;
    std::vector<TSimOption> options;
};

// The field a member pointer names, in the options or in the logger's configuration.
template <auto Field>
auto& FieldOf(TSimOptions& o)
{
    using TMember = decltype(Field);
    // A pointer to a TSimConfig member can be invoked on a TSimConfig, one to a TSimOptions member
    // cannot, so this test tells the two apart at compile time. It has to be if constexpr: the
    // branch not taken would not compile for the given Field.
    if constexpr (std::is_invocable_v<TMember, TSimConfig&>)
        return o.config.*Field;
    else
        return o.*Field;
}

// Writes field only when text is a number from lo to hi, so a refused value leaves the old one in
// place. The cast to T does not check anything, so lo and hi must themselves fit T.
template <class T>
bool ToInt(const std::string& text, long long lo, long long hi, T& field)
{
    const std::optional<long long> v = ParseBoundedInt(text, lo, hi, true);
    if (v)
        field = static_cast<T>(*v);
    return v.has_value();
}

template <auto Field>
bool SetFlag(TSimOptions& o, const std::string&)
{
    // The assignment yields the field, now true, which is also the result: a flag cannot be
    // refused.
    return FieldOf<Field>(o) = true;
}

// A 16-bit word; an optional one gets a value.
template <auto Field>
bool SetWord(TSimOptions& o, const std::string& v)
{
    std::uint16_t n = 0;
    // The number goes through a plain word first, so an optional field stays empty unless the
    // range check passes. The comma expression makes the result true whatever the word is; with
    // "--info 0" the assigned value alone would read as false.
    return ToInt(v, 0, 0xFFFF, n) && (FieldOf<Field>(o) = n, true);
}

// Lo is the smallest count accepted: -1 where that stands for all, 50 for --baud, so "--baud 49"
// is refused. The upper limit is the same for each use.
template <auto Field, long long Lo>
bool SetCount(TSimOptions& o, const std::string& v)
{
    return ToInt(v, Lo, 1000000, FieldOf<Field>(o));
}

template <auto Field>
bool SetText(TSimOptions& o, const std::string& v)
{
    // The field is assigned before the test, so an empty value overwrites it and is then refused.
    FieldOf<Field>(o) = v;
    return !v.empty();
}

// A USB adapter's latency timer, 1 to 255 ms as such adapters take it.
bool SetAdapterLatency(TSimOptions& o, const std::string& v)
{
    return ToInt(v, 1, 255, o.adapterLatencyMs);
}

// The three identities are consecutive, so a range check is enough to admit just these.
bool SetIdentity(TSimOptions& o, const std::string& v)
{
    return ToInt(v, 0xC800, 0xC802, o.config.identity);
}

// K[,N]: data line K, N times (default 1).
bool SetWrongEcho(TSimOptions& o, const std::string& v)
{
    const auto comma = v.find(',');
    int line = 0;
    int times = 1;
    if (!ToInt(v.substr(0, comma), 1, 1000000, line) ||
        (comma != std::string::npos && !ToInt(v.substr(comma + 1), 1, 1000000, times)))
        return false;
    // Both fields are written only after both parts have passed, so a bad N does not leave a new K
    // behind.
    o.config.wrongEchoLine = line;
    o.config.wrongEchoTimes = times;
    return true;
}

// Stores 0, which --format-polls itself refuses because its counts start at 1. Both options write
// the same field, so the later one on the command line wins.
bool SetFormatNever(TSimOptions& o, const std::string&)
{
    o.config.formatPolls = 0;
    return true;
}

bool SetSeed(TSimOptions& o, const std::string& v)
{
    long long seed = 0;
    // The limit is the largest long long, the type ToInt parses in, so a seed has 63 bits at most.
    // The comma lets seed 0 pass as a success.
    return ToInt(v, 0, 0x7FFFFFFFFFFFFFFF, seed) &&
           (o.config.randomFaultSeed = static_cast<std::uint64_t>(seed), true);
}

// Every option, in the order of the help. A fault kind is one row here (with its field in
// TSimConfig and its effect in TLoggerSim).
const std::vector<TSimOptionGroup>& SimOptionGroups()
{
    // Built at the first call and kept until exit, which is why FindSimOption may hand out
    // pointers into it. A row with an empty argument needs a setter that ignores its value, since
    // the parser passes it an empty string.
    static const std::vector<TSimOptionGroup> groups = {
        {"The logger:",
         {
             {"--platform", "N", "platform code (default 16)", SetWord<&TSimConfig::platform>},
             {"--print", "N", "print code (default 18)", SetWord<&TSimConfig::print>},
             {"--info", "N", "info word (default 0)", SetWord<&TSimConfig::info>},
             {"--class", "N",
              "firmware class, kept at the first address of region 0 (default 26151)",
              SetWord<&TSimConfig::classCode>},
             {"--identity", "ID", "its bootloader: 0xC800, 0xC801 or 0xC802 (default 0xC802)",
              SetIdentity},
             {"--bl-version", "N", "bootloader version word (default 0)",
              SetWord<&TSimConfig::blVersion>},
             {"--start-in-bootloader", "", "the bootloader runs at start instead of the firmware",
              SetFlag<&TSimConfig::startInBootloader>},
         }},
        {"Around it:",
         {
             {"--link", "PATH", "also make a symbolic link PATH to the pty (removed at exit)",
              SetText<&TSimOptions::linkPath>},
             {"--trace", "FILE",
              "write every frame and line received (RX) and sent (TX), one a line,\n"
              "after the milliseconds since start; bytes not taken as a frame or\n"
              "line show as RX?, state changes as --",
              SetText<&TSimOptions::tracePath>},
             {"--dump-flash", "FILE",
              "write the non-erased flash blocks as Intel HEX data lines (address\n"
              "in 64-byte blocks) after each end command and at exit",
              SetText<&TSimOptions::flashPath>},
             {"--baud", "N", "emulate a wire of N baud: bytes take 10 bit times each way",
              SetCount<&TSimOptions::baud, 50>},
             {"--adapter-latency", "MS",
              "a USB serial adapter between wire and host: answers pass in\n"
              "whole 62-byte packets, the rest at the next tick of its\n"
              "latency timer, every MS ms (1 to 255)",
              SetAdapterLatency},
             {"--adapter-low-latency", "FILE",
              "the adapter honours the host's low-latency request: its timer\n"
              "ticks every 1 ms while FILE exists (a test fixture that sees\n"
              "the request makes it)",
              SetText<&TSimOptions::lowLatencyFlag>},
         }},
        {"Faults:",
         {
             {"--silent", "", "answer nothing", SetFlag<&TSimConfig::silent>},
             {"--bad-crc", "N", "the first N answer frames carry a wrong CRC (-1: all)",
              SetCount<&TSimConfig::badCrcAnswers, -1>},
             {"--exception", "", "answer frames report an exception (bit 5 of byte 0)",
              SetFlag<&TSimConfig::exceptionBit>},
             {"--bad-checksum", "N", "the first N answer lines carry a wrong checksum (-1: all)",
              SetCount<&TSimConfig::badChecksumAnswers, -1>},
             {"--wrong-echo", "K[,N]",
              "echo data line K (1 = first after the begin command) wrong N times\n"
              "(default 1), with a right checksum",
              SetWrongEcho},
             {"--no-info-answer", "", "no answer to line command 0x20",
              SetFlag<&TSimConfig::noInfoAnswer>},
             {"--no-class-answer", "", "no answer to line command 0x30",
              SetFlag<&TSimConfig::noClassAnswer>},
             {"--stay-in-bootloader", "", "the end command does not start the firmware",
              SetFlag<&TSimConfig::staysInBootloader>},
             {"--class-after-restart", "N", "the firmware reports class N after the end command",
              SetWord<&TSimConfig::classAfterRestart>},
             {"--format-polls", "N", "a format block is done at the N-th status poll (default 1)",
              SetCount<&TSimConfig::formatPolls, 1>},
             {"--format-never", "", "a format block is never done", SetFormatNever},
             {"--hang-up-after", "N", "close the connection after answering the N-th data line",
              SetCount<&TSimConfig::dropAfterLines, 1>},
             {"--silent-after", "N", "answer nothing after answering the N-th data line",
              SetCount<&TSimConfig::silentAfterLines, 1>},
             {"--ignore-switch", "", "the firmware ignores the command to enter the bootloader",
              SetFlag<&TSimConfig::ignoreSwitch>},
             {"--format-slow-block", "B",
              "only format block B takes --format-polls polls (others one)",
              SetCount<&TSimConfig::slowBlock, 0>},
             {"--random-faults", "SEED",
              "spoil answers at random, reproducibly from SEED: silence, a bad\n"
              "CRC or checksum, a corrupted echo, a dropped byte, a late answer,\n"
              "a vanished port, a stalling format block, the exception bit; each\n"
              "fault is traced as \"-- fault KIND ...\"",
              SetSeed},
             {"--fault-rate", "N", "the chance of a random fault per answer, in 10000 (default 50)",
              SetCount<&TSimConfig::randomFaultRate, 0>},
             {"--help", "", "this text", SetFlag<&TSimOptions::help>},
         }},
    };
    return groups;
}

// Returns a pointer into the static table, or null when no name matches. The first match wins, so
// a second row with the same name would show in the help but never be reached.
const TSimOption* FindSimOption(std::string_view name)
{
    for (const TSimOptionGroup& group : SimOptionGroups())
        for (const TSimOption& option : group.options)
            if (name == option.name)
                return &option;
    return nullptr;
}

// "  --name ARG" in a column of 24, then the help; its further lines under the first.
void AppendOptionHelp(const TSimOption& option, std::string& text)
{
    constexpr std::size_t kHelpColumn = 26;
    std::string head = std::string("  ") + option.name;
    if (*option.argument != '\0')
        head += std::string(" ") + option.argument;
    // Pads to the help column, or by one blank when the head is too long. "  --platform N" has 14
    // characters and gets 12 blanks; "  --adapter-low-latency FILE" has 28, so its help starts
    // after 29 characters, while its further lines still start after 26.
    head.resize(std::max(head.size() + 1, kHelpColumn), ' ');
    text += head;
    for (const char* c = option.help; *c != '\0'; ++c)
        text += *c == '\n' ? "\n" + std::string(kHelpColumn, ' ') : std::string(1, *c);
    text += '\n';
}

std::string MakeSimHelp()
{
    std::string text =
        "Usage: vemtra-logger-sim [options]\n"
        "A simulated Vemtra logger on a pseudo-terminal. Prints the pty's path on one line, then\n"
        "serves until SIGTERM or SIGINT. Numbers are decimal or hexadecimal with 0x.\n";
    for (const TSimOptionGroup& group : SimOptionGroups()) {
        text += std::string("\n") + group.title + "\n";
        for (const TSimOption& option : group.options)
            AppendOptionHelp(option, text);
    }
    return text;
}

}  // namespace

const std::string& SimHelp()
{
    // Made once at the first call; the returned reference stays valid until exit.
    static const std::string text = MakeSimHelp();
    return text;
}

bool ParseSimOptions(const std::vector<std::string>& args, TSimOptions& o, std::string& error)
{
    // An index is used because an option with a value takes two arguments: for "--baud 9600
    // --silent", i moves to 1 to read the value and the loop goes on at 2.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const TSimOption* option = FindSimOption(a);
        if (option == nullptr) {
            error = "unknown option " + a;
            return false;
        }
        const bool valued = *option->argument != '\0';
        // Tested before the value is read, as ++i below would otherwise run past the end.
        if (valued && i + 1 >= args.size()) {
            error = a + " needs a value";
            return false;
        }
        // The next argument is taken whatever it looks like. That lets "--bad-crc -1" work, and it
        // also makes "--link --trace" set the link path to "--trace".
        const std::string value = valued ? args[++i] : std::string();
        if (!option->set(o, value)) {
            error = "bad value for " + a + ": " + value;
            return false;
        }
    }
    return true;
}
