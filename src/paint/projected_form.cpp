#include "paint/projected_form.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "paint/css_transform.h"
#include "paint/form_ops.h"
#include "paint/transform_3d.h"

namespace quirewell::paint {

namespace {

// Projected boxes inside projected boxes multiply the pieces a viewer draws; past this depth the canvas's own
// transform takes over. Drawing is recursive on one thread, so the depth is that thread's.
constexpr std::uint32_t kMaxProjectionDepth = 2;
thread_local std::uint32_t projection_depth = 0;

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

std::optional<Mapped> project(const core::Matrix4& m, double x, double y) {
    const double w = m.at(3, 0) * x + m.at(3, 1) * y + m.at(3, 3);
    if (!std::isfinite(w) || w < kMinDivisor) return std::nullopt;
    const double px = (m.at(0, 0) * x + m.at(0, 1) * y + m.at(0, 3)) / w;
    const double py = (m.at(1, 0) * x + m.at(1, 1) * y + m.at(1, 3)) / w;
    if (!std::isfinite(px) || !std::isfinite(py) || std::fabs(px) > 1e7 || std::fabs(py) > 1e7) return std::nullopt;
    return Mapped{px, py};
}

bool finite(const core::Matrix4& m) {
    return std::all_of(m.m.begin(), m.m.end(), [](double v) { return std::isfinite(v); });
}

using PlaneMatrix = std::array<double, 6>;  // a, b, c, d, e, f: x' = a x + c y + e, y' = b x + d y + f

// The plane matrix taking the source triangle (s0, s1, s2) onto (d0, d1, d2); nothing for a degenerate source
// or a result that is not finite.
std::optional<PlaneMatrix> solve_affine(const std::array<Mapped, 3>& s, const std::array<Mapped, 3>& d) {
    const double ux = s[1].x - s[0].x, uy = s[1].y - s[0].y;
    const double vx = s[2].x - s[0].x, vy = s[2].y - s[0].y;
    const double det = ux * vy - uy * vx;
    if (!(std::fabs(det) > 1e-9)) return std::nullopt;
    const double dux = d[1].x - d[0].x, duy = d[1].y - d[0].y;
    const double dvx = d[2].x - d[0].x, dvy = d[2].y - d[0].y;
    // The linear part L solves L (u v) = (du dv).
    const double a = (dux * vy - dvx * uy) / det;
    const double c = (dvx * ux - dux * vx) / det;
    const double b = (duy * vy - dvy * uy) / det;
    const double dd = (dvy * ux - duy * vx) / det;
    const PlaneMatrix out{a, b, c, dd, d[0].x - (a * s[0].x + c * s[0].y), d[0].y - (b * s[0].x + dd * s[0].y)};
    for (double v : out)
        if (!std::isfinite(v) || std::fabs(v) > 1e7) return std::nullopt;
    return out;
}

// Places the form through the plane matrix taking the source triangle (s0, s1, s2) onto (d0, d1, d2), clipped
// to the mapped triangle with its corners pushed out by kOverlap.
void place_piece(Canvas& canvas, const std::string& key, core::Size page, const std::array<Mapped, 3>& s,
                 const std::array<Mapped, 3>& d) {
    const std::optional<PlaneMatrix> t = solve_affine(s, d);
    if (!t) return;
    const double cx = (d[0].x + d[1].x + d[2].x) / 3.0, cy = (d[0].y + d[1].y + d[2].y) / 3.0;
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
    canvas.concat_matrix(float((*t)[0]), float((*t)[1]), float((*t)[2]), float((*t)[3]), core::pt_from_f64((*t)[4]),
                         core::pt_from_f64((*t)[5]));
    canvas.css_transform_origin(Pt{}, Pt{}, true);
    canvas.draw_form(Pt{}, Pt{}, page.width, page.height, key);
    canvas.restore_state();
}

// How far (points) the pieces may stray from the true projection inside the area.
constexpr double kTolerance = 0.2;

// The worst distance between the projection and its one-cell triangulation over the area (x0, y0, w, h), at
// nine inner sample points; infinite when a corner is behind the viewer.
double one_cell_stray(const core::Matrix4& m, double x0, double y0, double w, double h) {
    const auto p00 = project(m, x0, y0), p10 = project(m, x0 + w, y0);
    const auto p01 = project(m, x0, y0 + h), p11 = project(m, x0 + w, y0 + h);
    if (!p00 || !p10 || !p01 || !p11) return std::numeric_limits<double>::infinity();
    double worst = 0.0;
    for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 3; ++j) {
            const double u = i / 4.0, v = j / 4.0;
            const auto exact = project(m, x0 + u * w, y0 + v * h);
            if (!exact) return std::numeric_limits<double>::infinity();
            // The triangle (p00, p10, p01) holds u + v <= 1, the triangle (p11, p01, p10) the rest.
            Mapped linear;
            if (u + v <= 1.0) {
                linear = {p00->x + u * (p10->x - p00->x) + v * (p01->x - p00->x),
                          p00->y + u * (p10->y - p00->y) + v * (p01->y - p00->y)};
            } else {
                linear = {p11->x + (1.0 - u) * (p01->x - p11->x) + (1.0 - v) * (p10->x - p11->x),
                          p11->y + (1.0 - u) * (p01->y - p11->y) + (1.0 - v) * (p10->y - p11->y)};
            }
            worst = std::max(worst, std::hypot(exact->x - linear.x, exact->y - linear.y));
        }
    }
    return worst;
}


