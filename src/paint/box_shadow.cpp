/*
 * Turns one box-shadow entry at a time into canvas commands, and measures how far a filter paints
 * beyond its box. Both painters resolve the entry's lengths through the box, return early when
 * there is nothing to draw, and only then save the canvas state, so each save meets its restore.
 * An unblurred shadow is filled straight onto the page canvas. A blurred one is drawn on a second
 * Canvas, whose commands become a form that is defined and then drawn through the blur. The extent
 * functions stand apart from this and widen four edge values in place.
 */
#include "paint/box_shadow.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "core/css_length.h"
#include "core/filter_colour.h"
#include "paint/colour_filter.h"
#include "paint/box_paint.h"
#include "paint/rounded_path.h"

namespace quirewell::paint {

using core::Int128;
using core::pt_add;
using core::pt_from_f32;
using core::pt_from_milli;
using core::pt_max;
using core::pt_min;
using core::pt_sub;
using core::pt_to_f32;
using core::pt_to_milli;

namespace {

// Twice a length, formed in thousandths.
Pt twice(Pt v) { return pt_from_milli(Int128(pt_to_milli(v)) * 2); }

// Reach of a blur: three times its (non-negative) value, in single precision.
Pt blur_reach(Pt blur) { return pt_from_f32(pt_to_f32(pt_max(blur, Pt{})) * 3.0f); }

// Half of a blur radius with the half-thousandth rounded up: the Gaussian's standard deviation.
Pt shadow_sigma(Pt blur) { return pt_from_milli((Int128(pt_to_milli(blur)) + 1) / 2); }

// A negative radius counts too, so fill_shape sends such a box through the rounded path builder
// and keeps the plain rectangle for eight exact zeros.
bool any_nonzero(const CornerRadii& r) {
    return r.top_left_x != Pt{} || r.top_left_y != Pt{} || r.top_right_x != Pt{} || r.top_right_y != Pt{} ||
           r.bottom_right_x != Pt{} || r.bottom_right_y != Pt{} || r.bottom_left_x != Pt{} || r.bottom_left_y != Pt{};
}

// Compares all eight values with the first, so eight zeros also count as equal. The inset painter
// uses this to pick the rectangle band for unblurred shadows.
bool all_equal(const CornerRadii& r) {
    const Pt v = r.top_left_x;
    return r.top_left_y == v && r.top_right_x == v && r.top_right_y == v && r.bottom_right_x == v &&
           r.bottom_right_y == v && r.bottom_left_x == v && r.bottom_left_y == v;
}

// The longest 64-bit value, the minimum with its sign, takes 20 characters, so 24 bytes are enough
// and the error code needs no check.
void append_int(std::string& out, std::int64_t v) {
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end);
}

// "<prefix>count:x:y", x and y in thousandths. Only the count and the position make the key: a later form under
// the same key with other content is renamed by the PDF writer, so equal keys never share the wrong drawing.
std::string form_key(std::string_view prefix, std::size_t count, Pt x, Pt y) {
    // With prefix "box-shadow:", count 12, x 1.5 pt and y 3 pt the key is
    // "box-shadow:12:1500:3000". A count beyond 32 bits is capped, not wrapped.
    std::string key(prefix);
    append_int(key, std::int64_t(std::uint32_t(std::min<std::size_t>(count, UINT32_MAX))));
    key += ':';
    append_int(key, pt_to_milli(x));
    key += ':';
    append_int(key, pt_to_milli(y));
    return key;
}

// Consumes the canvas. Only the first page's commands are kept, and a document without pages gives
// an empty list, so the form is then defined but draws nothing.
core::CommandList finish_form(Canvas&& form) {
    core::Document document = std::move(form).finish();
    return document.pages.empty() ? core::CommandList{} : std::move(document.pages[0].commands);
}

// The definition is pushed before the draw that names it, which is why the key is copied first and
// moved second. The filter's blur_radius receives the standard deviation that shadow_sigma has
// already halved, so callers must not pass the CSS blur here.
void record_blurred_form(Canvas& canvas, std::string key, Canvas&& form, Pt x, Pt y, Pt w, Pt h, Pt sigma) {
    canvas.push(core::cmd::DefineForm{key, w, h, finish_form(std::move(form))});
    core::PaintFilterSpec filter;
    filter.blur_radius = sigma;
    canvas.push(core::cmd::DrawFilteredForm{x, y, w, h, std::move(key), filter, true});
}

// Adds to the current path without painting it, so that a caller can put a second shape in the
// same path and fill or clip the two together.
void rect_subpath(Canvas& canvas, Pt x, Pt y, Pt w, Pt h) {
    canvas.move_to(x, y);
    canvas.line_to(pt_add(x, w), y);
    canvas.line_to(pt_add(x, w), pt_add(y, h));
    canvas.line_to(x, pt_add(y, h));
    canvas.close_path();
}

// The inner shape of an inset shadow: rounded when a radius is positive, else the plain rectangle.
void inner_subpath(Canvas& canvas, Pt x, Pt y, Pt w, Pt h, const CornerRadii& radii) {
    if (has_positive_radius(radii)) {
        build_rounded_box_path(canvas, x, y, w, h, radii, CornerForm::Plain);
    } else {
        rect_subpath(canvas, x, y, w, h);
    }
}

// Limits painting to outside the border box: an outer shadow never shows through its own box, even a
// transparent one. `reach` is the painted extent (it holds the shadow); even-odd with the rounded box cuts it out.
void clip_outside_box(Canvas& canvas, const Rect& reach, Pt x, Pt y, Pt width, Pt height, const CornerRadii& radii) {
    // One point of slack on each side keeps the clip's outer edge clear of the shadow's own: a
    // reach starting at 5 and 10 wide gives a rectangle starting at 4 and 12 wide.
    const Pt one = Pt::from_int(1);
    rect_subpath(canvas, pt_sub(reach.x, one), pt_sub(reach.y, one), pt_add(reach.width, twice(one)),
                 pt_add(reach.height, twice(one)));
    // Points in both shapes are covered twice and drop out under even-odd. Where the box sticks
    // out past the rectangle it is covered once and stays in the clip, but the shadow does not
    // reach there.
    build_rounded_box_path(canvas, x, y, width, height, radii, CornerForm::Plain);
    canvas.clip_path(true);
}

void fill_shape(Canvas& canvas, Pt x, Pt y, Pt w, Pt h, const CornerRadii& radii) {
    if (any_nonzero(radii)) {
        build_rounded_box_path(canvas, x, y, w, h, radii, CornerForm::Plain);
        canvas.fill();
    } else {
        canvas.fill_rect(x, y, w, h);
    }
}

}  // namespace

