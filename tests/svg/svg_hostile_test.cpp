// Hostile SVG: expansion that grows exponentially or without end stops at the nesting limit and the document's
// budget; what was made before stays.

#include <gtest/gtest.h>

#include <string>

#include "svg/limits.h"
#include "svg/svg_bounds.h"
#include "svg/svg_compile.h"
#include "svg_test_util.h"

namespace quirewell::svg {
namespace {

using namespace testing;

// Level k holds `fan` uses of level k-1; level 0 is one rect. Fully expanded: fan^levels rects.
std::string use_fan_out(int levels, int fan, std::string_view wrapper_open = "", std::string_view wrapper_close = "") {
    std::string s = "<svg xmlns='http://www.w3.org/2000/svg'><defs><rect id='l0' width='1' height='1'/>";
    for (int k = 1; k <= levels; ++k) {
        s += "<g id='l" + std::to_string(k) + "'>";
        for (int i = 0; i < fan; ++i) s += "<use href='#l" + std::to_string(k - 1) + "' x='" + std::to_string(i) + "'/>";
        s += "</g>";
    }
    s += "</defs>" + std::string(wrapper_open) + "<use href='#l" + std::to_string(levels) + "'/>" +
         std::string(wrapper_close) + "</svg>";
    return s;
}

TEST(SvgHostile, NestedUseFanOutStopsAtTheBudget) {
    const std::string fan_out = use_fan_out(12, 4);  // 4^12 = 16.7 million rects if nothing stopped it
    bool cut = false;
    const SvgNodes nodes = parse_svg_document(fan_out, core::Pt::from_int(200), core::Pt::from_int(100), nullptr, cut);
    const std::size_t n = count_nodes(nodes);
    EXPECT_TRUE(cut);
    EXPECT_GT(n, 1000u);
    // Bounded by the budget of its own size (about 1.5 KB), far below the per-document limits.
    EXPECT_LE(n, svg_expansion_budget(fan_out.size()));
    EXPECT_LT(svg_expansion_budget(fan_out.size()), kMaxSvgNodes / 4);
    // A drawing that only spells out what it draws is not cut.
    bool plain_cut = true;
    EXPECT_EQ(count_nodes(parse_svg_document(use_fan_out(2, 4), core::Pt::from_int(200), core::Pt::from_int(100),
                                             nullptr, plain_cut)),
              std::size_t(16));
    EXPECT_FALSE(plain_cut);
    // The same fan-out read as a mask or a clip outline stays bounded too: the outline walks spend the same
    // budget, and once it is spent the rest of the document is dropped (the masked or clipped rect included).
    const SvgNodes masked = compile(use_fan_out(12, 4, "<mask id='m'>", "</mask><g mask='url(#m)'><rect width='1' "
                                                                         "height='1'/></g>"));
    EXPECT_LE(masked.size(), 1u);
    const SvgNodes clipped = compile(use_fan_out(12, 4, "<clipPath id='c'>", "</clipPath><rect width='1' height='1' "
                                                                              "clip-path='url(#c)'/>"));
    EXPECT_LE(clipped.size(), 1u);
}

TEST(SvgHostile, UseThatContainsItselfThroughAnotherUse) {
    // a holds a rect and two uses of b, b two uses of a: the reference stack cuts each cycle. Drawn where it
    // stands, a gives its rect and, through b, two more a's with a rect each whose uses of b stop (5); b drawn
    // where it stands gives two a's, whose uses of b each find an a below them and stop (2).
    const SvgNodes nodes = compile(doc("<g id='a'><rect width='1' height='1'/><use href='#b'/><use href='#b'/></g>"
                                       "<g id='b'><use href='#a'/><use href='#a'/></g>"));
    EXPECT_EQ(count_nodes(nodes), 7u);
}

TEST(SvgHostile, DeepNestingDrawsToTheLimit) {
    const int depth = 100'000;
    std::string s = "<svg xmlns='http://www.w3.org/2000/svg'>";
    s.reserve(std::size_t(depth) * 8 + 64);
    for (int i = 0; i < depth; ++i) s += "<g><rect width='1' height='1'/>";
    for (int i = 0; i < depth; ++i) s += "</g>";
    s += "</svg>";
    const SvgNodes nodes = compile(s);
    // One rect per level inside the limit (the root is the first level).
    EXPECT_EQ(count_nodes(nodes), std::size_t(kMaxSvgNestingDepth - 2));
    EXPECT_FALSE(svg_needs_raster_fallback(s));
    // Deep text spans and deep mask content stop the same way.
    std::string text = "<svg><text>";
    for (int i = 0; i < depth; ++i) text += "<tspan>a";
    for (int i = 0; i < depth; ++i) text += "</tspan>";
    text += "</text></svg>";
    EXPECT_LT(compile(text).size(), std::size_t(kMaxSvgNestingDepth));
}

TEST(SvgHostile, HugePatternStopsAtTheBudget) {
    // 128 x 128 tiles of 100 rects each: 1.6 million nodes asked for. The budget grows with the source: the bare
    // 3 KB drawing stops within its own budget, the same drawing padded to 100 KB at the node limit.
    std::string content;
    for (int i = 0; i < 100; ++i) content += "<rect width='0.5' height='0.5'/>";
    const std::string drawing = "<pattern id='p' patternUnits='userSpaceOnUse' width='1' height='1'>" + content +
                                "</pattern><rect width='127' height='127' fill='url(#p)'/>";
    for (const std::size_t padding : {std::size_t{0}, std::size_t{100'000}}) {
        SCOPED_TRACE(padding);
        const std::string text = doc("<desc>" + std::string(padding, ' ') + "</desc>" + drawing);
        bool cut = false;
        const SvgNodes nodes = parse_svg_document(text, core::Pt::from_int(200), core::Pt::from_int(100), nullptr, cut);
        EXPECT_TRUE(cut);
        const std::size_t n = count_nodes(nodes);
        if (padding == 0) {
            EXPECT_GT(n, svg_expansion_budget(text.size()) / 4);
            EXPECT_LE(n, svg_expansion_budget(text.size()));
        } else {
            EXPECT_EQ(n, kMaxSvgNodes + 1);  // the node limit, then the group around the tiles
        }
    }
    // Patterns of patterns multiply: each level is bounded per shape and all of them by the budget.
    const SvgNodes nested = compile(doc("<pattern id='a' patternUnits='userSpaceOnUse' width='1' height='1'><rect "
                                        "width='100' height='100' fill='url(#b)'/></pattern><pattern id='b' "
                                        "patternUnits='userSpaceOnUse' width='1' height='1'><rect width='100' "
                                        "height='100' fill='url(#c)'/></pattern><pattern id='c' patternUnits='userSpaceOnUse' "
                                        "width='1' height='1'><rect width='1' height='1'/></pattern><rect width='100' "
                                        "height='100' fill='url(#a)'/>"));
    EXPECT_LE(count_nodes(nested), kMaxSvgNodes + kMaxSvgNestingDepth);
}

TEST(SvgHostile, HugePathDataUsedManyTimes) {
    std::string d = "M0 0";
    while (d.size() < 10'000'000) d += " L1 2 3 4 5 6 7 8";
    std::string s = "<svg><defs><path id='p' d='" + d + "' stroke='red' marker-mid='url(#m)'/></defs>"
                    "<marker id='m'><rect width='1' height='1'/><rect width='1' height='1'/></marker>";
    for (int i = 0; i < 1000; ++i) s += "<use href='#p'/>";
    s += "</svg>";
    const SvgNodes nodes = compile(s);
    EXPECT_GT(nodes.size(), 0u);
    EXPECT_LE(count_nodes(nodes), kMaxSvgNodes + kMaxSvgNestingDepth);
}

TEST(SvgHostile, DeepSelectorsStayLinear) {
    const int depth = 20'000;
    std::string s = "<svg><style>a b c d e f stop { stop-color: red } x y z rect { fill: red }</style>";
    for (int i = 0; i < depth; ++i) s += "<linearGradient id='g" + std::to_string(i) + "'><stop offset='0'/>";
    for (int i = 0; i < depth; ++i) s += "</linearGradient>";
    s += "</svg>";
    EXPECT_TRUE(compile(s).empty());
}

TEST(SvgHostile, ManyRulesOverManyElements) {
    // 20,000 rules that all match each of 50,000 rects: a billion rule tests if nothing stopped them; the tests
    // are charged to the budget, so the drawing stops early instead.
    std::string s = "<svg><style>";
    for (int i = 0; i < 20'000; ++i) s += "rect { fill-opacity: 0.999 }\n";
    s += "</style>";
    for (int i = 0; i < 50'000; ++i) s += "<rect width='1' height='1'/>";
    s += "</svg>";
    const SvgNodes nodes = compile(s);
    EXPECT_GT(nodes.size(), 100u);
    EXPECT_LT(nodes.size(), 50'000u);
}

}  // namespace
}  // namespace quirewell::svg
