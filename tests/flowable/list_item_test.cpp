/*
 * Checks how a list item places a marker beside or inside its body, aligns their baselines, draws
 * both and splits across frames. Fake boxes with fixed sizes and baselines stand in for the
 * children, so a placement can be computed by hand and then compared with what wrap, the baseline
 * queries and the drawing calls report. The last part replaces the held body with a source that
 * builds one when needed; shared counters show how often it builds and that no body outlives an
 * operation. An item holding the same body serves as the reference there.
 */
#include <gtest/gtest.h>

#include "fake_flowables.h"
#include "flowable/footnote_call_flowable.h"
#include "flowable/list_item_flowable.h"
#include "flowable/spacer.h"

namespace {

using namespace quirewell::flowable;
using namespace quirewell::flowable::testing;
using quirewell::core::Canvas;
using Position = ListItemFlowable::MarkerPosition;

// An item of a marker (mw x mh, baseline mb) and a body (bh high, baseline bb, as wide as it is given).
struct ItemSpec {
    double mw = 10, mh = 12;
    // An empty baseline means that the child reports none, which selects centring in the line
    // height or no shift at all in place of baseline alignment.
    std::optional<double> mb{}, bb{};
    double bh = 50;
    std::optional<double> natural{};
    std::optional<double> line_height{};
    double gap = 6;
    Position position = Position::Outside;
    // The height at which the body can be divided; when empty, the body cannot split and neither
    // can the item.
    std::optional<double> body_split_at{};
};

OptionalPt opt(std::optional<double> v) { return v ? OptionalPt(pts(*v)) : std::nullopt; }

// Both children write to the same call list when one is given, so the list shows the order of
// calls across the two and not just within one child.
ListItemFlowable make_item(const ItemSpec& s, std::shared_ptr<std::vector<std::string>> calls = nullptr) {
    auto marker = FakeBox::make("marker", pts(s.mw), pts(s.mh), opt(s.mb));
    marker->natural = opt(s.natural);
    marker->calls = calls;
    auto body = FakeBox::make("body", Pt{}, pts(s.bh), opt(s.bb));
    // The body has no width of its own and takes the width it is given, so the reported body_width
    // can be checked through the drawing records as well.
    body->fill_width = true;
    body->split_at = opt(s.body_split_at);
    body->calls = calls;
    BreakProperties props;
    // The item is marked to avoid inner breaks, yet the split tests expect split() to divide it:
    // the property is carried along, not consulted by split() itself.
    props.break_inside = BreakCode::Avoid;
    props.break_after = BreakCode::Page;
    return ListItemFlowable(opt(s.line_height), props, std::move(marker), std::move(body), pts(s.gap), s.position);
}

TEST(ListItemPlacement, BaselineAlignmentAndItsOverflow) {
    struct Case {
        const char* what;
        ItemSpec item;
        double avail_w;
        // Offsets are added to the y passed to draw, so a negative one lifts the child. Without a
        // marker baseline, the marker is centred in the line height: (30 - 12) / 2 = 9. A marker
        // with a baseline but a body without one is centred the same way. With no line height it
        // stays at 0.
        double height, marker_offset, body_offset;
        std::optional<double> baseline;
        // The marker takes its wrapped width, or its natural width if that is larger, with the
        // natural width limited to the available one: 400 becomes 300 and 5 leaves the 10 as it
        // is. An inside marker takes its width and the gap from the body, 300 - 10 - 6 = 284, with
        // a floor of 1 pt. An outside marker takes nothing from it.
        double marker_width, body_width;
    };
    // Baselines are aligned by moving the child with the higher baseline down. If a child then
    // ends below the taller child's own height, that excess is added to the height up to 0.75 pt,
    // and both children are lifted by a full 1.5 pt whatever the excess. Baselines 9 and 8 move
    // the 50 pt body down by 1, to 51: the height becomes 50.75, the marker goes to -1.5, the body
    // to 1 - 1.5 = -0.5 and the baseline to 9 - 1.5 = 7.5.
    const Case cases[] = {
        {"aligned within the taller child", {.mb = 9, .bb = 10}, 300, 50, 1, 0, 10, 10, 300},
        {"overflow lifts both", {.mb = 9, .bb = 8}, 300, 50.75, -1.5, -0.5, 7.5, 10, 300},
        {"overflow is capped at one CSS pixel", {.mb = 12, .bb = 0}, 300, 50.75, -1.5, 10.5, 10.5, 10, 300},
        {"a thousandth of overflow still lifts by 1.5", {.mb = 9, .bb = 8.999}, 300, 50.001, -1.5, -1.499, 7.5, 10,
         300},
        {"tall marker", {.mh = 100, .mb = 9, .bb = 10}, 300, 100.75, -0.5, -1.5, 8.5, 10, 300},
        {"bullet centred in its line box", {.bb = 10, .line_height = 30}, 300, 50, 9, 0, 10, 10, 300},
        {"marker baseline only", {.mb = 9, .line_height = 30}, 300, 50, 9, 0, 9, 10, 300},
        {"no baselines", {}, 300, 50, 0, 0, std::nullopt, 10, 300},
        {"line height taller than both", {.mb = 9, .bb = 10, .line_height = 70}, 300, 70, 1, 0, 10, 10, 300},
        {"line height taller, no baselines", {.line_height = 70}, 300, 70, 29, 0, std::nullopt, 10, 300},
        {"tall marker without baselines", {.mh = 60}, 300, 60, 0, 0, std::nullopt, 10, 300},
        {"odd centring rounds away from zero", {.mh = 12, .line_height = 12.003}, 300, 50, 0.002, 0, std::nullopt, 10,
         300},
        {"inside narrows the body", {.position = Position::Inside}, 300, 50, 0, 0, std::nullopt, 10, 284},
        {"inside body never below 1 pt", {.position = Position::Inside}, 17, 50, 0, 0, std::nullopt, 10, 1},
        {"inside body just above 1 pt", {.position = Position::Inside}, 17.001, 50, 0, 0, std::nullopt, 10, 1.001},
        {"inside with no width", {.position = Position::Inside}, 0, 50, 0, 0, std::nullopt, 10, 1},
        {"inside with negative width", {.position = Position::Inside}, -40, 50, 0, 0, std::nullopt, 10, 1},
        {"outside keeps the full width", {.mw = 500, .gap = 80}, 300, 50, 0, 0, std::nullopt, 500, 300},
        {"natural width widens up to avail_w", {.natural = 400}, 300, 50, 0, 0, std::nullopt, 300, 300},
        {"narrow natural width is ignored", {.natural = 5}, 300, 50, 0, 0, std::nullopt, 10, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ListItemFlowable item = make_item(c.item);
        const ListItemPlacement p = item.place(pts(c.avail_w), pts(50));
        EXPECT_EQ(p.height, pts(c.height));
        EXPECT_EQ(p.marker_offset, pts(c.marker_offset));
        EXPECT_EQ(p.body_offset, pts(c.body_offset));
        EXPECT_EQ(p.first_baseline, opt(c.baseline));
        EXPECT_EQ(p.marker_width, pts(c.marker_width));
        EXPECT_EQ(p.body_width, pts(c.body_width));
        // wrap reports the available width as it was given, even when it is zero or negative; the
        // 1 pt floor applies to the body's own width and not to the item's.
        EXPECT_EQ(item.wrap(pts(c.avail_w), pts(50)), (Size{pts(c.avail_w), pts(c.height)}));
        // The three baseline queries share one answer, so the item has a single baseline however
        // many lines its body holds.
        EXPECT_EQ(item.first_baseline(pts(c.avail_w)), opt(c.baseline));
        EXPECT_EQ(item.last_baseline(pts(c.avail_w)), opt(c.baseline));
        EXPECT_EQ(item.inline_baseline(pts(c.avail_w)), opt(c.baseline));
    }
}

// The order follows the data: the marker's width must be known before an inside body can be
// measured, and the baselines are compared after both sizes are known.
TEST(ListItemPlacement, AsksTheChildrenInOrder) {
    auto calls = std::make_shared<std::vector<std::string>>();
    const ListItemFlowable item = make_item({.mb = 9, .bb = 10}, calls);
    (void)item.wrap(pts(300), pts(50));
    EXPECT_EQ(*calls, (std::vector<std::string>{"marker.wrap", "marker.natural_width", "body.wrap",
                                                "marker.first_baseline", "body.first_baseline"}));
    // The list is cleared to show that a held body is measured again for drawing, even at the size
    // just wrapped; nothing is drawn until both children are placed.
    calls->clear();
    Canvas canvas(pts(600), pts(800));
    item.draw(canvas, pts(100), pts(500), pts(300), pts(50));
    EXPECT_EQ(*calls, (std::vector<std::string>{"marker.wrap", "marker.natural_width", "body.wrap",
                                                "marker.first_baseline", "body.first_baseline", "marker.draw",
                                                "body.draw"}));
}

TEST(ListItemPlacement, HeightBudgets) {
    // The marker is always measured without a height limit; the body with the frame's height in wrap and draw,
    // and without a limit for the first baseline, whatever the later frame height.
    auto marker = FakeBox::make("marker", pts(10), pts(12), pts(9));
    auto body = FakeBox::make("body", pts(300), pts(50), pts(10));
    // The raw pointers stay valid after the moves below, because moving a unique_ptr hands over
    // the same object. They are needed to read what the children were asked after the item owns
    // them.
    const FakeBox* m = marker.get();
    const FakeBox* b = body.get();
    const ListItemFlowable item(std::nullopt, BreakProperties{}, std::move(marker), std::move(body), pts(6),
                                Position::Outside);
    (void)item.wrap(pts(300), pts(30));
    EXPECT_EQ(m->last_wrap_height, kUnboundedHeight);
    // The budget reaches the body unchanged although the body is 50 pt high, so the item does not
    // limit the height it reports to the frame.
    EXPECT_EQ(b->last_wrap_height, pts(30));
    EXPECT_EQ(item.first_baseline(pts(300)), pts(10));
    EXPECT_EQ(m->last_wrap_height, kUnboundedHeight);
    EXPECT_EQ(b->last_wrap_height, kUnboundedHeight);
    Canvas canvas(pts(600), pts(800));
    item.draw(canvas, Pt{}, Pt{}, pts(300), pts(44));
    EXPECT_EQ(b->last_wrap_height, pts(44));
}

TEST(ListItemDrawing, MarkerThenBodyAtTheirPlaces) {
    struct Case {
        const char* what;
        ItemSpec item;
        double avail_w, avail_h;
        std::vector<std::string> expected;
    };
    // An outside marker ends one gap before x: 100 - 10 - 6 = 84, while the body starts at x. An
    // inside marker starts at x and pushes the body to 100 + 10 + 6 = 116. Both children receive
    // the full box height, 80 for the taller box, and not the height they measured.
    const Case cases[] = {
        {"outside", {.mb = 9, .bb = 10}, 300, 50,
         {"marker: 84000 501000 10000 50000", "body: 100000 500000 300000 50000"}},
        {"inside", {.mb = 9, .bb = 10, .position = Position::Inside}, 300, 50,
         {"marker: 100000 501000 10000 50000", "body: 116000 500000 284000 50000"}},
        {"outside without a gap", {.mb = 9, .bb = 10, .gap = 0}, 300, 50,
         {"marker: 90000 501000 10000 50000", "body: 100000 500000 300000 50000"}},
        {"alignment overflow", {.mb = 9, .bb = 8}, 300, 50,
         {"marker: 84000 498500 10000 50000", "body: 100000 499500 300000 50000"}},
        {"bullet in a line box", {.bb = 10, .line_height = 30}, 300, 50,
         {"marker: 84000 509000 10000 50000", "body: 100000 500000 300000 50000"}},
        {"taller box than the item", {.mb = 9, .bb = 10}, 300, 80,
         {"marker: 84000 501000 10000 80000", "body: 100000 500000 300000 80000"}},
        {"inside, narrow", {.mb = 9, .bb = 10, .position = Position::Inside}, 17, 50,
         {"marker: 100000 501000 10000 50000", "body: 116000 500000 1000 50000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ListItemFlowable item = make_item(c.item);
        Canvas canvas(pts(600), pts(800));
        item.draw(canvas, pts(100), pts(500), pts(c.avail_w), pts(c.avail_h));
        EXPECT_EQ(meta_lines(canvas), c.expected);
        EXPECT_EQ(canvas.commands().size(), 2u);  // nothing of the item's own
    }
}

// The extent of 7 and the last argument of 3 differ from the other figures on purpose: if a
// variant used them, its commands would no longer match those of draw.
TEST(ListItemDrawing, EveryVariantDrawsLikeDraw) {
    const ListItemFlowable item = make_item({.mb = 9, .bb = 10});
    Canvas expected(pts(600), pts(800));
    item.draw(expected, pts(100), pts(500), pts(300), pts(50));
    const std::vector<std::pair<const char*, std::function<void(Canvas&)>>> variants = {
        {"draw_stretched", [&](Canvas& k) { item.draw_stretched(k, pts(100), pts(500), pts(300), pts(50)); }},
        {"draw_with_stretch", [&](Canvas& k) { item.draw_with_stretch(k, pts(100), pts(500), pts(300), pts(50), true); }},
        {"draw_with_extent_and_stretch",
         [&](Canvas& k) { item.draw_with_extent_and_stretch(k, pts(100), pts(500), pts(300), pts(7), pts(50), true); }},
        {"draw_full_height", [&](Canvas& k) { item.draw_full_height(k, pts(100), pts(500), pts(300), pts(50)); }},
        {"draw_in_box", [&](Canvas& k) { item.draw_in_box(k, pts(100), pts(500), pts(300), pts(50), pts(3)); }},
    };
    for (const auto& [name, draw] : variants) {
        SCOPED_TRACE(name);
        Canvas canvas(pts(600), pts(800));
        draw(canvas);
        EXPECT_EQ(canvas.commands(), expected.commands());
    }
}

TEST(ListItemFlowable, CopiesBothChildrenAndKeepsItsRecord) {
    const ListItemFlowable item = make_item({.mb = 9, .bb = 10, .line_height = 30, .position = Position::Inside});
    const FlowablePtr copy = item.clone_box();
    const auto& copied = static_cast<const ListItemFlowable&>(*copy);
    // The children are compared by address, since a copy that shared them would pass the remaining
    // checks just as well.
    EXPECT_NE(&copied.marker(), &item.marker());
    EXPECT_NE(&copied.body(), &item.body());
    EXPECT_EQ(copied.marker_line_height(), pts(30));
    EXPECT_TRUE(copied.marker_inside());
    EXPECT_EQ(copied.marker_gap(), pts(6));
    EXPECT_EQ(copied.break_properties(), item.break_properties());
    EXPECT_EQ(copied.wrap(pts(300), pts(50)), item.wrap(pts(300), pts(50)));
}

TEST(ListItemSplit, LongItemSplitsItsBodyAndKeepsTheMarkerFirst) {
    // A 50 pt item in a 30 pt frame: the body splits at 30 pt, the marker stays on the first fragment.
    const ListItemFlowable item = make_item({.mb = 9, .bb = 10, .position = Position::Inside, .body_split_at = 30});
    SplitResult parts = item.split(pts(300), pts(30));
    ASSERT_TRUE(parts.has_value());
    // These references point into objects owned by the split result, which must therefore stay
    // alive until the last use of either fragment.
    const auto& first = static_cast<const ListItemFlowable&>(*parts->fits);
    const auto& rest = static_cast<const ListItemFlowable&>(*parts->rest);
    EXPECT_FALSE(first.is_continuation());
    EXPECT_TRUE(rest.is_continuation());
    EXPECT_EQ(first.wrap(pts(300), pts(30)), (Size{pts(300), pts(30)}));
    // The remainder is as high as what is left of the body, 50 - 30 = 20; the hidden marker adds
    // no height to it.
    EXPECT_EQ(rest.wrap(pts(300), pts(800)), (Size{pts(300), pts(20)}));
    // Both fragments keep the item's break properties.
    EXPECT_EQ(first.break_properties(), item.break_properties());
    EXPECT_EQ(rest.break_properties(), item.break_properties());

    Canvas canvas(pts(600), pts(800));
    // The marker sits at 771 because its baseline of 9 is moved down to the body's 10, just as in
    // the undivided item.
    first.draw(canvas, pts(100), pts(770), pts(300), pts(30));
    rest.draw(canvas, pts(100), pts(0), pts(300), pts(20));
    // The remainder keeps the marker's column, so the body keeps its place and width, and draws no marker.
    EXPECT_EQ(meta_lines(canvas), (std::vector<std::string>{"marker: 100000 771000 10000 30000",
                                                            "body.1: 116000 770000 284000 30000",
                                                            "body.2: 116000 0 284000 20000"}));
    // The remainder reports the body's baseline; its own split goes on from the body's remainder.
    EXPECT_EQ(rest.first_baseline(pts(300)), pts(10));
    EXPECT_EQ(item.wrap(pts(300), pts(30)).height, pts(50));  // the item asked is untouched
}

TEST(ListItemSplit, BodyBudgetSubtractsItsOffset) {
    // Marker baseline 12 and body baseline 10: the body sits 2 pt down, so 29 pt of a 31 pt frame are its own.
    const ListItemFlowable item = make_item({.mh = 60, .mb = 12, .bb = 10, .body_split_at = 30});
    ASSERT_EQ(item.place(pts(300), pts(31)).body_offset, pts(2));
    // One point decides the outcome: 31 - 2 = 29 is short of the body's split height of 30, while
    // 32 - 2 reaches it exactly, and an exact fit is enough.
    EXPECT_FALSE(item.split(pts(300), pts(31)).has_value());
    EXPECT_TRUE(item.split(pts(300), pts(32)).has_value());
}

TEST(ListItemSplit, UnsplittableBodyLeavesTheItemWhole) {
    const ListItemFlowable item = make_item({.mb = 9, .bb = 10});
    // The body is higher than the frame but has no split height, so no result is given, and the
    // caller keeps the whole item.
    EXPECT_FALSE(item.split(pts(300), pts(30)).has_value());
    const ListItemFlowable empty(std::nullopt, BreakProperties{}, FakeBox::make("marker", pts(10), pts(12)),
                                 std::make_unique<Spacer>(Pt{}, BreakProperties{}), pts(6), Position::Outside);
    EXPECT_FALSE(empty.split(pts(300), pts(5)).has_value());
    // The marker alone sets the height here, and it is reported in full even though the frame has
    // just 5 pt.
    EXPECT_EQ(empty.wrap(pts(300), pts(5)), (Size{pts(300), pts(12)}));
}

TEST(ListItemFootnotes, CallsInTheBodyReachPaginationAndStayWithTheirFragment) {
    auto noted = [](const char* name) {
        FootnoteEntry entry;
        // The note's content sits in the entry, apart from the box that stands at the call, so the
        // footnote list can be counted without laying out the call.
        entry.body = FakeBox::make(name, pts(10), pts(10));
        return std::make_unique<FootnoteCallFlowable>(std::move(entry), FakeBox::make("call", Pt{}, pts(10)), Pt{});
    };
    const ListItemFlowable item(std::nullopt, BreakProperties{}, FakeBox::make("marker", pts(10), pts(12)),
                                noted("body note"), pts(6), Position::Outside);
    ASSERT_EQ(item.footnotes().size(), 1u);
    // A copy has to report the note too, or a call would be lost once pagination works on a cloned
    // item.
    EXPECT_EQ(item.clone_box()->footnotes().size(), 1u);
    const ListItemFlowable plain = make_item({});
    EXPECT_TRUE(plain.footnotes().empty());
    // A marker holding a call counts as well (generated markers may).
    const ListItemFlowable marked(std::nullopt, BreakProperties{}, noted("marker note"), noted("body note"), pts(6),
                                  Position::Inside);
    EXPECT_EQ(marked.footnotes().size(), 2u);
}

// A body source that builds the body of an ItemSpec, counting its builds and the bodies still alive.
struct CountedBuilds {
    int builds = 0;
    // Counts bodies and copies of bodies, so a body kept anywhere after an operation shows up as a
    // value above zero.
    int alive = 0;
};

// Wraps a fake box and forwards measuring, splitting and drawing to it, so it behaves like the
// held body while its lifetime is counted.
class CountedBody final : public FlowableKind<CountedBody> {
public:
    static constexpr std::string_view kTypeName = "test::CountedBody";
    CountedBody(std::unique_ptr<FakeBox> box, std::shared_ptr<CountedBuilds> counts)
        : box_(std::move(box)), counts_(std::move(counts)) {
        ++counts_->alive;
    }
    // The copy constructor is written out for two reasons: the box is held by a unique_ptr and
    // needs a deep copy, and the copy must be counted, since its destructor will subtract one.
    CountedBody(const CountedBody& other) : box_(std::make_unique<FakeBox>(*other.box_)), counts_(other.counts_) {
        ++counts_->alive;
    }
    ~CountedBody() override { --counts_->alive; }
    Size wrap(Pt avail_w, Pt avail_h) const override { return box_->wrap(avail_w, avail_h); }
    // The halves come from the inner box and are plain fake boxes, so they do not count as living
    // bodies while a split result is held.
    SplitResult split(Pt avail_w, Pt avail_h) const override { return box_->split(avail_w, avail_h); }
    OptionalPt first_baseline(Pt avail_w) const override { return box_->first_baseline(avail_w); }
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override {
        box_->draw(canvas, x, y, avail_w, avail_h);
    }

private:
    std::unique_ptr<FakeBox> box_;
    std::shared_ptr<CountedBuilds> counts_;
};

class SpecSource final : public ListBodySource {
public:
    SpecSource(ItemSpec spec, std::shared_ptr<CountedBuilds> counts, bool by_width = false)
        : spec_(spec), counts_(std::move(counts)), by_width_(by_width) {}
    // When true, the source says that its body's size depends on the width alone, which lets the
    // item reuse one placement for different height budgets.
    bool sized_by_width() const override { return by_width_; }
    FlowablePtr build() const override {
        // build() is const, so the count goes through the shared pointer; this also keeps it
        // readable in the test after the source has moved into the item.
        ++counts_->builds;
        // This must set up the box as make_item does for the same spec. A difference here would
        // look like a fault in the on-demand item.
        auto box = FakeBox::make("body", Pt{}, pts(spec_.bh), opt(spec_.bb));
        box->fill_width = true;
        box->split_at = opt(spec_.body_split_at);
        return std::make_unique<CountedBody>(std::move(box), counts_);
    }

private:
    ItemSpec spec_;
    std::shared_ptr<CountedBuilds> counts_;
    bool by_width_ = false;
};

ListItemFlowable make_on_demand_item(const ItemSpec& s, const std::shared_ptr<CountedBuilds>& counts,
                                     bool by_width = false) {
    auto marker = FakeBox::make("marker", pts(s.mw), pts(s.mh), opt(s.mb));
    marker->natural = opt(s.natural);
    // The break properties repeat those of make_item, so that both items differ in nothing but
    // where the body comes from.
    BreakProperties props;
    props.break_inside = BreakCode::Avoid;
    props.break_after = BreakCode::Page;
    return ListItemFlowable(opt(s.line_height), props, std::move(marker),
                            std::make_shared<SpecSource>(s, counts, by_width), pts(s.gap), s.position);
}

std::vector<std::string> drawn(const Flowable& f, Pt y, Pt avail_w, Pt avail_h) {
    Canvas canvas(pts(600), pts(800));
    f.draw(canvas, pts(100), y, avail_w, avail_h);
    return meta_lines(canvas);
}

// An item whose body is built on demand answers as the same item holding that body, and keeps no body once an
// operation returns: only its placements, so measuring it again builds nothing.
TEST(ListItemOnDemandBody, AnswersAsAHeldBodyAndKeepsNone) {
    // The specs cover plain alignment, the overflow lift, centring, an inside marker and two
    // divisible bodies, one of them below a shifted start, so each way of placing is compared
    // between the two items.
    const ItemSpec specs[] = {
        {.mb = 9, .bb = 10},
        {.mb = 9, .bb = 8},
        {.bb = 10, .line_height = 30},
        {.mb = 9, .bb = 10, .position = Position::Inside},
        {.mh = 60, .mb = 12, .bb = 10, .body_split_at = 30},
        {.mb = 9, .bb = 10, .natural = 400, .position = Position::Inside, .body_split_at = 30},
    };
    for (const ItemSpec& spec : specs) {
        SCOPED_TRACE(::testing::PrintToString(spec.mb) + " " + ::testing::PrintToString(spec.body_split_at));
        auto counts = std::make_shared<CountedBuilds>();
        const ListItemFlowable held = make_item(spec);
        const ListItemFlowable lazy = make_on_demand_item(spec, counts);
        ASSERT_TRUE(lazy.body_on_demand());
        ASSERT_FALSE(held.body_on_demand());
        // The 17 pt width brings an inside body to its 1 pt floor, and 31 pt leaves a body with an
        // offset of 2 just short of its split height of 30.
        for (const double w : {300.0, 17.0}) {
            for (const double h : {50.0, 31.0}) {
                SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
                EXPECT_EQ(lazy.wrap(pts(w), pts(h)), held.wrap(pts(w), pts(h)));
                EXPECT_EQ(counts->alive, 0);
                // Taken after the first wrap, so the repeated wrap must add nothing. The first
                // baseline is measured without a height limit and may need a placement of its own,
                // which the second query then reuses; on a later height it may be known already,
                // hence an upper bound and not an exact count.
                const int builds = counts->builds;
                EXPECT_EQ(lazy.wrap(pts(w), pts(h)), held.wrap(pts(w), pts(h)));
                EXPECT_EQ(lazy.first_baseline(pts(w)), held.first_baseline(pts(w)));
                EXPECT_EQ(lazy.first_baseline(pts(w)), held.first_baseline(pts(w)));
                EXPECT_LE(counts->builds, builds + 1);  // the baseline's own placement, once
                EXPECT_EQ(drawn(lazy, pts(500), pts(w), pts(h)), drawn(held, pts(500), pts(w), pts(h)));
                EXPECT_EQ(counts->alive, 0);

                SplitResult lazy_parts = lazy.split(pts(w), pts(h));
                SplitResult held_parts = held.split(pts(w), pts(h));
                // Stops the test on a mismatch, because the block below reads both results after
                // checking one of them.
                ASSERT_EQ(lazy_parts.has_value(), held_parts.has_value());
                if (lazy_parts) {
                    // The parts hold built halves; they draw as the held item's parts do.
                    for (const FlowablePtr* part : {&lazy_parts->fits, &lazy_parts->rest})
                        EXPECT_FALSE(static_cast<const ListItemFlowable&>(**part).body_on_demand());
                    EXPECT_EQ(drawn(*lazy_parts->fits, pts(700), pts(w), pts(h)),
                              drawn(*held_parts->fits, pts(700), pts(w), pts(h)));
                    EXPECT_EQ(drawn(*lazy_parts->rest, Pt{}, pts(w), pts(h)),
                              drawn(*held_parts->rest, Pt{}, pts(w), pts(h)));
                }
            }
        }
        EXPECT_EQ(counts->alive, 0);
        // A copy keeps the source and the placements last worked out: it answers them without building.
        const int builds = counts->builds;
        const FlowablePtr copy = lazy.clone_box();
        // 17 by 31 is the last pair of both loops, so it is the placement the copy is expected to
        // have taken over.
        EXPECT_EQ(copy->wrap(pts(17), pts(31)), held.wrap(pts(17), pts(31)));
        EXPECT_EQ(copy->first_baseline(pts(17)), held.first_baseline(pts(17)));
        EXPECT_EQ(counts->builds, builds);
        EXPECT_TRUE(lazy.footnotes().empty());
        EXPECT_EQ(counts->alive, 0);
    }
}

// A body sized by width is placed once per width, whatever the budget, and a split where it fits whole is
// refused without building it; where it does not fit, it is built and split.
TEST(ListItemOnDemandBody, SizedByWidthAnswersEveryBudgetFromOnePlacement) {
    // The counts in this test are running totals for one item, so the checks depend on their order
    // and a new call in between can shift the later figures.
    auto counts = std::make_shared<CountedBuilds>();
    const ItemSpec spec{.mb = 9, .bb = 10, .body_split_at = 30};
    const ListItemFlowable item = make_on_demand_item(spec, counts, true);
    const ListItemFlowable held = make_item(spec);
    EXPECT_EQ(item.wrap(pts(300), pts(80)), held.wrap(pts(300), pts(80)));
    EXPECT_EQ(counts->builds, 1);
    EXPECT_EQ(item.wrap(pts(300), pts(55)), held.wrap(pts(300), pts(55)));
    EXPECT_EQ(item.first_baseline(pts(300)), held.first_baseline(pts(300)));
    EXPECT_FALSE(item.split(pts(300), pts(52)).has_value());  // the body (50 pt, 1 pt down) fits
    EXPECT_EQ(counts->builds, 1);
    // 40 pt is less than the body's 50, so the stored placement cannot settle the question and the
    // body is built a second time to be divided at 30 pt.
    EXPECT_TRUE(item.split(pts(300), pts(40)).has_value());
    EXPECT_EQ(counts->builds, 2);
    EXPECT_EQ(item.wrap(pts(200), pts(80)), held.wrap(pts(200), pts(80)));  // another width is placed anew
    EXPECT_EQ(counts->builds, 3);
}

}  // namespace
