// main() of the test programs whose cases each have a time limit (vemtra_add_gtest LIMIT).
#include "uTestWatchdog.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    InstallTestWatchdog(std::chrono::seconds(VEMTRA_CASE_LIMIT_S), std::chrono::seconds(30));
    return RUN_ALL_TESTS();
}
