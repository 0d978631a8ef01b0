// The station log on a disk that fills up part-way through a record; the file size limit
// (RLIMIT_FSIZE) stands in for the full disk: a write that crosses it is cut short, the next
// one fails with EFBIG.
#include "StationLogFixture.h"
#include "uStationLog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <sys/resource.h>

namespace {

// The file size limit for as long as it lives.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending us
        getrlimit(RLIMIT_FSIZE, &FOld);
        rlimit limit = FOld;
        limit.rlim_cur = bytes;
        bSet = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~TFileSizeLimit() { setrlimit(RLIMIT_FSIZE, &FOld); }
    bool bSet = false;

private:
    rlimit FOld{};
};

// A record cut short is said (with the system's reason) and written no later; once there is room,
// the next record starts a line of its own.
TEST_F(StationLog, ARecordCutShortByAFullDiskIsLostAndTheNextOneIsWhole)
{
    const auto file = FDir / "station.jsonl";
    {
        TStationLog log(file);
        ASSERT_TRUE(log.Append({{"n", 1}}));
        {
            const TFileSizeLimit full(std::filesystem::file_size(file) + 10);
            ASSERT_TRUE(full.bSet);
            EXPECT_FALSE(log.Append({{"n", 2}, {"text", std::string(40, 'x')}}));
            EXPECT_EQ(log.LastError(), EFBIG);
            EXPECT_FALSE(log.Append({{"n", 3}}));  // still no room
        }
        EXPECT_TRUE(log.Append({{"n", 4}}));
    }
    EXPECT_EQ(Lines(file), (std::vector<std::string>{R"({"n":1})", R"({"n":2,"te)", R"({"n":4})"}));
}

}  // namespace
