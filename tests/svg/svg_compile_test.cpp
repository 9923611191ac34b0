// Document parsing, viewports, element conversion, shapes, clip paths, path nodes and gradient fills.

#include <gtest/gtest.h>

#include <cmath>

#include "core/canvas.h"
#include "core/draw_command.h"
#include "svg/svg_compile_internal.h"
#include "svg/svg_viewport.h"
#include "svg_test_util.h"

namespace quirewell::svg {
namespace {

using namespace testing;

// Gives the first path in flattened order, so groups around it do not matter. The reference points
// into nodes: a caller that keeps it past the statement must hold the nodes in a named variable.
const CompiledPath& first_path(const SvgNodes& nodes) {
    std::vector<const SvgNode*> all;
    flatten(nodes, all);
    for (const SvgNode* n : all) {
        if (const auto* p = as<CompiledPath>(*n)) return *p;
    }
    // Static so that the returned reference stays valid. ADD_FAILURE is used because ASSERT and
    // FAIL cannot return from a function with a result; the caller therefore goes on with an empty
    // path.
    static const CompiledPath none;
    ADD_FAILURE() << "no path node";
    return none;
}

TEST(SvgParse, RootAndViewport) {
    struct Case {
        std::string_view source;
        float width, height;
        std::string_view first_path;  // "" when nothing is drawn
    };
    // Width and height alone scale each axis by itself: 100 by 50 shown at 200 by 200 gives
    // factors 2 and 4, so the point 10,10 lands on 20,40. A view box scales evenly: 100 by 50
    // takes the smaller factor 2, fills 100 of the 200 units of height and starts at 50, half of
    // what is left.
    const Case cases[] = {
        {"<svg><rect width='10' height='10'", 100, 100, ""},                            // malformed
        {"<svg><rect x='1' width='1' height='1'/><rect x='1' x='2'/></svg>", 100, 100, ""},  // duplicate attribute
        {"<html><body><svg><rect width='1' height='1'/></svg></body></html>", 100, 100, "M 0 0;L 1 0;L 1 1;L 0 1;Z"},
        {"<SVG><rect width='1' height='1'/></SVG>", 100, 100, ""},  // found, but the walk's names are case-sensitive
        {"<svg width='100' height='50'><rect x='10' y='10' width='1' height='1'/></svg>", 200, 200,
         "M 20 40;L 22 40;L 22 44;L 20 44;Z"},
        {"<svg><rect x='10' y='10' width='1' height='1'/></svg>", 200, 200, "M 10 10;L 11 10;L 11 11;L 10 11;Z"},
        {"<svg viewBox='0 0 0 10' width='10' height='10'><rect width='1' height='1'/></svg>", 20, 20,
         "M 0 0;L 2 0;L 2 2;L 0 2;Z"},  // a zero-width view box is absent: width and height scale instead
        {"<svg viewBox='0 0 100 50'><rect width='100' height='50'/></svg>", 200, 200,
         "M 0 50;L 200 50;L 200 150;L 0 150;Z"},  // meet, centred vertically
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source));
        const SvgNodes nodes = compile(c.source, c.width, c.height);
        // Expects no nodes at all, which is stricter than a path without segments.
        if (c.first_path.empty()) {
            EXPECT_TRUE(nodes.empty());
        } else {
            EXPECT_EQ(seg_text(first_path(nodes).segs), c.first_path);
        }
    }
}

TEST(SvgParse, StyleSheetsInCdataSections) {
    const SvgNodes nodes = compile(doc("<style>\n<![CDATA[ rect { fill: red } ]]>\n</style><style>.b { stroke: blue }"
                                       "</style><rect class='b' width='1' height='1'/>"));
    // The red comes from the sheet inside the CDATA section and the blue from the second sheet, so
    // both are read and combined.
    EXPECT_EQ(first_path(nodes).style.fill.color, (core::Color{1, 0, 0}));
    EXPECT_EQ(first_path(nodes).style.stroke.color, (core::Color{0, 0, 1}));
}

