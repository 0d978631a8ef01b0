// The console program's parts: command line, exit status, trace lines and console output.
#include "uCliOptions.h"
#include "uConsoleView.h"
#include "uFWVersions.h"
#include "uJsonReport.h"
#include "uLatencyTip.h"
#include "uPortBench.h"
#include "uProgressBoard.h"
#include "uTraceFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace {

using Args = std::vector<std::string>;

// Gives both forms of an option, "--port COM3" with the value as the next argument and
// "--image=fw.txt" with it after the equals sign, and follows the parsed options on into
// WindowParams.
TEST(ParseCliOptions, AcceptsEveryOptionBothSpellings)
{
    TUsageError error;
    const auto o = ParseCliOptions({"--port", "COM3", "--yes", "--format", "--read-info-only",
                                    "--image=fw.txt", "--no-class-check", "--no-platform-check",
                                    "--no-model-check", "--max-repeats", "0", "--trace=t.log"},
                                   error);
    // Has to be an ASSERT: every later line dereferences o, which is empty when parsing fails, and
    // the parser's own message then says why.
    ASSERT_TRUE(o) << error.text;
    EXPECT_EQ(o->ports, (Args{"COM3"}));
    EXPECT_TRUE(o->yes && o->format && o->readInfoOnly);
    EXPECT_EQ(o->image, "fw.txt");
    EXPECT_TRUE(o->noClassCheck && o->noPlatformCheck && o->noModelCheck);
    // Zero is a valid count, the low end of the range that the usage errors below quote, so it
    // must not be taken for a missing value.
    EXPECT_EQ(o->maxRepeats, 0);
    EXPECT_EQ(o->trace, "t.log");
    EXPECT_FALSE(o->listPorts || o->help || o->version);
    // Compares the whole list, so the order of the parameters counts as well as their values.
    // Options left at their defaults add no parameter, as the next check shows.
    EXPECT_EQ(WindowParams(*o), (Args{"mf:+", "cc:-", "cp:-", "cf:-", "f:+"}));
    EXPECT_TRUE(WindowParams(TCliOptions{}).empty());
}

TEST(ParseCliOptions, SeveralPortsAndJson)
{
    TUsageError error;
    // Each --port adds to the list instead of replacing the one before, whichever spelling it
    // uses, and the ports stay in the order given.
    const auto o =
        ParseCliOptions({"--port", "COM3", "--json", "--port=COM4", "--port", "COM5"}, error);
    ASSERT_TRUE(o) << error.text;
    EXPECT_EQ(o->ports, (Args{"COM3", "COM4", "COM5"}));
    EXPECT_TRUE(o->json);
    // --json on its own must not make the run a child. ChildArguments passes both flags, so the
    // two have to stay independent.
    EXPECT_FALSE(o->child);
}

TEST(SeveralPorts, ChildArgumentsCarryTheOptionsOfEachRun)
{
    TUsageError error;
    const auto o = ParseCliOptions({"--port", "a", "--port", "b", "--format", "--max-repeats", "3",
                                    "--no-class-check", "--image", "fw.txt", "--trace", "t.txt"},
                                   error);
    ASSERT_TRUE(o);
    // The child gets one port, b, out of the parent's two, and the trace name passed as the third
    // argument, not the parent's t.txt. --json and --yes are there although the parent was given
    // neither. The order is fixed, not that of the command line: --format was typed before
    // --max-repeats but --image comes between them here.
    EXPECT_EQ(ChildArguments(*o, "b", "t-b.txt"),
              (Args{"--child", "--json", "--yes", "--port", "b", "--format", "--no-class-check",
                    "--image", "fw.txt", "--max-repeats", "3", "--trace", "t-b.txt"}));
    // Without a trace name there is no --trace, and options at their defaults are left out,
    // --max-repeats included.
    EXPECT_EQ(ChildArguments(TCliOptions{}, "COM3", std::nullopt),
              (Args{"--child", "--json", "--yes", "--port", "COM3"}));
}

TEST(SeveralPorts, TraceFileNamedAfterThePort)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"trace.txt", "/dev/ttyUSB0", "trace-ttyUSB0.txt"},
        {"logs/run.1/trace", "COM3", "logs/run.1/trace-COM3"},
        {"C:\\logs\\t.log", "\\\\.\\COM12", "C:\\logs\\t-COM12.log"},
        {".trace", "/dev/serial/by-id/usb-FTDI_A1:B2-if00",
         ".trace-serial_by-id_usb-FTDI_A1_B2-if00"},
    };
    for (const auto& [file, port, expected] : cases)
        EXPECT_EQ(PortTraceName(file, port), expected) << file << " " << port;
}

