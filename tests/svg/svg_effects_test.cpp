// Markers, pattern tiles, masks, filters, text, node bounds, authoring fragments and the prepared SVG.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "core/stable_hash.h"
#include "font/measure.h"
#include "font/registry.h"
#include "svg/svg_bounds.h"
#include "svg/svg_compile_internal.h"
#include "svg_path/path_data.h"
#include "svg_test_util.h"

namespace quirewell::svg {
namespace {

using namespace testing;

constexpr float kPi = std::numbers::pi_v<float>;

TEST(SvgMarkers, VerticesAndAngles) {
    struct Placed {
        float x, y, angle;
    };
    struct Case {
        std::string_view d;
        std::vector<Placed> expected;  // start, mids, end
    };
    const Case cases[] = {
        {"M0 0 L10 0 L10 10", {{0, 0, 0}, {10, 0, kPi / 4}, {10, 10, kPi / 2}}},
        {"M0 0 L10 0 L0 10 Z", {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, -kPi / 2}}},
        {"M0 0", {}},
        {"L10 0 L10 10", {{10, 0, kPi / 2}, {10, 10, kPi / 2}}},  // begins without a move: from (0, 0)
        {"M0 0 C0 0 10 10 10 0", {{0, 0, kPi / 4}, {10, 0, -kPi / 2}}},  // a control point on the pen: the other one
        {"M0 0 L10 0 M20 0 L30 0", {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.d));
        const auto v = svg_marker_vertices(svg_path::parse_svg_path_data(c.d));
        if (c.expected.empty()) {
            EXPECT_LT(v.size(), 2u);
            continue;
        }
        ASSERT_EQ(v.size(), c.expected.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(v[i].x, c.expected[i].x);
            EXPECT_EQ(v[i].y, c.expected[i].y);
        }
    }
    // The mid angle of the triangle's (10, 0) vertex is the bisector of 0 and 3/4 turn down-left.
    const auto tri = svg_marker_vertices(svg_path::parse_svg_path_data("M0 0 L10 0 L0 10 Z"));
    EXPECT_EQ(*tri[3].incoming, float(std::atan2(-10.0, 0.0)));
}

// The translation of each placed marker: a marker whose content is a 0-size-free dot at its reference point.
std::vector<std::pair<float, float>> marker_dots(std::string_view marker_attributes, std::string_view shape) {
    const SvgNodes nodes = compile(doc("<marker id='m' " + std::string(marker_attributes) +
                                       "><path d='M0 0 L1 0' stroke='black'/></marker>" + std::string(shape)));
    std::vector<std::pair<float, float>> out;
    for (std::size_t i = 1; i < nodes.size(); ++i) {  // node 0 is the shape itself
        const auto* p = as<CompiledPath>(nodes[i]);
        if (!p) continue;
        const auto& m = std::get<svg_path::MoveTo>(p->segs[0]);
        const auto& l = std::get<svg_path::LineTo>(p->segs[1]);
        out.push_back({m.x, m.y});
        out.push_back({l.x - m.x, l.y - m.y});  // the marker's x axis in document space
    }
    return out;
}

TEST(SvgMarkers, Placement) {
    const std::string line = "<polyline points='0,0 10,0' stroke='red' marker-start='url(#m)' marker-end='url(#m)'/>";
    // auto-start-reverse: the start marker points left, the end one right.
    const auto reversed = marker_dots("orient='auto-start-reverse' markerUnits='userSpaceOnUse'", line);
    ASSERT_EQ(reversed.size(), 4u);
    EXPECT_NEAR(reversed[1].first, -1, 1e-6);
    EXPECT_NEAR(reversed[3].first, 1, 1e-6);
    // "Auto" is read as a number, fails, and gives 0 degrees; so does a missing orient.
    const auto cased = marker_dots("orient='Auto' markerUnits='userSpaceOnUse'",
                                   "<polyline points='0,0 0,10' stroke='red' marker-end='url(#m)'/>");
    EXPECT_EQ(cased[1], (std::pair<float, float>{1, 0}));
    const auto degrees = marker_dots("orient='90' markerUnits='userSpaceOnUse'", line);
    EXPECT_NEAR(degrees[1].second, 1, 1e-6);
    // The stroke width scales the marker unless its units are the user space.
    const std::string thick = "<polyline points='0,0 10,0' stroke='red' stroke-width='2' marker-end='url(#m)'/>";
    EXPECT_EQ(marker_dots("", thick)[1].first, 2);
    EXPECT_EQ(marker_dots("markerUnits='userSpaceOnUse'", thick)[1].first, 1);
    // refX 5 in a 10-unit view box fitted into a 20-unit marker: the content moves 10 marker units left.
    EXPECT_EQ(marker_dots("viewBox='0 0 10 10' markerWidth='20' markerHeight='20' refX='5' markerUnits='userSpaceOnUse'",
                          "<polyline points='0,0 30,0' stroke='red' marker-end='url(#m)'/>")[0],
              (std::pair<float, float>{20, 0}));
    // Nothing for a zero size, for an id naming a rect, and for a marker used inside itself.
    EXPECT_TRUE(marker_dots("markerWidth='0'", line).empty());
    EXPECT_EQ(shape_of(compile(doc("<rect id='m' width='1' height='1'/><polyline points='0,0 1,0' stroke='red' "
                                   "marker-end='url(#m)'/>"))),
              "path,path");  // the rect drawn where it stands, the polyline, no marker
    EXPECT_EQ(shape_of(compile(doc("<marker id='m'><path d='M0 0 L1 0' stroke='red' marker-end='url(#m)'/></marker>"
                                   "<polyline points='0,0 1,0' stroke='red' marker-end='url(#m)'/>"))),
              "path,path");
    // Context paints: a child filled with context-stroke takes the shape's stroke; with the stroke none, no fill.
    const SvgNodes ctx = compile(doc("<marker id='m'><rect width='1' height='1' fill='context-stroke'/></marker>"
                                     "<polyline points='0,0 1,0' fill='none' stroke='blue' marker-end='url(#m)'/>"));
    ASSERT_EQ(ctx.size(), 2u);
    EXPECT_EQ(as<CompiledPath>(ctx[1])->style.fill.color, (core::Color{0, 0, 1}));
    EXPECT_EQ(shape_of(compile(doc("<marker id='m'><rect width='1' height='1' fill='context-stroke'/></marker>"
                                   "<polyline points='0,0 1,0' fill='red' stroke='none' marker-end='url(#m)'/>"))),
              "path");
    // Content far outside the marker box is kept (no viewport clip).
    const SvgNodes far = compile(doc("<marker id='m'><path d='M500 500 L501 500' stroke='red'/></marker><polyline "
                                     "points='0,0 1,0' stroke='red' marker-end='url(#m)'/>"));
    EXPECT_EQ(shape_of(far), "path,path");
    // A mid marker stands at every inner vertex, in order.
    const SvgNodes mids = compile(doc("<marker id='m'><path d='M0 0 L1 0' stroke='black'/></marker><polyline "
                                      "points='0,0 10,0 10,10 20,10' stroke='red' marker-mid='url(#m)'/>"));
    EXPECT_EQ(shape_of(mids), "path,path,path");
}

// Tile origins of a pattern fill over a shape, as (x, y) of each tile's first rect.
std::vector<std::pair<float, float>> tiles(std::string_view pattern_attributes, std::string_view shape,
                                           std::string_view content = "<rect width='1' height='1'/>") {
    const SvgNodes nodes = compile(doc("<pattern id='p' " + std::string(pattern_attributes) + ">" +
                                       std::string(content) + "</pattern>" + std::string(shape)), 100, 100);
    std::vector<std::pair<float, float>> out;
    for (const SvgNode& n : nodes) {
        const auto* g = as<CompiledGroup>(n);
        if (!g) continue;
        for (const SvgNode& t : g->items) {
            const auto& m = std::get<svg_path::MoveTo>(as<CompiledPath>(t)->segs[0]);
            out.push_back({m.x, m.y});
        }
    }
    return out;
}

TEST(SvgPatterns, Tiles) {
    const std::string square = "<rect width='100' height='100' fill='url(#p)'/>";
    struct Case {
        std::string_view attributes;
        std::string_view shape;
        std::size_t columns, rows;
        float first_x, first_y, step_x, step_y;
    };
    const std::string wide = "<rect width='200' height='100' fill='url(#p)'/>";
    const std::string offset = "<rect x='30' width='100' height='100' fill='url(#p)'/>";
    const Case cases[] = {
        {"patternUnits='userSpaceOnUse' width='10' height='10'", square, 11, 11, 0, 0, 10, 10},
        {"patternUnits='userSpaceOnUse' x='5' width='10' height='10'", square, 12, 11, -5, 0, 10, 10},
        {"width='0.25' height='0.25'", wide, 5, 5, 0, 0, 50, 25},
        {"patternUnits='userSpaceOnUse' width='50%' height='10'", wide, 3, 11, 0, 0, 100, 10},
        {"patternUnits='userSpaceOnUse' width='10' height='10'", offset, 11, 11, 30, 0, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attributes));
        const auto t = tiles(c.attributes, c.shape);
        ASSERT_EQ(t.size(), c.columns * c.rows);
        EXPECT_EQ(t[0], (std::pair<float, float>{c.first_x, c.first_y}));
        EXPECT_EQ(t[1], (std::pair<float, float>{c.first_x + c.step_x, c.first_y}));  // rows first, left to right
        EXPECT_EQ(t[c.columns], (std::pair<float, float>{c.first_x, c.first_y + c.step_y}));
    }
    // Giving up: too many tiles, no width, no content, a degenerate box, self-reference. The stroke stays.
    const std::string stroked = "<rect width='1000' height='1000' fill='url(#p)' stroke='red'/>";
    EXPECT_EQ(shape_of(compile(doc("<pattern id='p' patternUnits='userSpaceOnUse' width='0.5' height='0.5'><rect "
                                   "width='1' height='1'/></pattern>" + stroked))),
              "path");
    EXPECT_EQ(shape_of(compile(doc("<pattern id='p'><rect width='1' height='1'/></pattern>" + stroked))), "path");
    EXPECT_EQ(shape_of(compile(doc("<pattern id='p' width='1' height='1'/>" + stroked))), "path");
    EXPECT_EQ(shape_of(compile(doc("<pattern id='p' width='1' height='1'><rect width='1' height='1'/></pattern>"
                                   "<line x2='10' fill='url(#p)' stroke='red'/>"))),
              "path");
    EXPECT_EQ(shape_of(compile(doc("<pattern id='p' width='1' height='1'><rect width='5' height='5' fill='url(#p)' "
                                   "stroke='red'/></pattern><rect width='10' height='10' fill='url(#p)'/>"))),
              "group[path,path,path,path]");  // 2 x 2 tiles, the inner rect's stroke only
    // The group is masked by the shape's outline with its fill rule; the stroke carries the clip.
    const SvgNodes masked = compile(doc("<clipPath id='c'><rect width='5' height='5'/></clipPath><pattern id='p' "
                                        "width='1' height='1'><rect width='1' height='1'/></pattern><rect width='10' "
                                        "height='10' fill='url(#p)' fill-rule='evenodd' stroke='red' clip-path='url(#c)'/>"));
    ASSERT_EQ(shape_of(masked), "group[path,path,path,path],path");  // 10 x 10 tiles over 10 x 10: 2 x 2
    const CompiledGroup& g = *as<CompiledGroup>(masked[0]);
    EXPECT_EQ(seg_text(g.mask->segs), "M 0 0;L 10 0;L 10 10;L 0 10;Z");
    EXPECT_TRUE(g.mask->evenodd && g.mask->paints_anything);
    EXPECT_TRUE(as<CompiledPath>(masked[1])->clip);
    EXPECT_FALSE(as<CompiledPath>(masked[1])->style.fill.paints());
    // A view box fits the content into each tile (meet, centred): 0 0 1 1 into 20 x 10 scales by 10, shifts by 5.
    const auto fitted = tiles("patternUnits='userSpaceOnUse' width='20' height='10' viewBox='0 0 1 1'",
                              "<rect width='20' height='10' fill='url(#p)'/>");
    EXPECT_EQ(fitted[0], (std::pair<float, float>{5, 0}));
}

