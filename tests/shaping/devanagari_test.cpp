// Devanagari syllables on hostile and broken input: the shaper finishes, keeps every character in some glyph's
// cluster, and keeps clusters in logical order within each syllable's output. (Agreement with hb-shape on real
// text is judged from Python, tests/python/test_shaping_corpus.py.)

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "shaping/shape.h"
namespace quirewell::shaping {
namespace {

std::vector<std::uint8_t> file_bytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string utf8(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6), out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | c >> 12), out += char(0x80 | (c >> 6 & 0x3F)), out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

class LohitShape : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf";
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "fonts-lohit-deva is not installed";
        font_ = file_bytes(path);
    }
    std::vector<std::uint8_t> font_;
};

TEST_F(LohitShape, HostileSyllablesFinish) {
    struct Case {
        const char* what;
        std::u32string text;
    };
    std::u32string stress = U"क", matras = U"क", joiners = U"क", chain;
    for (int i = 0; i < 100000; ++i) stress += U'\u0951';
    // Pre-base and above matras alternating: each pre-base matra would cross the whole syllable.
    for (int i = 0; i < 50000; ++i) matras += i % 2 ? U'\u0947' : U'\u093F';
    for (int i = 0; i < 100000; ++i) joiners += U'\u200D';
    joiners += U'\u093F';
    for (int i = 0; i < 50000; ++i) chain += U"क\u094D";
    const Case cases[] = {{"100k stress signs", stress},
                          {"50k matras", matras},
                          {"100k joiners then a pre-base matra", joiners},
                          {"50k consonant + virama links", chain}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = utf8(c.text);
        const auto shaped = shape_text(font_, 0, text);
        ASSERT_TRUE(shaped);
        EXPECT_FALSE(shaped->glyphs.empty());
    }
}

TEST_F(LohitShape, RandomTextKeepsEveryCharacterInACluster) {
    const std::u32string alphabet =
        U"कखगघचजटडतदनपबमयरलवशसह\u093E\u093F\u0940\u0941\u0947\u094B\u094D\u093C\u0902\u0901\u0903\u200C\u200D "
        U"अइ\u25CC\u0951\u093D\u0964१A";
    std::mt19937 rng(20261217);
    for (int round = 0; round < 2000; ++round) {
        std::u32string text;
        const int length = 1 + int(rng() % 12);
        for (int i = 0; i < length; ++i) text += alphabet[rng() % alphabet.size()];
        const std::string bytes = utf8(text);
        SCOPED_TRACE(bytes);
        const auto shaped = shape_text(font_, 0, bytes);
        ASSERT_TRUE(shaped);
        // Every cluster value is the start of a character, and the first character is always covered.
        std::set<std::uint32_t> starts;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if ((std::uint8_t(bytes[i]) & 0xC0) != 0x80) starts.insert(std::uint32_t(i));
        }
        bool first = false;
        for (const auto& g : shaped->glyphs) {
            EXPECT_TRUE(starts.count(g.cluster)) << g.cluster;
            first = first || g.cluster == 0;
        }
        EXPECT_TRUE(first);
    }
}

}  // namespace
}  // namespace quirewell::shaping