// Ports whose names would make one file (also one that differs only by case) get files of
// their own; names that do not meet stay as PortTraceName makes them.
TEST(SeveralPorts, TraceFilesOfOneBenchAreDistinct)
{
    // The first two ports both give _x_a_b, so the second gets -2. /x/A_b differs from the first
    // only by case, and its -2 would again differ only by case from the name just made, so it gets
    // -3. /x/a_b-2 would by itself be t-_x_a_b-2.txt, which is taken, so it becomes -2-2. ttyUSB0
    // meets no other name and stays as it is.
    EXPECT_EQ(PortTraceNames("t.txt", {"/x/a_b", "/x/a/b", "/dev/ttyUSB0", "/x/A_b", "/x/a_b-2"}),
              (Args{"t-_x_a_b.txt", "t-_x_a_b-2.txt", "t-ttyUSB0.txt", "t-_x_A_b-3.txt",
                    "t-_x_a_b-2-2.txt"}));
}

TEST(SeveralPorts, ExitStatusIsTheCommonOneOrOne)
{
    // A status shared by all the runs is passed on, 46 and 46 giving 46. Different ones give 1
    // even when some runs succeeded, and so does an empty list, so that no runs at all do not
    // count as success.
    const std::pair<std::vector<int>, int> cases[] = {
        {{0, 0, 0}, 0}, {{46, 46}, 46},    {{20, 20, 20}, 20},
        {{0, 46}, 1},   {{46, 11, 20}, 1}, {{}, 1},
    };
    for (const auto& [statuses, expected] : cases)
        EXPECT_EQ(CombinedExitStatus(statuses), expected) << ::testing::PrintToString(statuses);
}

TEST(PortBench, ProgressLineFollowsTheReport)
{
    // The first argument of ProgressLine is the width of the name column: COM21 is padded to 6
    // characters and a space follows. Before any report the line shows 0% and "opening".
    TPortRun run("COM21");
    EXPECT_EQ(run.ProgressLine(6, std::chrono::seconds(0)),
              "COM21  [                    ]   0%  opening     0:00");
    run.OnReport(std::nullopt, std::nullopt, "Start at serial port COM21");
    run.OnReport(26, 0, "Update VEMTRA V1.08");
    run.OnReport(1, 45, "Progress 45%");
    // The bar has 20 cells, so 45% fills 9 of them. The 67 seconds are shown as minutes and
    // seconds, 1:07.
    EXPECT_EQ(run.ProgressLine(6, std::chrono::seconds(67)),
              "COM21  [#########           ]  45%  programming 1:07");
    TPortRun longName("/dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0");
    // A name too long for its column keeps its end, not its start: three dots and the last 9
    // characters make the 12 of the column, and the 13th is the space after it.
    EXPECT_EQ(longName.ProgressLine(12, std::chrono::seconds(1)).substr(0, 13), "...f00-port0 ");
}