TEST(SvgMasks, Luminance) {
    struct Case {
        std::string_view content;
        bool visible;
    };
    const Case cases[] = {
        {"<rect width='1' height='1' fill='white'/>", true},
        {"<rect width='1' height='1' fill='black'/>", false},
        {"<rect width='1' height='1' fill='#808080'/>", true},
        {"<rect width='1' height='1' fill='#808080' fill-opacity='0.9'/>", false},
        {"<rect width='1' height='1' fill='#00ff00'/>", true},
        {"<rect width='1' height='1' fill='#ff0000'/>", false},
        {"<rect width='1' height='1' fill='#0000ff'/>", false},
        {"<rect width='1' height='1' fill='url(#g)'/>", true},
        {"<rect width='1' height='1' fill='url(#g)' fill-opacity='0.4'/>", false},
        {"<rect width='1' height='1' fill='none' stroke='white'/>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.content));
        const SvgNodes nodes = compile(doc("<mask id='m'>" + std::string(c.content) +
                                           "</mask><g mask='url(#m)'><rect width='5' height='5'/></g>"));
        ASSERT_EQ(shape_of(nodes), "group[path]");
        EXPECT_EQ(as<CompiledGroup>(nodes[0])->mask->paints_anything, c.visible);
    }
    // Visible outlines first, then hidden ones; even-odd; transforms of groups and of the mask apply; text ignored.
    const SvgNodes nodes = compile(doc("<mask id='m' transform='translate(1 0)'><circle r='1' fill='black'/><g "
                                       "transform='translate(10 0)'><rect width='2' height='2' fill='white'/></g>"
                                       "<text>t</text></mask><g mask='url(#m)'><rect width='5' height='5'/></g>"));
    const CompiledMask& m = *as<CompiledGroup>(nodes[0])->mask;
    EXPECT_TRUE(m.evenodd);
    EXPECT_EQ(std::get<svg_path::MoveTo>(m.segs[0]).x, 11);  // the white rect
    EXPECT_EQ(std::get<svg_path::MoveTo>(m.segs[5]).x, 2);   // then the black circle
}

TEST(SvgFilters, Primitives) {
    struct Case {
        std::string_view primitives;
        float blur, saturate, hue;
        std::size_t shadows;
    };
    const Case cases[] = {
        {"<feGaussianBlur stdDeviation='3 5'/>", 5, 1, 0, 0},
        {"<feGaussianBlur stdDeviation='-2'/>", 0, 1, 0, 0},
        {"<feGaussianBlur/>", 0, 1, 0, 0},
        {"<feGaussianBlur stdDeviation='2'/><feGaussianBlur stdDeviation='4'/>", 4, 1, 0, 0},
        {"<feColorMatrix type='saturate' values='0.5'/><feColorMatrix type='saturate' values='0.5'/>", 0, 0.25f, 0, 0},
        {"<feColorMatrix type='saturate' values='-1'/>", 0, 0, 0, 0},
        {"<feColorMatrix type='Saturate' values='0.5'/>", 0, 1, 0, 0},
        {"<feColorMatrix type='hueRotate' values='90'/>", 0, 1, 90 * 0.017453292f, 0},
        {"<feColorMatrix values='1 0 0 0 0 0 1 0 0 0 0 0 1 0 0 0 0 0 1 0'/>", 0, 1, 0, 0},
        {"<feOffset dx='3'/><feFlood/><feMerge/>", 0, 1, 0, 0},
        {"<g><svg:feGaussianBlur stdDeviation='1'/></g><FEGAUSSIANBLUR stdDeviation='0.5'/>", 1, 1, 0, 0},
        {"<feDropShadow/><feDropShadow dx='x' flood-opacity='2'/>", 0, 1, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.primitives));
        auto parsed = xml::parse_xml("<filter>" + std::string(c.primitives) + "</filter>");
        ASSERT_TRUE(parsed.ok());
        core::PaintFilterSpec spec;
        svg_filter_primitives(parsed.value(), 0, 2.0f, spec);
        EXPECT_EQ(core::pt_to_f32(spec.blur_radius), c.blur * 2);
        EXPECT_EQ(spec.saturate, c.saturate);
        EXPECT_EQ(spec.hue_rotate, c.hue);
        EXPECT_EQ(spec.drop_shadows.size(), c.shadows);
    }
    auto parsed = xml::parse_xml("<filter><feDropShadow flood-opacity='-1' flood-color='#ff0000'/><feDropShadow "
                                 "flood-opacity='50%' dx='3' stdDeviation='1'/></filter>");
    core::PaintFilterSpec spec;
    svg_filter_primitives(parsed.value(), 0, 0.0f, spec);
    ASSERT_EQ(spec.drop_shadows.size(), 2u);
    EXPECT_EQ(spec.drop_shadows[0].opacity, 0.0f);
    EXPECT_EQ(spec.drop_shadows[0].color, (core::Color{1, 0, 0}));
    EXPECT_EQ(spec.drop_shadows[1].opacity, 1.0f);  // a percentage does not read
    EXPECT_EQ(spec.drop_shadows[1].offset_x, core::Pt{});  // scale 0
    // The walk passes the element's scale: a blur under scale(3) is three times as wide.
    const SvgNodes nodes = compile(doc("<filter id='f'><feGaussianBlur stdDeviation='1'/></filter><g transform='scale(3)' "
                                       "filter='url(#f)'><rect width='1' height='1'/></g>"));
    EXPECT_EQ(core::pt_to_f32(as<CompiledGroup>(nodes[0])->filter->blur_radius), 3.0f);
}

