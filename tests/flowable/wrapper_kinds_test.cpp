// The float, clear, overlay and inline-background wrappers: their own rules and what they pass to the child.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/canvas.h"
#include "fake_flowables.h"
#include "flowable/clear_flowable.h"
#include "flowable/float_flowable.h"
#include "flowable/inline_background_flowable.h"
#include "flowable/meta_flowable.h"
#include "flowable/overlay_flowable.h"
#include "flowable/positioned_flowable.h"
#include "inline_fakes.h"

namespace {

using namespace quirewell::flowable;
using namespace quirewell::flowable::testing;
using quirewell::core::Canvas;
using quirewell::core::Color;

// Runs one draw on a new canvas and returns the lines its meta commands make. Nothing carries over
// between calls, so the results of two draw methods can be compared directly.
std::vector<std::string> drawn(const std::function<void(Canvas&)>& draw) {
    Canvas canvas(pts(600), pts(800));
    draw(canvas);
    return meta_lines(canvas);
}

// ---- floats ----

TEST(FloatFlowable, DrawsTheChildOnItsSide) {
    struct Case {
        std::string name;
        FloatSide side;
        double child_w, child_h, avail_w;
        std::string expected;  // the child's draw record, at x = 10, y = 20, avail_h 50
    };
    // A right float starts at x + room - width: 10 + 100 - 30 = 80. The width is held between 0
    // and the room, so a 130 wide child gets 100 and starts at 10 on either side, and a child of
    // -30 gets 0 and starts at 110. The height is raised to 0 when negative but not cut to the
    // room: 80 stays 80 in a room of 50.
    const Case cases[] = {
        {"right float", FloatSide::Right, 30, 12, 100, "80000 20000 30000 12000"},
        {"left float", FloatSide::Left, 30, 12, 100, "10000 20000 30000 12000"},
        {"right float wider than the room", FloatSide::Right, 130, 12, 100, "10000 20000 100000 12000"},
        {"left float wider than the room", FloatSide::Left, 130, 12, 100, "10000 20000 100000 12000"},
        {"negative room, right", FloatSide::Right, 30, 12, -5, "10000 20000 0 12000"},
        {"negative child width, right", FloatSide::Right, -30, 12, 100, "110000 20000 0 12000"},
        {"negative child height", FloatSide::Left, 30, -4, 100, "10000 20000 30000 0"},
        {"taller than the room", FloatSide::Left, 30, 80, 100, "10000 20000 30000 80000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FloatFlowable f(StubItem::box("c", c.child_w, c.child_h), c.side);
        const Pt x = pts(10), y = pts(20), w = pts(c.avail_w), h = pts(50);
        const std::vector<std::string> expected = {"c: " + c.expected};
        EXPECT_EQ(drawn([&](Canvas& k) { f.draw(k, x, y, w, h); }), expected);
        // The other draw methods have to give the same record as draw: a float keeps its child's
        // measured size whatever stretch, box or extent the caller passes. The 3 and the 9 below
        // therefore leave no trace in the result.
        EXPECT_EQ(drawn([&](Canvas& k) { f.draw_stretched(k, x, y, w, h); }), expected);
        EXPECT_EQ(drawn([&](Canvas& k) { f.draw_full_height(k, x, y, w, h); }), expected);
        EXPECT_EQ(drawn([&](Canvas& k) { f.draw_in_box(k, x, y, w, h, pts(3)); }), expected);
        EXPECT_EQ(drawn([&](Canvas& k) { f.draw_with_stretch(k, x, y, w, h, true); }), expected);
        EXPECT_EQ(drawn([&](Canvas& k) { f.draw_with_stretch(k, x, y, w, h, false); }), expected);
        EXPECT_EQ(drawn([&](Canvas& k) { f.draw_with_extent_and_stretch(k, x, y, w, pts(9), h, true); }), expected);
    }
}

TEST(FloatFlowable, TakesNoRoomAndReportsItsPlacement) {
    auto child = StubItem::box("c", 120, 40);
    child->natural = pts(75);
    child->notes = {FootnotePolicy::Auto};
    // The child's answers are set before this line because the pointer is given away here.
    const FloatFlowable f(std::move(child), FloatSide::Right);
    // Wrapping reports no size, so the float takes no room in the flow; its real size is available
    // through float_placement alone.
    EXPECT_EQ(f.wrap(pts(200), pts(300)), Size{});
    EXPECT_FALSE(f.split(pts(200), pts(300)).has_value());
    EXPECT_TRUE(f.is_out_of_flow());
    EXPECT_TRUE(f.contains_out_of_flow());
    // The first number is the side, 1 for right and 0 for left, as in the check of the meta marker
    // below. The size is the child's own 120 by 40.
    EXPECT_EQ(f.float_placement(pts(200), pts(300)), (FloatPlacement{1, Size{pts(120), pts(40)}}));
    // Both content widths come from the child's natural width and ignore the width passed in,
    // hence the unlike arguments 1 and 999.
    EXPECT_EQ(f.min_content_width(pts(1)), pts(75));
    EXPECT_EQ(f.max_content_width(pts(999)), pts(75));
    EXPECT_EQ(f.clear_side(), kNoClearance);
    EXPECT_EQ(f.footnotes().size(), 1u);  // a footnote call inside a float keeps its body
    // A child without a natural width leaves the question open: the answer is empty, not the
    // child's measured width of 1.
    EXPECT_FALSE(FloatFlowable(StubItem::box("c", 1, 1), FloatSide::Left).min_content_width(pts(5)).has_value());

    // A meta marker around a float answers for it.
    const MetaFlowable meta(std::make_unique<FloatFlowable>(StubItem::box("c", 30, 12), FloatSide::Left),
                            MetaPairs{{"qw.reading.layout", "block"}});
    // The marker has to pass on these answers. If it did not, a caller that meets the marker first
    // would take the float for a block in the flow.
    EXPECT_TRUE(meta.is_out_of_flow());
    EXPECT_EQ(meta.float_placement(pts(100), pts(100)), (FloatPlacement{0, Size{pts(30), pts(12)}}));
    EXPECT_EQ(meta.wrap(pts(100), pts(100)), Size{});
}

// ---- clearance ----

TEST(ClearFlowable, SplitsIntoClearedParts) {
    // The box is 40 tall and is set to split at 10, so the remainder checked below is 30 tall.
    auto para = FakeBox::make("para", pts(50), pts(40));
    para->split_at = pts(10);
    const ClearFlowable cleared(std::move(para), ClearSide::Both);
    EXPECT_EQ(cleared.clear_side(), 2);
    EXPECT_EQ(cleared.wrap(pts(100), pts(100)), (Size{pts(50), pts(40)}));
    SplitResult parts = cleared.split(pts(100), pts(20));
    // A fatal check, because the lines after it dereference the result.
    ASSERT_TRUE(parts.has_value());
    // Both parts are wrapped again with the same side. Without that, the clearance would be lost
    // once the block is divided.
    EXPECT_EQ(parts->fits->clear_side(), 2);
    EXPECT_EQ(parts->rest->clear_side(), 2);
    EXPECT_EQ(parts->rest->wrap(pts(100), pts(100)).height, pts(30));
    // A grid row split goes through the wrapper too and brings a flag along with the parts, which
    // is expected to be set for this child.
    GridRowSplitResult row = cleared.split_grid_row(pts(100), pts(20));
    ASSERT_TRUE(row.has_value());
    EXPECT_TRUE(row->flag);

    // This box has no split point. When the child does not split, the wrapper returns no parts
    // either, for plain and for grid row splits.
    const ClearFlowable whole(FakeBox::make("img", pts(50), pts(40)), ClearSide::Left);
    EXPECT_FALSE(whole.split(pts(100), pts(20)).has_value());
    EXPECT_FALSE(whole.split_grid_row(pts(100), pts(20)).has_value());
}

TEST(ClearFlowable, ForwardsAndAnswersItsOwnQueries) {
    auto child = StubItem::text("t", 30, 12, 9);
    // Chosen to differ from the last baseline of 9, so the check below can tell which of the two
    // the wrapper answers with.
    child->inline_base = pts(4);
    child->notes = {FootnotePolicy::Block};
    const ClearFlowable cleared(std::move(child), ClearSide::Right);
    EXPECT_EQ(cleared.inline_baseline(pts(100)), pts(9));  // the child's last baseline
    EXPECT_EQ(cleared.footnotes().size(), 1u);
    EXPECT_FALSE(cleared.x_height(pts(100)).has_value());  // not forwarded
    // The rectangle reaches the child unchanged, and the fifth length does not show in the record.
    EXPECT_EQ(drawn([&](Canvas& k) { cleared.draw_in_box(k, pts(1), pts(2), pts(3), pts(4), pts(5)); }),
              std::vector<std::string>{"t: 1000 2000 3000 4000"});
    // The stretched call arrives at the child as a stretched call, unlike in a float, where it
    // ends up as a plain draw.
    EXPECT_EQ(drawn([&](Canvas& k) { cleared.draw_stretched(k, pts(1), pts(2), pts(3), pts(4)); }),
              std::vector<std::string>{"t.stretched: 1000 2000 3000 4000"});
}

// ---- overlays ----

TEST(OverlayFlowable, MeasuresTheLargestLayer) {
    // Builds an overlay with one box per pair of sizes; an empty list gives an overlay without
    // layers.
    const auto overlay = [](std::vector<std::pair<double, double>> sizes) {
        std::vector<OverlayLayer> layers;
        for (const auto& [w, h] : sizes) layers.push_back(OverlayLayer{StubItem::box("l", w, h), 0});
        return OverlayFlowable(std::move(layers));
    };
    // Width and height are taken separately, so the result need not match a single layer: 50 comes
    // from the first and 40 from the second. The maximum starts at 0, which is why a lone width of
    // -50 measures 0 while its height of 10 stays.
    EXPECT_EQ(overlay({{50, 10}, {20, 40}}).wrap(pts(100), pts(100)), (Size{pts(50), pts(40)}));
    EXPECT_EQ(overlay({{-50, 10}}).wrap(pts(100), pts(100)), (Size{Pt{}, pts(10)}));
    EXPECT_EQ(overlay({}).wrap(pts(100), pts(100)), Size{});
    // The 10 tall layer does not fit into 5, and still the overlay offers no split.
    EXPECT_FALSE(overlay({{50, 10}}).split(pts(100), pts(5)).has_value());
    // With no layers the natural width is known and zero, which is not the same as the empty
    // answer in the next test.
    EXPECT_EQ(overlay({}).natural_width(), Pt{});
}

// One layer knows its width of 30 and the other does not. Answering 30 would leave out the unknown
// layer, so the natural width and both content widths are empty.
TEST(OverlayFlowable, NaturalWidthNeedsEveryLayer) {
    std::vector<OverlayLayer> layers;
    auto a = StubItem::box("a", 1, 1);
    a->natural = pts(30);
    layers.push_back(OverlayLayer{std::move(a), 0});
    layers.push_back(OverlayLayer{StubItem::box("b", 1, 1), 0});
    const OverlayFlowable overlay(std::move(layers));
    EXPECT_FALSE(overlay.natural_width().has_value());
    EXPECT_FALSE(overlay.min_content_width(pts(1)).has_value());
    EXPECT_FALSE(overlay.max_content_width(pts(1)).has_value());
}

// Records the containing block it sees.
class ContainingBlockSeen final : public FlowableKind<ContainingBlockSeen> {
public:
    static constexpr std::string_view kTypeName = "test::ContainingBlockSeen";
    // Both flags start set, the one combination for which the overlay pushes its box. The test
    // below clears one at a time to show that neither is enough alone.
    bool local = true;
    bool out_of_flow = true;
    bool is_out_of_flow() const override { return out_of_flow; }
    bool uses_local_containing_block() const override { return local; }
    void draw(Canvas& canvas, Pt x, Pt y, Pt w, Pt h) const override {
        if (canvas.containing_blocks.empty()) {
            canvas.meta("cb", "none");
        } else {
            // The last entry is the innermost block, the one a positioned child would be resolved
            // against.
            const Rect& r = canvas.containing_blocks.back();
            canvas.meta("cb", draw_record(r.x, r.y, r.width, r.height));
        }
    }
    // Adds a marker line before the usual record, so a stretched draw can be told from a plain one
    // in the output.
    void draw_stretched(Canvas& canvas, Pt x, Pt y, Pt w, Pt h) const override {
        canvas.meta("stretched", "");
        draw(canvas, x, y, w, h);
    }
};

TEST(OverlayFlowable, PushesItsBoxForLocallyPositionedLayers) {
    std::vector<OverlayLayer> layers;
    layers.push_back(OverlayLayer{std::make_unique<ContainingBlockSeen>(), 0});
    auto in_flow = std::make_unique<ContainingBlockSeen>();
    in_flow->out_of_flow = false;
    layers.push_back(OverlayLayer{std::move(in_flow), 0});
    auto global = std::make_unique<ContainingBlockSeen>();
    global->local = false;
    layers.push_back(OverlayLayer{std::move(global), 1});
    auto notes = StubItem::box("n", 1, 1);
    notes->notes = {FootnotePolicy::Line};
    layers.push_back(OverlayLayer{std::move(notes), 2});
    const OverlayFlowable overlay(std::move(layers));
    EXPECT_EQ(overlay.footnotes().size(), 1u);

    Canvas canvas(pts(600), pts(800));
    // The negative height shows two treatments: the containing block is pushed with height 0,
    // while the last layer is still handed the raw -5.
    overlay.draw(canvas, pts(10), pts(20), pts(100), pts(-5));
    const std::vector<std::string> expected = {"cb: 10000 20000 100000 0", "cb: none", "cb: none",
                                               "n: 10000 20000 100000 -5000"};
    EXPECT_EQ(meta_lines(canvas), expected);
    // A block pushed for one layer has to be popped before the next is drawn. The two "none" lines
    // and the empty list here check that.
    EXPECT_TRUE(canvas.containing_blocks.empty());

    // The flag chooses each layer's draw; a clear flag draws exactly like draw.
    const std::vector<std::string> plain = drawn([&](Canvas& k) { overlay.draw(k, Pt{}, Pt{}, pts(9), pts(9)); });
    EXPECT_EQ(drawn([&](Canvas& k) { overlay.draw_with_stretch(k, Pt{}, Pt{}, pts(9), pts(9), false); }), plain);
    const std::vector<std::string> stretched =
        drawn([&](Canvas& k) { overlay.draw_with_stretch(k, Pt{}, Pt{}, pts(9), pts(9), true); });
    EXPECT_EQ(stretched, drawn([&](Canvas& k) { overlay.draw_stretched(k, Pt{}, Pt{}, pts(9), pts(9)); }));
    // Guards against both sides being equal merely because the flag was ignored: the first layer
    // must really have been drawn stretched.
    EXPECT_EQ(stretched.front(), "stretched: ");
}

// Offsets and percentages count from the box passed to draw, not from the page: 100 + 5 = 105, 200
// + 7 = 207, and half of the width 80 is 40. The child's own 1 by 1 size does not matter, as the
// style sets both dimensions.
TEST(OverlayFlowable, AbsoluteLayerResolvesAgainstTheOverlayBox) {
    PositionedStyle style;
    style.left = CssLength::absolute(pts(5));
    style.top = CssLength::absolute(pts(7));
    style.width = CssLength::percent(0.5f);
    style.height = CssLength::absolute(pts(10));
    style.has_grid_placement = true;
    std::vector<OverlayLayer> layers;
    layers.push_back(OverlayLayer{AbsolutePositionedFlowable::make(StubItem::box("abs", 1, 1), style), 0});
    const OverlayFlowable overlay(std::move(layers));
    EXPECT_EQ(drawn([&](Canvas& k) { overlay.draw(k, pts(100), pts(200), pts(80), pts(60)); }),
              std::vector<std::string>{"abs: 105000 207000 40000 10000"});
}

// ---- inline backgrounds ----

TEST(InlineBackgroundFlowable, BandRectangles) {
    struct Case {
        double x, y, child_w, child_h, shift;
        bool snap;
        double band_height;
        Rect expected;
    };
    // The band is centred on the child and then shifted: 20 + (12 - 14) / 2 = 19, and 18.25 with a
    // shift of -0.75. A negative band height counts as 0 before centring, giving y = 26. Halves of
    // a thousandth round away from zero, so 1.0005 becomes 1.001. The child's width is not
    // clamped: -10 stays.
    const Case cases[] = {
        {10, 20, 30, 12, 0, false, 14, Rect{pts(10), pts(19), pts(30), pts(14)}},
        {10, 20, 30, 12, -0.75, false, 14, Rect{pts(10), pts(18.25), pts(30), pts(14)}},
        {10, 20, 30, 12, 0, true, 14, Rect{pts(9.75), pts(18.75), pts(30), pts(14.25)}},
        {10, 20, 30, 12, -0.75, true, 14, Rect{pts(9.75), pts(18), pts(30), pts(14.25)}},
        {10.3, 20.7, 30.2, 12.1, 0, true, 14, Rect{pts(10.5), pts(19.5), pts(30), pts(14.25)}},
        {10, 20, 30, 12, 0, false, -3, Rect{pts(10), pts(26), pts(30), Pt{}}},
        {0, 0, 30, 2.001, 0, false, 0, Rect{Pt{}, pts(1.001), pts(30), Pt{}}},
        {0, 0, 30, -1.999, 0, false, 0, Rect{Pt{}, pts(-1), pts(30), Pt{}}},
        {0, 0, 30, 0, 0, true, 0.751, Rect{Pt{}, pts(-0.75), pts(30), pts(1.5)}},
        {0, 0, 30, 0.75, 0, true, 0.75, Rect{Pt{}, Pt{}, pts(30), pts(0.75)}},
        {0.375, -0.375, 0, 0, 0, true, 0, Rect{pts(0.75), pts(-0.75), Pt{}, Pt{}}},
        {0.374, 0, -10, 0, 0, false, 0, Rect{pts(0.374), Pt{}, pts(-10), Pt{}}},
    };
    // With snapping, x, y and width go to the nearest multiple of 0.75, ties away from zero, so
    // 0.375 becomes 0.75. The height is rounded up instead: 0.751 becomes 1.5, while 0.75 stays.
    // In the third row y = 19 goes to 18.75 and the height 14 to 14.25.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.child_h) + " " + std::to_string(c.band_height));
        const InlineBackgroundFlowable band(BreakProperties{}, StubItem::box("t", c.child_w, c.child_h),
                                            pts(c.band_height), pts(c.shift), Color{1, 0, 0}, c.snap);
        // Asks for the rectangle directly, so the numbers can be checked without drawing anything.
        EXPECT_EQ(band.band(pts(c.x), pts(c.y), Size{pts(c.child_w), pts(c.child_h)}), c.expected);
    }
}

TEST(InlineBackgroundFlowable, FillsTheBandThenDrawsTheChild) {
    const InlineBackgroundFlowable band(BreakProperties{}, StubItem::box("t", 30, 12), pts(14), Pt{},
                                        Color{1, 0, 0}, false);
    // Both bands must share this canvas: the single colour change expected below depends on the
    // fill colour the first one leaves behind.
    Canvas canvas(pts(600), pts(800));
    band.draw(canvas, pts(10), pts(20), pts(100), pts(100));
    band.draw(canvas, pts(10), pts(40), pts(100), pts(100));
    // One colour change for both bands; each band lies behind its child.
    std::vector<std::string> names;
    std::vector<Rect> rects;
    for (const quirewell::core::DrawCommand& command : canvas.commands()) {
        names.push_back(quirewell::core::command_name(command));
        if (const auto* rect = command.get_if<quirewell::core::cmd::DrawRect>()) {
            rects.push_back(Rect{rect->x, rect->y, rect->width, rect->height});
        }
    }
    // The order is the point here: the rectangle comes before the child's meta record, so the fill
    // lies beneath the content. The second band needs no SetFillColor, as the colour is already in
    // force.
    EXPECT_EQ(names, (std::vector<std::string>{"SetFillColor", "DrawRect", "Meta", "DrawRect", "Meta"}));
    // The width is the child's 30 and not the 100 available. The second band sits at 40 - 1 = 39.
    EXPECT_EQ(rects, (std::vector<Rect>{Rect{pts(10), pts(19), pts(30), pts(14)},
                                        Rect{pts(10), pts(39), pts(30), pts(14)}}));
    // The colour is not put back after drawing, so whatever fills next on this canvas has to set
    // its own.
    EXPECT_EQ(canvas.state().fill_color, (Color{1, 0, 0}));
}

TEST(InlineBackgroundFlowable, ForwardsTheChildsAnswers) {
    auto image = StubItem::image("img", 20, 20);
    // Three different baselines, so an answer taken from the wrong one fails. Here the child's
    // inline baseline of 15 is passed on, where ClearFlowable answers with the last baseline.
    image->first = pts(3);
    image->last = pts(17);
    image->inline_base = pts(15);
    image->decorated = true;
    const InlineBackgroundFlowable band(BreakProperties{}, std::move(image), pts(14), Pt{}, Color{}, true);
    EXPECT_TRUE(band.is_replaced());
    EXPECT_EQ(band.first_baseline(pts(1)), pts(3));
    EXPECT_EQ(band.last_baseline(pts(1)), pts(17));
    EXPECT_EQ(band.inline_baseline(pts(1)), pts(15));
    EXPECT_FALSE(band.split(pts(100), pts(1)).has_value());
    // The copy is again a band, around the child's undecorated version. The casts are to
    // references, so a wrong type throws and fails the test instead of yielding a null pointer.
    const FlowablePtr plain = band.without_text_decoration();
    EXPECT_EQ(dynamic_cast<const StubItem&>(dynamic_cast<const InlineBackgroundFlowable&>(*plain).child()).name,
              "img.plain");
    EXPECT_FALSE(plain->has_text_decoration());
}

}  // namespace
