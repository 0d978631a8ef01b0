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

[[noreturn]] void ThrowInOut(const char* what, const std::filesystem::path& fileName,
                             const std::string& reason)
{
    const std::u8string name = fileName.u8string();
    throw EInOutError(std::string(what) + " \"" + std::string(name.begin(), name.end()) +
                      "\": " + reason);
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
    TImageFile image{header, {}, {}, {}};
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
    TImageFile image;
    std::istringstream text(content);
    ReadFileHeader(text, image.header);
    ReadImageLines(content, image);
    TSha256 sha;
    sha.Add(content);
    image.sha256 = sha.HexDigest();
    return image;
}

void SelectImageFile(TImageFile image)
{
    SetFileImage(image.header, std::move(image.lines));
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