TEST(SvgText, RunsAnchorsAndFonts) {
    const auto runs = [](std::string_view body) {
        std::vector<CompiledText> out;
        for (const SvgNode& n : compile(doc(body))) {
            if (const auto* t = as<CompiledText>(n)) out.push_back(*t);
        }
        return out;
    };
    // Without a registry a character is 0.6 of the font size wide.
    {
        const auto r = runs("<text x='10 20' dx='5' y='30' font-size='10'>abc<tspan>de</tspan></text>");
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].x, 15);  // only the first value of each list counts
        EXPECT_EQ(r[0].advance_width, 18);
        EXPECT_EQ(r[1].x, 33);  // the span continues where the first run ended
        EXPECT_EQ(r[0].anchor, TextAnchor::Start);
    }
    {
        const auto r = runs("<text x='200' font-size='10' text-anchor='end'>" + std::string(50, 'a').substr(0, 0) +
                            "aaaaaaaaaaaaaaaaa</text>");  // 17 characters: 102 units
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].x, 98);
        const auto middle = runs("<text x='100' font-size='10' text-anchor='middle'>aaaaa</text>");  // 30 units
        EXPECT_EQ(middle[0].x, 85);
    }
    {
        // A span with x and an end anchor ends at its x; without x it is not re-anchored; dy moves later runs too.
        const auto r = runs("<text font-size='10'><tspan x='50' text-anchor='end'>aa</tspan><tspan text-anchor='middle'>"
                            "b</tspan><tspan dy='10'>c</tspan>d</text>");
        ASSERT_EQ(r.size(), 4u);
        EXPECT_EQ(r[0].x, 38);
        EXPECT_EQ(r[1].x, 50);
        EXPECT_EQ(r[2].y, 10);
        EXPECT_EQ(r[3].y, 10);
        EXPECT_EQ(r[3].x, 62);
    }
    {
        // A run without a fill colour makes no node but moves the pen; white space only makes nothing.
        const auto r = runs("<text font-size='10'><tspan fill='none'>aa</tspan>  \n <tspan fill='url(#g)'>a</tspan>b</text>");
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].x, 18);  // 12 + 6; white space alone between the spans collapses to nothing
        EXPECT_EQ(r[0].text, "b");
    }
    EXPECT_EQ(collapse_svg_whitespace("  a \n\t b  "), "a b ");
    EXPECT_EQ(collapse_svg_whitespace(" \t\n"), "");
    EXPECT_EQ(collapse_svg_whitespace("a"), "a");
    EXPECT_EQ(svg_text_advance_width("h\xC3\xA9llo", SvgStyle::initial(), nullptr), 16 * 5 * 0.6f);
    SvgStyle negative = SvgStyle::initial();
    negative.font_size = -4;
    EXPECT_EQ(svg_text_advance_width("abc", negative, nullptr), 0);
    struct Family {
        std::string_view name, result;
    };
    const Family families[] = {{"'Times New Roman'", "Times-Roman"}, {"Arial Black", "Arial Black"}, {"", "Helvetica"},
                               {"MONOSPACE", "Courier"},             {"\"sans-serif\"", "Helvetica"}, {"system-ui", "Helvetica"}};
    for (const Family& f : families) EXPECT_EQ(svg_font_family_fallback(nullptr, f.name), f.result) << f.name;
    SvgStyle cached = SvgStyle::initial();
    cached.resolved_font_name = "Kept";
    EXPECT_EQ(svg_text_font_name(cached, nullptr), "Kept");
    SvgStyle bold = SvgStyle::initial();
    bold.font_family = "serif, monospace";
    bold.font_weight = 700;
    EXPECT_EQ(svg_text_font_name(bold, nullptr), "Times-Bold");
    // No registry: no synthetic bold or slant.
    const auto synthetic = runs("<text font-weight='bold' font-style='italic'>a</text>");
    EXPECT_FALSE(synthetic[0].synthetic_bold);
    EXPECT_EQ(synthetic[0].italic_shear, 0);
}

