#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "../font/font_builder.h"
#include "sfnt_outline/outline.h"

namespace quirewell::sfnt_outline {
namespace {

using font::test::be16;
using font::test::Bytes;
using Point = std::tuple<int, int, bool>;  // x, y, on the curve

// A simple glyph with every coordinate written as a 16-bit delta and one flag byte per point.
Bytes simple_glyph(const std::vector<std::vector<Point>>& contours) {
    Bytes g;
    be16(g, std::uint16_t(contours.size()));
    for (int i = 0; i < 4; ++i) be16(g, 0);
    std::size_t end = 0;
    for (const auto& c : contours) {
        end += c.size();
        be16(g, std::uint16_t(end - 1));
    }
    be16(g, 0);  // no instructions
    for (const auto& c : contours) {
        for (const auto& [x, y, on] : c) g.push_back(on ? 1 : 0);
    }
    for (int axis = 0; axis < 2; ++axis) {
        int last = 0;
        for (const auto& c : contours) {
            for (const auto& p : c) {
                const int v = axis == 0 ? std::get<0>(p) : std::get<1>(p);
                be16(g, std::uint16_t(std::int16_t(v - last)));
                last = v;
            }
        }
    }
    return g;
}

// One component record: flags, glyph, then the arguments and the transform as the flags say.
void component(Bytes& g, std::uint16_t flags, std::uint16_t glyph, int arg1, int arg2,
               const std::vector<std::uint16_t>& transform = {}) {
    be16(g, flags);
    be16(g, glyph);
    if (flags & 0x0001) {
        be16(g, std::uint16_t(std::int16_t(arg1)));
        be16(g, std::uint16_t(std::int16_t(arg2)));
    } else {
        g.push_back(std::uint8_t(arg1));
        g.push_back(std::uint8_t(arg2));
    }
    for (std::uint16_t v : transform) be16(g, v);
}

Bytes composite_header() {
    Bytes g;
    be16(g, 0xFFFF);  // -1 contours
    for (int i = 0; i < 4; ++i) be16(g, 0);
    return g;
}

constexpr std::uint16_t kWords = 0x0001, kXy = 0x0002, kRound = 0x0004, kScale = 0x0008, kMore = 0x0020,
                        kTwoByTwo = 0x0080, kScaledOffset = 0x0800;

Bytes test_font() {
    std::vector<Bytes> glyphs(9);
    glyphs[1] = simple_glyph({{{0, 0, true}, {100, 0, true}, {100, 100, true}, {0, 100, true}}});
    glyphs[2] = simple_glyph({{{0, 0, true}, {50, 100, false}, {100, 0, true}}});
    // 3: the square moved by (10, 20); the triangle at half size, its offset (200, 0) scaled with it.
    glyphs[3] = composite_header();
    component(glyphs[3], kWords | kXy | kMore, 1, 10, 20);
    component(glyphs[3], kWords | kXy | kScale | kScaledOffset, 2, 200, 0, {0x2000});
    // 4: the square, then the triangle placed so that its point 1 meets the square's point 2.
    glyphs[4] = composite_header();
    component(glyphs[4], kXy | kMore, 1, 0, 0);
    component(glyphs[4], 0, 2, 2, 1);
    // 5: glyph 3 turned a quarter: (x, y) -> (-y, x).
    glyphs[5] = composite_header();
    component(glyphs[5], kXy | kTwoByTwo, 3, 0, 0, {0x0000, 0x4000, 0xC000, 0x0000});
    // 6 refers to itself; 7 matches a point the glyph does not have.
    glyphs[6] = composite_header();
    component(glyphs[6], kXy, 6, 0, 0);
    glyphs[7] = composite_header();
    component(glyphs[7], kXy | kMore, 1, 0, 0);
    component(glyphs[7], 0, 2, 99, 0);
    // 8: the square at half size, its offset (3, 5) scaled to (1.5, 2.5) and rounded to (2, 3).
    glyphs[8] = composite_header();
    component(glyphs[8], kXy | kScale | kScaledOffset | kRound, 1, 3, 5, {0x2000});

    const auto [glyf, loca] = font::test::glyf_and_long_loca(glyphs);
    Bytes head = font::test::head_table(1000);
    head[51] = 1;  // long loca offsets
    return font::test::build_font(
        {{"head", head}, {"maxp", font::test::maxp_table(9)}, {"glyf", glyf}, {"loca", loca}});
}

TEST(TrueTypeOutline, SimpleAndCompositeGlyphs) {
    const Bytes font = test_font();
    const auto dir = sfnt::parse_sfnt_tables(font, 0);
    ASSERT_TRUE(dir.ok());
    using Segs = std::vector<OutlineSegment>;
    const Segs square{MoveTo{0, 0}, LineTo{100, 0}, LineTo{100, 100}, LineTo{0, 100}, LineTo{0, 0}, Close{}};
    struct Case {
        std::uint16_t glyph;
        std::optional<GlyphRect> box;
        Segs segments;
    };
    const Case cases[] = {
        {0, std::nullopt, {}},  // no data
        {1, GlyphRect{0, 0, 100, 100}, square},
        {2, GlyphRect{0, 0, 100, 100}, {MoveTo{0, 0}, QuadTo{50, 100, 100, 0}, LineTo{0, 0}, Close{}}},
        {3,
         GlyphRect{10, 0, 150, 120},
         {MoveTo{10, 20}, LineTo{110, 20}, LineTo{110, 120}, LineTo{10, 120}, LineTo{10, 20}, Close{}, MoveTo{100, 0},
          QuadTo{125, 50, 150, 0}, LineTo{100, 0}, Close{}}},
        {4,
         GlyphRect{0, 0, 150, 100},
         {MoveTo{0, 0}, LineTo{100, 0}, LineTo{100, 100}, LineTo{0, 100}, LineTo{0, 0}, Close{}, MoveTo{50, 0},
          QuadTo{100, 100, 150, 0}, LineTo{50, 0}, Close{}}},
        {5,
         GlyphRect{-120, 10, 0, 150},
         {MoveTo{-20, 10}, LineTo{-20, 110}, LineTo{-120, 110}, LineTo{-120, 10}, LineTo{-20, 10}, Close{},
          MoveTo{0, 100}, QuadTo{-50, 125, 0, 150}, LineTo{0, 100}, Close{}}},
        {6, std::nullopt, {}},
        {7, std::nullopt, {}},
        {8,
         GlyphRect{2, 3, 52, 53},
         {MoveTo{2, 3}, LineTo{52, 3}, LineTo{52, 53}, LineTo{2, 53}, LineTo{2, 3}, Close{}}},
        {9, std::nullopt, {}},  // beyond numGlyphs
    };
    // One scratch for every glyph, in order and then backwards: what a failed or larger glyph leaves in it must
    // not reach the next one; and the one-glyph entry gives the same.
    const TrueTypeGlyphTables tables = TrueTypeGlyphTables::of(dir.value());
    GlyphOutlineScratch scratch;
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t k = 0; k < std::size(cases); ++k) {
            const Case& c = cases[pass == 0 ? k : std::size(cases) - 1 - k];
            SCOPED_TRACE("glyph " + std::to_string(c.glyph) + " pass " + std::to_string(pass));
            Segs segments{LineTo{-1, -1}};  // appended after what is there
            EXPECT_EQ(truetype_glyph_outline(tables, c.glyph, segments, scratch), c.box);
            Segs expected{LineTo{-1, -1}};
            expected.insert(expected.end(), c.segments.begin(), c.segments.end());
            EXPECT_EQ(segments, expected);
            Segs fresh;
            EXPECT_EQ(glyph_outline(dir.value(), c.glyph, fresh), c.box);
            EXPECT_EQ(fresh, c.segments);
        }
    }
}

}  // namespace
}  // namespace quirewell::sfnt_outline