TEST(PortBench, SummaryHasALinePerPort)
{
    // The four runs are a success, a failure with a reason and a hint, a run that ended without a
    // result, and one stopped at once.
    std::vector<TPortRun> runs{TPortRun("COM21"), TPortRun("/dev/ttyUSB1"), TPortRun("COM9"),
                               TPortRun("COM7")};
    TRunResult passed;
    passed.outcome = TRunOutcomeKind::Success;
    passed.code = 0;
    passed.text = "Update VEMTRA V1.08 succesfully completed.";
    passed.durationS = 149.6;
    // Where there is a result, the TIME column comes from its durationS and not from the elapsed
    // time passed here: 149.6 s rounds to 2:30, and the missing port's 0.2 s shows as 0:00
    // although 1 s is passed for it. The two runs without a result fall back on the elapsed time,
    // 0:03 and 0:02.
    runs[0].OnEnd(passed, 0, std::chrono::seconds(150), false, std::nullopt);
    TRunResult missing;
    missing.code = 10;
    missing.text = "Aborted because serial port \"x\" is not ready!";
    missing.durationS = 0.2;
    missing.reason = "No such file or directory";
    missing.portError = nlohmann::ordered_json{{"cause", "missing"}, {"hint", "Check the cable."}};
    runs[1].OnEnd(missing, 10, std::chrono::seconds(1), false, std::nullopt);
    // Ended without a result, and stopped at once.
    runs[2].OnEnd(std::nullopt, 137, std::chrono::seconds(3), false, std::nullopt);
    runs[3].OnEnd(std::nullopt, 130, std::chrono::seconds(2), true, std::nullopt);
    // The port column is as wide as the longest name, the 12 characters of /dev/ttyUSB1, and two
    // spaces follow. The Reason line is indented by the same 14 and joins the result's reason to
    // the hint of its port error. A run without a result has "-" as its code, and its exit status
    // is given only in the message.
    EXPECT_EQ(
        SummaryText(runs, std::chrono::seconds(151)),
        "Summary: 1 of 4 loggers updated in 2:31\n"
        "PORT          RESULT     CODE   TIME  MESSAGE\n"
        "COM21         success       0   2:30  Update VEMTRA V1.08 succesfully completed.\n"
        "/dev/ttyUSB1  failed       10   0:00  Aborted because serial port \"x\" is not ready!\n"
        "              Reason: No such file or directory. Check the cable.\n"
        "COM9          failed        -   0:03  The run ended without a result (exit status "
        "137).\n"
        "COM7          stopped       -   0:02  Stopped at once: the update did not finish.\n");
    // The stopped run counts as failed here, hence 3 of 4. The wall time keeps its fraction,
    // 151250 ms giving 151.25 s, where the text shows whole seconds.
    EXPECT_EQ(
        SummaryObject(runs, std::chrono::milliseconds(151250), 1).dump(),
        R"({"type":"summary","ports":4,"succeeded":1,"failed":3,"wall_s":151.25,"exit_status":1})");
}

TEST(PortBench, LinesFitTheTerminalWidth)
{
    // One column is kept free, so a line may have at most columns - 1 characters. The first line
    // has 16: it is whole at 17 columns and loses its percent sign at 16. In the last case 12
    // characters are kept, which are 13 bytes in UTF-8 because of the ü, so a cut by bytes would
    // come out shorter.
    const std::tuple<const char*, int, const char*> cases[] = {
        {"COM21 [####] 45%", 0, "COM21 [####] 45%"},   // width unknown: whole
        {"COM21 [####] 45%", 17, "COM21 [####] 45%"},  // fits, the last column left free
        {"COM21 [####] 45%", 16, "COM21 [####] 45"},  {"COM21 [####] 45%", 8, "COM21 ["},
        {"/dev/Prüfstand-ü 12%", 13, "/dev/Prüfsta"},  // characters, not bytes
    };
    for (const auto& [line, columns, expected] : cases)
        EXPECT_EQ(FitToWidth(line, columns), expected) << line << " " << columns;
}

TEST(PortDiagnosis, HintSaysTheCauseAndWhatToDo)
{
    using C = TPortCause;
    // Builds a diagnosis from just the fields these hints depend on. The ports count as listed
    // only for a missing port with at least one name to offer.
    const auto diagnosis = [](C cause, std::vector<TPortHolder> holders, bool hidden,
                              std::vector<std::string> ports) {
        TPortDiagnosis d;
        d.cause = cause;
        d.holders = std::move(holders);
        d.bHoldersHidden = hidden;
        d.ports = std::move(ports);
        d.bPortsListed = cause == C::Missing && !d.ports.empty();
        return d;
    };
    // A busy port has three hints: the holders by name and pid when they are known, a command to
    // find them when they are hidden from this user, and a general one when neither holds. A cause
    // with nothing to advise gives an empty text.
    const std::pair<TPortDiagnosis, const char*> cases[] = {
        {diagnosis(C::Busy, {{812, "screen"}, {901, "cat"}}, false, {}),
         "It is open in screen (pid 812), cat (pid 901): close them, then try again."},
        {diagnosis(C::Busy, {}, true, {}),
         "It is held by a process this user cannot see (often ModemManager or brltty): sudo "
         "fuser -v /dev/ttyUSB0 names it."},
        {diagnosis(C::Busy, {}, false, {}),
         "It is open in another program: close it, then try again."},
        {diagnosis(C::Missing, {}, false, {"COM1", "COM4"}),
         "There is no port /dev/ttyUSB0; the ports there are: COM1, COM4."},
        {diagnosis(C::Other, {}, false, {}), ""},
    };
    for (const auto& [d, hint] : cases)
        EXPECT_EQ(PortHint("/dev/ttyUSB0", d), hint);
    // The object carries the hint stored in the diagnosis. PortHint returns its text without
    // storing it, so "hint" is empty here although the same case has a hint above.
    EXPECT_EQ(PortErrorObject(cases[0].first).dump(),
              R"({"cause":"busy","holders":[{"pid":812,"name":"screen"},{"pid":901,"name":"cat"}],)"
              R"("hint":""})");
}

