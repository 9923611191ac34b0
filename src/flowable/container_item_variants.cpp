// The block container's size-imposing draw and wrap variants, and its two flex-item operations.
//
// A parent that imposes a length on a container (a flex line stretching an item, a grid cell giving it its
// width) never edits the container: it works on a private deep copy whose specified width or height is the
// imposed length, with a new, empty layout cache, so nothing measured for the copy reaches the container's own
// cache and the ordinary layout, box resolution and paint treat the copy like a box whose author wrote that
// length. Flex items are also measured with a reference length for their percentages (the flex container's
// width, not the item's own available width): those percentages are resolved once in the copy.

#include "flowable/container_flowable.h"

#include <cmath>
#include <limits>

namespace quirewell::flowable {

namespace {

using core::CssLength;

bool auto_like(const CssLength& length) {
    return length.is<CssLength::Auto>() || length.is<CssLength::Inherit>() || length.is<CssLength::Initial>();
}

constexpr float kF32Epsilon = std::numeric_limits<float>::epsilon();

bool percent_dependent(const CssLength& length) {
    if (const auto* p = length.get_if<CssLength::Percent>()) return std::fabs(p->value) > kF32Epsilon;
    if (const auto* c = length.get_if<CssLength::Calc>()) return std::fabs(c->value.percent) > kF32Epsilon;
    if (const auto* f = length.get_if<CssLength::FontRelative>()) return std::fabs(f->value.base.percent) > kF32Epsilon;
    if (const auto* c = length.get_if<CssLength::Clamped>()) return std::fabs(c->value.value.percent) > kF32Epsilon;
    return false;
}

// The length with a percentage-dependent value replaced by its absolute value against `reference`.
CssLength resolved_if_percent(const CssLength& length, Pt reference, Pt font_size, Pt root_font_size) {
    if (!percent_dependent(length)) return length;
    return CssLength::absolute(core::resolve_length(length, reference, font_size, root_font_size));
}

// The length an imposing parent gives the box along one axis: the available length less the two margins
// (summed first, so a negative margin offsets the other side exactly), and under content-box sizing less the
// borders and paddings too; never negative.
Pt fill_length(Pt avail, Pt m1, Pt m2, Pt p1, Pt p2, Pt b1, Pt b2, std::uint8_t box_sizing) {
    Pt length = core::pt_sub(avail, core::pt_add(m1, m2));
    if (length < Pt{}) length = Pt{};
    if (box_sizing == 0) {
        length = core::pt_sub(length, core::pt_add(core::pt_add(b1, b2), core::pt_add(p1, p2)));
        if (length < Pt{}) length = Pt{};
    }
    return length;
}

// Sides are stored top, right, bottom, left.
enum Side : std::size_t { kTop = 0, kRight = 1, kBottom = 2, kLeft = 3 };

Pt side(const ContainerFlowable& c, const std::array<CssLength, 4>& sides, Side s, Pt reference) {
    return core::resolve_length(sides[s], reference, c.font_size, c.root_font_size);
}

Pt horizontal_fill(const ContainerFlowable& c, Pt avail_w) {
    return fill_length(avail_w, side(c, c.margin, kRight, avail_w), side(c, c.margin, kLeft, avail_w),
                       side(c, c.padding, kRight, avail_w), side(c, c.padding, kLeft, avail_w),
                       side(c, c.border_width, kRight, avail_w), side(c, c.border_width, kLeft, avail_w),
                       c.box_sizing);
}

// The copy that is measured and drawn with its width made to fill the available width.
std::unique_ptr<ContainerFlowable> width_filled_copy(const ContainerFlowable& c, Pt avail_w) {
    const Pt fill = horizontal_fill(c, avail_w);
    std::unique_ptr<ContainerFlowable> copy = c.boxed_clone_with_fresh_cache();
    copy->width = CssLength::absolute(fill);
    return copy;
}

bool has_extent_percentages(const ContainerFlowable& c) {
    for (std::size_t i = 0; i < 4; ++i)
        if (percent_dependent(c.margin[i]) || percent_dependent(c.padding[i])) return true;
    return percent_dependent(c.min_width) || percent_dependent(c.max_width);
}

// The copy whose margins, paddings and min and max widths resolve their percentages against `extent`.
std::unique_ptr<ContainerFlowable> extent_resolved_copy(const ContainerFlowable& c, Pt extent) {
    std::unique_ptr<ContainerFlowable> copy = c.boxed_clone_with_fresh_cache();
    for (std::size_t i = 0; i < 4; ++i) {
        copy->margin[i] = resolved_if_percent(c.margin[i], extent, c.font_size, c.root_font_size);
        copy->padding[i] = resolved_if_percent(c.padding[i], extent, c.font_size, c.root_font_size);
    }
    copy->min_width = resolved_if_percent(c.min_width, extent, c.font_size, c.root_font_size);
    copy->max_width = resolved_if_percent(c.max_width, extent, c.font_size, c.root_font_size);
    return copy;
}

bool intrinsic_keyword(const CssLength& length) {
    return length.is<CssLength::Content>() || length.is<CssLength::MinContent>() ||
           length.is<CssLength::MaxContent>() || length.is<CssLength::FitContent>();
}

// Whether the width-filled copy of `c` would resolve exactly the box `c` resolves itself at `avail_w`, so that
// its layout is c's own layout at that size. With an auto width (no aspect ratio to derive it from) the box
// fills the same length the copy is given, as long as the two computations take the same terms: no scrollbar
// gutter (resolve_box counts it, the fill does not), no negative border width or padding (resolve_box clamps
// them at 0, the fill does not), every term far from the saturation range, and limits that are no intrinsic
// keywords (those ask the box's own intrinsic widths, which depend on its width). Under border-box sizing the
// limits clamp the copy's border box and the auto box's content box: the two agree while the content width
// stays above 0. A flex row measures a tall item on every page, and its own cache then serves the rest fragment
// of the previous page's cut from the layout it was cut from, instead of a fresh walk over a deep copy of
// everything still to come.
bool fill_is_own_box(const ContainerFlowable& c, Pt avail_w) {
    if (!c.width.is<CssLength::Auto>() || c.aspect_ratio) return false;
    if (intrinsic_keyword(c.min_width) || intrinsic_keyword(c.max_width)) return false;
    constexpr Pt kFar = Pt::from_int(std::int64_t(1) << 28);
    const Pt far_below = Pt{} - kFar;
    if (!(avail_w < kFar) || !(avail_w > far_below)) return false;
    for (const Side s : {kRight, kLeft}) {
        const Pt m = side(c, c.margin, s, avail_w);
        const Pt b = side(c, c.border_width, s, avail_w);
        const Pt p = side(c, c.padding, s, avail_w);
        const Pt gutter = side(c, c.cold().scrollbar_gutter, s, avail_w);
        if (b < Pt{} || p < Pt{} || gutter != Pt{}) return false;
        if (!(m < kFar) || !(m > far_below) || !(b < kFar) || !(p < kFar)) return false;
    }
    return c.box_sizing == 0 || c.resolve_box(avail_w).content_width > Pt{};
}

}  // namespace

Size ContainerFlowable::wrap_item(Pt avail_w, Pt avail_h) const {
    if (fill_is_own_box(*this, avail_w)) {
        const std::shared_ptr<const ContainerLayout> layout = layout_cached_shared(avail_w, avail_h);
        return Size{layout->outer_width, layout->outer_height};
    }
    const std::unique_ptr<ContainerFlowable> copy = width_filled_copy(*this, avail_w);
    const std::shared_ptr<const ContainerLayout> layout = copy->layout_cached_shared(avail_w, avail_h);
    return Size{layout->outer_width, layout->outer_height};
}

Size ContainerFlowable::wrap_item_with_extent(Pt avail_w, Pt extent, Pt avail_h) const {
    // Without percentages the copy would equal the container: the width-filled copy is made from it directly.
    if (!has_extent_percentages(*this)) return wrap_item(avail_w, avail_h);
    return extent_resolved_copy(*this, extent)->wrap_item(avail_w, avail_h);
}

void ContainerFlowable::draw_with_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, bool stretch) const {
    const std::unique_ptr<ContainerFlowable> copy = width_filled_copy(*this, avail_w);
    if (stretch) {
        copy->draw_stretched(canvas, x, y, avail_w, avail_h);
    } else {
        copy->draw(canvas, x, y, avail_w, avail_h);
    }
}

