/*
 * Turns a CSS transform list into either one 4x4 matrix or a run of canvas operations. The matrix
 * path converts each function with function_matrix, multiplies the results in list order, then
 * adds the origin and the perspective. The recording path walks the same list itself and writes
 * straight to the canvas, without an origin or a perspective. push_perspective_context stores on
 * the canvas the kind of context the matrix path takes as an argument, so it has to run before the
 * descendants are composed.
 */
#include "paint/css_transform.h"

#include <cmath>
#include <limits>
#include <variant>

namespace quirewell::paint {

namespace {

using core::Matrix4;
using core::Pt;
using F = style::TransformFunction;

double entry(Pt v) { return double(core::pt_to_f32(v)); }

Matrix4 translation(Pt x, Pt y, Pt z) {
    // A default Matrix4 is the identity, which every builder here relies on by setting only the
    // entries that differ. Indices 3, 7 and 11 are the last column of the first three rows.
    Matrix4 m;
    m.m[3] = entry(x);
    m.m[7] = entry(y);
    m.m[11] = entry(z);
    return m;
}

// The perspective divide of distance d, or the identity unless d is positive and finite in single precision.
Matrix4 perspective_matrix(Pt d) {
    Matrix4 m;
    const float f = core::pt_to_f32(d);
    // Entry 14 makes w = 1 - z/d: with d = 100 pt, a point at z = 50 gets w = 0.5 and appears
    // twice as large after the divide. The tests also keep the division away from zero.
    if (core::pt_to_f64(d) > 0x1p-150 && std::isfinite(f) && f > 0.0f) m.m[14] = -1.0 / double(f);
    return m;
}

// Rotation about an arbitrary axis by the axis-angle formula, angle in radians. The axis is
// normalised first, so (0, 0, 2) turns like (0, 0, 1). An axis of practically no length has no
// direction and gives the identity, as does a non-finite angle.
Matrix4 rotation3d(double x, double y, double z, float angle) {
    Matrix4 m;
    const double h = std::sqrt(x * x + y * y + z * z);
    if (!std::isfinite(angle) || !std::isfinite(h) || h <= std::numeric_limits<double>::epsilon()) return m;
    const double ux = x / h;
    const double uy = y / h;
    const double uz = z / h;
    const double c = std::cos(double(angle));
    const double s = std::sin(double(angle));
    const double t = 1.0 - c;
    m.m = {c + t * ux * ux,      t * ux * uy - uz * s, t * ux * uz + uy * s, 0,
           t * ux * uy + uz * s, c + t * uy * uy,      t * uy * uz - ux * s, 0,
           t * ux * uz - uy * s, t * uy * uz + ux * s, c + t * uz * uz,      0,
           0,                    0,                    0,                    1};
    return m;
}

Matrix4 function_matrix(const F& fn, TransformFonts fonts, Pt ref_w, Pt ref_h) {
    auto resolve = [&](const core::CssLength& l, Pt ref) {
        return core::resolve_length(l, ref, fonts.font_size, fonts.root_font_size);
    };
    Matrix4 m;
    if (const auto* t = std::get_if<F::Translate>(&fn.value)) {
        m.m[3] = entry(resolve(t->x, ref_w));
        m.m[7] = entry(resolve(t->y, ref_h));
    } else if (const auto* s = std::get_if<F::Scale>(&fn.value)) {
        m.m[0] = s->x;
        m.m[5] = s->y;
    } else if (const auto* r = std::get_if<F::Rotate>(&fn.value)) {
        if (std::isfinite(r->angle)) {
            const double c = std::cos(double(r->angle));
            const double sn = std::sin(double(r->angle));
            m.m[0] = c;
            m.m[1] = -sn;
            m.m[4] = sn;
            m.m[5] = c;
            // The same expression rotation3d evaluates for the z axis, so both forms agree even
            // where rounding leaves it a hair off 1.
            m.m[10] = c + (1.0 - c);
        }
    } else if (const auto* k = std::get_if<F::Skew>(&fn.value)) {
        // Rounded through float to match the tangents emit_transform_functions records.
        m.m[1] = double(float(std::tan(double(k->x))));
        m.m[4] = double(float(std::tan(double(k->y))));
    } else if (const auto* x = std::get_if<F::Matrix>(&fn.value)) {
        // The six values run down the columns, so b lands in the second row and c in the first.
        m.m[0] = x->a;
        m.m[1] = x->c;
        m.m[3] = entry(x->e);
        m.m[4] = x->b;
        m.m[5] = x->d;
        m.m[7] = entry(x->f);
    } else if (const auto* t3 = std::get_if<F::Translate3d>(&fn.value)) {
        // Depth has no reference size of its own, so z resolves against the width.
        m = translation(resolve(t3->x, ref_w), resolve(t3->y, ref_h), resolve(t3->z, ref_w));
    } else if (const auto* s3 = std::get_if<F::Scale3d>(&fn.value)) {
        m.m[0] = s3->x;
        m.m[5] = s3->y;
        m.m[10] = s3->z;
    } else if (const auto* r3 = std::get_if<F::Rotate3d>(&fn.value)) {
        m = rotation3d(r3->x, r3->y, r3->z, r3->angle);
    } else if (const auto* p = std::get_if<F::Perspective>(&fn.value)) {
        m = perspective_matrix(resolve(p->distance, ref_w));
    } else if (const auto* x3 = std::get_if<F::Matrix3d>(&fn.value)) {
        // Written column by column; the translation column is in CSS pixels.
        const auto& v = x3->values;
        for (int row = 0; row < 4; ++row) {
            for (int col = 0; col < 4; ++col) {
                const double value = v[std::size_t(col * 4 + row)];
                // One CSS pixel is 0.75 pt: values[12] = 40 becomes an x shift of 30 pt. The
                // bottom-right entry is no length and stays unscaled.
                m.at(row, col) = col == 3 && row < 3 ? 0.75 * value : value;
            }
        }
    }
    return m;
}

}  // namespace

// Decides by the kind of function, not its values: a Translate3d with zero depth still gives
// false, and an empty list gives true.
bool is_two_dimensional(std::span<const style::TransformFunction> functions) {
    for (const F& fn : functions) {
        if (!std::holds_alternative<F::Translate>(fn.value) && !std::holds_alternative<F::Scale>(fn.value) &&
            !std::holds_alternative<F::Rotate>(fn.value) && !std::holds_alternative<F::Skew>(fn.value) &&
            !std::holds_alternative<F::Matrix>(fn.value)) {
            return false;
        }
    }
    return true;
}

core::Matrix4 compose_transform_matrix(std::span<const style::TransformFunction> functions, TransformFonts fonts,
                                       const std::optional<core::PerspectiveContext>& perspective, Pt origin_x,
                                       Pt origin_y, Pt origin_z, Pt reference_width, Pt reference_height) {
    Matrix4 product;
    for (const F& fn : functions) {
        // Multiplying on the right applies the last function to a point first: translate 10 then
        // scale 2 takes x = 3 to 16, not 26.
        product = core::mat4_multiply(product, function_matrix(fn, fonts, reference_width, reference_height));
    }
    // Moves the origin to zero, transforms, and moves back: with origin 50 and scale 2, x = 60
    // goes to 10, 20, then 70.
    Matrix4 wrapped = core::mat4_multiply(
        core::mat4_multiply(translation(origin_x, origin_y, origin_z), product),
        translation(-origin_x, -origin_y, -origin_z));
    if (functions.empty()) wrapped = Matrix4{};
    if (!perspective) return wrapped;
    // Leftmost, so the perspective acts on the already transformed box, even when the list is
    // empty.
    const Matrix4 p = core::mat4_multiply(
        core::mat4_multiply(translation(perspective->origin_x, perspective->origin_y, Pt{}),
                            perspective_matrix(perspective->distance)),
        translation(-perspective->origin_x, -perspective->origin_y, Pt{}));
    return core::mat4_multiply(p, wrapped);
}

void emit_transform_functions(core::Canvas& canvas, std::span<const style::TransformFunction> functions,
                              TransformFonts fonts, Pt reference_width, Pt reference_height) {
    // Needs a canvas that has a transform, since it dereferences it; callers test that first. The
    // right-hand multiplication keeps the list order of compose_transform_matrix.
    auto fold = [&canvas](const Matrix4& m) { canvas.set_transform(core::mat4_multiply(*canvas.transform(), m)); };
    for (const F& fn : functions) {
        if (const auto* t = std::get_if<F::Translate>(&fn.value)) {
            canvas.translate(core::resolve_length(t->x, reference_width, fonts.font_size, fonts.root_font_size),
                             core::resolve_length(t->y, reference_height, fonts.font_size, fonts.root_font_size));
        } else if (const auto* s = std::get_if<F::Scale>(&fn.value)) {
            if (canvas.transform()) {
                Matrix4 m;
                m.m[0] = s->x;
                m.m[5] = s->y;
                fold(m);
            } else {
                canvas.push(core::cmd::Scale{s->x, s->y});
            }
        } else if (const auto* r = std::get_if<F::Rotate>(&fn.value)) {
            canvas.rotate(r->angle);
        } else if (const auto* k = std::get_if<F::Skew>(&fn.value)) {
            const float tx = float(std::tan(double(k->x)));
            const float ty = float(std::tan(double(k->y)));
            // Drops only this function; the rest of the list is still recorded.
            if (!std::isfinite(tx) || !std::isfinite(ty)) continue;
            if (canvas.transform()) {
                Matrix4 m;
                m.m[1] = tx;
                m.m[4] = ty;
                fold(m);
            } else {
                // Column order again: ty is the second value and tx the third, the transpose of
                // the row-major entries above.
                canvas.push(core::cmd::ConcatMatrix{1.0f, ty, tx, 1.0f, Pt{}, Pt{}});
            }
        } else if (const auto* x = std::get_if<F::Matrix>(&fn.value)) {
            if (!std::isfinite(x->a) || !std::isfinite(x->b) || !std::isfinite(x->c) || !std::isfinite(x->d)) continue;
            canvas.concat_matrix(x->a, x->b, x->c, x->d, x->e, x->f);
        }
    }
}

bool push_perspective_context(core::Canvas& canvas, const std::optional<core::CssLength>& perspective,
                              const std::array<core::CssLength, 3>& perspective_origin, TransformFonts fonts,
                              Pt box_x, Pt box_y, Pt box_width, Pt box_height) {
    if (!perspective) return false;
    const Pt d = core::resolve_length(*perspective, box_width, fonts.font_size, fonts.root_font_size);
    // Nothing is pushed here, so a caller that pops after a false result would remove an
    // ancestor's context.
    if (d <= Pt{}) return false;
    const Pt ox = core::resolve_length(perspective_origin[0], box_width, fonts.font_size, fonts.root_font_size);
    const Pt oy = core::resolve_length(perspective_origin[1], box_height, fonts.font_size, fonts.root_font_size);
    // Stored in the same coordinates as the box: a box at x = 100, 200 wide, with a 50% origin
    // gives 200.
    canvas.perspective_stack.push_back(core::PerspectiveContext{box_x + ox, box_y + oy, d});
    return true;
}

}  // namespace quirewell::paint
