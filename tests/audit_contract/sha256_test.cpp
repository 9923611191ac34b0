#include "audit_contract/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qa = quirewell::audit_contract;

namespace {

std::span<const std::uint8_t> as_bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

TEST(Sha256, KnownDigests) {
    struct Case {
        std::string message;
        const char* hex;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.substr(0, 60));
        EXPECT_EQ(qa::sha256_hex(qa::sha256_digest(as_bytes(c.message))), c.hex);
    }
}

TEST(Sha256, PiecewiseUpdatesMatchOneShot) {
    // Lengths around the padding boundary: 55 pads in one block, 56..63 need a second block.
    for (std::size_t length : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 127u, 128u, 129u, 1000u}) {
        std::string message(length, '\0');
        for (std::size_t i = 0; i < length; ++i) message[i] = char((i * 131 + 7) & 0xff);
        const auto expected = qa::sha256_digest(as_bytes(message));
        for (std::size_t piece : {1u, 3u, 63u, 64u, 65u}) {
            SCOPED_TRACE("length " + std::to_string(length) + " piece " + std::to_string(piece));
            qa::Sha256State state = qa::sha256_new();
            for (std::size_t at = 0; at < length; at += piece) {
                const std::size_t n = std::min(piece, length - at);
                qa::sha256_update(state, as_bytes(message).subspan(at, n));
                qa::sha256_update(state, {});  // empty updates change nothing
            }
            EXPECT_EQ(qa::sha256_finalize(state), expected);
        }
    }
}

TEST(Sha256, HexIsLowerCase64Digits) {
    const std::string hex = qa::sha256_hex(qa::sha256_digest({}));
    ASSERT_EQ(hex.size(), 64u);
    for (char c : hex) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << c;
}
