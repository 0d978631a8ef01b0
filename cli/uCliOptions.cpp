/*
 * Keeps the command line's options in one table and derives from it the parsing, the usage text,
 * the internal-mode check and the arguments handed on to a child process or a window. Each row
 * points to a member of TCliOptions, and the type of that member decides whether the option takes
 * a value, how the value is stored and how it is written out again. The last functions stand apart
 * from the table: they turn outcomes into exit statuses and make a separate trace file name for
 * each port.
 */
#include "uCliOptions.h"

#include "uErrorTexts.h"
#include "uKelvoCodes.h"
#include "uParseNumber.h"
#include "uRS232.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <type_traits>

// The order of the rows matters: the usage text lists the options in it, and the arguments passed
// on follow it within the flags and within the options with a value. The table is built at the
// first call and lives until the program ends, so pointers to its rows stay valid.
const std::vector<TCliOption>& CliOptionTable()
{
    using O = TCliOptions;
    // A null help keeps a row out of the usage text. An empty help puts the option's name in front
    // of the next described row, so such a row must stand before that row and have the same
    // internalOnly. windowParam is read without a null check and must point to a string, empty
    // when nothing is passed.
    static const std::vector<TCliOption> table = {
        {.name = "--port",
         .argument = "PORT",
         .field = &O::ports,
         .help = "serial port (default: the first of --list-ports); give it several\n"
                 "times to update those loggers at the same time, each in a process\n"
                 "of its own, with one question for all and a summary at the end"},
        {.name = "--yes", .field = &O::yes, .help = "answer the confirmation question with Yes"},
        {.name = "--format",
         .field = &O::format,
         .toChild = true,
         .windowParam = "mf:+",
         .help = "format the logger's SD memory after the update"},
        {.name = "--read-info-only",
         .field = &O::readInfoOnly,
         .internalOnly = true,
         .toChild = true,
         .help = "identify the logger and choose the image, program nothing"},
        {.name = "--image",
         .argument = "FILE",
         .field = &O::image,
         .internalOnly = true,
         .toChild = true,
         .windowParam = "f:+",  // internal mode with image files, as the "File" button needs
         .help = "program the image file FILE"},
        {.name = "--no-class-check",
         .field = &O::noClassCheck,
         .internalOnly = true,
         .toChild = true,
         .windowParam = "cc:-",
         .help = ""},
        {.name = "--no-platform-check",
         .field = &O::noPlatformCheck,
         .internalOnly = true,
         .toChild = true,
         .windowParam = "cp:-",
         .help = ""},
        {.name = "--no-model-check",
         .field = &O::noModelCheck,
         .internalOnly = true,
         .toChild = true,
         .windowParam = "cf:-",
         .help = "skip that comparison"},
        {.name = "--max-repeats",
         .argument = "N",
         .field = &O::maxRepeats,
         .toChild = true,
         .help = "give up after N automatic repeats, 0 to 999999999 (default: repeat\n"
                 "until done)"},
        {.name = "--trace",
         .argument = "FILE",
         .field = &O::trace,
         .help = "write every byte sent and received to FILE; with several ports one\n"
                 "file each, the port's name before the extension (trace-COM3.txt)"},
        {.name = "--json",
         .field = &O::json,
         .help = "write JSON Lines on stdout in place of the report: one object per\n"
                 "report line, one per port at its end, a summary with several ports"},
        {.name = "--station",
         .field = &O::station,
         .help = "serve loggers as they are plugged in, until Ctrl+C: a port that\n"
                 "appears is updated once it has settled (1 s), each in a process of\n"
                 "its own, without a question (arming the station is the consent);\n"
                 "with --port only those ports, which need not exist yet; a line per\n"
                 "port, the counters, and a record per logger in the station log;\n"
                 "--port LABEL=PORT shows that slot as LABEL (a hub's connector)"},
        {.name = "--include-present",
         .field = &O::includePresent,
         .help = "with --station: also serve the ports present at arming (else they\n"
                 "are left alone until they have been unplugged)"},
        {.name = "--hold-limit",
         .argument = "SECONDS",
         .field = &O::holdLimit,
         .help = "with --station: how long a new port that another program holds, or\n"
                 "that this user may not open yet, is waited for before its logger\n"
                 "fails, 0 to 3600 (default 15)"},
        {.name = "--log",
         .argument = "FILE",
         .field = &O::log,
         .help = "the station log: one JSON line appended per logger (default with\n"
                 "--station: vemtra-station.jsonl in the user's data folder)"},
        {.name = "--list-ports",
         .field = &O::listPorts,
         .help = "list the serial ports, one a line"},
        {.name = "--help", .field = &O::help, .help = ""},
        {.name = "--version", .field = &O::version, .help = "this text; the program's version"},
        {.name = "--child", .field = &O::child},  // run for a parent of several ports
        {.name = "--image-source", .argument = "NAME", .field = &O::imageSource},
        {.name = "--image-sha256", .argument = "HEX", .field = &O::imageSha256},
    };
    return table;
}