// The derivative of the projection at (x, y) applied to the direction (dx, dy); nothing at or behind the viewer.
std::optional<Mapped> projected_direction(const core::Matrix4& m, double x, double y, double dx, double dy) {
    const double w = m.at(3, 0) * x + m.at(3, 1) * y + m.at(3, 3);
    if (!std::isfinite(w) || w < kMinDivisor) return std::nullopt;
    const double X = m.at(0, 0) * x + m.at(0, 1) * y + m.at(0, 3);
    const double Y = m.at(1, 0) * x + m.at(1, 1) * y + m.at(1, 3);
    const double dw = m.at(3, 0) * dx + m.at(3, 1) * dy;
    const double dX = m.at(0, 0) * dx + m.at(0, 1) * dy;
    const double dY = m.at(1, 0) * dx + m.at(1, 1) * dy;
    return Mapped{(dX * w - X * dw) / (w * w), (dY * w - Y * dw) / (w * w)};
}

// A text command's baseline from its start to its end in page coordinates (y down): the end from its advances,
// or for plain strings from half an em per byte.
std::optional<std::array<Mapped, 2>> text_baseline(const core::DrawCommand& command, Pt font_size, Pt page_height) {
    namespace cmd = core::cmd;
    auto run = [](Pt x, Pt y, const std::vector<std::pair<Pt, Pt>>& advances) {
        double dx = 0, dy = 0;
        for (const auto& [h, v] : advances) {
            dx += core::pt_to_f64(h);
            dy += core::pt_to_f64(v);
        }
        const Mapped start{core::pt_to_f64(x), core::pt_to_f64(y)};
        return std::array<Mapped, 2>{start, Mapped{start.x + dx, start.y + dy}};
    };
    const double half_em = core::pt_to_f64(font_size) / 2.0;
    auto plain = [&](double x, double y, std::size_t bytes) {
        return std::array<Mapped, 2>{Mapped{x, y}, Mapped{x + half_em * double(bytes), y}};
    };
    if (const auto* t = command.get_if<cmd::DrawString>())
        return plain(core::pt_to_f64(t->x), core::pt_to_f64(t->y), t->text.size());
    if (const auto* t = command.get_if<cmd::DrawStringTransformed>())
        return plain(core::pt_to_f64(t->x), core::pt_to_f64(page_height) - core::pt_to_f64(t->y), t->text.size());
    if (const auto* t = command.get_if<cmd::DrawGlyphRun>()) return run(t->x, t->y, t->advances);
    if (const auto* t = command.get_if<cmd::DrawSyntheticBoldGlyphRun>()) return run(t->x, t->y, t->advances);
    return std::nullopt;
}

