// LineToRecord on any wire line. A line it accepts must come back unchanged from RecordToLine,
// since a well-formed line has exactly one spelling (upper-case digits, no padding).
#include "uKelvoFirmware.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string line(reinterpret_cast<const char*>(data), size);
    THexRecord record;
    if (!LineToRecord(line, record))
        return 0;
    if (record.len > 64)
        std::abort();
    // The checksum byte stored at data[len] is what RecordToLine must write again.
    std::string again;
    if (!RecordToLine(record, again) || again != line)
        std::abort();
    if (HexBytesChecksum(line.data() + 1, line.size() - 1, record.len + 5) != 0)
        std::abort();
    return 0;
}