namespace {

// The longest line of the synopsis, in characters.
constexpr std::size_t kUsageWidth = 92;
// The number of characters before the help text on each line of the option list.
constexpr std::size_t kHelpColumn = 23;

bool IsFlag(const TCliOption& option)
{
    // The member's type alone makes a flag: a bool takes no value, any other type requires one.
    return std::holds_alternative<bool TCliOptions::*>(option.field);
}

// The option's value or values as arguments ("--name", or "--name" and the value, for each
// value); none when it was not given.
std::vector<std::string> GivenArguments(const TCliOptions& o, const TCliOption& option)
{
    std::vector<std::string> args;
    std::visit(
        [&](auto field) {
            // The type is decayed below because value is a const reference, which would match none
            // of the types compared.
            const auto& value = o.*field;
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, bool>) {
                if (value)
                    args.push_back(option.name);
            } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
                // A list repeats the name for each value, as in "--port COM3 --port COM4", so
                // parsing the result gives the same list again.
                for (const std::string& v : value)
                    args.insert(args.end(), {option.name, v});
            } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
                if (value)
                    args.insert(args.end(), {option.name, *value});
            } else if (value) {
                args.insert(args.end(), {option.name, std::to_string(*value)});
            }
        },
        option.field);
    return args;
}

// Stores a value given to an option that takes one; the usage error when it is not valid.
std::optional<std::string> SetValue(TCliOptions& o, const TCliOption& option,
                                    const std::string& value)
{
    const std::string name = option.name;
    std::optional<std::string> error;
    std::visit(
        [&](auto field) {
            auto& target = o.*field;
            using T = std::decay_t<decltype(target)>;
            if constexpr (std::is_same_v<T, bool>) {
                // The value is not looked at here: the parser has already refused a flag that came
                // with one.
                target = true;
            } else if constexpr (std::is_same_v<T, std::optional<std::int32_t>>) {
                if (!(target = ParseBoundedInt<std::int32_t>(value, 0, kMaxRepeatsLimit)))
                    error = name + " needs a number of repeats from 0 to " +
                            std::to_string(kMaxRepeatsLimit) + ", not '" + value + "'";
            } else {
                // A repeated list option adds to its list, while a repeated text option keeps the
                // last value. An empty value is stored before it is refused, which does no harm
                // because the parser drops all options on an error.
                if constexpr (std::is_same_v<T, std::vector<std::string>>)
                    target.push_back(value);
                else
                    target = value;
                if (value.empty())
                    error = name + " needs a value";
            }
        },
        option.field);
    return error;
}

