// Forced breaks with a side, blank pages and named pages in the page build loop, with the termination guard.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paginate/build_pages.h"
#include "paginate_fakes.h"

namespace quirewell::paginate {
namespace {

using flowable::BreakCode;
using testing::Block;
using testing::meta_lines;
using testing::pts;

// The single frame is inset by 10pt, which makes it 180x280 on the default 200x300 page. A 250pt
// block leaves 30pt of it, so a 50pt block after it has to go to the next page; the cases below
// use this to reach a given page number.
PageTemplate kind_template(std::string name, PageVariantKind kind, std::optional<PageName> page_name = {},
                           double width = 200) {
    PageTemplate t;
    t.kind = kind;
    t.name = std::move(name);
    t.page_name = std::move(page_name);
    t.size = Size{pts(width), pts(300)};
    t.frames = {{pts(10), pts(10), pts(width - 20), pts(280)}};
    return t;
}

// Each template is named after its kind, so the layout text shows which one was picked. The two
// templates for the named page are 400pt wide, twice the others, so that a page with the wrong
// size shows up too.
std::vector<PageTemplate> sided_templates() {
    const PageName wide = make_page_name("wide");
    return {kind_template("First", PageVariantKind::First),
            kind_template("Left", PageVariantKind::Left),
            kind_template("Right", PageVariantKind::Right),
            kind_template("BlankLeft", PageVariantKind::BlankLeft),
            kind_template("BlankRight", PageVariantKind::BlankRight),
            kind_template("Wide", PageVariantKind::Named, wide, 400),
            kind_template("WideFirst", PageVariantKind::NamedFirst, wide, 400),
            kind_template("Page", PageVariantKind::Page)};
}

// A block of height `h` with a break before (or after) it, or a named page.
FlowablePtr block(std::string name, double h, BreakCode before = BreakCode::Auto, BreakCode after = BreakCode::Auto,
                  const char* page = nullptr) {
    auto b = Block::make(std::move(name), 100, h);
    b->breaks.break_before = before;
    b->breaks.break_after = after;
    // Both fields are set together or not at all: with a null page the block asks for no named
    // page.
    if (page != nullptr) {
        b->breaks.page = 1;
        b->breaks.page_name = core::SharedText(std::string(page));
    }
    return b;
}

// Each page as "Template[width]: block block ...".
std::vector<std::string> layout(std::vector<FlowablePtr> story) {
    DocTemplate d;
    d.page_templates = sided_templates();
    d.story = std::move(story);
    auto result = build_pages(std::move(d));
    // A failed build becomes one line of text, so the comparison in the test shows the error
    // message instead of reading a value that is not there.
    if (!result.ok()) return {"error: " + result.error().text};
    std::vector<std::string> out;
    for (const core::Page& page : result.value().document.pages) {
        const core::PageGeometry g = core::find_page_geometry(core::page_commands(page), pts(200), pts(300));
        std::string line;
        for (const std::string& m : meta_lines(core::page_commands(page))) {
            // The marker line is assigned, not appended, so it must come before the block names of
            // its page or they would be lost. The 2 skips the colon and space that meta_lines puts
            // after the key.
            if (m.starts_with(core::kPageTemplateMarker)) {
                line = m.substr(core::kPageTemplateMarker.size() + 2);
                if (g.width != pts(200)) line += "[" + std::to_string(g.width.thousandths() / 1000) + "]";
                line += ":";
            } else if (!m.starts_with("__qw_") && !m.starts_with("qw.")) {
                // What is left after the internal prefixes is a block's own draw; cutting at the
                // first colon drops its rectangle and keeps its name.
                line += " " + m.substr(0, m.find(':'));
            }
        }
        out.push_back(line);
    }
    return out;
}

template <typename... F>
std::vector<FlowablePtr> story(F... f) {
    // The fold below runs from left to right, so the blocks keep the order of the arguments. Each
    // one is moved in, where an initializer list would have to copy its elements.
    std::vector<FlowablePtr> out;
    (out.push_back(std::move(f)), ...);
    return out;
}

// Odd pages are right pages and even ones left. A right break after page 1 has to pass page 2,
// which becomes an empty BlankLeft, while after page 2 it needs no blank. A left break on the very
// first item leaves page 1 empty under its First template. A plain page break before the first
// item or after the last adds no page.
TEST(PageSides, ForcedBreaksWithSidesGiveBlankPages) {
    struct Case {
        const char* name;
        std::vector<FlowablePtr> story;
        std::vector<std::string> pages;
    };
    const BreakCode A = BreakCode::Auto;
    // A change of page name breaks as well: w and x share one wide page 2, and b after them
    // returns to an ordinary page 3. If the first item has a name, page 1 itself is opened with
    // the template for that name, so no empty page comes before it.
    Case cases[] = {
        {"page before the first item", story(block("a", 50, BreakCode::Page)), {"First: a"}},
        {"right after page 1 (odd)",
         story(block("a", 50), block("b", 50, BreakCode::Right)),
         {"First: a", "BlankLeft:", "Right: b"}},
        {"recto is right",
         story(block("a", 50), block("b", 50, BreakCode::Recto)),
         {"First: a", "BlankLeft:", "Right: b"}},
        {"left after page 1", story(block("a", 50), block("b", 50, BreakCode::Left)), {"First: a", "Left: b"}},
        {"verso is left", story(block("a", 50), block("b", 50, BreakCode::Verso)), {"First: a", "Left: b"}},
        {"right after page 2 (even)",
         story(block("a", 250), block("b", 250), block("c", 50, BreakCode::Right)),
         {"First: a", "Left: b", "Right: c"}},
        {"right after page 3",
         story(block("a", 250), block("b", 250), block("c", 250), block("d", 50, BreakCode::Right)),
         {"First: a", "Left: b", "Right: c", "BlankLeft:", "Right: d"}},
        {"left on fresh page 1 is taken", story(block("a", 50, BreakCode::Left)), {"First:", "Left: a"}},
        {"avoid and column never break",
         story(block("a", 50), block("b", 50, BreakCode::Avoid), block("c", 50, BreakCode::AvoidPage),
               block("d", 50, BreakCode::Column)),
         {"First: a b c d"}},
        {"right after",
         story(block("a", 50, A, BreakCode::Right), block("b", 50)),
         {"First: a", "BlankLeft:", "Right: b"}},
        {"left after", story(block("a", 50, A, BreakCode::Left), block("b", 50)), {"First: a", "Left: b"}},
        {"page after the last item", story(block("a", 50, A, BreakCode::Page)), {"First: a"}},
        {"named page after content, then back",
         story(block("a", 50), block("w", 50, A, A, "wide"), block("x", 50, A, A, "wide"), block("b", 50)),
         {"First: a", "Wide[400]: w x", "Right: b"}},
        {"named first page restarts page 1",
         story(block("w", 50, A, A, "wide"), block("b", 50)),
         {"WideFirst[400]: w", "Left: b"}},
        {"named page then right",
         story(block("w", 50, A, A, "wide"), block("b", 50, BreakCode::Right)),
         {"WideFirst[400]: w", "Left:", "Right: b"}},  // the fresh page of the wrong side is ended as it is
    };
    // The cases are not const because the story is moved out of each one, so a case can be laid
    // out once only.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layout(std::move(c.story)), c.pages);
    }
}

TEST(PageSides, ASplitRemainderKeepsItsSide) {
    // The remainder of a split carries its break-before value: the page it continues on must be a right page.
    auto para = Block::make("p", 100, 400);
    // The 280pt frame takes 14 lines of 20pt, so p fills page 3 and 120pt remain for p'. Page 4
    // would have room but is a left page, so it stays blank and p' moves to page 5.
    para->line = pts(20);
    para->breaks.break_before = BreakCode::Right;
    EXPECT_EQ(layout(story(block("a", 250), block("b", 250), std::move(para))),
              (std::vector<std::string>{"First: a", "Left: b", "Right: p", "BlankLeft:", "Right: p'"}));
}

// No time is measured here: work that grew with the number of pages at each break would show as a
// very slow test.
TEST(PageSides, TenThousandRightBreaksStayLinear) {
    std::vector<FlowablePtr> many;
    // The first block takes page 1, already a right page. Each of the other 9999 adds a blank page
    // and its own, which gives 1 + 2 * 9999 = 19999.
    for (int i = 0; i < 10000; ++i) many.push_back(block("b", 10, BreakCode::Right));
    const std::vector<std::string> pages = layout(std::move(many));
    EXPECT_EQ(pages.size(), 19999u);  // each block on a right page, a blank left page between two of them
    EXPECT_EQ(pages[1], "BlankLeft:");
    EXPECT_EQ(pages.back(), "Right: b");
}

}  // namespace
}  // namespace quirewell::paginate

