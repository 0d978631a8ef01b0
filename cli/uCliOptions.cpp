#include "uCliOptions.h"

#include "uKelvoCodes.h"
#include "uParseNumber.h"

#include <algorithm>
#include <array>
#include <cctype>

const char* const kCliUsage =
    "Usage: vemtra-update [--port PORT]... [--yes] [--format] [--read-info-only] [--image FILE]\n"
    "                     [--no-class-check] [--no-platform-check] [--no-model-check]\n"
    "                     [--max-repeats N] [--trace FILE] [--json] [--list-ports] [--help]\n"
    "                     [--version]\n"
    "\n"
    "Updates the firmware of a VEMTRA logger through its bootloader.\n"
    "\n"
    "  --port PORT          serial port (default: the first of --list-ports); give it several\n"
    "                       times to update those loggers at the same time, each in a process\n"
    "                       of its own, with one question for all and a summary at the end\n"
    "  --yes                answer the confirmation question with Yes\n"
    "  --format             format the logger's SD memory after the update\n"
    "  --max-repeats N      give up after N automatic repeats (default: repeat until done)\n"
    "  --trace FILE         write every byte sent and received to FILE; with several ports one\n"
    "                       file each, the port's name before the extension (trace-COM3.txt)\n"
    "  --json               write JSON Lines on stdout in place of the report: one object per\n"
    "                       report line, one per port at its end, a summary with several ports\n"
    "  --list-ports         list the serial ports, one a line\n"
    "  --help, --version    this text; the program's version\n"
    "Internal mode only:\n"
    "  --read-info-only     identify the logger and choose the image, program nothing\n"
    "  --image FILE         program the image file FILE\n"
    "  --no-class-check, --no-platform-check, --no-model-check\n"
    "                       skip that comparison\n"
    "\n"
    "Exit status: 0 success; the error code (10, 11, 20, 30, 40-47, 60, 70); 1 any other\n"
    "failure; 2 a usage error. With several ports: 0 when every logger was updated; the\n"
    "common status when every one failed with the same; 1 otherwise; 130 after a second Ctrl+C.\n";

namespace {

std::optional<std::int32_t> ParseCount(const std::string& text)
{
    return ParseBoundedInt<std::int32_t>(text, 0, 999999999);
}

}  // namespace

std::optional<TCliOptions> ParseCliOptions(const std::vector<std::string>& args, TUsageError& error)
{
    TCliOptions o;
    const std::array<std::pair<const char*, bool TCliOptions::*>, 11> flags{{
        {"--yes", &TCliOptions::yes},
        {"--format", &TCliOptions::format},
        {"--read-info-only", &TCliOptions::readInfoOnly},
        {"--no-class-check", &TCliOptions::noClassCheck},
        {"--no-platform-check", &TCliOptions::noPlatformCheck},
        {"--no-model-check", &TCliOptions::noModelCheck},
        {"--list-ports", &TCliOptions::listPorts},
        {"--help", &TCliOptions::help},
        {"--version", &TCliOptions::version},
        {"--json", &TCliOptions::json},
        {"--child", &TCliOptions::child},
    }};
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        if (const std::size_t eq = name.find('=');
            name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const auto flag = std::find_if(flags.begin(), flags.end(),
                                       [&](const auto& f) { return name == f.first; });
        if (flag != flags.end()) {
            if (value) {
                error.text = name + " takes no value";
                return std::nullopt;
            }
            o.*(flag->second) = true;
            continue;
        }
        if (name != "--port" && name != "--image" && name != "--trace" && name != "--max-repeats") {
            error.text = "unknown option '" + args[i] + "'";
            return std::nullopt;
        }
        if (!value) {
            if (i + 1 == args.size()) {
                error.text = name + " needs a value";
                return std::nullopt;
            }
            value = args[++i];
        }
        if (name == "--port")
            o.ports.push_back(*value);
        else if (name == "--image")
            o.image = *value;
        else if (name == "--trace")
            o.trace = *value;
        else if (!(o.maxRepeats = ParseCount(*value))) {
            error.text =
                "--max-repeats needs a number of repeats (0 or more), not '" + *value + "'";
            return std::nullopt;
        }
        if (value->empty() && name != "--max-repeats") {
            error.text = name + " needs a value";
            return std::nullopt;
        }
    }
    return o;
}