// The plane matrix of one text run: exact at both ends of its baseline, so runs that meet on a line still meet
// once projected, and across the baseline as the projection's derivative at its middle. Nothing when a point is
// at or behind the viewer.
std::optional<PlaneMatrix> run_matrix(const core::Matrix4& m, const std::array<Mapped, 2>& baseline) {
    const Mapped& s = baseline[0];
    const auto ps = project(m, s.x, s.y);
    if (!ps) return std::nullopt;
    double ux = baseline[1].x - s.x, uy = baseline[1].y - s.y;
    std::optional<Mapped> pe;
    if (std::hypot(ux, uy) > 0.01) {
        pe = project(m, baseline[1].x, baseline[1].y);
    } else {  // an empty run: the derivative at its start, along x
        ux = 1.0;
        uy = 0.0;
        if (const auto along = projected_direction(m, s.x, s.y, 1.0, 0.0)) pe = Mapped{ps->x + along->x, ps->y + along->y};
    }
    if (!pe) return std::nullopt;
    // Across the baseline: the normal, as long as the run, through the derivative at the run's middle.
    const double nx = -uy, ny = ux;
    const auto across = projected_direction(m, s.x + ux / 2.0, s.y + uy / 2.0, nx, ny);
    if (!across) return std::nullopt;
    return solve_affine({s, Mapped{s.x + ux, s.y + uy}, Mapped{s.x + nx, s.y + ny}},
                        {*ps, *pe, Mapped{ps->x + across->x, ps->y + across->y}});
}

bool is_text(const core::DrawCommand& c) {
    namespace cmd = core::cmd;
    return c.is<cmd::DrawString>() || c.is<cmd::DrawStringTransformed>() || c.is<cmd::DrawGlyphRun>() ||
           c.is<cmd::DrawSyntheticBoldGlyphRun>();
}

bool is_transform(const core::DrawCommand& c) {
    namespace cmd = core::cmd;
    return c.is<cmd::Translate>() || c.is<cmd::CssTransformOrigin>() || c.is<cmd::Scale>() || c.is<cmd::Rotate>() ||
           c.is<cmd::ConcatMatrix>();
}

// State that both halves carry: the graphics state, transforms and the marked content that is not structure.
bool is_shared_state(const core::DrawCommand& c) {
    namespace cmd = core::cmd;
    return c.is<cmd::SaveState>() || c.is<cmd::RestoreState>() || is_transform(c) || c.is<cmd::SetFillColor>() ||
           c.is<cmd::SetStrokeColor>() || c.is<cmd::SetLineWidth>() || c.is<cmd::SetLineCap>() ||
           c.is<cmd::SetLineJoin>() || c.is<cmd::SetMiterLimit>() || c.is<cmd::SetDash>() ||
           c.is<cmd::SetOpacity>() || c.is<cmd::SetBlendMode>() || c.is<cmd::SetFontName>() ||
           c.is<cmd::SetFontSize>() || c.is<cmd::SetTextRenderingMode>() || c.is<cmd::BeginArtifact>() ||
           c.is<cmd::BeginOptionalContent>() || c.is<cmd::EndMarkedContent>();
}

// Splits the flat painting of a projected box in two. Drawn piece by piece, text would be shown (and read by
// text extraction and assistive technology) once per piece, so the text that no recorded transform moves is
// taken out of `flat` and returned, each run placed once through its own plane matrix (run_matrix), with the state around it and the structure tags and markers; clips stay with the pieces.
// Text under a transform of a descendant stays in the pieces.
core::CommandList take_text(core::CommandList& flat, const core::Matrix4& m, Pt page_height) {
    namespace cmd = core::cmd;
    core::CommandList shapes, texts;
    shapes.reserve(flat.size());
    std::vector<bool> moved_stack;
    bool moved = false;
    Pt font_size = Pt::from_int(12);
    for (core::DrawCommand& c : flat) {
        if (c.is<cmd::SaveState>()) {
            moved_stack.push_back(moved);
        } else if (c.is<cmd::RestoreState>()) {
            if (!moved_stack.empty()) {
                moved = moved_stack.back();
                moved_stack.pop_back();
            }
        } else if (is_transform(c)) {
            moved = true;
        } else if (const auto* size = c.get_if<cmd::SetFontSize>()) {
            font_size = size->size;
        }
        if (is_shared_state(c)) {
            texts.push_back(c);
            shapes.push_back(std::move(c));
        } else if (c.is<cmd::BeginTag>() || c.is<cmd::BeginTagActualText>() || c.is<cmd::EndTag>() ||
                   c.is<cmd::Meta>() || c.is<cmd::PageFact>()) {
            texts.push_back(std::move(c));
        } else if (is_text(c) && !moved) {
            const auto baseline = text_baseline(c, font_size, page_height);
            const auto t = baseline ? run_matrix(m, *baseline) : std::nullopt;
            if (!t) continue;  // at or behind the viewer: not seen
            texts.push_back(cmd::SaveState{});
            texts.push_back(cmd::CssTransformOrigin{Pt{}, Pt{}, false});
            texts.push_back(cmd::ConcatMatrix{float((*t)[0]), float((*t)[1]), float((*t)[2]), float((*t)[3]),
                                              core::pt_from_f64((*t)[4]), core::pt_from_f64((*t)[5])});
            texts.push_back(cmd::CssTransformOrigin{Pt{}, Pt{}, true});
            texts.push_back(std::move(c));
            texts.push_back(cmd::RestoreState{});
        } else {
            shapes.push_back(std::move(c));
        }
    }
    flat = std::move(shapes);
    return texts;
}

}  // namespace

