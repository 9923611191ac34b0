#include "flowable/positioned_flowable.h"

#include <string>
#include <utility>

#include "core/document.h"
#include "core/meta_keys.h"
#include "core/result.h"
#include "flowable/container_flowable.h"
#include "flowable/kind_glue.h"
#include "flowable/layout_losses.h"

namespace quirewell::flowable {

static_assert(kind_matches_table<AbsolutePositionedFlowable>());
static_assert(kind_matches_table<RelativePositionedFlowable>());

namespace {

constexpr std::int64_t kCssPixelMilli = 750;

bool is_set(const CssLength& length) { return !length.is<CssLength::Auto>(); }

// Whether a length depends on what it is resolved against (a percentage, or a calc() with a percentage part).
bool refers_to_reference(const CssLength& length) {
    const Pt font = Pt::from_int(12);
    return is_set(length) &&
           core::resolve_length(length, Pt::from_int(1000), font, font) != core::resolve_length(length, Pt{}, font, font);
}

}  // namespace

// ---- absolutely positioned ----

std::unique_ptr<AbsolutePositionedFlowable> AbsolutePositionedFlowable::make(FlowablePtr content,
                                                                             const PositionedStyle& style) {
    QW_CHECK(content);
    if (content->has_text_decoration()) content = content->without_text_decoration();
    // A bottom-anchored box whose line height lies strictly between a whole pixel and a pixel and a half gets a
    // copy of its content drawn one pixel lower when its containing block sits on a whole pixel.
    FlowablePtr alternate;
    const std::int64_t remainder =
        ((style.line_height.thousandths() % kCssPixelMilli) + kCssPixelMilli) % kCssPixelMilli;
    if (is_set(style.bottom) && !is_set(style.top) && !is_set(style.height) && remainder > 0 &&
        remainder < kCssPixelMilli / 2) {
        alternate = content->derived_copy_72();
    }
    return std::make_unique<AbsolutePositionedFlowable>(style, std::move(content), std::move(alternate));
}

AbsolutePositionedFlowable::AbsolutePositionedFlowable(const PositionedStyle& style, FlowablePtr child,
                                                       FlowablePtr alternate_child)
    : break_properties_(style.break_properties),
      left_(style.left),
      top_(style.top),
      right_(style.right),
      bottom_(style.bottom),
      width_(style.width),
      height_(style.height),
      child_(std::move(child)),
      alternate_child_(std::move(alternate_child)),
      font_size_(style.font_size),
      root_font_size_(style.root_font_size),
      z_index_(style.z_index),
      fixed_(style.fixed),
      uses_local_containing_block_(style.has_grid_placement) {
    QW_CHECK(child_);
}

bool AbsolutePositionedFlowable::is_bottom_anchored() const { return !fixed_ && !is_set(top_) && is_set(bottom_); }

BottomAnchoredExtraction AbsolutePositionedFlowable::extract_bottom_anchored() const {
    if (!is_bottom_anchored()) return {clone_box(), {}};
    auto carried = std::make_unique<AbsolutePositionedFlowable>(*this);
    carried->fixed_ = false;
    carried->bottom_anchor_carried_ = true;
    BottomAnchoredExtraction extraction;
    extraction.anchored.push_back(std::move(carried));
    return extraction;
}

void AbsolutePositionedFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    const Pt zero;
    // 1. The containing block: for a fixed box the page area it is drawn into (as printed by browsers: a
    // footer at `bottom: 0` stands at the foot of the page area, repeated on every page, not at the paper's
    // edge, and `left: 0; right: 0` spans the area, not the margins, which would shrink the whole document to
    // fit); for other boxes the last one pushed. The page when there is neither.
    Rect block{zero, zero, canvas.current_page_size().width, canvas.current_page_size().height};
    if (fixed_) {
        if (const std::optional<Rect> area = page_area_rect(canvas)) block = *area;
    } else if (!canvas.containing_blocks.empty()) {
        block = canvas.containing_blocks.back();
    }
    const Pt cw = core::pt_max(block.width, zero);
    const Pt ch = core::pt_max(block.height, zero);

