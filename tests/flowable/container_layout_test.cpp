/*
 * Checks how a container resolves its widths, stacks its children, settles its height and
 * remembers the result. Stub children return fixed heights, margins, breaks and intrinsic widths,
 * so each expected number can be worked out by hand. Box resolution comes first, since the child
 * walk runs in the content width it yields; the walk gives the flow height, the height rules turn
 * that into content and border-box heights, and draw replays the same positions. The cache tests
 * then cover what is kept, what clones and fragments share, and which sizes may reuse an entry.
 * Because a box keeps its cached answers, a test that changes a box already asked usually gives it
 * a fresh cache.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "container_stubs.h"
#include "flowable/container_flowable.h"

namespace {

using namespace quirewell::flowable;
using namespace quirewell::flowable::testing;
using quirewell::core::CalcLength;
using quirewell::core::pt_from_milli;

// ---- The record ----

TEST(ContainerRecord, ConstructorDefaults) {
    const ContainerFlowable c = container();
    EXPECT_TRUE(c.children.empty());
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(c.margin[i], abs_len(0));
        EXPECT_EQ(c.padding[i], abs_len(0));
        EXPECT_EQ(c.border_width[i], abs_len(0));
    }
    for (const CssLength& r : c.cold().border_radius) EXPECT_EQ(r, abs_len(0));
    EXPECT_TRUE(c.width.is<CssLength::Auto>());
    EXPECT_TRUE(c.height.is<CssLength::Auto>());
    EXPECT_EQ(c.own_break_properties, BreakProperties{});
    EXPECT_EQ(c.own_break_properties->orphans, 2u);
    EXPECT_EQ(c.opacity, 1.0f);
    EXPECT_TRUE(c.visible);
    EXPECT_FALSE(c.starts_at_sibling_break);
    // The cache exists from construction and its counters start at 0, which lets later tests
    // compare absolute numbers of hits and misses.
    ASSERT_NE(c.layout_cache.shared(), nullptr);
    EXPECT_EQ(c.layout_cache->hits() + c.layout_cache->misses(), 0u);
    EXPECT_EQ(c.type_name(), "quirewell::flowable::ContainerFlowable");
}

TEST(ContainerRecord, CaptionOnlyForTheExactRole) {
    // The comparison takes the whole string with its case: a trailing space, a missing last letter
    // or a small initial is enough to fail it.
    const struct {
        const char* role;
        bool caption;
    } cases[] = {{"Caption", true}, {"caption", false}, {"Caption ", false}, {"Captio", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        ContainerFlowable box = container();
        box.structure_role = std::make_shared<const std::string>(c.role);
        EXPECT_EQ(box.is_caption(), c.caption);
    }
    EXPECT_FALSE(container().is_caption());
}

TEST(ContainerRecord, AutoHeightKinds) {
    // Inherit and Initial count as auto for a height, whereas the content keywords do not, even
    // though they carry no fixed number either. The width rules differ: in the Widths table below,
    // inherit and initial give a content width of 0.
    const struct {
        CssLength height;
        bool is_auto;
    } cases[] = {{CssLength::Auto{}, true},        {CssLength::Inherit{}, true},    {CssLength::Initial{}, true},
                 {CssLength::Content{}, false},    {CssLength::MinContent{}, false}, {CssLength::MaxContent{}, false},
                 {CssLength::FitContent{}, false}, {abs_len(10), false}};
    for (const auto& c : cases) {
        ContainerFlowable box = container();
        box.height = c.height;
        EXPECT_EQ(box.has_auto_height(), c.is_auto) << debug_text(c.height);
    }
}

TEST(ContainerRecord, CloneSharesCacheAndRoleButCopiesChildren) {
    ContainerFlowable box = container(kids([] {
        std::vector<std::unique_ptr<StubChild>> v;
        v.push_back(stub("a", 10));
        return v;
    }()));
    box.structure_role = std::make_shared<const std::string>("LI");
    const FlowablePtr copy = box.clone_box();
    const auto& c = static_cast<const ContainerFlowable&>(*copy);
    // A clone points at the very same cache object, so whatever one of the two stores the other
    // will read. That holds only while both describe the same box; before changing a field on a
    // copy, use clone_with_fresh_cache or replace layout_cache.
    EXPECT_EQ(c.layout_cache, box.layout_cache);
    EXPECT_EQ(c.structure_role, box.structure_role);
    ASSERT_EQ(c.children.size(), 1u);
    EXPECT_NE(c.children[0].get(), box.children[0].get());
    // A layout computed through the clone is served to the original.
    c.wrap(pts(100), pts(500));
    // The clone's wrap was the one miss and left an entry, so the original's wrap at the same size
    // is the one hit.
    box.wrap(pts(100), pts(500));
    EXPECT_EQ(box.layout_cache->misses(), 1u);
    EXPECT_EQ(box.layout_cache->hits(), 1u);
}

// ---- Box resolution ----

TEST(ContainerResolveBox, Widths) {
    // The expected values are the content width, the border-box width and then the left margin
    // before the right one. sides() takes top, right, bottom, left, so index 1 is the right side
    // and index 3 the left.
    struct Case {
        const char* name;
        void (*setup)(ContainerFlowable&);
        double cw;
        double content;
        double border_box;
        double margin_left;
        double margin_right;
    };
    // An auto width fills what the margins leave, so a left margin of -20 widens 500 to 520.
    // Widths of content, inherit and initial give 0, as does a negative width. A negative
    // max-width also counts as 0 and empties the box, while an inherited max-width sets no limit
    // at all.
    const Case cases[] = {
        {"no box", [](ContainerFlowable&) {}, 500, 500, 500, 0, 0},
        {"width 100 with sides",
         [](ContainerFlowable& c) {
             // The border box is 100 + 3 + 4 + 1 + 2 = 110. Together with margins of 10 and 20
             // that fills just 140 of the 500, and the margins still keep their declared values.
             c.width = abs_len(100);
             c.margin = sides(0, 20, 0, 10);
             c.border_width = sides(0, 2, 0, 1);
             c.padding = sides(0, 4, 0, 3);
         },
         500, 100, 110, 10, 20},
        {"both margins auto",
         [](ContainerFlowable& c) {
             c.width = abs_len(100);
             c.margin = sides(0, 20, 0, 10);
             // The auto values replace the 20 and 10 set just above. The free 500 - 110 = 390 is
             // split evenly, 195 on each side.
             c.margin[1] = CssLength::Auto{};
             c.margin[3] = CssLength::Auto{};
             c.border_width = sides(0, 2, 0, 1);
             c.padding = sides(0, 4, 0, 3);
         },
         500, 100, 110, 195, 195},
        {"odd thousandth to the left",
         [](ContainerFlowable& c) {
             // The free space is 400.001 and cannot be halved in whole thousandths, so the left
             // margin takes the extra one: 200.001 and 200.
             c.width = abs_len(100);
             c.margin[1] = CssLength::Auto{};
             c.margin[3] = CssLength::Auto{};
         },
         500.001, 100, 100, 200.001, 200},
        {"one auto margin, box wider than cw",
         [](ContainerFlowable& c) {
             // The box is 100 wider than its container, and an auto margin does not go negative to
             // make up for that; it becomes 0.
             c.width = abs_len(600);
             c.margin[1] = CssLength::Auto{};
         },
         500, 600, 600, 0, 0},
        {"width 50%", [](ContainerFlowable& c) { c.width = CssLength::percent(0.5f); }, 500, 250, 250, 0, 0},
        {"border-box 100",
         [](ContainerFlowable& c) {
             // The declared 100 includes the paddings, so the content gets 100 - 10 = 90.
             c.box_sizing = 1;
             c.width = abs_len(100);
             c.padding = sides(0, 5, 0, 5);
         },
         500, 90, 100, 0, 0},
        {"border-box 5",
         [](ContainerFlowable& c) {
             // A border box cannot be narrower than its own paddings here: 5 is raised to 10 and
             // the content is left with 0.
             c.box_sizing = 1;
             c.width = abs_len(5);
             c.padding = sides(0, 5, 0, 5);
         },
         500, 0, 10, 0, 0},
        {"border-box 100 max 5",
         [](ContainerFlowable& c) {
             // The limit cuts the declared 100 down to 5 and the border box stays at 5, below the
             // paddings of 10, with the content held at 0. The next row, the same limit on an auto
             // width, ends at 10 instead.
             c.box_sizing = 1;
             c.width = abs_len(100);
             c.max_width = abs_len(5);
             c.padding = sides(0, 5, 0, 5);
         },
         500, 0, 5, 0, 0},
        {"border-box auto max 5",
         [](ContainerFlowable& c) {
             c.box_sizing = 1;
             c.max_width = abs_len(5);
             c.padding = sides(0, 5, 0, 5);
         },
         500, 0, 10, 0, 0},
        {"max 50 min 150",
         [](ContainerFlowable& c) {
             // The maximum is applied first and the minimum after it, so the minimum wins a
             // conflict: 100 is cut to 50 and then raised to 150.
             c.width = abs_len(100);
             c.max_width = abs_len(50);
             c.min_width = abs_len(150);
         },
         500, 150, 150, 0, 0},
        {"negative width", [](ContainerFlowable& c) { c.width = abs_len(-30); }, 500, 0, 0, 0, 0},
        {"width content", [](ContainerFlowable& c) { c.width = CssLength::Content{}; }, 500, 0, 0, 0, 0},
        {"width inherit", [](ContainerFlowable& c) { c.width = CssLength::Inherit{}; }, 500, 0, 0, 0, 0},
        {"width initial", [](ContainerFlowable& c) { c.width = CssLength::Initial{}; }, 500, 0, 0, 0, 0},
        {"max-width 5%", [](ContainerFlowable& c) { c.max_width = CssLength::percent(0.05f); }, 500, 25, 25, 0, 0},
        {"max-width -10", [](ContainerFlowable& c) { c.max_width = abs_len(-10); }, 500, 0, 0, 0, 0},
        {"min-width -10", [](ContainerFlowable& c) { c.min_width = abs_len(-10); }, 500, 500, 500, 0, 0},
        {"max-width inherit", [](ContainerFlowable& c) { c.max_width = CssLength::Inherit{}; }, 500, 500, 500, 0, 0},
        {"negative margin",
         [](ContainerFlowable& c) { c.margin = sides(0, 0, 0, -20); },
         500, 520, 520, -20, 0},
        {"aspect ratio 2, height 100",
         [](ContainerFlowable& c) {
             // An auto width with a usable ratio and a fixed height no longer fills the container;
             // it becomes 2 x 100 = 200.
             c.aspect_ratio = 2.0f;
             c.height = abs_len(100);
         },
         500, 200, 200, 0, 0},
        {"aspect ratio 2, border-box",
         [](ContainerFlowable& c) {
             // Under border box the ratio relates the outer sizes: 2 x 100 = 200 is the border-box
             // width, and the paddings leave 190 for the content.
             c.aspect_ratio = 2.0f;
             c.box_sizing = 1;
             c.height = abs_len(100);
             c.padding = sides(0, 5, 0, 5);
         },
         500, 190, 200, 0, 0},
        {"aspect ratio, height 50%",
         [](ContainerFlowable& c) {
             // No containing height is known while widths are resolved, so a percent height gives
             // the ratio nothing to work with and the box fills its 500.
             c.aspect_ratio = 2.0f;
             c.height = CssLength::percent(0.5f);
         },
         500, 500, 500, 0, 0},
        {"aspect ratio, height min-content",
         [](ContainerFlowable& c) {
             // A keyword height counts as 0 for the ratio rather than as missing, so the width
             // becomes 0 instead of filling the container.
             c.aspect_ratio = 2.0f;
             c.height = CssLength::MinContent{};
         },
         500, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContainerFlowable box = container();
        c.setup(box);
        const ResolvedBox r = box.resolve_box(pts(c.cw));
        EXPECT_EQ(ms(r.content_width), ms(pts(c.content)));
        EXPECT_EQ(ms(r.border_box_width), ms(pts(c.border_box)));
        EXPECT_EQ(ms(r.margin[3]), ms(pts(c.margin_left)));
        EXPECT_EQ(ms(r.margin[1]), ms(pts(c.margin_right)));
    }
}

TEST(ContainerResolveBox, UnusableAspectRatiosAreIgnored) {
    // For the width, a ratio that is zero, negative, infinite or not a number is treated as
    // absent, and the box fills its container. The height rules tested further down do not skip
    // it: there a ratio of 0 or NaN gives a height of 0.
    for (const float ratio : {0.0f, -2.0f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
        SCOPED_TRACE(ratio);
        ContainerFlowable box = container();
        box.aspect_ratio = ratio;
        box.height = abs_len(100);
        EXPECT_EQ(ms(box.resolve_box(pts(500)).content_width), 500'000);
    }
}

TEST(ContainerResolveBox, PercentSidesReferToTheContainingWidth) {
    ContainerFlowable box = container();
    // Top and bottom percentages refer to the width as well, as CSS has it: 10% and 2% of 500 give
    // margins of 50 and 10, and 1% gives a top padding of 5.
    box.margin = {CssLength::percent(0.1f), abs_len(0), CssLength::percent(0.02f), abs_len(0)};
    box.padding = {CssLength::percent(0.01f), abs_len(0), abs_len(0), abs_len(0)};
    const ResolvedBox r = box.resolve_box(pts(500));
    EXPECT_EQ(ms(r.margin[0]), 50'000);
    EXPECT_EQ(ms(r.margin[2]), 10'000);
    EXPECT_EQ(ms(r.padding[0]), 5'000);
}

// Paddings and border widths below 0 count as 0 (CSS never allows them); margins keep their sign.
TEST(ContainerResolveBox, NegativePaddingsAndBordersCountAsZero) {
    ContainerFlowable box = container();
    box.padding = all_sides(-5);
    box.border_width = all_sides(-3);
    box.margin = all_sides(-7);
    // The gutter is floored at 0 too; otherwise its -2 would show up in the right padding, to
    // which gutters are added.
    box.cold().scrollbar_gutter = sides(0, -2, 0, 0);
    const ResolvedBox r = box.resolve_box(pts(500));
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ms(r.padding[i]), 0);
        EXPECT_EQ(ms(r.border[i]), 0);
    }
    EXPECT_EQ(ms(r.margin[1]), -7'000);
    // The margins of -7 on the left and right widen the box beyond its container: 500 + 7 + 7 =
    // 514.
    EXPECT_EQ(ms(r.content_width), 514'000);
}

TEST(ContainerResolveBox, ScrollbarGutterAddsToPadding) {
    ContainerFlowable box = container();
    box.padding = sides(0, 4, 0, 0);
    box.cold().scrollbar_gutter = sides(0, 11.25, 0, 0);
    const ResolvedBox r = box.resolve_box(pts(500));
    // 4 + 11.25 = 15.25 is reported as right padding, so code that reads the resolved paddings
    // takes the gutter into account without knowing about it.
    EXPECT_EQ(ms(r.padding[1]), 15'250);
    EXPECT_EQ(ms(r.content_width), 484'750);
}

TEST(ContainerResolveBox, TopMarginCollapsesWithFirstChild) {
    // Collapsing adds the largest positive margin to the most negative one: 5 and 10 give 10, -5
    // and 10 give 5, and two negatives give the lower, -10.
    const struct {
        double own;
        double child;
        double expected;
    } cases[] = {{5, 10, 10}, {-5, 10, 5}, {5, -10, -5}, {-5, -10, -10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.own);
        SCOPED_TRACE(c.child);
        auto child = stub("a", 10);
        child->extents = PtPair{pts(c.child), pts(0)};
        std::vector<std::unique_ptr<StubChild>> v;
        v.push_back(std::move(child));
        ContainerFlowable box = container(kids(std::move(v)));
        box.margin = sides(c.own, 0, 0, 0);
        EXPECT_EQ(ms(box.resolve_box(pts(500)).margin[0]), ms(pts(c.expected)));
        // Anything between the edges keeps the box's own margin.
        ContainerFlowable bordered = box.clone_with_fresh_cache();
        bordered.border_width = sides(1, 0, 0, 0);
        EXPECT_EQ(ms(bordered.resolve_box(pts(500)).margin[0]), ms(pts(c.own)));
        ContainerFlowable rooted = box.clone_with_fresh_cache();
        rooted.formatting_root = true;
        EXPECT_EQ(ms(rooted.resolve_box(pts(500)).margin[0]), ms(pts(c.own)));
    }
}

// ---- Intrinsic keyword widths and limits ----

ContainerFlowable intrinsic_box() {
    // The largest minimum, 50, and the largest maximum, 70, come from different children, so a
    // result shows that each width is gathered on its own. The out-of-flow child's 500 and 900
    // would outdo both if it were counted.
    std::vector<std::unique_ptr<StubChild>> v;
    v.push_back(stub("a", 10));
    v.back()->min_content = pts(30);
    v.back()->max_content = pts(70);
    v.push_back(stub("b", 10));
    v.back()->min_content = pts(50);
    v.back()->max_content = pts(60);
    v.push_back(stub("abs", 10));
    v.back()->out_of_flow = true;
    v.back()->min_content = pts(500);
    v.back()->max_content = pts(900);
    return container(kids(std::move(v)));
}

TEST(ContainerIntrinsic, KeywordWidths) {
    // Fit-content is the containing width held between the minimum of 50 and the maximum of 70:
    // 500 gives 70, 60 fits as it is, and 10 is raised to 50.
    const struct {
        CssLength width;
        double cw;
        double expected;
    } cases[] = {{CssLength::MinContent{}, 500, 50}, {CssLength::MaxContent{}, 500, 70},
                 {CssLength::FitContent{}, 500, 70}, {CssLength::FitContent{}, 60, 60},
                 {CssLength::FitContent{}, 10, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(debug_text(c.width) + " " + std::to_string(c.cw));
        ContainerFlowable box = intrinsic_box();
        box.width = c.width;
        EXPECT_EQ(ms(box.resolve_box(pts(c.cw)).content_width), ms(pts(c.expected)));
    }
    ContainerFlowable empty = container();
    empty.width = CssLength::MinContent{};
    // Without children the gathered content width is 0, not a missing answer, so the box does not
    // fall back to filling its 500.
    EXPECT_EQ(ms(empty.resolve_box(pts(500)).content_width), 0);
    // min-width: content behaves like max-content.
    ContainerFlowable limited = intrinsic_box();
    limited.width = abs_len(10);
    limited.min_width = CssLength::Content{};
    // The width of 10 is raised to the largest max-content width, 70, not to the min-content 50.
    EXPECT_EQ(ms(limited.resolve_box(pts(500)).content_width), 70'000);
}

TEST(ContainerIntrinsic, ChildWithoutAnswer) {
    std::vector<std::unique_ptr<StubChild>> v;
    v.push_back(stub("a", 10));
    v.back()->min_content = pts(30);
    v.push_back(stub("b", 10));  // answers nothing
    // The second child's missing answer makes the min-content width of the whole box unknown; the
    // first child's 30 is not used in its place.
    ContainerFlowable box = container(kids(std::move(v)));
    box.width = CssLength::MinContent{};
    EXPECT_EQ(ms(box.resolve_box(pts(400)).content_width), 400'000);  // like auto
    box.width = abs_len(10);
    box.min_width = CssLength::MinContent{};
    box.layout_cache = std::make_shared<ContainerLayoutCache>();  // a changed box starts a fresh cache
    EXPECT_EQ(ms(box.resolve_box(pts(400)).content_width), 10'000);  // no limit
}

// ---- The cache's child breaks ----

// What break_properties takes from the children comes back from the cache exactly as stored, whatever the codes,
// whether an in-flow child exists and whether a page is named, also when one kind of answer replaces the other.
TEST(ContainerLayoutCacheRecord, ChildBreaksComeBackAsStored) {
    // The list crosses each break-before code from 0 up to Region with four break-after codes and
    // both values of the in-flow flag, so any pair of fields stored over one another would come
    // back changed.
    std::vector<ContainerChildBreaks> cases;
    for (int before = 0; before <= int(BreakCode::Region); ++before) {
        for (const BreakCode after : {BreakCode::Auto, BreakCode::Avoid, BreakCode::Page, BreakCode::Region}) {
            for (const bool in_flow : {false, true}) {
                ContainerChildBreaks b;
                b.break_before = BreakCode(before);
                b.break_after = after;
                b.any_in_flow = in_flow;
                cases.push_back(b);
            }
        }
    }
    ContainerChildBreaks named;
    // The key has bits set across all 64 positions, so it would not survive being stored in a
    // narrower field.
    named.page = 0x1234'5678'9abc'def0ull;
    named.page_name = quirewell::core::SharedText(std::string("chapter"));
    named.break_before = BreakCode::Right;
    named.any_in_flow = true;
    cases.push_back(named);
    ContainerChildBreaks key_only;  // a page key whose name is empty still names a page
    // Key 0 and an empty name both look like nothing, yet the optional is set. A cache that tested
    // the value instead of its presence would return no page here.
    key_only.page = 0;
    cases.push_back(key_only);
    ContainerLayoutCache cache;
    // An empty cache has to say that it holds nothing; a default record would read as a stored
    // answer of no breaks.
    EXPECT_FALSE(cache.find_child_breaks().has_value());
    for (const std::size_t order : {0, 1}) {
        for (std::size_t k = 0; k < cases.size(); ++k) {
            // The first pass ends with the two records that name a page, the second starts with
            // them. That way a record without a page also replaces one with a page, and a page
            // left behind would be seen.
            const ContainerChildBreaks& c = cases[order == 0 ? k : cases.size() - 1 - k];
            SCOPED_TRACE(::testing::Message() << "before " << int(c.break_before) << " after " << int(c.break_after)
                                            << " in flow " << c.any_in_flow << " page " << c.page.has_value());
            cache.store_child_breaks(c);
            const std::optional<ContainerChildBreaks> found = cache.find_child_breaks();
            ASSERT_TRUE(found.has_value());
            EXPECT_EQ(found->page, c.page);
            EXPECT_EQ(found->page_name, c.page_name);
            EXPECT_EQ(found->break_before, c.break_before);
            EXPECT_EQ(found->break_after, c.break_after);
            EXPECT_EQ(found->any_in_flow, c.any_in_flow);
        }
    }
}

// ---- The cache's resolved box ----

// Fragments cut from a box share its resolved box's entry; a later store in any one of the caches is that cache's
// alone (a write in place would change the box of every fragment sharing it), and a store into a cache that holds
// the entry alone still answers with the new box.
TEST(ContainerLayoutCacheRecord, SharedResolvedBoxIsCopiedOnWrite) {
    // Content width, border-box width and top margin get different values, so comparing whole
    // boxes would reveal a partly copied one.
    auto box_of = [](std::int64_t milli) {
        ResolvedBox b;
        b.content_width = pt_from_milli(milli);
        b.border_box_width = pt_from_milli(milli + 2'000);
        b.margin[0] = pt_from_milli(500);
        return b;
    };
    ContainerLayoutCache source;
    EXPECT_EQ(source.find_box_entry(7), nullptr);
    source.store_box(7, box_of(100'000));
    // The entry is handed out as a shared handle, so holding it here keeps the resolved box alive
    // and lets another cache take it up later without resolving again.
    const ContainerLayoutCache::BoxEntry entry = source.find_box_entry(7);
    ASSERT_NE(entry, nullptr);
    // An entry answers for the one width key it was stored under; asking with another key finds
    // nothing.
    EXPECT_EQ(source.find_box_entry(8), nullptr);  // another width
    struct Case {
        const char* what;
        int writer;  // 0: the source, 1: the first fragment, 2: the rest
    };
    for (const Case& c : {Case{"source writes", 0}, Case{"first writes", 1}, Case{"rest writes", 2}}) {
        SCOPED_TRACE(c.what);
        // Each row shares from a cache of its own, so the outer source is not written to and can
        // be checked once after the loop.
        ContainerLayoutCache own;
        own.store_box(7, box_of(100'000));
        ContainerLayoutCache first;
        ContainerLayoutCache rest;
        first.share_box_entry(own.find_box_entry(7));
        rest.share_box_entry(own.find_box_entry(7));
        ContainerLayoutCache* caches[] = {&own, &first, &rest};
        for (ContainerLayoutCache* cache : caches) ASSERT_EQ(cache->find_box(7), box_of(100'000));
        // Key 7 is stored again with a different box. The writer must leave the shared entry alone
        // and make its own, or the other two caches would change with it.
        caches[c.writer]->store_box(7, box_of(50'000));
        for (int k = 0; k < 3; ++k) {
            // Only the writer sees 50; the two caches that did not write keep 100, whichever of
            // the three did.
            EXPECT_EQ(caches[k]->find_box(7), box_of(k == c.writer ? 50'000 : 100'000)) << k;
        }
        // The writer now holds an entry of its own: it is written in place from here on, and still answers.
        caches[c.writer]->store_box(9, box_of(25'000));
        // A cache holds one resolved box at a time, so storing under key 9 drops what it had under
        // 7.
        EXPECT_FALSE(caches[c.writer]->find_box(7).has_value());
        EXPECT_EQ(caches[c.writer]->find_box(9), box_of(25'000));
    }
    EXPECT_EQ(source.find_box(7), box_of(100'000));
    // Released with the layout entry, the shared entry stays with the caches that still hold it.
    ContainerLayoutCache holder;
    holder.share_box_entry(entry);
    source.release_layout();
    // release_layout gives up the resolved box along with the layout, yet only this cache's hold
    // on it; the holder still answers on the next line.
    EXPECT_FALSE(source.find_box(7).has_value());
    EXPECT_EQ(holder.find_box(7), box_of(100'000));
}

// ---- Edge margin search ----

// A chain of nested boxes without borders or padding: the leaf's margins collapse through every level, and each
// level resolves its box once per width, so laying out the chain asks the leaf for its margins a fixed number of
// times whatever the depth (asking again at every level made deep nesting quadratic).
TEST(ContainerEdgeTrims, DeepChainResolvesEachLevelOnce) {
    // The same bound of 4 questions holds for 10 and for 400 levels, so growth with depth would
    // fail the test at 400 even if 10 passed.
    for (const int depth : {10, 400}) {
        SCOPED_TRACE(depth);
        auto leaf = stub("leaf", 10);
        leaf->extents = PtPair{pts(7), pts(9)};
        const std::shared_ptr<int> asked = leaf->extents_asked;
        FlowablePtr chain = std::move(leaf);
        for (int i = 0; i < depth; ++i) {
            std::vector<FlowablePtr> one;
            one.push_back(std::move(chain));
            auto box = std::make_unique<ContainerFlowable>(std::move(one), pts(12), pts(12));
            // The boxes' own margins run through 0, 1, 2 at the top and 0, 1 at the bottom, below
            // the leaf's 7 and 9, so collapsing must carry the leaf's values out to the outermost
            // box.
            box->margin = sides(i % 3, 0, i % 2, 0);
            chain = std::move(box);
        }
        const OptionalPtPair outer = chain->box_extents(pts(400));
        ASSERT_TRUE(outer.has_value());
        EXPECT_EQ(ms(outer->first), 7'000);   // the largest positive margin of the chain: the leaf's
        EXPECT_EQ(ms(outer->second), 9'000);
        // The leaf's wrapped height of 10 includes its margins, so trimming 7 and 9 leaves a flow
        // of -6. The outermost box adds the collapsed 7 and 9 back, and 10 comes out again; a flow
        // floored at 0 would break this.
        const Size size = chain->wrap(pts(400), pts(1000));
        EXPECT_EQ(ms(size.height), 10'000);  // the collapsed margins lie outside the outermost box
        EXPECT_LE(*asked, 4);
    }
}


TEST(ContainerEdgeTrims, Cases) {
    auto child = [](const char* name, bool out, std::optional<PtPair> ext, std::uint8_t clear = kNoClearance) {
        auto c = stub(name, 10);
        c->out_of_flow = out;
        c->extents = ext;
        c->clear = clear;
        return c;
    };
    const PtPair m{pts(3), pts(4)};
    // Each tuple gives out-of-flow, has margins, and the clear value; in the rows 255 means the
    // child clears nothing.
    auto make = [&](std::vector<std::tuple<bool, bool, std::uint8_t>> spec) {
        std::vector<std::unique_ptr<StubChild>> v;
        for (auto [out, has_ext, clear] : spec) {
            v.push_back(child("c", out, has_ext ? std::optional<PtPair>(m) : std::nullopt, clear));
        }
        return v;
    };
    // A trim names the child by its place in the full list, out-of-flow children included, and the
    // margin taken from it. Index 1 is therefore the in-flow child that stands after one
    // out-of-flow child.
    const EdgeTrim top1{1, pts(3)};
    const EdgeTrim bottom1{1, pts(4)};
    struct Row {
        const char* name;
        std::vector<std::tuple<bool, bool, std::uint8_t>> spec;
        void (*setup)(ContainerFlowable&);
        std::optional<EdgeTrim> top;
        std::optional<EdgeTrim> bottom;
    };
    // Each edge is judged alone: top padding or a clearing first child keeps only the top margin
    // in, a fixed height only the bottom one. Clipping and a formatting root hold both. A minimum
    // height of 0 or 0em leaves the bottom edge open, but 0% closes it, since a percentage is
    // judged by its kind and not by its value. Children without margins give neither edge anything
    // to trim.
    const std::vector<Row> rows = {
        {"no children", {}, [](ContainerFlowable&) {}, std::nullopt, std::nullopt},
        {"only out of flow", {{true, true, 255}}, [](ContainerFlowable&) {}, std::nullopt, std::nullopt},
        {"[oof, A, oof]", {{true, true, 255}, {false, true, 255}, {true, true, 255}}, [](ContainerFlowable&) {},
         top1, bottom1},
        {"first clears", {{true, true, 255}, {false, true, 0}, {true, true, 255}}, [](ContainerFlowable&) {},
         std::nullopt, bottom1},
        {"padding top", {{true, true, 255}, {false, true, 255}},
         [](ContainerFlowable& c) { c.padding = sides(1, 0, 0, 0); }, std::nullopt, bottom1},
        {"top gutter", {{true, true, 255}, {false, true, 255}},
         [](ContainerFlowable& c) { c.cold().scrollbar_gutter = sides(1, 0, 0, 0); }, std::nullopt, bottom1},
        {"height 100", {{true, true, 255}, {false, true, 255}}, [](ContainerFlowable& c) { c.height = abs_len(100); },
         top1, std::nullopt},
        {"height 50%", {{true, true, 255}, {false, true, 255}},
         [](ContainerFlowable& c) { c.height = CssLength::percent(0.5f); }, top1, std::nullopt},
        {"min-height 10", {{true, true, 255}, {false, true, 255}},
         [](ContainerFlowable& c) { c.min_height = abs_len(10); }, top1, std::nullopt},
        {"min-height 0", {{true, true, 255}, {false, true, 255}},
         [](ContainerFlowable& c) { c.min_height = abs_len(0); }, top1, bottom1},
        {"min-height 0em", {{true, true, 255}, {false, true, 255}},
         [](ContainerFlowable& c) { c.min_height = CssLength::em(0); }, top1, bottom1},
        {"min-height 0%", {{true, true, 255}, {false, true, 255}},
         [](ContainerFlowable& c) { c.min_height = CssLength::percent(0); }, top1, std::nullopt},
        {"overflow-y", {{true, true, 255}, {false, true, 255}}, [](ContainerFlowable& c) { c.overflow_y = 1; },
         std::nullopt, std::nullopt},
        {"formatting root", {{true, true, 255}, {false, true, 255}},
         [](ContainerFlowable& c) { c.formatting_root = true; }, std::nullopt, std::nullopt},
        {"no extents", {{true, false, 255}, {false, false, 255}}, [](ContainerFlowable&) {}, std::nullopt,
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ContainerFlowable box = container(kids(make(row.spec)));
        row.setup(box);
        const ResolvedBox r = box.resolve_box(pts(300));
        // The paddings are passed in as resolved, with the gutter already added, which is how a
        // gutter alone can stop the top margin from collapsing.
        const EdgeMarginTrims t = box.edge_margin_trims(r.content_width, r.border[0], r.border[2], r.padding[0],
                                                        r.padding[2]);
        EXPECT_EQ(t.top, row.top);
        EXPECT_EQ(t.bottom, row.bottom);
    }
}

TEST(ContainerMargins, CollapseAndOverlap) {
    // The overlap is the plain sum less the collapsed margin: 10 + 20 - 20 = 10. With mixed signs
    // collapsing equals adding, 10 - 4 = 6, so nothing overlaps. For -5 and -8 it is -13 + 8 = -5,
    // and a negative overlap moves the second box down.
    const struct {
        double a, b, overlap;
    } cases[] = {{10, 20, 10}, {10, -4, 0}, {-5, -8, -5}, {-5, 8, 0}, {5, 5, 5}, {0, 7, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
        EXPECT_EQ(ms(margin_overlap(pts(c.a), pts(c.b))), ms(pts(c.overlap)));
    }
    EXPECT_EQ(ms(collapse_margins(pts(10), pts(-4))), 6'000);
    EXPECT_EQ(ms(collapse_margins(pts(-10), pts(-4))), -10'000);
}

// ---- The child layout ----

ContainerFlowable example_box(bool borders) {
    std::vector<std::unique_ptr<StubChild>> v;
    // These wrapped heights include the children's margins, so the flow is their sum less the
    // overlaps, with no margins added.
    const double heights[] = {10, 20, 30};
    const double margins[][2] = {{1, 2}, {3, 4}, {5, 6}};
    for (int i = 0; i < 3; ++i) {
        v.push_back(stub("c" + std::to_string(i), heights[i]));
        v.back()->extents = PtPair{pts(margins[i][0]), pts(margins[i][1])};
    }
    ContainerFlowable box = container(kids(std::move(v)));
    if (borders) box.border_width = all_sides(2);  // 4 pt of vertical borders
    return box;
}

TEST(ContainerLayout, WorkedExample) {
    const ContainerLayout bordered = example_box(true).layout(pts(200), pts(1000), true);
    // 10 + 20 + 30 = 60, less overlaps of 2 between margins 2 and 3 and of 4 between 4 and 5,
    // gives 54. The borders keep the first and last margins inside, so no edge is trimmed.
    EXPECT_EQ(ms(bordered.flow_height), 54'000);
    EXPECT_EQ(ms(bordered.content_height), 54'000);
    EXPECT_EQ(ms(bordered.border_box_height), 58'000);
    ASSERT_EQ(bordered.children.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(bordered.children[i].top_trim, Pt{});
    // An auto height tells the children that their height is indefinite, which is a very large
    // length of 1e9 pt, not the 1000 the box itself was offered.
    EXPECT_EQ(ms(bordered.child_available_height), 1'000'000'000'000);

    const ContainerLayout bare = example_box(false).layout(pts(200), pts(1000), true);
    // Without borders the first child's top 1 and the last child's bottom 6 leave the flow: 54 - 7
    // = 47. They return as the box's own collapsed margins, so the outer height is 54 again.
    EXPECT_EQ(ms(bare.flow_height), 47'000);
    EXPECT_EQ(ms(bare.children[0].top_trim), 1'000);
    EXPECT_EQ(ms(bare.children[2].bottom_trim), 6'000);
    // Own margins 0 collapsed with the children's 1 and 6.
    EXPECT_EQ(ms(bare.outer_height), 54'000);
    EXPECT_EQ(ms(bare.margin[0]), 1'000);
    EXPECT_EQ(ms(bare.margin[2]), 6'000);

    // The draw replays the same walk: margin boxes at -1, 7 and 23 below the content top.
    Canvas canvas(pts(600), pts(800));
    // The box starts at 0 and its content top lies 1 pt lower, below the collapsed top margin, so
    // the margin boxes at -1, 7 and 23 are drawn at 0, 8 and 24.
    example_box(false).draw(canvas, Pt{}, Pt{}, pts(200), pts(1000));
    EXPECT_EQ(drawn_children(canvas), (std::vector<std::string>{"c0: 0 0 200000 10000", "c1: 0 8000 200000 20000",
                                                           "c2: 0 24000 200000 30000"}));
}

TEST(ContainerLayout, SiblingCollapsing) {
    struct Row {
        const char* name;
        double m1_bottom, h1, m2_top, h2;
        std::uint8_t clear;
        double second_y;
        double flow;
    };
    // The second child starts at the first one's height less the overlap: 10 - 10 = 0, and 10 + 5
    // = 15 for two negative margins. A child that clears keeps both margins whole and starts at
    // 10.
    const Row rows[] = {
        {"10 and 20", 10, 10, 20, 20, kNoClearance, 0, 20},
        {"-5 and -8", -5, 10, -8, 20, kNoClearance, 15, 35},
        {"clearing child never collapses", 10, 10, 20, 20, 0, 10, 30},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::unique_ptr<StubChild>> v;
        v.push_back(stub("a", row.h1));
        v.back()->extents = PtPair{pts(0), pts(row.m1_bottom)};
        v.push_back(stub("b", row.h2));
        v.back()->extents = PtPair{pts(row.m2_top), pts(0)};
        v.back()->clear = row.clear;
        ContainerFlowable box = container(kids(std::move(v)));
        // The border keeps the outer margins from leaving the box, so the flow shows the sibling
        // collapsing alone. It also moves the drawn positions by 1 and narrows the children to 98.
        box.border_width = all_sides(1);
        EXPECT_EQ(ms(box.layout(pts(100), pts(1000), true).flow_height), ms(pts(row.flow)));
        Canvas canvas(pts(600), pts(800));
        box.draw(canvas, Pt{}, Pt{}, pts(100), pts(1000));
        EXPECT_EQ(drawn_children(canvas)[1], "b: 1000 " + std::to_string(ms(pts(row.second_y + 1))) + " 98000 " +
                                             std::to_string(ms(pts(row.h2))));
    }
}

TEST(ContainerLayout, OutOfFlowAndFloatsAreTransparentToCollapsing) {
    std::vector<std::unique_ptr<StubChild>> v;
    v.push_back(stub("a", 10));
    v.back()->extents = PtPair{pts(0), pts(10)};
    v.push_back(stub("abs", 99));
    v.back()->out_of_flow = true;
    v.push_back(stub("float", 50));
    v.back()->float_side = 0;
    v.push_back(stub("b", 20));
    v.back()->extents = PtPair{pts(20), pts(0)};
    ContainerFlowable box = container(kids(std::move(v)));
    box.border_width = all_sides(1);
    const ContainerLayout l = box.layout(pts(100), pts(1000), true);
    // The margins 10 and 20 meet across the two children between them: 10 + 20 - 10 = 20. Neither
    // the 99 nor the 50 adds to the flow.
    EXPECT_EQ(ms(l.flow_height), 20'000);
    // Children outside the normal flow get no size in the layout record, so code that reads the
    // list must check before using one.
    EXPECT_FALSE(l.children[1].size);
    EXPECT_FALSE(l.children[2].size);
    // A child without extents stops collapsing on both sides.
    std::vector<std::unique_ptr<StubChild>> w;
    w.push_back(stub("a", 10));
    w.back()->extents = PtPair{pts(0), pts(10)};
    w.push_back(stub("para", 5));
    w.push_back(stub("b", 20));
    w.back()->extents = PtPair{pts(20), pts(0)};
    ContainerFlowable plain = container(kids(std::move(w)));
    plain.border_width = all_sides(1);
    // The middle child has no margins to report, and the 10 and 20 on either side of it may not
    // meet: 10 + 5 + 20 = 35, with no overlap taken off.
    EXPECT_EQ(ms(plain.layout(pts(100), pts(1000), true).flow_height), 35'000);
}

TEST(ContainerLayout, FloatsAndClearance) {
    struct Row {
        const char* name;
        std::uint8_t float_side;
        std::uint8_t clear;
        double clear_y;
    };
    // The float stands at 10, below the first child, and ends at 60. Clear values 0, 1 and 2 mean
    // left, right and both, and 3 clears nothing. A float side of 3 is treated as left.
    const Row rows[] = {{"left, clear left", 0, 0, 60},   {"left, clear right", 0, 1, 10},
                        {"left, clear both", 0, 2, 60},   {"right, clear both", 1, 2, 60},
                        {"side 3 is left", 3, 0, 60},     {"clear 3 is none", 0, 3, 10}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::unique_ptr<StubChild>> v;
        v.push_back(stub("a", 10));
        v.push_back(stub("float", 50));
        v.back()->float_side = row.float_side;
        v.push_back(stub("b", 5));
        v.back()->clear = row.clear;
        ContainerFlowable box = container(kids(std::move(v)));
        EXPECT_EQ(ms(box.layout(pts(100), pts(1000), true).flow_height), ms(pts(row.clear_y + 5)));
        Canvas canvas(pts(600), pts(800));
        box.draw(canvas, Pt{}, Pt{}, pts(100), pts(1000));
        // The float paints after the in-flow children, at the flow position where it stands.
        const std::vector<std::string> lines = drawn_children(canvas);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[1], "b: 0 " + std::to_string(ms(pts(row.clear_y))) + " 100000 5000");
        // The first 16 characters cover the name, the position and the first digit of the width,
        // so the rest of the float's size is left unchecked here.
        EXPECT_EQ(lines[2].substr(0, 16), "float: 0 10000 1");
    }
    // The flow grows to the floats only in a formatting root.
    std::vector<std::unique_ptr<StubChild>> v;
    v.push_back(stub("a", 10));
    v.push_back(stub("float", 50));
    v.back()->float_side = 0;
    ContainerFlowable box = container(kids(std::move(v)));
    box.border_width = all_sides(1);
    // The float's end at 60 sticks out of a plain box, which counts only its in-flow 10. A
    // formatting root has to hold its floats and grows to 60.
    EXPECT_EQ(ms(box.layout(pts(100), pts(1000), true).flow_height), 10'000);
    box.formatting_root = true;
    // layout() works the result out anew, so the changed field takes effect without a fresh cache.
    EXPECT_EQ(ms(box.layout(pts(100), pts(1000), true).flow_height), 60'000);
    // A float of negative height reaches only to where it stands.
    std::vector<std::unique_ptr<StubChild>> w;
    w.push_back(stub("a", 10));
    w.push_back(stub("float", -50));
    w.back()->float_side = 0;
    w.push_back(stub("b", 5));
    w.back()->clear = 0;
    // A float of -50 placed at 10 would end at -40. Its end is held at 10, so the clearing child
    // starts there and the flow is 10 + 5 = 15.
    EXPECT_EQ(ms(container(kids(std::move(w))).layout(pts(100), pts(1000), true).flow_height), 15'000);
}

TEST(ContainerLayout, EmptyContainerCollapsesItsOwnMargins) {
    struct Row {
        const char* name;
        double top, bottom;
        void (*setup)(ContainerFlowable&);
        double avail_h;
        double outer;
    };
    // With nothing between the edges the box's own margins collapse into one: 10 and 20 give 20,
    // 10 and -4 give 6. Padding, a formatting root or an in-flow child, even one of zero height,
    // keeps them apart: 10 + 20 + 1 = 31 with the padding. A float does not. A percent minimum of
    // an indefinite height cannot be shown to be 0 and so keeps them apart too, whereas 0% of a
    // known 1000 does not.
    const Row rows[] = {
        {"10 and 20", 10, 20, [](ContainerFlowable&) {}, 1000, 20},
        {"10 and -4", 10, -4, [](ContainerFlowable&) {}, 1000, 6},
        {"-10 and -4", -10, -4, [](ContainerFlowable&) {}, 1000, -10},
        {"padding top 1", 10, 20, [](ContainerFlowable& c) { c.padding = sides(1, 0, 0, 0); }, 1000, 31},
        {"one zero-height child", 10, 20,
         [](ContainerFlowable& c) { c.children.push_back(stub("zero", 0)); }, 1000, 30},
        {"formatting root", 10, 20, [](ContainerFlowable& c) { c.formatting_root = true; }, 1000, 30},
        {"only a float", 10, 20,
         [](ContainerFlowable& c) {
             auto f = stub("f", 40);
             f->float_side = 0;
             c.children.push_back(std::move(f));
         },
         1000, 20},
        {"min-height 50% indefinite", 10, 20,
         [](ContainerFlowable& c) { c.min_height = CssLength::percent(0.5f); }, 1e9, 30},
        {"min-height 0% of 1000", 10, 20, [](ContainerFlowable& c) { c.min_height = CssLength::percent(0); },
         1000, 20},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ContainerFlowable box = container();
        box.margin = sides(row.top, 0, row.bottom, 0);
        row.setup(box);
        const Pt avail = row.avail_h >= 1e9 ? kIndefiniteHeight : pts(row.avail_h);
        EXPECT_EQ(ms(box.layout(pts(100), avail, true).outer_height), ms(pts(row.outer)));
    }
}

TEST(ContainerLayout, SingleChildTrimsBothEdges) {
    std::vector<std::unique_ptr<StubChild>> v;
    v.push_back(stub("a", 40));
    v.back()->extents = PtPair{pts(5), pts(7)};
    const ContainerLayout l = container(kids(std::move(v))).layout(pts(100), pts(1000), true);
    EXPECT_EQ(ms(l.children[0].top_trim), 5'000);
    EXPECT_EQ(ms(l.children[0].bottom_trim), 7'000);
    // First and last child are the same here, so both margins come off one height: 40 - 5 - 7 =
    // 28. The outer height adds them back as the box's own.
    EXPECT_EQ(ms(l.flow_height), 28'000);
    EXPECT_EQ(ms(l.outer_height), 40'000);
    // Keys are whole thousandths of a point, so a width of 100 pt gives 100,000.
    EXPECT_EQ(l.width_key, 100'000);
}

// ---- Height rules ----

// Container with 2 pt borders (vertical extras 4), one child of wrapped height 50, available height 1000 unless
// said otherwise.
TEST(ContainerHeights, Table) {
    struct Row {
        const char* name;
        void (*setup)(ContainerFlowable&);
        double flow_child;
        double avail_h;
        double content;
        double border_box;
        double children_get;
    };
    const double kIndef = 1e9;
    // children_get is the height offered to the children: the declared height where there is one,
    // else indefinite. A percent height without a known container behaves like auto, and so does a
    // calc with a percent part; with a part of 0 the calc stays fixed. Negative limits count as 0,
    // so for a flow of -11 the maximum changes nothing and the minimum raises it to 0.
    const Row rows[] = {
        {"auto", [](ContainerFlowable&) {}, 50, 1000, 50, 54, kIndef},
        {"height 30", [](ContainerFlowable& c) { c.height = abs_len(30); }, 50, 1000, 30, 34, 30},
        {"height 80", [](ContainerFlowable& c) { c.height = abs_len(80); }, 50, 1000, 80, 84, 80},
        {"height -5", [](ContainerFlowable& c) { c.height = abs_len(-5); }, 50, 1000, 0, 4, 0},
        {"max -20, flow -11", [](ContainerFlowable& c) { c.max_height = abs_len(-20); }, -11, 1000, -11, -7,
         kIndef},
        {"min -20, flow -11", [](ContainerFlowable& c) { c.min_height = abs_len(-20); }, -11, 1000, 0, 4, kIndef},
        {"height 50%", [](ContainerFlowable& c) { c.height = CssLength::percent(0.5f); }, 50, 1000, 500, 504, 500},
        {"height 50% indefinite", [](ContainerFlowable& c) { c.height = CssLength::percent(0.5f); }, 50, kIndef, 50,
         54, kIndef},
        {"calc 0.5 indefinite",
         [](ContainerFlowable& c) { c.height = CssLength::Calc{CalcLength{pts(10), 0.5f}}; }, 50, kIndef, 50, 54,
         kIndef},
        {"calc 0 indefinite", [](ContainerFlowable& c) { c.height = CssLength::Calc{CalcLength{pts(10), 0.0f}}; },
         50, kIndef, 10, 14, 10},
        {"max 30", [](ContainerFlowable& c) { c.max_height = abs_len(30); }, 50, 1000, 30, 34, kIndef},
        {"min 80", [](ContainerFlowable& c) { c.min_height = abs_len(80); }, 50, 1000, 80, 84, kIndef},
        {"min 80 max 30",
         [](ContainerFlowable& c) {
             // The minimum is applied after the maximum, so 50 is first cut to 30 and then raised
             // to 80.
             c.min_height = abs_len(80);
             c.max_height = abs_len(30);
         },
         50, 1000, 80, 84, kIndef},
        {"height 30 min 40",
         [](ContainerFlowable& c) {
             // Limits change the box but not what its children are told: the box grows to 40 while
             // the children still get the declared 30.
             c.height = abs_len(30);
             c.min_height = abs_len(40);
         },
         50, 1000, 40, 44, 30},
        {"height 30 max 20",
         [](ContainerFlowable& c) {
             // The same holds for a maximum: the box is cut to 20 and the children are still
             // offered 30.
             c.height = abs_len(30);
             c.max_height = abs_len(20);
         },
         50, 1000, 20, 24, 30},
        {"max 2%", [](ContainerFlowable& c) { c.max_height = CssLength::percent(0.02f); }, 50, 1000, 20, 24, kIndef},
        {"max 2% indefinite", [](ContainerFlowable& c) { c.max_height = CssLength::percent(0.02f); }, 50, kIndef, 50,
         54, kIndef},
        {"border-box 30",
         [](ContainerFlowable& c) {
             // The declared 30 includes the borders' 4, so the content has 26, and the children
             // are offered that, not 30.
             c.box_sizing = 1;
             c.height = abs_len(30);
         },
         50, 1000, 26, 30, 26},
        {"border-box 3",
         [](ContainerFlowable& c) {
             // A border-box height smaller than the borders stands as declared: 3 stays 3 with the
             // content at 0. Widths differ, as there the border box is raised to its sides.
             c.box_sizing = 1;
             c.height = abs_len(3);
         },
         50, 1000, 0, 3, 0},
        {"border-box 0",
         [](ContainerFlowable& c) {
             c.box_sizing = 1;
             c.height = abs_len(0);
         },
         50, 1000, 0, 0, 0},
        {"border-box min 80",
         [](ContainerFlowable& c) {
             // A minimum under border box is an outer size as well: 80 - 4 = 76 of content.
             c.box_sizing = 1;
             c.min_height = abs_len(80);
         },
         50, 1000, 76, 80, kIndef},
        {"ratio 2, width absolute",
         [](ContainerFlowable& c) {
             // The height is the width divided by the ratio, 100 / 2 = 50, and unlike an auto
             // height it is offered to the children.
             c.aspect_ratio = 2.0f;
             c.width = abs_len(100);
         },
         50, 1000, 50, 54, 50},
        // The ratio's content height, 48, is less than the flow's 50: the box grows to hold it.
        {"ratio 2, border-box",
         [](ContainerFlowable& c) {
             // Here the ratio relates the outer sizes: 104 / 2 = 52, less the borders' 4, gives
             // the 48 offered to the children.
             c.aspect_ratio = 2.0f;
             c.width = abs_len(104);
             c.box_sizing = 1;
         },
         50, 1000, 50, 54, 48},
        {"ratio 0.5",
         [](ContainerFlowable& c) {
             c.aspect_ratio = 0.5f;
             c.width = abs_len(100);
         },
         50, 1000, 200, 204, 200},
        // An auto width takes the ratio from the resolved content width, 200 less the borders.
        {"ratio, auto width", [](ContainerFlowable& c) { c.aspect_ratio = 2.0f; }, 50, 1000, 98, 102, 98},
        // Content taller than the ratio's height makes the box grow; the children are still given that height.
        {"ratio 2, width absolute, flow 80",
         [](ContainerFlowable& c) {
             c.aspect_ratio = 2.0f;
             c.width = abs_len(100);
         },
         80, 1000, 80, 84, 50},
        {"ratio, height 30 wins",
         [](ContainerFlowable& c) {
             // A declared height sets the ratio's 50 aside, and it does not grow with the content
             // either: the flow of 50 overflows the 30.
             c.aspect_ratio = 2.0f;
             c.width = abs_len(100);
             c.height = abs_len(30);
         },
         50, 1000, 30, 34, 30},
        {"ratio 0",
         [](ContainerFlowable& c) {
             // A ratio of 0 gives a content height of 0 with no division by zero, and the box does
             // not grow to its flow of 50 as it does for a usable ratio.
             c.aspect_ratio = 0.0f;
             c.width = abs_len(100);
         },
         50, 1000, 0, 4, 0},
        {"ratio NaN",
         [](ContainerFlowable& c) {
             c.aspect_ratio = std::nanf("");
             c.width = abs_len(100);
         },
         50, 1000, 0, 4, 0},
        {"clamp 3 x 12", [](ContainerFlowable& c) {
             // Three lines of 12 allow 36, which cuts the flow of 50. The children are still
             // offered an indefinite height.
             c.cold().line_clamp = 3;
             c.cold().clamp_line_height = pts(12);
         },
         50, 1000, 36, 40, kIndef},
        {"clamp 3 x 12, flow 10",
         [](ContainerFlowable& c) {
             // The clamp is an upper bound only, so a flow of 10 is not stretched to 36.
             c.cold().line_clamp = 3;
             c.cold().clamp_line_height = pts(12);
         },
         10, 1000, 10, 14, kIndef},
        {"clamp 0",
         [](ContainerFlowable& c) {
             // A clamp of 0 lines means no clamp, not an empty box.
             c.cold().line_clamp = 0;
             c.cold().clamp_line_height = pts(12);
         },
         50, 1000, 50, 54, kIndef},
        {"clamp 3 x 12.5",
         [](ContainerFlowable& c) {
             c.cold().line_clamp = 3;
             c.cold().clamp_line_height = pts(12.5);
         },
         50, 1000, 37.5, 41.5, kIndef},
        {"min outer 100", [](ContainerFlowable& c) { c.set_min_outer_height(pts(100)); }, 50, 1000, 96, 100, kIndef},
        {"min outer 100, margin 7",
         [](ContainerFlowable& c) {
             // The minimum covers the margin box: 100 - 7 leaves a border box of 93, and the
             // borders leave 89 of content.
             c.set_min_outer_height(pts(100));
             c.margin = sides(7, 0, 0, 0);
         },
         50, 1000, 89, 93, kIndef},
        {"min outer 100, height 20",
         [](ContainerFlowable& c) {
             // The outer minimum overrides a declared height, 100 - 4 = 96, yet the children are
             // offered the declared 20.
             c.set_min_outer_height(pts(100));
             c.height = abs_len(20);
         },
         50, 1000, 96, 100, 20},
        {"min outer 100, max 50",
         [](ContainerFlowable& c) {
             // It overrides the maximum as well; a piece that has to fill its room in a row could
             // otherwise end short of it.
             c.set_min_outer_height(pts(100));
             c.max_height = abs_len(50);
         },
         50, 1000, 96, 100, kIndef},
        {"min outer 100, min 120",
         [](ContainerFlowable& c) {
             // Both minimums apply and the larger one wins: 120 of content already exceeds the 96
             // that the outer minimum asks for.
             c.set_min_outer_height(pts(100));
             c.min_height = abs_len(120);
         },
         50, 1000, 120, 124, kIndef},
        {"border-box 0, extras 7, min outer 4",
         [](ContainerFlowable& c) {
             // The border box of 0 is raised to the outer minimum of 4. That is still below the
             // borders' 3 + 4 = 7, so the content stays at 0 and does not go negative.
             c.box_sizing = 1;
             c.height = abs_len(0);
             c.border_width = sides(3, 1, 4, 1);
             c.set_min_outer_height(pts(4));
         },
         50, 1000, 0, 4, 0},
        {"content-box 0, extras 7, min outer 4",
         [](ContainerFlowable& c) {
             // With a content box the borders come on top of 0 and make 7, so the outer minimum of
             // 4 is already met.
             c.height = abs_len(0);
             c.border_width = sides(3, 1, 4, 1);
             c.set_min_outer_height(pts(4));
         },
         50, 1000, 0, 7, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::unique_ptr<StubChild>> v;
        v.push_back(stub("a", row.flow_child));
        ContainerFlowable box = container(kids(std::move(v)));
        // The common border is set before the row's own change, so that a row can replace it.
        box.border_width = all_sides(2);  // vertical extras 4
        row.setup(box);
        const Pt avail = row.avail_h >= 1e9 ? kIndefiniteHeight : pts(row.avail_h);
        const ContainerLayout l = box.layout(pts(200), avail, true);
        EXPECT_EQ(ms(l.content_height), ms(pts(row.content)));
        EXPECT_EQ(ms(l.border_box_height), ms(pts(row.border_box)));
        EXPECT_EQ(ms(l.child_available_height), row.children_get >= 1e9 ? ms(kIndefiniteHeight)
                                                                         : ms(pts(row.children_get)));
    }
}

// ---- Forced-break estimate ----

TEST(ContainerForcedBreaks, EstimateWhileMeasuring) {
    struct Row {
        const char* name;
        BreakProperties b[3];
        double avail_h;
        double flow;
    };
    const BreakCode A = BreakCode::Auto;
    const BreakCode P = BreakCode::Page;
    // Each counted break adds the page height and 2 pt, so that a box of margins and breaks never fits its page.
    const Row rows[] = {
        {"before page, 1000", {breaks_of(A, A), breaks_of(P, A), breaks_of(A, A)}, 1000, 1062},
        {"before page, indefinite", {breaks_of(A, A), breaks_of(P, A), breaks_of(A, A)}, 1e9, 854},
        {"before page, 100", {breaks_of(A, A), breaks_of(P, A), breaks_of(A, A)}, 100, 162},
        {"before page, 25", {breaks_of(A, A), breaks_of(P, A), breaks_of(A, A)}, 25, 87},
        {"before page, 0.5", {breaks_of(A, A), breaks_of(P, A), breaks_of(A, A)}, 0.5, 63},
        {"first after page", {breaks_of(A, P), breaks_of(A, A), breaks_of(A, A)}, 1000, 1062},
        {"first after avoid-page", {breaks_of(A, BreakCode::AvoidPage), breaks_of(A, A), breaks_of(A, A)}, 1000, 60},
        {"first after always", {breaks_of(A, BreakCode::Always), breaks_of(A, A), breaks_of(A, A)}, 1000, 1062},
        {"last after page", {breaks_of(A, A), breaks_of(A, A), breaks_of(A, P)}, 1000, 60},
        {"first before page", {breaks_of(P, A), breaks_of(A, A), breaks_of(A, A)}, 1000, 60},
        {"two befores", {breaks_of(A, A), breaks_of(P, A), breaks_of(BreakCode::Right, A)}, 1000, 2064},
        {"after then before", {breaks_of(A, A), breaks_of(A, P), breaks_of(BreakCode::Right, A)}, 1000, 2064},
        {"names none A none", {breaks_of(A, A), breaks_of(A, A, 7), breaks_of(A, A)}, 1000, 2064},
        {"names A A A", {breaks_of(A, A, 7), breaks_of(A, A, 7), breaks_of(A, A, 7)}, 1000, 60},
        {"names A B A", {breaks_of(A, A, 7), breaks_of(A, A, 8), breaks_of(A, A, 7)}, 1000, 2064},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::unique_ptr<StubChild>> v;
        for (int i = 0; i < 3; ++i) {
            v.push_back(stub("c", 10.0 * (i + 1)));
            v.back()->breaks = row.b[i];
        }
        ContainerFlowable box = container(kids(std::move(v)));
        const Pt avail = row.avail_h >= 1e9 ? kIndefiniteHeight : pts(row.avail_h);
        EXPECT_EQ(ms(box.layout_cached(pts(100), avail).flow_height), ms(pts(row.flow)));
        // Never in the split's layout, nor for an explicit height.
        EXPECT_EQ(ms(box.layout(pts(100), avail, false).flow_height), 60'000);
        box.height = abs_len(500);
        EXPECT_EQ(ms(box.layout(pts(100), avail, true).flow_height), 60'000);
    }
}

// ---- The cache ----

TEST(ContainerCache, Keys) {
    EXPECT_EQ(layout_key(pts(100.0004)), 100'000);
    EXPECT_EQ(layout_key(pts(100.0006)), 100'001);
    EXPECT_EQ(layout_key(pts(100)), 100'000);
    // Symmetric rounding of raw values just around the half thousandth.
    const std::int64_t half = (std::int64_t(1) << 32) / 2000;  // about 0.0005 pt
    EXPECT_EQ(layout_key(Pt::from_raw(-(half - 10))), 0);
    EXPECT_EQ(layout_key(Pt::from_raw(-(half + 10))), -1);
    EXPECT_EQ(layout_key(Pt::from_raw(half + 10)), 1);
}

TEST(ContainerCache, OneLayoutPerSize) {
    std::vector<std::unique_ptr<StubChild>> v;
    v.push_back(stub("a", 10));
    const std::shared_ptr<int> wraps = v.back()->wraps;
    ContainerFlowable box = container(kids(std::move(v)));
    box.wrap(pts(100.0001), pts(500));
    Canvas canvas(pts(600), pts(800));
    // 100.0001 and 100.0004 both round to the key 100,000, so the draw reuses the layout of the
    // wrap and the child is not measured again.
    box.draw(canvas, Pt{}, Pt{}, pts(100.0004), pts(500));
    EXPECT_EQ(*wraps, 1);
    box.wrap(pts(200), pts(500));
    box.wrap(pts(100), pts(500));
    EXPECT_EQ(*wraps, 3);  // one entry: alternating sizes recompute
    // The draw made the one hit. The wrap at 200 replaced the entry, so going back to 100 had to
    // measure the child once more.
    EXPECT_EQ(box.layout_cache->hits(), 1u);
}

// A box cut at a page end keeps the layout its split made at the room it had; its next page asks for its size and
// draw at its parent's child height, again and again. Where the layout there is the same but for its height key,
// the first question notes that height and the later ones hit the entry; where the heights depend on the
// available height, every answer is still that height's own.
TEST(ContainerCache, AnotherHeightWithTheSameLayoutIsNotedOnce) {
    const struct Case {
        const char* name;
        double float_height;
        std::optional<CssLength> min_height;
        bool noted;
    } cases[] = {
        {"auto height around a float", 300, std::nullopt, true},
        {"min-height of the available height", 30, CssLength::percent(0.5f), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto make = [&] {
            std::vector<std::unique_ptr<StubChild>> v;
            v.push_back(stub("f", c.float_height));
            v.back()->float_side = 0;
            ContainerFlowable box = container(kids(std::move(v)));
            // Only a formatting root grows to its floats, and here a float is the only child, so
            // without this flag the box would have no height from it.
            box.formatting_root = true;
            if (c.min_height) box.min_height = *c.min_height;
            return box;
        };
        ContainerFlowable box = make();
        box.layout_cached(pts(100), pts(200));  // the split's layout, at the room the page had
        const std::uint64_t hits = box.layout_cache->hits();
        const Size first = box.wrap(pts(100), pts(600));
        const Size second = box.wrap(pts(100), pts(600));
        // A second box with a cache of its own gives the answer to compare with, free of anything
        // noted at the earlier height.
        const Size fresh = make().wrap(pts(100), pts(600));
        EXPECT_EQ(first, fresh);
        EXPECT_EQ(second, fresh);
        // In the first case the question at 600 finds the layout unchanged and notes that height,
        // so the second question is a hit. In the other, half of 600 sets a minimum of 300 where
        // half of 200 gave 100, so the entry cannot serve and the hit count stays as it was.
        EXPECT_EQ(box.layout_cache->hits(), hits + (c.noted ? 1u : 0u));
        // Drawn there, the box reads the same entry (noted) or lays itself out at that height.
        Canvas canvas(pts(600), pts(800));
        box.draw(canvas, Pt{}, Pt{}, pts(100), pts(600));
        EXPECT_EQ(box.layout_cache->hits(), hits + (c.noted ? 2u : 0u));
        EXPECT_EQ(box.layout_cached(pts(100), pts(600)).outer_height, fresh.height);
    }
}

}  // namespace
