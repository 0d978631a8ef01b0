/*
 * Checks the firmware image built into the program and the functions that answer questions about
 * images. ImageQuery takes a source (1 for the embedded image, 0 for a loaded file) and a question
 * (0 for the header, 1 for the last line's index, 2 for one line). GetImageHeader and
 * GetImageLastLine are given the source, while the SelectedImage functions take it from
 * gnImageIndex. The tests of the file source need gFileLines and gFileHeader empty when they
 * begin, and the last test fills both.
 */
#include "CatalogueFixture.h"
#include "uFWVersions.h"
#include "uFW_VEMTRA_V1_08_PF16_PR18_BL3_0.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The embedded image's last line index.
constexpr int kLast = static_cast<int>(kEmbeddedLineCount) - 1;

// The block number that image line `index` of the embedded image must carry, from the declared
// runs of blocks.
unsigned ExpectedBlock(int index)
{
    for (const TEmbeddedBlockRun& run : kEmbeddedBlockRuns) {
        if (index < run.count)
            return run.first + static_cast<unsigned>(index);
        // From here index counts from the start of the next run. With runs of 3 and 5 lines, index
        // 4 becomes 1 and gives the second run's first block plus 1.
        index -= run.count;
    }
    ADD_FAILURE() << "no block declared for this line";
    return 0;
}

TEST_F(CatalogueTest, EmbeddedImageHasTheDeclaredShape)
{
    ASSERT_EQ(GetImageLastLine(1), kLast);
    TPlatformLayout layout;
    GetPlatformLayout(16, layout);
    for (int i = 0; i <= kLast; ++i) {
        std::string line;
        TBl3FileHeader h;
        std::int32_t last = 0;
        ASSERT_TRUE(ImageQuery(1, 2, i, h, last, line)) << i;
        THexRecord record;
        ASSERT_TRUE(LineToRecord(line, record)) << "line " << i << ": " << line;
        // The end record closes the image and carries no block, so the checks below do not apply
        // to it.
        if (i == kLast) {
            EXPECT_EQ(line, kEmbeddedEndRecord);
            continue;
        }
        // One colon and two digits for each of 69 bytes: length, two address bytes, type, 64 data
        // bytes and checksum.
        EXPECT_EQ(line.size(), 139u) << i;
        EXPECT_EQ(record.len, 0x40) << i;
        EXPECT_EQ(record.recType, 0x00) << i;
        // The address field holds a block number, not a byte address: block 0x03DF starts at 991 *
        // 64 = 0xF7C0.
        const unsigned block = (record.addrHi << 8) | record.addrLo;
        EXPECT_EQ(block, ExpectedBlock(i)) << "line " << i;
        // Every data block lies in region 5 or 6 of platform 16.
        const std::int32_t first = static_cast<std::int32_t>(block * 64), last64 = first + 63;
        // Both ends must lie in the same region, so a block that runs from region 5 into region 6
        // fails.
        const bool inApplication =
            (first >= layout.regions[5].first && last64 <= layout.regions[5].last) ||
            (first >= layout.regions[6].first && last64 <= layout.regions[6].last);
        EXPECT_TRUE(inApplication) << "line " << i;
    }
    EXPECT_EQ(std::string(EmbeddedLines[32]).substr(3, 4), "03DF") << "the held-back vector block";
}

#ifdef VEMTRA_STANDIN_IMAGE
TEST_F(CatalogueTest, StandInPayloadCatchesSwappedShiftedOrMixedUpBytes)
{
    std::set<std::string> payloads;
    for (int i = 0; i < kLast; ++i) {
        const std::string line = EmbeddedLines[i];
        // The payload begins after the colon and eight digits of length, address and type; 64
        // bytes make 128 digits.
        const std::string payload = line.substr(9, 128);
        payloads.insert(payload);
        std::set<std::string> bytes;
        for (std::size_t k = 0; k < payload.size(); k += 2)
            bytes.insert(payload.substr(k, 2));
        // With 64 different bytes in a line, exchanging or shifting bytes always changes it; the
        // set of payloads does the same for whole lines.
        EXPECT_EQ(bytes.size(), 64u) << "line " << i << " repeats a byte";
    }
    EXPECT_EQ(payloads.size(), static_cast<std::size_t>(kLast))
        << "two blocks carry the same payload";
}
#endif

TEST_F(CatalogueTest, EmbeddedHeaderThroughEveryRoute)
{
    EXPECT_EQ(HeaderText(EmbeddedHeader), kEmbeddedHeaderText);
    TBl3FileHeader h;
    GetImageHeader(1, h);
    EXPECT_EQ(HeaderText(h), kEmbeddedHeaderText);
    EXPECT_EQ(ImageMaxIndex(), 1);
}

// One question to ImageQuery and all it must leave behind. headerClass is 0xFFFF also for
// successful questions 1 and 2, because the header is reset to its defaults whenever it is not the
// answer.
struct QueryCase {
    const char* name;
    std::int32_t source, question, lineIndex;
    bool result;
    std::int32_t lastLine;
    std::string line;
    std::uint16_t headerClass;
};

