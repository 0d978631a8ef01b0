#include "uSimOptions.h"
#include "uParseNumber.h"

#include <charconv>
#include <functional>
#include <map>

const char* const kSimHelp =
    "Usage: vemtra-logger-sim [options]\n"
    "A simulated Vemtra logger on a pseudo-terminal. Prints the pty's path on one line, then\n"
    "serves until SIGTERM or SIGINT. Numbers are decimal or hexadecimal with 0x.\n"
    "\n"
    "The logger:\n"
    "  --platform N            platform code (default 16)\n"
    "  --print N               print code (default 18)\n"
    "  --info N                info word (default 0)\n"
    "  --class N               firmware class, kept at the first address of region 0 (default "
    "26151)\n"
    "  --identity ID           its bootloader: 0xC800, 0xC801 or 0xC802 (default 0xC802)\n"
    "  --bl-version N          bootloader version word (default 0)\n"
    "  --start-in-bootloader   the bootloader runs at start instead of the firmware\n"
    "\n"
    "Around it:\n"
    "  --link PATH             also make a symbolic link PATH to the pty (removed at exit)\n"
    "  --trace FILE            write every frame and line received (RX) and sent (TX), one a "
    "line,\n"
    "                          after the milliseconds since start; bytes not taken as a frame or\n"
    "                          line show as RX?, state changes as --\n"
    "  --dump-flash FILE       write the non-erased flash blocks as Intel HEX data lines (address\n"
    "                          in 64-byte blocks) after each end command and at exit\n"
    "  --baud N                emulate a wire of N baud: bytes take 10 bit times each way\n"
    "\n"
    "Faults:\n"
    "  --silent                answer nothing\n"
    "  --bad-crc N             the first N answer frames carry a wrong CRC (-1: all)\n"
    "  --exception             answer frames report an exception (bit 5 of byte 0)\n"
    "  --bad-checksum N        the first N answer lines carry a wrong checksum (-1: all)\n"
    "  --wrong-echo K[,N]      echo data line K (1 = first after the begin command) wrong N times\n"
    "                          (default 1), with a right checksum\n"
    "  --no-info-answer        no answer to line command 0x20\n"
    "  --no-class-answer       no answer to line command 0x30\n"
    "  --stay-in-bootloader    the end command does not start the firmware\n"
    "  --class-after-restart N the firmware reports class N after the end command\n"
    "  --format-polls N        a format block is done at the N-th status poll (default 1)\n"
    "  --format-never          a format block is never done\n"
    "  --hang-up-after N       close the connection after answering the N-th data line\n"
    "  --silent-after N        answer nothing after answering the N-th data line\n"
    "  --ignore-switch         the firmware ignores the command to enter the bootloader\n"
    "  --format-slow-block B   only format block B takes --format-polls polls (others one)\n"
    "  --random-faults SEED    spoil answers at random, reproducibly from SEED: silence, a bad\n"
    "                          CRC or checksum, a corrupted echo, a dropped byte, a late answer,\n"
    "                          a vanished port, a stalling format block, the exception bit; each\n"
    "                          fault is traced as \"-- fault KIND ...\"\n"
    "  --fault-rate N          the chance of a random fault per answer, in 10000 (default 50)\n"
    "  --help                  this text\n";

namespace {

bool ToInt(const std::string& text, long long lo, long long hi, long long& value)
{
    const std::optional<long long> v = ParseBoundedInt(text, lo, hi, true);
    if (v)
        value = *v;
    return v.has_value();
}

}  // namespace

bool ParseSimOptions(const std::vector<std::string>& args, TSimOptions& o, std::string& error)
{
    TSimConfig& c = o.config;
    using TSet = std::function<bool(const std::string&)>;
    auto u16 = [](std::uint16_t& field) {
        return TSet([&field](const std::string& v) {
            long long n = 0;
            return ToInt(v, 0, 0xFFFF, n) && (field = static_cast<std::uint16_t>(n), true);
        });
    };
    auto count = [](int& field, long long lo) {
        return TSet([&field, lo](const std::string& v) {
            long long n = 0;
            return ToInt(v, lo, 1000000, n) && (field = static_cast<int>(n), true);
        });
    };
    auto text = [](std::string& field) {
        return TSet([&field](const std::string& v) { return field = v, !v.empty(); });
    };
    const std::map<std::string, TSet> valued = {
        {"--platform", u16(c.platform)},
        {"--print", u16(c.print)},
        {"--info", u16(c.info)},
        {"--class", u16(c.classCode)},
        {"--identity",
         [&c](const std::string& v) {
             long long n = 0;
             return ToInt(v, 0xC800, 0xC802, n) &&
                    (c.identity = static_cast<std::uint16_t>(n), true);
         }},
        {"--bl-version", u16(c.blVersion)},
        {"--link", text(o.linkPath)},
        {"--trace", text(o.tracePath)},
        {"--dump-flash", text(o.flashPath)},
        {"--baud", count(o.baud, 50)},
        {"--bad-crc", count(c.badCrcAnswers, -1)},
        {"--bad-checksum", count(c.badChecksumAnswers, -1)},
        {"--wrong-echo",
         [&c](const std::string& v) {
             const auto comma = v.find(',');
             long long line = 0;
             long long times = 1;
             if (!ToInt(v.substr(0, comma), 1, 1000000, line) ||
                 (comma != std::string::npos && !ToInt(v.substr(comma + 1), 1, 1000000, times)))
                 return false;
             c.wrongEchoLine = static_cast<int>(line);
             c.wrongEchoTimes = static_cast<int>(times);
             return true;
         }},
        {"--class-after-restart",
         [&c](const std::string& v) {
             std::uint16_t n = 0;
             long long x = 0;
             return ToInt(v, 0, 0xFFFF, x) &&
                    (n = static_cast<std::uint16_t>(x), c.classAfterRestart = n, true);
         }},
        {"--format-polls", count(c.formatPolls, 1)},
        {"--hang-up-after", count(c.dropAfterLines, 1)},
        {"--silent-after", count(c.silentAfterLines, 1)},
        {"--format-slow-block", count(c.slowBlock, 0)},
        {"--random-faults",
         [&c](const std::string& v) {
             long long seed = 0;
             return ToInt(v, 0, 0x7FFFFFFFFFFFFFFF, seed) &&
                    (c.randomFaultSeed = static_cast<std::uint64_t>(seed), true);
         }},
        {"--fault-rate", count(c.randomFaultRate, 0)},
    };
    const std::map<std::string, bool*> flags = {
        {"--start-in-bootloader", &c.startInBootloader},
        {"--silent", &c.silent},
        {"--ignore-switch", &c.ignoreSwitch},
        {"--exception", &c.exceptionBit},
        {"--no-info-answer", &c.noInfoAnswer},
        {"--no-class-answer", &c.noClassAnswer},
        {"--stay-in-bootloader", &c.staysInBootloader},
        {"--help", &o.help},
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--format-never") {
            c.formatPolls = 0;
        } else if (auto f = flags.find(a); f != flags.end()) {
            *f->second = true;
        } else if (auto v = valued.find(a); v != valued.end()) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            if (!v->second(args[++i])) {
                error = "bad value for " + a + ": " + args[i];
                return false;
            }
        } else {
            error = "unknown option " + a;
            return false;
        }
    }
    return true;
}
