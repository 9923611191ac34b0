/*
 * Checks how build_page_variants turns a page size, document margins, optional margins per page
 * number and parsed @page rules into an ordered list of templates. The list takes one of three
 * shapes: a single Page1, a set of variants by page position and page name, or one template per
 * run of pages when margins per page are given. Frames are compared as rectangles, while
 * backgrounds are seen by running the template's painter on a fresh canvas and reading its
 * commands. Further tests cover the painter itself, and page boxes that are rejected because they
 * leave no usable area.
 */
#include "page_setup/page_variants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include "test_points.h"

namespace quirewell::page_setup {
namespace {

using test_points::pts;

// The order is top, right, bottom, left. On the 600 by 800 page used below they give the frame
// that recurs in these tests: x 40, y 10, width 600 - 40 - 20 = 540, height 800 - 10 - 30 = 760.
const PageMargins kDefaults{pts(10), pts(20), pts(30), pts(40)};

// The keys of per_page are page numbers counted from 1. Leaving the map empty lets the rules
// decide which templates exist.
std::vector<PageTemplate> build(std::string_view css, const std::map<std::uint32_t, PageMargins>& per_page = {}) {
    return build_page_variants(pts(600), pts(800), kDefaults, per_page,
                               style::collect_page_rules(css, std::nullopt, nullptr));
}

std::vector<std::string> names(const std::vector<PageTemplate>& list) {
    std::vector<std::string> out;
    for (const auto& t : list) out.push_back(t.name);
    return out;
}

// Returns a reference into the list, so the list must outlive it. A missing name throws, which
// fails the test at the lookup instead of reading a wrong template.
const PageTemplate& named(const std::vector<PageTemplate>& list, std::string_view name) {
    for (const auto& t : list) {
        if (t.name == name) return t;
    }
    throw std::runtime_error("no template " + std::string(name));
}

TEST(PageVariants, SingleTemplate) {
    const auto list = build("");
    ASSERT_EQ(names(list), std::vector<std::string>{"Page1"});
    EXPECT_EQ(list[0].kind, PageVariantKind::None);
    EXPECT_EQ(list[0].frames, (std::vector<core::Rect>{{pts(40), pts(10), pts(540), pts(760)}}));
    EXPECT_FALSE(list[0].background_painter);
    const auto with_background = build("@page { background: red; size: A5; margin: 0 }");
    ASSERT_EQ(names(with_background), std::vector<std::string>{"Page1"});
    EXPECT_TRUE(with_background[0].background_painter);
    EXPECT_EQ(with_background[0].size, (core::Size{pts(600), pts(800)}));  // the document's size settles it
}

TEST(PageVariants, VariantSetOrderAndBlocks) {
    const auto list = build(
        "@page { bleed: 3pt; marks: crop } @page :first { margin-top: 1pt; margin-left: 5pt } "
        "@page :right { margin-top: 2pt; margin-right: 7pt } @page chapter { size: 300pt 400pt } "
        "@page chapter:first { counter-reset: page 5 }");
    // The order is fixed: the five positional variants, then for the named page its own five
    // followed by its plain form, and the general Page last. One name therefore gives 5 + 6 + 1 =
    // 12 templates.
    EXPECT_EQ(names(list), (std::vector<std::string>{"First", "Left", "Right", "BlankLeft", "BlankRight",
                                                     "Named:chapter:First", "Named:chapter:Left",
                                                     "Named:chapter:Right", "Named:chapter:BlankLeft",
                                                     "Named:chapter:BlankRight", "Named:chapter", "Page"}));
    const PageTemplate& first = named(list, "First");
    EXPECT_EQ(first.kind, PageVariantKind::First);
    // The :first block sets top 1 and left 5. The right margin of 7 comes from :right, since the
    // first page is a right-hand page, but its top of 2 loses to :first. The bottom stays at the
    // document's 30, so the frame is 588 by 769.
    EXPECT_EQ(first.frames[0], (core::Rect{pts(5), pts(1), pts(600 - 5 - 7), pts(800 - 1 - 30)}));
    const PageTemplate& right = named(list, "Right");
    // Only top and right come from the :right block, so the frame keeps the document's left 40 and
    // bottom 30 and measures 553 by 768.
    EXPECT_EQ(right.frames[0], (core::Rect{pts(40), pts(2), pts(600 - 40 - 7), pts(800 - 2 - 30)}));
    EXPECT_EQ(right.presentation.bleed, pts(3));
    EXPECT_TRUE(right.presentation.crop_marks);
    const PageTemplate& chapter_first = named(list, "Named:chapter:First");
    // The value comes from the chapter:first block alone; the size checked next comes from the
    // plain chapter block, so both levels merge into one template.
    EXPECT_EQ(chapter_first.counter_reset, 5);
    EXPECT_EQ(chapter_first.size, (core::Size{pts(300), pts(400)}));
    ASSERT_TRUE(chapter_first.page_name.has_value());
    EXPECT_EQ(chapter_first.page_name->name, "chapter");
    EXPECT_EQ(chapter_first.frames[0].y, pts(1));  // the document's :first block reaches it, over :right
    // The fallback template must not pick up anything from the chapter blocks.
    EXPECT_FALSE(named(list, "Page").page_name.has_value());
    EXPECT_FALSE(named(list, "Page").counter_reset.has_value());
}

TEST(PageVariants, PerPageMargins) {
    const auto two = build("@page :first { margin: 1pt } @page { background: blue }",
                           {{2, PageMargins{pts(1), pts(2), pts(3), pts(4)}}});
    ASSERT_EQ(names(two), (std::vector<std::string>{"Page1", "Page2"}));
    // Page 1 has no entry of its own and keeps the document margins: with margins per page in use,
    // the 1pt of the :first block is not applied.
    EXPECT_EQ(two[0].frames[0], (core::Rect{pts(40), pts(10), pts(540), pts(760)}));
    // Left 4 and top 1 place the frame; the width is 600 - 4 - 2 = 594 and the height 800 - 1 - 3
    // = 796.
    EXPECT_EQ(two[1].frames[0], (core::Rect{pts(4), pts(1), pts(594), pts(796)}));
    EXPECT_TRUE(two[1].background_painter);
    const auto wide = build("", {{1, PageMargins{pts(400), pts(400), pts(500), pts(500)}}});
    // The margins take 800 of 600 points across and 1000 of 800 down. Width and height stop at
    // zero instead of going negative, and the origin stays where the left and top margins put it.
    EXPECT_EQ(wide[0].frames[0], (core::Rect{pts(500), pts(400), pts(0), pts(0)}));
}

// The rectangle the template's background painter fills on a page, or none without a painter.
std::optional<core::cmd::DrawRect> painted_rect(const PageTemplate& tmpl) {
    if (!tmpl.background_painter) return std::nullopt;
    core::Canvas canvas(tmpl.size.width, tmpl.size.height);
    (*tmpl.background_painter)(canvas, paginate::PageContext::for_layout(1, tmpl.name));
    // The first rectangle is taken as the background fill. It is copied into the result because
    // the canvas and its commands end with this function.
    for (const core::DrawCommand& command : canvas.commands())
        if (const auto* rect = command.get_if<core::cmd::DrawRect>()) return *rect;
    return std::nullopt;
}

TEST(PageVariants, BleedRecordedAsDeclaredAndRaisedForTheMarksPainters) {
    // The page records the declared bleed (never negative); with crop or cross marks on, the background reaches
    // at least 6pt beyond the page box. Bleed or marks alone make the full variant set.
    struct Case {
        const char* css;
        double recorded;
        double painted;  // how far the fill reaches beyond the page box
        bool crop;
        bool cross;
    };
    const Case cases[] = {
        {"@page { background: red; bleed: 3pt; marks: crop }", 3, 6, true, false},
        {"@page { background: red; marks: cross }", 0, 6, false, true},
        {"@page { background: red; bleed: 7.5pt; marks: crop cross }", 7.5, 7.5, true, true},
        {"@page { background: red; bleed: 4pt }", 4, 4, false, false},
        {"@page { background: red; bleed: -3pt }", 0, 0, false, false},
        {"@page { background: red; marks: crop none }", 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        const auto list = build(c.css);
        // The six are First, Left, Right, BlankLeft, BlankRight and Page. Declaring the property
        // is what counts: bleed: -3pt is recorded as 0 and marks: crop none turns no mark on, yet
        // both still give the full set.
        ASSERT_EQ(list.size(), 6u);
        for (const PageTemplate& tmpl : list) {
            SCOPED_TRACE(tmpl.name);
            EXPECT_EQ(tmpl.presentation.bleed, pts(c.recorded));
            EXPECT_EQ(tmpl.presentation.crop_marks, c.crop);
            EXPECT_EQ(tmpl.presentation.cross_marks, c.cross);
            const std::optional<core::cmd::DrawRect> rect = painted_rect(tmpl);
            ASSERT_TRUE(rect.has_value());
            // The fill grows by the painted distance on both sides of each axis. For bleed 3pt
            // with crop marks the distance is 6, so the rectangle starts at -6, -6 and measures
            // 612 by 812.
            EXPECT_EQ(*rect, (core::cmd::DrawRect{pts(-c.painted), pts(-c.painted), pts(600 + 2 * c.painted),
                                                  pts(800 + 2 * c.painted)}));
        }
    }
}

TEST(PageVariants, PerPageListTakesOnlyTheBaseBlocksPresentation) {
    // Margins per page: page n takes the n-th template (an "n" entry sits one above the last page number);
    // sizes, margins and the :first, :left, :right and named blocks of the rules take no part, while bleed,
    // marks and the background of the base block do.
    const std::map<std::uint32_t, PageMargins> per_page{{1, PageMargins{pts(1), pts(1), pts(1), pts(1)}},
                                                        {3, PageMargins{pts(3), pts(3), pts(3), pts(3)}},
                                                        {4, PageMargins{pts(9), pts(9), pts(9), pts(9)}}};
    const auto list = build("@page { size: A5; margin: 50pt; bleed: 2pt; marks: crop; background: blue } "
                            "@page :first { margin: 70pt } @page chapter { margin: 80pt }",
                            per_page);
    ASSERT_EQ(names(list), (std::vector<std::string>{"Page1", "Page2", "Page3", "Page4"}));
    // One margin per template, used on all four sides. The 0 for page 2 is a filler that is not
    // read, because that page has no entry and takes the document margins below.
    const double margins[] = {1, 0, 3, 9};
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(list[i].name);
        const PageTemplate& tmpl = list[i];
        EXPECT_EQ(tmpl.kind, PageVariantKind::None);
        EXPECT_FALSE(tmpl.page_name.has_value());
        EXPECT_EQ(tmpl.size, (core::Size{pts(600), pts(800)}));
        const core::Rect frame = i == 1 ? core::Rect{pts(40), pts(10), pts(540), pts(760)}
                                        : core::Rect{pts(margins[i]), pts(margins[i]), pts(600 - 2 * margins[i]),
                                                     pts(800 - 2 * margins[i])};
        EXPECT_EQ(tmpl.frames, std::vector<core::Rect>{frame});
        EXPECT_EQ(tmpl.presentation.bleed, pts(2));
        EXPECT_TRUE(tmpl.presentation.crop_marks);
        const std::optional<core::cmd::DrawRect> rect = painted_rect(tmpl);
        ASSERT_TRUE(rect.has_value());
        // The declared bleed of 2 is raised to 6 because crop marks are on, while the presentation
        // above still records 2.
        EXPECT_EQ(rect->x, pts(-6));
    }
}

TEST(PerPageMargins, FarPageNumbersCostOneTemplatePerRunNotPerPage) {
    const PageMargins wide{pts(1), pts(2), pts(3), pts(4)};
    const PageMargins narrow{pts(5), pts(6), pts(7), pts(8)};
    // A template serves its own page and those after it up to the next template. Page1 covers
    // pages 1 and 2, Page3 covers one page, and Page4 brings the document margins back for the
    // long gap up to 999,999,999. Nothing follows the last entry, so its margins hold for every
    // later page.
    const auto list = build("", {{3, wide}, {1'000'000'000, narrow}, {1'000'000'001, wide}});
    ASSERT_EQ(names(list), (std::vector<std::string>{"Page1", "Page3", "Page4", "Page1000000000", "Page1000000001"}));
    const core::Rect plain{pts(40), pts(10), pts(540), pts(760)};
    struct Case {
        std::uint32_t page;
        core::Rect frame;
        const char* recorded;
    };
    // Pages inside a run share a frame but record their own number: page 2 uses the Page1 template
    // and is recorded as Page2. Beyond the last template the name stops changing, so page
    // 4,000,000,000 is recorded as Page1000000001.
    for (const Case& c : {Case{1, plain, "Page1"}, Case{2, plain, "Page2"}, Case{3, {pts(4), pts(1), pts(594), pts(796)}, "Page3"},
                          Case{4, plain, "Page4"}, Case{999'999'999, plain, "Page999999999"},
                          Case{1'000'000'000, {pts(8), pts(5), pts(586), pts(788)}, "Page1000000000"},
                          Case{4'000'000'000u, {pts(4), pts(1), pts(594), pts(796)}, "Page1000000001"}}) {
        const PageTemplate& t = paginate::select_page_template(list, c.page, false, std::nullopt);
        EXPECT_EQ(t.frames[0], c.frame) << c.page;
        EXPECT_EQ(paginate::page_template_name_for(t, c.page), c.recorded) << c.page;
    }
    // The largest page number has no successor, so the list must end there; computing the next
    // number would wrap round to 0.
    const auto top = build("", {{UINT32_MAX, wide}});
    ASSERT_EQ(names(top), (std::vector<std::string>{"Page1", "Page4294967295"}));
}

TEST(PageBackground, Painting) {
    using namespace core::cmd;
    using core::DrawCommand;
    struct Case {
        const char* label;
        float opacity;
        double bleed;
        core::CommandList expected;
    };
    // Zero opacity records nothing at all, not even a save and restore pair. A bleed of 10 moves
    // the origin to -10 and adds 20 to each dimension, giving 615 by 862. The opacity command
    // appears only in the half-transparent case, since full opacity changes nothing.
    const Case cases[] = {
        {"transparent", 0.0f, 0, {}},
        {"opaque with bleed", 1.0f, 10,
         {DrawCommand(SaveState{}), DrawCommand(SetFillColor{{1, 0, 0}}),
          DrawCommand(DrawRect{pts(-10), pts(-10), pts(615), pts(862)}), DrawCommand(RestoreState{})}},
        {"half", 0.5f, 0,
         {DrawCommand(SaveState{}), DrawCommand(SetFillColor{{1, 0, 0}}), DrawCommand(SetOpacity{0.5f, 0.5f}),
          DrawCommand(DrawRect{pts(0), pts(0), pts(595), pts(842)}), DrawCommand(RestoreState{})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        core::Canvas canvas(pts(595), pts(842));
        // The fields are bleed, page width, page height, opacity, and then red, green and blue.
        paint_page_background(PageBackgroundPaint{pts(c.bleed), pts(595), pts(842), c.opacity, 1, 0, 0}, canvas);
        EXPECT_EQ(canvas.commands().list(), c.expected) << core::text_form(canvas.commands().list());
    }
}

TEST(PageBackground, CurrentColourRecordsNoColourChange) {
    core::Canvas canvas(pts(100), pts(100));
    paint_page_background(PageBackgroundPaint{pts(0), pts(100), pts(100), 1.0f, 0, 0, 0}, canvas);
    for (const core::DrawCommand& command : canvas.commands()) {
        EXPECT_EQ(command.get_if<core::cmd::SetFillColor>(), nullptr);
    }
    // Black is already the fill colour of a new canvas, so setting it leaves no command. What
    // remains is save, rectangle and restore.
    EXPECT_EQ(canvas.commands().size(), 3u);
}

}  // namespace
}  // namespace quirewell::page_setup

namespace quirewell::page_setup {
namespace {

// A variant whose own margins or size leave no page area keeps the document's, and says so under its name.
TEST(PageVariants, DegeneratePageBoxesOfAVariantAreIgnored) {
    struct Case {
        std::string_view css;
        std::string_view variant;
        IgnoredPageBox::What what;
    };
    // The document margins take 40 + 20 = 60 points across, which is why a 50pt wide page fails on
    // its size although no margin is declared. Margins of 50% use up the whole page from both
    // sides.
    const Case cases[] = {
        {"@page :first { margin: 400pt 0 }", "First", IgnoredPageBox::What::Margins},  // 800 - 800 down
        {"@page :left { margin: 0 299.75pt }", "Left", IgnoredPageBox::What::Margins},  // 0.5 pt across
        {"@page :right { size: 50pt 50pt }", "Right", IgnoredPageBox::What::Size},      // 40 + 20 across
        {"@page x { margin: 50% } @page :first { color: red }", "Named:x", IgnoredPageBox::What::Margins},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        std::vector<IgnoredPageBox> ignored;
        // The last argument collects what was ignored. The build helper leaves it out, so it is
        // optional.
        const auto list = build_page_variants(pts(600), pts(800), kDefaults, {},
                                              style::collect_page_rules(c.css, std::nullopt, nullptr), &ignored);
        const PageTemplate& t = named(list, c.variant);
        EXPECT_EQ(t.size, (core::Size{pts(600), pts(800)}));
        EXPECT_EQ(t.frames, (std::vector<core::Rect>{{pts(40), pts(10), pts(540), pts(760)}}));
        // Other entries may stand in the list as well; the test asks only for one with both the
        // variant's template name and the expected reason.
        const auto noted = std::find_if(ignored.begin(), ignored.end(), [&](const IgnoredPageBox& box) {
            return box.page == c.variant && box.what == c.what;
        });
        EXPECT_NE(noted, ignored.end());
    }
}

TEST(PageBoxChecks, SizesAndAreas) {
    EXPECT_FALSE(usable_page_size({pts(0), pts(100)}));
    EXPECT_FALSE(usable_page_size({pts(100), pts(-1)}));
    EXPECT_TRUE(usable_page_size({pts(0.001), pts(0.001)}));
    const core::Size page{pts(100), pts(50)};
    // The margins are top, right, bottom, left. Across 100 - 49.5 - 49.5 leaves 1, and down 50 - 0
    // - 49 leaves 1, so the limit itself is still accepted.
    EXPECT_TRUE(leaves_page_area(page, {pts(0), pts(49.5), pts(49), pts(49.5)}));   // exactly 1 pt each way
    // One thousandth more on the left leaves 0.999 across. The next check does the same down the
    // page with a top margin of 49.001.
    EXPECT_FALSE(leaves_page_area(page, {pts(0), pts(49.5), pts(49), pts(49.501)}));
    EXPECT_FALSE(leaves_page_area(page, {pts(49.001), pts(0), pts(0), pts(0)}));
    // Saturating arithmetic: margins at the top of the range never wrap into a positive area.
    const core::Pt huge = core::Pt::from_raw(std::numeric_limits<std::int64_t>::max());
    EXPECT_FALSE(leaves_page_area(page, {pts(0), huge, pts(0), huge}));
    EXPECT_FALSE(leaves_page_area(page, {huge, pts(0), huge, pts(0)}));
    EXPECT_TRUE(leaves_page_area(page, {pts(-10), pts(-10), pts(-10), pts(-10)}));  // negative margins grow it
}

TEST(PageBoxChecks, UnusableSizesAreDroppedFromEveryGroup) {
    auto rules = style::collect_page_rules(
        "@page { size: 0 0 } @page :blank { size: 10pt -1pt } @page :left { size: 10pt 10pt } @page n:first { size: 0 1in }",
        std::nullopt, nullptr);
    std::vector<IgnoredPageBox> ignored;
    // The sizes are cleared in place and one note is added for each, while the groups themselves
    // stay, so group indexes remain valid afterwards.
    drop_unusable_page_sizes(rules, ignored);
    EXPECT_FALSE(rules.groups[0].size);
    // Within a rule set, index 0 is the plain block, 1 is :first, 2 is :left and 4 is :blank.
    // Named pages use the same positions, hence groups[1] for n:first below.
    EXPECT_FALSE(rules.groups[4].size);
    EXPECT_TRUE(rules.groups[2].size);  // small but positive: kept here, judged against its margins later
    ASSERT_EQ(rules.named.size(), 1u);
    EXPECT_FALSE(rules.named[0].groups[1].size);
    std::vector<std::string> pages;
    for (const auto& box : ignored) pages.push_back(box.page);
    // The document's own groups are noted before those of named pages. These labels are selectors,
    // unlike the template names such as First that build_page_variants notes.
    EXPECT_EQ(pages, (std::vector<std::string>{"@page", ":blank", "n:first"}));
}

}  // namespace
}  // namespace quirewell::page_setup
