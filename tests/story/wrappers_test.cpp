/*
 * Checks the builders that put an element's story items into float, clear, relative and absolute
 * boxes, and the function that chooses among them. Each test computes a style from a short
 * declaration, sends spacer items or an empty box through a builder, and inspects the type, flags
 * and children of what comes out. The builders take the items by move, so a test that must
 * recognise a flowable afterwards keeps a raw pointer to it beforehand. The final test covers the
 * tall image check, whose answer the walk order test supplies as a plain flag.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "flowable/clear_flowable.h"
#include "flowable/container_flowable.h"
#include "flowable/float_flowable.h"
#include "flowable/inline_block_layout_flowable.h"
#include "flowable/positioned_flowable.h"
#include "flowable/spacer.h"
#include "story/wrappers.h"
#include "story_fixture.h"

namespace quirewell::story {
namespace {

using core::Pt;
using testing::StyledHtml;

FlowablePtr spacer(int height) {
    return std::make_unique<flowable::Spacer>(Pt::from_int(height), flowable::BreakProperties{});
}

// The computed style of the element #e in a document whose only rule is `e { <declarations> }`.
style::ComputedStyle style_of(const std::string& declarations) {
    const StyledHtml doc("<html><body><div id='e'>x</div></body></html>", "#e { " + declarations + " }");
    // Called for its effect on own, which receives the element's style; the returned ancestor list
    // is not needed. The style is then copied out, since own ends with this function.
    style::ElementStyle own;
    (void)doc.ancestors(doc.element("e"), own);
    return *own.style;
}

std::vector<StoryItem> blocks(int count) {
    std::vector<StoryItem> items;
    for (int i = 0; i < count; ++i) items.push_back(StoryItem::block(spacer(10 + i)));
    return items;
}

// Items that sit side by side on a line; the builders gather a run of them into one inline layout
// instead of stacking them as blocks.
std::vector<StoryItem> inlines(int count) {
    std::vector<StoryItem> items;
    for (int i = 0; i < count; ++i)
        items.push_back(StoryItem::inline_item(spacer(10), InlineVerticalAlign::baseline()));
    return items;
}

TEST(Wrappers, FloatAndClearSidesFromTheComputedValue) {
    struct Case {
        std::string css;
        std::string_view kind;  // empty: the items stay as they are
        // 0 is left, 1 is right and 2, for clear alone, is both. Not compared when kind is empty.
        int side;
    };
    // The document sets no direction and so runs left to right, which makes inline-start the left
    // side and inline-end the right. A footnote float names no side and gets no float box.
    const Case cases[] = {
        {"float: left", flowable::FloatFlowable::kTypeName, 0},
        {"float: inline-start", flowable::FloatFlowable::kTypeName, 0},
        {"float: right", flowable::FloatFlowable::kTypeName, 1},
        {"float: inline-end", flowable::FloatFlowable::kTypeName, 1},
        {"float: none", "", 0},
        {"float: footnote", "", 0},
        {"clear: left", flowable::ClearFlowable::kTypeName, 0},
        {"clear: right", flowable::ClearFlowable::kTypeName, 1},
        {"clear: inline-end", flowable::ClearFlowable::kTypeName, 1},
        {"clear: both", flowable::ClearFlowable::kTypeName, 2},
        {"clear: none", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        const style::ComputedStyle style = style_of(c.css);
        // The text of the declaration picks the builder, so a case has to begin with the property
        // it tests.
        const bool is_float = c.css.starts_with("float");
        // Two items go in, so a single item coming out shows that one wrapper holds both.
        std::vector<StoryItem> out = is_float ? make_float(blocks(2), style) : make_clear(blocks(2), style);
        if (c.kind.empty()) {
            ASSERT_EQ(out.size(), 2u);  // untouched
            EXPECT_EQ(out[0].flowable->type_name(), flowable::Spacer::kTypeName);
            continue;
        }
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].form, StoryItem::Form::Block);
        EXPECT_EQ(out[0].flowable->type_name(), c.kind);
        if (is_float) {
            // The two kinds report their side differently: a float through the placement it
            // computes, a clear box directly through clear_side.
            const auto placement = out[0].flowable->float_placement(Pt::from_int(100), Pt::from_int(100));
            ASSERT_TRUE(placement.has_value());
            EXPECT_EQ(placement->side, c.side);
        } else {
            EXPECT_EQ(out[0].flowable->clear_side(), c.side);
        }
    }
}

TEST(Wrappers, ContentIsTheOneFlowableOrOneWrapperBoxAroundTheGroupedItems) {
    // Each declaration besides the float turns up in a later check: order and flex-basis on the
    // outer item, the hidden visibility on the wrapper box.
    const style::ComputedStyle style = style_of("float: right; visibility: hidden; order: 4; flex-basis: 30pt");

    // One block item: the float holds that very flowable, with no box between.
    std::vector<StoryItem> one = blocks(1);
    // Taken before the move. Moving the item hands over ownership but leaves the flowable at the
    // same address, so comparing addresses proves that it was neither copied nor boxed.
    const flowable::Flowable* inner = one[0].flowable.get();
    std::vector<StoryItem> out = make_float(std::move(one), style);
    ASSERT_EQ(out.size(), 1u);
    const auto& single = dynamic_cast<const flowable::FloatFlowable&>(*out[0].flowable);
    EXPECT_EQ(&single.child(), inner);
    // The new item replaces the element's own items, so the element's order and flex basis have to
    // be carried over to it.
    EXPECT_EQ(out[0].order, 4);
    ASSERT_TRUE(out[0].flex_basis().has_value());
    EXPECT_EQ(*out[0].flex_basis(), style.flex_basis);

    // Three inline items: one invisible wrapper box around one inline layout of all three.
    out = make_float(inlines(3), style);
    ASSERT_EQ(out.size(), 1u);
    const auto& grouped = dynamic_cast<const flowable::FloatFlowable&>(*out[0].flowable);
    const auto* box = dynamic_cast<const flowable::ContainerFlowable*>(&grouped.child());
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->visible);
    EXPECT_TRUE(box->absolute_containing_block);
    ASSERT_EQ(box->children.size(), 1u);
    EXPECT_EQ(box->children[0]->type_name(), flowable::InlineBlockLayoutFlowable::kTypeName);

    // Mixed blocks and inline runs keep their order in the box.
    std::vector<StoryItem> mixed = inlines(2);
    mixed.push_back(StoryItem::block(spacer(5)));
    mixed.push_back(StoryItem::inline_item(spacer(5), InlineVerticalAlign::baseline()));
    out = make_clear(std::move(mixed), style_of("clear: both"));
    const auto& cleared = dynamic_cast<const flowable::ClearFlowable&>(*out[0].flowable);
    const auto& mixed_box = dynamic_cast<const flowable::ContainerFlowable&>(cleared.child());
    EXPECT_TRUE(mixed_box.visible);
    // Four items give three children: the run of two inline items, the block, and the last inline
    // item. The block ends the first run, so the last item cannot join it.
    ASSERT_EQ(mixed_box.children.size(), 3u);
    EXPECT_EQ(mixed_box.children[1]->type_name(), flowable::Spacer::kTypeName);

    // No items: nothing, for every builder.
    EXPECT_TRUE(make_float({}, style).empty());
    EXPECT_TRUE(make_clear({}, style_of("clear: both")).empty());
    EXPECT_TRUE(make_relative_positioned({}, style).empty());
    EXPECT_TRUE(make_absolute_positioned({}, style).empty());
}

TEST(Wrappers, AbsoluteBoxTakesItsFlagsAndOrderZero) {
    struct Case {
        std::string css;
        bool fixed;
        // Any one grid placement property is enough: the area, a column start or a row end.
        bool local_block;
    };
    const Case cases[] = {
        {"position: absolute", false, false},
        {"position: fixed", true, false},
        {"position: absolute; grid-area: 1 / 2", false, true},
        {"position: absolute; grid-column-start: 2", false, true},
        {"position: absolute; grid-row-end: span 2", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        // Added to every case to show that the two values are treated differently: order 7 comes
        // out as 0, while the 10 pt basis is kept.
        const style::ComputedStyle style = style_of(c.css + "; order: 7; flex-basis: 10pt");
        std::vector<StoryItem> out = make_absolute_positioned(blocks(1), style);
        ASSERT_EQ(out.size(), 1u);
        const auto& box = dynamic_cast<const flowable::AbsolutePositionedFlowable&>(*out[0].flowable);
        EXPECT_EQ(box.fixed(), c.fixed);
        EXPECT_EQ(box.is_fixed_position(), c.fixed);
        EXPECT_EQ(box.uses_local_containing_block(), c.local_block);
        EXPECT_EQ(out[0].order, 0);
        ASSERT_TRUE(out[0].flex_basis().has_value());
        EXPECT_EQ(*out[0].flex_basis(), core::CssLength::absolute(Pt::from_int(10)));
    }
}

TEST(Wrappers, BottomAnchoredBoxKeepsAnAlternateChildForLineHeightsJustAboveAWholePixel) {
    struct Case {
        std::string css;
        // True when the line height leaves a small remainder above zero over 750 thousandths of a
        // point, which is one CSS pixel. 14400 is 19 pixels and 150 over, so it counts; 14700 is
        // 19 pixels and 450 over, which is too much; 15000 is exactly 20 pixels.
        bool alternate;
    };
    // The last three cases keep the remainder of 150 and change the anchoring instead: a top inset
    // or a set height beside the bottom inset rules the alternate out, and so does anchoring at
    // the top.
    const Case cases[] = {
        {"bottom: 0; line-height: 14.4pt", true},   // 14400 mod 750 = 150
        {"bottom: 0; line-height: 15pt", false},    // 0
        {"bottom: 0; line-height: 14.7pt", false},  // 450
        {"bottom: 0; top: 0; line-height: 14.4pt", false},
        {"bottom: 0; height: 20pt; line-height: 14.4pt", false},
        {"top: 0; line-height: 14.4pt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        std::vector<StoryItem> out = make_absolute_positioned(blocks(1), style_of("position: absolute; " + c.css));
        const auto& box = dynamic_cast<const flowable::AbsolutePositionedFlowable&>(*out[0].flowable);
        EXPECT_EQ(box.alternate_child() != nullptr, c.alternate);
    }
}

TEST(Wrappers, FloatsAndAbsoluteBoxesOfAutoWidthFitTheirContent) {
    struct Case {
        std::string css;
        // Set on the box before wrapping. Only an automatic width may be replaced; the 50 pt width
        // survives even in a float.
        core::CssLength box_width;  // of the element's own box
        bool fits;
    };
    const core::CssLength auto_width = core::CssLength::Auto{};
    const core::CssLength fixed = core::CssLength::absolute(Pt::from_int(50));
    const Case cases[] = {
        {"float: left", auto_width, true},
        {"float: right", fixed, false},
        {"position: absolute; right: 0", auto_width, true},
        {"position: absolute; left: 0; right: 0", auto_width, false},  // the insets give the width
        {"position: relative", auto_width, false},
        {"clear: both", auto_width, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        const style::ComputedStyle style = style_of(c.css);
        auto box = std::make_unique<flowable::ContainerFlowable>(std::vector<FlowablePtr>{}, Pt::from_int(12),
                                                                 Pt::from_int(12));
        box->width = c.box_width;
        // Still valid after the moves below, because the item in out keeps the box alive. The
        // wrapping changes the width of this very box in place, so the result can be read here.
        const flowable::ContainerFlowable* own = box.get();
        std::vector<StoryItem> items;
        items.push_back(StoryItem::block(std::move(box)));
        std::vector<StoryItem> out = wrap_positioned_floated_cleared(std::move(items), style, false, false);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(own->width.is<core::CssLength::FitContent>(), c.fits);
        // Where no fitting is due the width must be exactly what it was, so auto stays auto and 50
        // pt stays 50 pt.
        if (!c.fits) {
            EXPECT_EQ(own->width, c.box_width);
        }
    }
}

TEST(Wrappers, WalkOrderAbsoluteElseRelativeElseFloatThenClear) {
    using flowable::AbsolutePositionedFlowable;
    using flowable::ClearFlowable;
    using flowable::FloatFlowable;
    using flowable::RelativePositionedFlowable;
    struct Case {
        std::string css;
        // Float and clear do not apply to a flex item, so both are ignored when this is set;
        // relative positioning still gives its box.
        bool flex_item;
        // Acts like relative positioning: with float: left the result is a relative box and the
        // float is dropped.
        bool tall_image;
        std::vector<std::string_view> chain;  // outermost first; empty: untouched
    };
    // At most one box comes from position or float, and clear goes around it. In the first case
    // the absolute box wins over the float and the clear box encloses it. Sticky and static
    // positions add nothing.
    const Case cases[] = {
        {"position: absolute; float: left; clear: both", false, false,
         {ClearFlowable::kTypeName, AbsolutePositionedFlowable::kTypeName}},
        {"position: fixed", false, false, {AbsolutePositionedFlowable::kTypeName}},
        {"position: relative; float: right", false, false, {RelativePositionedFlowable::kTypeName}},
        {"float: right; clear: left", false, false, {ClearFlowable::kTypeName, FloatFlowable::kTypeName}},
        {"float: right; clear: left", true, false, {}},
        {"position: relative; clear: left", true, false, {RelativePositionedFlowable::kTypeName}},
        {"float: left", false, true, {RelativePositionedFlowable::kTypeName}},
        {"position: sticky", false, false, {}},
        {"position: static", false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        std::vector<StoryItem> out =
            wrap_positioned_floated_cleared(blocks(1), style_of(c.css), c.flex_item, c.tall_image);
        ASSERT_EQ(out.size(), 1u);
        const flowable::Flowable* f = out[0].flowable.get();
        if (c.chain.empty()) {
            EXPECT_EQ(f->type_name(), flowable::Spacer::kTypeName);
            continue;
        }
        // Only a clear box is opened to reach the next kind, since it is the one wrapper that
        // encloses another here. A chain that named a further kind after any other box would fail
        // on the type check.
        for (std::string_view kind : c.chain) {
            ASSERT_EQ(f->type_name(), kind);
            if (const auto* clear = dynamic_cast<const ClearFlowable*>(f)) f = &clear->child();
        }
    }
}

TEST(Wrappers, TallImageChildAsksForARelativeBox) {
    struct Case {
        std::string div;
        std::string img;
        // The image must be strictly taller: 100 pt in 100 pt is not enough, while 76 pt in an
        // element of 75 pt is.
        bool tall;
    };
    // A 200 pt image still gives false when it is not displayed, or when the element hides its
    // overflow, is already relative, or has an automatic or zero height.
    const Case cases[] = {
        {"height: 100pt", "height: 200pt", true},
        {"height: 100pt", "height: 100pt", false},
        {"height: 100pt", "height: 150%", true},  // of the element's height
        {"height: 100pt", "height: 200pt; display: none", false},
        {"height: 100pt; overflow: hidden", "height: 200pt", false},
        {"height: 100pt; position: relative", "height: 200pt", false},
        {"height: auto", "height: 200pt", false},
        {"height: 0", "height: 200pt", false},
        {"height: 50%", "height: 76pt", true},  // 50 % of 150 pt
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.div + " / " + c.img);
        // The text before the image shows that the image need not be the element's first child
        // node.
        const StyledHtml doc("<html><body><div id='e'>text<img src='x.png' id='i'></div></body></html>",
                             "#e { " + c.div + " } #i { " + c.img + " }");
        style::ElementStyle own;
        style::AncestorRecords ancestors = doc.ancestors(doc.element("e"), own);
        doc.styler->record_container_facts(doc.element("e"), *own.style);
        // The list from the fixture stops above the element. Its own record is appended because
        // the image is a child of it, and the rules for the image have to be matched with the
        // element as its nearest ancestor.
        ancestors.push_back(doc.styler->match_info(doc.element("e")));
        EXPECT_EQ(has_tall_image_child(doc.element("e"), own, *doc.styler, ancestors), c.tall);
    }
}

}  // namespace
}  // namespace quirewell::story