std::optional<TUsageError> CheckInternalOnly(const TCliOptions& o, bool bInternalMode)
{
    if (bInternalMode)
        return std::nullopt;
    const std::pair<bool, const char*> internalOnly[] = {
        {o.readInfoOnly, "--read-info-only"}, {o.image.has_value(), "--image"},
        {o.noClassCheck, "--no-class-check"}, {o.noPlatformCheck, "--no-platform-check"},
        {o.noModelCheck, "--no-model-check"},
    };
    for (const auto& [given, name] : internalOnly)
        if (given)
            return TUsageError{std::string(name) +
                               " is available in internal mode only, and internal mode is off"};
    return std::nullopt;
}

std::vector<std::string> WindowParams(const TCliOptions& o)
{
    std::vector<std::string> params;
    if (o.format)
        params.push_back("mf:+");
    if (o.noClassCheck)
        params.push_back("cc:-");
    if (o.noPlatformCheck)
        params.push_back("cp:-");
    if (o.noModelCheck)
        params.push_back("cf:-");
    if (o.image)
        params.push_back("f:+");  // internal mode with image files, as the "File" button needs
    return params;
}

int ExitStatus(const TRunOutcome& outcome)
{
    if (outcome.bSuccess)
        return 0;
    switch (static_cast<TErrorCode>(outcome.nErrorCode)) {
    case kErrPortNotReady:
    case kErrPortIo:
    case kErrCancelled:
    case kErrNoAnswer:
    case kErrNoUpdate:
    case kErrNotReady:
    case kErrLastLine:
    case kErrConversion:
    case kErrProgramming:
    case kErrRestart:
    case kErrInvalidAnswer:
    case kErrNoImage:
    case kErrFormat:
    case kErrReadInfoOnly:
        return outcome.nErrorCode;
    case kErrFatal:
        break;
    }
    return 1;  // a fatal exception, or a value that is no code
}

int CombinedExitStatus(const std::vector<int>& statuses)
{
    if (statuses.empty())
        return 1;
    if (std::all_of(statuses.begin(), statuses.end(), [&](int s) { return s == statuses.front(); }))
        return statuses.front();
    return 1;
}

std::vector<std::string> ChildArguments(const TCliOptions& o, const std::string& port,
                                        const std::optional<std::string>& trace)
{
    std::vector<std::string> args{"--child", "--json", "--yes", "--port", port};
    const std::pair<bool, const char*> flags[] = {
        {o.format, "--format"},
        {o.readInfoOnly, "--read-info-only"},
        {o.noClassCheck, "--no-class-check"},
        {o.noPlatformCheck, "--no-platform-check"},
        {o.noModelCheck, "--no-model-check"},
    };
    for (const auto& [given, name] : flags)
        if (given)
            args.push_back(name);
    if (o.image)
        args.insert(args.end(), {"--image", *o.image});
    if (o.maxRepeats)
        args.insert(args.end(), {"--max-repeats", std::to_string(*o.maxRepeats)});
    if (trace)
        args.insert(args.end(), {"--trace", *trace});
    return args;
}

std::string PortTraceName(const std::string& file, const std::string& port)
{
    std::string name = port;
    for (const char* folder : {"/dev/", "\\\\.\\", "\\\\?\\"})
        if (name.rfind(folder, 0) == 0)
            name.erase(0, std::char_traits<char>::length(folder));
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-')
            c = '_';
    // The extension: the last '.' after the last folder separator, not a leading one.
    const std::size_t slash = file.find_last_of("/\\");
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = file.rfind('.');
    const std::size_t cut = dot != std::string::npos && dot > base ? dot : file.size();
    return file.substr(0, cut) + "-" + name + file.substr(cut);
}
