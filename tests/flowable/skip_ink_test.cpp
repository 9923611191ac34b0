/*
 * Checks how a line drawn under text is interrupted where glyph ink meets it.
 * compute_decoration_gaps turns glyph outlines into raw horizontal extents of ink within a band,
 * and clean_underline_gaps pads, cuts and merges such extents into the gaps to leave open; small
 * helpers give the band's height, half the line's thickness and the slant. Each step is fed by
 * hand here, so a failure points at one function. Lengths are compared exactly in thousandths of a
 * point, which makes rounding part of what is tested.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paint/skip_ink.h"
#include "text_points.h"
#include "sfnt_outline/outline.h"

namespace quirewell::flowable {
namespace {

using core::Pt;
using paint::DecorationGap;
using paint::clean_underline_gaps;
using paint::compute_decoration_gaps;
using paint::half_thickness;
using paint::is_cjk_char;
using paint::oblique_skew;
using paint::underline_ink_band;
namespace so = sfnt_outline;
using Outline = std::vector<so::OutlineSegment>;

using namespace text_points;

// At 10 pt this box covers 1 to 3 pt across, and from 2 pt below the baseline to 5 pt above it.
Outline rectangle() {
    return {so::MoveTo{100, -200}, so::LineTo{300, -200}, so::LineTo{300, 500}, so::LineTo{100, 500},
            so::LineTo{100, -200}, so::Close{}};
}
// At height y the ink reaches from 0 to 1000 - y, so a band is widest at its lower edge: 400 units
// up gives 600 units, or 6 pt at size 10.
Outline triangle() { return {so::MoveTo{0, 0}, so::LineTo{1000, 0}, so::LineTo{0, 1000}, so::LineTo{0, 0}, so::Close{}}; }

font::ShapedGlyph glyph(Outline outline, std::uint16_t upem = 1000) {
    font::ShapedGlyph g;
    g.outline = std::move(outline);
    g.units_per_em = upem;
    return g;
}

TEST(DecorationGaps, InkExtentsInsideTheBand) {
    // Font size 10 pt, 1000 units per em (100 units are 1 pt), band 4..5 pt above the baseline unless given.
    struct Case {
        std::string name;
        std::vector<font::ShapedGlyph> glyphs;
        // Lengths are in thousandths of a point. The band's y grows downwards from the baseline,
        // opposite to the outline's, so -5000 is 5 pt above it and matches 500 units at size 10.
        std::int64_t font = 10000, pen = 0, top = -5000, bottom = -4000, stroke = 0;
        float skew = 0.0f;
        std::vector<std::pair<std::int64_t, std::int64_t>> expected;
    };
    // Takes its own copy of the glyph, so a table row can change one field in place without
    // touching the shared shapes.
    auto with = [](font::ShapedGlyph g, auto change) {
        change(g);
        return g;
    };
    // Lies wholly inside the band at 450 units and crosses neither edge, so its gap of 9000 to
    // 9500 can come only from its end points.
    const Outline lone_line = {so::MoveTo{900, 450}, so::LineTo{950, 450}};
    Outline widened = lone_line;
    // A line that starts exactly on the lower edge, at 400 units, counts its start: the gap widens
    // to begin at 3000.
    widened.insert(widened.end(), {so::MoveTo{300, 400}, so::LineTo{200, 0}});
    Outline ends_on_edge = lone_line;
    // The same line in the other direction ends on the edge and adds nothing, so the gap stays at
    // 9000 to 9500. Edge tests that treat both ends alike would break one of these two rows.
    ends_on_edge.insert(ends_on_edge.end(), {so::MoveTo{200, 0}, so::LineTo{300, 400}});
    // A stroke adds half its width on each side: 2000 turns 51000..53000 into 50000..54000. With 0
    // units per em the outline is scaled as if it were 1, so 100 units become 1000 pt. Skew moves
    // x by skew times height: at 400 units, 0.25 shifts 0..600 to 100..700. A quadratic control
    // point inside the band counts as ink even where the curve stays below, as 450 does with a
    // peak of 225. Extents of no width give no gap.
    const std::vector<Case> cases = {
        {"rectangle", {glyph(rectangle())}, 10000, 50000, -1000000, 1000000, 0, 0, {{51000, 53000}}},
        {"bold 2", {glyph(rectangle())}, 10000, 50000, -1000000, 1000000, 2000, 0, {{50000, 54000}}},
        {"bold 0.3125", {glyph(rectangle())}, 10000, 50000, -1000000, 1000000, 313, 0, {{50844, 53156}}},
        {"single-precision origin", {glyph(rectangle())}, 10000, 20000003, -1000000, 1000000, 0, 0,
         {{20001004, 20003004}}},
        {"2048 units", {glyph(rectangle(), 2048)}, 10000, 0, -1000000, 1000000, 0, 0, {{488, 1465}}},
        {"0 units", {glyph(rectangle(), 0)}, 10000, 0, -1000000, 1000000, 0, 0, {{1000000, 3000000}}},
        {"triangle", {glyph(triangle())}, 10000, 0, -5000, -4000, 0, 0, {{0, 6000}}},
        {"below the baseline", {glyph(triangle())}, 10000, 0, 4000, 5000, 0, 0, {}},
        {"tip", {glyph(triangle())}, 10000, 0, -10500, -9500, 0, 0, {{0, 500}}},
        {"implicit close", {glyph({so::MoveTo{0, 0}, so::LineTo{1000, 0}, so::LineTo{0, 1000}, so::Close{}})},
         10000, 0, -5000, -4000, 0, 0, {{0, 6000}}},
        {"y offset", {with(glyph(triangle()), [](auto& g) { g.y_offset = 100; })}, 10000, 0, -5000, -4000, 0, 0,
         {{0, 7000}}},
        {"x offset", {with(glyph(triangle()), [](auto& g) { g.x_offset = 50; })}, 10000, 0, -5000, -4000, 0, 0,
         {{500, 6500}}},
        {"skew", {glyph(triangle())}, 10000, 0, -5000, -4000, 0, 0.25f, {{1000, 7000}}},
        {"12.5 pt", {glyph(triangle())}, 12500, -3250, -5000, -4000, 0, 0, {{-3250, 5250}}},
        {"advances",
         {with(glyph(rectangle()), [](auto& g) { g.x_advance = 600; }),
          with(glyph(rectangle()), [](auto& g) { g.x_advance = 600; })},
         10000, 0, -1000, 1000, 0, 0, {{1000, 3000}, {7000, 9000}}},
        {"lifted by y advance",
         {with(glyph({}), [](auto& g) { g.x_advance = 600; g.y_advance = 100; }), glyph(triangle())},
         10000, 0, -5000, -4000, 0, 0, {{6000, 13000}}},
        {"lowered by y advance",
         {with(glyph({so::Close{}}), [](auto& g) { g.x_advance = 600; g.y_advance = -100; }), glyph(triangle())},
         10000, 0, -5000, -4000, 0, 0, {{6000, 11000}}},
        {"control points inside",
         {glyph({so::MoveTo{0, 0}, so::QuadTo{200, 450, 400, 0}, so::MoveTo{600, 0}, so::QuadTo{800, 450, 1000, 0}})},
         10000, 0, -5000, -4000, 0, 0, {{2000, 8000}}},
        {"quadratic crossing", {glyph({so::MoveTo{0, 0}, so::QuadTo{500, 900, 1000, 0}})}, 10000, 0, -5000, -4000, 0,
         0, {{3333, 6667}}},
        {"cubic touching the top",
         {glyph({so::MoveTo{100, 0}, so::CurveTo{200, 2000.0f / 3, 400, 2000.0f / 3, 500, 0}})}, 10000, 0, -5000,
         -4000, 0, 0, {{2016, 3984}}},
        {"cubic thin band",
         {glyph({so::MoveTo{100, 0}, so::CurveTo{200, 2000.0f / 3, 400, 2000.0f / 3, 500, 0}})}, 10000, 0, -5000,
         -4900, 0, 0, {{2683, 3317}}},
        {"inverted band", {glyph(triangle())}, 10000, 0, -4000, -5000, 0, 0, {{0, 6000}}},
        {"band of no height", {glyph(triangle())}, 10000, 0, -4000, -4000, 0, 0, {{0, 6000}}},
        {"lone line", {glyph(lone_line)}, 10000, 0, -5000, -4000, 0, 0, {{9000, 9500}}},
        {"line from the edge", {glyph(widened)}, 10000, 0, -5000, -4000, 0, 0, {{3000, 9500}}},
        {"line to the edge", {glyph(ends_on_edge)}, 10000, 0, -5000, -4000, 0, 0, {{9000, 9500}}},
        {"empty", {}, 10000, 0, -5000, -4000, 0, 0, {}},
        {"lone move", {glyph({so::MoveTo{0, 450}})}, 10000, 0, -5000, -4000, 0, 0, {}},
        {"vertical line", {glyph({so::MoveTo{300, 0}, so::LineTo{300, 1000}})}, 10000, 0, -5000, -4000, 0, 0, {}},
        {"on an edge line", {glyph({so::MoveTo{0, 400}, so::LineTo{1000, 400}})}, 10000, 0, -5000, -4000, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DecorationGap> gaps;
        compute_decoration_gaps(gaps, c.glyphs, milli(c.font), milli(c.pen), milli(c.top), milli(c.bottom),
                                milli(c.stroke), c.skew);
        std::vector<std::pair<std::int64_t, std::int64_t>> got;
        // Gaps stay one per glyph at this stage: the two rectangles, 6 pt apart by advance, give
        // 1000..3000 and 7000..9000.
        for (const DecorationGap& g : gaps) got.emplace_back(g.start.thousandths(), g.end.thousandths());
        EXPECT_EQ(got, c.expected);
    }
}

TEST(DecorationGaps, CleaningWidensCutsAndMerges) {
    struct Case {
        std::vector<std::pair<std::int64_t, std::int64_t>> raw;
        std::int64_t t;
        std::vector<std::pair<std::int64_t, std::int64_t>> expected;
    };
    // The line runs from 0 to 50000. Each extent is padded by t on both sides, then cut to the
    // line, and dropped if nothing remains. Input need not be sorted: 10000..11000 and 5000..6000
    // become 7750..13250 and 2750..8250, which overlap and merge into 2750..13250.
    const Case cases[] = {
        {{{-10000, -5000}, {48000, 70000}, {60000, 80000}}, 2250, {{45750, 50000}}},
        {{{10000, 11000}, {5000, 6000}}, 2250, {{2750, 13250}}},
        {{{0, 50000}}, 2250, {{0, 50000}}},
        {{{2000, 3000}}, 2250, {{0, 5250}}},
        {{{3000, 4000}}, 1001, {{1999, 5001}}},
        {{{20000, 21000}}, 12000, {{10250, 30750}}},  // the pad stops at 9.75 pt
    };
    for (const Case& c : cases) {
        std::vector<DecorationGap> raw;
        for (auto [s, e] : c.raw) raw.push_back({milli(s), milli(e)});
        std::vector<std::pair<std::int64_t, std::int64_t>> got;
        for (const DecorationGap& g : clean_underline_gaps(raw, milli(50000), milli(c.t)))
            got.emplace_back(g.start.thousandths(), g.end.thousandths());
        EXPECT_EQ(got, c.expected);
    }
}

TEST(DecorationGaps, BandsAndShears) {
    struct Band {
        std::int64_t u, t, top, bottom;
    };
    // The band reaches to either side of u by half the thickness less 375. For t = 1200 that is
    // 600 - 375 = 225, hence 2175..2625 around 2400.
    for (const Band& b : {Band{2250, 2250, 1500, 3000}, Band{2400, 1200, 2175, 2625}, Band{1200, 1001, 1074, 1326},
                          Band{2377, 753, 2375, 2379}}) {
        const auto [top, bottom] = underline_ink_band(milli(b.u), milli(b.t));
        EXPECT_EQ(top.thousandths(), b.top) << b.t;
        EXPECT_EQ(bottom.thousandths(), b.bottom) << b.t;
    }
    struct Half {
        std::int64_t t, half;
    };
    // An odd thickness leaves half a thousandth, and it does not go one way: 751 gives 375 but 753
    // gives 377. Plain rounding up, down or to even would each fail some row.
    for (const Half& h : {Half{751, 375}, Half{752, 376}, Half{753, 377}, Half{755, 377}, Half{1001, 501},
                          Half{2001, 1000}})
        EXPECT_EQ(half_thickness(milli(h.t)).thousandths(), h.half) << h.t;
    struct Skew {
        core::FontStyleKind kind;
        std::int16_t angle;
        float expected;
    };
    // Oblique angles are in hundredths of a degree and give their tangent: 1400 is 14 degrees,
    // 0.249328. 95 degrees is held at 89, whose tangent is 57.29. Italic has a fixed 0.25,
    // whatever its zero angle would give.
    for (const Skew& s : {Skew{core::FontStyleKind::Italic, 0, 0.25f}, Skew{core::FontStyleKind::Oblique, 1400, 0.249328f},
                          Skew{core::FontStyleKind::Oblique, -3000, -0.577350f},
                          Skew{core::FontStyleKind::Oblique, 9500, 57.29f}, Skew{core::FontStyleKind::Normal, 0, 0.0f}}) {
        core::TextStyle style;
        style.font_style = {s.kind, s.angle};
        // The tolerance is one part in 100000, but no tighter than 0.00001 for slants below 1.
        EXPECT_NEAR(oblique_skew(style), s.expected, 0.01 * std::max(1.0f, std::fabs(s.expected)) * 1e-3) << s.angle;
    }
    for (char32_t c : {U'\u4E2D', U'\u3042', U'\uAC00', U'\U00020000', U'\uFF01', U'\u3000'}) EXPECT_TRUE(is_cjk_char(c));
    // U+2E7F and U+2FA20 lie one step outside the ranges, to catch bounds that are off by one.
    // Hangul syllables count as CJK above, yet the jamo U+1100 does not.
    for (char32_t c : {U'a', U'\u3130', U'\u1100', U'\u2E7F', U'\U0002FA20'}) EXPECT_FALSE(is_cjk_char(c));
}

}  // namespace
}  // namespace quirewell::flowable
