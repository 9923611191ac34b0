/*
 * Runs the finishing pass over small hand-built documents and compares the commands it leaves
 * behind. The pass is driven by facts recorded among the commands, namely page area, page size and
 * scroll extents, so the builders below place those facts next to simple drawing. Content wider
 * than its area shrinks the whole document by one scale, while content that passes the top or
 * bottom edge is drawn again on the neighbouring page. Packed pages must give the same commands as
 * unpacked ones. Many checks use fixed command positions, which follow from the order in which the
 * builders add things.
 */
#include "engine/page_finishing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "test_points.h"

namespace quirewell::engine {
namespace {

namespace cmd = core::cmd;
using core::CommandList;
using core::DrawCommand;
using core::Pt;

using test_points::pts;
DrawCommand finishing_meta(std::string_view key, std::string value) { return DrawCommand(cmd::Meta{std::string(key), value}); }
// The position is fixed, so two of these commands differ only in their text and a test can find
// one by its string.
DrawCommand finishing_text(std::string s) { return DrawCommand(cmd::DrawString{pts(40), pts(50), std::move(s)}); }
DrawCommand fact(auto f) { return DrawCommand(cmd::PageFact{f}); }
// Takes points, unlike the scroll extent helpers below, which take thousandths.
DrawCommand area(double x, double y, double w, double h) {
    return fact(core::fact::HtmlPageArea{core::Rect{pts(x), pts(y), pts(w), pts(h)}});
}
DrawCommand size(double w, double h) { return fact(core::fact::PageSize{pts(w), pts(h)}); }
// Scroll extents, in thousandths of a point.
DrawCommand top(std::int64_t milli) { return fact(core::fact::ScrollableTop{core::pt_from_milli(milli)}); }
DrawCommand right(std::int64_t milli) { return fact(core::fact::ScrollableRight{core::pt_from_milli(milli)}); }
DrawCommand bottom(std::int64_t milli) { return fact(core::fact::ScrollableBottom{core::pt_from_milli(milli)}); }

// A page: the template part (size, template marker) then the body.
core::Page page(double w, double h, std::vector<DrawCommand> body) {
    core::Page p;
    // These two commands fill positions 0 and 1, so a page's body starts at 2. The expected
    // indices in the tests count on this.
    p.commands = {size(w, h), finishing_meta(core::kPageTemplateMarker, "T")};
    for (DrawCommand& c : body) p.commands.push_back(std::move(c));
    return p;
}

core::Document document(std::vector<core::Page> pages) {
    core::Document d;
    // Stays at 595 by 842 even when a page records another size in its own PageSize fact.
    d.page_size = core::Size{pts(595), pts(842)};
    d.pages = std::move(pages);
    return d;
}

// The extents touch the edges exactly: 36 + 523 = 559 on the right and 36 + 770 = 806 at the
// bottom. Reaching an edge does not count as overflow.
TEST(PageFinishing, ContentWithinItsAreaIsLeftAlone) {
    core::Document d = document({page(595, 842,
                                      {area(36, 36, 523, 770), right(559000),
                                       bottom(806000), finishing_text("a")}),
                                 page(595, 842, {area(36, 36, 523, 770), finishing_text("b")})});
    // A full copy, needed because finishing changes the document in place.
    const core::Document before = d;
    finish_laid_out_pages(d);
    ASSERT_EQ(d.pages.size(), 2u);
    EXPECT_EQ(d.pages[0].commands, before.pages[0].commands);
    EXPECT_EQ(d.pages[1].commands, before.pages[1].commands);
}

// The content runs from 36 to 700 points, 664 wide, in an area of 523, so the scale is 523 / 664 =
// 0.7876506. The second page fits as it is but gets the same scale, which keeps text the same size
// throughout the document.
TEST(PageFinishing, WideContentShrinksEveryPageByOneScale) {
    core::Document d = document({page(595, 842,
                                      {area(36, 36, 523, 770), finishing_meta(core::kHtmlCanvasBackgroundMarker, "begin"),
                                       DrawCommand(cmd::DrawRect{pts(36), pts(36), pts(523), pts(770)}),
                                       finishing_meta(core::kHtmlCanvasBackgroundMarker, "end"),
                                       right(700000), finishing_text("wide")}),
                                 page(595, 842, {area(36, 36, 523, 770), finishing_text("narrow")})});
    std::vector<std::string> lines;
    finish_laid_out_pages(d, [&](std::string_view line) { lines.emplace_back(line); });
    for (const core::Page& p : d.pages) {
        SCOPED_TRACE(core::text_form(p.commands));
        // size, template marker, then the wrapper around the body
        ASSERT_GE(p.commands.size(), 8u);
        EXPECT_EQ(p.commands[2], DrawCommand(cmd::SaveState{}));
        // The clip starts a thousandth of a point below the area's top and loses the same from its
        // height, so the bottom edge stays at 806.
        EXPECT_EQ(p.commands[3], DrawCommand(cmd::ClipRect{pts(36), pts(36.001), pts(523), pts(769.999)}));
        // The two origin commands enclose the scale, so the content shrinks towards the area's top
        // left corner and not towards the page origin.
        EXPECT_EQ(p.commands[4], DrawCommand(cmd::CssTransformOrigin{pts(36), pts(36), false}));
        EXPECT_EQ(p.commands[5], DrawCommand(cmd::Scale{0.7876506f, 0.7876506f}));
        EXPECT_EQ(p.commands[6], DrawCommand(cmd::CssTransformOrigin{pts(36), pts(36), true}));
        // Closes the SaveState at position 2, so the clip and scale end with the page body.
        EXPECT_EQ(p.commands.back(), DrawCommand(cmd::RestoreState{}));
    }
    // The canvas background reaches 0.25 pt further so it still meets the scaled content's edge.
    EXPECT_EQ(d.pages[0].commands[9], DrawCommand(cmd::DrawRect{pts(36), pts(36), pts(523), pts(770.25)}));
    // One line is reported per page, including the page that needed no shrinking itself.
    ASSERT_EQ(lines.size(), 2u);
    // The rectangle is printed as raw fixed-point numbers with 32 fraction bits: 36 points is 36 *
    // 4294967296 = 154618822656.
    EXPECT_EQ(lines[0],
              "(quirewell page shrink: page_width_milli=595000 page_area=Rect { x: Pt(I32F32(154618822656)), "
              "y: Pt(I32F32(154618822656)), width: Pt(I32F32(2246267895808)), height: Pt(I32F32(3307124817920)) } "
              "max_right_milli=700000 local_scale=0.7876506 document_scale=0.7876506\n");
    // The local scale of 1 is what this page would need alone; the document scale is the one
    // applied.
    EXPECT_NE(lines[1].find("local_scale=1 document_scale=0.7876506"), std::string::npos);
}

TEST(PageFinishing, ShrinkClipRectangles) {
    struct Case {
        double y, h, clip_y, clip_h;
    };
    // The clip's top moves down by a thousandth only in the last case. It stays put when the area
    // starts at or above the page's top, and when the height is a single thousandth, which would
    // leave nothing to clip to. Each area is 100 wide with content reaching 200, so shrinking
    // takes place in all four.
    const Case cases[] = {{0, 842, 0, 842}, {-1, 800, -1, 800}, {5, 0.001, 5, 0.001}, {5, 0.002, 5.001, 0.001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        core::Document d =
            document({page(595, 842, {area(0, c.y, 100, c.h), right(200000)})});
        finish_laid_out_pages(d);
        ASSERT_GE(d.pages[0].commands.size(), 4u);
        EXPECT_EQ(d.pages[0].commands[3], DrawCommand(cmd::ClipRect{pts(0), pts(c.clip_y), pts(100), pts(c.clip_h)}));
    }
}

// An element scope: begin marker, its DOM path, its drawing, its scrollable bottom, end marker.
std::vector<DrawCommand> element(std::string path, std::string drawn, std::int64_t bottom_milli) {
    // The path ties the pieces of a split element together: scopes on neighbouring pages that
    // carry the same one are treated as an element and its continuation.
    return {finishing_meta(core::kDiagScopeBeginMarker, "x"), finishing_meta(core::kOwnerDomPathKey, path), finishing_text(std::move(drawn)),
            bottom(bottom_milli), finishing_meta(core::kDiagScopeEndMarker, "x")};
}

std::vector<DrawCommand> concat(std::vector<DrawCommand> a, const std::vector<DrawCommand>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The element ends at 900, past the first area's bottom of 806. Its copy is moved so that this
// bottom edge meets the next area's top left corner: 50 - 36 = 14 across and 100 - 806 = -706
// down.
TEST(PageFinishing, BottomOverflowIsDrawnAgainBeforeItsContinuation) {
    core::Document d = document(
        {page(595, 842, concat({area(36, 36, 523, 770)}, element("html/body/div", "overflowing", 900000))),
         page(595, 842, concat({area(50, 100, 400, 600), finishing_text("before")}, element("html/body/div", "rest", 200000)))});
    finish_laid_out_pages(d);
    const CommandList& next = d.pages[1].commands;
    // size, template, area, "before", then the copy in front of the element's own begin marker
    ASSERT_GE(next.size(), 12u);
    EXPECT_EQ(next[4], DrawCommand(cmd::SaveState{}));
    // The clip is the receiving page's area, so the repeated drawing can't spill outside it.
    EXPECT_EQ(next[5], DrawCommand(cmd::ClipRect{pts(50), pts(100), pts(400), pts(600)}));
    // The copy is marked as an artifact because the same content already stands on the page
    // before.
    EXPECT_EQ(next[6], DrawCommand(cmd::BeginArtifact{}));
    EXPECT_EQ(next[7], DrawCommand(cmd::ConcatMatrix{1, 0, 0, 1, pts(14), pts(-706)}));
    EXPECT_EQ(next[8], finishing_text("overflowing"));  // markers and tags stripped
    EXPECT_EQ(next[9], DrawCommand(cmd::EndMarkedContent{}));
    EXPECT_EQ(next[10], DrawCommand(cmd::RestoreState{}));
    EXPECT_EQ(next[11], finishing_meta(core::kDiagScopeBeginMarker, "x"));
}

// The second page's content starts at 90, above its area's top of 100, so it is also drawn at the
// foot of the first page. The shift is 36 - 50 = -14 across and 806 - 100 = 706 down, plus the
// quarter point seen in the expected matrix.
TEST(PageFinishing, TopOverflowIsCarriedBack) {
    struct Case {
        const char* name;
        double w2, h2;
        double y1, y2;
        std::string expected;  // the text form of what page 1 gains
    };
    // Same sizes: a matrix; different sizes: an isolated form of the source page drawn scaled into place.
    core::Document same =
        document({page(595, 842, {area(36, 36, 523, 770), finishing_text("one")}),
                  page(595, 842, {area(50, 100, 400, 600), top(90000), finishing_text("two")})});
    finish_laid_out_pages(same);
    const CommandList& first = same.pages[0].commands;
    ASSERT_GE(first.size(), 7u);
    // Counted from the end, because the copy is added after the page's own commands.
    EXPECT_EQ(first[first.size() - 4], DrawCommand(cmd::ConcatMatrix{1, 0, 0, 1, pts(-14), pts(706.25)}));
    EXPECT_EQ(first[first.size() - 3], finishing_text("two"));

    core::Document sizes =
        document({page(500, 800, {area(0, 0, 500, 800), finishing_text("one")}),
                  page(600, 900, {area(0, 100, 500, 800), top(-5000), finishing_text("two")})});
    finish_laid_out_pages(sizes);
    const CommandList& p1 = sizes.pages[0].commands;
    ASSERT_GE(p1.size(), 8u);
    const auto* form = p1[p1.size() - 4].get_if<cmd::DefineIsolatedForm>();
    // get_if gives null for another kind of command, so this must stop the test before the form is
    // read.
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->resource_id, "html-fragment-overflow:2");
    EXPECT_EQ(form->width, pts(600));
    // The y is the first area's bottom less the second area's top, 800 - 100, plus 0.25. Both
    // areas are 500 wide, so the form is drawn at its own 600 by 900. The name must match the one
    // defined just before.
    EXPECT_EQ(p1[p1.size() - 3],
              DrawCommand(cmd::DrawForm{pts(0), pts(700.25), pts(600), pts(900), "html-fragment-overflow:2"}));
}

// The scope with its path recorded as a shared head (the first `cut` bytes) and the rest.
std::vector<DrawCommand> with_head(std::vector<DrawCommand> scope, std::size_t cut) {
    for (DrawCommand& c : scope) {
        auto* m = c.get_if<cmd::Meta>();
        if (m == nullptr || m->key != core::kOwnerDomPathKey) continue;
        // The head has to be taken before the value is cut, since both come from the same string.
        // A cut of 9 splits "html/body/div" into "html/body" and "/div".
        m->head = std::make_shared<const std::string>(m->value.substr(0, cut));
        m->value = m->value.substr(cut);
    }
    return scope;
}

TEST(PageFinishing, PackedPagesFinishAsUnpackedOnesAndStayPacked) {
    // Kept pages arrive packed: each road (shrinking, overflow carried forward, overflow carried back, both at
    // once) must give the commands it gives unpacked pages, and leave the pages packed.
    struct Case {
        const char* name;
        std::vector<core::Page> pages;
    };
    // In the third case the middle page takes part in several moves: it receives the first page's
    // bottom overflow and the third page's top overflow, and sends its own top overflow back. The
    // last case splits the path on one page only, so the continuation is found only if head and
    // rest are compared as one path.
    const Case cases[] = {
        {"shrink", {page(595, 842, {area(36, 36, 523, 770), right(700000), finishing_text("a")}),
                    page(595, 842, {area(36, 36, 523, 770), finishing_text("b")})}},
        {"forward",
         {page(595, 842, concat({area(36, 36, 523, 770)}, element("html/body/div", "over", 900000))),
          page(595, 842, concat({area(50, 100, 400, 600), finishing_text("before")}, element("html/body/div", "rest", 200000)))}},
        {"back and forward",
         {page(595, 842, concat({area(36, 36, 523, 770)}, element("html/body/div", "over", 900000))),
          page(595, 842, concat({area(50, 100, 400, 600), top(90000), finishing_text("two")},
                                element("html/body/div", "rest", 200000))),
          page(595, 842, {area(36, 36, 523, 770), top(10000), finishing_text("three")})}},
        {"forward to a path recorded with a shared head",
         {page(595, 842, concat({area(36, 36, 523, 770)}, with_head(element("html/body/div", "over", 900000), 9))),
          page(595, 842, concat({area(50, 100, 400, 600), finishing_text("before")}, element("html/body/div", "rest", 200000)))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::Document plain = document(c.pages);
        core::Document packed = document(c.pages);
        // Both documents start from the same pages and differ only in this packing, so a
        // difference at the end comes from how finishing handles packed pages.
        for (core::Page& p : packed.pages) core::pack_page(p);
        finish_laid_out_pages(plain);
        finish_laid_out_pages(packed);
        ASSERT_EQ(packed.pages.size(), plain.pages.size());
        // Guards against an empty comparison: if finishing did nothing, both documents would match
        // without proving anything.
        bool changed = false;
        for (std::size_t i = 0; i < plain.pages.size(); ++i) {
            SCOPED_TRACE(i);
            changed = changed || plain.pages[i].commands != c.pages[i].commands;
            EXPECT_TRUE(packed.pages[i].packed.has_value());
            EXPECT_EQ(core::page_commands(packed.pages[i]), plain.pages[i].commands);
        }
        EXPECT_TRUE(changed);
        // The case's name decides whether this check runs, so renaming a "forward" case drops it.
        // "back and forward" does not start with the word and is left out.
        if (c.pages.size() > 1 && std::string_view(c.name).starts_with("forward")) {
            const CommandList& second = plain.pages[1].commands;
            EXPECT_NE(std::find(second.begin(), second.end(), finishing_text("over")), second.end());
        }
    }
}

// The -3000 sits inside a form definition and still wins over the 5000 outside it. The right
// extent never drops below the page width passed in, so 100 gives 595000, and an empty list has no
// top at all.
TEST(PageFinishing, ScrollExtentsSearchForms) {
    const CommandList commands = {
        top(5000),
        DrawCommand(cmd::DefineForm{"f", pts(1), pts(1), {top(-3000)}}),
        bottom(900000),
        bottom(800000),
        right(100)};
    EXPECT_EQ(min_scrollable_top(commands), -3000);
    EXPECT_EQ(max_scrollable_bottom(commands), 900000);
    EXPECT_EQ(max_scrollable_right(commands, 595000), 595000);
    EXPECT_FALSE(min_scrollable_top({}).has_value());
}

}  // namespace
}  // namespace quirewell::engine
