// SHA-256 (FIPS 180-4), to name an image by its content in records.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class TSha256 {
public:
    TSha256();
    void Add(std::string_view bytes);
    // The digest as 64 lower-case hex digits; the object is spent afterwards.
    std::string HexDigest();

private:
    void Block(const std::uint8_t* p);

    std::array<std::uint32_t, 8> FState;
    std::array<std::uint8_t, 64> FBuffer{};
    std::size_t FnBuffered = 0;
    std::uint64_t FnBytes = 0;
};

// The SHA-256 of an image as a file, the digest sha256sum prints for it: source 0, the bytes of
// the loaded file (hashed as it was read; "" when source 0 holds no whole file); source 1, the
// bytes of the file the embedded image was built from (hashed at build time). "" for any other
// source.
std::string ImageFileSha256(std::int32_t source);
