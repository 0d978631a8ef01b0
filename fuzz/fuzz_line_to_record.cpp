// LineToRecord on any wire line. A line it accepts must come back unchanged from RecordToLine,
// since a well-formed line has exactly one spelling (upper-case digits, no padding).
#include "uKelvoFirmware.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    gsLine.assign(reinterpret_cast<const char*>(data), size);
    const std::string line = gsLine;
    if (!LineToRecord())
        return 0;
    if (gRecord.len > 64)
        std::abort();
    // The checksum byte stored at data[len] is what RecordToLine must write again.
    if (!RecordToLine() || gsLine != line)
        std::abort();
    if (HexBytesChecksum(line.data() + 1, line.size() - 1, gRecord.len + 5) != 0)
        std::abort();
    return 0;
}