    // 2. The set lengths; unset insets count as 0 in the sums.
    const auto resolve = [&](const CssLength& length, Pt reference) {
        return is_set(length) ? core::resolve_length(length, reference, font_size_, root_font_size_) : zero;
    };
    const Pt left = resolve(left_, cw), right = resolve(right_, cw), width = resolve(width_, cw);
    const Pt top = resolve(top_, ch), bottom = resolve(bottom_, ch), height = resolve(height_, ch);

    // 3. The horizontal size.
    const bool shrink_to_fit = !is_set(width_) && !(is_set(left_) && is_set(right_));
    Pt w;
    Pt wrap_width;
    if (is_set(width_)) {
        w = core::pt_max(width, zero);
        wrap_width = w;
    } else if (!shrink_to_fit) {
        w = core::pt_max(cw - left - right, zero);
        wrap_width = w;
    } else {
        const Pt available = core::pt_max(cw - left - right, zero);
        const OptionalPt natural = child_->natural_width();
        wrap_width = natural ? core::pt_max(core::pt_min(*natural, available), zero) : available;
    }
    // The child is usually the element's own block box, which carries the same width and height and resolves
    // them again against what it is given. A size that is a fraction of its reference must be taken of the
    // containing block once, not again of the size already resolved from it: such a box is given the containing
    // block's size instead.
    const auto* own_box = dynamic_cast<const ContainerFlowable*>(child_.get());
    const bool box_width_of_block = own_box != nullptr && own_box->width == width_ && refers_to_reference(width_);
    const bool box_height_of_block =
        own_box != nullptr && own_box->height == height_ && refers_to_reference(height_);
    if (box_width_of_block) wrap_width = cw;

    // 4. and 5. The vertical room, then one measurement.
    const Pt room = core::pt_max(ch - top - bottom, zero);
    const Size wrapped = child_->wrap(wrap_width, box_height_of_block ? ch
                                                  : is_set(height_) ? core::pt_max(height, zero)
                                                                    : room);
    if (shrink_to_fit) w = core::pt_max(core::pt_min(wrapped.width, wrap_width), zero);
    const bool stretched = !is_set(height_) && is_set(top_) && is_set(bottom_);
    Pt h;
    if (is_set(height_)) {
        h = core::pt_max(height, zero);
    } else if (stretched) {
        h = room;
    } else {
        h = core::pt_max(core::pt_min(wrapped.height, room), zero);
    }

    // 6. A box carried to a later fragment sits half its first line lower.
    Pt nudge;
    if (!is_set(height_) && bottom_anchor_carried_) {
        if (const OptionalPt extent = child_->first_line_extent(wrap_width)) {
            const std::int64_t m = core::pt_max(core::pt_min(*extent, h), zero).thousandths();
            nudge = core::pt_from_milli((m + 1) / 2);
        }
    }

    // 7. The position.
    Pt px = x, py = y;
    if (is_set(left_)) {
        px = block.x + left;
    } else if (is_set(right_)) {
        px = block.x + cw - right - w;
    }
    if (is_set(top_)) {
        py = block.y + top;
    } else if (is_set(bottom_)) {
        py = block.y + ch - bottom - h + nudge;
    }

    // 8. and 9. The call and its receiver.
    const Flowable* receiver = child_.get();
    if (alternate_child_ && block.y.thousandths() % kCssPixelMilli == 0) receiver = alternate_child_.get();
    const Pt given_w = box_width_of_block ? cw : w;
    const Pt given_h = box_height_of_block ? ch : h;
    if (stretched) {
        receiver->draw_stretched(canvas, px, py, given_w, given_h);
    } else {
        receiver->draw(canvas, px, py, given_w, given_h);
    }
}

OptionalPtPair AbsolutePositionedFlowable::positioned_size(Pt containing_w, Pt containing_h) const {
    Pt w;
    if (is_set(width_)) {
        w = core::resolve_length(width_, containing_w, font_size_, root_font_size_);
    } else {
        const OptionalPt natural = child_->natural_width();
        const Pt preferred = natural ? *natural : child_->wrap(containing_w, containing_h).width;
        w = core::pt_min(preferred, containing_w);
    }
    w = core::pt_max(w, Pt{});
    Pt h = is_set(height_) ? core::resolve_length(height_, containing_h, font_size_, root_font_size_)
                           : child_->wrap(w, containing_h).height;
    h = core::pt_max(h, Pt{});
    return PtPair{w, h};
}