class ImageQueryTest : public CatalogueTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(ImageQueryTest, Answers)
{
    const auto& c = GetParam();
    TBl3FileHeader h;
    // No case expects class 1 or the text "stale", so an output that the query forgets to write
    // shows up.
    h.kelvo_class = 1;
    h.kelvo_verH = 77;  // not touched by the defaults of a failed query
    std::int32_t last = 1234;
    std::string line = "stale";
    EXPECT_EQ(ImageQuery(c.source, c.question, c.lineIndex, h, last, line), c.result);
    EXPECT_EQ(last, c.lastLine);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(h.kelvo_class, c.headerClass);
    if (!c.result) {
        EXPECT_EQ(h.kelvo_platform, 0xFFFF);
        EXPECT_EQ(h.kelvo_print, 0xFFFF);
        EXPECT_EQ(h.kelvo_verH, 77);
    }
}

// Without a loaded file, source 0 still answers the header (class 0) and the last line (-1); only
// the request for a line fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageQueryTest,
    ::testing::Values(QueryCase{"EmbeddedHeader", 1, 0, 0, true, 0, "", 26151},
                      QueryCase{"EmbeddedLastLine", 1, 1, 0, true, kLast, "", 0xFFFF},
                      QueryCase{"EmbeddedEndRecord", 1, 2, kLast, true, 0, ":00000001FF", 0xFFFF},
                      QueryCase{"EmbeddedPastTheEnd", 1, 2, kLast + 1, false, 0, "", 0xFFFF},
                      QueryCase{"EmbeddedNegativeIndex", 1, 2, -1, false, 0, "", 0xFFFF},
                      QueryCase{"EmbeddedQuestion3", 1, 3, 0, false, 0, "", 0xFFFF},
                      QueryCase{"EmbeddedQuestionMinus1", 1, -1, 0, false, 0, "", 0xFFFF},
                      QueryCase{"FileHeaderUnloaded", 0, 0, 0, true, 0, "", 0},
                      QueryCase{"FileLastLineUnloaded", 0, 1, 0, true, -1, "", 0xFFFF},
                      QueryCase{"FileLineUnloaded", 0, 2, 0, false, 0, "", 0xFFFF},
                      QueryCase{"Source2", 2, 0, 0, false, 0, "", 0xFFFF},
                      QueryCase{"SourceMinus1", -1, 1, 0, false, 0, "", 0xFFFF}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(CatalogueTest, SourcesThatDoNotExist)
{
    for (std::int32_t source : {-1, 2, 1000}) {
        TBl3FileHeader h;
        h.kelvo_date = "left over";
        GetImageHeader(source, h);
        EXPECT_EQ(h.kelvo_class, 0xFFFF) << source;
        EXPECT_EQ(h.kelvo_platform, 0xFFFF) << source;
        EXPECT_EQ(h.kelvo_print, 0xFFFF) << source;
        EXPECT_EQ(h.kelvo_date, "") << source;
        // An unknown source gives 0, as an image of a single line would, so 0 alone does not prove
        // that a line exists.
        EXPECT_EQ(GetImageLastLine(source), 0) << source;
    }
}

TEST_F(CatalogueTest, UnloadedFileSourceIsAllZero)
{
    TBl3FileHeader h;
    h.kelvo_date = "left over";
    GetImageHeader(0, h);
    EXPECT_EQ(h.kelvo_class, 0);
    EXPECT_EQ(h.kelvo_platform, 0);
    EXPECT_EQ(h.kelvo_print, 0);
    EXPECT_EQ(h.kelvo_bl, 0);
    EXPECT_EQ(h.kelvo_date, "");
    // The last index is the number of lines less one, so a loop from 0 up to it does nothing here.
    EXPECT_EQ(GetImageLastLine(0), -1);
}

TEST_F(CatalogueTest, SelectedImageFollowsTheIndex)
{
    std::string line = "stale";
    SelectedImageLine(0, line);
    EXPECT_EQ(line, "") << "nothing selected";
    EXPECT_EQ(SelectedImageLastLine(), 0);

    gnImageIndex = 1;
    EXPECT_EQ(SelectedImageLastLine(), kLast);
    SelectedImageLine(kLast, line);
    EXPECT_EQ(line, ":00000001FF");
    SelectedImageLine(0, line);
    EXPECT_EQ(line, EmbeddedLines[0]);

    gnImageIndex = 0;
    // The lines are handed out as they stand: "second" is no hex record and still comes back
    // unchanged.
    gFileLines = {":00000001FF", "second"};
    gFileHeader.kelvo_class = 26151;
    EXPECT_EQ(SelectedImageLastLine(), 1);
    SelectedImageLine(1, line);
    EXPECT_EQ(line, "second");
    SelectedImageLine(2, line);
    EXPECT_EQ(line, "") << "past the end of the file's lines";
    TBl3FileHeader h;
    GetImageHeader(0, h);
    EXPECT_EQ(h.kelvo_class, 26151);
}

}  // namespace