Pt outer_shadow_radius(Pt radius, Pt spread) {
    if (radius <= Pt{}) return Pt{};
    const Int128 r = pt_to_milli(radius);
    const Int128 s = pt_to_milli(spread);
    // This branch takes every negative spread, since the radius is positive here. Radius 4 with
    // spread -6 would give -2 and is floored to 0.
    if (radius >= spread) return pt_from_milli(std::max<Int128>(r + s, 0));
    // 0 < r < s, both whole thousandths, so s >= 2 and s * s > 0; |d^3| stays below 2^124.
    const Int128 d = s - r;
    // Radius 5 and spread 10 give d = 5000, a cube term of 1250 and a result of 13750, or 13.75
    // pt. Adding half of s2 before dividing rounds to nearest. At r = s the term is 0, so this
    // curve meets the branch above without a jump.
    const Int128 s2 = s * s;
    const Int128 q = (d * d * d + s2 / 2) / s2;
    return pt_from_milli(std::max<Int128>(r + s - q, 0));
}

CornerRadii inset_shadow_radii(const CornerRadii& radii, Pt spread) {
    // Radius 8 with spread 3 gives 5, and radius 2 with spread 5 gives 0. The first test matters
    // for a negative spread: without it a square corner would become rounded.
    auto one = [spread](Pt v) { return v <= Pt{} ? Pt{} : pt_max(Pt{}, pt_sub(v, spread)); };
    return CornerRadii{one(radii.top_left_x),     one(radii.top_left_y),     one(radii.top_right_x),
                       one(radii.top_right_y),    one(radii.bottom_right_x), one(radii.bottom_right_y),
                       one(radii.bottom_left_x),  one(radii.bottom_left_y)};
}

