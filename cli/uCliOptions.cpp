#include "uCliOptions.h"

#include "uKelvoCodes.h"

#include <algorithm>
#include <array>

const char* const kCliUsage =
    "Usage: vemtra-update [--port PORT] [--yes] [--format] [--read-info-only] [--image FILE]\n"
    "                     [--no-class-check] [--no-platform-check] [--no-model-check]\n"
    "                     [--max-repeats N] [--trace FILE] [--list-ports] [--help] [--version]\n"
    "\n"
    "Updates the firmware of a VEMTRA logger through its bootloader.\n"
    "\n"
    "  --port PORT          serial port (default: the first of --list-ports)\n"
    "  --yes                answer the confirmation question with Yes\n"
    "  --format             format the logger's SD memory after the update\n"
    "  --max-repeats N      give up after N automatic repeats (default: repeat until done)\n"
    "  --trace FILE         write every byte sent and received to FILE\n"
    "  --list-ports         list the serial ports, one a line\n"
    "  --help, --version    this text; the program's version\n"
    "Internal mode only:\n"
    "  --read-info-only     identify the logger and choose the image, program nothing\n"
    "  --image FILE         program the image file FILE\n"
    "  --no-class-check, --no-platform-check, --no-model-check\n"
    "                       skip that comparison\n"
    "\n"
    "Exit status: 0 success; the error code (10, 11, 20, 30, 40-47, 60, 70); 1 any other\n"
    "failure; 2 a usage error.\n";

namespace {

std::optional<std::int32_t> ParseCount(const std::string& text)
{
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoi(text);
}

}  // namespace

std::optional<TCliOptions> ParseCliOptions(const std::vector<std::string>& args, TUsageError& error)
{
    TCliOptions o;
    const std::array<std::pair<const char*, bool TCliOptions::*>, 9> flags{{
        {"--yes", &TCliOptions::yes},
        {"--format", &TCliOptions::format},
        {"--read-info-only", &TCliOptions::readInfoOnly},
        {"--no-class-check", &TCliOptions::noClassCheck},
        {"--no-platform-check", &TCliOptions::noPlatformCheck},
        {"--no-model-check", &TCliOptions::noModelCheck},
        {"--list-ports", &TCliOptions::listPorts},
        {"--help", &TCliOptions::help},
        {"--version", &TCliOptions::version},
    }};
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        if (const std::size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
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
            o.port = *value;
        else if (name == "--image")
            o.image = *value;
        else if (name == "--trace")
            o.trace = *value;
        else if (!(o.maxRepeats = ParseCount(*value))) {
            error.text = "--max-repeats needs a number of repeats (0 or more), not '" + *value + "'";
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
        {o.readInfoOnly, "--read-info-only"},     {o.image.has_value(), "--image"},
        {o.noClassCheck, "--no-class-check"},     {o.noPlatformCheck, "--no-platform-check"},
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
        params.push_back("f:+");   // internal mode with image files, as the "File" button needs
    return params;
}

int ExitStatus(const TRunOutcome& outcome)
{
    if (outcome.bSuccess)
        return 0;
    switch (static_cast<TErrorCode>(outcome.nErrorCode)) {
    case kErrPortNotReady: case kErrPortIo: case kErrCancelled: case kErrNoAnswer:
    case kErrNoUpdate: case kErrNotReady: case kErrLastLine: case kErrConversion:
    case kErrProgramming: case kErrRestart: case kErrInvalidAnswer: case kErrNoImage:
    case kErrFormat: case kErrReadInfoOnly:
        return outcome.nErrorCode;
    case kErrFatal: break;
    }
    return 1;   // a fatal exception, or a value that is no code
}
