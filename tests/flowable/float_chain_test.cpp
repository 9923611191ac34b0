// Floats nested in floats, each level a block that holds nothing but the next level's float, cut page after page
// as pagination cuts them: the fragments a level hands on (its resolved box among them) must be the ones a fresh
// box would make, and the short lists the float paths keep in place must behave as plain vectors do.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "container_stubs.h"
#include "flowable/container_flowable.h"
#include "flowable/float_flowable.h"
#include "flowable/meta_flowable.h"
#include "flowable/small_list.h"

namespace {

using namespace quirewell::flowable;
using namespace quirewell::flowable::testing;

using Style = std::function<void(ContainerFlowable&)>;

// A left float around a block of `lines` stubs of 30 pt, nested `depth` deep: every level above the innermost
// holds only the next level's float. `style` sets each level's box.
FlowablePtr chain(std::size_t depth, std::size_t lines, const Style& style) {
    std::vector<std::unique_ptr<StubChild>> stubs;
    for (std::size_t i = 0; i < lines; ++i) stubs.push_back(stub("s" + std::to_string(i), 30));
    auto box = std::make_unique<ContainerFlowable>(kids(std::move(stubs)), pts(12), pts(12));
    box->formatting_root = true;  // a float's box holds its floats
    style(*box);
    FlowablePtr level = std::make_unique<FloatFlowable>(std::move(box), FloatSide::Left);
    for (std::size_t d = 1; d < depth; ++d) {
        std::vector<FlowablePtr> children;
        children.push_back(std::move(level));
        auto outer = std::make_unique<ContainerFlowable>(std::move(children), pts(12), pts(12));
        outer->formatting_root = true;
        style(*outer);
        level = std::make_unique<FloatFlowable>(std::move(outer), FloatSide::Left);
    }
    return level;
}

// Checks every level of the chain `top` at the width `w`: the resolved box its cache holds is the one resolving
// it afresh gives. Appends the innermost stubs' names to `names`.
void check_levels(const Flowable& top, Pt w, std::vector<std::string>& names) {
    const Flowable* f = &top;
    while (const auto* floated = dynamic_cast<const FloatFlowable*>(f)) {
        const auto& box = static_cast<const ContainerFlowable&>(floated->child());
        EXPECT_EQ(box.resolve_box(w), box.resolve_box_uncached(w));
        const Pt inner = box.resolve_box_uncached(w).content_width;
        f = nullptr;
        for (const FlowablePtr& child : box.children) {
            if (const auto* s = dynamic_cast<const StubChild*>(child.get())) {
                names.push_back(s->name);
            } else {
                f = child.get();
            }
        }
        w = inner;
    }
}

TEST(FloatChain, LevelsCutPageAfterPageResolveAsFreshBoxes) {
    struct Case {
        const char* name;
        Style style;
    };
    const Case cases[] = {
        {"plain", [](ContainerFlowable&) {}},
        // Cut edges that are not clear: the fragments' boxes differ from the whole box's.
        {"padding below", [](ContainerFlowable& c) { c.padding = sides(0, 0, 4, 0); }},
        {"border above", [](ContainerFlowable& c) { c.border_width = sides(2, 0, 0, 0); }},
        {"margin above", [](ContainerFlowable& c) { c.margin = sides(6, 0, 0, 0); }},
        {"side padding", [](ContainerFlowable& c) { c.padding = sides(0, 3, 0, 5); }},
        {"cloned decorations",
         [](ContainerFlowable& c) {
             c.padding = all_sides(2);
             c.decorate_each_fragment = true;
         }},
    };
    const Pt w = pts(300);
    const Pt h = pts(200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlowablePtr rest = chain(4, 40, c.style);
        std::vector<std::string> names;
        std::size_t pages = 0;
        for (; rest && pages < 20; ++pages) {
            const FrameHeightScope frame(h);
            SplitResult parts = split_taking(rest, w, h);
            if (!parts) {
                check_levels(*rest, w, names);
                break;
            }
            // Asked as pagination asks: the rest's wrap, then the first fragment's layout and draw size.
            (void)parts->rest->float_placement(w, kIndefiniteHeight);
            (void)parts->fits->float_placement(w, h);
            check_levels(*parts->fits, w, names);
            rest = std::move(parts->rest);
        }
        EXPECT_GT(pages, 3u);
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < 40; ++i) expected.push_back("s" + std::to_string(i));
        EXPECT_EQ(names, expected);
    }
}