void grow_bounds_for_blur(Pt& left, Pt& top, Pt& right, Pt& bottom, Pt blur) {
    // A blur of 4 turns deltas of 0 into -12, -12, 12 and 12. A negative blur reaches nowhere.
    const Pt r = blur_reach(blur);
    left = pt_sub(left, r);
    top = pt_sub(top, r);
    right = pt_add(right, r);
    bottom = pt_add(bottom, r);
}

void grow_bounds_for_drop_shadow(Pt& left, Pt& top, Pt& right, Pt& bottom, const core::FilterDropShadowSpec& shadow) {
    const Pt r = blur_reach(shadow.blur_radius);
    // The minimum and maximum keep the source in the bounds beside its moved copy. From deltas of
    // 0, an offset of 5 and a blur of 2 (reach 6) give left -1 and right 11.
    const Pt l = pt_min(left, pt_sub(pt_add(left, shadow.offset_x), r));
    const Pt t = pt_min(top, pt_sub(pt_add(top, shadow.offset_y), r));
    const Pt rr = pt_max(right, pt_add(pt_add(right, shadow.offset_x), r));
    const Pt b = pt_max(bottom, pt_add(pt_add(bottom, shadow.offset_y), r));
    left = l;
    top = t;
    right = rr;
    bottom = b;
}

std::array<Pt, 4> filter_paint_extents(const core::PaintFilterSpec& filter) {
    std::array<Pt, 4> d{};
    if (!filter.operations.empty()) {
        // Each operation grows what the earlier ones left, so the order counts: a blur after a
        // drop shadow widens the shadow's extent as well.
        for (const core::FilterOperation& op : filter.operations) {
            if (const auto* blur = std::get_if<core::FilterOperation::Blur>(&op.value)) {
                grow_bounds_for_blur(d[0], d[1], d[2], d[3], blur->radius);
            } else if (const auto* shadow = std::get_if<core::FilterOperation::DropShadow>(&op.value)) {
                grow_bounds_for_drop_shadow(d[0], d[1], d[2], d[3], shadow->shadow);
            } else if ((std::holds_alternative<core::FilterOperation::Svg>(op.value) &&
                        core::colour_program_of(op) == nullptr) ||
                       std::holds_alternative<core::FilterOperation::Url>(op.value)) {
                // Stops the walk but keeps the growth so far. An Svg operation that has a colour
                // program is passed over instead, and the walk goes on.
                break;
            }
        }
        return d;
    }
    // Reached only with an empty operation list; otherwise blur_radius and drop_shadows are
    // ignored.
    grow_bounds_for_blur(d[0], d[1], d[2], d[3], filter.blur_radius);
    for (const core::FilterDropShadowSpec& shadow : filter.drop_shadows)
        grow_bounds_for_drop_shadow(d[0], d[1], d[2], d[3], shadow);
    return d;
}