void ContainerFlowable::draw_with_extent_and_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt extent, Pt avail_h,
                                                     bool stretch) const {
    if (!has_extent_percentages(*this)) {
        draw_with_stretch(canvas, x, y, avail_w, avail_h, stretch);
        return;
    }
    extent_resolved_copy(*this, extent)->draw_with_stretch(canvas, x, y, avail_w, avail_h, stretch);
}

void ContainerFlowable::draw_full_height(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    // The vertical sides resolve their percentages against the width, as CSS margins and paddings do.
    const Pt fill = fill_length(avail_h, side(*this, margin, kTop, avail_w), side(*this, margin, kBottom, avail_w),
                                side(*this, padding, kTop, avail_w), side(*this, padding, kBottom, avail_w),
                                side(*this, border_width, kTop, avail_w),
                                side(*this, border_width, kBottom, avail_w), box_sizing);
    std::unique_ptr<ContainerFlowable> copy = boxed_clone_with_fresh_cache();
    copy->height = CssLength::absolute(fill);
    copy->draw(canvas, x, y, avail_w, avail_h);
}

void ContainerFlowable::draw_stretched(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    if (!auto_like(height)) {
        draw(canvas, x, y, avail_w, avail_h);
        return;
    }
    const ResolvedBox box = resolve_box(avail_w);
    const Pt fill = fill_length(avail_h, box.margin[kTop], box.margin[kBottom], box.padding[kTop],
                                box.padding[kBottom], box.border[kTop], box.border[kBottom], box_sizing);
    std::unique_ptr<ContainerFlowable> copy = boxed_copy(false);
    copy->height = CssLength::absolute(fill);
    copy->children.reserve(children.size());
    // Children that stretch themselves (a flex container inside) learn here that their height is imposed.
    for (const FlowablePtr& child : children) copy->children.push_back(child->derived_copy_78());
    copy->layout_cache = std::make_shared<ContainerLayoutCache>();
    copy->draw(canvas, x, y, avail_w, avail_h);
}

}  // namespace quirewell::flowable