// The chain above with every level's float inside a metadata wrapper, as the story makes them: a box drops a
// float it cuts, so below the top level each level's wrapper and float stay the very objects from page to page
// (each becomes the rest around its box's rest), each rest's wrapper is a continuation and the first pieces'
// are from the second page on, and every stub is still placed once, in order.
TEST(FloatChain, CutFloatsAndTheirWrappersAreTheirOwnRests) {
    constexpr std::size_t kDepth = 4;
    std::vector<std::unique_ptr<StubChild>> stubs;
    for (std::size_t i = 0; i < 40; ++i) stubs.push_back(stub("s" + std::to_string(i), 30));
    auto box = std::make_unique<ContainerFlowable>(kids(std::move(stubs)), pts(12), pts(12));
    box->formatting_root = true;
    FlowablePtr level = std::make_unique<MetaFlowable>(std::make_unique<FloatFlowable>(std::move(box), FloatSide::Left),
                                                       MetaPairs{{"qw.reading.layout", "1"}});
    for (std::size_t d = 1; d < kDepth; ++d) {
        std::vector<FlowablePtr> children;
        children.push_back(std::move(level));
        auto outer = std::make_unique<ContainerFlowable>(std::move(children), pts(12), pts(12));
        outer->formatting_root = true;
        level = std::make_unique<MetaFlowable>(std::make_unique<FloatFlowable>(std::move(outer), FloatSide::Left),
                                               MetaPairs{{"qw.reading.layout", "1"}});
    }
    // The wrapper and float of each level below the top, outermost first.
    auto levels = [](const Flowable& top) {
        std::vector<std::pair<const Flowable*, const Flowable*>> out;
        const Flowable* f = &top;
        while (const auto* meta = dynamic_cast<const MetaFlowable*>(f)) {
            const auto& floated = static_cast<const FloatFlowable&>(meta->child());
            out.emplace_back(meta, &floated);
            const auto& inner = static_cast<const ContainerFlowable&>(floated.child());
            f = inner.children.empty() ? nullptr : inner.children.front().get();
            if (f != nullptr && dynamic_cast<const StubChild*>(f)) break;
        }
        if (!out.empty()) out.erase(out.begin());
        return out;
    };
    auto stub_names = [](const Flowable& top, std::vector<std::string>& names) {
        const Flowable* f = &top;
        while (const auto* meta = dynamic_cast<const MetaFlowable*>(f)) {
            const auto& box = static_cast<const ContainerFlowable&>(static_cast<const FloatFlowable&>(meta->child()).child());
            f = nullptr;
            for (const FlowablePtr& child : box.children) {
                if (const auto* s = dynamic_cast<const StubChild*>(child.get())) names.push_back(s->name);
                else f = child.get();
            }
        }
    };
    const Pt w = pts(300);
    const Pt h = pts(200);
    FlowablePtr rest = std::move(level);
    std::vector<std::string> names;
    std::size_t pages = 0;
    for (; rest && pages < 20; ++pages) {
        const FrameHeightScope frame(h);
        const auto before = levels(*rest);
        SplitResult parts = split_taking(rest, w, h);
        if (!parts) {
            stub_names(*rest, names);
            break;
        }
        EXPECT_EQ(levels(*parts->rest), before) << "page " << pages;
        // Every level of the rest continues its element; the first pieces do from the second page on.
        EXPECT_TRUE(static_cast<const MetaFlowable&>(*parts->rest).continued());
        for (const auto& [meta, floated] : levels(*parts->rest)) {
            EXPECT_TRUE(static_cast<const MetaFlowable*>(meta)->continued()) << "page " << pages;
        }
        EXPECT_EQ(static_cast<const MetaFlowable&>(*parts->fits).continued(), pages > 0);
        for (const auto& [meta, floated] : levels(*parts->fits)) {
            EXPECT_EQ(static_cast<const MetaFlowable*>(meta)->continued(), pages > 0) << "page " << pages;
        }
        stub_names(*parts->fits, names);
        rest = std::move(parts->rest);
    }
    EXPECT_GT(pages, 3u);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < 40; ++i) expected.push_back("s" + std::to_string(i));
    EXPECT_EQ(names, expected);
}

