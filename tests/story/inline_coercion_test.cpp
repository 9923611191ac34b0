/*
 * Checks how the items of an element are turned into inline items, with empty paragraphs as struts
 * at the line starts and optional line boxes around the content. Short strings of letters keep the
 * cases readable: items_of turns letters into input items, coerce_inline_item appends the result
 * to a list, and shape_of turns that list back into letters to compare. Further tests look at the
 * flags computed for line boxes, at the text indent, and at the empty line item itself.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "story/inline_coercion.h"
#include "flowable/css_line_box.h"
#include "flowable/forced_line_break_flowable.h"
#include "flowable/inline_word.h"
#include "flowable/paragraph.h"
#include "flowable/spacer.h"

namespace quirewell::story {
namespace {

using core::Pt;
using flowable::InlineVerticalAlign;
using story::StoryItem;

Pt pt(double v) { return core::pt_from_f64(v); }

// A spacer is neither a paragraph nor a forced break, so in shape_of it cannot be mistaken for a
// strut or a break.
flowable::FlowablePtr spacer() {
    return std::make_unique<flowable::Spacer>(Pt::from_int(5), flowable::BreakProperties{});
}

// Items from letters: b block, i inline, n forced line break, s inline shifted by `shift`, d bottom-aligned.
std::vector<StoryItem> items_of(std::string_view forms, Pt shift = Pt{}) {
    std::vector<StoryItem> items;
    for (char f : forms) {
        switch (f) {
            case 'b':
                items.push_back(StoryItem::block(spacer()));
                break;
            case 'n':
                items.push_back(StoryItem::inline_item(std::make_unique<flowable::ForcedLineBreakFlowable>(pt(12)),
                                                       InlineVerticalAlign::baseline()));
                break;
            case 's':
                items.push_back(StoryItem::inline_item(spacer(), InlineVerticalAlign::baseline_shift(shift)));
                break;
            case 'd':
                items.push_back(
                    StoryItem::inline_item(spacer(), InlineVerticalAlign::of(InlineVerticalAlign::Kind::Bottom)));
                break;
            default:
                items.push_back(StoryItem::inline_item(spacer(), InlineVerticalAlign::baseline()));
                break;
        }
    }
    return items;
}

// One letter per output item: t strut (an empty paragraph, boxed or not), l line box, n forced break, r raw
// spacer. A compact word reads as the records it stands for.
std::string shape_of(const std::vector<StoryItem>& out) {
    std::string shape;
    for (const StoryItem& item : out) {
        // Blocks must come out as inline items too, so this holds for the whole output.
        EXPECT_EQ(item.form, StoryItem::Form::Inline);
        // Owns the flowable made from a compact word. It has to outlive f, which points into it
        // until the end of this pass.
        flowable::FlowablePtr held;
        if (const auto* word = dynamic_cast<const flowable::InlineWordFlowable*>(item.flowable.get()))
            held = word->materialise();
        const flowable::Flowable* f = held ? held.get() : item.flowable.get();
        if (const auto* box = dynamic_cast<const flowable::CssLineBoxFlowable*>(f)) {
            f = box->child.get();
            // A boxed paragraph is reported as capital T, so a case can tell a boxed strut from a
            // bare one. Other boxed content reads as l.
            if (dynamic_cast<const flowable::Paragraph*>(f) != nullptr) {
                shape += 'T';
                continue;
            }
            shape += 'l';
            continue;
        }
        if (dynamic_cast<const flowable::Paragraph*>(f) != nullptr) shape += 't';
        else if (f->forced_break_line_height()) shape += 'n';
        else shape += 'r';
    }
    return shape;
}

TEST(CoerceInlineItem, StrutsBreaksAndLineBoxes) {
    struct Case {
        std::string_view in;
        bool line_boxes;
        std::string_view out;
    };
    // "bini" shows the rule: one strut opens the first line, the block and the inline item follow,
    // and the break is followed by a second strut because more content comes after it. In "nn" the
    // first break gets such a strut and the last one does not. Empty input still gives one strut.
    const Case cases[] = {
        {"", false, "t"},
        {"", true, "T"},
        {"bini", false, "trrntr"},
        {"bini", true, "TllnTl"},
        {"in", true, "Tln"},      // a break at the end gets no strut after it
        {"nn", false, "tntn"},
    };
    const style::ComputedStyle style;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in) + (c.line_boxes ? " boxed" : ""));
        InlineCoercion context{InlineVerticalAlign::of(InlineVerticalAlign::Kind::Middle), &style, nullptr,
                               c.line_boxes};
        std::vector<StoryItem> out;
        coerce_inline_item(out, items_of(c.in), context);
        EXPECT_EQ(shape_of(out), c.out);
        if (!c.in.empty() && c.in[0] == 'b') {
            EXPECT_EQ(out[1].align, context.key);  // the block took the key
        }
        // Upper bound: one strut at the start, and for each input item the item itself plus at
        // most one strut. For "nn" that allows 5, and 4 are produced.
        EXPECT_LE(out.size(), 2 * c.in.size() + 1);
    }
}

TEST(CoerceInlineItem, FractionalNegativeShift) {
    struct Case {
        double shift;
        bool fractional;
    };
    // The expected values match whole CSS pixels, at 0.75 pt each: -3 pt is 4 px and -0.75 pt is 1
    // px, so neither is fractional, while -0.5 pt and -3.1 pt fall between pixels. An upward or
    // downward sign matters too: positive 0.5 does not count.
    const Case cases[] = {{-3.0, false}, {-0.75, false}, {-0.5, true}, {-3.1, true}, {0.5, false}};
    const style::ComputedStyle style;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shift);
        const InlineCoercion context{InlineVerticalAlign::baseline(), &style, nullptr, true};
        const LineBoxFlags flags = line_box_flags(items_of("is", pt(c.shift)), context);
        EXPECT_EQ(flags.fractional_negative_shift, c.fractional);
        // The two adjustments exclude each other here: a fractional shift leaves the baseline
        // nudge off.
        if (c.fractional) {
            EXPECT_FALSE(flags.baseline_nudge);
        }
        std::vector<StoryItem> out;
        coerce_inline_item(out, items_of("s", pt(c.shift)), context);
        // Index 1, because the strut for the line start comes first.
        const auto& box = dynamic_cast<const flowable::CssLineBoxFlowable&>(*out[1].flowable);
        EXPECT_EQ(box.passthrough, c.fractional);  // the second flag carries the shift test
        EXPECT_TRUE(box.ignore_top_overflow);
        const InlineCoercion off{InlineVerticalAlign::baseline(), &style, nullptr, false};
        EXPECT_FALSE(line_box_flags(items_of("s", pt(c.shift)), off).fractional_negative_shift);
    }
}

TEST(CoerceInlineItem, BottomAlignedItemNudgesOffPixelLineHeights) {
    style::ComputedStyle style;
    style.font_size = Pt::from_int(12);
    // 14.4 pt is 19.2 px, so the line height does not fall on a whole pixel; together with the
    // bottom-aligned item this turns the nudge on.
    style.line_height = core::LineHeight{core::LineHeight::Length{pt(14.4)}};
    const InlineCoercion context{InlineVerticalAlign::baseline(), &style, nullptr, true};
    EXPECT_TRUE(line_box_flags(items_of("id"), context).baseline_nudge);
    // Without line boxes nothing is nudged.
    const InlineCoercion off{InlineVerticalAlign::baseline(), &style, nullptr, false};
    EXPECT_FALSE(line_box_flags(items_of("id"), off).baseline_nudge);
}

TEST(CoerceInlineItem, OnlyTheFirstStrutCarriesTheTextIndent) {
    style::ComputedStyle style;
    style.text_indent = core::CssLength::absolute(Pt::from_int(20));
    for (const bool line_boxes : {true, false}) {
        SCOPED_TRACE(line_boxes);
        std::vector<StoryItem> out;
        coerce_inline_item(out, items_of("ini"), InlineCoercion{InlineVerticalAlign::baseline(), &style, nullptr,
                                                                 line_boxes});
        ASSERT_EQ(out.size(), 5u);  // strut, item, break, strut, item (boxed or not)
        const Pt wide = Pt::from_int(500);
        // The first line opens 20 pt in; the line after the break starts at the edge.
        EXPECT_EQ(out[0].flowable->wrap(wide, wide).width, Pt::from_int(20));
        EXPECT_EQ(out[3].flowable->wrap(wide, wide).width, Pt{});
    }
}

TEST(MakeEmptyLineItem, EmptyParagraphInTheElementStyle) {
    style::ComputedStyle style;
    // Break-spaces is expected to set all three paragraph switches checked below: no_wrap,
    // preserve_spaces and break_spaces.
    style.white_space = style::WhiteSpace::BreakSpaces;
    style.font_size = Pt::from_int(10);
    const StoryItem boxed = make_empty_line_item(style, nullptr, true, true, false);
    const auto& box = dynamic_cast<const flowable::CssLineBoxFlowable&>(*boxed.flowable);
    EXPECT_TRUE(box.round_to_nearest);
    EXPECT_FALSE(box.passthrough);
    EXPECT_TRUE(box.ignore_top_overflow);
    const auto& p = dynamic_cast<const flowable::Paragraph&>(*box.child);
    EXPECT_TRUE(p.text().empty());
    EXPECT_TRUE(p.content.no_wrap);
    EXPECT_TRUE(p.content.preserve_spaces);
    EXPECT_TRUE(p.content.break_spaces);
    EXPECT_EQ(p.content.style->font_size, Pt::from_int(10));
    // With all three flags off, the paragraph comes back directly, without a line box around it.
    const StoryItem bare = make_empty_line_item(style, nullptr, false, false, false);
    EXPECT_NE(dynamic_cast<const flowable::Paragraph*>(bare.flowable.get()), nullptr);
}

}  // namespace
}  // namespace quirewell::story
