/*
 * Gives inline elements their boxes: backgrounds, borders, padding, side margins and relative
 * offsets. A style that needs a box is turned into one decoration object, which is then shared by
 * the story items the element produced. Each item knows its innermost and its outermost box, and
 * the boxes between are reached through parent links. Boxes therefore have to be attached from the
 * inner element outwards, since each call wraps what is already there.
 */
#include "story/inline_boxes.h"

#include <utility>

#include "flowable/container_flowable.h"
#include "flowable/container_paint_helpers.h"
#include "story/box_style.h"
#include "story/inline_text.h"
#include "story/text_convert.h"

namespace quirewell::story {

using core::CssLength;
using core::Pt;

namespace {

// A width that is not an absolute length counts as drawn, because its size is not known yet; an
// absolute width of 0 does not.
bool draws_border(const style::ComputedStyle& style, std::size_t side) {
    const style::BorderLineStyle line = style.border_style[side];
    if (line == style::BorderLineStyle::None || line == style::BorderLineStyle::Hidden) return false;
    const auto* width = style.border_width[side].get_if<CssLength::Absolute>();
    return width == nullptr || width->value > Pt{};
}

// Compares the form as well as the value, so 0em or auto also counts as nonzero. That costs at
// most a decoration whose edges resolve to 0.
bool nonzero_length(const CssLength& length) { return !(length == CssLength::absolute(Pt{})); }

// Whether a length depends on the containing block's width (a percentage, or a calc() with a percentage part).
bool width_relative(const CssLength& length) {
    if (length.is<CssLength::Auto>()) return false;
    // Resolves the length against two different widths and compares: 10% gives 100 pt and 0, so it
    // depends on the width, while 2em gives 24 pt both times.
    const Pt font = Pt::from_int(12);
    return core::resolve_length(length, Pt::from_int(1000), font, font) != core::resolve_length(length, Pt{}, font, font);
}

bool has_background(const style::ComputedStyle& style) {
    // A fully transparent colour paints nothing and does not count; background paints and shadows
    // count whatever the alpha.
    const bool colour = (style.background_color_specified || style.background) && style.background_alpha > 0.0f;
    return colour || style.rare().background_paint || !style.rare().background_paints.empty() ||
           !style.rare().box_shadows.empty();
}

}  // namespace

bool has_inline_box_decoration(const style::ComputedStyle& style) {
    if (has_background(style) || style.position == style::Position::Relative) return true;
    for (std::size_t side = 0; side < 4; ++side)
        if (draws_border(style, side) || nonzero_length(style.padding[side])) return true;
    // Sides run top, right, bottom, left. Only the left and right margins matter, as vertical
    // margins do not move an inline box.
    return nonzero_length(style.margin[1]) || nonzero_length(style.margin[3]);
}

std::shared_ptr<flowable::InlineBoxDecoration> inline_box_decoration(const style::ComputedStyle& style,
                                                                     const flowable::SharedFontRegistry& fonts) {
    if (!has_inline_box_decoration(style)) return nullptr;
    auto box = std::make_shared<flowable::InlineBoxDecoration>();
    // The painting values as a block box of the same style has them.
    flowable::ContainerFlowable record(std::vector<flowable::FlowablePtr>{}, style.font_size, style.root_font_size);
    apply_container_box_style(record, style);
    box->paint = flowable::box_paint_of(record);
    // Percentages of an inline box's edges refer to the containing block's width, unknown here: they count 0
    // in the resolved fields, and the horizontal ones are kept to be resolved where the lines are laid out.
    const auto resolve = [&](const CssLength& length) {
        if (length.is<CssLength::Auto>()) return Pt{};
        // A negative result is raised to 0, unlike the margins further down.
        return core::pt_max(box->paint.resolve(length, Pt{}), Pt{});
    };
    for (std::size_t side = 0; side < 4; ++side) {
        // A side whose border style is none or hidden gets width 0 even when a border width is
        // set.
        box->borders[side] = draws_border(style, side) ? resolve(style.border_width[side]) : Pt{};
        box->paddings[side] = resolve(style.padding[side]);
    }
    // Margins may be negative; auto is 0 on an inline box.
    const auto margin = [&](const CssLength& length) {
        return length.is<CssLength::Auto>() ? Pt{} : box->paint.resolve(length, Pt{});
    };
    box->margin_right = margin(style.margin[1]);
    box->margin_left = margin(style.margin[3]);
    if (style.position == style::Position::Relative) {
        // left wins over right and top over bottom; percentages count 0, as for the edges.
        const auto offset = [&](const CssLength& start, const CssLength& end) {
            if (!start.is<CssLength::Auto>()) return box->paint.resolve(start, Pt{});
            // The sign turns because right pushes away from the right edge: right 5 pt with left
            // auto moves the box by -5 pt.
            if (!end.is<CssLength::Auto>()) return -box->paint.resolve(end, Pt{});
            return Pt{};
        };
        box->offset_x = offset(style.inset_left, style.inset_right);
        box->offset_y = offset(style.inset_top, style.inset_bottom);
    }
    const auto share = [&](const CssLength& length) {
        return width_relative(length) ? length : CssLength();
    };
    flowable::InlineBoxDecoration::WidthShares shares;
    shares.padding_left = share(style.padding[3]);
    shares.padding_right = share(style.padding[1]);
    shares.margin_left = share(style.margin[3]);
    shares.margin_right = share(style.margin[1]);
    if (style.position == style::Position::Relative) {
        // Any left that is not auto wins, even a fixed one, so right is looked at only when left
        // is auto. The flag records that the share came from right, whose offset counts
        // negatively.
        if (!style.inset_left.is<CssLength::Auto>()) {
            shares.offset_x = share(style.inset_left);
        } else {
            shares.offset_x = share(style.inset_right);
            shares.offset_from_right = true;
        }
    }
    const auto given = [](const CssLength& length) { return !length.is<CssLength::Auto>(); };
    // The shares are allocated only when some horizontal value depends on the width;
    // attach_inline_box uses the null pointer to tell that none does.
    if (given(shares.padding_left) || given(shares.padding_right) || given(shares.margin_left) ||
        given(shares.margin_right) || given(shares.offset_x))
        box->shares = std::make_shared<const flowable::InlineBoxDecoration::WidthShares>(std::move(shares));
    // Measured from the element's own text style, not from the items it wraps, which may be set in
    // other fonts.
    const flowable::CollapsibleSpaceMetrics metrics = measure_inline_text_item(element_text_style(style), fonts);
    box->font_ascent = metrics.font_ascent;
    box->font_descent = metrics.font_descent;
    bool borders = false;
    for (std::size_t side = 0; side < 4; ++side) borders = borders || box->borders[side] > Pt{};
    // A box with only padding, margins or an offset paints nothing, yet its edges still take part
    // in the layout.
    box->paints = has_background(style) || borders;
    return box;
}

void attach_inline_box(std::vector<StoryItem>& items, const std::shared_ptr<flowable::InlineBoxDecoration>& box) {
    // A null box is what inline_box_decoration answers for an undecorated style, so its result can
    // be passed on untested.
    if (!box) return;
    StoryItem* first = nullptr;
    StoryItem* last = nullptr;
    for (StoryItem& item : items) {
        if (item.form != StoryItem::Form::Inline) continue;
        if (!item.boxes->box && !item.boxes->root) {
            flowable::InlineItemBoxes& edges = item.boxes.edit();
            edges.box = box;
            edges.root = box;
        } else if (item.boxes->root != box) {
            // The items of one inner box share its outermost box: the first of them links it, the rest follow.
            if (item.boxes->root && !item.boxes->root->parent) item.boxes->root->parent = box;
            // Moving the root outwards lets the next enclosing box link itself to this one. The
            // innermost box stays: for b inside a, the item ends with box b and root a.
            item.boxes.edit().root = box;
        }
        if (box->shares) item.boxes.edit().width_shares = true;
        if (box->offset_x != Pt{} || box->offset_y != Pt{}) {
            flowable::InlineItemBoxes& edges = item.boxes.edit();
            // Offsets add up over nested boxes: 3 pt inside 2 pt shifts the item by 5 pt.
            edges.dx = edges.dx + box->offset_x;
            edges.dy = edges.dy + box->offset_y;
        }
        if (first == nullptr) first = &item;
        last = &item;
    }
    // Without an inline item there is nothing to carry the edges, so the box leaves no trace.
    if (first == nullptr) return;
    flowable::InlineItemBoxes& start = first->boxes.edit();
    // Counts and edges are added, not set, because several nested boxes can open at the same item:
    // leads of 4 pt and 3 pt make 7 pt. A single item is both first and last and takes both edges.
    start.starts += 1;
    start.lead = start.lead + box->start_edge();
    flowable::InlineItemBoxes& end = last->boxes.edit();
    end.ends += 1;
    end.trail = end.trail + box->end_edge();
}

}  // namespace quirewell::story