// "[--name ARG]" for each option in the usage, "..." after one given several times, wrapped.
std::string Synopsis()
{
    const std::string lead = "Usage: vemtra-update";
    std::string text = lead;
    // Index in text where the current line begins, so text.size() - lineStart is that line's
    // length so far.
    std::size_t lineStart = 0;
    for (const TCliOption& option : CliOptionTable()) {
        if (option.help == nullptr)
            continue;
        std::string item = std::string("[") + option.name;
        if (!IsFlag(option))
            item += std::string(" ") + option.argument;
        item += "]";
        if (std::holds_alternative<std::vector<std::string> TCliOptions::*>(option.field))
            item += "...";
        // The 1 is the space before the item. The lead has 20 characters and "[--port PORT]..."
        // has 16, so the first line grows to 20 + 1 + 16 = 37, well within 92.
        if (text.size() - lineStart + 1 + item.size() > kUsageWidth) {
            text += "\n";
            lineStart = text.size();
            // The indent is as long as the lead, so the items of later lines begin under the first
            // item.
            text += std::string(lead.size(), ' ');
        }
        text.append(" ").append(item);
    }
    return text + "\n";
}

// The option lines of the public or the internal-only options: names (with their arguments)
// of the options described together, then their help from the column kHelpColumn.
std::string OptionLines(bool internalOnly)
{
    std::string text;
    std::string names;
    for (const TCliOption& option : CliOptionTable()) {
        if (option.help == nullptr || option.internalOnly != internalOnly)
            continue;
        // names gathers options until one with a help text comes and is cleared only after that.
        // "--help" has an empty help, so it is printed with the next row as "  --help, --version".
        names.append(names.empty() ? "  " : ", ").append(option.name);
        if (!IsFlag(option))
            names += std::string(" ") + option.argument;
        if (*option.help == '\0')
            continue;
        text += names;
        // At least one space must remain before the help, so names of up to 22 characters share
        // its line. "  --port PORT" has 13 and gets 10 spaces; the three joined "--no-...-check"
        // names have 57, and their help starts on the next line.
        if (names.size() + 1 > kHelpColumn)
            text.append("\n").append(kHelpColumn, ' ');
        else
            text += std::string(kHelpColumn - names.size(), ' ');
        // Each line break inside a help text is followed by the same indent, so the table's texts
        // hold no padding of their own.
        for (const char* c = option.help; *c != '\0'; ++c)
            *c == '\n' ? text.append("\n").append(kHelpColumn, ' ') : text.append(1, *c);
        text += "\n";
        names.clear();
    }
    return text;
}

// The exit statuses that are an error code's own, runs of three or more as "first-last":
// "10, 11, 20, 30, 40-47, 60, 70".
std::string OwnExitStatuses()
{
    std::vector<int> codes;
    // Rows whose exit status differs from their code are left out, as the list is introduced as
    // the error code itself.
    for (const TErrorCodeRow& row : kErrorCodeTable)
        if (row.exitStatus == row.code)
            codes.push_back(row.code);
    // Runs are found by comparing neighbours, which needs ascending codes whatever the order of
    // the table.
    std::sort(codes.begin(), codes.end());
    std::string text;
    for (std::size_t i = 0, end = 0; i < codes.size(); i = end) {
        // Moves end just past the run that begins at i. For 40 to 47 it stops 8 places on and
        // "40-47" is written; 10 and 11 make a run of two and are written as "10, 11".
        for (end = i + 1; end < codes.size() && codes[end] == codes[end - 1] + 1;)
            ++end;
        text.append(text.empty() ? "" : ", ").append(std::to_string(codes[i]));
        if (end - i >= 3)
            text.append("-").append(std::to_string(codes[end - 1]));
        else if (end - i == 2)
            text.append(", ").append(std::to_string(codes[i + 1]));
    }
    return text;
}

// Only the list of error codes is derived from a table. The other statuses are written out in the
// text, so a change to what the program returns must be made here too.
std::string MakeCliUsage()
{
    return Synopsis() + "\nUpdates the firmware of a VEMTRA logger through its bootloader.\n\n" +
           OptionLines(false) + "Internal mode only:\n" + OptionLines(true) +
           "\n"
           "Exit status: 0 success; the error code (" +
           OwnExitStatuses() +
           "); 1 any other\n"
           "failure; 2 a usage error; 74 the update succeeded but its trace, report or --log\n"
           "record could not be written whole. With several ports: 0 when every logger was\n"
           "updated; the common status when every one failed with the same; 1 otherwise; 130\n"
           "after a second Ctrl+C.\n"
           "With --station: 0 when no logger failed, 1 otherwise, 74 when none failed but a\n"
           "record could not be written to the log; 130 after a second Ctrl+C.\n";
}

}  // namespace

