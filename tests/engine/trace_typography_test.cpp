/*
 * Checks the typography figures and risk flags worked out from one text record and the page width.
 * Each case builds a record whose text, box width and font size put it on one side of a threshold,
 * then compares the result with exact values.
 */
#include "engine/trace_typography.h"

#include <gtest/gtest.h>

#include <string>

namespace quirewell::engine {
namespace {

// The box sits at the origin and is as high as the font size, so w alone sets the average
// character width.
TextDrawRecord block(std::string text, float w, float font_size = 10, bool fallback = false) {
    TextDrawRecord r;
    r.text = std::move(text);
    r.bbox = {0, 0, w, font_size};
    r.font_size = font_size;
    if (fallback) r.fallback_reason = "unregistered_primary_fallback";
    return r;
}

TEST(TraceTypography, RiskFlags) {
    struct Case {
        const char* name;
        TextDrawRecord record;
        // Compared as a whole mask, so an extra flag fails the case too.
        std::uint8_t risks;
    };
    const float page = 600;
    // Fragmentation needs at least four words, half of them single letters. The two long lines
    // differ in width alone, 440 against 400 on a page of 600.
    const Case cases[] = {
        {"plain words", block("plain words", 55), 0},
        {"four one-letter words", block("a b c d", 35), kTokenFragmentation},
        {"two of four one-letter", block("a b cc dd", 40), kTokenFragmentation},
        {"one of four one-letter", block("a bb cc dd", 45), 0},
        {"three one-letter words", block("a b c", 25), 0},
        {"long wide line", block("one two three four five six seven eightfold", 440, 20), kWrapDriftRisk},
        {"long narrow line", block("one two three four five six seven eightfold", 400, 20), 0},
        {"label in a fallback font", block("NOTE", 24, 10, true), kFallbackSensitive | kShortLabelLockupRisk},
        {"label in its own font", block("NOTE", 24), 0},
        {"font size zero", block("abc", 15, 0), kSuspiciousCharWidth},
        {"squeezed letters", block("abcdef", 6), kSuspiciousCharWidth},
        {"wide letters", block("abc", 30), kSuspiciousCharWidth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(measure_typography(c.record, page).risks, c.risks);
    }
}

TEST(TraceTypography, Measurements) {
    const TypographyMeasure m = measure_typography(block("Abc", 15), 600);
    // One capital among three letters. The width of 15 gives 5 per character, half the font size.
    EXPECT_EQ(m.uppercase_ratio, 1.0f / 3.0f);
    // Widening shows the exact float nearest to a third, which a calculation in double would not
    // give.
    EXPECT_EQ(double(m.uppercase_ratio), 0.3333333432674408);
    EXPECT_EQ(m.avg_char_width, 5.0f);
    EXPECT_EQ(m.char_width_ratio, 0.5f);
    // Blanks count as characters for the width, 9 / 3 = 3, but make no tokens.
    const TypographyMeasure blank = measure_typography(block("   ", 9), 600);
    EXPECT_EQ(blank.stats.token_count, 0u);
    EXPECT_EQ(blank.avg_char_width, 3.0f);
    EXPECT_EQ(blank.whitespace_ratio, 1.0f);
    EXPECT_EQ(blank.risks, 0);
    TextDrawRecord inverted = block("abcd", 20);
    // The right edge lies left of the left one; the width is held at 0 instead of -20.
    inverted.bbox = {20, 5, 0, 0};
    EXPECT_EQ(measure_typography(inverted, 600).w, 0.0f);
}

}  // namespace
}  // namespace quirewell::engine