void paint_outer_box_shadows(const BoxPaint& box, Canvas& canvas, Pt x, Pt y, Pt width, Pt height,
                             const CornerRadii& radii, const core::BoxShadow& shadow) {
    if (shadow.inset) return;
    const Pt ox = box.resolve(shadow.offset_x, width);
    const Pt oy = box.resolve(shadow.offset_y, height);
    const Pt b = box.resolve(shadow.blur, width);
    const Pt s = box.resolve(shadow.spread, width);
    // With x 10, offset 3, spread 2 and width 100 the shadow starts at 11 and is 104 wide: the
    // spread pushes out both sides, the offset only moves the shape.
    const Pt sx = pt_sub(pt_add(x, ox), s);
    const Pt sy = pt_sub(pt_add(y, oy), s);
    const Pt sw = pt_add(width, twice(s));
    const Pt sh = pt_add(height, twice(s));
    // A negative spread can use up the whole box, as -5 does for a width of 10. Leaving before the
    // state is saved means nothing is recorded.
    if (sw <= Pt{} || sh <= Pt{}) return;
    const CornerRadii sr{outer_shadow_radius(radii.top_left_x, s),     outer_shadow_radius(radii.top_left_y, s),
                         outer_shadow_radius(radii.top_right_x, s),    outer_shadow_radius(radii.top_right_y, s),
                         outer_shadow_radius(radii.bottom_right_x, s), outer_shadow_radius(radii.bottom_right_y, s),
                         outer_shadow_radius(radii.bottom_left_x, s),  outer_shadow_radius(radii.bottom_left_y, s)};
    const core::Color colour = apply_filter_to_color(box.colour_filter(), shadow.color.color);
    const float a = std::clamp(shadow.color.alpha, 0.0f, 1.0f);
    // The key counts the commands before this shadow's own, so successive shadows of one box differ.
    const std::size_t count = canvas.commands().size();
    // Inside its own state: the closing full opacity must not undo an opacity the box set before its shadows,
    // and the clip to outside the box ends with it.
    canvas.save_state();
    if (b <= Pt{}) {
        clip_outside_box(canvas, Rect{sx, sy, sw, sh}, x, y, width, height, radii);
        canvas.set_opacity(a, a);
        canvas.set_fill_color(colour);
        fill_shape(canvas, sx, sy, sw, sh, sr);
        canvas.set_opacity(1.0f, 1.0f);
        canvas.restore_state();
        return;
    }
    const Pt sigma = shadow_sigma(b);
    // The margin around the shape gives the blur room to fade: three deviations plus 0.75 pt, but
    // at least 2 pt. A blur of 5 has sigma 2.5 and margin 8.25; a sigma of 0.1 gives 1.05, raised
    // to 2.
    const Pt p = pt_from_milli(std::max<Int128>(Int128(pt_to_milli(sigma)) * 3 + 750, 2000));
    const Pt fw = pt_add(sw, twice(p));
    const Pt fh = pt_add(sh, twice(p));
    // The clip belongs to the page canvas, not the form, so it cuts the already blurred result and
    // the box's edge stays sharp.
    clip_outside_box(canvas, Rect{pt_sub(sx, p), pt_sub(sy, p), fw, fh}, x, y, width, height, radii);
    std::string key = form_key("box-shadow:", count, sx, sy);
    Canvas form(fw, fh);
    form.set_fill_color(colour);
    form.set_opacity(a, a);
    // The form has its own origin. The shape sits at (p, p) and the form is drawn at (sx - p, sy -
    // p), which puts the shape back at (sx, sy).
    fill_shape(form, p, p, sw, sh, sr);
    record_blurred_form(canvas, std::move(key), std::move(form), pt_sub(sx, p), pt_sub(sy, p), fw, fh, sigma);
    canvas.restore_state();
}