// SmallList against std::vector: the same elements in the same order through pushes, pops and removals on
// both sides of the spill to the heap.
TEST(FloatChain, SmallListKeepsOrderAcrossTheSpill) {
    for (std::size_t count = 0; count <= 7; ++count) {
        SCOPED_TRACE(count);
        SmallList<std::string, 3> list;
        std::vector<std::string> plain;
        for (std::size_t i = 0; i < count; ++i) {
            list.push_back("v" + std::to_string(i));
            plain.push_back("v" + std::to_string(i));
        }
        auto same = [&] { return std::vector<std::string>(list.begin(), list.end()) == plain; };
        EXPECT_TRUE(same());
        auto odd = [](const std::string& v) { return (v.back() - '0') % 2 == 1; };
        list.erase_if(odd);
        std::erase_if(plain, odd);
        EXPECT_TRUE(same());
        list.push_back("w");
        plain.push_back("w");
        EXPECT_TRUE(same());
        EXPECT_EQ(list.back(), plain.back());
        list.pop_back();
        plain.pop_back();
        EXPECT_TRUE(same());
        EXPECT_EQ(list.size(), plain.size());
        list.clear();
        EXPECT_TRUE(list.empty());
    }
}

// The vector-like operations a layout's float lists use (resize, reserve, append, data, equality) against
// std::vector, from every start size on both sides of the spill: the elements stay in order and contiguous.
TEST(FloatChain, SmallListResizesAndAppendsLikeAVector) {
    for (std::size_t start = 0; start <= 4; ++start) {
        for (std::size_t target = 0; target <= 5; ++target) {
            SCOPED_TRACE(::testing::Message() << "start " << start << " target " << target);
            SmallList<std::uint32_t, 2> list;
            std::vector<std::uint32_t> plain;
            for (std::uint32_t i = 0; i < start; ++i) {
                list.push_back(i + 10);
                plain.push_back(i + 10);
            }
            auto same = [&] {
                const std::span<const std::uint32_t> view = list;
                return view.data() == list.data() && std::vector<std::uint32_t>(view.begin(), view.end()) == plain;
            };
            SmallList<std::uint32_t, 2> copy = list;
            EXPECT_TRUE(copy == list);
            list.resize(target);
            plain.resize(target);
            EXPECT_TRUE(same());
            EXPECT_EQ(copy == list, start == target);
            const std::uint32_t more[] = {7, 8, 9};
            list.append(std::begin(more), std::begin(more) + std::ptrdiff_t(target % 4));
            plain.insert(plain.end(), std::begin(more), std::begin(more) + std::ptrdiff_t(target % 4));
            EXPECT_TRUE(same());
            list.reserve(start + target);
            EXPECT_TRUE(same());
            list.push_back(1);
            plain.push_back(1);
            EXPECT_TRUE(same());
        }
    }
}

