// Loading an image file as image source 0 of the catalogue.
#include "uFWVersions.h"
#include "uKelvoFirmware.h"
#include "uSha256.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

namespace {

// Every line of the whole text that holds no "=" is an image line, header lines included.
void ReadImageLines(const std::string& content, TImageFile& image)
{
    std::istringstream text(content);
    std::string line;
    for (std::int32_t number = 1; ReadTextLine(text, line); ++number)
        if (line.find('=') == std::string::npos) {
            image.lines.push_back(line);
            image.fileLineNumbers.push_back(number);
        }
}

std::string Sha256Of(std::string_view bytes)
{
    TSha256 sha;
    sha.Add(bytes);
    return sha.HexDigest();
}

std::string Quoted(const std::filesystem::path& fileName)
{
    const std::u8string name = fileName.u8string();
    // Appended piece by piece: a literal in front trips a false -Wrestrict in mingw g++ 12.
    std::string quoted(1, '"');
    quoted.append(name.begin(), name.end());
    quoted.push_back('"');
    return quoted;
}

// A file that does not begin with the header's first key is no image file at all: its header
// would otherwise be reported as a value of line 2 that does not convert.
void CheckIsImageFile(const std::string& content, const std::filesystem::path& fileName)
{
    const std::string_view kFirstKey = "bootloader=";
    if (content.empty())
        throw EImageFileError(TImageFault::NotAnImage,
                              Quoted(fileName) + " is not a firmware image file: it is empty");
    if (content.compare(0, kFirstKey.size(), kFirstKey) != 0)
        throw EImageFileError(TImageFault::NotAnImage,
                              Quoted(fileName) +
                                  " is not a firmware image file: it does not begin with the "
                                  "header line \"bootloader=...\"");
}

// What the update job would refuse only after the logger has been switched into its bootloader,
// found here in the job's order: the bootloader kind, the end record, then each line before it.
void CheckProgrammable(const TImageFile& image, const std::filesystem::path& fileName)
{
    const TBl3FileHeader& h = image.header;
    if (h.kelvo_bl != 2 && h.kelvo_bl != 3)
        throw EImageFileError(TImageFault::UnknownBootloader,
                              "the header of " + Quoted(fileName) + " names the bootloader kind '" +
                                  h.kelvo_bl_text +
                                  "' (line 1), which no logger has: a logger's bootloader is of "
                                  "kind 2 or 3",
                              -1, 1);
    const auto last = static_cast<std::int32_t>(image.lines.size()) - 1;
    const auto fileLine = [&](std::int32_t i) {
        return image.fileLineNumbers[static_cast<std::size_t>(i)];
    };
    if (!ImageEndsWell(last, last >= 0 ? image.lines.back() : std::string())) {
        const std::string end(kEndOfFile);
        std::string text = "The file " + Quoted(fileName) + " has no image lines.";
        if (last >= 0 && image.lines.back() != end)
            text = "The last image line, line " + std::to_string(fileLine(last)) + " of the file " +
                   Quoted(fileName) + ", is not the end record " + end + ".";
        else if (last == 0)
            text = "The only image line, line " + std::to_string(fileLine(last)) + " of the file " +
                   Quoted(fileName) + ", is the end record " + end + ": nothing comes before it.";
        throw EImageFileError(TImageFault::LastLine, text, last, last >= 0 ? fileLine(last) : 0);
    }
    THexRecord record;
    for (std::int32_t i = 0; i < last; ++i)
        if (!ImageLineToRecord(image.lines[static_cast<std::size_t>(i)], record))
            throw EImageFileError(TImageFault::Conversion,
                                  "Image line " + std::to_string(i) + " is line " +
                                      std::to_string(fileLine(i)) + " of the file " +
                                      Quoted(fileName) + ".",
                                  i, fileLine(i));
}

[[noreturn]] void ThrowInOut(const char* what, const std::filesystem::path& fileName,
                             const std::string& reason)
{
    throw EInOutError(std::string(what) + " " + Quoted(fileName) + ": " + reason);
}

}  // namespace

std::string ReadAllText(std::istream& file, const std::filesystem::path& fileName)
{
    // A failed read must not look like the end of the file: a file stream's buffer throws, and
    // with badbit among the exceptions the stream passes that on with the system's reason.
    file.exceptions(std::ios::badbit);
    std::string content;
    try {
        char buffer[65536];
        while (file.read(buffer, sizeof buffer) || file.gcount() > 0)
            content.append(buffer, static_cast<std::size_t>(file.gcount()));
    } catch (const std::ios_base::failure& e) {
        ThrowInOut("Cannot read the file", fileName, e.code().message());
    }
    return content;
}

void ReadImageFileHeader(const std::filesystem::path& fileName, TBl3FileHeader& header)
{
    errno = 0;
    std::ifstream file(fileName, std::ios::binary);
    if (!file)
        ThrowInOut("Cannot open the file", fileName, std::generic_category().message(errno));
    file.exceptions(std::ios::badbit);
    try {
        ReadFileHeader(file, header);
    } catch (const std::ios_base::failure& e) {
        ThrowInOut("Cannot read the file", fileName, e.code().message());
    }
}

bool LoadTextAsImageSource0(const std::string& content)
{
    std::istringstream text(content);
    // A header that cannot be read keeps the fields read before the fault.
    TBl3FileHeader header = gFileHeader;
    try {
        ReadFileHeader(text, header);
    } catch (const EConvertError&) {
        SetFileImage(header, {});
        return false;  // nothing selected, no lines; the caller shows nothing
    }
    TImageFile image{header, {}, {}, Sha256Of(content)};
    ReadImageLines(content, image);
    SelectImageFile(std::move(image));
    return true;
}

TImageFile ReadImageFile(const std::filesystem::path& fileName)
{
    errno = 0;
    std::ifstream file(fileName, std::ios::binary);
    if (!file)
        ThrowInOut("Cannot open the file", fileName, std::generic_category().message(errno));
    const std::string content = ReadAllText(file, fileName);
    CheckIsImageFile(content, fileName);
    TImageFile image;
    std::istringstream text(content);
    ReadFileHeader(text, image.header);
    ReadImageLines(content, image);
    CheckProgrammable(image, fileName);
    image.sha256 = Sha256Of(content);
    return image;
}

void SelectImageFile(TImageFile image)
{
    SetFileImage(image.header, std::move(image.lines), std::move(image.sha256));
    SelectImageSource(0);
}

bool LoadFileAsImageSource0(const std::filesystem::path& fileName)
{
    SetFileImage(gFileHeader,
                 {});  // the earlier file's lines go; its header stays until one is read
    std::string content;
    {
        std::ifstream file(fileName, std::ios::binary);
        if (!file)
            return false;  // given up silently, as a header that cannot be read
        content = ReadAllText(file, fileName);
    }
    return LoadTextAsImageSource0(content);
}
