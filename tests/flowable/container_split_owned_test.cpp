#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "container_stubs.h"
#include "flowable/container_flowable.h"
#include "flowable/meta_flowable.h"

// The moving split (split_owned, split_taking, and split_taking_whole, whose box becomes its own rest) against
// the copying split: the same fragments, the same rest layout, and a refused split leaves the box whole. Also
// the layouts a container takes from an earlier one (another height; a rest fragment's from its box's) against
// the full child walk.

namespace {

using namespace quirewell::flowable;
using namespace quirewell::flowable::testing;

const ContainerFlowable& as_container(const FlowablePtr& f) { return static_cast<const ContainerFlowable&>(*f); }

// The children of `c` as a string: stub names, nested containers in brackets.
std::string shape(const ContainerFlowable& c) {
    std::string out;
    for (const FlowablePtr& child : c.children) {
        if (!out.empty()) out += ' ';
        if (const auto* s = dynamic_cast<const StubChild*>(child.get())) {
            out += s->name;
        } else if (const auto* inner = dynamic_cast<const ContainerFlowable*>(child.get())) {
            out += "[" + shape(*inner) + "]";
        } else {
            out += "?";
        }
    }
    return out;
}

std::unique_ptr<StubChild> margined(std::string name, double height, double top, double bottom) {
    auto s = stub(std::move(name), height);
    s->extents = PtPair{pts(top), pts(bottom)};
    return s;
}

ContainerFlowable column_of(std::vector<std::unique_ptr<StubChild>> children) {
    return container(kids(std::move(children)));
}

// The fields the split sets on a fragment, and its children.
void expect_same_fragment(const ContainerFlowable& copied, const ContainerFlowable& moved) {
    EXPECT_EQ(shape(copied), shape(moved));
    EXPECT_EQ(copied.margin, moved.margin);
    EXPECT_EQ(copied.border_width, moved.border_width);
    EXPECT_EQ(copied.padding, moved.padding);
    EXPECT_EQ(copied.cold().border_radius, moved.cold().border_radius);
    EXPECT_EQ(copied.height, moved.height);
    EXPECT_EQ(copied.min_height, moved.min_height);
    EXPECT_EQ(copied.min_outer_height(), moved.min_outer_height());
    EXPECT_EQ(copied.fragment_geometry, moved.fragment_geometry);
    EXPECT_EQ(copied.starts_at_sibling_break, moved.starts_at_sibling_break);
    EXPECT_EQ(copied.own_break_properties->break_before, moved.own_break_properties->break_before);
    EXPECT_EQ(copied.own_break_properties->break_after, moved.own_break_properties->break_after);
}

struct Case {
    const char* name;
    std::function<ContainerFlowable()> make;
    double avail_h;
    bool splits;
    const char* first;  // shape of the first fragment
    const char* rest;   // shape of the rest fragment
};

std::vector<Case> cases() {
    std::vector<Case> out;
    out.push_back({"plain column, cut between children",
                   [] {
                       std::vector<std::unique_ptr<StubChild>> v;
                       for (const char* n : {"a", "b", "c", "d", "e", "f"}) v.push_back(stub(n, 40));
                       return column_of(std::move(v));
                   },
                   100, true, "a b", "c d e f"});
    out.push_back({"collapsing margins, the rest begins with a whole child",
                   [] {
                       std::vector<std::unique_ptr<StubChild>> v;
                       v.push_back(margined("a", 50, 12, 10));
                       v.push_back(margined("b", 50, 10, 10));
                       v.push_back(margined("c", 50, 18, 4));
                       v.push_back(margined("d", 50, 2, 30));
                       v.push_back(margined("e", 50, -5, 10));
                       v.push_back(margined("f", 50, 10, 7));
                       return column_of(std::move(v));
                   },
                   120, true, "a b", "c d e f"});
    out.push_back({"cut inside a child, the rest begins with its second part",
                   [] {
                       std::vector<std::unique_ptr<StubChild>> v;
                       v.push_back(margined("a", 50, 5, 5));
                       v.push_back(margined("b", 80, 6, 9));
                       v.back()->split_at = pts(30);
                       v.push_back(margined("c", 50, 20, 3));
                       v.push_back(margined("d", 50, 1, 12));
                       return column_of(std::move(v));
                   },
                   90, true, "a b.1", "b.2 c d"});
    out.push_back({"bottom margin of the last child collapses through the box",
                   [] {
                       std::vector<std::unique_ptr<StubChild>> v;
                       v.push_back(stub("a", 60));
                       v.push_back(stub("b", 60));
                       v.push_back(margined("c", 60, 0, 25));
                       ContainerFlowable c = column_of(std::move(v));
                       c.margin = sides(8, 0, 4, 0);
                       return c;
                   },
                   100, true, "a", "b c"});
    out.push_back({"forced break before",
                   [] {
                       std::vector<std::unique_ptr<StubChild>> v;
                       v.push_back(stub("a", 20));
                       v.push_back(stub("b", 20));
                       v.back()->breaks = breaks_of(BreakCode::Page, BreakCode::Auto);
                       v.push_back(stub("c", 20));
                       v.push_back(stub("d", 20));
                       v.back()->breaks = breaks_of(BreakCode::Page, BreakCode::Auto);
                       v.push_back(stub("e", 20));
                       return column_of(std::move(v));
                   },
                   500, true, "a", "b c d e"});
    out.push_back({"forced break after, and one further on",
                   [] {
                       std::vector<std::unique_ptr<StubChild>> v;
                       v.push_back(stub("a", 20));
                       v.back()->breaks = breaks_of(BreakCode::Auto, BreakCode::Page);
                       v.push_back(stub("b", 20));
                       v.push_back(stub("c", 20));
                       v.back()->breaks = breaks_of(BreakCode::Auto, BreakCode::Left);
                       v.push_back(stub("d", 20));
                       v.push_back(stub("e", 20));
                       v.back()->breaks = breaks_of(BreakCode::Auto, BreakCode::Page);
                       return column_of(std::move(v));
                   },
                   500, true, "a", "b c d e"});
    out.push_back({"named pages change",
                   [] {
                       std::vector<std::unique_ptr<StubChild>> v;
                       v.push_back(stub("a", 20));
                       v.back()->breaks = breaks_of(BreakCode::Auto, BreakCode::Auto, 3);
                       v.push_back(stub("b", 20));
                       v.back()->breaks = breaks_of(BreakCode::Auto, BreakCode::Auto, 4);
                       v.push_back(stub("c", 20));
                       v.back()->breaks = breaks_of(BreakCode::Auto, BreakCode::Auto, 5);
                       v.push_back(stub("d", 20));
                       return column_of(std::move(v));
                   },
                   500, true, "a", "b c d"});
    out.push_back({"nested containers: the inner box is cut too",
                   [] {
                       std::vector<std::unique_ptr<StubChild>> inner;
                       for (const char* n : {"i1", "i2", "i3", "i4", "i5"}) inner.push_back(margined(n, 30, 4, 6));
                       auto box = std::make_unique<ContainerFlowable>(column_of(std::move(inner)));
                       box->margin = sides(10, 0, 10, 0);
                       std::vector<FlowablePtr> outer;
                       outer.push_back(stub("a", 40));
                       outer.push_back(std::move(box));
                       outer.push_back(margined("z", 30, 15, 0));
                       outer.push_back(stub("y", 30));
                       return container(std::move(outer));
                   },
                   130, true, "a [i1 i2 i3]", "[i4 i5] z y"});
    out.push_back({"nested container moved on whole",
                   [] {
                       std::vector<std::unique_ptr<StubChild>> inner;
                       inner.push_back(stub("i1", 30));
                       auto box = std::make_unique<ContainerFlowable>(column_of(std::move(inner)));
                       box->own_break_properties.edit().break_inside = BreakCode::Avoid;
                       std::vector<FlowablePtr> outer;
                       outer.push_back(stub("a", 80));
                       outer.push_back(std::move(box));
                       outer.push_back(stub("b", 30));
                       return container(std::move(outer));
                   },
                   100, true, "a", "[i1] b"});
    out.push_back({"a float in the box",
                   [] {
                       std::vector<std::unique_ptr<StubChild>> v;
                       v.push_back(stub("a", 40));
                       v.push_back(stub("fl", 70));
                       v.back()->float_side = 0;
                       v.push_back(stub("b", 40));
                       v.back()->clear = 0;
                       v.push_back(stub("c", 40));
                       v.push_back(stub("d", 40));
                       return column_of(std::move(v));
                   },
                   100, true, "a b fl", "c d"});
    out.push_back({"clearance after the cut",
                   [] {
                       std::vector<std::unique_ptr<StubChild>> v;
                       v.push_back(margined("a", 40, 5, 5));
                       v.push_back(margined("b", 40, 5, 5));
                       v.push_back(margined("c", 40, 5, 5));
                       v.push_back(margined("d", 40, 5, 5));
                       v.back()->clear = 2;
                       return column_of(std::move(v));
                   },
                   60, true, "a", "b c d"});
    out.push_back({"out-of-flow children: fixed, bottom-anchored and plain",
                   [] {
                       std::vector<std::unique_ptr<StubChild>> v;
                       v.push_back(stub("a", 40));
                       v.push_back(stub("fixed", 10));
                       v.back()->out_of_flow = true;
                       v.back()->fixed_position = true;
                       v.push_back(stub("b", 40));
                       v.push_back(stub("anchored", 10));
                       v.back()->out_of_flow = true;
                       v.back()->bottom_anchored = true;
                       v.push_back(stub("c", 40));
                       v.push_back(stub("abs", 10));
                       v.back()->out_of_flow = true;
                       return column_of(std::move(v));
                   },
                   70, true, "a fixed abs", "b c fixed anchored"});
    out.push_back({"min-height and border-box sizing",
                   [] {
                       std::vector<std::unique_ptr<StubChild>> v;
                       for (const char* n : {"a", "b", "c", "d"}) v.push_back(stub(n, 40));
                       ContainerFlowable c = column_of(std::move(v));
                       c.min_height = abs_len(400);
                       c.box_sizing = 1;
                       c.padding = sides(5, 0, 7, 0);
                       c.border_width = sides(2, 0, 3, 0);
                       return c;
                   },
                   100, true, "a b", "c d"});
    out.push_back({"clone mode",
                   [] {
                       std::vector<std::unique_ptr<StubChild>> v;
                       for (const char* n : {"a", "b", "c", "d"}) v.push_back(margined(n, 40, 3, 3));
                       ContainerFlowable c = column_of(std::move(v));
                       c.decorate_each_fragment = true;
                       c.padding = all_sides(4);
                       return c;
                   },
                   100, true, "a b", "c d"});
    out.push_back({"fixed height cut as a whole",
                   [] {
                       std::vector<std::unique_ptr<StubChild>> v;
                       v.push_back(stub("a", 30));
                       ContainerFlowable c = column_of(std::move(v));
                       c.height = abs_len(300);
                       return c;
                   },
                   100, true, "a", ""});
    out.push_back({"refused: everything fits",
                   [] {
                       std::vector<std::unique_ptr<StubChild>> v;
                       for (const char* n : {"a", "b"}) v.push_back(stub(n, 40));
                       return column_of(std::move(v));
                   },
                   100, false, "", ""});
    out.push_back({"refused: the first child neither fits nor splits",
                   [] {
                       std::vector<std::unique_ptr<StubChild>> v;
                       v.push_back(stub("a", 140));
                       v.push_back(stub("b", 20));
                       return column_of(std::move(v));
                   },
                   100, false, "", ""});
    out.push_back({"refused: a nested box whose only child does not fit",
                   [] {
                       std::vector<std::unique_ptr<StubChild>> inner;
                       inner.push_back(stub("i1", 140));
                       std::vector<FlowablePtr> outer;
                       outer.push_back(std::make_unique<ContainerFlowable>(column_of(std::move(inner))));
                       outer.push_back(stub("b", 20));
                       return container(std::move(outer));
                   },
                   100, false, "", ""});
    out.push_back({"refused: out-of-flow children only",
                   [] {
                       std::vector<std::unique_ptr<StubChild>> v;
                       v.push_back(stub("abs", 400));
                       v.back()->out_of_flow = true;
                       return column_of(std::move(v));
                   },
                   100, false, "", ""});
    return out;
}

TEST(ContainerSplitOwned, SameFragmentsAsTheCopyingSplit) {
    const Pt w = pts(300);
    for (const Case& row : cases()) {
        SCOPED_TRACE(row.name);
        const Pt h = pts(row.avail_h);
        ContainerFlowable original = row.make();
        // Pagination measures a box before it splits it; the split then finds that layout in the cache.
        original.wrap(w, h);
        const SplitResult copied = original.split(w, h);
        ContainerFlowable given_up = row.make();
        given_up.wrap(w, h);
        const std::string before = shape(given_up);
        const SplitResult moved = std::move(given_up).split_owned(w, h);
        // A box given up whole: the box itself becomes the rest.
        FlowablePtr whole = std::make_unique<ContainerFlowable>(row.make());
        whole->wrap(w, h);
        const Flowable* const box_address = whole.get();
        // A box of fixed height cut as a whole (its content ends in the first fragment) gets two new fragments.
        const bool cut_as_a_whole = has_fixed_height(as_container(whole).height);
        const SplitResult reused = split_taking_whole(whole, w, h);
        ASSERT_EQ(copied.has_value(), row.splits);
        ASSERT_EQ(moved.has_value(), row.splits);
        ASSERT_EQ(reused.has_value(), row.splits);
        // The copying split never changes the box.
        EXPECT_EQ(shape(original), before);
        if (!row.splits) {
            // A refused moving split leaves the box whole and usable.
            EXPECT_EQ(shape(given_up), before);
            EXPECT_EQ(given_up.wrap(w, h), original.wrap(w, h));
            EXPECT_EQ(given_up.layout(w, kIndefiniteHeight, true), original.layout(w, kIndefiniteHeight, true));
            ASSERT_EQ(whole.get(), box_address);
            EXPECT_EQ(shape(as_container(whole)), before);
            EXPECT_EQ(whole->wrap(w, h), original.wrap(w, h));
            continue;
        }
        EXPECT_EQ(whole == nullptr, !cut_as_a_whole);
        EXPECT_EQ(reused->rest.get() == box_address, !cut_as_a_whole);
        expect_same_fragment(as_container(copied->fits), as_container(reused->fits));
        expect_same_fragment(as_container(copied->rest), as_container(reused->rest));
        for (const Pt at : {h, pts(55), pts(1000), kIndefiniteHeight}) {
            SCOPED_TRACE(at.thousandths());
            const ContainerFlowable& rest = as_container(reused->rest);
            const ContainerFlowable& first = as_container(reused->fits);
            EXPECT_EQ(rest.layout_cached(w, at), as_container(copied->rest).layout(w, at, true));
            EXPECT_EQ(first.layout_cached(w, at), as_container(copied->fits).layout_cached(w, at));
        }
        const ContainerFlowable& copied_first = as_container(copied->fits);
        const ContainerFlowable& copied_rest = as_container(copied->rest);
        const ContainerFlowable& moved_first = as_container(moved->fits);
        const ContainerFlowable& moved_rest = as_container(moved->rest);
        EXPECT_EQ(shape(moved_first), row.first);
        EXPECT_EQ(shape(moved_rest), row.rest);
        expect_same_fragment(copied_first, moved_first);
        expect_same_fragment(copied_rest, moved_rest);
        // The rest's layout stored by the split, however it was made, is the one the child walk gives, and so
        // are its later layouts at other heights.
        for (const Pt at : {h, pts(55), pts(1000), kIndefiniteHeight}) {
            SCOPED_TRACE(at.thousandths());
            const ContainerLayout walked = moved_rest.layout(w, at, true);
            EXPECT_EQ(moved_rest.layout_cached(w, at), walked);
            EXPECT_EQ(copied_rest.layout_cached(w, at), walked);
            EXPECT_EQ(moved_first.layout_cached(w, at), copied_first.layout_cached(w, at));
        }
    }
}

TEST(ContainerSplitOwned, SplitTakingLeavesOtherKindsAndRefusalsWhole) {
    FlowablePtr leaf = stub("a", 100);
    static_cast<StubChild&>(*leaf).split_at = pts(40);
    SplitResult parts = split_taking(leaf, pts(300), pts(50));
    ASSERT_TRUE(parts);
    ASSERT_TRUE(leaf);  // an ordinary split copies: the flowable is untouched
    EXPECT_EQ(static_cast<const StubChild&>(*leaf).name, "a");

    std::vector<std::unique_ptr<StubChild>> v;
    v.push_back(stub("a", 140));
    v.push_back(stub("b", 20));
    FlowablePtr box = std::make_unique<ContainerFlowable>(column_of(std::move(v)));
    EXPECT_FALSE(split_taking(box, pts(300), pts(100)));
    EXPECT_EQ(shape(as_container(box)), "a b");
    // Still usable: a larger frame cuts it.
    parts = split_taking(box, pts(300), pts(150));
    ASSERT_TRUE(parts);
    EXPECT_EQ(shape(as_container(parts->fits)), "a");
    EXPECT_EQ(shape(as_container(parts->rest)), "b");
}

// A long column of children split page after page: every rest fragment's layout equals the walk's, and the
// children are moved, never copied (a copy would not be the same object).
TEST(ContainerSplitOwned, PageAfterPageMovesTheSameChildren) {
    std::vector<std::unique_ptr<StubChild>> v;
    std::vector<const Flowable*> identities;
    for (int i = 0; i < 60; ++i) {
        v.push_back(margined("p" + std::to_string(i), 20 + (i * 7) % 30, (i * 3) % 11, (i * 5) % 9));
        if (i % 9 == 4) v.back()->split_at = pts(10);
        identities.push_back(v.back().get());
    }
    FlowablePtr box = std::make_unique<ContainerFlowable>(column_of(std::move(v)));
    const Pt w = pts(300);
    const Pt h = pts(140);
    int pages = 0;
    for (;;) {
        box->wrap(w, h);
        SplitResult parts = split_taking(box, w, h);
        if (!parts) break;
        ++pages;
        const ContainerFlowable& rest = as_container(parts->rest);
        EXPECT_EQ(rest.layout_cached(w, h), rest.layout(w, h, true)) << "page " << pages;
        // Whole children later in the rest are the very objects the column started with.
        const Flowable* last = rest.children.back().get();
        EXPECT_EQ(last, identities.back());
        // The rest keeps the box's list: the slots of the children earlier pages took never outnumber the
        // children it still holds.
        EXPECT_LE(rest.children.dropped_slots(), rest.children.size()) << "page " << pages;
        box = std::move(parts->rest);
    }
    EXPECT_GT(pages, 10);
}

// Dropping children from the front keeps the others, in order, as the very objects they were; the dropped slots
// are cleared out once they outnumber the children held, and whatever was dropped without being taken is
// destroyed.
TEST(ChildList, DropFrontKeepsTheRestInOrderWithinTwiceItsSize) {
    std::vector<FlowablePtr> v;
    std::vector<const Flowable*> identities;
    for (int i = 0; i < 100; ++i) {
        v.push_back(stub("c" + std::to_string(i), 10));
        identities.push_back(v.back().get());
    }
    ChildList list(std::move(v));
    std::size_t first = 0;
    // (how many to take and drop; the number of children held afterwards)
    for (const std::size_t take : {3, 7, 1, 20, 9, 15, 30}) {
        SCOPED_TRACE(take);
        FlowablePtr taken = std::move(list[0]);  // the caller takes the first; the others are dropped with it
        EXPECT_EQ(taken.get(), identities[first]);
        list.drop_front(take);
        first += take;
        ASSERT_EQ(list.size(), identities.size() - first);
        EXPECT_LE(list.dropped_slots(), list.size());
        std::size_t i = first;
        for (const FlowablePtr& child : list) EXPECT_EQ(child.get(), identities[i++]);
        EXPECT_EQ(list.front().get(), identities[first]);
        EXPECT_EQ(list.back().get(), identities.back());
        EXPECT_EQ(std::span<const FlowablePtr>(list).size(), list.size());
    }
    list.push_back(stub("tail", 10));
    EXPECT_EQ(list.size(), identities.size() - first + 1);
    list.reserve(100);
    EXPECT_EQ(list.dropped_slots(), 0u);
    EXPECT_EQ(list.front().get(), identities[first]);
    list.truncate(2);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list.back().get(), identities[first + 1]);
}

