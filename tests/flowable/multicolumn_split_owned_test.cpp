#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "container_stubs.h"
#include "flowable/container_flowable.h"
#include "flowable/multicolumn_flowable.h"

// A multi-column box given up to its split (split_taking, as pagination cuts it) against the copying split: page
// after page the same first parts, the same refusals, and a box whose split is refused stays whole. The boxes hold
// one long block, so from the second page on the box leads with the part of it the page before left, which the
// moving split cuts in place; some blocks hold a box that the columns refuse to cut at a column top, and the
// block must then be whole again.

namespace multicolumn_split_owned_test {

using namespace quirewell::flowable;
using namespace quirewell::flowable::testing;

MultiColumnStyle two_columns() {
    MultiColumnStyle s;
    s.column_count = 2;
    s.column_count_auto = false;
    s.column_gap_normal = false;
    s.column_gap = abs_len(10);
    return s;
}

std::vector<std::unique_ptr<StubChild>> stubs(const std::string& prefix, int count, double height) {
    std::vector<std::unique_ptr<StubChild>> out;
    for (int i = 0; i < count; ++i) out.push_back(stub(prefix + std::to_string(i), height));
    return out;
}

// A block of `count` children of `height`, with `middle` (when given) after the first half.
FlowablePtr long_block(int count, double height, std::function<FlowablePtr()> middle = nullptr) {
    std::vector<FlowablePtr> children = kids(stubs("a", count / 2, height));
    if (middle) children.push_back(middle());
    for (FlowablePtr& child : kids(stubs("b", count - count / 2, height))) children.push_back(std::move(child));
    return std::make_unique<ContainerFlowable>(container(std::move(children)));
}

// A box taller than a column by its min-height: every rest of it is as tall as it was, and the columns keep it
// whole in a column of its own.
FlowablePtr tall_box(double min_height) {
    auto box = std::make_unique<ContainerFlowable>(container(kids(stubs("m", 3, 20))));
    box->min_height = abs_len(min_height);
    return box;
}

// The names of the stubs in `f` (nested blocks included), in order.
void stub_names(const Flowable& f, std::vector<std::string>& out) {
    if (const auto* s = dynamic_cast<const StubChild*>(&f)) {
        out.push_back(s->name);
    } else if (const auto* c = dynamic_cast<const ContainerFlowable*>(&f)) {
        for (const FlowablePtr& child : c->children) stub_names(*child, out);
    }
}

// The stub names of the draw lines in `drawn`, a cut stub's parts ("a3.1", "a3.2") under its own name, each
// once, in order.
std::vector<std::string> drawn_names(const std::string& drawn) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < drawn.size()) {
        const std::size_t end = drawn.find('\n', at);
        const std::string line = drawn.substr(at, end - at);
        at = end + 1;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        if (const std::size_t dot = name.find('.'); dot != std::string::npos) name.resize(dot);
        if (out.empty() || out.back() != name) out.push_back(name);
    }
    return out;
}

struct Case {
    const char* name;
    std::function<FlowablePtr()> block;
    bool forcing = false;  // every cut forces progress (as inside a box pagination forces)
};

// What pagination would draw of `box`, page by page, cutting it with `cut`; a refused cut is tried again forcing
// progress, and when that is refused too the box is drawn whole (as pagination does on an empty page): the stubs'
// draw lines of each page, each page ended by "|".
std::string paginate(FlowablePtr box, bool forcing, const std::function<SplitResult(FlowablePtr&, Pt, Pt)>& cut) {
    const Pt width = pts(210);
    const Pt height = pts(100);
    const FrameHeightScope frame(height);
    std::string out;
    for (int page = 0; page < 200; ++page) {
        SplitResult parts = [&] {
            const ForcedProgress forced(forcing);
            return cut(box, width, height);
        }();
        if (!parts) {
            const ForcedProgress forced(true);
            parts = cut(box, width, height);
        }
        Canvas canvas(pts(400), pts(400));
        (parts ? *parts->fits : *box).draw(canvas, Pt{}, Pt{}, width, height);
        for (const std::string& line : drawn_children(canvas)) out += line + "\n";
        out += "|\n";
        if (!parts) return out;
        box = std::move(parts->rest);
    }
    ADD_FAILURE() << "still cutting after 200 pages";
    return out;
}

