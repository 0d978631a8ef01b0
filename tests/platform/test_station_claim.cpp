// Station claims within one process (separate opens of a lock file exclude each other as separate
// processes do), in a claim folder of the test's own (VEMTRA_CLAIM_DIR).
#include "uStationClaim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

using TPorts = std::vector<std::string>;

// Each test starts with an empty folder and leaves none behind. The process id in its name keeps
// test programs that run at the same time apart.
class StationClaim : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A run that was killed may have left this folder, and create_directory would accept it
        // with its old lock files.
        fs::remove_all(folder);
        fs::create_directory(folder);
        // Sets the mode whatever the umask is; on Linux, Take refuses a folder that other users
        // may write to.
        fs::permissions(folder, fs::perms::owner_all);
        static std::string setting;  // putenv keeps the text itself
        setting = "VEMTRA_CLAIM_DIR=" + folder.string();
        putenv(setting.data());
    }
    void TearDown() override
    {
        // A second string takes the variable over, so the environment no longer points into the
        // first one when the next SetUp assigns to it.
        static std::string setting = "VEMTRA_CLAIM_DIR=";
        putenv(setting.data());
        fs::remove_all(folder);
    }

    const std::string pid = std::to_string(TStationClaim::TLockFile::ProcessId());
    const fs::path folder =
        fs::temp_directory_path() /
        ("vemtra-claims-" + std::to_string(TStationClaim::TLockFile::ProcessId()));
};

TEST_F(StationClaim, SecondStationOnTheSamePortsIsRefusedUntilTheFirstEnds)
{
    const std::string every = "another station (pid " + pid + ") serves every port that appears";
    struct TCase {
        const char* name;
        TPorts first, second;
        std::string refusal;  // "": both stations are armed
    } cases[] = {
        {"every port twice", {}, {}, every},
        {"every port, then a named one", {}, {"COM5"}, every},
        {"named ports, then every port",
         {"COM5", "COM6"},
         {},
         "another station serves named ports (COM5, COM6)"},
        {"other named ports", {"COM5"}, {"COM6", "COM7"}, ""},
        {"a named port of the first",
         {"COM5", "COM6"},
         {"COM7", "COM6"},
         "another station (pid " + pid + ") serves COM6"},
        {"the first names its port twice", {"COM5", "COM5"}, {"COM6"}, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        std::unique_ptr<TStationClaim> first = TStationClaim::Take(c.first, why);
        ASSERT_TRUE(first) << why;
        std::string why2;
        std::unique_ptr<TStationClaim> second = TStationClaim::Take(c.second, why2);
        EXPECT_EQ(!second, !c.refusal.empty());
        EXPECT_EQ(why2, c.refusal);
        // Released, the first lets the second in; a refused one kept nothing of its own.
        second.reset();
        first.reset();
        // The roles are swapped here: with {COM5, COM6} against {COM7, COM6}, the second now holds
        // COM6 and the first must be refused, so the exclusion is checked both ways.
        second = TStationClaim::Take(c.second, why);
        EXPECT_TRUE(second) << why;
        first = TStationClaim::Take(c.first, why);
        // Only whether it is refused is compared, as the wording depends on which station came
        // first.
        EXPECT_EQ(!first, !c.refusal.empty()) << why;
    }
}

TEST_F(StationClaim, PortFileNamesAreFileNamesAndKeepKeysApart)
{
    // Some pairs would merge under a simple scheme: turning '/' into '_' makes the first two
    // equal, and keeping only the tail of a long key makes the last two equal.
    const TPorts keys = {"/dev/ttyUSB0",
                         "/dev_ttyUSB0",
                         "/dev/ttyUSB1",
                         "COM5",
                         "\\\\.\\COM5",
                         std::string(300, 'x'),
                         "y" + std::string(299, 'x')};
    std::set<std::string> names;
    for (const std::string& key : keys) {
        const std::string name = PortClaimFileName(key);
        EXPECT_LE(name.size(), 120u) << key;
        EXPECT_EQ(name.find_first_not_of(
                      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_"),
                  std::string::npos)
            << name;
        names.insert(name);
    }
    // The set drops duplicates, so the sizes match only if no two keys share a name.
    EXPECT_EQ(names.size(), keys.size());
}

}  // namespace
