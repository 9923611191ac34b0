/*
 * Draws container boxes onto a canvas and compares the recorded commands with hand-computed lists.
 * A test builds a box with the stub helpers, calls draw with a position and the available width
 * and height, and turns the commands into short text lines, so both the coordinates and the order
 * of painting are checked. Stub children record their own rectangle as a marker, which shows where
 * the container placed them among its backgrounds, borders, clips and transforms. Several tests
 * share one box with unequal sides, so that swapping two sides changes a number. Coordinates in
 * the lists are in thousandths of a point, while the setup code uses points.
 */
#include <gtest/gtest.h>

#include "container_stubs.h"
#include "core/debug_text.h"
#include "flowable/container_flowable.h"
#include "trace_recorder.h"

namespace {

using namespace quirewell::flowable;
using namespace quirewell::flowable::testing;
namespace cmd = quirewell::core::cmd;
using quirewell::core::DrawCommand;

// The commands of a canvas as short texts: the kind and, for rectangles, clips and metas, their values in
// thousandths of a point.
std::vector<std::string> trace(const Canvas& canvas) {
    // Command kinds that match no branch below leave no line. The rounded box, for example, shows
    // up as "fill-color" and "fill" without its path. A new branch here can therefore add lines to
    // the exact lists that other tests expect.
    std::vector<std::string> out;
    // The inner parentheses are needed: without them the two character pointers would be added
    // first, which does not compile.
    auto rect = [](const char* kind, Pt x, Pt y, Pt w, Pt h) { return kind + (" " + draw_record(x, y, w, h)); };
    for (const DrawCommand& c : canvas.commands()) {
        if (const auto* r = c.get_if<cmd::DrawRect>()) {
            out.push_back(rect("rect", r->x, r->y, r->width, r->height));
        } else if (const auto* k = c.get_if<cmd::ClipRect>()) {
            out.push_back(rect("clip", k->x, k->y, k->width, k->height));
        } else if (c.get_if<cmd::SaveState>()) {
            out.push_back("save");
        } else if (c.get_if<cmd::RestoreState>()) {
            out.push_back("restore");
        } else if (const auto* o = c.get_if<cmd::SetOpacity>()) {
            out.push_back("opacity " + quirewell::core::debug_text_f32(o->fill));
        } else if (c.get_if<cmd::SetFillColor>()) {
            // The colour values are left out, so the tests pin down when a fill colour is set but
            // not which one.
            out.push_back("fill-color");
        } else if (const auto m = quirewell::core::marker_text(c)) {
            out.push_back(m->key + " " + m->value);
        } else if (const auto* t = c.get_if<cmd::BeginTag>()) {
            out.push_back("tag " + t->role.str());
        } else if (c.get_if<cmd::EndTag>()) {
            out.push_back("end-tag");
        } else if (c.get_if<cmd::Fill>()) {
            out.push_back("fill");
        } else if (c.get_if<cmd::FillEvenOdd>()) {
            out.push_back("fill-even-odd");
        } else if (c.get_if<cmd::ConcatMatrix>()) {
            out.push_back("matrix");
        } else if (c.get_if<cmd::Rotate>()) {
            out.push_back("rotate");
        }
    }
    return out;
}

std::vector<std::string> without_markers(std::vector<std::string> lines) {
    // Matches the start of the line, because the marker's value follows its key. The scrollable
    // top and bottom markers have other keys and stay in the list, as the transform test expects.
    std::erase_if(lines, [](const std::string& l) { return l.rfind("__qw_html_scrollable_right", 0) == 0; });
    return lines;
}

// 301 x 501 border box: margins 1 2 3 4, borders 5 6 7 8, paddings 9 11 12 13.
ContainerFlowable geometry_box() {
    // The sides are given as top, right, bottom, left. The authored size is that of the content
    // box, so borders and paddings are taken off: 8 + 13 + 11 + 6 = 38 across and 5 + 9 + 12 + 7 =
    // 33 down, which leaves 263 x 468.
    std::vector<std::unique_ptr<StubChild>> v;
    v.push_back(stub("child", 10));
    ContainerFlowable c = container(kids(std::move(v)));
    c.margin = sides(1, 2, 3, 4);
    c.border_width = sides(5, 6, 7, 8);
    c.padding = sides(9, 11, 12, 13);
    c.width = abs_len(301 - 38);
    c.height = abs_len(501 - 33);
    return c;
}

// Drawn at (10, 20), the border box starts at (14, 21) after the left margin of 4 and the top
// margin of 1. The padding box starts at (22, 26) and measures 287 x 489, and the content starts
// at (35, 35). The bottom band lies at 21 + 501 - 7 = 515 and the right band at 14 + 301 - 6 =
// 309. The side bands run the full 501, so they overlap the top and bottom bands in the corners.
TEST(ContainerDraw, BoxGeometry) {
    ContainerFlowable c = geometry_box();
    c.background_color = Color{1, 0, 0};
    c.cold().background_layers.clips = {1};  // the padding box
    Canvas canvas(pts(600), pts(800));
    c.draw(canvas, pts(10), pts(20), pts(400), pts(700));
    // The background, then the solid borders of one colour as four bands (top, bottom, left, right), then the
    // child.
    EXPECT_EQ(trace(canvas), (std::vector<std::string>{"__qw_html_scrollable_right 315000", "fill-color",
                                                      "rect 22000 26000 287000 489000", "fill-color",
                                                      "rect 14000 21000 301000 5000", "rect 14000 515000 301000 7000",
                                                      "rect 14000 21000 8000 501000", "rect 309000 21000 6000 501000",
                                                      "child 35000 35000 263000 10000"}));
}

// A CSS pixel is 0.75 pt, and the left and right edges are rounded separately. For x 10.3 the left
// edge is 13.73 px, rounded to 14 (10.5 pt), and the right edge 110.5 pt is 147.33 px, rounded to
// 147 (110.25 pt), so the width becomes 99.75. In the second row the edges move apart and the
// width grows to 100.5.
TEST(ContainerDraw, CssPixelSnapping) {
    const struct {
        double x, width, painted_x, painted_width;
    } rows[] = {{10.3, 100.2, 10.5, 99.75}, {10, 100, 9.75, 100.5}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.x);
        ContainerFlowable c = container();
        c.width = abs_len(row.width);
        c.height = abs_len(10);
        c.background_color = Color{0, 0, 1};
        c.snap_x_to_css_pixel = true;
        Canvas canvas(pts(600), pts(800));
        c.draw(canvas, pts(row.x), Pt{}, pts(400), pts(700));
        // Entry 0 is the fill colour and entry 1 the rectangle. Its height stays 10 pt although
        // that is no whole number of pixels: the flag acts on the horizontal edges alone.
        EXPECT_EQ(without_markers(trace(canvas))[1],
                  "rect " + draw_record(pts(row.painted_x), Pt{}, pts(row.painted_width), pts(10)));
    }
}