// Joining the device's group is advised only where that group may read and write it and is not
// root; else the hint gives a udev rule for a group, with the adapter's ids where they are known.
TEST(PortDiagnosis, PermissionHintFollowsOwnerGroupAndMode)
{
    // A hint in this table is either the whole text or, when it ends in a space, only its
    // beginning, with the udev rule to follow. That trailing space is therefore part of the data
    // and must be kept when a case is edited.
    struct TCase {
        const char* owner;
        const char* group;
        unsigned mode;
        bool userInGroup, sessionInGroup;
        const char* vendor;  // "" unknown (the product id then too)
        const char* hint;
    };
    const std::string rule = "a udev rule gives a group access, e.g. this line in "
                             "/etc/udev/rules.d/70-vemtra.rules: SUBSYSTEM==\"tty\", ";
    const std::string known = rule +
                              "ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"6001\", "
                              "GROUP=\"dialout\", MODE=\"0660\"; then plug it in again, with "
                              "user 'bob' in group 'dialout'.";
    const std::string unknown = rule +
                                "ATTRS{idVendor}==\"<vendor id>\", ATTRS{idProduct}==\"<product "
                                "id>\", GROUP=\"dialout\", MODE=\"0660\" (lsusb shows the ids); "
                                "then plug it in again, with user 'bob' in group 'dialout'.";
    // The first two cases have the same owner, group and mode and differ only in userInGroup. A
    // user added to a group has it only in sessions begun afterwards, so the second is told to log
    // in again and not to run usermod once more. In the later cases group membership cannot help:
    // the group lacks read or write access, or it is root.
    const TCase cases[] = {
        {"root", "dialout", 0660, false, false, "0403",
         "/dev/ttyUSB0 belongs to group 'dialout', which user 'bob' is not in: sudo usermod -aG "
         "dialout bob, then log out and in again."},
        {"root", "dialout", 0660, true, false, "0403",
         "User 'bob' is in group 'dialout', which owns /dev/ttyUSB0, but this session is not yet: "
         "log out and in again (or run 'newgrp dialout')."},
        {"root", "root", 0600, false, false, "0403",
         "Only its owner 'root' may open /dev/ttyUSB0 (group 'root', mode 0600): "},
        {"root", "dialout", 0600, false, false, "0403",
         "Only its owner 'root' may open /dev/ttyUSB0 (group 'dialout', mode 0600): "},
        {"root", "tty", 0620, false, false, "",  // a group that may write only
         "Only its owner 'root' may open /dev/ttyUSB0 (group 'tty', mode 0620): "},
        {"root", "root", 0660, false, false, "",
         "Only its owner 'root' and group 'root', which no user should join, may open "
         "/dev/ttyUSB0 (mode 0660): "},
        {"bob", "root", 0060, false, false, "0403",
         "Only group 'root', which no user should join, may open /dev/ttyUSB0 (owner 'bob', mode "
         "0060): "},
        {"bob", "plugdev", 0000, true, true, "0403",
         "No user but root may open /dev/ttyUSB0 (owner 'bob', group 'plugdev', mode 0000): "},
    };
    for (const TCase& c : cases) {
        TPortDiagnosis d;
        d.cause = TPortCause::Permission;
        d.user = "bob";
        d.owner = c.owner;
        d.group = c.group;
        d.mode = c.mode;
        d.userInGroup = c.userInGroup;
        d.sessionInGroup = c.sessionInGroup;
        d.usbVendor = c.vendor;
        // The product id is known exactly when the vendor id is, so the hint shows either both ids
        // or both placeholders.
        d.usbProduct = *c.vendor ? "6001" : "";
        const std::string hint = PortHint("/dev/ttyUSB0", d);
        // Tells a whole hint from a beginning by its last character. A beginning is completed with
        // the rule that holds the adapter's ids, or with the one that has placeholders and
        // mentions lsusb.
        const bool bRule = std::string(c.hint).back() == ' ';
        EXPECT_EQ(hint, c.hint + (!bRule ? "" : *c.vendor ? known : unknown))
            << c.owner << ":" << c.group << " " << std::oct << c.mode;
        // Checked for every case, not just those whose group is root: no hint may tell a user to
        // join that group.
        EXPECT_EQ(hint.find("-aG root"), std::string::npos) << hint;
    }
}