// PrefixSharedList: copies and prefixes share a list's heap storage and read as copies would, a write to shared
// storage leaves the other lists as they were, and a list moved from is empty.
TEST(FloatChain, PrefixSharedListSharesPrefixesAndCopiesOnWrite) {
    using List = PrefixSharedList<std::uint32_t, 2>;
    auto at = [](const List& l) { return l.data(); };
    for (const std::size_t count : {std::size_t(0), std::size_t(2), std::size_t(3), std::size_t(9)}) {
        SCOPED_TRACE(count);
        List list;
        std::vector<std::uint32_t> plain;
        for (std::uint32_t i = 0; i < count; ++i) {
            list.push_back(i * 3);
            plain.push_back(i * 3);
        }
        auto same = [](const List& l, std::span<const std::uint32_t> v) {
            const std::span<const std::uint32_t> view = l;
            return view.size() == l.size() && std::equal(view.begin(), view.end(), v.begin(), v.end());
        };
        EXPECT_TRUE(same(list, plain));
        const List copy = list;
        EXPECT_TRUE(copy == list);
        // Only a list longer than its in-place room is on the heap, which its copies share.
        EXPECT_EQ(at(copy) == at(list), count > 2);
        for (std::size_t k = 0; k <= count; ++k) {
            List prefix;
            prefix.push_back(99);
            prefix.assign_prefix(list, k);
            EXPECT_EQ(at(prefix) == at(list), count > 2 && k > 2) << k;
            EXPECT_TRUE(same(prefix, std::span<const std::uint32_t>(plain).first(k))) << k;
            // Written, the prefix gets elements of its own; the list it came from keeps its own.
            prefix.push_back(7);
            std::vector<std::uint32_t> grown(plain.begin(), plain.begin() + std::ptrdiff_t(k));
            grown.push_back(7);
            EXPECT_TRUE(same(prefix, grown)) << k;
            EXPECT_TRUE(same(list, plain)) << k;
            prefix.resize(k + 3);
            grown.resize(k + 3);
            EXPECT_TRUE(same(prefix, grown)) << k;
            EXPECT_TRUE(same(list, plain)) << k;
        }
        if (count > 0) {
            List edited = list;
            edited.data()[0] = 1000;
            EXPECT_EQ(edited[0], 1000u);
            EXPECT_EQ(list[0], 0u);
            EXPECT_TRUE(same(copy, plain));
            EXPECT_FALSE(edited == list);
            List moved = std::move(edited);
            EXPECT_TRUE(edited.empty());  // NOLINT(bugprone-use-after-move): a list moved from is empty
            EXPECT_EQ(moved[0], 1000u);
            EXPECT_EQ(moved.size(), count);
        }
    }
}

}  // namespace
namespace {

// A box of nothing but full-width floats one below another, more than a page holds, each around `lines` stubs
// of 30 pt (which do not split): the box is cut after the floats that stay on the page, the first that does not
// fit moving on whole with every later one, until each float is placed once, in order.
TEST(FloatChain, BoxOfStackedFloatsIsCutAfterTheOnesThatStay) {
    for (const std::size_t lines : {std::size_t(1), std::size_t(2), std::size_t(3)}) {
        SCOPED_TRACE(lines);
        std::vector<FlowablePtr> children;
        for (int i = 0; i < 20; ++i) {
            std::vector<std::unique_ptr<StubChild>> stubs;
            for (std::size_t l = 0; l < lines; ++l) stubs.push_back(stub("f" + std::to_string(i), 30));
            auto box = std::make_unique<ContainerFlowable>(kids(std::move(stubs)), pts(12), pts(12));
            box->formatting_root = true;
            box->width = CssLength::percent(1.0f);
            children.push_back(std::make_unique<FloatFlowable>(std::move(box), FloatSide::Left));
        }
        FlowablePtr rest = std::make_unique<ContainerFlowable>(std::move(children), pts(12), pts(12));
        const Pt w = pts(300);
        const Pt h = pts(200);
        const FrameHeightScope frame(h);
        std::vector<std::string> placed;
        auto take = [&](const Flowable& fragment) {
            for (const FlowablePtr& child : static_cast<const ContainerFlowable&>(fragment).children) {
                const auto& box = static_cast<const ContainerFlowable&>(static_cast<const FloatFlowable&>(*child).child());
                placed.push_back(static_cast<const StubChild&>(*box.children.front()).name);
                // Nothing placed on a page reaches below it.
            }
            const OptionalPt reach = out_of_flow_reach(fragment, w, h);
            EXPECT_LE(reach.value_or(Pt{}), h);
        };
        std::size_t pages = 0;
        for (; rest && pages < 40; ++pages) {
            SplitResult parts = split_taking(rest, w, h);
            if (!parts) {
                take(*rest);
                break;
            }
            take(*parts->fits);
            rest = std::move(parts->rest);
        }
        std::vector<std::string> expected;
        for (int i = 0; i < 20; ++i) expected.push_back("f" + std::to_string(i));
        EXPECT_EQ(placed, expected);
        // Six, three and two floats of 30, 60 and 90 pt fit a 200 pt page.
        EXPECT_EQ(pages + 1, (20 + 200 / (30 * lines) - 1) / (200 / (30 * lines)));
    }
}

}  // namespace

