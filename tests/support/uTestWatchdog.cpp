#include "uTestWatchdog.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace {

using TClock = std::chrono::steady_clock;

// Shared by the cases' thread and the watchdog's; never destroyed, as the watchdog's thread
// runs until the process ends.
struct TWatch {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<TClock::time_point> deadline;
    std::string what;     // the case, or the program's exit
    std::string waiting;  // what the case said it waits for
    std::chrono::seconds limit{0};
};

TWatch& Watch()
{
    static TWatch* const watch = new TWatch;
    return *watch;
}

// Writes what runs and what it waits for, two lines, to the file VEMTRA_WATCH_FILE names: the
// test driver (tools/test-watchdog.sh) reads it when it has to end a process that this watchdog
// did not. Called with the watch's mutex held.
void Publish(const TWatch& w)
{
    static const char* const path = std::getenv("VEMTRA_WATCH_FILE");
    if (path == nullptr || *path == '\0')
        return;
    if (std::FILE* const file = std::fopen(path, "wb")) {
        std::fprintf(file, "%s\n%s\n", w.what.c_str(), w.waiting.c_str());
        std::fclose(file);
    }
}

void Arm(std::string what, std::chrono::seconds limit, std::string waiting = {})
{
    TWatch& w = Watch();
    const std::lock_guard lock(w.mutex);
    w.what = std::move(what);
    w.waiting = std::move(waiting);
    w.limit = limit;
    w.deadline = TClock::now() + limit;
    Publish(w);
    w.changed.notify_all();
}

void Disarm()
{
    TWatch& w = Watch();
    const std::lock_guard lock(w.mutex);
    w.deadline.reset();
    w.what = "the program between cases (after " + w.what + ")";
    Publish(w);
    w.changed.notify_all();
}

[[noreturn]] void WatchForever()
{
    TWatch& w = Watch();
    std::unique_lock lock(w.mutex);
    for (;;) {
        if (!w.deadline) {
            w.changed.wait(lock);
        } else if (TClock::now() < *w.deadline) {
            w.changed.wait_until(lock, *w.deadline);
        } else {
            AbandonProcess("\n[ TIMEOUT  ] " + w.what + " still running after " +
                               std::to_string(w.limit.count()) + " s, waiting for " +
                               (w.waiting.empty() ? std::string("nothing it named") : w.waiting) +
                               ": ended with status 1\n",
                           1);
        }
    }
}

class TWatchdogListener : public testing::EmptyTestEventListener {
public:
    TWatchdogListener(std::chrono::seconds caseLimit, std::chrono::seconds exitLimit)
        : FCaseLimit(caseLimit), FExitLimit(exitLimit)
    {
    }

    void OnTestStart(const testing::TestInfo& info) override
    {
        Arm(std::string(info.test_suite_name()) + "." + info.name(), FCaseLimit);
    }
    void OnTestEnd(const testing::TestInfo&) override { Disarm(); }
    void OnTestProgramEnd(const testing::UnitTest&) override
    {
        Arm("the program (its last case over)", FExitLimit, "its threads to end");
    }

private:
    std::chrono::seconds FCaseLimit;
    std::chrono::seconds FExitLimit;
};

}  // namespace

std::string RunningCase()
{
    TWatch& w = Watch();
    const std::unique_lock lock(w.mutex, std::try_to_lock);
    return lock.owns_lock() ? w.what : std::string();
}

void InstallTestWatchdog(std::chrono::seconds caseLimit, std::chrono::seconds exitLimit)
{
    // Unbuffered: what a program that crashes or is ended from outside had printed is not lost.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    ReportCrashes();
    testing::UnitTest::GetInstance()->listeners().Append(
        new TWatchdogListener(caseLimit, exitLimit));
    std::thread(WatchForever).detach();
}

TWaitingFor::TWaitingFor(std::string what)
{
    TWatch& w = Watch();
    const std::lock_guard lock(w.mutex);
    FPrevious = std::exchange(w.waiting, std::move(what));
    Publish(w);
}

TWaitingFor::~TWaitingFor()
{
    TWatch& w = Watch();
    const std::lock_guard lock(w.mutex);
    w.waiting = std::move(FPrevious);
    Publish(w);
}