// Above 2 ms the tip names the timer, its cost per update and where to lower it.
TEST(LatencyTip, OnlyAboveTwoMs)
{
    // An unknown timer value is treated like a low one and gives no tip. 2 ms is the highest value
    // that stays silent.
    for (const std::optional<int> none : {std::optional<int>(), std::optional<int>(0),
                                          std::optional<int>(1), std::optional<int>(2)})
        EXPECT_FALSE(LatencyTip(none)) << none.value_or(-1);
    const std::optional<std::string> tip = LatencyTip(16);
    ASSERT_TRUE(tip);
    // The expected cost is worked out from the same constant as the tip, rounded to whole seconds,
    // so a new measurement of the constant does not break the test.
    std::string cost = "about ";
    cost += std::to_string(std::lround(16 * kUpdateSecondsPerTimerMs));
    cost += " s more per update";
    for (const char* part : {"16 ms", "Advanced, Latency Timer"})
        EXPECT_NE(tip->find(part), std::string::npos) << part;
    EXPECT_NE(tip->find(cost), std::string::npos) << cost;
    // 3 ms is the first whole value above the limit, and the tip must name the value it was given.
    EXPECT_NE(LatencyTip(3)->find("3 ms"), std::string::npos);
}

TEST(ParseCliOptions, UsageErrorsSayWhatIsWrong)
{
    // An option at the end of the line and one with nothing after its equals sign get the same
    // message. "-1" is taken as the value of --max-repeats and refused by range, not reported as
    // an unknown option. 1000000000 is one above the limit yet still fits a 32-bit int, so it
    // tests the limit itself and not an overflow.
    const std::pair<Args, const char*> cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"COM3"}, "unknown option 'COM3'"},
        {{"--port"}, "--port needs a value"},
        {{"--port="}, "--port needs a value"},
        {{"--yes=1"}, "--yes takes no value"},
        {{"--max-repeats", "-1"},
         "--max-repeats needs a number of repeats from 0 to 999999999, not '-1'"},
        {{"--max-repeats=x"},
         "--max-repeats needs a number of repeats from 0 to 999999999, not 'x'"},
        {{"--max-repeats", "1000000000"},
         "--max-repeats needs a number of repeats from 0 to 999999999, not '1000000000'"},
    };
    for (const auto& [args, text] : cases) {
        SCOPED_TRACE(args[0]);
        TUsageError error;
        EXPECT_FALSE(ParseCliOptions(args, error));
        EXPECT_EQ(error.text, text);
    }
}

TEST(CheckInternalOnly, RefusedInPublicModeOnly)
{
    // CheckInternalOnly returns an error to refuse and nothing to allow, so EXPECT_FALSE below
    // means that the options are accepted. Each option is tried alone because the message has to
    // name it.
    TUsageError error;
    for (const char* option :
         {"--read-info-only", "--no-class-check", "--no-platform-check", "--no-model-check"}) {
        const auto o = ParseCliOptions({option}, error);
        ASSERT_TRUE(o);
        const auto refused = CheckInternalOnly(*o, false);
        ASSERT_TRUE(refused) << option;
        EXPECT_EQ(
            refused->text,
            std::string(option) + " is available in internal mode only, and internal mode is off");
        EXPECT_FALSE(CheckInternalOnly(*o, true));
    }
    // --image is refused in public mode like the four above, while --format, --yes and --port
    // pass.
    const auto image = ParseCliOptions({"--image", "x"}, error);
    EXPECT_TRUE(CheckInternalOnly(*image, false));
    const auto publicOnes = ParseCliOptions({"--format", "--yes", "--port", "p"}, error);
    EXPECT_FALSE(CheckInternalOnly(*publicOnes, false));
}

