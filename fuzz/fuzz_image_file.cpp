// The image-file loader on any file content, then what the update job does with the result:
// every line of the selected image through the catalogue and LineToRecord, and line indices
// just outside the image.
#include "uFWVersions.h"
#include "uKelvoFirmware.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ResetCatalogue();
    const std::string content(reinterpret_cast<const char*>(data), size);
    const bool loaded = LoadTextAsImageSource0(content);
    if (loaded != (gnImageIndex == 0))
        std::abort();
    if (!loaded && !gFileLines.empty())
        std::abort();
    for (const std::string& line : gFileLines)
        if (line.find('=') != std::string::npos || line.find('\n') != std::string::npos)
            std::abort();

    const std::int32_t last = SelectedImageLastLine();
    std::string line;
    for (std::int32_t i = -1; i <= last + 1; ++i) {
        SelectedImageLine(i, line);
        if ((i < 0 || i > last) && !line.empty())
            std::abort();
        THexRecord record;
        LineToRecord(line, record);
    }
    TBl3FileHeader header;
    GetImageHeader(gnImageIndex, header);
    return 0;
}
