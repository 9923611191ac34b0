/*
 * Checks which template serves a page, what opening a page records on the canvas, and the text of
 * pagination events. Selection works from the page number, the blank flag and an optional page
 * name. The start-page test runs the first, new and restart openings on one canvas, so its steps
 * depend on their order. Recorded commands are read back as key and value lines, which makes their
 * sequence part of the check.
 */
#include "paginate/page_template.h"

#include <gtest/gtest.h>

#include "paginate/pagination_events.h"
#include "paginate_fakes.h"

namespace quirewell::paginate {
namespace {

using testing::meta_lines;
using testing::pts;

// The template has a size but no frames, which is enough for selection. Without a page_name
// argument it has no name to match, even when its kind is a named one.
PageTemplate named_kind_template(std::string name, PageVariantKind kind, std::optional<std::string> page_name = {}) {
    PageTemplate t;
    t.name = std::move(name);
    t.kind = kind;
    if (page_name) t.page_name = make_page_name(*page_name);
    t.size = Size{pts(100), pts(100)};
    return t;
}

TEST(SelectPageTemplate, Rules) {
    using K = PageVariantKind;
    struct Case {
        const char* label;
        std::vector<PageTemplate> templates;
        std::uint32_t page;
        bool blank;
        // Unset means that the page asks for no name, while an empty string is passed on as a
        // name.
        std::optional<std::string> name;
        std::string expected;
    };
    // Without kinds the position in the list decides: page 1 takes A and page 3 takes C. Page 4 is
    // past the end and stays on the last one, and page 0 is served like page 1.
    const std::vector<PageTemplate> no_kinds = {named_kind_template("A", K::None), named_kind_template("B", K::None),
                                                named_kind_template("C", K::None)};
    // There is no Right and no blank kind here, so page 3 falls back to Page. The blank page 4
    // does too: it does not take Left, although it is even.
    const std::vector<PageTemplate> pfl = {named_kind_template("Page", K::Page), named_kind_template("First", K::First),
                                           named_kind_template("Left", K::Left)};
    // Page 5 is odd, so as a blank page it takes BlankRight; the blank page 6 is a left page and
    // falls back to Page.
    const std::vector<PageTemplate> blank_right = {named_kind_template("Page", K::Page),
                                                   named_kind_template("BlankRight", K::BlankRight)};
    // The more specific kind wins over the plain named one, wherever it stands in the list: page 1
    // takes NFirst and page 2 NLeft. Page 3 has no NamedRight to take and gets N. A page with no
    // name, or with the unknown name M, passes over the named templates and gets Page.
    const std::vector<PageTemplate> named = {named_kind_template("Page", K::Page),
                                             named_kind_template("NLeft", K::NamedLeft, "N"),
                                             named_kind_template("N", K::Named, "N"),
                                             named_kind_template("NFirst", K::NamedFirst, "N")};
    // With neither First nor Page in the list, page 1 gets the head of the list, which is the Left
    // template, even though page 1 is odd and a Right one exists.
    const std::vector<PageTemplate> none_matching = {named_kind_template("Left", K::Left), named_kind_template("X", K::Right)};
    // Several templates of one kind (and name): the first in the list serves. A named kind without a name
    // serves no named page.
    const std::vector<PageTemplate> repeated = {named_kind_template("Unnamed", K::Named),
                                                named_kind_template("Page1", K::Page),
                                                named_kind_template("N1", K::Named, "N"),
                                                named_kind_template("Left1", K::Left),
                                                named_kind_template("NRight1", K::NamedRight, "N"),
                                                named_kind_template("N2", K::Named, "N"),
                                                named_kind_template("Page2", K::Page),
                                                named_kind_template("Left2", K::Left),
                                                named_kind_template("NRight2", K::NamedRight, "N"),
                                                named_kind_template("M1", K::Named, "M")};
    // The blank page 5 with name N takes N1 and not NRight1, so a blank page does not use the side
    // kinds meant for pages with content. The empty name on page 2 matches nothing, not even the
    // template called Unnamed, and Left1 serves.
    const Case cases[] = {
        {"no kinds page 1", no_kinds, 1, false, {}, "A"},
        {"no kinds page 0", no_kinds, 0, false, {}, "A"},
        {"no kinds page 3", no_kinds, 3, false, {}, "C"},
        {"no kinds page 4", no_kinds, 4, false, {}, "C"},
        {"first", pfl, 1, false, {}, "First"},
        {"left", pfl, 2, false, {}, "Left"},
        {"no right", pfl, 3, false, {}, "Page"},
        {"no blank left", pfl, 4, true, {}, "Page"},
        {"blank right", blank_right, 5, true, {}, "BlankRight"},
        {"blank left missing", blank_right, 6, true, {}, "Page"},
        {"named left", named, 2, false, "N", "NLeft"},
        {"named fallback", named, 3, false, "N", "N"},
        {"named first", named, 1, false, "N", "NFirst"},
        {"unnamed page 1", named, 1, false, {}, "Page"},
        {"unknown name", named, 2, false, "M", "Page"},
        {"first of list", none_matching, 1, false, {}, "Left"},
        {"first of repeated named", repeated, 2, false, "N", "N1"},
        {"first of repeated named right", repeated, 3, false, "N", "NRight1"},
        {"first of repeated left", repeated, 4, false, {}, "Left1"},
        {"first of repeated page", repeated, 3, false, {}, "Page1"},
        {"second name", repeated, 5, false, "M", "M1"},
        {"named blank falls to named", repeated, 5, true, "N", "N1"},
        {"no name without a name", repeated, 2, false, "", "Left1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::optional<PageName> name;
        // The templates get their names from the same function, so equal strings agree in both key
        // and text.
        if (c.name) name = make_page_name(*c.name);
        EXPECT_EQ(select_page_template(c.templates, c.page, c.blank, name).name, c.expected);
    }
}

TEST(SelectPageTemplate, NamesCompareKeyAndText) {
    PageTemplate t = named_kind_template("N", PageVariantKind::Named, "chapter");
    t.page_name->name = "other";  // same key, different text: not the same page
    std::vector<PageTemplate> list = {named_kind_template("Page", PageVariantKind::Page), t};
    EXPECT_EQ(select_page_template(list, 2, false, make_page_name("chapter")).name, "Page");
    // Both names present under one key: each page finds its own.
    list.push_back(named_kind_template("C", PageVariantKind::Named, "chapter"));
    // Imitates two names whose keys collide: the key stays that of chapter and only the text
    // differs.
    PageName other = make_page_name("chapter");
    other.name = "other";
    // Built after the last push_back, so that the index covers all three templates.
    const PageTemplateIndex index(list);
    EXPECT_EQ(index.select(2, false, make_page_name("chapter")).name, "C");
    EXPECT_EQ(index.select(2, false, other).name, "N");
}

TEST(FirstPageTemplate, Choice) {
    using K = PageVariantKind;
    // The kind decides before the position: First is taken even from the end of the list, then
    // Page, and only without both of them the head of the list.
    EXPECT_EQ(first_page_template({named_kind_template("A", K::Left), named_kind_template("P", K::Page),
                                   named_kind_template("F", K::First)}).name, "F");
    EXPECT_EQ(first_page_template({named_kind_template("A", K::Left), named_kind_template("P", K::Page)}).name, "P");
    EXPECT_EQ(first_page_template({named_kind_template("A", K::Left)}).name, "A");
}

TEST(StartPage, OpeningSequence) {
    PageTemplate t = named_kind_template("T", PageVariantKind::Page);
    t.frames = {core::Rect{pts(1), pts(2), pts(3), pts(4)}, core::Rect{pts(5), pts(6), pts(7), pts(8)}};
    // Bleed is recorded in thousandths of a point and the crop marks as a flag, which gives the
    // 3000,1 at the start of the presentation line below.
    t.presentation.bleed = pts(3);
    t.presentation.crop_marks = true;
    // The painter lives inside the template, so the log is shared: the lambda copies the pointer
    // and writes to the same list that the test reads.
    auto contexts = std::make_shared<std::vector<std::string>>();
    t.background_painter = std::make_shared<const std::function<void(Canvas&, const PageContext&)>>(
        [contexts](Canvas& canvas, const PageContext& c) {
            // While a page is being opened, the index, count and number all equal the current
            // page. A trailing ! would reveal named strings, which must still be empty at this
            // point.
            contexts->push_back(std::to_string(c.page_index) + "/" + std::to_string(c.page_count) + "/" +
                                std::to_string(c.page_number) + "/" + c.name +
                                (c.running_content.named_strings.empty() ? "" : "!"));
            canvas.meta("bg", "");
        });
    PositionedLists positioned;
    auto below = testing::Block::make("fixed", 1, 1);
    positioned.fixed_below.push_back(std::move(below));
    positioned.absolute_below.push_back(testing::Block::make("abs", 1, 1));

    core::Canvas canvas(pts(100), pts(100));
    std::uint32_t draws = 0;
    // The first opening writes no size line. The background comes before the template marker, and
    // the positioned blocks follow both, so they are painted over it. The fixed block gets the
    // whole page as its area.
    auto frames = start_page(canvas, t, 1, PageOpening::First, positioned, draws);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].rect, t.frames[1]);
    // The cursor starts at zero in an unused frame, not at the frame's own y of 6pt.
    EXPECT_EQ(frames[1].cursor_y, Pt{});
    EXPECT_EQ(meta_lines(canvas.commands().list()),
              (std::vector<std::string>{"__qw_page_presentation: 3000,1,0,0", "bg: ", "qw.page_template: T",
                                        "fixed: 0 0 100000 100000", "abs: 1000 2000 3000 4000"}));  // the first frame
    // The counter is passed by reference from one opening to the next; one fixed and one absolute
    // block have brought it to 2.
    EXPECT_EQ(draws, 2u);
    // The next check expects the lines of the second page alone, so the first page has to be ended
    // before that one is opened.
    canvas.end_page();