const std::string& CliUsage()
{
    static const std::string text = MakeCliUsage();
    return text;
}

// Goes through the arguments once and stores each value as it comes. error is filled only when
// nullopt is returned, and the first mistake ends the parsing. Whether options fit together, or
// need internal mode, is not checked here.
std::optional<TCliOptions> ParseCliOptions(const std::vector<std::string>& args, TUsageError& error)
{
    TCliOptions o;
    const std::vector<TCliOption>& table = CliOptionTable();
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Splits at the first '=' only, so "--port=LABEL=COM3" gives the value "LABEL=COM3". An
        // argument that does not begin with "--" is left whole.
        if (const std::size_t eq = name.find('=');
            name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const auto option = std::find_if(table.begin(), table.end(),
                                         [&](const TCliOption& t) { return name == t.name; });
        if (option == table.end()) {
            error.text = "unknown option '" + args[i] + "'";
            return std::nullopt;
        }
        if (IsFlag(*option) && value) {
            error.text = name + " takes no value";
            return std::nullopt;
        }
        // "--port=" counts as having a value, an empty one, so it does not take the next argument;
        // SetValue then refuses it.
        if (!IsFlag(*option) && !value) {
            if (i + 1 == args.size()) {
                error.text = name + " needs a value";
                return std::nullopt;
            }
            // The next argument is taken as it stands, even if it contains '=' or begins with
            // "--", and the loop does not see it as an option.
            value = args[++i];
        }
        if (const std::optional<std::string> bad = SetValue(o, *option, value.value_or(""))) {
            error.text = *bad;
            return std::nullopt;
        }
    }
    return o;
}

std::optional<TUsageError> CheckInternalOnly(const TCliOptions& o, bool bInternalMode)
{
    if (bInternalMode)
        return std::nullopt;
    // Reports the first such option in table order, which need not be the first on the command
    // line.
    for (const TCliOption& option : CliOptionTable())
        if (option.internalOnly && !GivenArguments(o, option).empty())
            return TUsageError{std::string(option.name) +
                               " is available in internal mode only, and internal mode is off"};
    return std::nullopt;
}

namespace {

// The options given that pass to a child (toChild) or to the window (a windowParam): the flags
// first, then the options with a value, each in table order.
std::vector<const TCliOption*> GivenInPassingOrder(const TCliOptions& o,
                                                   bool (*passes)(const TCliOption&))
{
    std::vector<const TCliOption*> given;
    // One pass over the table for the flags, then one for the options with a value: "--image FILE
    // --format" comes out as --format, then --image.
    for (const bool flags : {true, false})
        for (const TCliOption& option : CliOptionTable())
            if (IsFlag(option) == flags && passes(option) && !GivenArguments(o, option).empty())
                given.push_back(&option);
    return given;
}

}  // namespace

// Only the fixed parameter of each option is returned, not its value: "--image FILE --format"
// gives "mf:+" and "f:+", without FILE.
std::vector<std::string> WindowParams(const TCliOptions& o)
{
    std::vector<std::string> params;
    for (const TCliOption* option :
         GivenInPassingOrder(o, [](const TCliOption& t) { return *t.windowParam != '\0'; }))
        params.push_back(option->windowParam);
    return params;
}

