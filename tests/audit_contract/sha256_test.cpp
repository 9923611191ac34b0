/*
 * Checks SHA-256 digests against known vectors, against each other and across the hashing paths
 * that the running processor offers. Most tests walk the available paths, pin one with a
 * scope-bound override, and then hash either in one call or through a state that is created,
 * updated piece by piece and finalized. The override changes which path is active for as long as
 * it lives, so it has to be constructed before the hashing it is meant to govern. Known vectors
 * tie the results to the standard, while the other tests compare one way of hashing with another.
 */
#include "audit_contract/sha256.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qa = quirewell::audit_contract;

namespace {

// The span borrows the string's storage, so the string must outlive it. The length comes from
// size(), so zero bytes inside a message are hashed like others.
std::span<const std::uint8_t> as_bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Every path this build and processor can run, the portable one first.
std::vector<qa::Sha256Path> available_paths() {
    std::vector<qa::Sha256Path> paths;
    // The order matters to PathChoiceAndOverride, which takes the last entry as the expected
    // default. Portable is asserted there to be available, so the list is not empty and back() is
    // defined.
    for (auto path : {qa::Sha256Path::Portable, qa::Sha256Path::X86ShaExtensions, qa::Sha256Path::ArmSha2}) {
        if (qa::sha256_path_available(path)) paths.push_back(path);
    }
    return paths;
}

std::string path_trace(qa::Sha256Path path) { return "path " + std::string(qa::sha256_path_name(path)); }

}  // namespace

TEST(Sha256, NistVectorsOnEveryPath) {
    struct Case {
        std::string message;
        const char* hex;
    };
    // The messages are 0, 1, 4, 3, 56, 112 and 1,000,000 bytes long. At 56 bytes the padding byte
    // and the 8-byte length no longer fit (56 + 1 + 8 = 65), so a second block is needed; at 112
    // the tail of 48 bytes still fits them.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"\xbd", "68325720aabd7c82f30f554b313d0570c95accbb7dc4b5aae11204c08ffe732b"},
        {"\xc9\x8c\x8e\x55", "7abc22c0ae5af26ce93dbb94433a0e0b2e119d014f8e7f65bd56c61ccccd9504"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrs"
         "tu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (qa::Sha256Path path : available_paths()) {
        qa::Sha256PathOverride pin(path);
        // Without this check, an override that fell back to another path would let the vectors
        // pass without running the path named in the trace.
        ASSERT_EQ(qa::sha256_active_path(), path);
        for (const Case& c : cases) {
            // The cut at 60 characters keeps a failure on the million-byte message from printing
            // all of it.
            SCOPED_TRACE(path_trace(path) + ", message " + c.message.substr(0, 60));
            EXPECT_EQ(qa::sha256_hex(qa::sha256_digest(as_bytes(c.message))), c.hex);
            // The same message fed in splits that cross block edges at every phase.
            for (std::size_t piece : {1u, 7u, 63u, 64u, 65u, 1000u}) {
                qa::Sha256State state = qa::sha256_new();
                // The last piece is cut to what remains: 56 bytes in pieces of 7 make eight
                // updates, in pieces of 65 a single one of 56. The empty message makes no update
                // at all, so a fresh state must finalize to the empty digest.
                for (std::size_t at = 0; at < c.message.size(); at += piece) {
                    qa::sha256_update(state, as_bytes(c.message).subspan(at, std::min(piece, c.message.size() - at)));
                }
                EXPECT_EQ(qa::sha256_hex(qa::sha256_finalize(state)), c.hex) << "pieces of " << piece;
            }
        }
    }
}

TEST(Sha256, LongMessageOnEveryPath) {
    // The gigabyte vector: 2^33 bits, so the length field needs more than 32 bits. Fed 64 KiB at a time.
    std::string chunk;
    while (chunk.size() < 65536) chunk += "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmno";
    for (qa::Sha256Path path : available_paths()) {
        SCOPED_TRACE(path_trace(path));
        qa::Sha256PathOverride pin(path);
        qa::Sha256State state = qa::sha256_new();
        // The 64-character text repeated 1,024 times fills the chunk to exactly 65,536 bytes, and
        // 16,384 chunks make 2^30 bytes.
        for (int i = 0; i < 16384; ++i) qa::sha256_update(state, as_bytes(chunk));
        EXPECT_EQ(qa::sha256_hex(qa::sha256_finalize(state)),
                  "50e72a0e26442fe2552dc3938ac58658228c0cbfb1d2ca872ae435266fcd055e");
    }
}