void paint_inset_box_shadows(const BoxPaint& box, Canvas& canvas, Pt x, Pt y, Pt width, Pt height,
                             const CornerRadii& radii, const core::BoxShadow& shadow) {
    // Written as a negated comparison so that a NaN alpha is rejected too.
    if (!shadow.inset || !(shadow.color.alpha > 0.0f) || width <= Pt{} || height <= Pt{}) return;
    const Pt blur = box.resolve(shadow.blur, width);
    const Pt ox = box.resolve(shadow.offset_x, width);
    const Pt oy = box.resolve(shadow.offset_y, height);
    const Pt spread = box.resolve(shadow.spread, width);
    const Pt b = pt_max(blur, Pt{});
    const Pt s0 = pt_max(spread, Pt{});

    canvas.save_state();
    if (has_positive_radius(radii)) {
        build_rounded_box_path(canvas, x, y, width, height, radii, CornerForm::Plain);
        canvas.clip_path(false);
    } else {
        canvas.clip_rect(x, y, width, height);
    }
    const float a = std::min(shadow.color.alpha, 1.0f);
    const core::Color colour = apply_filter_to_color(box.colour_filter(), shadow.color.color);

    // The band consists of rectangles only, so any rounding of its outer corners comes from the
    // clip set above.
    if (blur <= Pt{} && (!has_positive_radius(radii) || all_equal(radii))) {
        box_shadow_blur_layers(canvas, x, y, width, height, ox, oy, s0, b, colour, a);
    } else if (blur <= Pt{}) {
        const Pt limit = pt_min(core::pt_div_f32(width, 2.0f), core::pt_div_f32(height, 2.0f));
        // For a 100 by 40 box the limit is 20. A spread of 30 becomes 20, the hole's height
        // becomes 0, and the whole box is filled below.
        const Pt s = spread > limit ? limit : pt_max(spread, Pt{});
        const Pt xi = pt_add(pt_add(x, s), ox);
        const Pt yi = pt_add(pt_add(y, s), oy);
        const Pt wi = pt_max(pt_sub(width, twice(s)), Pt{});
        const Pt hi = pt_max(pt_sub(height, twice(s)), Pt{});
        canvas.set_fill_color(colour);
        canvas.set_opacity(a, a);
        rect_subpath(canvas, x, y, width, height);
        if (wi > Pt{} && hi > Pt{}) {
            // An offset can push the hole partly outside the padding box. That part is covered
            // once and would be painted, but the clip discards it.
            inner_subpath(canvas, xi, yi, wi, hi, inset_shadow_radii(radii, s));
            canvas.fill_even_odd();
        } else {
            canvas.fill();
        }
    } else {
        const Pt sigma = shadow_sigma(b);
        const Pt m = pt_from_milli(Int128(pt_to_milli(sigma)) * 3 + 750);
        // The colour must go on past the padding edge, or the blur would mix in emptiness there
        // and fade the shadow. For sigma 2 the margin m is 6.75 and d is 1.85, so the frame starts
        // at e = 4.9 and overhangs the padding box by 1.85 on each side.
        const Pt d = pt_from_f32(pt_to_f32(sigma) * 0.925f);
        const Pt fw = pt_add(width, twice(m));
        const Pt fh = pt_add(height, twice(m));
        std::string key = form_key("inset-box-shadow:", canvas.commands().size(), x, y);
        Canvas form(fw, fh);
        form.set_fill_color(colour);
        form.set_opacity(a, a);
        // The padding box lies at (m, m) inside the form, so the hole starts there, moved by the
        // offset and the spread.
        const Pt xf = pt_add(pt_add(m, ox), s0);
        const Pt yf = pt_add(pt_add(m, oy), s0);
        const Pt wf = pt_sub(width, twice(s0));
        const Pt hf = pt_sub(height, twice(s0));
        if (wf > Pt{} && hf > Pt{}) {
            const Pt e = pt_sub(m, d);
            rect_subpath(form, e, e, pt_sub(pt_sub(fw, e), e), pt_sub(pt_sub(fh, e), e));
            inner_subpath(form, xf, yf, wf, hf, inset_shadow_radii(radii, s0));
            form.fill_even_odd();
        } else {
            // The spread has closed the hole, so the whole form is filled, margins included.
            form.fill_rect(Pt{}, Pt{}, fw, fh);
        }
        record_blurred_form(canvas, std::move(key), std::move(form), pt_sub(x, m), pt_sub(y, m), fw, fh, sigma);
    }
    // Also ends the opacity that the even-odd branch sets and does not reset itself.
    canvas.restore_state();
}

}  // namespace quirewell::paint