    // The same lists are passed again for page 7: the fixed block is drawn once more, the absolute
    // one is not. A new page also begins with its size in thousandths.
    start_page(canvas, t, 7, PageOpening::New, positioned, draws);
    EXPECT_EQ(meta_lines(canvas.commands().list()),
              (std::vector<std::string>{"__qw_page_size: 100000,100000", "__qw_page_presentation: 3000,1,0,0", "bg: ",
                                        "qw.page_template: T", "fixed: 0 0 100000 100000"}));
    // Checked before the restart, because that runs the painter again and adds a third entry.
    EXPECT_EQ(*contexts, (std::vector<std::string>{"1/1/1/T", "7/7/7/T"}));

    // A restart drops what the page recorded and opens it again with a size marker.
    start_page(canvas, t, 7, PageOpening::Restart, PositionedLists{}, draws);
    EXPECT_EQ(meta_lines(canvas.commands().list()).front(), "__qw_page_size: 100000,100000");
    // Size, presentation, background and template make four lines. The positioned lists passed to
    // the restart are empty, so a fifth line would be the fixed block left from the dropped
    // recording.
    EXPECT_EQ(meta_lines(canvas.commands().list()).size(), 4u);
}

TEST(PaginationEvents, OwnerSuffix) {
    struct Case {
        flowable::MetaAttributes pairs;
        std::string expected;
    };
    // Values are written in URL-safe base64 without padding: p becomes cA, and the bytes ff fe
    // become __4. So the | and = inside a value cannot be taken for separators. Tag comes before
    // id and selector before classes, whatever the input order. The first of two equal keys wins,
    // keys must match exactly, down to case and trailing space, and an empty value still gets its
    // field.
    const Case cases[] = {
        {{}, ""},
        {{{"qw.owner.tag", "p"}}, "|owner_tag_b64=cA"},
        {{{"qw.owner.id", "a|b=c"}}, "|owner_id_b64=YXxiPWM"},
        {{{"qw.owner.id", ""}, {"qw.owner.tag", "ab"}}, "|owner_tag_b64=YWI|owner_id_b64="},
        {{{"qw.owner.classes", "abc"}, {"qw.owner.selector", "x"}, {"other", "y"}, {"qw.owner.selector", "z"}},
         "|owner_selector_b64=eA|owner_classes_b64=YWJj"},
        {{{"QW.owner.tag", "p"}, {"qw.owner.tag ", "p"}}, ""},
        {{{"qw.owner.role", "\xff\xfe"}}, "|owner_role_b64=__4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(encode_owner_metadata(c.pairs), c.expected);
    }
}

TEST(PaginationEvents, LayoutAndTransitionValues) {
    core::Canvas canvas(pts(100), pts(100));
    PlacementTrace trace;
    // Negative and fractional lengths are used on purpose: they are written in thousandths with
    // their sign, so -1.5 becomes -1500 and -0.25 becomes -250.
    trace.placed = core::Rect{pts(-1.5), pts(2), pts(3), pts(4)};
    trace.reason = "fits_in_remaining_height";
    trace.avail_w = pts(1.5);
    trace.avail_h = pts(-0.25);
    trace.frame = core::Rect{pts(-10), pts(0), pts(100), pts(200)};
    trace.wrapped_w = pts(5);
    trace.wrapped_h = pts(6);
    const flowable::MetaAttributes owner = {{"qw.owner.tag", "p"}};
    // The numbers and flags reappear in the expected text: source order 3, segment 1, frame 2,
    // last frame 1 and placed before 0. The unset severity is written as none. The owner pairs are
    // passed by address, so they have to outlive the recording.
    LayoutEvent layout{3, 1, "quirewell::flowable::Paragraph", &owner, 2, true, false, std::nullopt};
    record_pagination_event(canvas, layout, trace);
    // The same trace is used again without a placed rectangle and with outcome 2. The result then
    // reads overflow, and the four placed fields are still written, as zeros, so the line keeps
    // its shape.
    trace.placed.reset();
    trace.outcome = 2;
    layout.owner = nullptr;
    layout.overflow_severity = "page_advance";
    record_pagination_event(canvas, layout, trace);
    // The leading 7 does not appear in the expected line; the pages 1 and 2, both frame indexes,
    // and the source order 4 and segment 5 do.
    record_page_break_event(canvas, nullptr,
                            TransitionEvent{7, 1, 2, 0, 0, "frame_exhausted", "T", nullptr, 4, 5});
    const auto lines = meta_lines(canvas.commands().list());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              "__qw_pagination_event: event=layout|source_order=3|segment_index=1|"
              "flowable=quirewell::flowable::Paragraph|frame_index=2|is_last_frame=1|placed_on_page_before=0|"
              "result=placed|reason=fits_in_remaining_height|overflow_severity=none|cursor_y_before=0|avail_w=1500|"
              "avail_h=-250|frame_x=-10000|frame_y=0|frame_w=100000|frame_h=200000|wrapped_w=5000|wrapped_h=6000|"
              "placed_x=-1500|placed_y=2000|placed_w=3000|placed_h=4000|owner_tag_b64=cA");
    EXPECT_NE(lines[1].find("|result=overflow|reason=fits_in_remaining_height|overflow_severity=page_advance|"),
              std::string::npos);
    // Ending on the placed fields also shows that no owner field follows when the owner is null.
    EXPECT_TRUE(lines[1].ends_with("|placed_x=0|placed_y=0|placed_w=0|placed_h=0"));
    EXPECT_EQ(lines[2],
              "__qw_pagination_event: event=transition|from_page=1|to_page=2|from_frame_index=0|to_frame_index=0|"
              "reason=frame_exhausted|flowable=T|source_order=4|segment_index=5");
}

}  // namespace
}  // namespace quirewell::paginate