bool AbsolutePositionedFlowable::at_static_position() const {
    return !fixed_ && !is_set(top_) && !is_set(bottom_) && !is_set(height_);
}

Pt AbsolutePositionedFlowable::static_width(Pt avail_w) const {
    const auto resolve = [&](const CssLength& length) {
        return is_set(length) ? core::resolve_length(length, avail_w, font_size_, root_font_size_) : Pt{};
    };
    if (is_set(width_)) return core::pt_max(resolve(width_), Pt{});
    const Pt available = core::pt_max(avail_w - resolve(left_) - resolve(right_), Pt{});
    if (is_set(left_) && is_set(right_)) return available;
    const OptionalPt natural = child_->natural_width();
    return natural ? core::pt_max(core::pt_min(*natural, available), Pt{}) : available;
}

Pt AbsolutePositionedFlowable::static_height(Pt avail_w) const {
    return core::pt_max(child_->wrap(static_width(avail_w), kUnboundedHeight).height, Pt{});
}

SplitResult AbsolutePositionedFlowable::rewrap(SplitResult parts) const {
    if (!parts || !parts->fits || !parts->rest) return std::nullopt;
    auto piece = [&](FlowablePtr content) {
        auto copy = std::make_unique<AbsolutePositionedFlowable>(
            PositionedStyle{}, std::move(content), nullptr);
        copy->break_properties_ = break_properties_;
        copy->left_ = left_;
        copy->right_ = right_;
        copy->width_ = width_;
        copy->font_size_ = font_size_;
        copy->root_font_size_ = root_font_size_;
        copy->z_index_ = z_index_;
        copy->uses_local_containing_block_ = uses_local_containing_block_;
        return copy;
    };
    return SplitParts{piece(std::move(parts->fits)), piece(std::move(parts->rest))};
}

SplitResult AbsolutePositionedFlowable::split_static(Pt avail_w, Pt avail_h) const {
    if (!at_static_position()) return std::nullopt;
    FlowablePtr content = child_->clone_box();
    const Pt w = static_width(avail_w);
    pin_used_width(content, w, avail_h);
    return rewrap(split_taking(content, w, avail_h));
}

SplitResult AbsolutePositionedFlowable::split_static_owned(Pt avail_w, Pt avail_h) && {
    if (!at_static_position()) return std::nullopt;
    const Pt w = static_width(avail_w);
    FlowablePtr content = std::move(child_).release();
    pin_used_width(content, w, avail_h);
    SplitResult parts = split_taking(content, w, avail_h);
    child_ = FlowableBox(std::move(content));  // whole again after a refusal
    return rewrap(std::move(parts));
}

// ---- relatively positioned ----

RelativePositionedFlowable::RelativePositionedFlowable(const PositionedStyle& style, FlowablePtr child)
    : break_properties_(style.break_properties),
      left_(style.left),
      top_(style.top),
      right_(style.right),
      bottom_(style.bottom),
      child_(std::move(child)),
      font_size_(style.font_size),
      root_font_size_(style.root_font_size),
      z_index_(style.z_index) {
    QW_CHECK(child_);
}

std::pair<Pt, Pt> RelativePositionedFlowable::relative_position_offset(Pt avail_w, Pt avail_h) const {
    const Pt rw = core::pt_max(avail_w, Pt{});
    const Pt rh = core::pt_max(avail_h, Pt{});
    const auto resolve = [&](const CssLength& length, Pt reference) {
        return core::resolve_length(length, reference, font_size_, root_font_size_);
    };
    Pt dx, dy;
    if (is_set(left_)) {
        dx = resolve(left_, rw);
    } else if (is_set(right_)) {
        dx = -resolve(right_, rw);
    }
    if (is_set(top_)) {
        dy = resolve(top_, rh);
    } else if (is_set(bottom_)) {
        dy = -resolve(bottom_, rh);
    }
    return {dx, dy};
}