TEST(ExitStatus, CodesPassUnknownAndFatalGiveOne)
{
    EXPECT_EQ(ExitStatus({true, 0, false}), 0);
    // Known failure codes become the exit status unchanged, so that a calling script can tell them
    // apart.
    for (const int code : {10, 11, 20, 30, 40, 41, 42, 43, 44, 45, 46, 47, 60, 70})
        EXPECT_EQ(ExitStatus({false, code, false}), code);
    // A failed run must not end with 0, so a failure with code 0 gives 1. Codes outside the known
    // set give 1 too: 256, for one, would reach a POSIX parent as 0, since only the low 8 bits of
    // an exit status are passed on.
    for (const int code : {0, 1, 2, 12, 48, 255, 256, -20})
        EXPECT_EQ(ExitStatus({false, code, false}), 1) << code;
}

TEST(TraceFile, OneLinePerTransferWithTimeDirectionHexAndText)
{
    // None of these bytes is a printable ASCII character, so the text column between the bars
    // shows eight dots.
    const std::uint8_t frame[] = {0x81, 0, 0, 0, 0, 0, 0, 0xAA};
    const std::string sent =
        TTraceFile::FormatLine(std::chrono::system_clock::now(), true, frame, 8);
    EXPECT_TRUE(std::regex_match(
        sent, std::regex(R"(\d\d:\d\d:\d\d\.\d{3} TX 8: 81 00 00 00 00 00 00 AA  \|\.{8}\|)")))
        << sent;
    const std::string line = ":00000001FF";
    const std::string rx =
        TTraceFile::FormatLine(std::chrono::system_clock::now(), false,
                               reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
    EXPECT_TRUE(rx.ends_with(" RX 11: 3A 30 30 30 30 30 30 30 31 46 46  |:00000001FF|")) << rx;
    // A transfer of no bytes is still a line of its own, but it ends after the count, with neither
    // hex nor text. The null pointer goes with a length of 0.
    const std::string silent =
        TTraceFile::FormatLine(std::chrono::system_clock::now(), false, nullptr, 0);
    EXPECT_TRUE(silent.ends_with(" RX 0:")) << silent;

    const std::string path = testing::TempDir() + "cli_trace.txt";
    {
        // The inner block ends the trace's life before the file is read, so what it wrote has been
        // closed and not left in a buffer.
        TTraceFile trace(path);
        ASSERT_TRUE(trace.IsOpen());
        trace.Bytes(true, frame, 8);
        trace.Note("12-00-00 -> Start");
    }
    std::FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[256] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    std::remove(path.c_str());
    const std::string text(buf, n);
    EXPECT_NE(text.find(" TX 8: 81 "), std::string::npos);
    // A note has no time or direction of its own. It starts with "# ", which sets it apart from
    // the transfer lines.
    EXPECT_TRUE(text.ends_with("\n# 12-00-00 -> Start\n")) << text;
    // A path that cannot be created does not throw: the object is made and IsOpen tells of the
    // failure, so a caller has to ask.
    EXPECT_FALSE(TTraceFile(testing::TempDir() + "no_such_dir/trace.txt").IsOpen());
}

// Everything a console view wrote to its three streams.
class ConsoleViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        out = Scratch();
        err = Scratch();
        in = Scratch();
        ASSERT_TRUE(out && err && in);
    }
    // googletest runs this even when the ASSERT in SetUp failed, hence the null check. The streams
    // are closed before the files are removed because Windows does not delete a file that is still
    // open this way.
    void TearDown() override
    {
        for (std::FILE* f : {out, err, in})
            if (f)
                std::fclose(f);
        for (const std::string& path : scratch)
            std::remove(path.c_str());
    }
    // A new empty file of this process, removed after the test. Not std::tmpfile(): Windows' C
    // runtime picks a free name and opens it in two steps, so two test processes at once can get
    // the same name, and the second's open then fails.
    std::FILE* Scratch()
    {
#ifdef _WIN32
        const int pid = _getpid();
#else
        const int pid = static_cast<int>(getpid());
#endif
        // The process id keeps test processes running at once apart, and the number keeps the
        // files of one test apart. The number is the list's size before the new name is added: 0,
        // 1 and 2 for out, err and in, then 3 onwards for files a test makes itself.
        scratch.push_back(testing::TempDir() + "vemtra-console-" + std::to_string(pid) + "-" +
                          std::to_string(scratch.size()) + ".txt");
        // Opened for both writing and reading, since the view writes and the test reads through
        // the same stream. Binary mode keeps Windows from translating line ends, which the tests
        // compare exactly.
        return std::fopen(scratch.back().c_str(), "w+b");
    }
    static std::string Read(std::FILE* f)
    {
        // C requires a repositioning between writing to a stream and reading from it. The rewind
        // does that and also makes the result everything written so far, not just what is new
        // since the last call.
        std::rewind(f);
        std::string s;
        for (int c; (c = std::fgetc(f)) != EOF;)
            s += static_cast<char>(c);
        return s;
    }
    std::FILE* out = nullptr;
    std::FILE* err = nullptr;
    std::FILE* in = nullptr;
    std::vector<std::string> scratch;
};

