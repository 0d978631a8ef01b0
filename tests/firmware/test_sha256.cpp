// SHA-256 against the published test vectors, fed whole and in pieces across block edges.
#include "uSha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The 56-byte vector leaves no room in its 64-byte block for the padding's length field, so the
// padding runs into a second block.
TEST(Sha256, PublishedVectors)
{
    const std::pair<std::string, const char*> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [text, digest] : cases) {
        TSha256 whole;
        whole.Add(text);
        EXPECT_EQ(whole.HexDigest(), digest) << text.size() << " bytes whole";
        TSha256 pieces;
        // Pieces of 63 bytes shift against the 64-byte block: the first stops one byte short, the
        // second crosses its edge. A million bytes end with a piece of 1; empty text adds nothing.
        for (std::size_t i = 0; i < text.size(); i += 63)
            pieces.Add(std::string_view(text).substr(i, 63));
        EXPECT_EQ(pieces.HexDigest(), digest) << text.size() << " bytes in pieces";
    }
}

}  // namespace
