/*
 * Draws a container whose transform needs a perspective division, which no single affine matrix
 * can express. draw_projected has the container painted once, untransformed, into a form the size
 * of the page, lays a grid over the border box and its surroundings, projects the grid corners and
 * has place_piece put the form down once per triangle. Each triangle gets its own affine matrix
 * and clip, so the result approximates the projection, more closely with smaller cells. A
 * per-thread depth counter limits nesting and coarsens the grid of inner boxes. The form must be
 * defined before the first piece refers to its key.
 */
#include "flowable/projected_form.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "flowable/css_transform.h"
#include "flowable/effect_group.h"
#include "flowable/form_ops.h"
#include "flowable/transform_3d.h"

namespace quirewell::flowable {

namespace {

// Projected boxes inside projected boxes multiply the pieces a viewer draws; past this depth the canvas's own
// transform takes over. Drawing is recursive on one thread, so the depth is that thread's.
constexpr std::uint32_t kMaxProjectionDepth = 2;
thread_local std::uint32_t projection_depth = 0;

// The destructor lowers the counter on every way out of the scope, early returns included. Copying
// is deleted because a copy would lower the counter without having raised it.
struct DepthGuard {
    DepthGuard() { ++projection_depth; }
    ~DepthGuard() { --projection_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

// How far each piece's clip corners are pushed out from its centre (points): enough that the antialiased clip
// edges of neighbouring pieces overlap at print resolutions, so no hairline of the page shows between them.
constexpr double kOverlap = 1.0;

// The divisor below which a point counts as at or behind the viewer.
constexpr double kMinDivisor = 1e-6;

struct Mapped {
    double x = 0, y = 0;
};

// Points lie in the box's own plane, where z is 0, so the matrix's third column plays no part.
// Dividing by w gives the perspective: a numerator of 50 with w = 0.5 lands at 100. The result is
// absent for a non-finite value and for a coordinate beyond 1e7, which a w near zero can produce.
std::optional<Mapped> project(const core::Matrix4& m, double x, double y) {
    const double w = m.at(3, 0) * x + m.at(3, 1) * y + m.at(3, 3);
    if (!std::isfinite(w) || w < kMinDivisor) return std::nullopt;
    const double px = (m.at(0, 0) * x + m.at(0, 1) * y + m.at(0, 3)) / w;
    const double py = (m.at(1, 0) * x + m.at(1, 1) * y + m.at(1, 3)) / w;
    if (!std::isfinite(px) || !std::isfinite(py) || std::fabs(px) > 1e7 || std::fabs(py) > 1e7) return std::nullopt;
    return Mapped{px, py};
}

// The comparisons are exact: when the divisor is 1 all over the plane, one affine matrix does the
// whole job. Entry 14 goes untested because it multiplies z, which is 0 here.
bool plane_affine(const core::Matrix4& m) { return m.m[12] == 0.0 && m.m[13] == 0.0 && m.m[15] == 1.0; }

bool finite(const core::Matrix4& m) {
    return std::all_of(m.m.begin(), m.m.end(), [](double v) { return std::isfinite(v); });
}

// Places the form through the plane matrix taking the source triangle (s0, s1, s2) onto (d0, d1, d2), clipped
// to the mapped triangle with its corners pushed out by kOverlap.
void place_piece(Canvas& canvas, const std::string& key, core::Size page, const std::array<Mapped, 3>& s,
                 const std::array<Mapped, 3>& d) {
    const double ux = s[1].x - s[0].x, uy = s[1].y - s[0].y;
    const double vx = s[2].x - s[0].x, vy = s[2].y - s[0].y;
    const double det = ux * vy - uy * vx;
    // Written as a negated test so that a NaN determinant is rejected along with a source triangle
    // of no area, before anything is divided by it.
    if (!(std::fabs(det) > 1e-9)) return;
    const double dux = d[1].x - d[0].x, duy = d[1].y - d[0].y;
    const double dvx = d[2].x - d[0].x, dvy = d[2].y - d[0].y;
    // The linear part L solves L (u v) = (du dv).
    const double a = (dux * vy - dvx * uy) / det;
    const double c = (dvx * ux - dux * vx) / det;
    const double b = (duy * vy - dvy * uy) / det;
    const double dd = (dvy * ux - duy * vx) / det;
    // The translation is whatever makes s[0] land on d[0]; the linear part then carries s[1] and
    // s[2] to their targets.
    const double e = d[0].x - (a * s[0].x + c * s[0].y);
    const double f = d[0].y - (b * s[0].x + dd * s[0].y);
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || !std::isfinite(dd) || !std::isfinite(e) ||
        !std::isfinite(f))
        return;
    const double cx = (d[0].x + d[1].x + d[2].x) / 3.0, cy = (d[0].y + d[1].y + d[2].y) / 3.0;
    // The clip corners are already projected page coordinates, so the clip is set before the
    // matrix, which would otherwise move them again. Saving and restoring the state keeps both
    // from reaching the next piece. A corner 10 points from the centre is pushed out to 11; one on
    // the centre stays put.
    canvas.save_state();
    for (std::size_t i = 0; i < 3; ++i) {
        const double dx = d[i].x - cx, dy = d[i].y - cy;
        const double len = std::hypot(dx, dy);
        const double grow = len > 1e-9 ? kOverlap / len : 0.0;
        const Pt px = core::pt_from_f64(d[i].x + dx * grow), py = core::pt_from_f64(d[i].y + dy * grow);
        if (i == 0) {
            canvas.move_to(px, py);
        } else {
            canvas.line_to(px, py);
        }
    }
    canvas.close_path();
    canvas.clip_path(false);
    // The matrix holds page coordinates, so it is recorded about the page's top-left corner.
    canvas.css_transform_origin(Pt{}, Pt{}, false);
    canvas.concat_matrix(float(a), float(b), float(c), float(dd), core::pt_from_f64(e), core::pt_from_f64(f));
    canvas.css_transform_origin(Pt{}, Pt{}, true);
    canvas.draw_form(Pt{}, Pt{}, page.width, page.height, key);
    canvas.restore_state();
}

}  // namespace

// Aims at cells of 16 points: an extent of 100 gives ceil(6.25) = 7 cells, cut to 4 inside another
// projection. A non-finite extent gives 2, so the cast to an integer is well defined.
ProjectionGrid projection_grid(Pt width, Pt height, std::uint32_t depth) {
    const std::uint32_t most = depth == 0 ? 16 : 4;
    auto cells = [&](Pt extent) {
        const double n = std::ceil(core::pt_to_f64(extent) / 16.0);
        return std::uint32_t(std::clamp(std::isfinite(n) ? n : 2.0, 2.0, double(most)));
    };
    return ProjectionGrid{cells(width), cells(height)};
}

// Every false return comes before the form is recorded or placed, so the box can still be drawn
// another way. True means the box is dealt with, even if some pieces were dropped.
bool draw_projected(const ContainerFlowable& c, Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h,
                    const EffectPasses& passes) {
    const auto& functions = c.cold().transforms;
    if (functions.empty() || passes.no_transform || is_two_dimensional(functions)) return false;
    if (projection_depth >= kMaxProjectionDepth) return false;
    const BoxGeometry g = box_geometry(c, x, y, avail_w, avail_h);
    const Rect& border = g.border;
    const ContainerLayout& layout = *g.layout;
    const Rect padding{border.x + layout.border[3], border.y + layout.border[0],
                       core::pt_max(Pt{}, border.width - layout.border[3] - layout.border[1]),
                       core::pt_max(Pt{}, border.height - layout.border[0] - layout.border[2])};
    const Rect content{padding.x + layout.padding[3], padding.y + layout.padding[0],
                       core::pt_max(Pt{}, padding.width - layout.padding[3] - layout.padding[1]),
                       core::pt_max(Pt{}, padding.height - layout.padding[0] - layout.padding[2])};
    const core::Matrix4 m = container_transform_matrix(canvas, c, c.transform_box_content ? content : border);
    if (!finite(m) || plane_affine(m)) return false;

    mark_transformed_extent(canvas, m, border);
    // Read before the guard raises the counter, so the outermost box sees 0 and gets the fine
    // grid, while boxes painted into its form see 1.
    const std::uint32_t depth = projection_depth;
    const DepthGuard guard;
    const core::Size page = canvas.page_size();
    core::CommandList commands;
    {
        Canvas form(page.width, page.height);
        form.containing_blocks = canvas.containing_blocks;
        form.perspective_stack = canvas.perspective_stack;
        // With the flag set, a draw_projected call for this container with these passes returns
        // false at once, so the form holds the flat box and the transform is applied just once, by
        // the pieces.
        EffectPasses flat = passes;
        flat.no_transform = true;
        c.paint_main(form, x, y, avail_w, avail_h, flat);
        core::Document document = std::move(form).finish();
        if (!document.pages.empty()) commands = std::move(document.pages.front().commands);
    }
    const std::string key = form_key("projected", canvas, {x, y});
    canvas.define_form(key, page.width, page.height, std::move(commands));

    // The grid covers twice the box, centred on it, so overflow of up to half its size on each
    // side is placed too. A box at x = 100 and 80 wide is covered from 60 to 220, in 10 columns of
    // 16 points.
    const double bw = core::pt_to_f64(border.width), bh = core::pt_to_f64(border.height);
    const double left = core::pt_to_f64(border.x) - bw / 2.0, top = core::pt_to_f64(border.y) - bh / 2.0;
    const ProjectionGrid grid = projection_grid(border.width + border.width, border.height + border.height, depth);
    const double cw = 2.0 * bw / double(grid.columns), ch = 2.0 * bh / double(grid.rows);
    if (!(cw > 0.0) || !(ch > 0.0)) return true;  // an empty box shows nothing
    std::vector<std::optional<Mapped>> row_above(grid.columns + 1), row(grid.columns + 1);
    for (std::uint32_t i = 0; i <= grid.columns; ++i) row_above[i] = project(m, left + cw * i, top);
    for (std::uint32_t j = 1; j <= grid.rows; ++j) {
        const double y1 = top + ch * j, y0 = y1 - ch;
        for (std::uint32_t i = 0; i <= grid.columns; ++i) row[i] = project(m, left + cw * i, y1);
        for (std::uint32_t i = 0; i < grid.columns; ++i) {
            const double x0 = left + cw * i, x1 = x0 + cw;
            const auto& p00 = row_above[i];
            const auto& p10 = row_above[i + 1];
            const auto& p01 = row[i];
            const auto& p11 = row[i + 1];
            // Each cell is two triangles sharing the diagonal from p10 to p01, because three
            // points fix an affine matrix and four projected corners generally do not fit one.
            // Each triangle checks just its own corners, so one corner behind the viewer need not
            // remove the whole cell.
            if (p00 && p10 && p01)
                place_piece(canvas, key, page, {Mapped{x0, y0}, Mapped{x1, y0}, Mapped{x0, y1}}, {*p00, *p10, *p01});
            if (p11 && p01 && p10)
                place_piece(canvas, key, page, {Mapped{x1, y1}, Mapped{x0, y1}, Mapped{x1, y0}}, {*p11, *p01, *p10});
        }
        // The lower corners become the next row's upper ones, so each grid corner is projected
        // once.
        row_above.swap(row);
    }
    return true;
}

}  // namespace quirewell::flowable