TEST(SvgBounds, NodesAndFragments) {
    const auto bounds_of = [](std::string_view body) { return svg_node_bounds(compile(doc(body)).at(0)); };
    EXPECT_EQ(bounds_of("<path d='M0 0 L10 0' stroke='red' stroke-width='4'/>"), (SvgBox{-2, -2, 12, 2}));
    EXPECT_EQ(bounds_of("<path d='M0 0 L10 0' stroke-width='4'/>"), (SvgBox{0, 0, 10, 0}));
    EXPECT_EQ(bounds_of("<path d='M0 0 C0 -20 10 -20 10 0'/>"), (SvgBox{0, -20, 10, 0}));  // the control polygon
    EXPECT_EQ(bounds_of("<filter id='f'><feGaussianBlur stdDeviation='2'/></filter><g filter='url(#f)'><rect "
                        "width='10' height='10'/></g>"),
              (SvgBox{-6, -6, 16, 16}));
    EXPECT_EQ(bounds_of("<filter id='f'><feDropShadow dx='10' dy='0'/><feDropShadow dx='10' dy='0'/></filter><g "
                        "filter='url(#f)'><rect width='10' height='10'/></g>"),
              (SvgBox{0, 0, 30, 10}));
    const CompiledText end{100, 20, "t", "Helvetica", 10, 50, false, 0, {}, 1, TextAnchor::End, core::Matrix{}};
    EXPECT_EQ(svg_node_bounds(SvgNode{end}), (SvgBox{50, 10, 100, 23}));  // a size above the baseline, 0.3 below
    // A group whose mask paints nothing has no box and no fragment, even with a source id.
    std::vector<SvgAuthoringFragment> fragments;
    collect_svg_authoring_fragments(compile(doc("<mask id='m'><rect width='1' height='1' fill='black'/></mask><g "
                                                "data-qw-id='hidden' mask='url(#m)'><rect width='5' height='5'/></g><g "
                                                "data-qw-id='outer'><rect x='1' width='5' height='5'/><g "
                                                "data-qw-id='inner'><rect width='2' height='2'/></g></g>")),
                                    fragments);
    ASSERT_EQ(fragments.size(), 2u);
    EXPECT_EQ(fragments[0].source_id, "outer");
    EXPECT_EQ(fragments[0].width, core::Pt::from_int(6));
    EXPECT_EQ(fragments[1].source_id, "inner");
    // The raster-fallback test: patterns, filters, markers and masks by local name or attribute, case-sensitive.
    EXPECT_TRUE(svg_needs_raster_fallback("<svg><svg:mask/></svg>"));
    EXPECT_FALSE(svg_needs_raster_fallback("<svg><Mask/></svg>"));
    EXPECT_TRUE(svg_needs_raster_fallback("<svg><rect filter='x'/></svg>"));
    EXPECT_FALSE(svg_needs_raster_fallback("<svg><pattern>"));
}

