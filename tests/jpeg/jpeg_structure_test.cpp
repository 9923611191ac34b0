// The structure check that lets the PDF writer embed a JPEG without decoding it, judged by the decoder over every
// JPEG of the test corpora: sound, cut, bit-flipped and hostile files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "jpeg/jpeg_decoder.h"

namespace quirewell::jpeg {
namespace structure {
namespace {

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Failures that lie inside entropy-coded data: only decoding the scans finds them.
const std::set<std::string> kEntropyFailures = {
    "entropy data uses an undefined Huffman code",
    "unexpected marker before scan data was complete",
    "truncated JPEG entropy data",
    "extra entropy bytes remain after the expected scan units",
    "JPEG coefficient category exceeds 16",
    "JPEG DC predictor overflow",
    "invalid sequential JPEG zero-run symbol",
    "JPEG zero run exceeds block",
    "JPEG AC run exceeds block",
    "progressive zero run exceeds band",
    "progressive AC run exceeds band",
    "progressive AC refinement symbol has size greater than one",
    "progressive refinement run exceeds band",
    "missing JPEG restart marker",
    "Huffman symbol index overflow",
};

TEST(JpegStructure, AcceptsWhatDecodesAndRefusesAllButEntropyDamage) {
    const std::filesystem::path root(QW_SOURCE_DIR);
    std::size_t sound = 0, refused = 0, entropy_only = 0;
    for (const char* folder : {"tests/fixtures/jpeg", "tests/fixtures/jpeg/corpus", "tests/corpus/jpeg"}) {
        for (const auto& entry : std::filesystem::directory_iterator(root / folder)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".jpg" && ext != ".bad") continue;
            SCOPED_TRACE(entry.path().filename().string());
            const std::vector<std::uint8_t> input = read_file(entry.path());
            const auto decoded = decode_jpeg(input);
            const auto checked = check_jpeg_structure(input);
            if (decoded.ok()) {
                ++sound;
                ASSERT_TRUE(checked.ok()) << checked.error().message << " at " << checked.error().offset;
                EXPECT_EQ(checked.value().width, decoded.value().width);
                EXPECT_EQ(checked.value().height, decoded.value().height);
                EXPECT_EQ(checked.value().components, decoded.value().components);
                EXPECT_EQ(checked.value().adobe_transform, decoded.value().adobe_transform);
                EXPECT_TRUE(checked.value().pixels.empty());
            } else if (!checked.ok()) {
                ++refused;
            } else {
                // Accepted by the check, refused by the decoder: the damage must lie in the entropy data.
                ++entropy_only;
                EXPECT_TRUE(kEntropyFailures.count(decoded.error().message)) << decoded.error().message;
            }
        }
    }
    EXPECT_GT(sound, 300u);
    EXPECT_GT(refused, 0u);
    std::cout << "sound " << sound << ", refused by the structure check " << refused
              << ", damaged only in entropy data " << entropy_only << "\n";
}

}  // namespace
}  // namespace structure
}  // namespace quirewell::jpeg