namespace {

// A box of nothing but floats side by side, many lines of them over many pages: every page cuts it between two
// lines of floats, and the rest's measuring layout, which the cut takes from the box's layout instead of placing
// every float still ahead again, must be the one a fresh walk of the rest gives (its size too).
TEST(FloatChain, RestOfABoxOfFloatsSideBySideLaysOutAsAFreshWalk) {
    struct Case {
        const char* name;
        float widths[3];
        std::size_t lines[4];  // float i holds lines[i % 4] stubs of heights[i % 3] pt
        double heights[3];
        bool right_every_fifth;
        std::function<void(ContainerFlowable&)> style;
        bool shares_rest = false;  // every cut falls between two lines of floats that end at one height
    };
    const Case cases[] = {
        {"three to a line", {0.3f, 0.3f, 0.3f}, {1, 1, 1, 1}, {30, 30, 30}, false, [](ContainerFlowable&) {},
         true},
        {"mixed widths and heights", {0.3f, 0.45f, 0.2f}, {1, 2, 1, 3}, {30, 30, 30}, false,
         [](ContainerFlowable&) {}},
        // Floats that cannot be cut, of several heights: the first that moves on may stand beside one that
        // stays and reaches lower, which a later float of the rest would have stood below.
        {"uncut floats of several heights", {0.45f, 0.3f, 0.4f}, {1, 1, 1, 1}, {20, 50, 35}, false,
         [](ContainerFlowable&) {}},
        {"left and right", {0.3f, 0.25f, 0.4f}, {2, 1, 1, 1}, {30, 30, 30}, true, [](ContainerFlowable&) {}},
        {"padded box", {0.3f, 0.3f, 0.3f}, {1, 2, 1, 1}, {30, 30, 30}, false,
         [](ContainerFlowable& c) { c.padding = sides(5, 7, 5, 7); }},
        {"box holding its floats", {0.45f, 0.2f, 0.3f}, {1, 1, 2, 1}, {25, 30, 45}, true,
         [](ContainerFlowable& c) { c.formatting_root = true; }},
    };
    const Pt w = pts(300);
    const Pt h = pts(200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr int kFloats = 150;
        std::vector<FlowablePtr> children;
        for (int i = 0; i < kFloats; ++i) {
            std::vector<std::unique_ptr<StubChild>> stubs;
            for (std::size_t l = 0; l < c.lines[i % 4]; ++l) {
                stubs.push_back(stub("f" + std::to_string(i) + "." + std::to_string(l), c.heights[i % 3]));
            }
            auto box = std::make_unique<ContainerFlowable>(kids(std::move(stubs)), pts(12), pts(12));
            box->formatting_root = true;
            box->width = CssLength::percent(c.widths[i % 3]);
            const FloatSide side = c.right_every_fifth && i % 5 == 4 ? FloatSide::Right : FloatSide::Left;
            children.push_back(std::make_unique<FloatFlowable>(std::move(box), side));
        }
        auto outer = std::make_unique<ContainerFlowable>(std::move(children), pts(12), pts(12));
        c.style(*outer);
        FlowablePtr rest = std::move(outer);
        const FrameHeightScope frame(h);
        std::vector<std::string> placed;
        auto take = [&](const Flowable& fragment) {
            for (const FlowablePtr& child : static_cast<const ContainerFlowable&>(fragment).children) {
                const auto& floated = static_cast<const FloatFlowable&>(*child);
                const auto& box = static_cast<const ContainerFlowable&>(floated.child());
                for (const FlowablePtr& line : box.children) {
                    placed.push_back(static_cast<const StubChild&>(*line).name);
                }
            }
        };
        std::size_t pages = 0;
        for (; rest && pages < 100; ++pages) {
            // The box's layout at the page's size, which the split reads (the rest's lists are a prefix of its).
            const std::shared_ptr<const ContainerLayout> box_layout =
                static_cast<const ContainerFlowable&>(*rest).layout_cached_shared(w, h);
            SplitResult parts = split_taking(rest, w, h);
            if (!parts) {
                take(*rest);
                break;
            }
            take(*parts->fits);
            const auto& next = static_cast<const ContainerFlowable&>(*parts->rest);
            const std::shared_ptr<const ContainerLayout> kept = next.layout_cached_shared(w, h);
            EXPECT_EQ(*kept, next.layout(w, h, true)) << "page " << pages;
            EXPECT_EQ(next.wrap(w, h), (Size{kept->outer_width, kept->outer_height}));
            if (c.shares_rest) {
                // The rest continues the box's layout without a pass over the floats still ahead: it shares
                // the records and the lists of unsized children, and it is known to hold nothing in flow.
                EXPECT_TRUE(kept->floats_only) << "page " << pages;
                EXPECT_EQ(kept->children.shared_count(), next.children.size()) << "page " << pages;
                if (next.children.size() > 2) {
                    EXPECT_EQ(kept->unsized_children.data(), box_layout->unsized_children.data()) << "page " << pages;
                    EXPECT_EQ(kept->unsized_in_place.data(), box_layout->unsized_in_place.data()) << "page " << pages;
                }
                const std::optional<ContainerChildBreaks> breaks = next.layout_cache->find_child_breaks();
                ASSERT_TRUE(breaks.has_value()) << "page " << pages;
                EXPECT_FALSE(breaks->any_in_flow);
                EXPECT_EQ(next.first_in_flow_child(), nullptr);
                EXPECT_FALSE(next.is_monolithic());
            }
            rest = std::move(parts->rest);
        }
        EXPECT_GT(pages, 4u);
        // A float taller than the room left is cut, its rest going on at the next page's top: every line of
        // every float is placed once.
        std::vector<std::string> expected;
        for (int i = 0; i < kFloats; ++i) {
            for (std::size_t l = 0; l < c.lines[i % 4]; ++l) {
                expected.push_back("f" + std::to_string(i) + "." + std::to_string(l));
            }
        }
        std::sort(placed.begin(), placed.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(placed, expected);
    }
}

}  // namespace