namespace {

// Draws through `draw` and takes a positive horizontal offset back out of the scrollable right edges recorded on the
// way: a relatively positioned box is painted shifted, but it keeps its place in the flow, and the shift must not
// make page finishing shrink a page whose flow fits (browsers do not shrink printed pages for it).
template <typename Draw>
void draw_offset_in_place(Canvas& canvas, Pt dx, Draw&& draw) {
    const std::size_t first = canvas.commands().size();
    draw();
    if (!(dx > Pt{})) return;
    core::CommandStore& commands = canvas.commands();
    for (std::size_t i = first; i < commands.size(); ++i) {
        if (auto* extent = core::page_fact_if<core::fact::ScrollableRight>(commands[i])) {
            extent->x = core::pt_from_milli(extent->x.thousandths() - dx.thousandths());
        }
    }
}

}  // namespace

void RelativePositionedFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    // Named variables, not a structured binding: the lambda below captures them, which clang before 16 refuses.
    const std::pair<Pt, Pt> offset = relative_position_offset(avail_w, avail_h);
    const Pt dx = offset.first;
    const Pt dy = offset.second;
    draw_offset_in_place(canvas, dx, [&] { child_->draw(canvas, x + dx, y + dy, avail_w, avail_h); });
}
void RelativePositionedFlowable::draw_stretched(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    const std::pair<Pt, Pt> offset = relative_position_offset(avail_w, avail_h);
    const Pt dx = offset.first;
    const Pt dy = offset.second;
    draw_offset_in_place(canvas, dx, [&] { child_->draw_stretched(canvas, x + dx, y + dy, avail_w, avail_h); });
}
void RelativePositionedFlowable::draw_with_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h,
                                                   bool stretch) const {
    const std::pair<Pt, Pt> offset = relative_position_offset(avail_w, avail_h);
    const Pt dx = offset.first;
    const Pt dy = offset.second;
    draw_offset_in_place(canvas, dx,
                         [&] { child_->draw_with_stretch(canvas, x + dx, y + dy, avail_w, avail_h, stretch); });
}
void RelativePositionedFlowable::draw_with_extent_and_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt extent,
                                                              Pt avail_h, bool stretch) const {
    const std::pair<Pt, Pt> offset = relative_position_offset(avail_w, avail_h);
    const Pt dx = offset.first;
    const Pt dy = offset.second;
    draw_offset_in_place(canvas, dx, [&] {
        child_->draw_with_extent_and_stretch(canvas, x + dx, y + dy, avail_w, extent, avail_h, stretch);
    });
}
void RelativePositionedFlowable::draw_full_height(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    const std::pair<Pt, Pt> offset = relative_position_offset(avail_w, avail_h);
    const Pt dx = offset.first;
    const Pt dy = offset.second;
    draw_offset_in_place(canvas, dx, [&] { child_->draw_full_height(canvas, x + dx, y + dy, avail_w, avail_h); });
}
void RelativePositionedFlowable::draw_in_box(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, Pt origin) const {
    const std::pair<Pt, Pt> offset = relative_position_offset(avail_w, avail_h);
    const Pt dx = offset.first;
    const Pt dy = offset.second;
    draw_offset_in_place(canvas, dx, [&] { child_->draw(canvas, x + dx, y + dy, avail_w, avail_h); });
}

Rect RelativePositionedFlowable::placed_rect(Pt x, Pt y, Pt avail_w, Pt avail_h, Pt w, Pt h) const {
    const auto [dx, dy] = relative_position_offset(avail_w, avail_h);
    return Rect{x + dx, y + dy, w, h};
}

FlowablePtr RelativePositionedFlowable::rewrap(FlowablePtr child) const {
    PositionedStyle style;
    style.break_properties = break_properties_;
    style.left = left_;
    style.top = top_;
    style.right = right_;
    style.bottom = bottom_;
    style.font_size = font_size_;
    style.root_font_size = root_font_size_;
    style.z_index = z_index_;
    return std::make_unique<RelativePositionedFlowable>(style, std::move(child));
}

SplitResult RelativePositionedFlowable::split(Pt avail_w, Pt avail_h) const {
    SplitResult parts = child_->split(avail_w, avail_h);
    if (!parts) return std::nullopt;
    return SplitParts{rewrap(std::move(parts->fits)), rewrap(std::move(parts->rest))};
}

GridRowSplitResult RelativePositionedFlowable::split_grid_row(Pt avail_w, Pt avail_h) const {
    return grid_row_split_from(split(avail_w, avail_h));
}

}  // namespace quirewell::flowable