// A list that drops its front and grows at its back in turn (a rest fragment that is given children again) keeps
// every child in order and its storage within twice the children held.
TEST(ChildList, DroppingAndPushingInTurnStaysInOrderAndBounded) {
    ChildList list;
    std::vector<const Flowable*> model;
    for (int i = 0; i < 40; ++i) {
        list.push_back(stub("c" + std::to_string(i), 10));
        model.push_back(list.back().get());
    }
    for (int round = 0; round < 500; ++round) {
        SCOPED_TRACE(round);
        const std::size_t drop = std::size_t(round % 3);
        list.drop_front(drop);
        model.erase(model.begin(), model.begin() + std::ptrdiff_t(drop));
        for (int k = 0; k < round % 4; ++k) {
            list.push_back(stub("r" + std::to_string(round), 10));
            model.push_back(list.back().get());
        }
        ASSERT_EQ(list.size(), model.size());
        EXPECT_LE(list.dropped_slots(), list.size());
        for (std::size_t i = 0; i < model.size(); ++i) ASSERT_EQ(list[i].get(), model[i]);
    }
}

// A list of one child holds it in place (a box around one line box allocates nothing more), and every operation reads
// the same through the change between one child and storage: growing from one, shrinking to one or none, a list
// made from a vector of one, a moved list, and a slot the caller emptied, which still counts as a child.
TEST(ChildList, OneChildInPlaceReadsAsAVector) {
    struct Step {
        const char* name;
        std::function<void(ChildList&, std::vector<const Flowable*>&)> run;
    };
    auto add = [](ChildList& list, std::vector<const Flowable*>& model) {
        list.push_back(stub("c" + std::to_string(model.size()), 10));
        model.push_back(list.back().get());
    };
    const std::vector<Step> steps = {
        {"push one", add},
        {"push a second", add},
        {"drop one of two", [](ChildList& list, std::vector<const Flowable*>& model) {
             list.drop_front(1);
             model.erase(model.begin());
         }},
        {"truncate to none", [](ChildList& list, std::vector<const Flowable*>& model) {
             list.truncate(0);
             model.clear();
         }},
        {"push after storage", add},
        {"clear", [](ChildList& list, std::vector<const Flowable*>& model) {
             list.clear();
             model.clear();
         }},
        {"push into a cleared list", add},
        {"reserve one", [](ChildList& list, std::vector<const Flowable*>&) { list.reserve(1); }},
        {"reserve three", [](ChildList& list, std::vector<const Flowable*>&) { list.reserve(3); }},
        {"push a second after reserving", add},
        {"assign a vector of one", [](ChildList& list, std::vector<const Flowable*>& model) {
             std::vector<FlowablePtr> v;
             v.push_back(stub("v", 10));
             model = {v.back().get()};
             list = std::move(v);
         }},
        {"move the list", [](ChildList& list, std::vector<const Flowable*>&) {
             ChildList moved(std::move(list));
             EXPECT_TRUE(list.empty());
             list = std::move(moved);
         }},
        {"take the child out", [](ChildList& list, std::vector<const Flowable*>& model) {
             FlowablePtr taken = std::move(list[0]);
             EXPECT_EQ(taken.get(), model[0]);
             model[0] = nullptr;
         }},
        {"drop the emptied one", [](ChildList& list, std::vector<const Flowable*>& model) {
             list.drop_front(1);
             model.clear();
         }},
        {"push again", add},
        {"truncate to one", [](ChildList& list, std::vector<const Flowable*>&) { list.truncate(1); }},
    };
    ChildList list;
    std::vector<const Flowable*> model;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.run(list, model);
        ASSERT_EQ(list.size(), model.size());
        EXPECT_EQ(list.empty(), model.empty());
        EXPECT_EQ(std::size_t(list.end() - list.begin()), model.size());
        EXPECT_EQ(std::span<const FlowablePtr>(list).size(), model.size());
        for (std::size_t i = 0; i < model.size(); ++i) {
            EXPECT_EQ(list[i].get(), model[i]);
            EXPECT_EQ(list.at(i).get(), model[i]);
        }
        if (!model.empty()) {
            EXPECT_EQ(list.front().get(), model.front());
            EXPECT_EQ(list.back().get(), model.back());
        }
        EXPECT_THROW((void)list.at(model.size()), std::out_of_range);
    }
}

