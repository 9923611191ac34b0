/*
 * Checks how a container answers the questions that decide where it may be cut: which footnotes it
 * carries, whether it counts as one unbreakable piece, whether its flow content fits above a cut
 * through a fixed height, and how it splits in front of a line that calls a footnote. Small
 * builders make columns of stub children with set heights, and the tests change single fields
 * before asking. Such changes must come before the box is first queried, because it keeps what it
 * has computed. The split tests then look inside both pieces and compare their children and edges
 * with those of the uncut box.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "container_stubs.h"
#include "flowable/container_flowable.h"

namespace {

using namespace quirewell::flowable;
using namespace quirewell::flowable::testing;
using quirewell::core::CalcLength;

// The cast is unchecked, so the caller must know that the piece is a container.
const ContainerFlowable& as_container(const FlowablePtr& f) { return static_cast<const ContainerFlowable&>(*f); }

// The children are reachable only as const through the container, and the cast lets a test set
// them up in place. It must be used on stub children, as the type is not checked, and before the
// container is first asked for anything it keeps.
StubChild& child_at(ContainerFlowable& c, std::size_t i) {
    return const_cast<StubChild&>(static_cast<const StubChild&>(*c.children[i]));
}

std::vector<std::string> names_of(std::span<const FlowablePtr> list) {
    std::vector<std::string> out;
    // Children of another type are skipped without a sign, so the result can be shorter than the
    // list. Tests with nested containers check the number of children separately.
    for (const FlowablePtr& f : list) {
        if (const auto* s = dynamic_cast<const StubChild*>(f.get())) out.push_back(s->name);
    }
    return out;
}

std::vector<std::string> note_names(const FootnoteList& notes) {
    std::vector<std::string> out;
    // Expects each note body to be a stub, as built by note() below.
    for (const FootnoteEntry& e : notes) out.push_back(static_cast<const StubChild&>(*e.body).name);
    return out;
}

FootnoteEntry note(std::string name, FootnotePolicy policy = FootnotePolicy::Auto) {
    FootnoteEntry e;
    e.body = stub(std::move(name), 10);
    e.policy = policy;
    return e;
}

ContainerFlowable column(std::initializer_list<double> heights) {
    std::vector<std::unique_ptr<StubChild>> v;
    char name = 'a';
    // The children are named a, b, c and so on in the order of the heights, and the tests refer to
    // them by these names.
    for (const double h : heights) v.push_back(stub(std::string(1, name++), h));
    return container(kids(std::move(v)));
}

// ---- footnotes ----

TEST(ContainerFootnotes, EveryChildInDocumentOrder) {
    EXPECT_TRUE(container().footnotes().empty());
    EXPECT_TRUE(column({10, 10, 10, 10}).footnotes().empty());
    // The notes go in before the box is first asked: a built box keeps its count, so its children never change.
    ContainerFlowable c = column({10, 10, 10, 10});
    child_at(c, 1).notes.push_back(note("n1"));
    child_at(c, 1).notes.push_back(note("n2"));
    child_at(c, 3).notes.push_back(note("n3"));
    child_at(c, 3).out_of_flow = true;  // out-of-flow children count as well
    EXPECT_EQ(note_names(c.footnotes()), (std::vector<std::string>{"n1", "n2", "n3"}));

    // Nested containers answer recursively; the entries are copies, the children keep theirs.
    std::vector<FlowablePtr> outer_children;
    outer_children.push_back(stub("x", 5));
    // The clone is taken after the notes were added, so it carries n1 to n3 into the outer box.
    // The original must still answer with three notes afterwards.
    outer_children.push_back(c.boxed_clone_with_fresh_cache());
    ContainerFlowable outer = container(std::move(outer_children));
    // Set before the outer box is first asked for its footnotes, since its count is kept from then
    // on.
    child_at(outer, 0).notes.push_back(note("n0"));
    EXPECT_EQ(note_names(outer.footnotes()), (std::vector<std::string>{"n0", "n1", "n2", "n3"}));
    EXPECT_EQ(c.footnotes().size(), 3u);
}

// ---- is_monolithic ----

TEST(ContainerMonolithic, EmptyBoxFollowsItsHeight) {
    // An empty box is unbreakable when its height does not depend on a percentage. A calc with a
    // zero percentage counts as a plain length, while 5% does not. NaN is not equal to zero, so
    // that calc is treated like one with a real percentage.
    const struct {
        const char* name;
        CssLength height;
        bool monolithic;
    } rows[] = {{"100pt", abs_len(100), true},
                {"2em", CssLength::em(2), true},
                {"min-content", CssLength::MinContent{}, true},
                {"calc(10pt + 0%)", CssLength::Calc{CalcLength{pts(10), 0.0f}}, true},
                {"auto", CssLength::Auto{}, false},
                {"50%", CssLength::percent(0.5f), false},
                {"inherit", CssLength::Inherit{}, false},
                {"initial", CssLength::Initial{}, false},
                {"calc(10pt + 5%)", CssLength::Calc{CalcLength{pts(10), 0.05f}}, false},
                {"calc with NaN", CssLength::Calc{CalcLength{pts(10), std::nanf("")}}, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ContainerFlowable c = container();
        c.height = row.height;
        EXPECT_EQ(c.is_monolithic(), row.monolithic);
    }
}

// The rule is exactly one in-flow child, itself unbreakable. Positioned children and running
// markers are passed over wherever they stand, but they do not make a box unbreakable on their
// own.
TEST(ContainerMonolithic, OneMonolithicInFlowChild) {
    enum Kind { Image, Paragraph, Positioned, RunningMarker };
    const struct {
        const char* name;
        std::vector<Kind> children;
        bool monolithic;
    } rows[] = {{"image", {Image}, true},
                {"image and positioned box", {Image, Positioned}, true},
                {"positioned box then image", {Positioned, Image}, true},
                {"running marker beside the image", {RunningMarker, Image, RunningMarker}, true},
                {"two images", {Image, Image}, false},
                {"only out-of-flow children", {Positioned, Positioned}, false},
                {"only a running marker", {RunningMarker}, false},
                {"a paragraph that can split", {Paragraph}, false},
                {"image then paragraph", {Image, Paragraph}, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::unique_ptr<StubChild>> v;
        for (const Kind k : row.children) {
            auto child = stub("c", 20);
            child->monolithic = k == Image;
            child->out_of_flow = k == Positioned;
            child->running_marker = k == RunningMarker;
            v.push_back(std::move(child));
        }
        ContainerFlowable c = container(kids(std::move(v)));
        // With no children at all, this height would make the box unbreakable. The rows holding
        // just positioned children or a running marker expect false, which shows that the rule for
        // empty boxes looks at the whole child list and not at the in-flow part.
        c.height = abs_len(5);  // the box's own height plays no part once it has children
        EXPECT_EQ(c.is_monolithic(), row.monolithic);
    }
}

// ---- content_fits_fixed_height ----

// A 100 pt content box with 10 pt paddings and 5 pt margins: outer height 130, content box from 15 to 115;
// children of 40 and 20 pt (flow content 60).
ContainerFlowable fixed_box() {
    // The default 10 pt padding and 5 pt margin put 15 pt above the content, so the flow content
    // ends at 15 + 60 = 75.
    ContainerFlowable c = column({40, 20});
    c.height = abs_len(100);
    c.padding = all_sides(10);
    c.margin = all_sides(5);
    return c;
}

// The answer is true from 75, where the flow content just fits, up to but not including 115, where
// the content box ends. From 115 on the cut no longer falls inside the content box, so the answer
// is false even though the content would fit.
TEST(ContainerFixedHeightFit, WhereTheCutFalls) {
    const struct {
        const char* name;
        double avail;
        bool fits;
    } rows[] = {{"whole box fits", 130, false},
                {"cut at the bottom of the content box", 115, false},
                {"cut below the content box", 129, false},
                {"space above equals the flow content", 75, true},
                {"one thousandth short of the flow content", 74.999, false},
                {"room for the flow content and more", 100, true},
                {"cut at the top of the content box", 15, false},
                {"cut in the top padding", 10, false},
                {"cut inside the flow content", 50, false}};
    const ContainerFlowable c = fixed_box();
    // Guards the numbers in the table: 100 + 20 + 10 = 130. If the outer height were different,
    // the rows would test other cuts than their names say.
    ASSERT_EQ(c.wrap(pts(300), kIndefiniteHeight).height, pts(130));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(c.content_fits_fixed_height(pts(300), pts(row.avail)), row.fits);
    }
}

// The unchanged box fits at 75, as the table above shows, so each false here comes from the one
// field that the row changes.
TEST(ContainerFixedHeightFit, Refusals) {
    const struct {
        const char* name;
        void (*change)(ContainerFlowable&);
    } rows[] = {{"height auto", [](ContainerFlowable& c) { c.height = CssLength::Auto{}; }},
                {"height 50%", [](ContainerFlowable& c) { c.height = CssLength::percent(0.5f); }},
                {"overflow-x hidden", [](ContainerFlowable& c) { c.overflow_x = 1; }},
                {"overflow-y scroll", [](ContainerFlowable& c) { c.overflow_y = 2; }},
                {"decoration clone", [](ContainerFlowable& c) { c.decorate_each_fragment = true; }},
                {"containing block", [](ContainerFlowable& c) { c.absolute_containing_block = true; }},
                {"out-of-flow child", [](ContainerFlowable& c) { child_at(c, 1).out_of_flow = true; }}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ContainerFlowable c = fixed_box();
        row.change(c);
        EXPECT_FALSE(c.content_fits_fixed_height(pts(300), pts(75)));
    }
}

// The content box runs from 10 to 110 and both ends are excluded: a cut exactly on either edge
// does not pass through it.
TEST(ContainerFixedHeightFit, EmptyBoxFitsAnyCutInsideItsContentBox) {
    ContainerFlowable c = container();
    c.height = abs_len(100);
    c.padding = all_sides(10);
    c.decorate_each_fragment = true;  // no content to keep together: the clone flag does not matter
    EXPECT_TRUE(c.content_fits_fixed_height(pts(300), pts(11)));
    EXPECT_TRUE(c.content_fits_fixed_height(pts(300), pts(109.999)));
    EXPECT_FALSE(c.content_fits_fixed_height(pts(300), pts(10)));
    EXPECT_FALSE(c.content_fits_fixed_height(pts(300), pts(110)));
}

// ---- without_footnotes ----

// Children a, b, c of 30 pt; b carries a line-policy note and can be cut 10 pt in, in front of the calling line.
ContainerFlowable noted_box() {
    // Sizes, break codes and the eight radii are all set to telling values, so that a piece which
    // keeps or loses the wrong one is noticed.
    ContainerFlowable c = column({30, 30, 30});
    child_at(c, 1).notes.push_back(note("n", FootnotePolicy::Line));
    child_at(c, 1).cut_before_note = pts(10);
    c.height = abs_len(300);
    c.min_height = abs_len(200);
    c.max_height = abs_len(400);
    c.margin = all_sides(4);
    c.border_width = all_sides(2);
    c.padding = all_sides(6);
    c.cold().border_radius = {abs_len(1), abs_len(2), abs_len(3), abs_len(4), abs_len(5), abs_len(6), abs_len(7),
                       abs_len(8)};
    c.own_break_properties = breaks_of(BreakCode::Page, BreakCode::Page);
    c.set_min_outer_height(pts(50));
    c.fragment_geometry = FragmentGeometry{};
    return c;
}

// The cut falls in b, the first child with a footnote. Its upper part b.1 closes the first piece,
// and b.2 opens the rest and takes the note along, so the note lands in the same piece as the line
// that calls it.
TEST(ContainerWithoutFootnotes, CutsInsideTheFirstChildWithFootnotes) {
    const ContainerFlowable c = noted_box();
    const SplitResult parts = c.without_footnotes(pts(300));
    ASSERT_TRUE(parts);
    const ContainerFlowable& first = as_container(parts->fits);
    const ContainerFlowable& rest = as_container(parts->rest);
    EXPECT_EQ(names_of(first.children), (std::vector<std::string>{"a", "b.1"}));
    EXPECT_EQ(names_of(rest.children), (std::vector<std::string>{"b.2", "c"}));
    EXPECT_TRUE(first.footnotes().empty());
    EXPECT_EQ(note_names(rest.footnotes()), (std::vector<std::string>{"n"}));

    // Both pieces lose the fixed sizes. With the height of 300 kept, each piece would claim the
    // height of the whole box again.
    for (const ContainerFlowable* piece : {&first, &rest}) {
        EXPECT_TRUE(piece->height.is<CssLength::Auto>());
        EXPECT_TRUE(piece->min_height.is<CssLength::Auto>());
        EXPECT_TRUE(piece->max_height.is<CssLength::Auto>());
        EXPECT_FALSE(piece->min_outer_height());
        EXPECT_FALSE(piece->fragment_geometry);
        // Each piece needs a cache of its own. In a shared one, sizes measured for the uncut box
        // or the other piece could be returned for this one.
        EXPECT_NE(piece->layout_cache, c.layout_cache);
    }
    EXPECT_NE(first.layout_cache, rest.layout_cache);
    // The forced breaks belong to the outer ends of the box: the one before goes with the first
    // piece, the one after with the rest. If both pieces kept both codes, a page break would be
    // forced at the cut itself.
    EXPECT_EQ(first.own_break_properties->break_before, BreakCode::Page);
    EXPECT_EQ(first.own_break_properties->break_after, BreakCode::Auto);
    EXPECT_EQ(rest.own_break_properties->break_before, BreakCode::Auto);
    EXPECT_EQ(rest.own_break_properties->break_after, BreakCode::Page);

    // Slice mode: the first piece loses its bottom edge, the rest its top edge.
    EXPECT_EQ(first.margin, sides(4, 4, 0, 4));
    EXPECT_EQ(first.border_width, sides(2, 2, 0, 2));
    EXPECT_EQ(first.padding, sides(6, 6, 0, 6));
    EXPECT_EQ(first.cold().border_radius, (std::array<CssLength, 8>{abs_len(1), abs_len(2), abs_len(0), abs_len(0),
                                                             abs_len(5), abs_len(6), abs_len(0), abs_len(0)}));
    EXPECT_EQ(rest.margin, sides(0, 4, 4, 4));
    EXPECT_EQ(rest.border_width, sides(0, 2, 2, 2));
    EXPECT_EQ(rest.padding, sides(0, 6, 6, 6));
    EXPECT_EQ(rest.cold().border_radius, (std::array<CssLength, 8>{abs_len(0), abs_len(0), abs_len(3), abs_len(4),
                                                            abs_len(0), abs_len(0), abs_len(7), abs_len(8)}));

    // The container itself is unchanged.
    EXPECT_EQ(names_of(c.children), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(c.margin, all_sides(4));
    EXPECT_EQ(c.height, abs_len(300));
}

// In clone mode both pieces keep all four sides and all eight radii, but the fixed height is still
// dropped.
TEST(ContainerWithoutFootnotes, CloneModeKeepsEveryDecoration) {
    ContainerFlowable c = noted_box();
    c.decorate_each_fragment = true;
    const SplitResult parts = c.without_footnotes(pts(300));
    ASSERT_TRUE(parts);
    for (const FlowablePtr* piece : {&parts->fits, &parts->rest}) {
        const ContainerFlowable& p = as_container(*piece);
        EXPECT_EQ(p.margin, all_sides(4));
        EXPECT_EQ(p.border_width, all_sides(2));
        EXPECT_EQ(p.padding, all_sides(6));
        EXPECT_EQ(p.cold().border_radius, c.cold().border_radius);
        EXPECT_TRUE(p.height.is<CssLength::Auto>());
    }
}

// The first entry of the first child that has footnotes decides, and only the line policy leads to
// a cut. A later line-policy note does not help once an auto or block entry comes before it.
TEST(ContainerWithoutFootnotes, NoCut) {
    const struct {
        const char* name;
        void (*change)(ContainerFlowable&);
    } rows[] = {{"overflow hidden", [](ContainerFlowable& c) { c.overflow_y = 1; }},
                {"no footnotes", [](ContainerFlowable& c) { child_at(c, 1).notes.clear(); }},
                {"first entry auto, second line",
                 [](ContainerFlowable& c) {
                     // Inserted in front, so the line-policy note is still there but is now the
                     // second entry.
                     child_at(c, 1).notes.insert(child_at(c, 1).notes.begin(), note("auto"));
                 }},
                {"first entry block", [](ContainerFlowable& c) { child_at(c, 1).notes[0].policy = FootnotePolicy::Block; }},
                {"the child cannot be cut", [](ContainerFlowable& c) { child_at(c, 1).cut_before_note.reset(); }},
                {"an earlier child's auto note decides",
                 [](ContainerFlowable& c) { child_at(c, 0).notes.push_back(note("early")); }}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ContainerFlowable c = noted_box();
        row.change(c);
        EXPECT_FALSE(c.without_footnotes(pts(300)));
    }
    EXPECT_FALSE(container().without_footnotes(pts(300)));
}

TEST(ContainerWithoutFootnotes, ChildGetsTheContentWidth) {
    // A nested container: the inner one is cut in front of its child's note, at the outer content width.
    ContainerFlowable inner = noted_box();
    // The outer box has no notes in its own stub child. It finds the note in the nested container
    // and asks that container to cut itself, so both levels are split at the same line.
    std::vector<FlowablePtr> outer_children;
    outer_children.push_back(stub("top", 10));
    outer_children.push_back(inner.boxed_clone_with_fresh_cache());
    ContainerFlowable outer = container(std::move(outer_children));
    outer.padding = all_sides(20);
    const SplitResult parts = outer.without_footnotes(pts(300));
    ASSERT_TRUE(parts);
    const ContainerFlowable& first = as_container(parts->fits);
    // The count has to hold before children[1] is read. The first piece holds "top" and the upper
    // part of the inner box, and the rest holds just the lower part.
    ASSERT_EQ(first.children.size(), 2u);
    EXPECT_EQ(names_of(as_container(first.children[1]).children), (std::vector<std::string>{"a", "b.1"}));
    const ContainerFlowable& rest = as_container(parts->rest);
    ASSERT_EQ(rest.children.size(), 1u);
    EXPECT_EQ(names_of(as_container(rest.children[0]).children), (std::vector<std::string>{"b.2", "c"}));
}

}  // namespace
