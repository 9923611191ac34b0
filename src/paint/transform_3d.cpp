/*
 * Turns a box's transform list into canvas calls, by one of three routes. The composed matrix is
 * always built first, since the scrollable extent needs it, and then a two-dimensional list is
 * written function by function, a matrix without a divide as one plane matrix, and any other is
 * merged into the canvas's own transform. The extent is marked before the state is saved, and the
 * caller restores that state later.
 */
#include "paint/transform_3d.h"

#include <array>
#include <cmath>

#include "paint/css_transform.h"

namespace quirewell::paint {

using core::pt_max;
using core::pt_min;

namespace {

TransformFonts fonts_of(const BoxPaint& c) { return TransformFonts{c.font_size, c.root_font_size}; }

Pt resolve_in(const BoxPaint& c, const CssLength& length, Pt reference) { return c.resolve(length, reference); }

// A single NaN or infinite entry rejects the whole matrix.
bool finite_matrix(const core::Matrix4& m) {
    for (double v : m.m)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace

// The comparisons are exact. Under a perspective of 400, a translateZ of 100 leaves 1 - 100/400 =
// 0.75 in the last entry, so that matrix needs the divide.
bool plane_affine(const core::Matrix4& m) { return m.m[12] == 0.0 && m.m[13] == 0.0 && m.m[15] == 1.0; }

TransformOrigin transform_origin_of(const BoxPaint& c, const Rect& reference) {
    // The result is in page coordinates: with x 10 and width 200, an origin of 50% gives 10 + 100
    // = 110.
    return TransformOrigin{reference.x + resolve_in(c, c.transform_origin[0], reference.width),
                           reference.y + resolve_in(c, c.transform_origin[1], reference.height),
                           resolve_in(c, c.transform_origin[2], reference.width)};
}

core::Matrix4 container_transform_matrix(const Canvas& canvas, const BoxPaint& c, const Rect& reference) {
    const TransformOrigin o = transform_origin_of(c, reference);
    std::optional<core::PerspectiveContext> perspective;
    if (!canvas.perspective_stack.empty()) perspective = canvas.perspective_stack.back();
    return compose_transform_matrix(c.transforms, fonts_of(c), perspective, o.x, o.y, o.z, reference.width,
                                    reference.height);
}

void mark_transformed_extent(Canvas& canvas, const core::Matrix4& m, const Rect& border_box) {
    // The page's scrollable extent grows to the transformed border box (the untransformed right edge is marked
    // by the painting already).
    const Pt right = border_box.x + border_box.width;
    const Pt bottom = border_box.y + border_box.height;
    const std::array<core::Point, 4> corners{
        core::transform_point(m, border_box.x, border_box.y), core::transform_point(m, right, border_box.y),
        core::transform_point(m, border_box.x, bottom), core::transform_point(m, right, bottom)};
    // Starting from the untransformed edges means the extent can only grow. A box from 0 to 100
    // scaled by half about its centre has corners at 25 and 75, yet 100 is still marked.
    Pt max_x = right, min_y = border_box.y, max_y = bottom;
    for (const core::Point& p : corners) {
        max_x = pt_max(max_x, p.x);
        min_y = pt_min(min_y, p.y);
        max_y = pt_max(max_y, p.y);
    }
    canvas.mark_scrollable_right(max_x);
    canvas.mark_scrollable_top(min_y);
    canvas.mark_scrollable_bottom(max_y);
}

void push_container_transform(Canvas& canvas, const BoxPaint& c, const Rect& border_box,
                              const Rect& content_box) {
    const Rect& reference = c.transform_box_content ? content_box : border_box;
    const core::Matrix4 m = container_transform_matrix(canvas, c, reference);
    mark_transformed_extent(canvas, m, border_box);

    // Saved ahead of every return below, so the caller's restore is balanced even when no
    // transform is applied.
    canvas.save_state();
    const std::span<const style::TransformFunction> functions = c.transforms;
    if (is_two_dimensional(functions)) {
        const TransformOrigin o = transform_origin_of(c, reference);
        canvas.css_transform_origin(o.x, o.y, false);
        emit_transform_functions(canvas, functions, fonts_of(c), reference.width, reference.height);
        canvas.css_transform_origin(o.x, o.y, true);
        return;
    }
    // The content is then painted untransformed, inside the saved state.
    if (!finite_matrix(m)) return;
    if (plane_affine(m)) {
        // The matrix holds page coordinates (its origin is folded in), so it is recorded about the page's
        // top-left corner, as the two-dimensional functions are recorded about their origin.
        canvas.css_transform_origin(Pt{}, Pt{}, false);
        // Entries are stored row by row but passed column by column, with the translation from
        // entries 3 and 7 last.
        canvas.concat_matrix(float(m.m[0]), float(m.m[4]), float(m.m[1]), float(m.m[5]), core::pt_from_f64(m.m[3]),
                             core::pt_from_f64(m.m[7]));
        canvas.css_transform_origin(Pt{}, Pt{}, true);
        return;
    }
    // A perspective divide cannot be written as a plane matrix: the canvas maps every later path point itself.
    canvas.set_transform(canvas.transform() ? core::mat4_multiply(*canvas.transform(), m) : m);
}

void emit_plane_transform(Canvas& canvas, const BoxPaint& c, const Rect& border_box) {
    const TransformOrigin o = transform_origin_of(c, border_box);
    // Both origin calls must receive the same point, as they bracket the functions.
    canvas.css_transform_origin(o.x, o.y, false);
    emit_transform_functions(canvas, c.transforms, fonts_of(c), border_box.width, border_box.height);
    canvas.css_transform_origin(o.x, o.y, true);
}

}  // namespace quirewell::paint
