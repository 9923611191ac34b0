/*
 * Wraps an element's story items in the flowable that its position, float and clear call for, and
 * sorts out the floats within a list of items. The make functions gather the items they are given
 * into one flowable, wrap it and hand back a list of one; an empty list comes back as it is. An
 * element's wrappers are chosen by position first, then float, with clear outermost. Separately,
 * floats are recognised in a finished list, so that they can be moved to its front or taken out
 * with an anchor left in their place.
 */
#include "story/wrappers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "story/box_style.h"
#include "story/text_convert.h"
#include "core/result.h"
#include "core/text.h"
#include "flowable/clear_flowable.h"
#include "flowable/container_flowable.h"
#include "flowable/float_anchor.h"
#include "flowable/float_flowable.h"
#include "flowable/kind_cast.h"
#include "flowable/meta_flowable.h"
#include "flowable/positioned_flowable.h"

namespace quirewell::story {

using core::CssLength;
using core::Pt;
using flowable::is_auto_like;
using style::ComputedStyle;

namespace {

// Where the wrapping item's order comes from: float and clear wrappers carry the style's order,
// the positioned ones take 0.
enum class WrapperOrder : std::uint8_t { FromStyle, Zero };

// The one flowable a wrapper holds: the single item's own, or every item grouped in one box. The box is marked
// as a wrapper box (absolute_containing_block), so that its split and its bottom-anchored extraction keep the
// element's content together instead of taking it apart child by child.
FlowablePtr wrapped_content(std::vector<StoryItem> items, const ComputedStyle& style) {
    // Callers return early on an empty list, so there is at least one item here. Only the flowable
    // of a single item survives: its flex values and order are dropped with it, and one_item sets
    // them afresh on the wrapper from the style.
    if (items.size() == 1) {
        FlowablePtr only = std::move(items.front().flowable);
        QW_CHECK(only != nullptr);
        return only;
    }
    auto box = std::make_unique<flowable::ContainerFlowable>(
        items_to_flowables(std::move(items), std::nullopt, false, true, false), style.font_size,
        style.root_font_size);
    box->visible = style.visibility == style::Visibility::Visible;
    box->absolute_containing_block = true;
    return box;
}

// A float, and an absolute box whose width is neither given nor fixed by both side insets, is as wide as its
// content within the available width (shrink-to-fit), not as wide as the line. The element's own block box says
// so through the fit-content width; a box whose content cannot report its widths still takes the whole width.
void fit_to_content(FlowablePtr& content) {
    // Only a container whose width is still auto is changed, in place; a width the author gave
    // stays, and so does content of another kind.
    if (auto* box = flowable::kind_cast<flowable::ContainerFlowable>(content.get());
        box != nullptr && box->width.is<CssLength::Auto>()) {
        box->width = CssLength::FitContent{};
    }
}

// The wrapper now stands for the element in its parent, so the flex values must sit on this outer
// item. An auto-like basis is not copied, which leaves the item's own default.
std::vector<StoryItem> one_item(FlowablePtr wrapper, const ComputedStyle& style, WrapperOrder order) {
    StoryItem item = StoryItem::block(std::move(wrapper));
    if (!is_auto_like(style.flex_basis)) item.set_flex_basis(style.flex_basis);
    item.set_flex_grow(style.flex_grow);
    item.set_flex_shrink(style.flex_shrink);
    item.order = order == WrapperOrder::FromStyle ? style.order : 0;
    std::vector<StoryItem> out;
    out.push_back(std::move(item));
    return out;
}

bool grid_line_given(const style::GridLine& line) { return line.kind != style::GridLine::Kind::Auto; }

// The fields both positioned kinds take from the element's style.
flowable::PositionedStyle positioned_style(const ComputedStyle& style) {
    flowable::PositionedStyle p;
    p.break_properties = story::break_properties_of(style);
    p.left = style.inset_left;
    p.top = style.inset_top;
    p.right = style.inset_right;
    p.bottom = style.inset_bottom;
    p.width = style.width;
    p.height = style.height;
    p.font_size = style.font_size;
    p.root_font_size = style.root_font_size;
    p.z_index = style.z_index;
    p.fixed = style.position == style::Position::Fixed;
    // One line that is not auto on either axis is enough, and so is a resolved column or row
    // start.
    p.has_grid_placement =
        grid_line_given(style.rare().grid_column_start_line) || grid_line_given(style.rare().grid_column_end_line) ||
        grid_line_given(style.rare().grid_row_start_line) || grid_line_given(style.rare().grid_row_end_line) ||
        style.grid_column_start.has_value() || style.grid_row_start.has_value();
    // Taken from the full text style conversion, so that the box has the same line height as the
    // element's text.
    p.line_height = story::text_style_from_computed(style).line_height;
    return p;
}

}  // namespace

std::vector<StoryItem> make_absolute_positioned(std::vector<StoryItem> items, const ComputedStyle& style) {
    if (items.empty()) return items;
    FlowablePtr content = wrapped_content(std::move(items), style);
    // With both insets given, say left 10 and right 20, they fix the width between them and an
    // auto width must stay auto. One auto inset is enough to shrink the box to its content.
    if (style.inset_left.is<CssLength::Auto>() || style.inset_right.is<CssLength::Auto>()) fit_to_content(content);
    return one_item(flowable::AbsolutePositionedFlowable::make(std::move(content), positioned_style(style)), style,
                    WrapperOrder::Zero);
}

// No fit_to_content here: a relatively positioned box keeps the width it has in the flow.
std::vector<StoryItem> make_relative_positioned(std::vector<StoryItem> items, const ComputedStyle& style) {
    if (items.empty()) return items;
    FlowablePtr content = wrapped_content(std::move(items), style);
    return one_item(std::make_unique<flowable::RelativePositionedFlowable>(positioned_style(style), std::move(content)),
                    style, WrapperOrder::Zero);
}

std::vector<StoryItem> make_float(std::vector<StoryItem> items, const ComputedStyle& style) {
    if (items.empty()) return items;
    // The side is settled before the items are moved from, so that a value that is no float can
    // still return them untouched.
    flowable::FloatSide side;
    if (style.float_ == 1) {
        side = flowable::FloatSide::Left;
    } else if (style.float_ == 2) {
        side = flowable::FloatSide::Right;
    } else {
        return items;  // none, and footnote (footnote elements take their own path)
    }
    FlowablePtr content = wrapped_content(std::move(items), style);
    fit_to_content(content);
    return one_item(std::make_unique<flowable::FloatFlowable>(std::move(content), side), style,
                    WrapperOrder::FromStyle);
}

std::vector<StoryItem> make_clear(std::vector<StoryItem> items, const ComputedStyle& style) {
    if (items.empty()) return items;
    flowable::ClearSide side;
    if (style.clear == 1) {
        side = flowable::ClearSide::Left;
    } else if (style.clear == 2) {
        side = flowable::ClearSide::Right;
    } else if (style.clear == 3) {
        side = flowable::ClearSide::Both;
    } else {
        return items;
    }
    FlowablePtr content = wrapped_content(std::move(items), style);
    return one_item(std::make_unique<flowable::ClearFlowable>(std::move(content), side), style,
                    WrapperOrder::FromStyle);
}

// Compares the heights set in the styles, not the image's natural size. A box 100pt high with an
// img child set to 120pt answers true; at exactly 100pt it answers false. Only direct children are
// looked at, so an img inside a link does not count.
bool has_tall_image_child(const html_dom::DomNode& element, const style::ElementStyle& own,
                          const ElementStyler& styler, const style::AncestorRecords& ancestors) {
    const ComputedStyle& style = *own.style;
    // An auto height grows with its content, so no image can stand taller than it.
    if (style.overflow != style::Overflow::Visible || style.position != style::Position::Static ||
        is_auto_like(style.height)) {
        return false;
    }
    const Pt height = core::resolve_length(style.height, Pt::from_int(150), style.font_size, style.root_font_size);
    if (height <= Pt{}) return false;
    for (const html_dom::DomHandle& child : element.children()) {
        if (!child || !child->is_element() || !core::ascii_iequals(child->local_name(), "img")) continue;
        const std::optional<style::ElementStyle> image = styler.style_of(*child, &own, ancestors);
        if (!image) continue;
        const ComputedStyle& s = *image->style;
        if (s.display == style::Display::None || is_auto_like(s.height)) continue;
        if (core::resolve_length(s.height, height, s.font_size, s.root_font_size) > height) return true;
    }
    return false;
}

std::vector<StoryItem> wrap_positioned_floated_cleared(std::vector<StoryItem> items, const ComputedStyle& style,
                                                       bool flex_or_grid_item, bool tall_image) {
    // At most one of these three wrappers is applied, and position is asked before float. A tall
    // image gives even a static box the relative wrapper. Flex and grid items ignore both float
    // and clear.
    if (style.position == style::Position::Absolute || style.position == style::Position::Fixed) {
        items = make_absolute_positioned(std::move(items), style);
    } else if (style.position == style::Position::Relative || tall_image) {
        items = make_relative_positioned(std::move(items), style);
    } else if (!flex_or_grid_item && (style.float_ == 1 || style.float_ == 2)) {
        items = make_float(std::move(items), style);
    }
    // Runs last so that the clear encloses the float: a cleared float becomes a ClearFlowable
    // around a FloatFlowable, the nesting is_float_item looks through.
    if (!flex_or_grid_item && style.clear != 0) items = make_clear(std::move(items), style);
    return items;
}

bool is_float_item(const StoryItem& item) {
    if (item.form != StoryItem::Form::Block || item.flowable == nullptr) return false;
    const flowable::Flowable* f = item.flowable.get();
    // Peels metadata and clear layers in whatever order they nest, and stops at the first other
    // kind. A float inside a positioned wrapper or a container is therefore not counted.
    for (;;) {
        if (const auto* meta = flowable::kind_cast<flowable::MetaFlowable>(f)) {
            f = &meta->child();
        } else if (const auto* clear = flowable::kind_cast<flowable::ClearFlowable>(f)) {
            f = &clear->child();
        } else {
            break;
        }
    }
    return flowable::kind_cast<flowable::FloatFlowable>(f) != nullptr;
}

std::size_t hoist_float_items(std::vector<StoryItem>& content) {
    std::size_t floats = 0;
    for (const StoryItem& item : content) floats += is_float_item(item) ? 1 : 0;
    if (floats == 0) return 0;
    // Stable, so both groups keep their document order: text a, float 1, text b, float 2 becomes
    // float 1, float 2, a, b, and the result 2 tells the caller where the floats end.
    std::stable_partition(content.begin(), content.end(), [](const StoryItem& item) { return is_float_item(item); });
    return floats;
}

// Floats ahead of all content stay where they are. In float A, text, float B, text, A stays, while
// B is returned with ordinal 0 and an inline anchor with ordinal 0 takes its place.
std::vector<StoryItem> anchor_floats_after_content(std::vector<StoryItem>& content) {
    std::vector<StoryItem> floats;
    bool after_content = false;
    for (StoryItem& item : content) {
        if (!is_float_item(item)) {
            // Collapsible space alone does not count as content. A block counts without its
            // flowable being read; an inline item must have one.
            after_content = after_content || item.form == StoryItem::Form::Block || !item.flowable->is_collapsible_space();
            continue;
        }
        if (!after_content) continue;
        const auto ordinal = std::uint32_t(floats.size());
        // The ordinal is the float's index in the returned list. It must be set before the
        // flowable is moved out; if it cannot be set, the float stays in place and the next one
        // gets the same ordinal.
        if (!flowable::set_float_anchor(*item.flowable, ordinal)) continue;
        floats.push_back(std::move(item));
        item = StoryItem::inline_item(std::make_unique<flowable::FloatAnchorFlowable>(ordinal),
                                      flowable::InlineVerticalAlign::baseline());
    }
    return floats;
}

// Matches the placeholder left in the content; the float it refers to is a block item and answers
// to is_float_item instead.
bool is_float_anchor_item(const StoryItem& item) {
    return item.form == StoryItem::Form::Inline && flowable::kind_cast<flowable::FloatAnchorFlowable>(item.flowable.get());
}

// The same precedence as for elements, position before float, but without the tall image, flex
// item and clear steps.
std::vector<StoryItem> wrap_positioned_pseudo_element(std::vector<StoryItem> items, const ComputedStyle& style) {
    if (style.position == style::Position::Absolute || style.position == style::Position::Fixed)
        return make_absolute_positioned(std::move(items), style);
    if (style.position == style::Position::Relative) return make_relative_positioned(std::move(items), style);
    // A floated ::before or ::after floats beside its element's lines, as wide as its content.
    if (style.float_ == 1 || style.float_ == 2) return make_float(std::move(items), style);
    return items;
}

}  // namespace quirewell::story
