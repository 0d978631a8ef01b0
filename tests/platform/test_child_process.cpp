// TChildProcess against this program itself, started again as a child that acts as told
// (`--act WHAT`): the exit status, lines read from its stdout, streams to files, and an end that
// asks first and kills only a process that does not listen.
#include "uChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the child does, by the word after --act; its exit status.
int Act(const std::string& what)
{
    if (what == "lines") {
        std::fputs("first\nsecond\nlast without end", stdout);
        return 7;
    }
    if (what == "streams") {
        std::fputs("to stdout\n", stdout);
        std::fputs("to stderr\n", stderr);
        return std::getchar() == EOF ? 0 : 3;  // stdin is the null device: at its end at once
    }
    if (what == "until-input-ends") {
        std::signal(SIGTERM, SIG_IGN);  // it ends at the end of its input only
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
        return 5;
    }
    if (what == "deaf") {
        // Neither the end of its input nor SIGTERM ends it.
        std::signal(SIGTERM, SIG_IGN);
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
        std::this_thread::sleep_for(120s);
        return 0;
    }
    return 2;
}

TEST(ChildProcess, LinesAndExitStatus)
{
    TChildProcess child(OwnExecutablePath(), {"--act", "lines"});
    ASSERT_TRUE(child.Started()) << child.StartError();
    EXPECT_GT(child.Id(), 0);
    std::vector<std::string> lines;
    for (std::string line; child.ReadLine(line);)
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "last without end"}));
    EXPECT_EQ(child.Wait(), 7);
    EXPECT_EQ(child.Poll(), 7);
    EXPECT_EQ(child.End(), 7);  // an ended process is not asked again

    TChildProcess missing("/no/such/program", {});
    EXPECT_FALSE(missing.Started());
    EXPECT_FALSE(missing.StartError().empty());
    EXPECT_EQ(missing.Wait(), 1);
}

TEST(ChildProcess, StreamsToFilesAndNullInput)
{
    const fs::path dir =
        fs::temp_directory_path() / ("vemtra-child-" + std::to_string(std::rand()));
    fs::create_directories(dir);
    TChildProcess child(OwnExecutablePath(), {"--act", "streams"},
                        TChildStdio{false, (dir / "out").string(), (dir / "err").string(), false});
    ASSERT_TRUE(child.Started()) << child.StartError();
    std::string line;
    EXPECT_FALSE(child.ReadLine(line));  // stdout is not a pipe
    EXPECT_EQ(child.WaitFor(60s), 0);
    const auto text = [](const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        std::string t = s.str();
        t.erase(std::remove(t.begin(), t.end(), '\r'), t.end());
        return t;
    };
    EXPECT_EQ(text(dir / "out"), "to stdout\n");
    EXPECT_EQ(text(dir / "err"), "to stderr\n");
    fs::remove_all(dir);
}

TEST(ChildProcess, EndAsksFirstAndKillsOnlyWhoDoesNotListen)
{
    // Asked (the end of its input), it ends by itself with its own status.
    TChildProcess listening(OwnExecutablePath(), {"--act", "until-input-ends"});
    std::string line;
    ASSERT_TRUE(listening.ReadLine(line) && line == "ready");
    EXPECT_FALSE(listening.Poll());
    EXPECT_EQ(listening.End(60s), 5);

    // Deaf to both, it is killed once the grace period is over: 137 on both systems.
    TChildProcess deaf(OwnExecutablePath(), {"--act", "deaf"});
    ASSERT_TRUE(deaf.ReadLine(line) && line == "ready");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(deaf.End(300ms), 137);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_FALSE(deaf.ReadLine(line));  // its output has ended with it
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--act")
        return Act(argv[2]);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
