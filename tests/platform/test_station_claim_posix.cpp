// Which claim folder a Linux station uses, and the folders it refuses.
#include "uStationClaim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs each test in an empty base folder and puts both variables back afterwards, since the tests
// point them elsewhere.
class StationClaimFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(base);
        fs::create_directory(base);
        fs::permissions(base, fs::perms::owner_all);
        // A variable that is not set is not saved, so TearDown leaves it unset rather than empty.
        for (const char* name : {"VEMTRA_CLAIM_DIR", "XDG_RUNTIME_DIR"})
            if (const char* v = std::getenv(name))
                saved.emplace_back(name, v);
    }
    void TearDown() override
    {
        unsetenv("VEMTRA_CLAIM_DIR");
        unsetenv("XDG_RUNTIME_DIR");
        for (const auto& [name, value] : saved)
            setenv(name.c_str(), value.c_str(), 1);
        fs::remove_all(base);
    }

    const fs::path base =
        fs::path(testing::TempDir()) / ("vemtra-claim-folder-" + std::to_string(getpid()));
    std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(StationClaimFolders, RuntimeFolderWhenThereElseTmpOfTheUser)
{
    unsetenv("VEMTRA_CLAIM_DIR");
    setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
    std::string why;
    EXPECT_EQ(StationClaimFolder(why), base / "vemtra-station") << why;
    struct stat st {};
    // SetUp left base empty, so a folder found here was made by the call above, which must also
    // give it mode 0700.
    ASSERT_EQ(stat((base / "vemtra-station").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A runtime folder that is named but does not exist counts as none. The fallback's name
    // carries the effective user id, which keeps users apart in the shared /tmp.
    setenv("XDG_RUNTIME_DIR", (base / "missing").c_str(), 1);
    EXPECT_EQ(StationClaimFolder(why), fs::path("/tmp/vemtra-station-" + std::to_string(geteuid())))
        << why;
}

TEST_F(StationClaimFolders, AFolderOthersCouldPlantOrTakeClaimsInIsRefused)
{
    const fs::path good = base / "good";
    fs::create_directory(good);
    fs::permissions(good, fs::perms::owner_all);
    std::ofstream(base / "file") << "";
    chmod(base.c_str(), 0700);
    const fs::path shared = base / "shared";
    fs::create_directory(shared);
    // The umask does not cut a mode set by chmod. The sticky bit, as on /tmp, stops others from
    // deleting files they do not own but not from creating new ones, so the folder is still
    // refused.
    chmod(shared.c_str(), 01777);
    // The target is a private folder, so it is the link itself that gets refused.
    fs::create_directory_symlink(good, base / "link");

    struct TCase {
        const char* folder;
        std::string reason;
    } cases[] = {
        {"file", "it is not a directory"},
        {"link", "it is not a directory"},
        {"shared", "other users may write to it (mode 1777)"},
        {"missing/claims", "No such file or directory"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.folder);
        setenv("VEMTRA_CLAIM_DIR", (base / c.folder).c_str(), 1);
        std::string why;
        EXPECT_FALSE(TStationClaim::Take({"COM5"}, why));
        EXPECT_EQ(why, "cannot use the station claim folder '" + (base / c.folder).string() +
                           "': " + c.reason);
    }
    // The parent exists here, so the missing folder is no obstacle; missing/claims above fails
    // because its parent is absent too.
    setenv("VEMTRA_CLAIM_DIR", (base / "new").c_str(), 1);
    std::string why;
    EXPECT_TRUE(TStationClaim::Take({"COM5"}, why)) << why;
}

}  // namespace
