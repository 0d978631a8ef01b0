// The station log as a journal: whole lines appended by path, a cut last line ended first, a log
// rotated or deleted while records come, several writers at once; and a record's fields.
#include "StationLogFixture.h"
#include "uStationLog.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST_F(StationLog, AppendsWholeLinesAndNeverTruncates)
{
    const auto file = FDir / "sub" / "station.jsonl";
    {
        TStationLog log(file);  // its folders are made
        ASSERT_TRUE(log.IsOpen());
        EXPECT_TRUE(log.Append({{"n", 1}}));
    }
    {
        std::ofstream cut(file, std::ios::binary | std::ios::app);
        cut << "{\"n\":2,\"tor";  // a crash in the middle of a line
    }
    {
        TStationLog log(file);
        EXPECT_TRUE(log.Append({{"n", 3}}));
        EXPECT_TRUE(log.Append({{"n", 4}}));
    }
    EXPECT_EQ(Lines(file), (std::vector<std::string>{R"({"n":1})", R"({"n":2,"tor)", R"({"n":3})",
                                                     R"({"n":4})"}));
    // A log that cannot be written is known at once.
    EXPECT_FALSE(TStationLog(file / "x").IsOpen());
}

// A rotation moves the log away while the station runs: the next record starts a new file at the
// path, and the moved file keeps what it had. A log deleted is made again.
TEST_F(StationLog, ARotatedOrDeletedLogGoesOnAtItsPath)
{
    std::filesystem::create_directories(FDir);
    const auto file = FDir / "station.jsonl";
    TStationLog log(file);
    ASSERT_TRUE(log.Append({{"n", 1}}));
    std::filesystem::rename(file, FDir / "station.jsonl.1");
    ASSERT_TRUE(log.Append({{"n", 2}}));
    EXPECT_EQ(Lines(FDir / "station.jsonl.1"), (std::vector<std::string>{R"({"n":1})"}));
    EXPECT_EQ(Lines(file), (std::vector<std::string>{R"({"n":2})"}));
    std::filesystem::remove(file);
    ASSERT_TRUE(log.Append({{"n", 3}}));
    EXPECT_EQ(Lines(file), (std::vector<std::string>{R"({"n":3})"}));
}

// Writers of one log at once (two stations, a --log run beside them): every record whole, none
// lost, none written over.
TEST_F(StationLog, SeveralWritersLoseNothing)
{
    std::filesystem::create_directories(FDir);
    const auto file = FDir / "station.jsonl";
    constexpr int kWriters = 4, kRecords = 50;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            TStationLog log(file);  // each its own, as a process of its own has
            for (int n = 0; n < kRecords; ++n)
                EXPECT_TRUE(log.Append({{"w", w}, {"n", n}, {"pad", std::string(200, 'x')}}));
        });
    for (std::thread& t : writers)
        t.join();
    std::vector<std::vector<int>> seen(kWriters);
    for (const std::string& line : Lines(file)) {
        const auto o = nlohmann::json::parse(line, nullptr, false);
        ASSERT_TRUE(o.is_object()) << "[" << line << "]";
        seen[o["w"].get<std::size_t>()].push_back(o["n"].get<int>());
    }
    for (int w = 0; w < kWriters; ++w) {
        ASSERT_EQ(seen[w].size(), static_cast<std::size_t>(kRecords)) << "writer " << w;
        for (int n = 0; n < kRecords; ++n)
            EXPECT_EQ(seen[w][n], n);
    }
}

TEST(StationRecord, TheStationsFactsThenTheRunsResult)
{
    TRunResult r;
    r.port = "P";
    r.adapter = "/dev/serial/by-id/usb-x";
    r.image = TImageFacts{"VEMTRA", "1.08", "BL3.0", "embedded", "ab12"};
    r.code = 46;
    r.text = "Aborted";
    r.durationS = 2.5;
    r.exitStatus = 46;
    r.repeatsCommunication = 2;
    using namespace std::chrono;
    const TStationFacts facts{sys_days(year{2026} / December / 17) + hours(8), "bench-1",
                              "1.2.3"};
    const nlohmann::ordered_json record = StationRecord(facts, r);
    EXPECT_EQ(record.dump().substr(0, 80),
              R"({"time":"2026-12-17T08:00:00.000Z","station":"bench-1","version":"1.2.3","schema)");
    EXPECT_EQ(RunResultFromJson(record), r);
}

}  // namespace