TEST_F(ConsoleViewTest, ReportOnStdoutMessageOnStderr)
{
    // The fourth argument says whether the output is a terminal and the fifth whether questions
    // are answered with yes.
    TConsoleView view(out, err, in, false, false);
    view.SetBusyState(true);
    view.AddReportLine("Progress 42%");
    view.SetProgress(42);
    view.SetStatusText("status is not printed");
    view.ShowMessageWindow("Line one\r\nline two");
    view.AddReportLine("Class 26151 [VEMTRA]");
    const std::string report = Read(out);
    // Matches the whole of stdout, so the progress, the status text and the message must not show
    // up there, only the two report lines with their time stamps.
    EXPECT_TRUE(
        std::regex_match(report, std::regex(R"(\d\d-\d\d-\d\d -> Progress 42%\n)"
                                            R"(\d\d-\d\d-\d\d -> Class 26151 \[VEMTRA\]\n)")))
        << report;
    EXPECT_EQ(Read(err), "Line one\nline two\n");  // no progress bar when not a terminal
    // The line ends are changed to LF only for printing. LastMessage returns the text as it was
    // given, CR included.
    EXPECT_EQ(view.LastMessage(), "Line one\r\nline two");
}

TEST_F(ConsoleViewTest, ProgressBarOnTerminalIsClearedAroundLines)
{
    TConsoleView view(out, err, in, true, false);
    view.SetBusyState(true);
    view.SetProgress(0);
    view.SetProgress(50);
    view.ShowMessageWindow("Done");
    view.SetBusyState(false);
    const std::string e = Read(err);
    // The bar has 30 cells, so 50% fills 15 of them. The percentage is padded to three digits,
    // which keeps the width the same up to 100%.
    EXPECT_NE(e.find("[###############               ]  50%"), std::string::npos) << e;
    EXPECT_NE(e.find("left"), std::string::npos) << e;
    // The message starts on a cleared line and the bar is gone at the end.
    EXPECT_NE(e.find("\rDone\n"), std::string::npos) << e;
    // Ending the busy state has to leave the cursor at the start of the line, so that whatever is
    // printed next does not follow the remains of the bar.
    EXPECT_EQ(e.back(), '\r');
}

TEST_F(ConsoleViewTest, QuestionsAnsweredOnTheTerminalOrByYes)
{
    // Only a whole "y" or "yes" agrees, with a CR before the line end allowed. "yesno" shows that
    // a matching start is not enough. An empty line and the end of the input both count as no, so
    // a run with nobody at the keyboard does not go ahead.
    const std::pair<const char*, bool> answers[] = {{"y\n", true},  {"yes\r\n", true},
                                                    {"n\n", false}, {"\n", false},
                                                    {"", false},    {"yesno\n", false}};
    for (const auto& [typed, expected] : answers) {
        SCOPED_TRACE(typed);
        // Each answer has its own input file, closed in this loop because TearDown closes only the
        // three streams of the fixture. It does remove the file, whose name Scratch has recorded.
        std::FILE* typedIn = Scratch();
        ASSERT_NE(typedIn, nullptr);
        std::fputs(typed, typedIn);
        std::rewind(typedIn);
        TConsoleView view(out, err, typedIn, false, false);
        EXPECT_EQ(view.Confirm("Really ?\r\nSure ?"), expected);
        std::fclose(typedIn);
    }
    EXPECT_NE(Read(err).find("Really ?\nSure ? [y/n] "), std::string::npos);
    // The input is empty here, which counted as no in the loop above, so the agreement can only
    // come from the last argument.
    TConsoleView yes(out, err, in, false, true);
    EXPECT_TRUE(yes.Confirm("anything"));
}

}  // namespace
