// A test program whose one case stops its whole process, the watchdog's thread with it, as a
// hung emulator or a deadlocked Wine would: only tools/test-watchdog.sh, outside, can end it
// (tests/support/test_watchdog.sh). It prints its process id first.
#include "uTestWatchdog.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

TEST(WatchdogProbe, StopsItsWholeProcess)
{
    std::printf("pid %ld\n", static_cast<long>(getpid()));
    std::fflush(stdout);
    const TWaitingFor waiting("a signal that never comes");
    std::raise(SIGSTOP);
}
