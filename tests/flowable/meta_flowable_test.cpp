// Meta markers (diagnostic scopes, owner boxes, pairs, re-wrapping) and running-element markers (forms named by
// FNV-1a 64, identical across runs and threads).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/canvas.h"
#include "core/stable_hash.h"
#include "fake_flowables.h"
#include "flowable/container_flowable.h"
#include "flowable/float_flowable.h"
#include "flowable/kind_cast.h"
#include "flowable/meta_flowable.h"
#include "flowable/spacer.h"
#include "inline_fakes.h"
#include "parallel/parallel.h"

namespace {

using namespace quirewell::flowable;
using namespace quirewell::flowable::testing;
using quirewell::core::Canvas;

// Ties the hash to known values from outside the program. The form name test further down builds
// its expected name with this same class, so a wrong but consistent hash would pass there and is
// caught only here.
TEST(Fnv1a64, PublishedVectors) {
    struct Case {
        std::string_view text;
        std::uint64_t hash;
    };
    const Case cases[] = {{"", 0xcbf29ce484222325ULL}, {"a", 0xaf63dc4c8601ec8cULL}, {"foobar", 0x85944171f73967e8ULL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        quirewell::core::Fnv1a64 hash;
        hash.add(c.text);
        EXPECT_EQ(hash.value(), c.hash);
        EXPECT_EQ(quirewell::core::hex16(hash.value()).size(), 16u);
    }
    EXPECT_EQ(quirewell::core::hex16(0xaf63dc4c8601ec8cULL), "af63dc4c8601ec8c");
    // Leading zeros are kept, so 1 becomes fifteen zeros and a 1. The fixed width of 16 is what
    // gives form names a constant length.
    EXPECT_EQ(quirewell::core::hex16(0x1), "0000000000000001");
}

// The fixed name "child" is what the expected draw lines in the tests below begin with; the sizes
// are in points.
std::unique_ptr<StubItem> child_of(double w, double h) { return StubItem::box("child", w, h); }

// An element with an owner pair must not vanish from the layout, so its height is raised to at
// least 0.01 pt. The floor applies only when an owner pair is present and the child is in flow;
// otherwise the child's height passes through, even a negative one.
TEST(MetaFlowable, MeasuresAsTheChildWithAFloorForOwnedContent) {
    struct Case {
        std::string name;
        MetaPairs pairs;
        double child_height;
        bool out_of_flow;
        double expected;
    };
    // With the owner pair, heights 0 and -5 both become 0.01. With only the reading layout pair,
    // -5 stays -5. An out-of-flow child keeps its 0 in spite of the owner pair, and a real height
    // of 12 is left alone.
    const std::vector<Case> cases = {
        {"reading layout only, empty child", {{"qw.reading.layout", "inline"}}, 0, false, 0},
        {"an owner pair, empty child", {{"qw.reading.layout", "inline"}, {"qw.owner.source_id", "4"}}, 0, false, 0.01},
        {"an owner pair, out-of-flow child", {{"qw.owner.source_id", "4"}}, 0, true, 0},
        {"negative height", {{"qw.owner.source_id", "4"}}, -5, false, 0.01},
        {"negative height, reading layout only", {{"qw.reading.layout", "block"}}, -5, false, -5},
        {"no pairs", {}, 0, false, 0},
        {"a real height", {{"k", "v"}}, 12, false, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto child = child_of(30, c.child_height);
        // Set before the child is moved into the wrapper, which owns it from then on.
        child->out_of_flow = c.out_of_flow;
        const MetaFlowable meta(std::move(child), c.pairs);
        const Size expected{pts(30), pts(c.expected)};
        EXPECT_EQ(meta.wrap(pts(100), pts(100)), expected);
        // The other ways of measuring must give the same height as wrap, floor included, or the
        // element would change height with the route its container takes. The extent of 3 has no
        // effect on it.
        EXPECT_EQ(meta.wrap_item(pts(100), pts(100)).height, expected.height);
        EXPECT_EQ(meta.wrap_item_with_extent(pts(100), pts(3), pts(100)).height, expected.height);
    }
}

// The owner key is given three times, once with an empty value. All three are recorded in the
// order given: pairs are a list here, not a map in which the last value wins.
TEST(MetaFlowable, DrawRecordsScopePairsChildOwnerBoxScopeEnd) {
    const MetaFlowable meta(child_of(30, 12), MetaPairs{{"qw.owner.source_id", ""}, {"qw.owner.source_id", "9"},
                                                        {"qw.owner.source_id", "10"}, {"k", "v"}});
    Canvas canvas(pts(600), pts(800));
    meta.draw(canvas, pts(10), pts(20), pts(100), pts(200));
    // Lengths are printed in thousandths of a point, so x = 10 pt reads 10000. The child's line
    // shows the space it was offered, 100 by 200, while the owner box shows the size it measured,
    // 30 by 12. The box follows the child, inside the scope.
    const std::vector<std::string> expected = {
        "__qw_diag_scope_begin: flowable", "qw.owner.source_id: ", "qw.owner.source_id: 9",
        "qw.owner.source_id: 10",          "k: v",                 "child: 10000 20000 100000 200000",
        "__qw_bbox: 10000,20000,30000,12000", "__qw_diag_scope_end: flowable"};
    EXPECT_EQ(meta_lines(canvas), expected);
}

TEST(MetaFlowable, OwnerBoxPerDrawVariant) {
    // Draws through the given variant and returns what follows the 11 characters of the box
    // prefix, or "none" when no box was recorded.
    const auto bbox = [](const std::function<void(const Flowable&, Canvas&)>& draw, double child_w) {
        const MetaFlowable meta(child_of(child_w, 12), MetaPairs{{"qw.owner.source_id", "1"}});
        Canvas canvas(pts(600), pts(800));
        draw(meta, canvas);
        for (const std::string& line : meta_lines(canvas)) {
            if (line.rfind("__qw_bbox: ", 0) == 0) return line.substr(11);
        }
        return std::string("none");
    };
    const Pt x = pts(1), y = pts(2), w = pts(100), h = pts(200);
    // Width comes from the child (30) and height from the space given (200), not from the child's
    // 12.
    EXPECT_EQ(bbox([&](const Flowable& f, Canvas& c) { f.draw_full_height(c, x, y, w, h); }, 30),
              "1000,2000,30000,200000");
    // Both sides come from the box given, 100 by 200, and the child's own 30 by 12 plays no part.
    EXPECT_EQ(bbox([&](const Flowable& f, Canvas& c) { f.draw_in_box(c, x, y, w, h, pts(4)); }, 30),
              "1000,2000,100000,200000");
    // Here and in the stretched draw below, the owner box keeps the child's measured 30 by 12,
    // whatever height or stretch was asked for.
    EXPECT_EQ(bbox([&](const Flowable& f, Canvas& c) { f.draw_with_extent_and_stretch(c, x, y, w, pts(7), h, true); },
                   30),
              "1000,2000,30000,12000");
    EXPECT_EQ(bbox([&](const Flowable& f, Canvas& c) { f.draw_stretched(c, x, y, w, h); }, 30),
              "1000,2000,30000,12000");
    // A negative box records no owner box, but the scope and the pairs stay.
    EXPECT_EQ(bbox([&](const Flowable& f, Canvas& c) { f.draw(c, x, y, w, h); }, -1), "none");
}

// First the questions a wrapper must pass on to its child, then the pieces and copies it hands
// back, which have to be wrappers again or the pairs would be lost from them.
TEST(MetaFlowable, ForwardsQueriesAndRewrapsWhatItHandsBack) {
    auto floated = StubItem::box("f", 30, 12);
    floated->out_of_flow = true;
    floated->first = pts(9);
    floated->notes = {FootnotePolicy::Line};
    const MetaFlowable meta(std::move(floated), MetaPairs{{"k", "v"}});
    EXPECT_TRUE(meta.is_out_of_flow());
    EXPECT_EQ(meta.first_baseline(pts(1)), pts(9));
    EXPECT_EQ(meta.footnotes().size(), 1u);
    EXPECT_EQ(meta.clear_side(), kNoClearance);

    auto split_box = FakeBox::make("para", pts(50), pts(40));
    // The box is 40 high and can be cut at 10, so the split at 20 below succeeds and the one at 5
    // is refused.
    split_box->split_at = pts(10);
    const MetaFlowable splittable(std::move(split_box), MetaPairs{{"qw.owner.source_id", "3"}});
    SplitResult parts = splittable.split(pts(100), pts(20));
    ASSERT_TRUE(parts.has_value());
    for (const FlowablePtr* part : {&parts->fits, &parts->rest}) {
        const auto& wrapped = dynamic_cast<const MetaFlowable&>(**part);
        // Compares addresses, not contents: both parts share the pair list of the element they
        // were cut from, and no copy is made for each page.
        EXPECT_EQ(&wrapped.pairs(), &splittable.pairs());
        // The first part stands for the element; the rest is a continuation that brackets its pairs.
        const bool rest = part == &parts->rest;
        // This flag is what tells the two parts apart, since their pairs are the same. A reader of
        // the commands could otherwise take the rest for a second element.
        EXPECT_EQ(wrapped.continued(), rest);
        Canvas canvas(pts(600), pts(800));
        wrapped.draw(canvas, Pt{}, Pt{}, pts(100), pts(100));
        const std::vector<std::string> lines = meta_lines(canvas);
        ASSERT_EQ(lines.size(), rest ? 7u : 5u);  // begin, [continued begin,] pair, [continued end,] child, bbox, end
        if (rest) {
            EXPECT_EQ(lines[1], "__qw_continued_pairs: begin");
            EXPECT_EQ(lines[2], "qw.owner.source_id: 3");
            EXPECT_EQ(lines[3], "__qw_continued_pairs: end");
        }
    }
    // A continuation stays one when it is copied.
    const auto& rest = dynamic_cast<const MetaFlowable&>(*parts->rest);
    EXPECT_TRUE(dynamic_cast<const MetaFlowable&>(*rest.clone_box()).continued());
    EXPECT_TRUE(dynamic_cast<const MetaFlowable&>(*rest.derived_copy_76()).continued());
    EXPECT_FALSE(dynamic_cast<const MetaFlowable&>(*splittable.clone_box()).continued());
    // A refusal by the child comes back as a refusal, not as wrappers around nothing.
    EXPECT_FALSE(splittable.split(pts(100), pts(5)).has_value());
    // A copy must be the wrapper again and not the bare child.
    EXPECT_EQ(splittable.derived_copy_72()->type_name(), MetaFlowable::kTypeName);
    EXPECT_EQ(splittable.clone_box()->type_name(), MetaFlowable::kTypeName);
}

// Keeps the length its override copy was made with.
class LengthSeen final : public FlowableKind<LengthSeen> {
public:
    static constexpr std::string_view kTypeName = "test::LengthSeen";
    Pt length;
    // Leaves this object unchanged and returns a new one, so the test can read the exact value
    // that the wrapper passed down.
    FlowablePtr with_length_override(Pt value) const override {
        auto copy = std::make_unique<LengthSeen>();
        copy->length = value;
        return copy;
    }
};

TEST(MetaFlowable, WithLengthOverrideRaisesNegativeLengthsToZero) {
    const MetaFlowable meta(std::make_unique<LengthSeen>(), MetaPairs{{"k", "v"}});
    const FlowablePtr copy = meta.with_length_override(pts(-5));
    // The override has to return the child's copy wrapped again. Casting to a reference throws if
    // it is anything else, which fails the test.
    const auto& wrapped = dynamic_cast<const MetaFlowable&>(*copy);
    // The wrapper was asked for -5 and must have handed its child 0.
    EXPECT_EQ(dynamic_cast<const LengthSeen&>(wrapped.child()).length, Pt{});
}

TEST(MetaFlowable, MetaAttributesLayOuterValuesOverInnerOnes) {
    auto inner = std::make_unique<MetaFlowable>(child_of(1, 1), MetaPairs{{"qw.owner.id", "a"}, {"x", "1"}});
    const MetaFlowable outer(std::move(inner), MetaPairs{{"qw.owner.id", "b"}, {"k", "1"}});
    // The inner marker gives the id "a" and x. The outer one replaces the id with "b" and adds k,
    // while x survives because the outer marker does not name it.
    const MetaAttributes expected = {{"qw.owner.id", "b"}, {"x", "1"}, {"k", "1"}};
    EXPECT_EQ(outer.meta_attributes(), expected);
}

// The inner scope must close, its box included, before the outer box is recorded. Both boxes are 1
// by 1 pt, the child's measured size, although the draw offered 10 by 10.
TEST(MetaFlowable, NestedScopesNest) {
    auto inner = std::make_unique<MetaFlowable>(child_of(1, 1), MetaPairs{{"qw.owner.source_id", "in"}});
    const MetaFlowable outer(std::move(inner), MetaPairs{{"qw.owner.source_id", "out"}});
    Canvas canvas(pts(600), pts(800));
    outer.draw(canvas, Pt{}, Pt{}, pts(10), pts(10));
    const std::vector<std::string> expected = {
        "__qw_diag_scope_begin: flowable", "qw.owner.source_id: out", "__qw_diag_scope_begin: flowable",
        "qw.owner.source_id: in",          "child: 0 0 10000 10000",  "__qw_bbox: 0,0,1000,1000",
        "__qw_diag_scope_end: flowable",   "__qw_bbox: 0,0,1000,1000", "__qw_diag_scope_end: flowable"};
    EXPECT_EQ(meta_lines(canvas), expected);
}

// ---- running elements ----

std::vector<quirewell::core::DrawCommand> draw_marker(const RunningElementMarkerFlowable& marker, double avail_w) {
    Canvas canvas(pts(600), pts(800));
    marker.draw(canvas, pts(33), pts(44), pts(avail_w), pts(55));
    return canvas.commands().list();
}

TEST(RunningElementMarker, RecordsAFormAndItsMarkers) {
    const RunningElementMarkerFlowable marker(BreakProperties{}, child_of(30, 12), "header",
                                              MetaPairs{{"chapter", "One"}, {"title", "T"}});
    // The marker takes no room on the page and cannot be split, so it does not disturb the flow it
    // stands in.
    EXPECT_EQ(marker.wrap(pts(100), pts(100)), Size{});
    EXPECT_FALSE(marker.split(pts(100), pts(100)).has_value());
    EXPECT_TRUE(marker.is_running_element_marker());
    const auto commands = draw_marker(marker, 200);
    // One form, one running-element fact and one named string for each of the two pairs, in that
    // order.
    ASSERT_EQ(commands.size(), 4u);
    const auto* form = commands[0].get_if<quirewell::core::cmd::DefineForm>();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->width, pts(200));  // no natural width: the available width
    // The height is the child's own 12, not the 55 that draw_marker offers.
    EXPECT_EQ(form->height, pts(12));
    // The child's drawing goes into the form and not onto the page, so none of it appears among
    // the four commands.
    ASSERT_EQ(form->commands.size(), 1u);
    // The name can be worked out again from what the form records, so it depends on nothing
    // outside the form and the element's name.
    EXPECT_EQ(form->resource_id,
              running_element_form_name("header", pts(200), pts(12), std::span(form->commands)));
    EXPECT_EQ(form->resource_id.rfind("css-running-", 0), 0u);
    EXPECT_EQ(form->resource_id.size(), 12u + 16u);
    namespace fact = quirewell::core::fact;
    const auto* running = quirewell::core::page_fact_if<fact::RunningElement>(commands[1]);
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(running->name, "header");
    // The fact refers to its form by resource id, so the two must agree exactly for the form to be
    // found.
    EXPECT_EQ(running->form, form->resource_id);
    const auto* chapter = quirewell::core::page_fact_if<fact::NamedString>(commands[2]);
    ASSERT_NE(chapter, nullptr);
    EXPECT_EQ(chapter->name, "chapter");
    const auto* title = quirewell::core::page_fact_if<fact::NamedString>(commands[3]);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->value, "T");
}

// Forms with different content must not share a name, so every input has to reach the hash.
TEST(RunningElementMarker, FormNameFollowsNameSizeAndContent) {
    // The hash input written out by hand: name bytes, then width and height as little-endian thousandths.
    quirewell::core::Fnv1a64 by_hand;
    by_hand.add("h");
    by_hand.add_le64(200000);
    by_hand.add_le64(12000);
    // With no commands, nothing follows the two sizes in the hash, not even a count of zero.
    EXPECT_EQ(running_element_form_name("h", pts(200), pts(12), {}),
              "css-running-" + quirewell::core::hex16(by_hand.value()));

    const std::string base = running_element_form_name("h", pts(200), pts(12), {});
    // From here on, one input at a time differs from the base: the name, the width, the height and
    // then the content.
    EXPECT_NE(running_element_form_name("g", pts(200), pts(12), {}), base);
    EXPECT_NE(running_element_form_name("h", pts(201), pts(12), {}), base);
    EXPECT_NE(running_element_form_name("h", pts(200), pts(13), {}), base);
    const std::vector<quirewell::core::DrawCommand> one = {quirewell::core::cmd::Meta{"a", "b"}};
    EXPECT_NE(running_element_form_name("h", pts(200), pts(12), one), base);
}

TEST(RunningElementMarker, SameFormOnEveryThread) {
    const RunningElementMarkerFlowable marker(BreakProperties{}, child_of(30, 12), "footer", MetaPairs{});
    // Drawn on the test's own thread first, as the name every worker has to arrive at.
    const std::string expected =
        draw_marker(marker, 150)[0].get_if<quirewell::core::cmd::DefineForm>()->resource_id;
    // The values are not used; only the number of jobs matters, 16 of them for 4 workers.
    const std::vector<int> jobs(16);
    const std::vector<std::string> names = quirewell::parallel::with_worker_count(4, [&] {
        return quirewell::parallel::parallel_chunk_map(std::span<const int>(jobs), [&](std::size_t, const int&) {
            // All the jobs draw the same marker at once, each into a canvas of its own, so drawing
            // must not change the marker.
            return draw_marker(marker, 150)[0].get_if<quirewell::core::cmd::DefineForm>()->resource_id;
        });
    });
    EXPECT_EQ(names.size(), 16u);
    for (const std::string& name : names) EXPECT_EQ(name, expected);
}

// An empty form is not recorded, and the facts go with it: the pair given to the zero-width marker
// leaves no named string either.
TEST(RunningElementMarker, RecordsNothingWithoutAWidthOrHeight) {
    const RunningElementMarkerFlowable zero_width(BreakProperties{}, child_of(30, 12), "h", MetaPairs{{"a", "b"}});
    EXPECT_TRUE(draw_marker(zero_width, 0).empty());
    const RunningElementMarkerFlowable zero_height(BreakProperties{}, child_of(30, 0), "h", MetaPairs{});
    EXPECT_TRUE(draw_marker(zero_height, 100).empty());
    auto natural = child_of(30, 12);
    // A natural width takes the place of the available one. With 0 available the form is still
    // recorded, 40 pt wide.
    natural->natural = pts(40);
    const RunningElementMarkerFlowable sized(BreakProperties{}, std::move(natural), "h", MetaPairs{});
    EXPECT_EQ(draw_marker(sized, 0)[0].get_if<quirewell::core::cmd::DefineForm>()->width, pts(40));
}

// kind_cast answers the exact kind of a flowable seen through its base, for every kind asked, and a clone keeps
// its kind: the layout walks tell wrappers, floats and boxes apart with it.
TEST(KindCast, ExactKindThroughTheBase) {
    // The position in this list stands for the kind: 0 spacer, 1 meta, 2 float, 3 container. The
    // checks below compare the index with it.
    std::vector<FlowablePtr> made;
    made.push_back(std::make_unique<Spacer>(pts(1), BreakProperties{}));
    // Wrappers are given a spacer inside on purpose, since the answer must be the wrapper's kind
    // and not that of its content.
    made.push_back(std::make_unique<MetaFlowable>(std::make_unique<Spacer>(pts(1), BreakProperties{}), MetaPairs{}));
    made.push_back(
        std::make_unique<FloatFlowable>(std::make_unique<Spacer>(pts(1), BreakProperties{}), FloatSide::Left));
    std::vector<FlowablePtr> children;
    children.push_back(std::make_unique<Spacer>(pts(1), BreakProperties{}));
    made.push_back(std::make_unique<ContainerFlowable>(std::move(children), pts(12), pts(12)));
    for (std::size_t i = 0; i < made.size(); ++i) {
        // The clone is released from its owner so that original and clone can go through the same
        // checks as plain pointers. It has to be deleted by hand at the end of its round.
        for (const Flowable* f : {made[i].get(), made[i]->clone_box().release()}) {
            SCOPED_TRACE(std::string(f->type_name()));
            EXPECT_EQ(kind_cast<Spacer>(f) != nullptr, i == 0);
            EXPECT_EQ(kind_cast<MetaFlowable>(f) != nullptr, i == 1);
            EXPECT_EQ(kind_cast<FloatFlowable>(f) != nullptr, i == 2);
            EXPECT_EQ(kind_cast<ContainerFlowable>(f) != nullptr, i == 3);
            // Only the clone is deleted here; the original still belongs to the list.
            if (f != made[i].get()) delete f;
        }
    }
    // A null flowable gives null, so callers need no check of their own before asking.
    EXPECT_EQ(kind_cast<Spacer>(static_cast<const Flowable*>(nullptr)), nullptr);
    const auto* meta = kind_cast<MetaFlowable>(made[1].get());
    ASSERT_NE(meta, nullptr);
    // To reach what a wrapper holds, a caller has to step to its child and ask again.
    EXPECT_NE(kind_cast<Spacer>(&meta->child()), nullptr);
}

}  // namespace