TEST(Sha256, PiecewiseUpdatesMatchOneShot) {
    // Lengths around the padding boundary: 55 pads in one block, 56..63 need a second block.
    for (qa::Sha256Path path : available_paths()) {
        qa::Sha256PathOverride pin(path);
        for (std::size_t length : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 127u, 128u, 129u, 1000u}) {
            std::string message(length, '\0');
            // 131 is odd, so the pattern repeats only after 256 bytes (7, 138, 13, ...).
            // Neighbouring 64-byte blocks therefore differ, and a block that is skipped, repeated
            // or swapped with its neighbour changes the input being hashed.
            for (std::size_t i = 0; i < length; ++i) message[i] = char((i * 131 + 7) & 0xff);
            // The expected digest comes from the same pinned path, so a mismatch here points at
            // the buffering between updates.
            const auto expected = qa::sha256_digest(as_bytes(message));
            for (std::size_t piece : {1u, 3u, 63u, 64u, 65u}) {
                SCOPED_TRACE(path_trace(path) + ", length " + std::to_string(length) + " piece " +
                             std::to_string(piece));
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
}

TEST(Sha256, InstructionPathsAgreeWithPortableOnRandomMessages) {
    // The fixed seed gives the same messages on each run, so a failing length can be reproduced.
    // Lengths range from 0 to 4095 bytes.
    std::mt19937 rng(20261217);
    for (int round = 0; round < 200; ++round) {
        std::string message(rng() % 4096, '\0');
        for (char& c : message) c = char(rng());
        qa::Sha256Digest portable{};
        {
            // The inner scope ends this override before the loop below pins the other paths, while
            // the digest outlives it.
            qa::Sha256PathOverride pin(qa::Sha256Path::Portable);
            portable = qa::sha256_digest(as_bytes(message));
        }
        for (qa::Sha256Path path : available_paths()) {
            SCOPED_TRACE(path_trace(path) + ", length " + std::to_string(message.size()));
            qa::Sha256PathOverride pin(path);
            EXPECT_EQ(qa::sha256_digest(as_bytes(message)), portable);
        }
    }
}

TEST(Sha256, PathChoiceAndOverride) {
    EXPECT_TRUE(qa::sha256_path_available(qa::Sha256Path::Portable));
#if defined(__aarch64__)
    EXPECT_FALSE(qa::sha256_path_available(qa::Sha256Path::X86ShaExtensions));
#elif defined(__x86_64__) || defined(__i386__)
    EXPECT_FALSE(qa::sha256_path_available(qa::Sha256Path::ArmSha2));
#endif
    // Read before an override exists, so this is the default choice that must be back at the end
    // of the test.
    const qa::Sha256Path best = qa::sha256_active_path();
    EXPECT_TRUE(qa::sha256_path_available(best));
    // The fastest available path is chosen: an instruction path whenever the processor has one.
    const auto paths = available_paths();
    EXPECT_EQ(best, paths.back());
    {
        qa::Sha256PathOverride portable(qa::Sha256Path::Portable);
        EXPECT_EQ(qa::sha256_active_path(), qa::Sha256Path::Portable);
        {
            // Asking for a path the processor lacks gives the portable one, never an illegal instruction.
            qa::Sha256PathOverride other(best == qa::Sha256Path::ArmSha2 ? qa::Sha256Path::X86ShaExtensions
                                                                         : qa::Sha256Path::ArmSha2);
            EXPECT_EQ(qa::sha256_active_path(), qa::Sha256Path::Portable);
        }
        // Overrides nest: the end of the inner one brings back the outer pin, not the default,
        // which returns only when the outer scope closes too.
        EXPECT_EQ(qa::sha256_active_path(), qa::Sha256Path::Portable);
    }
    EXPECT_EQ(qa::sha256_active_path(), best);

    // The round trip also requires the names to be distinct, since a shared name could map back to
    // only one of its paths.
    for (auto path : {qa::Sha256Path::Portable, qa::Sha256Path::X86ShaExtensions, qa::Sha256Path::ArmSha2}) {
        EXPECT_EQ(qa::sha256_path_from_name(qa::sha256_path_name(path)), path);
    }
    // An unknown name gives no path instead of quietly choosing a default.
    EXPECT_EQ(qa::sha256_path_from_name("sha-ni"), std::nullopt);
}

TEST(Sha256, HexIsLowerCase64Digits) {
    const std::string hex = qa::sha256_hex(qa::sha256_digest({}));
    // 32 digest bytes at two digits each, so a byte below 0x10 has to keep its leading zero.
    ASSERT_EQ(hex.size(), 64u);
    for (char c : hex) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << c;
}