// The hidden box still takes up its margins, borders and paddings, so the child stands at (35, 35)
// exactly as in the visible box.
TEST(ContainerDraw, InvisibleBoxPaintsOnlyChildren) {
    ContainerFlowable c = geometry_box();
    c.background_color = Color{1, 0, 0};
    c.visible = false;
    Canvas canvas(pts(600), pts(800));
    c.draw(canvas, pts(10), pts(20), pts(400), pts(700));
    EXPECT_EQ(without_markers(trace(canvas)), (std::vector<std::string>{"child 35000 35000 263000 10000"}));
}

TEST(ContainerDraw, StructureTagOpensAndClosesTheBox) {
    ContainerFlowable c = container();
    c.structure_role = std::make_shared<const std::string>("Caption");
    Canvas canvas(pts(600), pts(800));
    c.draw(canvas, Pt{}, Pt{}, pts(400), pts(700));
    const std::vector<std::string> lines = trace(canvas);
    // This has to be an ASSERT: front() and back() on an empty list are undefined, so the test
    // must stop here if nothing was drawn.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "tag Caption");
    EXPECT_EQ(lines.back(), "end-tag");
    EXPECT_TRUE(canvas.layer_sets().empty());
}

TEST(ContainerDraw, BackgroundAlphaClipAndDoubleBorder) {
    struct Row {
        const char* name;
        void (*setup)(ContainerFlowable&);
        std::vector<std::string> expected;
    };
    // An alpha a hair below 1 paints like an opaque colour, with no save, opacity or restore
    // around it. A negative alpha is clamped to 0, and the rectangle is still emitted. Each
    // expected list starts from the same green 100 x 50 box at the origin.
    const Row rows[] = {
        {"alpha 0.9999995", [](ContainerFlowable& c) { c.box_paint_mut().background_color_alpha = 0.9999995f; },
         {"fill-color", "rect 0 0 100000 50000"}},
        {"alpha 0.5", [](ContainerFlowable& c) { c.box_paint_mut().background_color_alpha = 0.5f; },
         {"save", "opacity 0.5", "fill-color", "rect 0 0 100000 50000", "restore"}},
        {"alpha -0.5", [](ContainerFlowable& c) { c.box_paint_mut().background_color_alpha = -0.5f; },
         {"save", "opacity 0.0", "fill-color", "rect 0 0 100000 50000", "restore"}},
        {"content-box clip",
         [](ContainerFlowable& c) {
             // The 2 decides the painted area here: the fill is the content box, 5 pt in from each
             // side, and not the 100 x 50 border box.
             c.cold().background_layers.clips = {2, 0};
             c.padding = all_sides(5);
             c.width = abs_len(90);
             c.height = abs_len(40);
         },
         {"fill-color", "rect 5000 5000 90000 40000"}},
        {"uniform double border 6",
         [](ContainerFlowable& c) {
             // Each of the two lines is 1.5 pt thick, and the inner one starts at 6 - 1.5 = 4.5,
             // which leaves a gap of 3 pt. The inner rectangle is therefore 100 - 9 = 91 wide and
             // 50 - 9 = 41 high. The background is drawn 1 pt in from the border edge, so its own
             // edge lies beneath the outer line.
             c.border_width = all_sides(6);
             c.border_style = {3, 3, 3, 3};
             c.width = abs_len(88);
             c.height = abs_len(38);
         },
         {"fill-color", "rect 1000 1000 98000 48000", "fill-color", "rect 0 0 100000 1500", "rect 4500 4500 91000 1500",
          "rect 0 48500 100000 1500", "rect 4500 44000 91000 1500", "rect 0 0 1500 50000", "rect 4500 4500 1500 41000",
          "rect 98500 0 1500 50000", "rect 94000 4500 1500 41000"}},
        {"rounded", [](ContainerFlowable& c) { c.cold().border_radius[0] = abs_len(4); }, {"fill-color", "fill"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ContainerFlowable c = container();
        c.width = abs_len(100);
        c.height = abs_len(50);
        c.background_color = Color{0, 1, 0};
        row.setup(c);  // every box is 100 x 50 at its border edge
        Canvas canvas(pts(600), pts(800));
        c.draw(canvas, Pt{}, Pt{}, pts(400), pts(700));
        EXPECT_EQ(without_markers(trace(canvas)), row.expected);
    }
}

// A fragment of a box cut in slice mode paints the whole box's background, clipped to its own part.
TEST(ContainerDraw, FragmentPaintsItsSliceOfTheWholeBox) {
    // When the page area starts exactly at the box's top edge (21), the clip begins a thousandth
    // of a point lower and is that much shorter, so its bottom stays at 522. A page area starting
    // elsewhere, or none, leaves the clip equal to the fragment's border box.
    const struct {
        const char* name;
        std::optional<double> page_area_top;
        std::string clip;
    } rows[] = {{"no page area", std::nullopt, "clip 14000 21000 301000 501000"},
                {"page area at 21", 21, "clip 14000 21001 301000 500999"},
                {"page area at 40", 40, "clip 14000 21000 301000 501000"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ContainerFlowable c = geometry_box();
        c.children.clear();
        c.background_color = Color{1, 1, 0};
        // The fragment starts 30 pt into a whole box 900 pt high, so the background begins at 21 -
        // 30 = -9. The border widths of the whole box are left at zero here, which is why no bands
        // appear in slice mode although the fragment has widths of its own.
        c.fragment_geometry = FragmentGeometry{c.cold().border_radius, pts(30), pts(900), {}, {}};
        Canvas canvas(pts(600), pts(800));
        if (row.page_area_top) {
            canvas.container_stack_b.push_back(
                std::make_unique<PageAreaRecord>(Rect{Pt{}, pts(*row.page_area_top), pts(600), pts(700)}));
        }
        c.draw(canvas, pts(10), pts(20), pts(400), pts(700));
        EXPECT_EQ(without_markers(trace(canvas)),
                  (std::vector<std::string>{"save", row.clip, "fill-color", "rect 14000 -9000 301000 900000",
                                            "restore"}));
        // Each fragment paints for itself in clone mode.
        c.decorate_each_fragment = true;
        // A fresh canvas keeps the earlier commands out of this trace. The same fragment geometry
        // is still set, yet in clone mode the box uses its own rectangle and its own border
        // widths.
        Canvas own(pts(600), pts(800));
        c.draw(own, pts(10), pts(20), pts(400), pts(700));
        EXPECT_EQ(without_markers(trace(own)),
                  (std::vector<std::string>{"fill-color", "rect 14000 21000 301000 501000", "fill-color",
                                            "rect 14000 21000 301000 5000", "rect 14000 515000 301000 7000",
                                            "rect 14000 21000 8000 501000", "rect 309000 21000 6000 501000"}));
    }
}

// Borders, shadows and outlines of a slice-mode fragment are cut at the top and bottom of its slice only.
TEST(ContainerDraw, SlicedFragmentClipsItsBordersToItsSlice) {
    ContainerFlowable c = geometry_box();
    c.children.clear();
    // The bands follow the widths and height stored here for the whole box: the top band lies at
    // 21 - 30 = -9 and the bottom one at -9 + 900 - 7 = 884, both outside the visible slice.
    c.fragment_geometry = FragmentGeometry{c.cold().border_radius, pts(30), pts(900), {pts(5), pts(6), pts(7), pts(8)}, {}};
    Canvas canvas(pts(600), pts(800));
    c.draw(canvas, pts(10), pts(20), pts(400), pts(700));
    // The clip reaches 100000 pt past the box on both sides, from 14 - 100000 = -99986 with a
    // width of 301 + 200000, so it cuts nothing off sideways. Its top and height are those of the
    // slice.
    EXPECT_EQ(without_markers(trace(canvas)),
              (std::vector<std::string>{"save", "clip -99986000 21000 200301000 501000",
                                        "rect 14000 -9000 301000 5000", "rect 14000 884000 301000 7000",
                                        "rect 14000 -9000 8000 900000", "rect 309000 -9000 6000 900000", "restore"}));
}

// A clipping overflow wraps the children in the padding-box clip; a transform wraps the whole box.
TEST(ContainerDraw, OverflowClipAndTransformWrapTheBox) {
    ContainerFlowable c = geometry_box();
    c.border_width = sides(0, 0, 0, 0);
    c.overflow_y = 1;
    Canvas clipped(pts(600), pts(800));
    c.draw(clipped, pts(10), pts(20), pts(400), pts(700));
    EXPECT_EQ(without_markers(trace(clipped)),
              (std::vector<std::string>{"save", "clip 14000 21000 287000 489000", "child 27000 30000 263000 10000",
                                        "restore"}));
    // The overflow is switched off again so that the save and restore in the second trace belong
    // to the transform alone.
    c.overflow_y = 0;
    c.cold().transforms.push_back({quirewell::style::TransformFunction::Rotate{0.5f}});
    Canvas turned(pts(600), pts(800));
    c.draw(turned, pts(10), pts(20), pts(400), pts(700));
    // The page's scrollable extent grows to the turned box: 287 x 489 about its centre (157.5, 265.5) reaches
    // 0.479 x 143.5 + 0.878 x 244.5 = 283.367 above and below it.
    EXPECT_EQ(without_markers(trace(turned)),
              (std::vector<std::string>{"__qw_html_scrollable_top -17867", "__qw_html_scrollable_bottom 548867", "save",
                                        "rotate", "child 27000 30000 263000 10000", "restore"}));
}

// The order is negative z-indexes from the lowest up, then the in-flow child, then zero and the
// positive ones. Equal values keep document order: c1 comes before c7, and c4 before c6.
TEST(ContainerDraw, PaintOrder) {
    // z-indexes 2, -1, (in flow), 0, 1, -3, 1, -1.
    const std::optional<int> zs[] = {2, -1, std::nullopt, 0, 1, -3, 1, -1};
    std::vector<std::unique_ptr<StubChild>> v;
    int n = 0;
    for (const auto& z : zs) {
        v.push_back(stub("c" + std::to_string(n++), 10));
        if (z) {
            v.back()->positioned = true;
            v.back()->z = *z;
        }
    }
    ContainerFlowable c = container(kids(std::move(v)));
    c.stacking_context = true;
    Canvas canvas(pts(600), pts(800));
    c.draw(canvas, Pt{}, Pt{}, pts(100), pts(700));
    std::vector<std::string> order;
    for (const std::string& line : without_markers(trace(canvas))) order.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(order, (std::vector<std::string>{"c5", "c1", "c7", "c2", "c3", "c4", "c6", "c0"}));
    // A positioned in-flow child still advances the flow: c2 stands below c0 and c1.
    const std::vector<std::string> lines = trace(canvas);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "c2 0 20000 100000 10000"), lines.end());
}

// With a height of 400 the child is drawn 400 pt high, but the next child still starts at 30, the
// height the first one measured. With an automatic height the percentage has nothing to resolve
// against, and the child is drawn at its measured 30.
TEST(ContainerDraw, PercentHeightChildGetsTheDefiniteHeight) {
    for (const bool definite : {true, false}) {
        SCOPED_TRACE(definite);
        std::vector<std::unique_ptr<StubChild>> v;
        v.push_back(stub("pct", 30));
        v.back()->percent_height = true;
        v.push_back(stub("next", 5));
        ContainerFlowable c = container(kids(std::move(v)));
        if (definite) c.height = abs_len(400);
        Canvas canvas(pts(600), pts(800));
        c.draw(canvas, Pt{}, Pt{}, pts(100), pts(700));
        const std::vector<std::string> lines = without_markers(trace(canvas));
        EXPECT_EQ(lines[0], definite ? "pct 0 0 100000 400000" : "pct 0 0 100000 30000");
        EXPECT_EQ(lines[1], "next 0 30000 100000 5000");  // the measured height advances the flow
    }
}

// A child that records the innermost containing block when it draws.
class Probe final : public FlowableKind<Probe> {
public:
    static constexpr std::string_view kTypeName = "test::Probe";
    void draw(Canvas& canvas, Pt, Pt, Pt, Pt) const override {
        // Relies on the container having pushed its record last: back() needs a non-empty stack,
        // and the cast gives null for another kind of record.
        const auto* cb = dynamic_cast<const ContainingBlockRecord*>(canvas.container_stack_a.back().get());
        canvas.meta("cb", draw_record(cb->rect.x, cb->rect.y, cb->rect.width, cb->rect.height));
    }
};

// The recorded block is the padding box: 10 + 2 = 12 for both coordinates and 100 - 4 = 96 for the
// width. The stack must be empty after drawing, or later boxes on the canvas would find a
// containing block that has already ended.
TEST(ContainerDraw, ContainingBlockIsPushedForTheChildren) {
    std::vector<FlowablePtr> children;
    children.push_back(std::make_unique<Probe>());
    ContainerFlowable c = container(std::move(children));
    c.absolute_containing_block = true;
    c.border_width = all_sides(2);
    c.height = abs_len(50);
    Canvas canvas(pts(600), pts(800));
    c.draw(canvas, pts(10), pts(10), pts(100), pts(700));
    EXPECT_EQ(meta_lines(canvas).back(), "cb: 12000 12000 96000 50000");
    EXPECT_TRUE(canvas.container_stack_a.empty());
}

TEST(ContainerDraw, ScrollTraceLine) {
    // The box of BoxGeometry drawn at x 10: its border box starts after the 4 pt left margin and is 301 pt wide
    // (263 authored plus paddings and borders), so its right edge is at 315 pt, where the scrollable-right marker
    // of BoxGeometry stands. Points are written as 32.32 fixed-point numbers (315 pt = 315 * 2^32).
    ContainerFlowable c = geometry_box();
    auto draw_with = [&](quirewell::core::DebugTraces traces) {
        return traced(traces, [&] {
            Canvas canvas(pts(600), pts(800));
            c.draw(canvas, pts(10), Pt{}, pts(400), pts(700));
        });
    };
    EXPECT_EQ(draw_with(only_scroll()),
              "container scroll right=Pt(I32F32(1352914698240)) x=Pt(I32F32(60129542144)) "
              "border_box_width=Pt(I32F32(1292785156096)) avail_width=Pt(I32F32(1717986918400)) "
              "authored_width=Absolute(Pt(I32F32(1129576398848))) children=1 background=None\n");
    // The other traces leave the draw silent.
    EXPECT_EQ(draw_with(quirewell::core::DebugTraces{true, false, true}), "");
}

// Ten percent gives 20 across the width of 200 but 5 down the height of 50. The em radius resolves
// against the 12 passed third, not the 16 after it.
TEST(ContainerDraw, RadiiResolveAgainstTheirAxis) {
    std::array<CssLength, 8> radii{};
    for (std::size_t i = 0; i < 8; ++i) radii[i] = CssLength::percent(0.1f);
    radii[1] = CssLength::em(1);
    const CornerRadii r = resolve_radius_lengths(radii, pts(200), pts(50), pts(12), pts(16));
    EXPECT_EQ(ms(r.top_left_x), 20'000);
    EXPECT_EQ(ms(r.top_left_y), 5'000);
    EXPECT_EQ(ms(r.top_right_x), 12'000);
}

}  // namespace