TEST(SvgPrepare, HashAndFragments) {
    const std::string a = doc("<text>Hello</text><g data-qw-id='r'><rect width='5' height='5'/></g>");
    const auto p1 = load_svg_image(a, core::Pt::from_int(100), core::Pt::from_int(100), nullptr, RasterFallback::Off);
    const auto p2 = load_svg_image(a, core::Pt::from_int(100), core::Pt::from_int(100), nullptr, RasterFallback::On);
    EXPECT_EQ(p1->text_hash, p2->text_hash);
    // The fallback is a PNG of the drawing at one pixel per CSS pixel: 100 pt are 133 pixels.
    ASSERT_TRUE(p2->raster_fallback);
    EXPECT_EQ(p2->raster_fallback->media_type, "image/png");
    EXPECT_EQ(p2->raster_fallback->format, core::ImageFormat::Png);
    EXPECT_EQ(p2->raster_fallback->pixel_width, 133u);
    EXPECT_EQ(p2->raster_fallback->pixel_height, 133u);
    const core::ImageBytes& png = *p2->raster_fallback->bytes;
    ASSERT_GE(png.size(), 24u);
    const auto be32 = [&](std::size_t at) {
        const auto& b = png;
        return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
    };
    EXPECT_EQ(be32(16), 133u);  // IHDR width
    EXPECT_EQ(be32(20), 133u);  // IHDR height
    EXPECT_FALSE(p1->raster_fallback);
    ASSERT_EQ(p1->fragments.size(), 1u);
    // The hash covers the text nodes' canonical forms only: moving a rect leaves it, changing a text changes it.
    std::string stream;
    append_svg_text_node_stream(p1->nodes, stream);
    EXPECT_EQ(p1->text_hash, core::siphash13_zero_key(stream));
    EXPECT_EQ(stream.back(), char(0xFF));
    const auto moved = load_svg_image(doc("<text>Hello</text><rect x='3' width='5' height='5'/>"), core::Pt::from_int(100),
                                      core::Pt::from_int(100), nullptr, RasterFallback::Off);
    EXPECT_EQ(moved->text_hash, p1->text_hash);
    const auto other = load_svg_image(doc("<text>Hellp</text>"), core::Pt::from_int(100), core::Pt::from_int(100),
                                      nullptr, RasterFallback::Off);
    EXPECT_NE(other->text_hash, p1->text_hash);
    const auto none = load_svg_image("<html/>", core::Pt::from_int(10), core::Pt::from_int(10), nullptr,
                                     RasterFallback::On);
    EXPECT_TRUE(none->nodes.empty());
    EXPECT_EQ(none->width, core::Pt::from_int(10));
    // Canonical forms are deterministic and cover every field.
    EXPECT_EQ(canonical_text(p1->nodes[1]), canonical_text(p2->nodes[1]));
    EXPECT_NE(canonical_text(p1->nodes[1]).find("source_id: Some(\"r\")"), std::string::npos);
}

}  // namespace
}  // namespace quirewell::svg

