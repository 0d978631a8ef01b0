// HexBytesChecksum on any text and any count: the first four bytes of the input are the count
// (little endian), the rest the text, passed in a buffer of exactly its length so that ASan
// sees any read past it. Pairs past the end count as zero, so the result must equal that over
// the text padded with "0" digits to the full count.
#include "uKelvoFirmware.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    std::uint32_t raw = 0;
    std::memcpy(&raw, data, 4);
    const auto count = static_cast<std::int32_t>(raw);
    const std::size_t length = size - 4;
    auto text = std::make_unique<char[]>(length);
    std::memcpy(text.get(), data + 4, length);

    const std::uint8_t result = HexBytesChecksum(text.get(), length, count);
    if (count > 0 && count <= 4096) {
        std::string padded(text.get(), length);
        if (padded.size() < 2 * static_cast<std::size_t>(count))
            padded.resize(2 * static_cast<std::size_t>(count), '0');
        if (HexBytesChecksum(padded.data(), padded.size(), count) != result)
            std::abort();
    } else if (count <= 0 && result != 0) {
        std::abort();
    }
    return 0;
}
