// main() of the test programs whose cases talk to the simulated logger. Started without
// tools/with-sim.sh around it, such a program would fail every case with the same exception; it
// says instead, in one line, how to run it, and ends with status 2. Listing the cases needs no
// simulator. VEMTRA_SIM_RUN_ALONE and VEMTRA_SIM_RUN_CTEST come from vemtra_add_sim_gtest.
#include "uCommThread.h"
#include "uSimFixture.h"
#include "uTestWatchdog.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests) && !SimAvailable()) {
        std::fprintf(stderr,
                     "These tests need the simulated logger: run them as \"%s [gtest flags]\", or "
                     "every simulator test as \"%s\".\n",
                     VEMTRA_SIM_RUN_ALONE, VEMTRA_SIM_RUN_CTEST);
        return 2;
    }
    InstallTestWatchdog(std::chrono::seconds(VEMTRA_CASE_LIMIT_S), std::chrono::seconds(30));
    const int status = RUN_ALL_TESTS();
    JoinWorkerThreads();  // the workers' threads end before the program does
    return status;
}