TEST(SvgViewport, PreserveAspectRatio) {
    struct Case {
        svg_path::SvgViewBox box;
        float w, h;
        // nullopt stands for an absent attribute, which behaves as xMidYMid meet.
        std::optional<std::string_view> value;
        core::Matrix expected;
    };
    const svg_path::SvgViewBox box{0, 0, 100, 50};
    // The box of 100 by 50 allows factors of 200/100 = 2 and 200/50 = 4. meet takes 2 and leaves
    // 100 units of height to share out: 50 for Mid, 100 for Max. slice takes 4, which makes the
    // content 400 wide, so xMax shifts it by 200 - 400 = -200. The last case has factor 1 and just
    // moves the box origin 10,20 to zero.
    const Case cases[] = {
        {box, 200, 200, std::nullopt, {2, 0, 0, 2, 0, 50}},
        {box, 200, 200, "xMinYMin slice", {4, 0, 0, 4, 0, 0}},
        {box, 200, 200, "xMaxYMax slice", {4, 0, 0, 4, -200, 0}},
        {box, 200, 200, "none", {2, 0, 0, 4, 0, 0}},
        {box, 200, 200, "NONE", {2, 0, 0, 4, 0, 0}},
        {box, 200, 200, "xmidymid", {2, 0, 0, 2, 0, 50}},
        {box, 200, 200, "defer xMinYMid", {2, 0, 0, 2, 0, 50}},
        {box, 200, 200, "xMinYMax meet", {2, 0, 0, 2, 0, 100}},
        {{10, 20, 100, 100}, 100, 100, std::nullopt, {1, 0, 0, 1, -10, -20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value.value_or("(default)")));
        EXPECT_EQ(parse_preserve_aspect_ratio(c.box, c.w, c.h, c.value), c.expected);
    }
    // Without a view box there is nothing to fit, so the value is not consulted and the result is
    // the identity.
    EXPECT_EQ(parse_preserve_aspect_ratio(std::nullopt, 5, 5, "none"), core::Matrix::identity());
}

TEST(SvgViewport, CanvasPlacementAndPathEmission) {
    // Records one placement on a fresh canvas and returns its commands as text, so that it can be
    // compared with commands issued by hand.
    const auto recorded = [](const core::Matrix& m, float ox, float oy) {
        core::Canvas canvas(core::Pt::from_int(600), core::Pt::from_int(800));
        svg_viewport_transform(canvas, m, core::pt_from_f32(ox), core::pt_from_f32(oy));
        return core::text_form(canvas.commands().list());
    };
    core::Canvas expected1(core::Pt::from_int(600), core::Pt::from_int(800));
    expected1.concat_matrix(1, 0, 0, 1, core::Pt::from_int(5), core::Pt::from_int(7));
    EXPECT_EQ(recorded(core::Matrix::identity(), 5, 7), core::text_form(expected1.commands().list()));
    core::Canvas expected2(core::Pt::from_int(600), core::Pt::from_int(800));
    // The offset of -1600 is minus twice the canvas height of 800, so this canvas has to be built
    // with the same height as the one in the lambda.
    expected2.concat_matrix(1, 0, 0, -1, core::Pt{}, core::Pt::from_int(-1600));
    EXPECT_EQ(recorded(core::Matrix{1, 0, 0, -1, 0, 0}, 0, 0), core::text_form(expected2.commands().list()));

    // Quantised before the origin is added; NaN lands on the origin; Close is recorded wherever it stands.
    core::Canvas canvas(core::Pt::from_int(100), core::Pt::from_int(100));
    // Coordinates are rounded to thousandths: 0.0004 becomes 0 and 0.0005 becomes 0.001, which
    // gives x values of 10 and 10.001. The infinite y falls back to the origin just as the NaN
    // does.
    emit_svg_path(canvas, {svg_path::Close{}, svg_path::MoveTo{0.0004f, NAN}, svg_path::LineTo{0.0005f, INFINITY}},
                  core::Pt::from_int(10), core::Pt::from_int(20));
    core::Canvas want(core::Pt::from_int(100), core::Pt::from_int(100));
    want.close_path();
    want.move_to(core::Pt::from_int(10), core::Pt::from_int(20));
    want.line_to(core::pt_from_f32(10.001f), core::Pt::from_int(20));
    EXPECT_EQ(core::text_form(canvas.commands().list()), core::text_form(want.commands().list()));
}

