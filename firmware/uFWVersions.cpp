// The image catalogue: source 0 is the loaded image file, source 1 the embedded image.
#include "uFWVersions.h"
#include "uFW_VEMTRA_V1_08_PF16_PR18_BL3_0.h"

namespace {

// Values of ImageQuery's question argument; each picks the one output that is filled.
constexpr std::int32_t kQuestionHeader = 0;
constexpr std::int32_t kQuestionLastLine = 1;
constexpr std::int32_t kQuestionLine = 2;

// The embedded image's last line index, a constant of its declared layout and not counted from
// its table.
constexpr std::int32_t kEmbeddedLastLine = static_cast<std::int32_t>(kEmbeddedLineCount) - 1;

}  // namespace

// -1 means no image is chosen; ImageQuery refuses it like any other unknown source.
std::int32_t gnImageIndex = -1;
TBl3FileHeader gFileHeader;
std::vector<std::string> gFileLines;
std::string gFileSha256;

bool ImageQuery(std::int32_t source, std::int32_t question, std::int32_t lineIndex,
                TBl3FileHeader& header, std::int32_t& lastLine, std::string& line)
{
    header.kelvo_class = 0xFFFF;
    header.kelvo_platform = 0xFFFF;
    header.kelvo_print = 0xFFFF;
    lastLine = 0;
    line.clear();
    if (source != 0 && source != 1)
        return false;
    const bool file = source == 0;
    // With no file lines loaded this is 0 - 1 = -1, so the range check below refuses every index.
    const std::int32_t last =
        file ? static_cast<std::int32_t>(gFileLines.size()) - 1 : kEmbeddedLastLine;
    switch (question) {
    case kQuestionHeader:
        header = file ? gFileHeader : EmbeddedHeader;
        return true;
    case kQuestionLastLine:
        lastLine = last;
        return true;
    case kQuestionLine:
        // An index outside the image gives an empty line rather than reading past it.
        if (lineIndex < 0 || lineIndex > last)
            return false;
        line = file ? gFileLines[static_cast<std::size_t>(lineIndex)]
                    : EmbeddedLines[static_cast<std::size_t>(lineIndex)];
        return true;
    default:
        return false;
    }
}

void SelectImageSource(std::int32_t source)
{
    gnImageIndex = source;
}

void ClearImageChoice()
{
    gnImageIndex = -1;
}

void SetFileImage(const TBl3FileHeader& header, std::vector<std::string> lines, std::string sha256)
{
    // Replaces header, lines and checksum together but leaves the choice in gnImageIndex as it
    // was.
    gFileHeader = header;
    gFileLines = std::move(lines);
    gFileSha256 = std::move(sha256);
}

void SelectFileHeader(const TBl3FileHeader& header)
{
    gFileHeader = header;
    // The checksum belonged to the file loaded before, so it must not stay beside a new header.
    // gFileLines is not touched here.
    gFileSha256.clear();
    gnImageIndex = 0;
}

void ResetCatalogue()
{
    ClearImageChoice();
    SetFileImage(TBl3FileHeader{}, {});
}

std::int32_t ImageMaxIndex()
{
    // The highest source number, not a count: sources are 0 and 1.
    return 1;
}

void GetImageHeader(std::int32_t source, TBl3FileHeader& header)
{
    TBl3FileHeader local;
    std::int32_t lastLine = 0;
    std::string line;
    // The result can be ignored, because an unknown source leaves the preset 0xFFFF values in
    // local.
    ImageQuery(source, kQuestionHeader, 0, local, lastLine, line);
    header = local;
}

std::int32_t GetImageLastLine(std::int32_t source)
{
    TBl3FileHeader header;
    std::int32_t lastLine = 0;
    std::string line;
    ImageQuery(source, kQuestionLastLine, 0, header, lastLine, line);
    // An index, not a count: 10 lines give 9, a file image without lines gives -1, and an unknown
    // source gives 0.
    return lastLine;
}

std::int32_t SelectedImageLastLine()
{
    return GetImageLastLine(gnImageIndex);
}

void SelectedImageLine(std::int32_t lineIndex, std::string& line)
{
    TBl3FileHeader header;
    std::int32_t lastLine = 0;
    // An index out of range, or no chosen image, leaves line empty, whatever it held before.
    ImageQuery(gnImageIndex, kQuestionLine, lineIndex, header, lastLine, line);
}
