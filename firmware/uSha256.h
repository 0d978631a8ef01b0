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

// The digest of an image's lines: each line as the catalogue holds it, followed by "\n".
// source: 0 the loaded file, 1 the embedded image.
std::string ImageLinesSha256(std::int32_t source);
// The digest of an image as a file: source 0 the loaded file's bytes, 1 the embedded image's.
std::string ImageFileSha256(std::int32_t source);
