/*
 * Checks where page margin boxes lie, what they paint and how they are attached to a page
 * template. The geometry cases compare rectangles and alignment directly. The paint cases build
 * one box from that same geometry, paint it on a fresh canvas and read back the recorded commands.
 * The last groups start from CSS page rules and follow them into the template's decorator, its
 * list of shown names and the text style.
 */
#include "page_setup/margin_boxes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/document.h"
#include "test_points.h"

namespace quirewell::page_setup {
namespace {

using core::Pt;
using style::MarginBoxPosition;
using K = MarginBoxPosition;
using A = MarginBoxAlign;

using test_points::pts;

// Lengths are in points, with y growing downwards from the top of the page. An empty `width` means
// that none was declared; x, y, w and h are the expected rectangle.
struct GeometryCase {
    const char* name;
    MarginBoxPosition kind;
    double page_w, page_h;
    paginate::PageMargins margins;
    std::optional<double> width;
    double x, y, w, h;
    MarginBoxAlign align;
};

// The order is top, right, bottom, left, as in the CSS shorthand.
paginate::PageMargins margins(double t, double r, double b, double l) { return {pts(t), pts(r), pts(b), pts(l)}; }

TEST(MarginBoxGeometry, BoxesOfEveryKindWithAndWithoutWidth) {
    // Four different margins make a swapped side visible. On the 600 by 800 page they leave a
    // content area of 540 by 760, so half boxes are 270 wide or 380 high and top-right starts at
    // 40 + 270 = 310.
    const auto m = margins(10, 20, 30, 40);
    const auto no = std::nullopt;
    // Halves round up to a thousandth: a content width of 539.999 gives 270, and centring 99.999
    // gives 250.0005, stored as 250.001. Margins of 80 on a 100 page leave a width of 0, not -60.
    // The negative margins widen the content to 160, so its right half starts at -40 + 80 = 40.
    const GeometryCase cases[] = {
        {"top-left-corner", K::TopLeftCorner, 600, 800, m, no, 0, 0, 40, 10, A::Right},
        {"top-left", K::TopLeft, 600, 800, m, no, 40, 0, 270, 10, A::Left},
        {"top-center", K::TopCenter, 600, 800, m, no, 40, 0, 540, 10, A::Center},
        {"top-right", K::TopRight, 600, 800, m, no, 310, 0, 270, 10, A::Right},
        {"top-right-corner", K::TopRightCorner, 600, 800, m, no, 580, 0, 20, 10, A::Left},
        {"bottom-left-corner", K::BottomLeftCorner, 600, 800, m, no, 0, 770, 40, 30, A::Right},
        {"bottom-center", K::BottomCenter, 600, 800, m, no, 40, 770, 540, 30, A::Center},
        {"bottom-right-corner", K::BottomRightCorner, 600, 800, m, no, 580, 770, 20, 30, A::Left},
        {"left-top", K::LeftTop, 600, 800, m, no, 0, 10, 40, 380, A::Center},
        {"left-middle", K::LeftMiddle, 600, 800, m, no, 0, 10, 40, 760, A::Center},
        {"left-bottom", K::LeftBottom, 600, 800, m, no, 0, 390, 40, 380, A::Center},
        {"right-middle", K::RightMiddle, 600, 800, m, no, 580, 10, 20, 760, A::Center},
        // A declared width: centred on the page, right boxes end at the page edge, corners ignore it.
        {"top-left w100", K::TopLeft, 600, 800, m, 100, 40, 0, 100, 10, A::Left},
        {"top-center w100", K::TopCenter, 600, 800, m, 100, 250, 0, 100, 10, A::Center},
        {"top-right w100", K::TopRight, 600, 800, m, 100, 500, 0, 100, 10, A::Right},
        {"bottom-center w100", K::BottomCenter, 600, 800, m, 100, 250, 770, 100, 30, A::Center},
        {"corner w100", K::TopRightCorner, 600, 800, m, 100, 580, 0, 20, 10, A::Left},
        {"top-center w700", K::TopCenter, 600, 800, m, 700, 0, 0, 600, 10, A::Center},
        {"top-right w700", K::TopRight, 600, 800, m, 700, 0, 0, 600, 10, A::Right},
        {"top-left w700", K::TopLeft, 600, 800, m, 700, 40, 0, 600, 10, A::Left},
        {"top-center w-50", K::TopCenter, 600, 800, m, -50, 300, 0, 0, 10, A::Center},
        {"top-right w-50", K::TopRight, 600, 800, m, -50, 600, 0, 0, 10, A::Right},
        {"top-center w99.999", K::TopCenter, 600, 800, m, 99.999, 250.001, 0, 99.999, 10, A::Center},
        {"top-right w0.001", K::TopRight, 600, 800, m, 0.001, 599.999, 0, 0.001, 10, A::Right},
        // Odd content width: both halves take the same rounded value.
        {"odd left", K::TopLeft, 600, 800, margins(10, 20, 30, 40.001), no, 40.001, 0, 270, 10, A::Left},
        {"odd right", K::TopRight, 600, 800, margins(10, 20, 30, 40.001), no, 310.001, 0, 270, 10, A::Right},
        // No content area, and negative margins (never clamped).
        {"empty top-right", K::TopRight, 100, 100, margins(80, 80, 80, 80), no, 80, 0, 0, 80, A::Right},
        {"empty corner", K::TopRightCorner, 100, 100, margins(80, 80, 80, 80), no, 20, 0, 80, 80, A::Left},
        {"empty left-bottom", K::LeftBottom, 100, 100, margins(80, 80, 80, 80), no, 0, 80, 80, 0, A::Center},
        {"negative corner", K::TopLeftCorner, 100, 100, margins(-10, -20, -30, -40), no, 0, 0, -40, -10, A::Right},
        {"negative top-left", K::TopLeft, 100, 100, margins(-10, -20, -30, -40), no, -40, 0, 80, -10, A::Left},
        {"negative top-right", K::TopRight, 100, 100, margins(-10, -20, -30, -40), no, 40, 0, 80, -10, A::Right},
        {"negative bottom-center", K::BottomCenter, 100, 100, margins(-10, -20, -30, -40), no, -40, 130, 160, -30,
         A::Center},
        {"negative left-middle", K::LeftMiddle, 100, 100, margins(-10, -20, -30, -40), no, 0, -10, -40, 140, A::Center},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Pt> width;
        // The conversion happens only for a declared width, so a missing one reaches the geometry
        // as missing and not as zero.
        if (c.width) width = pts(*c.width);
        const MarginBoxPlacement got = margin_box_geometry(c.kind, pts(c.page_w), pts(c.page_h), c.margins, width);
        EXPECT_EQ(got.rect, (core::Rect{pts(c.x), pts(c.y), pts(c.w), pts(c.h)}));
        EXPECT_EQ(got.align, c.align);
    }
}

// The recorded commands of one painter call, without the paragraph's own drawing.
struct Painted {
    std::vector<std::string> forms;  // "name x y w h" in thousandths
    std::string text;                // the text of the drawn strings
    // Counts all rectangles drawn, which the background test uses to see whether a box was filled.
    std::size_t fills = 0;
};

Painted paint(const MarginBoxPaint& p, const paginate::PageContext& page) {
    // A new canvas for each call keeps the counts and texts of one painting apart from the next.
    // Its size matches the page that `box` assumes.
    core::Canvas canvas(pts(600), pts(800));
    paint_margin_boxes(p, canvas, page);
    Painted out;
    for (const core::DrawCommand& c : canvas.commands()) {
        if (const auto* form = c.get_if<core::cmd::DrawForm>()) {
            // Whole thousandths turn a position into text that compares exactly: 100 points is
            // written as 100000.
            out.forms.push_back(form->resource_id + " " + std::to_string(form->x.thousandths()) + " " +
                                std::to_string(form->y.thousandths()) + " " +
                                std::to_string(form->width.thousandths()) + " " +
                                std::to_string(form->height.thousandths()));
        } else if (const auto* s = c.get_if<core::cmd::DrawString>()) {
            // Strings are joined in drawing order with nothing between them, so the result does
            // not depend on how the painter splits a line.
            out.text += s->text;
        } else if (c.is<core::cmd::DrawRect>()) {
            ++out.fills;
        }
    }
    return out;
}

MarginBoxPaint box(MarginBoxPosition kind, std::vector<style::MarginContentItem> content, bool auto_width = true) {
    MarginBoxPaint p;
    p.page_width = pts(600);
    p.page_height = pts(800);
    p.margins = margins(10, 20, 30, 40);
    // The box is always placed as if no width was declared. `auto_width` only tells the painter
    // whether it may grow the box, so a case with false still starts from the automatic rectangle.
    const MarginBoxPlacement placed = margin_box_geometry(kind, p.page_width, p.page_height, p.margins);
    p.rect = placed.rect;
    p.align = placed.align;
    p.kind = kind;
    p.auto_width = auto_width;
    p.content = std::move(content);
    return p;
}

using Item = style::MarginContentItem;
using P = Item::Position;

TEST(MarginBoxPaint, TextOfCountersAndNamedStrings) {
    paginate::PageContext page;
    page.page_number = 7;
    page.page_count = 12;
    // The four values answer the start, first, last and first-except positions, in that order. The
    // fourth is absent and must print nothing.
    page.running_content.named_strings["chap"] = {std::string("S"), std::string("F"), std::string("L"), std::nullopt};
    struct Case {
        const char* name;
        std::vector<Item> content;
        std::int32_t number;
        std::uint32_t count;
        std::string text;
    };
    // The counts go up to 4294967294, which needs the unsigned type, while page numbers may be
    // negative. In the policies case an item without a position takes the first value, and the
    // unknown name "other" prints nothing, which leaves two bars at the end.
    const Case cases[] = {
        {"page of pages",
         {{Item::Kind::Literal, "Page "},
          {Item::Kind::PageCounter, ""},
          {Item::Kind::Literal, " of "},
          {Item::Kind::PagesCounter, ""}},
         7,
         12,
         "Page 7 of 12"},
        {"negative and large",
         {{Item::Kind::PageCounter, ""}, {Item::Kind::Literal, "/"}, {Item::Kind::PagesCounter, ""}},
         -3,
         4294967294u,
         "-3/4294967294"},
        {"policies",
         {{Item::Kind::NamedString, "chap", P::Start},
          {Item::Kind::Literal, "|"},
          {Item::Kind::NamedString, "chap"},
          {Item::Kind::Literal, "|"},
          {Item::Kind::NamedString, "chap", P::Last},
          {Item::Kind::Literal, "|"},
          {Item::Kind::NamedString, "chap", P::FirstExcept},
          {Item::Kind::Literal, "|"},
          {Item::Kind::NamedString, "other"}},
         7,
         12,
         "S|F|L||"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the two counters change between cases; the named strings set above stay in the
        // shared context.
        page.page_number = c.number;
        page.page_count = c.count;
        EXPECT_EQ(paint(box(K::TopCenter, c.content), page).text, c.text);
    }
}

TEST(MarginBoxPaint, RunningElementFormsByAlignmentAndGrowth) {
    paginate::PageContext page;
    // The value sits in the second place, the one used when an item names no position. The other
    // three are absent.
    page.running_content.running_elements["hdr"] = {
        std::nullopt, paginate::RunningElementValue{pts(100), pts(20), "form-a"}, std::nullopt, std::nullopt};
    page.running_content.running_elements["wide"] = {
        std::nullopt, paginate::RunningElementValue{pts(400), pts(20), "form-w"}, std::nullopt, std::nullopt};
    struct Case {
        const char* name;
        MarginBoxPosition kind;
        const char* element;
        bool auto_width;
        std::string form;
    };
    // The element is 20 high in a box 10 high, so centring puts it at -5. A 100 wide element in
    // the box from 40 to 580 lands at 40, 260 or 480. Grown to 400, the right box ends at the page
    // edge, 600 - 400 = 200; with a declared width it keeps its edge at 580 and starts at 180. The
    // side box is centred on x 20, giving -180.
    const Case cases[] = {
        {"left", K::TopLeft, "hdr", true, "form-a 40000 -5000 100000 20000"},
        {"center", K::TopCenter, "hdr", true, "form-a 260000 -5000 100000 20000"},
        {"right", K::TopRight, "hdr", true, "form-a 480000 -5000 100000 20000"},
        // A wider element grows the box it sits in; a declared width or a side box keeps its place.
        {"left grows", K::TopLeft, "wide", true, "form-w 40000 -5000 400000 20000"},
        {"right grows", K::TopRight, "wide", true, "form-w 200000 -5000 400000 20000"},
        {"right declared", K::TopRight, "wide", false, "form-w 180000 -5000 400000 20000"},
        {"side box", K::LeftTop, "wide", true, "form-w -180000 190000 400000 20000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Painted painted = paint(box(c.kind, {{Item::Kind::RunningElement, c.element}}, c.auto_width), page);
        // Comparing with a list of one also proves that the form was drawn exactly once.
        EXPECT_EQ(painted.forms, std::vector<std::string>{c.form});
        EXPECT_EQ(painted.text, "");
    }
    // An element missing on the page draws nothing; the last-policy value is absent here.
    EXPECT_TRUE(paint(box(K::TopLeft, {{Item::Kind::RunningElement, "hdr", P::Last}}), page).forms.empty());
}

TEST(MarginBoxPaint, BackgroundOnlyWhenVisible) {
    paginate::PageContext page;
    // NaN compares false with 0, so it counts as invisible, both in the expectation and in the
    // painter.
    for (const float alpha : {0.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f, 1.0f}) {
        SCOPED_TRACE(alpha);
        // The empty literal leaves the box without visible text, yet a visible background must
        // still be filled.
        MarginBoxPaint p = box(K::TopCenter, {{Item::Kind::Literal, ""}});
        p.background = core::CssColor{core::Color{1, 0, 0}, alpha};
        EXPECT_EQ(paint(p, page).fills, alpha > 0.0f ? 1u : 0u);
    }
}

TEST(MarginBoxPainters, ChainedOntoTheDecoratorOnlyForVisibleBoxesWithContent) {
    // The bottom margin of 0 gives the bottom box no height. `content: none` and a box without
    // content are the two other ways to end up with nothing to paint.
    const style::PageRules rules = style::collect_page_rules(
        "@page { margin: 10pt 20pt 0 40pt; @top-left { content: 'A' } @top-center { content: none } "
        "@top-right { content: counter(page) } @bottom-center { content: 'hidden' } @top-left-corner { } }",
        std::nullopt, nullptr);
    MarginBoxContext context;
    paginate::PageTemplate tmpl;
    tmpl.size = core::Size{pts(600), pts(800)};
    add_margin_box_painters(tmpl, margins(10, 20, 0, 40), rules.all(), context);
    // This has to stop the test, because the decorator is dereferenced below.
    ASSERT_TRUE(tmpl.page_decorator);
    core::Canvas canvas(pts(600), pts(800));
    paginate::PageContext page;
    // The page number is set after the painters were added, so the 9 in the result shows that the
    // counter is read when the decorator runs.
    page.page_number = 9;
    (*tmpl.page_decorator)(canvas, page);
    std::string text;
    for (const core::DrawCommand& c : canvas.commands()) {
        // The semicolon keeps the strings of different boxes apart, so their order can be checked.
        if (const auto* s = c.get_if<core::cmd::DrawString>()) text += s->text + ";";
    }
    EXPECT_EQ(text, "A;9;");  // in rule order; the zero-height bottom box and the empty rules paint nothing

    paginate::PageTemplate untouched;
    untouched.size = tmpl.size;
    // With all margins at zero no box has an area, so the template must be left without a
    // decorator and not given an empty one.
    add_margin_box_painters(untouched, margins(0, 0, 0, 0), rules.all(), context);
    EXPECT_FALSE(untouched.page_decorator);
}

TEST(MarginBoxPainters, NoteTheNamesTheirBoxesShow) {
    // Names of painted boxes only (the zero-height bottom box shows none), sorted, once each, and kept across
    // calls that chain more painters onto the same template.
    const style::PageRules rules = style::collect_page_rules(
        "@page { margin: 10pt 20pt 0 40pt; @top-left { content: string(title) ' ' element(hdr) string(title) } "
        "@top-right { content: string(chapter, last) counter(page) } @bottom-center { content: string(hidden) } }"
        "@page x { @top-center { content: string(aside) } }",
        std::nullopt, nullptr);
    MarginBoxContext context;
    paginate::PageTemplate tmpl;
    tmpl.size = core::Size{pts(600), pts(800)};
    add_margin_box_painters(tmpl, margins(10, 20, 0, 40), rules.all(), context);
    // The list is optional, so its presence is asserted before it is read.
    ASSERT_TRUE(tmpl.shown_names);
    // `title` is used twice but listed once, and `hdr` comes from an element and not a string.
    // `hidden` belongs to the box without height.
    EXPECT_EQ(*tmpl.shown_names, (std::vector<std::string>{"chapter", "hdr", "title"}));
    // This group belongs to the page named x and brings in `aside`. It must be merged in sorted
    // order, not appended or put in place of the first three names.
    add_margin_box_painters(tmpl, margins(10, 20, 0, 40), rules.named[0].groups[0], context);
    EXPECT_EQ(*tmpl.shown_names, (std::vector<std::string>{"aside", "chapter", "hdr", "title"}));

    paginate::PageTemplate literal;
    literal.size = tmpl.size;
    const style::PageRules plain =
        style::collect_page_rules("@page { @top-left { content: 'A' } }", std::nullopt, nullptr);
    add_margin_box_painters(literal, margins(10, 20, 0, 40), plain.all(), context);
    EXPECT_TRUE(literal.page_decorator);
    // A box with only literal text is painted but refers to no name, so the list stays unset
    // instead of becoming empty.
    EXPECT_FALSE(literal.shown_names);
}

TEST(MarginBoxTextStyle, LineHeightAndFontFromRuleThenPageThenContext) {
    MarginBoxContext context;
    context.style.font_size = pts(12);
    struct Case {
        const char* css;
        double line_height;
        bool normal;
    };
    // Without a line height the value stays 12 and is marked normal, although the rule's font is
    // 10pt. A factor multiplies the box's own font size: 10.003 * 1.1 = 11.0033, kept as 11.003. A
    // factor from the page rule applies to the context's 12pt font and gives 24.
    const Case cases[] = {
        {"@page { @top-left { font-size: 10pt; content: 'x' } }", 12, true},
        {"@page { @top-left { font-size: 10.003pt; line-height: 1.1; content: 'x' } }", 11.003, false},
        {"@page { line-height: 2; @top-left { content: 'x' } }", 24, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        const style::PageRules rules = style::collect_page_rules(c.css, std::nullopt, nullptr);
        // The count is asserted first because the next line takes the first box by index.
        ASSERT_EQ(rules.all().margin_boxes.size(), 1u);
        const core::TextStyle s = margin_box_text_style(rules.all().margin_boxes[0], rules.all(), context);
        EXPECT_EQ(s.line_height, pts(c.line_height));
        EXPECT_EQ(s.line_height_normal, c.normal);
    }
    // Neither the box nor the page sets a line height in the rules below, so the context's fixed
    // length of 18 points is the one that must come through.
    context.line_height = style::LineHeightValue{style::LineHeightValue::Kind::Length, pts(18), 0};
    const style::PageRules plain =
        style::collect_page_rules("@page { @top-left { content: 'x' } }", std::nullopt, nullptr);
    EXPECT_EQ(margin_box_text_style(plain.all().margin_boxes[0], plain.all(), context).line_height, pts(18));
}

}  // namespace
}  // namespace quirewell::page_setup