TEST(SvgGradients, StopsAndCoordinates) {
    // Fills one fixed rectangle, x 10 to 110 and y 20 to 70, with the given gradient; the
    // coordinates expected below follow from that box. The shading is returned by value because
    // the nodes end with the lambda.
    const auto shading_of = [](std::string_view defs, std::string_view fill = "url(#g)") {
        const SvgNodes nodes = compile(doc("<defs>" + std::string(defs) + "</defs><rect x='10' y='20' width='100' "
                                           "height='50' fill='" + std::string(fill) + "'/>"), 100, 100);
        return first_path(nodes).style.fill_shading;
    };
    {
        const auto s = shading_of("<linearGradient id='g'><stop offset='150%' stop-color='red'/>"
                                  "<stop offset='0.5'/><stop offset='0' stop-color='rgba(255,0,0,0.5)'/></linearGradient>");
        ASSERT_TRUE(s);
        const auto& a = std::get<core::Shading::Axial>(s->value);
        // Without coordinates the axis runs from left to right along the top of the box: 10 to 10
        // + 100 = 110, with y staying at 20.
        EXPECT_EQ(a.x0, 10); EXPECT_EQ(a.y0, 20); EXPECT_EQ(a.x1, 110); EXPECT_EQ(a.y1, 20);
        ASSERT_EQ(a.stops.size(), 2u);  // the stop without a colour is skipped, not black
        // 150% is clamped to 1. The stops keep their document order and are not sorted, so the one
        // at offset 1 comes before the one at 0.
        EXPECT_EQ(a.stops[0].offset, 1.0f);
        EXPECT_EQ(a.stops[1].alpha, 1.0f);
    }
    {
        // Attribute red, rule blue, style attribute green: green. An important rule loses to a normal style.
        const std::string sheet = "<style>stop { stop-color: blue !important }</style>";
        const auto s = shading_of(sheet + "<linearGradient id='g'><stop offset='0' stop-color='red' "
                                          "style='stop-color: green'/></linearGradient>");
        ASSERT_TRUE(s);
        // The keyword green is 128 of 255, not the full channel.
        EXPECT_EQ(std::get<core::Shading::Axial>(s->value).stops[0].color, (core::Color{0, 128.0f / 255.0f, 0}));
    }
    {
        // B links to A: B takes A's stops, keeps its own coordinates. Units are case-sensitive; x2 in user units.
        const auto s = shading_of("<linearGradient id='a'><stop offset='0' stop-color='red'/><stop offset='1' "
                                  "stop-color='blue'/></linearGradient><linearGradient id='b' href='#a' "
                                  "gradientUnits='userSpaceOnUse' x1='5' x2='30'/>",
                                  "url(#b)");
        ASSERT_TRUE(s);
        const auto& a = std::get<core::Shading::Axial>(s->value);
        EXPECT_EQ(a.stops.size(), 2u);
        EXPECT_EQ(a.x0, 5); EXPECT_EQ(a.x1, 30); EXPECT_EQ(a.y0, 20);  // y1 defaults to the box's top as a fraction
        const auto lower = shading_of("<linearGradient id='g' gradientUnits='userspaceonuse' x2='30'><stop offset='0' "
                                      "stop-color='red'/></linearGradient>");
        // The misspelt unit name is not recognised, so x2 counts as 30 box widths and lands at
        // 3010 instead of 30.
        EXPECT_EQ(std::get<core::Shading::Axial>(lower->value).x1, 10 + 30 * 100);  // bounding-box units
    }
    {
        const auto s = shading_of("<radialGradient id='g'><stop offset='0' stop-color='red'/></radialGradient>");
        const auto& r = std::get<core::Shading::Radial>(s->value);
        // The centre is the middle of the box, 10 + 50 and 20 + 25, and the radius of 25 is half
        // its height.
        EXPECT_EQ(r.x0, 60); EXPECT_EQ(r.y0, 45); EXPECT_EQ(r.r0, 0); EXPECT_EQ(r.r1, 25);
        const auto neg = shading_of("<radialGradient id='g' gradientUnits='userSpaceOnUse' r='-5'><stop offset='0' "
                                    "stop-color='red'/></radialGradient>");
        // A negative radius is raised to zero and the shading is kept.
        EXPECT_EQ(std::get<core::Shading::Radial>(neg->value).r1, 0);
    }
    EXPECT_FALSE(shading_of("<linearGradient id='g'/>"));  // no stops: no shading
    // Two gradients with one id: the later one counts.
    const auto later = shading_of("<linearGradient id='g'><stop offset='0' stop-color='red'/></linearGradient>"
                                  "<radialGradient id='g'><stop offset='0' stop-color='red'/></radialGradient>");
    // The two gradients are of different kinds so that the result shows which one was taken.
    EXPECT_TRUE(std::holds_alternative<core::Shading::Radial>(later->value));
    // A user-space gradient is in document space: a translated group does not move it.
    const SvgNodes moved = compile(doc("<linearGradient id='g' gradientUnits='userSpaceOnUse' x1='0' x2='100'><stop "
                                       "offset='0' stop-color='red'/></linearGradient><g transform='translate(50 0)'>"
                                       "<rect width='10' height='10' fill='url(#g)'/></g>"));
    // axial refers into moved, which is why the nodes are held in a variable here.
    const auto& axial = std::get<core::Shading::Axial>(first_path(moved).style.fill_shading->value);
    EXPECT_EQ(axial.x0, 0); EXPECT_EQ(axial.x1, 100);
}