// Story items come wrapped in metadata: split_taking sees through the wrapper, so the wrapped container still
// moves its children, both parts keep the wrapper's pairs, and a refusal leaves the wrapper and its box whole.
TEST(ContainerSplitOwned, WrappedContainerMovesItsChildrenToo) {
    std::vector<std::unique_ptr<StubChild>> v;
    v.push_back(stub("a", 100));
    v.push_back(stub("b", 60));
    v.push_back(stub("c", 60));
    const Flowable* c_identity = v.back().get();
    FlowablePtr wrapped = std::make_unique<MetaFlowable>(std::make_unique<ContainerFlowable>(column_of(std::move(v))),
                                                         MetaPairs{{std::string(quirewell::core::kReadingLayoutKey), "block"}});
    const auto inner = [](const FlowablePtr& f) -> const ContainerFlowable& {
        return static_cast<const ContainerFlowable&>(static_cast<const MetaFlowable&>(*f).child());
    };
    EXPECT_FALSE(split_taking(wrapped, pts(300), pts(50)));
    EXPECT_EQ(shape(inner(wrapped)), "a b c");

    SplitResult parts = split_taking(wrapped, pts(300), pts(170));
    ASSERT_TRUE(parts);
    EXPECT_EQ(shape(inner(parts->fits)), "a b");
    EXPECT_EQ(shape(inner(parts->rest)), "c");
    EXPECT_EQ(inner(parts->rest).children.back().get(), c_identity);
    for (const FlowablePtr* part : {&parts->fits, &parts->rest}) {
        const auto& meta = static_cast<const MetaFlowable&>(**part);
        ASSERT_EQ(meta.pairs().size(), 1u);
        EXPECT_EQ(meta.pairs()[0].second, "block");
    }
}