ProjectionGrid projection_grid(double stray, std::uint32_t depth) {
    const double most = depth == 0 ? 16.0 : 4.0;
    const double n = std::ceil(std::sqrt(stray / kTolerance));
    const auto cells = std::uint32_t(std::isfinite(n) ? std::clamp(n, 1.0, most) : most);
    return ProjectionGrid{cells, cells};
}

bool draw_projected(const BoxEffects& effects, const EffectContent& box, Canvas& canvas, Pt x, Pt y,
                    const EffectPasses& passes) {
    const auto& functions = effects.transforms;
    if (functions.empty() || passes.no_transform || is_two_dimensional(functions)) return false;
    if (projection_depth >= kMaxProjectionDepth) return false;
    const BoxGeometry g = box_geometry(effects, box, x, y);
    const Rect& border = g.border;
    const LaidOutBox& layout = g.layout;
    const Rect padding{border.x + layout.border[3], border.y + layout.border[0],
                       core::pt_max(Pt{}, border.width - layout.border[3] - layout.border[1]),
                       core::pt_max(Pt{}, border.height - layout.border[0] - layout.border[2])};
    const Rect content{padding.x + layout.padding[3], padding.y + layout.padding[0],
                       core::pt_max(Pt{}, padding.width - layout.padding[3] - layout.padding[1]),
                       core::pt_max(Pt{}, padding.height - layout.padding[0] - layout.padding[2])};
    const BoxPaint& record = box.box_paint();
    const core::Matrix4 m = container_transform_matrix(canvas, record, record.transform_box_content ? content : border);
    if (!finite(m) || plane_affine(m)) return false;

    mark_transformed_extent(canvas, m, border);
    const std::uint32_t depth = projection_depth;
    const DepthGuard guard;
    const core::Size page = canvas.page_size();
    core::CommandList commands;
    {
        Canvas form(page.width, page.height);
        form.containing_blocks = canvas.containing_blocks;
        form.perspective_stack = canvas.perspective_stack;
        EffectPasses flat = passes;
        flat.no_transform = true;
        box.paint(form, x, y, flat);
        core::Document document = std::move(form).finish();
        if (!document.pages.empty()) commands = std::move(document.pages.front().commands);
    }
    core::CommandList texts = take_text(commands, m, page.height);
    const std::string key = form_key("projected", canvas, {x, y});
    canvas.define_form(key, page.width, page.height, std::move(commands));

    const double bw = core::pt_to_f64(border.width), bh = core::pt_to_f64(border.height);
    const double left = core::pt_to_f64(border.x) - bw / 2.0, top = core::pt_to_f64(border.y) - bh / 2.0;
    if (!(bw > 0.0) || !(bh > 0.0)) return true;  // an empty box shows nothing, its text included
    const ProjectionGrid grid = projection_grid(one_cell_stray(m, left, top, 2.0 * bw, 2.0 * bh), depth);
    const double cw = 2.0 * bw / double(grid.columns), ch = 2.0 * bh / double(grid.rows);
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
            if (p00 && p10 && p01)
                place_piece(canvas, key, page, {Mapped{x0, y0}, Mapped{x1, y0}, Mapped{x0, y1}}, {*p00, *p10, *p01});
            if (p11 && p01 && p10)
                place_piece(canvas, key, page, {Mapped{x1, y1}, Mapped{x0, y1}, Mapped{x1, y0}}, {*p11, *p01, *p10});
        }
        row_above.swap(row);
    }
    // The text, once, above the pieces, in a form of its own so its state stays inside it.
    if (!texts.empty()) {
        const std::string text_key = key + ":text";
        canvas.define_form(text_key, page.width, page.height, std::move(texts));
        canvas.draw_form(Pt{}, Pt{}, page.width, page.height, text_key);
    }
    return true;
}

}  // namespace quirewell::paint
