/*
 * Checks that footnotes read or measured a piece at a time agree with the same work done on whole
 * lists. One group reads notes from the front of a nested box and stops on a condition, one adds
 * entries to a running meter, and one reads a child's notes only as far as a height limit needs.
 * The helpers build stub children whose notes carry names, so a test can tell which entries were
 * read and in what order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container_stubs.h"
#include "flowable/container_flowable.h"
#include "flowable/footnote_measure.h"
#include "flowable/footnote_prefix.h"

namespace quirewell::flowable::footnote_prefix_test {
namespace {

using testing::pts;
using testing::StubChild;

// The body is a StubChild that holds the name, which prefix_names() relies on when it casts bodies
// back.
FootnoteEntry prefix_note(std::string name, double height, FootnoteDisplay display = FootnoteDisplay::Block) {
    FootnoteEntry e;
    auto body = StubChild::make(std::move(name), pts(height), pts(120));
    body->natural = pts(120);
    e.body = std::move(body);
    e.display = display;
    return e;
}

// Each note is 10 pt high, so a run of k block notes from this helper stands for 10k pt in the
// limits below.
std::unique_ptr<StubChild> noted_stub(std::string name, std::vector<std::string> notes) {
    auto child = StubChild::make(std::move(name), pts(20));
    for (std::string& note : notes) child->notes.push_back(prefix_note(std::move(note), 10));
    return child;
}

// The static_cast holds only for entries whose body came from prefix_note(); a body of another
// type would be undefined behaviour.
std::vector<std::string> prefix_names(const FootnoteList& list) {
    std::vector<std::string> out;
    for (const FootnoteEntry& e : list) out.push_back(static_cast<const StubChild&>(*e.body).name);
    return out;
}

// a (n1), [b, c (n2, n3)], d (n4): notes in a nested box and in the children around it.
ContainerFlowable nested_notes() {
    std::vector<FlowablePtr> inner;
    inner.push_back(noted_stub("b", {}));
    inner.push_back(noted_stub("c", {"n2", "n3"}));
    std::vector<FlowablePtr> outer;
    outer.push_back(noted_stub("a", {"n1"}));
    outer.push_back(std::make_unique<ContainerFlowable>(testing::container(std::move(inner))));
    outer.push_back(noted_stub("d", {"n4"}));
    return testing::container(std::move(outer));
}

TEST(FootnotePrefix, ReadsTheEntriesFootnotesGivesFromTheFrontAndStopsWhenAsked) {
    const ContainerFlowable box = nested_notes();
    const std::vector<std::string> all = {"n1", "n2", "n3", "n4"};
    ASSERT_EQ(prefix_names(box.footnotes()), all);

    FootnoteList read;
    // The result tells whether the condition stopped the reading. One that is false throughout
    // lets the reader reach the end, so it answers false with the full list.
    EXPECT_FALSE(read_footnotes_until(box, read, [](const FootnoteList&) { return false; }));
    EXPECT_EQ(prefix_names(read), all);

    // Stopped inside the nested box: nothing after the third entry is read.
    read.clear();
    // The third entry is n3, the last note inside the nested box, so the stop has to carry out to
    // the outer box too, or n4 would follow.
    EXPECT_TRUE(read_footnotes_until(box, read, [](const FootnoteList& so_far) { return so_far.size() == 3; }));
    EXPECT_EQ(prefix_names(read), (std::vector<std::string>{"n1", "n2", "n3"}));

    const std::optional<FootnoteEntry> first = first_footnote(box);
    ASSERT_TRUE(first);
    EXPECT_EQ(static_cast<const StubChild&>(*first->body).name, "n1");
    // children[1] is the nested box. Its first child, b, has no notes, so the search has to move
    // on to c and find n2.
    const std::optional<FootnoteEntry> inner_first = first_footnote(*box.children[1]);
    ASSERT_TRUE(inner_first);
    EXPECT_EQ(static_cast<const StubChild&>(*inner_first->body).name, "n2");
    EXPECT_FALSE(first_footnote(*noted_stub("plain", {})));

    // A box whose tally says it has none answers none, as footnotes() does.
    const ContainerFlowable counted_out = nested_notes();
    // The children still hold four notes; only the tally changes, which shows that it is consulted
    // before the children.
    counted_out.set_footnote_count(0);
    EXPECT_FALSE(first_footnote(counted_out));
}

TEST(FootnoteMeter, EachStepMeasuresWhatTheWholeListMeasures) {
    FootnoteList entries;
    entries.push_back(prefix_note("block", 14));
    entries.push_back(prefix_note("inline-1", 9, FootnoteDisplay::Inline));
    entries.push_back(prefix_note("inline-2", 12, FootnoteDisplay::Inline));
    entries.push_back(prefix_note("compact-1", 8, FootnoteDisplay::Compact));
    entries.push_back(prefix_note("compact-2", 11, FootnoteDisplay::Compact));
    entries.push_back(prefix_note("block-2", 20));
    entries.push_back(prefix_note("compact-3", 6, FootnoteDisplay::Compact));
    // Separator, spacing and maximum are set on the first entry alone, so the meter has to take
    // them from there and keep them while later entries are added.
    entries.front().separator_visible = true;
    entries.front().separator_thickness = pts(1.5);
    entries.front().area_spacing = pts(4);
    for (const std::optional<Pt> maximum : {std::optional<Pt>(), std::optional<Pt>(pts(60))}) {
        SCOPED_TRACE(maximum ? "with a maximum" : "without a maximum");
        entries.front().area_max_height = maximum;
        // The meter accumulates, so each maximum starts with a new one.
        FootnoteMeter meter(pts(300));
        FootnoteList so_far;
        for (const FootnoteEntry& entry : entries) {
            meter.add(entry);
            // The list grows in step with the meter, so both cover the same entries at each
            // comparison, including the changes between block, inline and compact notes.
            so_far.push_back(entry);
            SCOPED_TRACE(so_far.size());
            EXPECT_EQ(meter.height(), footnotes_height(so_far, pts(300)));
            EXPECT_EQ(meter.measure(), footnote_measure(so_far, pts(300)));
            // Without a maximum the expected value is false at every step; with one, a height
            // equal to it already counts as reached.
            EXPECT_EQ(meter.at_maximum(), maximum && footnotes_height(so_far, pts(300)) >= *maximum);
        }
    }
}

TEST(FootnotePrefix, WeighsAChildsNotesOnlyUntilBothRoomsAreKnownToPassTheLimit) {
    // Ten block notes of 10 pt: the room alone after k entries is 10k, the growth after two placed ones too.
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) names.push_back("n" + std::to_string(i));
    const std::unique_ptr<StubChild> child = noted_stub("child", names);
    FootnoteList placed;
    placed.push_back(prefix_note("p0", 10));
    placed.push_back(prefix_note("p1", 10));
    struct Case {
        const char* label;
        double limit;
        std::optional<double> maximum;  // on the first note, placed or the child's
        bool after_placed;
        std::size_t read;
    };
    // Against 35 pt the heights run 10, 20, 30, 40, so the fourth note is the first past it;
    // against 40 pt the fourth only equals it and a fifth is read. A 25 pt maximum on the child's
    // first note is reached by the third, so reading ends there although 200 pt is never passed.
    // On the placed notes, which already take 20 pt, it leaves 5 pt of growth. Ten notes make 100
    // pt, so a 500 pt limit reads them all.
    const Case cases[] = {
        {"past 35 pt alone", 35, std::nullopt, false, 4},
        {"past 35 pt after two placed", 35, std::nullopt, true, 4},
        {"exactly at the limit is not past it", 40, std::nullopt, false, 5},
        {"the child's maximum reached first", 200, 25, false, 3},
        {"the placed notes' maximum holds the growth, the room alone still passes the limit", 35, 25, true, 4},
        {"a limit beyond every note", 500, std::nullopt, true, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FootnoteList before = c.after_placed ? placed : FootnoteList{};
        // The maximum is written into this copy, so the shared child stays without one for the
        // cases that follow.
        StubChild noted(*child);
        if (c.maximum) {
            (before.empty() ? noted.notes.front() : before.front()).area_max_height = pts(*c.maximum);
        }
        const FootnoteList own = footnotes_weighed_up_to(noted, before, pts(300), pts(c.limit));
        ASSERT_EQ(own.size(), c.read);
        EXPECT_EQ(prefix_names(own), std::vector<std::string>(names.begin(), names.begin() + c.read));
    }
}

}  // namespace
}  // namespace quirewell::flowable::footnote_prefix_test