// A container asked for a new height reuses its last layout when its children get the same room; the answer is
// the walk's.
TEST(ContainerLayoutReuse, AnotherHeightGivesTheWalksAnswer) {
    struct Row {
        const char* name;
        std::function<void(ContainerFlowable&)> adjust;
    };
    const Row rows[] = {
        {"auto height", [](ContainerFlowable&) {}},
        {"percent min-height", [](ContainerFlowable& c) { c.min_height = CssLength::percent(0.5f); }},
        {"percent max-height", [](ContainerFlowable& c) { c.max_height = CssLength::percent(0.1f); }},
        {"fixed height", [](ContainerFlowable& c) { c.height = abs_len(90); }},
        {"percent height", [](ContainerFlowable& c) { c.height = CssLength::percent(0.5f); }},
        {"forced breaks", [](ContainerFlowable& c) {
             static_cast<StubChild&>(const_cast<Flowable&>(*c.children[1])).breaks =
                 breaks_of(BreakCode::Page, BreakCode::Auto);
         }},
        {"floats", [](ContainerFlowable& c) {
             static_cast<StubChild&>(const_cast<Flowable&>(*c.children[0])).float_side = 1;
         }},
        {"first fragment", [](ContainerFlowable& c) { c.set_min_outer_height(pts(120)); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::unique_ptr<StubChild>> v;
        v.push_back(margined("a", 30, 5, 10));
        v.push_back(margined("b", 30, 5, 10));
        v.push_back(margined("c", 30, 5, 10));
        ContainerFlowable c = column_of(std::move(v));
        row.adjust(c);
        c.layout_cached(pts(200), pts(100));
        for (const Pt at : {pts(100), pts(300), kIndefiniteHeight, pts(0.5), pts(100)}) {
            SCOPED_TRACE(at.thousandths());
            const ContainerLayout walked = c.layout(pts(200), at, true);
            // A wrap at a new height answers from the last layout without storing one.
            EXPECT_EQ(c.wrap(pts(200), at), (Size{walked.outer_width, walked.outer_height}));
            EXPECT_EQ(c.layout_cached(pts(200), at), walked);
        }
    }
}

}  // namespace

namespace {

// The rest fragment's layout taken from its box's layout: present where it equals the walk, absent where a
// clearance after a float would need the whole walk (the float may have moved the clearing child).
TEST(ContainerLayoutReuse, RestLayoutFromTheBoxLayout) {
    const Pt w = pts(300);
    const Pt h = pts(200);
    auto box_with = [](bool with_float, bool clear_in_tail) {
        std::vector<std::unique_ptr<StubChild>> v;
        for (int i = 0; i < 7; ++i) v.push_back(margined("c" + std::to_string(i), 20 + 3 * i, i % 4, 9 - i));
        if (with_float) v[1]->float_side = 0;
        if (clear_in_tail) v[5]->clear = 2;
        v[6]->breaks = breaks_of(BreakCode::Page, BreakCode::Page);
        return column_of(std::move(v));
    };
    struct Row {
        const char* name;
        bool with_float;
        bool piece;  // the rest starts with a new piece before child 3
        bool derived;
        bool clear_in_tail = false;
    };
    const Row rows[] = {{"whole children", false, false, true},
                        {"a piece first", false, true, true},
                        {"a float in the box", true, false, true},
                        {"a float in the box and a clearance in the tail", true, false, false, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ContainerFlowable box = box_with(row.with_float, row.clear_in_tail);
        const std::shared_ptr<const ContainerLayout> parent = box.layout_cached_shared(w, h);
        std::vector<FlowablePtr> rest_children;
        if (row.piece) rest_children.push_back(margined("piece", 17, 0, 4));
        for (std::size_t i = 3; i < box.children.size(); ++i) rest_children.push_back(box.children[i]->clone_box());
        ContainerFlowable rest = container(std::move(rest_children));
        rest.margin = sides(0, 0, 6, 0);
        rest.starts_at_sibling_break = !row.piece;
        RestOrigin origin;
        origin.parent = parent;
        origin.head = row.piece ? 2 : 1;
        origin.before_tail = 3;
        origin.tail_count = 3;
        origin.tail_front = 4;
        origin.tail_back = 6;
        const std::optional<ContainerLayout> derived = rest.layout_from_origin(origin, w, h);
        ASSERT_EQ(derived.has_value(), row.derived);
        if (derived) {
            EXPECT_EQ(*derived, rest.layout(w, h, true));
        }
    }
}

}  // namespace

namespace {

ChildRecord record_at(double size, double flow, std::uint32_t breaks) {
    return ChildRecord{Size{pts(300), pts(size)}, Pt{}, Pt{}, pts(flow), breaks, false, std::nullopt, std::nullopt, Pt{}};
}

// Child records shared between layouts: a run taken from another layout's shared run is shared (and moved by the
// shift, composed across generations); a range outside it is copied; equality compares the records as seen.
TEST(ChildRecords, SharedRunsAndCopies) {
    std::vector<ChildRecord> own;
    for (int i = 0; i < 10; ++i) own.push_back(record_at(10 + i, 20.0 * (i + 1), std::uint32_t(i)));
    PackedChildRecords packed;
    for (const ChildRecord& record : own) packed.push_back(record);
    ChildRecords walked;
    walked.adopt(packed);
    ASSERT_EQ(walked.size(), 10u);
    EXPECT_EQ(walked.shared_count(), 10u);
    EXPECT_EQ(walked[3], own[3]);

    // A fragment: one fresh record, then children 4..8 of the walked layout moved up, then its own last one.
    ChildRecords rest;
    rest.push_back(record_at(7, 7, 0));
    rest.append_shifted(walked, 4, 9, pts(-73), std::uint32_t(-3));
    rest.push_back(record_at(19, 1, 9));
    ASSERT_EQ(rest.size(), 7u);
    EXPECT_EQ(rest.shared_count(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
        ChildRecord expected = own[4 + k];
        expected.flow_after = expected.flow_after - pts(73);
        expected.breaks_through -= 3;
        EXPECT_EQ(rest[1 + k], expected) << k;
    }
    EXPECT_EQ(rest[6], record_at(19, 1, 9));

    // The next generation shares the same storage, the two shifts composed.
    ChildRecords next;
    next.push_back(record_at(3, 3, 0));
    next.append_shifted(rest, 2, 5, pts(10.5), 2);
    EXPECT_EQ(next.shared_count(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        ChildRecord expected = own[5 + k];
        expected.flow_after = expected.flow_after - pts(73) + pts(10.5);
        expected.breaks_through = expected.breaks_through - 3 + 2;
        EXPECT_EQ(next[1 + k], expected) << k;
    }

    // A range reaching into the own records is copied, with the same values.
    ChildRecords copied;
    copied.append_shifted(rest, 0, 3, pts(1), 1);
    EXPECT_EQ(copied.shared_count(), 0u);
    ASSERT_EQ(copied.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        ChildRecord expected = rest[k];
        expected.flow_after = expected.flow_after + pts(1);
        expected.breaks_through += 1;
        EXPECT_EQ(copied[k], expected) << k;
    }

    // Equality is by the records seen, however they are held.
    ChildRecords flat;
    for (std::size_t i = 0; i < rest.size(); ++i) flat.push_back(rest[i]);
    EXPECT_EQ(flat, rest);
    flat.push_back(record_at(1, 1, 1));
    EXPECT_NE(flat, rest);
}

// Long columns split page after page with the moving split, as pagination does: every rest fragment's stored
// layout equals the full child walk of that fragment, at the split's height and at others; where neither a float
// nor clearance is involved the layout shares the box's records (it was not walked or copied again), and the
// last child is the very object the column started with.
TEST(ContainerSplitOwned, RestLayoutsPageAfterPage) {
    struct Row {
        const char* name;
        std::function<void(int, StubChild&)> adjust;  // child i
        std::function<void(ContainerFlowable&)> box;
        std::optional<bool> shares;  // whether some rest shares its box's records; absent: either
    };
    const Row rows[] = {
        {"margins and cut children",
         [](int i, StubChild& s) {
             s.extents = PtPair{pts((i * 3) % 11), pts((i * 5) % 9)};
             if (i % 7 == 3 && i < 50) s.split_at = pts(12);
         },
         [](ContainerFlowable&) {}, true},
        {"negative margins",
         [](int i, StubChild& s) { s.extents = PtPair{pts(i % 3 == 0 ? -6 : 4), pts(i % 4 == 0 ? -3 : 8)}; },
         [](ContainerFlowable&) {}, true},
        {"forced breaks and named pages",
         [](int i, StubChild& s) {
             if (i % 9 == 5) s.breaks = breaks_of(BreakCode::Page, BreakCode::Auto);
             if (i % 13 == 7) s.breaks = breaks_of(BreakCode::Auto, BreakCode::Right);
             if (i >= 40) s.breaks.page = 2;
         },
         [](ContainerFlowable&) {}, true},
        {"box margins, borders and paddings",
         [](int i, StubChild& s) { s.extents = PtPair{pts(2), pts(3)}; },
         [](ContainerFlowable& c) {
             c.margin = sides(9, 0, 11, 0);
             c.padding = sides(4, 3, 6, 3);
             c.border_width = all_sides(1);
         },
         true},
        {"clone mode",
         [](int i, StubChild& s) { s.extents = PtPair{pts(2), pts(3)}; },
         [](ContainerFlowable& c) {
             c.decorate_each_fragment = true;
             c.padding = all_sides(5);
         },
         true},
        {"fixed and bottom-anchored children carried along",
         [](int i, StubChild& s) {
             if (i == 2) {
                 s.out_of_flow = true;
                 s.fixed_position = true;
             }
             if (i == 5) {
                 s.out_of_flow = true;
                 s.bottom_anchored = true;
             }
             if (i == 8) s.out_of_flow = true;
         },
         [](ContainerFlowable&) {}, true},
        // Floats stay with the first fragment, so the rests after it share again.
        {"floats",
         [](int i, StubChild& s) {
             if (i % 10 == 4) s.float_side = std::uint8_t(i % 2);
         },
         [](ContainerFlowable&) {}, true},
        // Without floats, clearance met at or below the top moves nothing: the rests share.
        {"clearance",
         [](int i, StubChild& s) {
             s.extents = PtPair{pts(4), pts(6)};
             if (i % 10 == 6 || i == 59) s.clear = std::uint8_t(i % 3);
         },
         [](ContainerFlowable&) {}, true},
        {"clearance and floats",
         [](int i, StubChild& s) {
             if (i % 10 == 4) s.float_side = std::uint8_t(i % 2);
             if (i % 10 == 5) s.clear = 2;
         },
         [](ContainerFlowable&) {}, true},
        // Children that pull the flow above the top: a clearance there moves its child down, and so a rest
        // whose tail holds it is walked again where the shift would not give the walk's answer.
        {"clearance above the top",
         [](int i, StubChild& s) {
             if (i % 12 == 1) {
                 s.size.height = Pt{};
                 s.extents = PtPair{Pt{}, pts(30)};
             }
             if (i % 12 == 2) {
                 s.size.height = pts(10);
                 s.extents = PtPair{pts(30), Pt{}};
             }
             if (i % 12 == 3) s.clear = 2;
         },
         [](ContainerFlowable&) {}, std::nullopt},
    };
    const Pt w = pts(300);
    const Pt h = pts(140);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::unique_ptr<StubChild>> v;
        for (int i = 0; i < 60; ++i) {
            v.push_back(stub("p" + std::to_string(i), 15 + (i * 7) % 30));
            row.adjust(i, *v.back());
        }
        const Flowable* last_identity = v.back().get();
        ContainerFlowable column = column_of(std::move(v));
        row.box(column);
        FlowablePtr box = std::make_unique<ContainerFlowable>(std::move(column));
        int pages = 0;
        bool shared_seen = false;
        for (;;) {
            box->wrap(w, h);
            SplitResult parts = split_taking(box, w, h);
            if (!parts) break;
            ++pages;
            SCOPED_TRACE(pages);
            const ContainerFlowable& rest = as_container(parts->rest);
            const std::shared_ptr<const ContainerLayout> stored = rest.layout_cache->find_shared(
                layout_key(w), layout_key(h));
            ASSERT_NE(stored, nullptr);
            EXPECT_EQ(*stored, rest.layout(w, h, true));
            shared_seen = shared_seen || stored->children.shared_count() > 0;
            for (const Pt at : {pts(90), kIndefiniteHeight}) {
                EXPECT_EQ(rest.layout_cached(w, at), rest.layout(w, at, true));
            }
            EXPECT_TRUE(std::any_of(rest.children.begin(), rest.children.end(),
                                    [&](const FlowablePtr& c) { return c.get() == last_identity; }));
            box = std::move(parts->rest);
        }
        EXPECT_GT(pages, 8);
        if (row.shares) {
            EXPECT_EQ(shared_seen, *row.shares);
        }
    }
}

}  // namespace

namespace {

// Pages of two widths taking turns (left and right pages whose margins are not mirror images): every rest
// fragment's layout at the next page's width equals the full child walk of that fragment, and is taken from the
// layout two pages back, at the same width, without measuring the children still to come. Children are 5 pt
// taller at the narrower width, so a layout of the wrong width or a child record taken from the wrong position
// shows.
TEST(ContainerSplitOwned, RestLayoutsOnPagesOfAlternatingWidths) {
    struct Row {
        const char* name;
        std::function<void(int, StubChild&)> adjust;  // child i
    };
    const Row rows[] = {
        {"plain children", [](int, StubChild&) {}},
        {"margins and cut children",
         [](int i, StubChild& s) {
             s.extents = PtPair{pts((i * 3) % 11), pts((i * 5) % 9)};
             if (i % 7 == 3 && i < 190) s.split_at = pts(12);
         }},
        {"forced breaks",
         [](int i, StubChild& s) {
             if (i % 9 == 5) s.breaks = breaks_of(BreakCode::Page, BreakCode::Auto);
         }},
        // Out-of-flow children and floats stay with the first fragment: the rests after it continue again.
        {"out-of-flow children", [](int i, StubChild& s) { s.out_of_flow = i % 10 == 8; }},
        {"floats", [](int i, StubChild& s) {
             if (i % 10 == 4) s.float_side = std::uint8_t(i % 2);
         }},
    };
    const Pt widths[2] = {pts(300), pts(240)};
    const Pt h = pts(140);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::unique_ptr<StubChild>> v;
        for (int i = 0; i < 200; ++i) {
            v.push_back(stub("p" + std::to_string(i), 15 + (i * 7) % 30));
            v.back()->narrow_width = pts(280);
            row.adjust(i, *v.back());
        }
        const std::shared_ptr<int> last_wraps = v.back()->wraps;
        FlowablePtr box = std::make_unique<ContainerFlowable>(column_of(std::move(v)));
        int pages = 0;
        int walks_of_last = 0;  // layouts at the next width that measured the last child again
        for (;; ++pages) {
            const Pt w = widths[pages % 2];
            box->wrap(w, h);
            SplitResult parts = split_taking(box, w, h);
            if (!parts) break;
            SCOPED_TRACE(pages);
            const ContainerFlowable& rest = as_container(parts->rest);
            const Pt next = widths[(pages + 1) % 2];
            const int before = *last_wraps;
            const ContainerLayout cached = rest.layout_cached(next, h);
            walks_of_last += *last_wraps - before;
            EXPECT_EQ(cached, rest.layout(next, h, true));
            box = std::move(parts->rest);
        }
        EXPECT_GT(pages, 30);
        // The first layout at each width, and the last page's, whose first children include the last child.
        EXPECT_LE(walks_of_last, 3);
    }
}

}  // namespace

namespace {

// Clearance in the rest fragment's tail: taken from the box's layout where it met its clearance at or below the
// top in both walks (it then moves nothing), refused where the fragment's walk meets it above the top (there it
// moves the child down, which the box's walk did not).
TEST(ContainerLayoutReuse, ClearanceInTheTail) {
    const Pt w = pts(300);
    const Pt h = pts(500);
    struct Row {
        const char* name;
        double first_height;  // of the box's first child, which the rest leaves out
        double c1_height;
        bool derived;
    };
    const Row rows[] = {{"met below the top in both", 60, 25, true},
                        {"met above the fragment's top", 60, 5, false},
                        {"met above the box's top", 0, 5, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // c2 pulls the flow up by 20 (its top margin overlaps c1's bottom one by 30, and it is 10 high), so c3
        // meets its clearance 20 above where c1 ended: above the top where c1 is less than 20 high.
        auto make = [&](bool whole) {
            std::vector<std::unique_ptr<StubChild>> v;
            if (whole) v.push_back(stub("c0", row.first_height));
            v.push_back(margined("c1", row.c1_height, 0, 30));
            v.push_back(margined("c2", 10, 30, 0));
            v.push_back(stub("c3", 40));
            v.back()->clear = 2;
            v.push_back(stub("c4", 40));
            return column_of(std::move(v));
        };
        const ContainerFlowable box = make(true);
        const std::shared_ptr<const ContainerLayout> parent = box.layout_cached_shared(w, h);
        ASSERT_TRUE(parent->simple_flow);
        ContainerFlowable rest = make(false);
        RestOrigin origin;
        origin.parent = parent;
        origin.head = 1;
        origin.before_tail = 1;
        origin.tail_count = 3;
        origin.tail_front = 2;
        origin.tail_back = 4;
        const std::optional<ContainerLayout> derived = rest.layout_from_origin(origin, w, h);
        const ContainerLayout walked = rest.layout(w, h, true);
        EXPECT_EQ(derived.has_value(), row.derived);
        if (derived) {
            EXPECT_EQ(*derived, walked);
            EXPECT_GT(derived->children.shared_count(), 0u);
        }
    }
}

}  // namespace

namespace {

// A forced break after the last leaf of a chain of boxes shows in the outer box's record, whether the boxes in
// between are bare or wrapped in metadata (as story items are), and whether the leaf itself is wrapped.
TEST(ContainerBreakProperties, ForcedBreakAfterThroughNestedAndWrappedBoxes) {
    struct Row {
        const char* name;
        std::vector<bool> wrapped;  // from the inside out: is the box at this level wrapped in metadata
        bool leaf_wrapped;
        bool leaf_forces;
        BreakCode own;  // the outer box's own break after
        BreakCode expected;
    };
    const Row rows[] = {
        {"bare boxes", {false, false, false}, false, true, BreakCode::Auto, BreakCode::Page},
        {"wrapped boxes", {true, true, true}, false, true, BreakCode::Auto, BreakCode::Page},
        {"mixed, wrapped leaf", {true, false, true, false}, true, true, BreakCode::Auto, BreakCode::Page},
        {"no forced break", {true, false, true}, true, false, BreakCode::Auto, BreakCode::Auto},
        {"the box's own value wins", {true, true}, false, true, BreakCode::Avoid, BreakCode::Avoid},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto leaf = stub("leaf", 10);
        leaf->forces_after = row.leaf_forces;
        FlowablePtr inner = std::move(leaf);
        if (row.leaf_wrapped) inner = std::make_unique<MetaFlowable>(std::move(inner), MetaPairs{});
        for (const bool wrap : row.wrapped) {
            std::vector<FlowablePtr> children;
            children.push_back(stub("first", 10));
            children.push_back(std::move(inner));
            inner = std::make_unique<ContainerFlowable>(container(std::move(children)));
            if (wrap) inner = std::make_unique<MetaFlowable>(std::move(inner), MetaPairs{});
        }
        std::vector<FlowablePtr> children;
        children.push_back(std::move(inner));
        ContainerFlowable outer = container(std::move(children));
        outer.own_break_properties.edit().break_after = row.own;
        EXPECT_EQ(outer.break_properties().break_after, row.expected);
        EXPECT_EQ(outer.forces_break_after(), row.leaf_forces);
    }
}

}  // namespace
