/*
 * Checks how box shadows turn into drawing commands, from the arithmetic of radii and extents up
 * to whole recorded sequences. Painter cases record into a fresh canvas, texts turns the commands
 * into lines, and those lines are compared with a worked list. Expected rounded outlines come from
 * build_rounded_box_path, so the rows pin down an outline's rectangle and radii, not the shape of
 * its curves. Lengths are written as decimals and pass through P, which keeps comparisons exact to
 * a thousandth of a point.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "command_text.h"
#include "container_stubs.h"
#include "flowable/container_paint_helpers.h"
#include "paint/box_shadow.h"
#include "paint/rounded_path.h"

namespace {

using namespace quirewell::flowable;
using namespace quirewell::paint;
using namespace quirewell::flowable::testing;
using quirewell::core::Color;
using quirewell::core::pt_from_milli;
using quirewell::testing_text::command_text;
using quirewell::testing_text::pt_text;
namespace cmd = quirewell::core::cmd;

// Exact decimal points (a double read to whole thousandths, never through single precision).
Pt P(double v) { return pt_from_milli(std::llround(v * 1000.0)); }

// Corners run clockwise from the top left, x radius before y radius: radii8(5, 5, 10, 10, 0, 0, 3,
// 6) is square at the bottom right and 3 by 6 at the bottom left.
CornerRadii radii8(double a, double b, double c, double d, double e, double f, double g, double h) {
    return CornerRadii{P(a), P(b), P(c), P(d), P(e), P(f), P(g), P(h)};
}

std::vector<std::string> texts(const quirewell::core::CommandList& list, std::size_t from = 0) {
    std::vector<std::string> out;
    for (std::size_t i = from; i < list.size(); ++i) {
        const auto& c = list[i];
        if (const auto* f = c.get_if<cmd::DefineForm>()) {
            out.push_back("DefineForm " + f->resource_id + " " + pt_text(f->width) + " " + pt_text(f->height));
            // The inner call starts at 0 whatever from was, so a form's content is listed whole.
            // Each nesting level adds two spaces, which is how a row tells commands inside a form
            // from those on the page.
            for (const auto& inner : texts(f->commands)) out.push_back("  " + inner);
        } else if (const auto* d = c.get_if<cmd::DrawFilteredForm>()) {
            out.push_back("DrawFilteredForm " + d->resource_id + " " + pt_text(d->x) + " " + pt_text(d->y) + " " +
                          pt_text(d->width) + " " + pt_text(d->height) + " blur " +
                          pt_text(d->filter->blur_radius) + (d->css_shadow ? " css" : ""));
        } else if (c.get_if<cmd::FillEvenOdd>()) {
            out.push_back("FillEvenOdd");
        } else {
            out.push_back(command_text(c));
        }
    }
    return out;
}

std::vector<std::string> rounded_path_text(Pt x, Pt y, Pt w, Pt h, const CornerRadii& r) {
    Canvas c(P(600), P(800));
    build_rounded_box_path(c, x, y, w, h, r, CornerForm::Plain);
    return texts(c.commands().list());
}

// The first list is taken by value, so nested calls can grow one list from left to right while
// named lists such as clip stay unchanged for the next row.
std::vector<std::string> cat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The clip of an outer shadow to outside the border box (10, 20, 100, 50): the painted reach grown by 1 pt and
// the rounded box, even-odd.
std::vector<std::string> outside_clip(double x, double y, double w, double h, const CornerRadii& radii) {
    Canvas c(P(600), P(800));
    // The frame need not cover the whole box. For a reach of 11 22 104 54 it starts at y = 21,
    // below the box's top edge at 20; that strip of the box stays inside the clip, but the shadow
    // only begins at 22.
    c.move_to(P(x - 1), P(y - 1));
    c.line_to(P(x + w + 1), P(y - 1));
    c.line_to(P(x + w + 1), P(y + h + 1));
    c.line_to(P(x - 1), P(y + h + 1));
    c.close_path();
    build_rounded_box_path(c, P(10), P(20), P(100), P(50), radii, CornerForm::Plain);
    // Under the even-odd rule a point inside both the frame and the box is crossed twice and drops
    // out, which keeps the shadow from showing through a translucent box.
    c.clip_path(true);
    std::vector<std::string> out = texts(c.commands().list());
    out.insert(out.begin(), "SaveState");
    return out;
}

// Alpha is kept beside the colour, not in it, and reaches the lines as SetOpacity. The fixed red
// never shows, since SetFillColor is printed without its channels.
quirewell::core::BoxShadow shadow(double ox, double oy, double blur, double spread, bool inset = false,
                                  float alpha = 1.0f) {
    quirewell::core::BoxShadow s;
    s.offset_x = abs_len(ox);
    s.offset_y = abs_len(oy);
    s.blur = abs_len(blur);
    s.spread = abs_len(spread);
    s.color.color = Color{1, 0, 0};
    s.color.alpha = alpha;
    s.inset = inset;
    return s;
}

// The rows fit one rule: a radius at least as large as the spread grows by the whole spread, a
// smaller one by spread x (1 - (1 - radius / spread)^3). For 5 and 10 that is 10 x (1 - 0.125) =
// 8.75, giving 13.75. A zero or negative radius stays 0, so square corners stay square, and a
// negative spread cannot take a radius below 0.
TEST(ShadowRadii, OuterRadiusTable) {
    const struct {
        double radius, spread, expected;
    } rows[] = {{10, 5, 15},     {50, 1, 51},      {10, 10, 20},    {10, 0, 10},      {10, -5, 5},
                {10, -15, 0},    {0, 10, 0},       {-3, 10, 0},     {5, 10, 13.75},   {2, 10, 6.88},
                {1, 100, 3.97},  {3, 4, 6.937},    {0.5, 1, 1.375}, {0.001, 1000000, 0.004}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.radius) + " " + std::to_string(row.spread));
        EXPECT_EQ(outer_shadow_radius(P(row.radius), P(row.spread)), P(row.expected));
    }
}

TEST(ShadowRadii, OuterRadiusNeverLeavesItsBounds) {
    // Between 0 and radius + spread for every positive radius, across the three branches and huge spreads.
    for (std::int64_t r : {1LL, 7LL, 999LL, 123456LL, 40000000000LL}) {
        // These are thousandths. The largest pair still adds up within 64 bits, but multiplying
        // the two, about 8e22, would not fit.
        for (std::int64_t s : {-5000LL, 0LL, 2LL, 1000LL, 99999999LL, 2000000000000LL}) {
            const Pt out = outer_shadow_radius(pt_from_milli(r), pt_from_milli(s));
            EXPECT_GE(out, Pt{});
            // Where the spread takes away more than the radius, the upper bound is 0 too, so
            // together with the check above the result must be exactly 0, as for 1 and -5000.
            EXPECT_LE(out.thousandths(), std::max<std::int64_t>(r + s, 0)) << r << " " << s;
        }
    }
}

// An inset spread is subtracted and the result stops at 0: 80 with 5 gives 75, 2 with 5 gives 0. A
// negative spread widens a positive radius, so 2 with -5 gives 7, but a radius of 0 or less stays
// 0 even then.
TEST(ShadowRadii, InsetRadiiTable) {
    const struct {
        double radius, spread, expected;
    } rows[] = {{10, 5, 5}, {80, 5, 75}, {2, 5, 0},      {4.9, 5, 0},       {5, 5, 0},     {5.1, 5, 0.1},
                {2, -5, 7}, {4.9, -5, 9.9}, {0, -5, 0}, {0.5, -4, 4.5}, {0.001, -4, 4.001}, {-2, -4, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.radius) + " " + std::to_string(row.spread));
        const Pt r = P(row.radius);
        const CornerRadii out = inset_shadow_radii(CornerRadii{r, r, r, r, r, r, r, r}, P(row.spread));
        EXPECT_EQ(out.top_left_x, P(row.expected));
        EXPECT_EQ(out.bottom_left_y, P(row.expected));
    }
    // The eight values keep their order and are adjusted one by one.
    EXPECT_EQ(inset_shadow_radii(radii8(10, 20, 30, 40, 50, 60, 70, 80), P(5)),
              radii8(5, 15, 25, 35, 45, 55, 65, 75));
}

TEST(FilterExtents, BlurAndDropShadowTable) {
    using quirewell::core::FilterDropShadowSpec;
    struct Row {
        std::array<double, 4> start;
        bool blur;
        double value;                  // the blur, or the drop shadow's blur
        double ox, oy;                 // drop shadow offsets
        std::array<double, 4> expected;
    };
    // Blur moves each side outwards by three times its value: 2.5 takes 10 0 30 0 to 2.5 -7.5 37.5
    // 7.5. The growth stops at 300000, so 100000.001 does not give 300000.003, and a negative blur
    // counts as none.
    const Row rows[] = {
        {{0, 0, 0, 0}, true, 5, 0, 0, {-15, -15, 15, 15}},
        {{1, 2, 3, 4}, true, 5, 0, 0, {-14, -13, 18, 19}},
        {{10, 0, 30, 0}, true, 2.5, 0, 0, {2.5, -7.5, 37.5, 7.5}},
        {{0, 0, 0, 0}, true, 33.333, 0, 0, {-99.999, -99.999, 99.999, 99.999}},
        {{0, 0, 0, 0}, true, 100000.001, 0, 0, {-300000, -300000, 300000, 300000}},
        {{0, 0, 0, 0}, true, -5, 0, 0, {0, 0, 0, 0}},
        {{0, 0, 0, 0}, false, 2, 5, 7, {-1, 0, 11, 13}},
        {{0, 0, 0, 0}, false, 2, -5, -7, {-11, -13, 1, 0}},
        {{0, 0, 0, 0}, false, 0, -5, 7, {-5, 0, 0, 7}},
        {{1, 2, 3, 4}, false, 2, 0, 0, {-5, -4, 9, 10}},
        {{-10, -10, 10, 10}, false, 2, 50, 70, {-10, -10, 66, 86}},
        {{-10, -10, 10, 10}, false, -2, 5, 7, {-10, -10, 15, 17}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.value) + " " + std::to_string(row.ox));
        Pt l = P(row.start[0]), t = P(row.start[1]), r = P(row.start[2]), b = P(row.start[3]);
        if (row.blur) {
            grow_bounds_for_blur(l, t, r, b, P(row.value));
        } else {
            // The result covers both the start area and its shadow, which is that area moved by
            // the offsets and grown by three blurs. With blur 2 and offsets 5, 7 the shadow spans
            // -1 1 11 13, so the top stays at the start's 0.
            grow_bounds_for_drop_shadow(l, t, r, b, FilterDropShadowSpec{P(row.ox), P(row.oy), P(row.value), {}});
        }
        EXPECT_EQ((std::array<Pt, 4>{l, t, r, b}),
                  (std::array<Pt, 4>{P(row.expected[0]), P(row.expected[1]), P(row.expected[2]), P(row.expected[3])}));
    }
    // A drop shadow after a blur copies the blurred area; an Svg operation ends the walk.
    quirewell::core::PaintFilterSpec filter;
    filter.operations.push_back({quirewell::core::FilterOperation::Blur{P(5)}});
    filter.operations.push_back({quirewell::core::FilterOperation::DropShadow{{P(10), Pt{}, Pt{}, {}}}});
    filter.operations.push_back({quirewell::core::FilterOperation::Svg{}});
    filter.operations.push_back({quirewell::core::FilterOperation::Blur{P(50)}});
    // The blur gives 15 on each side, and the copy moved by 10 stretches only the right edge to
    // 25. Had the walk gone on, the last blur would have put the left edge at -165.
    EXPECT_EQ(filter_paint_extents(filter), (std::array<Pt, 4>{P(-15), P(-15), P(25), P(15)}));
}

// The worked rows of the outer painter on the border box (10, 20, 100, 50), after five recorded commands.
TEST(OuterBoxShadow, WorkedRows) {
    const CornerRadii rounded = radii8(5, 5, 10, 10, 0, 0, 3, 6);
    struct Row {
        const char* name;
        quirewell::core::BoxShadow s;
        CornerRadii radii;
        std::vector<std::string> expected;
    };
    // The outline inside the form for spread -4, indented as texts indents it. The radii lose 4
    // each, so 3 becomes 0 and 6 becomes 2, and the outline sits at 9.75, the margin the form
    // leaves around it for a blur of 6.
    std::vector<std::string> blurred_body;
    for (auto& l : rounded_path_text(P(9.75), P(9.75), P(92), P(42), radii8(1, 1, 6, 6, 0, 0, 0, 2)))
        blurred_body.push_back("  " + l);
    // The shadow rectangle is the box moved by the offset and grown by the spread: 10 + 3 - 2 =
    // 11, 20 + 4 - 2 = 22, and 100 + 4 by 50 + 4. With blur 6 the form adds 9.75 on each side, so
    // it is drawn at 1.25 12.25 and measures 123.5 by 73.5. Spread -25 leaves no height, and then
    // nothing is recorded, not even a save.
    const Row rows[] = {
        {"sharp", shadow(3, 4, 0, 2), {},
         cat(outside_clip(11, 22, 104, 54, {}), {"SetOpacity 1 1", "SetFillColor", "DrawRect 11 22 104 54",
                                                 "SetOpacity 1 1", "RestoreState"})},
        {"rounded", shadow(3, 4, 0, 2, false, 0.5f), rounded,
         cat(cat(cat(outside_clip(11, 22, 104, 54, rounded), {"SetOpacity 0.5 0.5", "SetFillColor"}),
                 rounded_path_text(P(11), P(22), P(104), P(54), radii8(7, 7, 12, 12, 0, 0, 5, 8))),
             {"Fill", "SetOpacity 1 1", "RestoreState"})},
        {"blurred", shadow(3, 4, 6, 2), {},
         cat(outside_clip(1.25, 12.25, 123.5, 73.5, {}),
             {"DefineForm box-shadow:5:11000:22000 123.5 73.5", "  SetFillColor", "  SetOpacity 1 1",
              "  DrawRect 9.75 9.75 104 54",
              "DrawFilteredForm box-shadow:5:11000:22000 1.25 12.25 123.5 73.5 blur 3 css", "RestoreState"})},
        {"blurred negative spread", shadow(3, 4, 6, -4), rounded,
         cat(cat(cat(outside_clip(7.25, 18.25, 111.5, 61.5, rounded),
                     {"DefineForm box-shadow:5:17000:28000 111.5 61.5", "  SetFillColor", "  SetOpacity 1 1"}),
                 blurred_body),
             {"  Fill", "DrawFilteredForm box-shadow:5:17000:28000 7.25 18.25 111.5 61.5 blur 3 css",
              "RestoreState"})},
        {"inset entry", shadow(3, 4, 6, 2, true), {}, {}},
        {"vanishing", shadow(0, 0, 0, -25), {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ContainerFlowable box = container();
        Canvas canvas(P(600), P(800));
        // The form's name holds the number of commands present when the painter starts, here 5,
        // then the shadow rectangle's x and y in thousandths. The five fillers make that number
        // visible, and the comparison skips them.
        for (int i = 0; i < 5; ++i) canvas.close_path();
        paint_outer_box_shadows(box_paint_of(box), canvas, P(10), P(20), P(100), P(50), row.radii, row.s);
        EXPECT_EQ(texts(canvas.commands().list(), 5), row.expected);
    }
}

// The margins follow from the blur: three times its half plus 0.75, but at least 2. Blur 20 gives
// 30 + 0.75 = 30.75, while blur 0.5 would give 1.5 and gets 2. The half of 0.005 is rounded up to
// 0.003.
TEST(OuterBoxShadow, FormMarginsAndKeys) {
    const struct {
        double ox, oy, blur, spread;
        std::string form;
    } rows[] = {
        {-7, -9, 4, -3, "DefineForm box-shadow:0:-4000:-6000 107.5 57.5|DrawFilteredForm box-shadow:0:-4000:-6000 "
                        "-10.75 -12.75 107.5 57.5 blur 2 css|DrawRect 6.75 6.75 94 44"},
        {0, 0, 0.5, 0, "DefineForm box-shadow:0:0:0 104 54|DrawFilteredForm box-shadow:0:0:0 -2 -2 104 54 blur "
                       "0.25 css|DrawRect 2 2 100 50"},
        {0, 0, 2, 0, "DefineForm box-shadow:0:0:0 107.5 57.5|DrawFilteredForm box-shadow:0:0:0 -3.75 -3.75 107.5 "
                     "57.5 blur 1 css|DrawRect 3.75 3.75 100 50"},
        {0, 0, 20, 0, "DefineForm box-shadow:0:0:0 161.5 111.5|DrawFilteredForm box-shadow:0:0:0 -30.75 -30.75 "
                      "161.5 111.5 blur 10 css|DrawRect 30.75 30.75 100 50"},
        {0, 0, 0.005, 0, "DefineForm box-shadow:0:0:0 104 54|DrawFilteredForm box-shadow:0:0:0 -2 -2 104 54 blur "
                         "0.003 css|DrawRect 2 2 100 50"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.form);
        Canvas canvas(P(600), P(800));
        paint_outer_box_shadows(box_paint_of(container()), canvas, Pt{}, Pt{}, P(100), P(50), {}, shadow(row.ox, row.oy, row.blur, row.spread));
        std::vector<std::string> lines = texts(canvas.commands().list());
        std::erase_if(lines, [](const std::string& l) { return l.rfind("Define", 0) != 0 && l.rfind("Draw", 0) != 0 &&
                                                               l.rfind("  Draw", 0) != 0; });
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0] + "|" + lines[2] + "|" + lines[1].substr(2), row.form);
    }
}

TEST(InsetBoxShadow, Strategies) {
    const CornerRadii uneven = radii8(8, 8, 4, 4, 8, 8, 4, 4);
    auto clip = rounded_path_text(P(10), P(20), P(200), P(100), uneven);
    clip.insert(clip.begin(), "SaveState");
    clip.push_back("ClipPath nonzero");
    // The box's own edge, recorded before the hole as a second outline: an even-odd fill then
    // colours the ring between them. When the hole has no area, this outline is filled alone.
    const std::vector<std::string> outer = {"MoveTo 10 20", "LineTo 210 20", "LineTo 210 120", "LineTo 10 120",
                                            "ClosePath"};
    struct Row {
        const char* name;
        quirewell::core::BoxShadow s;
        CornerRadii radii;
        std::vector<std::string> expected;
    };
    // The hole inside the form: the form's 9.75 margin plus offset plus spread, 9.75 + 3 + 2 =
    // 14.75 and 9.75 + 4 + 2 = 15.75. Its size is the box less the spread on both sides, 196 by
    // 96, and the radii shrink by 2.
    std::vector<std::string> form_inner;
    for (auto& l : rounded_path_text(P(14.75), P(15.75), P(196), P(96), radii8(6, 6, 2, 2, 6, 6, 2, 2)))
        form_inner.push_back("  " + l);
    // Spread 60 is more than half of the height 100, so the hole closes and the whole area is
    // filled. Spread 10 eats up radii of 8 and 4, which leaves a hole with square corners. In form
    // names the number is the count after the clip was recorded, unlike the outer painter's, and
    // the position is that of the box. An alpha of 1.5 comes out as 1.
    const Row rows[] = {
        {"sharp", shadow(3, 4, 0, 2, true), uneven,
         cat(cat(cat(cat(clip, {"SetFillColor", "SetOpacity 1 1"}), outer),
                 rounded_path_text(P(15), P(26), P(196), P(96), radii8(6, 6, 2, 2, 6, 6, 2, 2))),
             {"FillEvenOdd", "RestoreState"})},
        {"sharp spread limited to half the height", shadow(3, 4, 0, 60, true), uneven,
         cat(cat(cat(clip, {"SetFillColor", "SetOpacity 1 1"}), outer), {"Fill", "RestoreState"})},
        {"sharp radii shrunk away", shadow(3, 4, 0, 10, true), uneven,
         cat(cat(cat(clip, {"SetFillColor", "SetOpacity 1 1"}), outer),
             {"MoveTo 23 34", "LineTo 203 34", "LineTo 203 114", "LineTo 23 114", "ClosePath", "FillEvenOdd",
              "RestoreState"})},
        {"form", shadow(3, 4, 6, 2, true), uneven,
         cat(cat(cat(clip, {"DefineForm inset-box-shadow:" + std::to_string(clip.size()) + ":10000:20000 219.5 119.5",
                            "  SetFillColor", "  SetOpacity 1 1", "  MoveTo 6.975 6.975", "  LineTo 212.525 6.975",
                            "  LineTo 212.525 112.525", "  LineTo 6.975 112.525", "  ClosePath"}),
                 form_inner),
             {"  FillEvenOdd", "DrawFilteredForm inset-box-shadow:" + std::to_string(clip.size()) +
                                   ":10000:20000 0.25 10.25 219.5 119.5 blur 3 css",
              "RestoreState"})},
        {"form filled whole", shadow(3, 4, 6, 60, true), uneven,
         cat(clip, {"DefineForm inset-box-shadow:" + std::to_string(clip.size()) + ":10000:20000 219.5 119.5",
                    "  SetFillColor", "  SetOpacity 1 1", "  DrawRect 0 0 219.5 119.5",
                    "DrawFilteredForm inset-box-shadow:" + std::to_string(clip.size()) +
                        ":10000:20000 0.25 10.25 219.5 119.5 blur 3 css",
                    "RestoreState"})},
        {"layered, square corners", shadow(3, 4, 0, 0, true, 1.5f), {},
         {"SaveState", "ClipRect 10 20 200 100", "SetFillColor", "SetOpacity 1 1", "DrawRect 10 20 200 4",
          "DrawRect 10 24 3 96", "SetOpacity 1 1", "RestoreState"}},
        {"outer entry", shadow(3, 4, 6, 2), uneven, {}},
        {"transparent", shadow(3, 4, 6, 2, true, 0.0f), uneven, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Canvas canvas(P(600), P(800));
        paint_inset_box_shadows(box_paint_of(container()), canvas, P(10), P(20), P(200), P(100), row.radii, row.s);
        EXPECT_EQ(texts(canvas.commands().list()), row.expected);
    }
}

// The bands are spread plus offset at the top and left and spread less offset at the right and
// bottom, never below 0: for 3, 4 and spread 2 that is top 6, left 5 and nothing elsewhere. Top
// and bottom run the full width and the sides fit between them, so no corner is painted twice,
// which would show at half opacity. Spread 40 stops at 25, half the height.
TEST(ShadowBlurLayers, WorkedRows) {
    struct Row {
        double ox, oy, spread, blur;
        float opacity;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {0, 0, 5, 0, 1.0f,
         {"SetFillColor", "SetOpacity 1 1", "DrawRect 10 20 100 5", "DrawRect 10 65 100 5", "DrawRect 10 25 5 40",
          "DrawRect 105 25 5 40", "SetOpacity 1 1"}},
        {3, 4, 0, 0, 1.0f,
         {"SetFillColor", "SetOpacity 1 1", "DrawRect 10 20 100 4", "DrawRect 10 24 3 46", "SetOpacity 1 1"}},
        // The hole moves 3 left and 4 up and shrinks by 2: no band at the top or left, 5 on the right, 6 below.
        {-3, -4, 2, 0, 0.5f,
         {"SetFillColor", "SetOpacity 0.5 0.5", "DrawRect 10 64 100 6", "DrawRect 105 20 5 44", "SetOpacity 1 1"}},
        {3, 4, 2, 0, 1.0f,
         {"SetFillColor", "SetOpacity 1 1", "DrawRect 10 20 100 6", "DrawRect 10 26 5 44", "SetOpacity 1 1"}},
        {0, 0, 40, 0, 1.0f,
         {"SetFillColor", "SetOpacity 1 1", "DrawRect 10 20 100 25", "DrawRect 10 45 100 25", "SetOpacity 1 1"}},
        {0, 0, 0, 0, 1.0f, {}},
        {0, 0, 5, 6, 0.0f, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.ox) + " " + std::to_string(row.spread));
        Canvas canvas(P(600), P(800));
        box_shadow_blur_layers(canvas, P(10), P(20), P(100), P(50), P(row.ox), P(row.oy), P(row.spread), P(row.blur),
                               Color{1, 0, 0}, row.opacity);
        EXPECT_EQ(texts(canvas.commands().list()), row.expected);
    }
}

TEST(ShadowBlurLayers, GaussianRings) {
    Canvas canvas(P(600), P(800));
    box_shadow_blur_layers(canvas, P(10), P(20), P(100), P(50), Pt{}, Pt{}, P(5), P(6), Color{1, 0, 0}, 1.0f);
    const std::vector<std::string> lines = texts(canvas.commands().list());
    std::vector<std::string> opacities;
    for (const std::string& l : lines)
        if (l.rfind("SetOpacity", 0) == 0) opacities.push_back(l);
    // Solid band, six rings sampling exp(-u^2/2) at u = (i + 0.5) / 6 / 0.45, and the reset; no reset in between.
    EXPECT_EQ(opacities.size(), 8u);
    const double expected[] = {0.983, 0.857, 0.65138, 0.43163, 0.24935, 0.12559};
    for (std::size_t i = 0; i < 6; ++i) {
        const float got = std::stof(opacities[i + 1].substr(11));
        const double u = ((double(i) + 0.5) / 6.0) / 0.45;
        EXPECT_NEAR(got, std::exp(-u * u / 2.0), 1e-6);
        // The formula is checked closely above; these fixed figures are rounded, hence the wider
        // tolerance, and would catch a slip in the formula itself.
        EXPECT_NEAR(got, expected[i], 6e-5);
    }
    EXPECT_EQ(lines[2], "DrawRect 10 20 100 5");
    // The first ring starts inside the solid band of 5 and is 1 thick, since blur 6 is split into
    // six rings.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 7, lines.begin() + 11),
              (std::vector<std::string>{"DrawRect 15 25 90 1", "DrawRect 15 64 90 1", "DrawRect 15 26 1 38",
                                        "DrawRect 104 26 1 38"}));

    // Offset to the right only, no spread: the left side alone, six strips of half a point.
    Canvas left(P(600), P(800));
    // Six strips are kept for a smaller blur too, so 3 / 6 makes each 0.5 wide.
    box_shadow_blur_layers(left, P(10), P(20), P(100), P(50), P(3), Pt{}, Pt{}, P(3), Color{1, 0, 0}, 1.0f);
    std::vector<std::string> rects;
    for (const std::string& l : texts(left.commands().list()))
        if (l.rfind("DrawRect", 0) == 0) rects.push_back(l);
    EXPECT_EQ(rects, (std::vector<std::string>{"DrawRect 10 20 3 50", "DrawRect 13 20 0.5 50", "DrawRect 13.5 20 0.5 50",
                                               "DrawRect 14 20 0.5 50", "DrawRect 14.5 20 0.5 50",
                                               "DrawRect 15 20 0.5 50", "DrawRect 15.5 20 0.5 50"}));

    // The first layer of (-3, -4, spread 2, blur 3) at half opacity, from the frame (0, 5, 6, 0).
    const SideWidths solid{P(0), P(5), P(6), P(0)};
    const SideWidths extent{P(3), P(3), P(3), P(3)};
    // Each inset is the solid width plus a sixth of the extent, 5 + 3 / 6 = 5.5 on the right.
    EXPECT_EQ(blur_layer_insets(solid, 1.0f / 6.0f, extent, P(25)), (SideWidths{P(0.5), P(5.5), P(6.5), P(0.5)}));
    Canvas half(P(600), P(800));
    box_shadow_blur_layers(half, P(10), P(20), P(100), P(50), P(-3), P(-4), P(2), P(3), Color{1, 0, 0}, 0.5f);
    // 0.983 x 0.5 in single precision.
    EXPECT_EQ(texts(half.commands().list())[4], "SetOpacity 0.4914997 0.4914997");
}

// A sharp outer shadow must not reset the opacity the box's filter set for everything it paints.
TEST(OuterBoxShadow, FilterOpacitySurvivesASharpShadow) {
    ContainerFlowable c = container();
    c.width = abs_len(100);
    c.height = abs_len(50);
    c.background_color = Color{0, 0, 1};
    quirewell::core::PaintFilterSpec filter;
    filter.opacity = 0.5f;
    c.cold().filter = filter;
    c.cold().box_shadows.push_back(shadow(3, 4, 0, 2));
    Canvas canvas(P(600), P(800));
    c.draw(canvas, Pt{}, Pt{}, P(400), P(700));
    std::vector<std::string> lines;
    for (const std::string& l : texts(canvas.commands().list()))
        if (l.rfind("#", 0) != 0) lines.push_back(l);
    std::erase_if(lines, [](const std::string& l) {
        return l.rfind("MoveTo", 0) == 0 || l.rfind("LineTo", 0) == 0 || l == "ClosePath";
    });
    // The shadow sets opacity to 1 twice, but inside its own save and restore, so the filter's 0.5
    // is back in force when the background is filled. Without that inner pair the background would
    // be painted opaque.
    EXPECT_EQ(lines, (std::vector<std::string>{"SaveState", "SetOpacity 0.5 0.5", "SaveState", "ClipPath evenodd",
                                               "SetOpacity 1 1", "SetFillColor", "DrawRect 1 2 104 54",
                                               "SetOpacity 1 1", "RestoreState", "SetFillColor",
                                               "DrawRect 0 0 100 50", "RestoreState"}));
}

}  // namespace