TEST(SvgPathNodes, PaintsStrokesAndQuantising) {
    struct Case {
        std::string_view element;
        std::string_view shape;
    };
    // An element without any usable paint gives no node, and neither a zero stroke width nor a
    // clip path changes that. A fill that points to a missing gradient still gives a path. So does
    // an empty d attribute, while a missing one gives nothing.
    const Case cases[] = {
        {"<rect width='1' height='1' fill='none'/>", ""},
        {"<rect width='1' height='1' fill='none' stroke='red' stroke-width='0'/>", ""},
        {"<rect width='1' height='1' fill='none' stroke='url(#g)'/>", ""},  // a stroke gradient is no stroke paint
        {"<rect width='1' height='1' fill='none' clip-path='url(#c)'/>", ""},
        {"<rect width='1' height='1' fill='url(#nothing)'/>", "path"},
        {"<path d='' fill='red'/>", "path"},
        {"<path fill='red'/>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.element));
        EXPECT_EQ(shape_of(compile(doc("<clipPath id='c'><rect width='1' height='1'/></clipPath>" +
                                       std::string(c.element)))),
                  c.shape);
    }
    const SvgNodes stroked_nodes = compile(doc("<g transform='scale(2 3)'><rect width='1' height='1' stroke='red' "
                                               "stroke-dasharray='4 2' stroke-dashoffset='1'/></g>"));
    // Keeps a reference into stroked_nodes, so the nodes must stay alive until the checks below
    // are done.
    const CompiledPath& stroked = first_path(stroked_nodes);
    // A stroke has one width, so an uneven scale is reduced to the square root of its determinant:
    // 2 * 3 = 6 gives about 2.449. The dash lengths and the dash offset use the same factor to
    // keep the pattern in proportion.
    EXPECT_FLOAT_EQ(stroked.style.stroke_width, std::sqrt(6.0f));
    EXPECT_FLOAT_EQ(stroked.style.dash_pattern[0], 4 * std::sqrt(6.0f));
    EXPECT_FLOAT_EQ(stroked.style.dash_offset, std::sqrt(6.0f));
    // Without a stroke the width stays at its default of 1 and is not scaled.
    EXPECT_EQ(first_path(compile(doc("<g transform='scale(2 3)'><rect width='1' height='1'/></g>"))).style.stroke_width, 1);
    // A scale that flattens one axis has determinant 0, so the width becomes 0, yet the filled
    // path is still there.
    EXPECT_EQ(first_path(compile(doc("<g transform='scale(0 1)'><rect width='1' height='1' stroke='red'/></g>")))
                  .style.stroke_width,
              0);
    // Segments are rounded to three decimals, with halves going away from zero: -0.0005 becomes
    // -0.001. 1e39 is beyond the range of float, and the coordinate ends up as 0.
    EXPECT_EQ(seg_text(first_path(compile(doc("<path d='M1.23456 -0.0005 L1e39 0'/>"))).segs), "M 1.235 -0.001;L 0 0");
    // A horizontal line filled with a gradient has no box height, so no shading.
    EXPECT_FALSE(first_path(compile(doc("<linearGradient id='g'><stop offset='0' stop-color='red'/></linearGradient>"
                                        "<line x2='10' fill='url(#g)'/>")))
                     .style.fill_shading);
}

TEST(SvgClipPaths, Outlines) {
    // Gives the clip of the first path by value, as the compiled nodes end with the statement. The
    // outline inside a clipPath makes no node of its own, so the first path is the clipped shape.
    const auto clip_of = [](std::string_view defs, std::string_view shape) {
        return first_path(compile(doc(std::string(defs) + std::string(shape)))).clip;
    };
    const std::string rect = "<rect width='100' height='100' clip-path='url(#c)'/>";
    {
        const SvgNodes nodes = compile(doc("<clipPath id='c'><rect width='10' height='10'/></clipPath><g "
                                           "transform='scale(2)'>" + rect + "</g>"));
        const CompiledPath& p = first_path(nodes);
        ASSERT_TRUE(p.clip);
        // The clip is stored in document space like the shape: the scale of 2 around the rectangle
        // turns the clip's 10 into 20 and the shape's 100 into 200.
        EXPECT_EQ(seg_text(p.clip->segs), "M 0 0;L 20 0;L 20 20;L 0 20;Z");
        EXPECT_FALSE(p.clip->evenodd);
        EXPECT_EQ(seg_text(p.segs), "M 0 0;L 200 0;L 200 200;L 0 200;Z");
    }
    // The rule is read from the clipPath element itself, without regard to case or surrounding
    // spaces; the next case puts it on a child, where it has no effect.
    EXPECT_TRUE(clip_of("<clipPath id='c' clip-rule=' EvenOdd '><rect width='1' height='1'/></clipPath>", rect)->evenodd);
    EXPECT_FALSE(clip_of("<clipPath id='c'><rect width='1' height='1' clip-rule='evenodd'/></clipPath>", rect)->evenodd);
    // The element name is matched with its case, so clippath is no clip path and the shape stays
    // unclipped.
    EXPECT_FALSE(clip_of("<clippath id='c'><rect width='1' height='1'/></clippath>", rect));
    EXPECT_EQ(seg_text(clip_of("<clipPath id='c' clipPathUnits='objectBoundingBox'><rect width='1' height='1'/>"
                               "</clipPath>", rect)->segs),
              "M 0 0;L 1 0;L 1 1;L 0 1;Z");
    // The transform of the clipPath applies to its children, so the outline moves 5 to the right
    // while the clipped shape stays where it is.
    EXPECT_EQ(seg_text(clip_of("<clipPath id='c' transform='translate(5, 0)'><rect width='1' height='1'/></clipPath>",
                               rect)->segs),
              "M 5 0;L 6 0;L 6 1;L 5 1;Z");
    // Nested groups, use (with x), text and a miscased Rect inside a clip path.
    EXPECT_EQ(seg_text(clip_of("<clipPath id='c'><g transform='translate(10 0)'><rect id='r' width='5' height='5'/>"
                               "</g><use href='#r' x='3'/><text>t</text><Rect width='9' height='9'/></clipPath>", rect)->segs),
              "M 10 0;L 15 0;L 15 5;L 10 5;Z;M 3 0;L 8 0;L 8 5;L 3 5;Z");
    // A clip path without geometry hides the shape (fill, pattern and stroke); its markers still stand.
    for (std::string_view empty : {"<clipPath id='c'/>", "<clipPath id='c'><text>t</text><rect width='0' height='1'/></clipPath>"}) {
        SCOPED_TRACE(std::string(empty));
        // The group of nodes is empty, not merely unpainted: a clip that is present but encloses
        // nothing differs from a reference that cannot be resolved, which leaves the shape
        // visible.
        EXPECT_EQ(shape_of(compile(doc(std::string(empty) + rect))), "");
        EXPECT_EQ(shape_of(compile(doc(std::string(empty) + "<pattern id='p' width='1' height='1'><rect width='1' "
                                       "height='1'/></pattern><rect width='10' height='10' fill='url(#p)' stroke='red' "
                                       "clip-path='url(#c)'/>"))),
                  "");
        // The one path left belongs to the marker, since the line itself is hidden by the empty
        // clip.
        EXPECT_EQ(shape_of(compile(doc(std::string(empty) + "<marker id='m'><rect width='1' height='1'/></marker><path "
                                       "d='M0 0 L5 0' stroke='red' marker-end='url(#m)' clip-path='url(#c)'/>"))),
                  "path");
    }
    // Unresolved references leave the shape unclipped.
    EXPECT_FALSE(clip_of("", rect));
    // The id exists but belongs to a rectangle, so it counts as unresolved.
    EXPECT_FALSE(clip_of("<rect id='c' width='1' height='1'/>", rect));
}

TEST(SvgElementConversion, WalkUseImageText) {
    struct Case {
        std::string_view body;
        std::string_view shape;
    };
    // In the expected text, brackets hold the children of a group and commas part siblings. A
    // plain g leaves no group behind: it takes a filter that resolves or a data-qw-id to make one.
    // An unknown filter is ignored and the content is still drawn. Images need a source and a size
    // above zero.
    const Case cases[] = {
        {"<filter id='f'><feGaussianBlur stdDeviation='1'/></filter><g filter='url(#f)'><rect width='1' height='1'/></g>",
         "group[path]"},
        {"<g filter='url(#nothing)'><rect width='1' height='1'/></g>", "path"},
        {"<mask id='m'><rect width='1' height='1' fill='white'/></mask><g mask='url(#m)'/>", ""},
        {"<g data-qw-id=' x1 '><rect width='1' height='1'/></g>", "group[path]"},
        {"<switch><rect width='1' height='1'/></switch><a><rect width='1' height='1'/></a>", ""},
        {"<Rect width='1' height='1'/><G><rect width='1' height='1'/></G>", ""},
        {"<svg width='10' viewBox='0 0 1 1'><rect width='1' height='1'/></svg>", "path"},
        {"<defs><rect width='1' height='1'/></defs><symbol><rect width='1' height='1'/></symbol>", ""},
        {"<image href='a.png' width='0' height='5'/>", ""},
        {"<image href='' width='5' height='5'/>", ""},
        {"<image xlink:href='a.png' width='5' height='5'/>", "image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.body));
        EXPECT_EQ(shape_of(compile(doc(c.body))), c.shape);
    }
    // The root's data-qw-id makes no group; a child's does, trimmed.
    const SvgNodes tagged = compile("<svg data-qw-id='root'><g data-qw-id=' x1 '><rect width='1' height='1'/></g></svg>");
    // Asserted, not just expected, because the next line reads the first node and treats it as a
    // group.
    ASSERT_EQ(shape_of(tagged), "group[path]");
    EXPECT_EQ(as<CompiledGroup>(tagged[0])->source_id, std::optional<std::string>("x1"));

    // use: x and y shift the target before the parent matrix; a use of an enclosing element stops at the cycle.
    EXPECT_EQ(seg_text(first_path(compile(doc("<defs><rect id='r' width='1' height='1'/></defs><g transform='scale(2)'>"
                                              "<use href='#r' x='10' y='5' fill='red'/></g>"))).segs),
              "M 20 10;L 22 10;L 22 12;L 20 12;Z");
    // Walking into the group directly does not count as a use. The inner use therefore expands the
    // group once more, which adds the second path, and stops when it meets itself again.
    EXPECT_EQ(shape_of(compile(doc("<g id='a'><rect width='1' height='1'/><use href='#a'/></g>"))), "path,path");
    // Here the group is entered through a use from the start, so the inner use is already a cycle
    // and just one path comes out.
    EXPECT_EQ(shape_of(compile(doc("<defs><g id='a'><rect width='1' height='1'/><use href='#a'/></g></defs>"
                                   "<use href='#a'/>"))),
              "path");
    // Symbols: fitted into the use's size (meet, centred), whatever the symbol's own preserveAspectRatio says.
    EXPECT_EQ(seg_text(first_path(compile(doc("<symbol id='s' viewBox='0 0 10 10' preserveAspectRatio='none'><path "
                                              "d='M10 10 L0 0'/></symbol><use href='#s' width='100' height='50' stroke='red'/>"))).segs),
              "M 75 50;L 25 0");
    // With neither a view box on the symbol nor a size on the use, nothing is drawn.
    EXPECT_EQ(shape_of(compile(doc("<symbol id='s'><rect width='1' height='1'/></symbol><use href='#s'/>"))), "");
    // A use finds its target by id, and a miscased SYMBOL still serves as one, unlike the miscased
    // Rect and G in the table above, which the walk skips.
    EXPECT_EQ(shape_of(compile(doc("<SYMBOL id='s' viewBox='0 0 1 1'><rect width='1' height='1'/></SYMBOL><use href='#s'/>"))),
              "path");

    // Images: rotated ones keep their matrix; mirrored ones are mapped into document space.
    const SvgNodes rotated = compile(doc("<image href='a.png' x='1' y='2' width='3' height='4' transform='rotate(30)'/>"));
    // A rotated rectangle cannot be written as x, y, width and height, so the matrix is kept and x
    // stays in the image's own space.
    ASSERT_TRUE(as<CompiledImage>(rotated[0])->transform);
    EXPECT_EQ(as<CompiledImage>(rotated[0])->x, 1);
    const SvgNodes mirrored = compile(doc("<image href='a.png' x='10' width='20' height='5' transform='scale(-1, 1)' "
                                          "opacity='0.5' fill-opacity='3'/>"));
    const CompiledImage& m = *as<CompiledImage>(mirrored[0]);
    // Mirroring turns the span 10 to 30 into -30 to -10. The new left edge is -30, the width stays
    // positive and no matrix is needed.
    EXPECT_FALSE(m.transform);
    EXPECT_EQ(m.x, -30); EXPECT_EQ(m.width, 20); EXPECT_EQ(m.opacity, 0.5f);
    EXPECT_EQ(m.source, "a.png");
}

TEST(SvgShapes, Builders) {
    struct Case {
        std::string_view element;
        std::string_view segs;
    };
    // Unreadable numbers count as 0, as in x1='abc'. A circle is four curves whose control points
    // lie at 0.552285 of the radius, hence 5.52285 for a radius of 10. The odd number at the end
    // of a points list is dropped, and a list with a single point gives no shape. A polygon
    // differs from a polyline by its closing segment.
    const Case cases[] = {
        {"<line/>", "M 0 0;L 0 0"},
        {"<line x1='abc' x2='5'/>", "M 0 0;L 5 0"},
        {"<rect width='10'/>", ""},
        {"<rect width='0' height='5'/>", ""},
        {"<rect x='5' y='5' width='10' height='20' rx='3'/>", "M 5 5;L 15 5;L 15 25;L 5 25;Z"},
        {"<circle r='-1'/>", ""},
        {"<circle r='10'/>", "M 10 0;C 10 5.52285 5.52285 10 0 10;C -5.52285 10 -10 5.52285 -10 0;"
                             "C -10 -5.52285 -5.52285 -10 0 -10;C 5.52285 -10 10 -5.52285 10 0;Z"},
        {"<ellipse rx='10'/>", ""},
        {"<polyline points='0,0 10,0 10,10 5'/>", "M 0 0;L 10 0;L 10 10"},
        {"<polyline points='1 2'/>", ""},
        {"<polygon points='0 0 10 0'/>", "M 0 0;L 10 0;Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.element));
        auto parsed = xml::parse_xml(c.element);
        // Stops the whole test on bad XML, because the lines below read the parsed value without
        // another check.
        ASSERT_TRUE(parsed.ok());
        // Calls the builder directly on element 0, the root of the small document, so neither
        // styles nor transforms take part.
        const auto segs = svg_basic_shape_geometry(parsed.value(), 0, parsed.value().elements[0].name);
        // A refused shape becomes an empty text, so the table does not tell it from a shape with
        // no segments.
        const std::string text = segs ? seg_text(*segs) : "";
        EXPECT_EQ(text, c.segs);
    }
}

}  // namespace
}  // namespace quirewell::svg