namespace quirewell::paginate {
namespace {

// A box of fixed height that splits but whose remainder is as tall as the box: it never gets smaller.
class StuckBlock final : public flowable::FlowableKind<StuckBlock> {
public:
    static constexpr std::string_view kTypeName = "test::StuckBlock";
    // The space offered is ignored: 1000pt is far more than the 100pt frames of the test below can
    // hold.
    Size wrap(Pt, Pt) const override { return Size{pts(100), pts(1000)}; }
    QW_FLOWABLE_WRAP_VARIANTS_FROM_WRAP
    flowable::SplitResult split(Pt, Pt avail_h) const override {
        // The first part takes exactly the height on offer, so each split looks like a success
        // while the rest is 1000pt again. The build therefore cannot rely on a failed split to
        // stop; it has to notice that the rest does not shrink.
        auto fits = std::make_unique<Block>();
        fits->size = Size{pts(100), avail_h};
        return flowable::SplitParts{std::move(fits), std::make_unique<StuckBlock>()};
    }
    void draw(core::Canvas&, Pt, Pt, Pt, Pt) const override {}
};

TEST(PageSides, ABoxThatNeverGetsSmallerEndsTheBuild) {
    PageTemplate two_frames;
    two_frames.name = "Two";
    two_frames.size = Size{pts(200), pts(300)};
    // Both frames have the same size, so neither the next frame nor a new page offers more room
    // than the first one did.
    two_frames.frames = {{pts(10), pts(10), pts(180), pts(100)}, {pts(10), pts(150), pts(180), pts(100)}};
    DocTemplate d;
    d.page_templates = {two_frames};
    d.story.push_back(std::make_unique<StuckBlock>());
    auto result = build_pages(std::move(d));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, PaginationError::Kind::FlowableTooLarge);
    // The message must name the type, the box size and the break values, and give the 180x100
    // frame that was tried, not the 200x300 page.
    EXPECT_EQ(result.error().text,
              "test::StuckBlock size=100x1000pt frame=180x100pt break_inside=Auto break_before=Auto break_after=Auto");
}

}  // namespace
}  // namespace quirewell::paginate