TEST(MultiColumnSplitOwned, CutsPageByPageAsTheCopyingSplitDoes) {
    const Case cases[] = {
        {"children cut between", [] { return long_block(40, 30); }},
        {"children cut inside",
         [] {
             FlowablePtr block = long_block(30, 45);
             for (FlowablePtr& child : static_cast<ContainerFlowable&>(*block).children)
                 static_cast<StubChild&>(*child).split_at = pts(15);
             return block;
         }},
        {"a box taller than a column by its min-height", [] { return long_block(40, 30, [] { return tall_box(130); }); }},
        // Cut at a column top, the block's first part holds only this child, taller than the column: the
        // columns refuse that part.
        {"a child taller than a column", [] { return long_block(20, 30, [] { return stub("t", 150); }); }},
        // The same child at the top of the second column: the part of the block carried there is refused.
        {"a child taller than a column, forcing", [] { return long_block(18, 30, [] { return stub("t", 150); }); },
         true},
        // The block keeps a child up to 1.5 pt past its end when the child's content fits: the columns do not.
        {"a child a point past a column",
         [] {
             return long_block(20, 30, [] {
                 auto s = stub("t", 101);
                 s->fits_fixed = true;
                 return s;
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto make = [&] {
            std::vector<FlowablePtr> children;
            children.push_back(c.block());
            return FlowablePtr(std::make_unique<MultiColumnFlowable>(std::move(children), two_columns(), false));
        };
        const std::string copied =
            paginate(make(), c.forcing, [](FlowablePtr& box, Pt w, Pt h) { return std::as_const(*box).split(w, h); });
        const std::string moved =
            paginate(make(), c.forcing, [](FlowablePtr& box, Pt w, Pt h) { return split_taking(box, w, h); });
        EXPECT_GE(std::count(copied.begin(), copied.end(), '|'), 3);
        EXPECT_EQ(moved, copied);
        // Every stub is drawn, once and in order (the last page may draw past the frame).
        std::vector<std::string> names;
        stub_names(*c.block(), names);
        EXPECT_EQ(drawn_names(moved), names);
    }
}

TEST(MultiColumnSplitOwned, ARefusedSplitLeavesTheBoxWhole) {
    // A rest whose leading piece is the part of a block the first page left. Each split below is refused (a copy
    // says so too), and the box must then draw as a rest never cut does. It draws at a width it was never
    // measured at, so that its columns are poured from its children again.
    struct RefusedCase {
        const char* name;
        std::function<std::vector<FlowablePtr>()> children;
        double avail_h;
    };
    auto tall_then = [] {
        std::vector<FlowablePtr> out;
        out.push_back(long_block(13, 30, [] { return stub("t", 150); }));
        return out;
    };
    const RefusedCase cases[] = {
        // The rest leads with a child taller than a column: forcing progress, the block's first part holds the
        // child alone, which the columns refuse.
        {"first part refused at the frame's height", tall_then, 100},
        {"first part refused below it", tall_then, 10},
        // The rest's columns hold it whole without balancing (two unbreakable children follow the block): the
        // fill places the leading piece whole, and the split is refused.
        {"everything fits",
         [] {
             std::vector<FlowablePtr> out;
             out.push_back(long_block(8, 30));
             out.push_back(stub("x", 60));
             out.push_back(stub("y", 60));
             return out;
         },
         130},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MultiColumnFlowable box(c.children(), two_columns(), false);
        const FrameHeightScope frame(pts(100));
        SplitResult first = box.split(pts(210), pts(100));
        SplitResult reference = box.split(pts(210), pts(100));
        ASSERT_TRUE(first && reference);
        FlowablePtr rest = std::move(first->rest);
        {
            const ForcedProgress forced(true);
            ASSERT_FALSE(std::as_const(*rest).split(pts(210), pts(c.avail_h)));
            ASSERT_FALSE(split_taking(rest, pts(210), pts(c.avail_h)));
        }
        ASSERT_TRUE(rest);
        Canvas after(pts(800), pts(800));
        rest->draw(after, Pt{}, Pt{}, pts(310), pts(800));
        Canvas expected(pts(800), pts(800));
        reference->rest->draw(expected, Pt{}, Pt{}, pts(310), pts(800));
        EXPECT_FALSE(drawn_children(expected).empty());
        EXPECT_EQ(drawn_children(after), drawn_children(expected));
    }
}

TEST(MultiColumnSplitOwned, ALongRecordOfCutsIsReleasedWithoutRecursion) {
    // A box cut over many pages holds a record of every cut of its leading piece, a link per column of each page;
    // released link by link recursively, 300,000 of them would overflow the stack.
    LeadCuts cuts;
    for (int i = 0; i < 300'000; ++i)
        cuts = std::make_shared<const LeadCut>(LeadCut{pts(100), pts(100), pts(100), false, true, std::move(cuts)});
    LeadCuts shared = cuts->before;  // a link held elsewhere stays with its own links
    cuts.reset();
    ASSERT_TRUE(shared && shared->before);
    shared.reset();
}

}  // namespace multicolumn_split_owned_test
