/*
 * Checks that shaping text word by word through a cache gives the same result as shaping the whole
 * line at once. The first test drives the cache alone with made-up words. The second runs a
 * registered font through shape_registered_text and shaped_advance, takes shape_text as the
 * reference, and watches the registry's cache size to see which words were kept.
 */
#include "font/shaped_words.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "font/limits.h"
#include "font/registry.h"
#include "shaping/shape.h"

namespace quirewell::font {
namespace {

TEST(ShapedWordCache, KeepsTheFirstWordsUpToItsBoundFirstInFirstOut) {
    ShapedWordCache cache;
    auto word = [](std::int64_t total) {
        auto w = std::make_shared<ShapedWord>();
        w->advance_total = total;
        return SharedShapedWord(std::move(w));
    };
    cache.insert("k0", word(1));
    cache.insert("k0", word(2));  // the first stored value stays
    ASSERT_NE(cache.find("k0"), nullptr);
    EXPECT_EQ(cache.find("k0")->advance_total, 1);
    const SharedShapedWord held = cache.find("k0");
    // Together with "k0" this makes one key more than the limit, so exactly one entry must go. The
    // lookups above don't save "k0": age is counted from insertion, not from last use.
    for (std::size_t i = 1; i <= kShapedWordCacheLimit; ++i) cache.insert("k" + std::to_string(i), word(0));
    EXPECT_EQ(cache.size(), kShapedWordCacheLimit);
    EXPECT_EQ(cache.find("k0"), nullptr);
    EXPECT_NE(cache.find("k" + std::to_string(kShapedWordCacheLimit)), nullptr);
    EXPECT_EQ(held->advance_total, 1);  // a word handed out outlives its entry
}

class ShapedWordsDejaVu : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        // Skipping in SetUp also keeps the test body from running, so it can rely on font 0 being
        // present.
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
        registry_.register_font_file(path, FontOrigin::ConfiguredFile);
        ASSERT_EQ(registry_.fonts().size(), 1u);
    }
    FontRegistry registry_;
};

TEST_F(ShapedWordsDejaVu, LinesEqualTheShaperAndKeepOnlyShortWords) {
    const std::string long_word(kMaxShapedWordBytes + 1, 'w');
    // The samples cover kerning across spaces, repeated and outer spaces, Cyrillic and an invalid
    // UTF-8 byte. The last literal is split because the hex escape would otherwise take in the
    // following "cd" as digits.
    const std::string texts[] = {"AVATAR office waffle", "To Ta. Yo, 12 (3)", " a  b ", long_word,
                                 long_word + " tail", "caf\xC3\xA9 \xD0\x9F\xD1\x80\xD0\xB8", "ab\xFF" "cd ef"};
    const RegisteredFont& font = registry_.fonts()[0];
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        for (int round = 0; round < 2; ++round) {  // cold, then from the cache
            const auto whole = shaping::shape_text(*font.data, 0, text);
            const auto ours = shape_registered_text(registry_, 0, text);
            ASSERT_TRUE(whole && ours);
            EXPECT_EQ(ours->glyphs, whole->glyphs);
            EXPECT_EQ(ours->units_per_em, whole->units_per_em);
            std::int64_t total = 0;
            for (const auto& g : whole->glyphs) total += g.x_advance;
            const auto advance = shaped_advance(registry_, 0, text);
            ASSERT_TRUE(advance);
            EXPECT_EQ(advance->total, total);
        }
    }
    // Only words up to the bound are kept: a longer word, or a line holding one, is shaped whole.
    auto cached = [&] {
        std::size_t n = 0;
        registry_.with_word_cache([&](ShapedWordCache& cache) { n = cache.size(); });
        return n;
    };
    // Measured after the loop, so what those texts left behind doesn't count. "zz", "qq" and the
    // long word are new to the cache, so keeping any of them would change the size.
    const std::size_t before = cached();
    const std::string long_q(kMaxShapedWordBytes + 16, 'q');
    ASSERT_TRUE(shape_registered_text(registry_, 0, long_q));
    ASSERT_TRUE(shape_registered_text(registry_, 0, "zz " + long_q));
    EXPECT_EQ(cached(), before);
    ASSERT_TRUE(shape_registered_text(registry_, 0, "zz qq"));
    EXPECT_EQ(cached(), before + 2);  // "zz" and "qq"; the space was kept already
    EXPECT_FALSE(shape_registered_text(registry_, 1, "a").has_value());  // no such font
}

}  // namespace
}  // namespace quirewell::font