std::vector<std::string> ChildArguments(const TCliOptions& o, const std::string& port,
                                        const std::optional<std::string>& trace)
{
    // These options and --trace are not marked toChild in the table; marked, they could be passed
    // twice. For COM3 with --format and --max-repeats 3 the result is "--child --json --yes --port
    // COM3 --format --max-repeats 3".
    std::vector<std::string> args{"--child", "--json", "--yes", "--port", port};
    for (const TCliOption* option :
         GivenInPassingOrder(o, [](const TCliOption& t) { return t.toChild; })) {
        const std::vector<std::string> given = GivenArguments(o, *option);
        args.insert(args.end(), given.begin(), given.end());
    }
    // The caller gives the trace file for this one port; the name in o.trace is not used, as
    // children sharing one file would write over each other.
    if (trace)
        args.insert(args.end(), {"--trace", *trace});
    return args;
}

// No error code takes a status that says something else.
static_assert([] {
    // Checked while compiling, for the code as well as the exit status of each row: a new row that
    // uses one of the two reserved statuses stops the build.
    for (const TErrorCodeRow& row : kErrorCodeTable)
        for (const int s : {static_cast<int>(row.code), row.exitStatus})
            if (s == kOutputLostStatus || s == kStoppedStatus)
                return false;
    return true;
}());

int ExitStatus(const TRunOutcome& outcome)
{
    // Success decides alone; the error code is looked up only after a failure.
    if (outcome.bSuccess)
        return 0;
    const TErrorCodeRow* row = FindErrorCode(outcome.nErrorCode);
    return row == nullptr ? 1 : row->exitStatus;  // a value that is no code: as a fatal error
}

int CombinedExitStatus(const std::vector<int>& statuses)
{
    // No statuses at all count as a failure. The test must come first, because all_of is true for
    // an empty list and front() needs an element.
    if (statuses.empty())
        return 1;
    // {0, 0} gives 0 and {11, 11} gives 11, but {0, 11} gives 1.
    if (std::all_of(statuses.begin(), statuses.end(), [&](int s) { return s == statuses.front(); }))
        return statuses.front();
    return 1;
}

std::string PortTraceName(const std::string& file, const std::string& port)
{
    std::string name = ComPortName(port);
    // Takes off the device folder, so that "/dev/ttyUSB0" adds "ttyUSB0" to the file name and not
    // "_dev_ttyUSB0".
    for (const char* folder : {"/dev/", "\\\\.\\", "\\\\?\\"})
        if (name.rfind(folder, 0) == 0)
            name.erase(0, std::char_traits<char>::length(folder));
    // Separators become '_' too, so the port's name cannot lead into another folder:
    // "serial/by-id/x" becomes "serial_by-id_x". The cast is needed because isalnum is undefined
    // for negative char values.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-')
            c = '_';
    // The extension: the last '.' after the last folder separator, not a leading one.
    const std::size_t slash = file.find_last_of("/\\");
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = file.rfind('.');
    // Without an extension the port's name goes at the end. In "logs.d/trace" the dot (4) lies
    // before the base (7), giving "logs.d/trace-COM3"; in ".trace" the dot is at the base itself,
    // giving ".trace-COM3".
    const std::size_t cut = dot != std::string::npos && dot > base ? dot : file.size();
    return file.substr(0, cut) + "-" + name + file.substr(cut);
}

// Returns one name for each port, in the order of ports, no two of them alike even when case is
// ignored.
std::vector<std::string> PortTraceNames(const std::string& file,
                                        const std::vector<std::string>& ports)
{
    // Names that differ only in case are one file on a file system that ignores case, so they are
    // compared in lower case; the names returned keep their own case.
    const auto folded = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    std::vector<std::string> names;
    std::set<std::string> taken;
    for (const std::string& port : ports) {
        std::string name = PortTraceName(file, port);
        // Different ports can get the same name, as "a/b" and "a_b" both become "a_b". The later
        // one then tries "-2", "-3" and so on until a name is free, which also passes over a port
        // that is really called "a_b-2" and came earlier.
        for (int n = 2; taken.count(folded(name)) > 0; ++n)
            name = PortTraceName(file, port + "-" + std::to_string(n));
        taken.insert(folded(name));
        names.push_back(name);
    }
    return names;
}