namespace quirewell::svg {
namespace {

using namespace testing;

// Text inside a text context: the registry measures runs and decides synthetic bold and slant.
TEST(SvgText, WithAFontRegistry) {
    const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    auto registry = std::make_shared<font::FontRegistry>();
    registry->register_font_file(path, font::FontOrigin::ConfiguredFile);
    SvgTextContext context;
    context.text_style.font_family = core::SharedText(std::string("DejaVu Sans"));
    context.font_registry = registry;
    const auto runs = [&](std::string_view body) {
        std::vector<CompiledText> out;
        for (const SvgNode& n : parse_svg_document(doc(body), core::Pt::from_int(100), core::Pt::from_int(100), &context)) {
            if (const auto* t = as<CompiledText>(n)) out.push_back(*t);
        }
        return out;
    };
    const auto plain = runs("<text x='200' font-size='10' text-anchor='end'>Hello</text>");
    ASSERT_EQ(plain.size(), 1u);
    const float width = core::pt_to_f32(font::measure_text_width(*registry, plain[0].font_name, core::Pt::from_int(10), "Hello"));
    EXPECT_EQ(plain[0].advance_width, svg_path::quantize_svg_coordinate(width));
    EXPECT_EQ(plain[0].x, svg_path::quantize_svg_coordinate(200 - width));
    EXPECT_FALSE(plain[0].synthetic_bold);
    // Only the regular face is registered: bold and italic are synthesised from it.
    const auto styled = runs("<text font-weight='bold'>a</text><text font-style='italic'>a</text>"
                             "<text font-style='oblique 20deg'>a</text><text font-style='oblique 120deg'>a</text>");
    ASSERT_EQ(styled.size(), 4u);
    EXPECT_TRUE(styled[0].synthetic_bold);
    EXPECT_EQ(styled[1].italic_shear, 0.25f);
    EXPECT_FLOAT_EQ(styled[2].italic_shear, float(std::tan(double(20.0f * 0.017453292f))));
    EXPECT_FLOAT_EQ(styled[3].italic_shear, float(std::tan(1.5533430576324463)));
    // The root takes the surrounding text's family; an SVG family list maps generic names to standard fonts.
    EXPECT_EQ(plain[0].font_name, runs("<text>a</text>")[0].font_name);
    EXPECT_EQ(runs("<text font-family='serif'>a</text>")[0].font_name, "Times-Roman");
}

}  // namespace
}  // namespace quirewell::svg
