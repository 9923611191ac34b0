/*
 * Replays a command list with a small graphics state (transform, font and size, with a save stack)
 * and grows one box around the points the commands yield. Each transform command becomes a
 * page-space matrix that is composed onto the current one. Path points are mapped at once but wait
 * in a list until a paint command lets them into the box. Only the finished box is converted back
 * from float to Pt.
 */
#include "engine/plan_geometry.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/document.h"
#include "font/measure.h"

namespace quirewell::engine {

namespace {

namespace cmd = core::cmd;
using core::Pt;

float f32(Pt v) { return core::pt_to_f32(v); }

// The matrix that maps p to m(n(p)).
PlanMatrix compose(const PlanMatrix& m, const PlanMatrix& n) {
    return {m[0] * n[0] + m[2] * n[1], m[1] * n[0] + m[3] * n[1],        m[0] * n[2] + m[2] * n[3],
            m[1] * n[2] + m[3] * n[3], m[0] * n[4] + m[2] * n[5] + m[4], m[1] * n[4] + m[3] * n[5] + m[5]};
}

// Minimum and maximum that ignore a NaN operand when the other is a number.
float fmin_nan(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
float fmax_nan(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

// The first point sets both corners, so the zero defaults never stretch the box to the page
// origin. A NaN coordinate in that first point gives way to the next number added.
struct Box {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool any = false;
    void add(float x, float y) {
        if (!any) {
            x0 = x1 = x;
            y0 = y1 = y;
            any = true;
            return;
        }
        x0 = fmin_nan(x0, x);
        y0 = fmin_nan(y0, y);
        x1 = fmax_nan(x1, x);
        y1 = fmax_nan(y1, y);
    }
};

struct Point {
    float x, y;
};

Point apply(const PlanMatrix& m, float x, float y) { return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]}; }

// Rounds to thousandths, so 2.5 becomes 2500. A NaN or infinity gives the default Pt, and sizes
// from about 9.2e15 points saturate, because casting a double outside the 64-bit range is
// undefined.
Pt to_pt(float v) {
    if (!std::isfinite(v)) return Pt{};
    const double m = std::round(double(v) * 1000.0);
    if (m >= 9.2e18) return Pt::max();
    if (m <= -9.2e18) return Pt::min();
    return core::pt_from_milli(std::int64_t(m));
}

}  // namespace

// Scale and Rotate act about the bottom-left page corner, which is (0, h) in page space; the h
// terms in their matrices keep that point fixed. With h = 800 and sy = 0.5, y = 800 stays at 800
// and y = 0 goes to 400.
std::optional<PlanMatrix> transform_command_matrix(const core::DrawCommand& command, Pt page_height) {
    const float h = f32(page_height);
    if (const auto* t = command.get_if<cmd::Translate>()) return PlanMatrix{1, 0, 0, 1, f32(t->dx), f32(t->dy)};
    // Moves the corner (0, h) to the origin (x, y), and the inverse form moves it back. A Scale or
    // Rotate between the two therefore acts about (x, y).
    if (const auto* o = command.get_if<cmd::CssTransformOrigin>()) {
        const float s = o->inverse ? -1.0f : 1.0f;
        const float y_minus_h =
            -f32(core::pt_from_milli(page_height.thousandths()) - core::pt_from_milli(o->y.thousandths()));
        return PlanMatrix{1, 0, 0, 1, s * f32(o->x), s * y_minus_h};
    }
    if (const auto* sc = command.get_if<cmd::Scale>()) return PlanMatrix{sc->sx, 0, 0, sc->sy, 0, h - h * sc->sy};
    if (const auto* r = command.get_if<cmd::Rotate>()) {
        const float c = float(std::cos(double(r->angle)));
        const float s = float(std::sin(double(r->angle)));
        return PlanMatrix{c, s, -s, c, h * s, h - h * c};
    }
    if (const auto* m = command.get_if<cmd::ConcatMatrix>()) {
        return PlanMatrix{m->a, m->b, m->c, m->d, f32(m->e) - h * m->c, h - h * m->d + f32(m->f)};
    }
    return std::nullopt;
}

std::optional<core::Rect> plan_item_bboxes(const core::CommandList& commands, Pt page_height,
                                           const font::FontRegistry& fonts) {
    struct Saved {
        std::string font;
        PlanMatrix ctm;
        Pt size;
    };
    std::string font = "Helvetica";
    Pt size = Pt::from_int(12);
    PlanMatrix ctm{1, 0, 0, 1, 0, 0};
    // Path points already mapped to the page, so a transform that changes between building a path
    // and painting it does not move them.
    std::vector<Point> pending;
    std::vector<Saved> saved;
    Box box;
    const float h = f32(page_height);
    auto add_mapped = [&](float x, float y) {
        const Point p = apply(ctm, x, y);
        box.add(p.x, p.y);
    };
    // All four corners are mapped, since under a rotation any of them can be the outermost.
    auto add_rect = [&](float x, float y, float w, float hh) {
        add_mapped(x, y);
        add_mapped(x + w, y);
        add_mapped(x, y + hh);
        add_mapped(x + w, y + hh);
    };
    for (const core::DrawCommand& c : commands) {
        if (c.is<cmd::SaveState>()) {
            saved.push_back(Saved{font, ctm, size});
        } else if (c.is<cmd::RestoreState>()) {
            // A restore without a matching save is ignored. The pending path is not part of the
            // saved state, so it outlives both.
            if (saved.empty()) continue;
            font = std::move(saved.back().font);
            ctm = saved.back().ctm;
            size = saved.back().size;
            saved.pop_back();
        } else if (const std::optional<PlanMatrix> m = transform_command_matrix(c, page_height)) {
            // The new matrix acts on a point first and the older ones after it: after a translate
            // by 10 and a scale by 2, x = 5 goes to 10 and then to 20, not to 30.
            ctm = compose(ctm, *m);
        } else if (const auto* name = c.get_if<cmd::SetFontName>()) {
            font = name->name;
        } else if (const auto* fs = c.get_if<cmd::SetFontSize>()) {
            size = fs->size;
        } else if (const auto* mv = c.get_if<cmd::MoveTo>()) {
            pending.push_back(apply(ctm, f32(mv->x), f32(mv->y)));
        } else if (const auto* ln = c.get_if<cmd::LineTo>()) {
            pending.push_back(apply(ctm, f32(ln->x), f32(ln->y)));
        } else if (const auto* cv = c.get_if<cmd::CurveTo>()) {
            // A curve stays inside the hull of its start, control and end points, so adding these
            // may widen the box but cannot cut the curve.
            pending.push_back(apply(ctm, f32(cv->x1), f32(cv->y1)));
            pending.push_back(apply(ctm, f32(cv->x2), f32(cv->y2)));
            pending.push_back(apply(ctm, f32(cv->x), f32(cv->y)));
        } else if (c.is<cmd::Fill>() || c.is<cmd::FillEvenOdd>() || c.is<cmd::Stroke>() || c.is<cmd::FillStroke>() ||
                   c.is<cmd::FillStrokeEvenOdd>() || c.is<cmd::ShadingFill>()) {
            for (const Point& p : pending) box.add(p.x, p.y);
            pending.clear();
        } else if (c.is<cmd::ClipPath>()) {
            // A path used up as a clip paints nothing, so its points must not reach the next paint
            // command.
            pending.clear();
        } else if (const auto* r = c.get_if<cmd::DrawRect>()) {
            add_rect(f32(r->x), f32(r->y), f32(r->width), f32(r->height));
        } else if (const auto* im = c.get_if<cmd::DrawImage>()) {
            add_rect(f32(im->x), f32(im->y), f32(im->width), f32(im->height));
        } else if (const auto* fm = c.get_if<cmd::DrawForm>()) {
            add_rect(f32(fm->x), f32(fm->y), f32(fm->width), f32(fm->height));
        } else if (const auto* ff = c.get_if<cmd::DrawFilteredForm>()) {
            add_rect(f32(ff->x), f32(ff->y), f32(ff->width), f32(ff->height));
        } else if (const auto* mf = c.get_if<cmd::DrawMaskedForm>()) {
            add_rect(f32(mf->x), f32(mf->y), f32(mf->width), f32(mf->height));
        } else if (const auto* s = c.get_if<cmd::DrawString>()) {
            const float w = f32(font::measure_text_width(fonts, font, size, s->text));
            add_rect(f32(s->x), f32(s->y), w, f32(size));
        } else if (const auto* st = c.get_if<cmd::DrawStringTransformed>()) {
            const float w = f32(font::measure_text_width(fonts, font, size, st->text));
            const float sz = f32(size);
            for (const float u : {0.0f, w}) {
                for (const float v : {0.0f, sz}) {
                    // The position and matrix count y upward from the page bottom, hence the flip
                    // before mapping: with h = 800, y = 100, an identity matrix and size 12, the
                    // corners lie at 700 and 688.
                    add_mapped(f32(st->x) + st->m00 * u + st->m10 * v, h - (f32(st->y) + st->m01 * u + st->m11 * v));
                }
            }
        } else if (const auto* run = c.get_if<cmd::DrawGlyphRun>()) {
            float px = f32(run->x), py = f32(run->y);
            Box pen;
            pen.add(px, py);
            for (const auto& [dx, dy] : run->advances) {
                px += f32(dx);
                py += f32(dy);
                pen.add(px, py);
            }
            // Glyph outlines are not consulted; the pen's path is padded by the font size, at
            // least 1, on every side. A run from (100, 200) with one advance of (30, 0) at size 10
            // covers x 90 to 140 and y 190 to 210.
            const float p = std::max(f32(size), 1.0f);
            add_rect(pen.x0 - p, pen.y0 - p, (pen.x1 + p) - (pen.x0 - p), (pen.y1 + p) - (pen.y0 - p));
        } else if (const auto* bold = c.get_if<cmd::DrawSyntheticBoldGlyphRun>()) {
            float px = f32(bold->x), py = f32(bold->y);
            Box pen;
            for (std::size_t i = 0; i < bold->advances.size(); ++i) {
                const auto offset = i < bold->offsets.size() ? bold->offsets[i] : std::pair<Pt, Pt>{};
                // An offset shifts its own glyph but not the pen, and a glyph without one counts
                // as unshifted.
                pen.add(px + f32(offset.first), py + f32(offset.second));
                px += f32(bold->advances[i].first);
                py += f32(bold->advances[i].second);
            }
            pen.add(px, py);
            // Half of the stroke lies outside the outline, so size 10 with a stroke of 1 pads by
            // 10.5.
            const float p = std::max(f32(size), 1.0f) + 0.5f * f32(bold->stroke_width);
            add_rect(pen.x0 - p, pen.y0 - p, (pen.x1 + p) - (pen.x0 - p), (pen.y1 + p) - (pen.y0 - p));
        } else if (const auto* bbox = core::page_fact_if<core::fact::Bbox>(c)) {
            const Pt x = bbox->box.x;
            const Pt y = bbox->box.y;
            const Pt x1 = x + bbox->box.width;
            const Pt y1 = y + bbox->box.height;
            box.add(f32(x), f32(y));
            box.add(f32(x1), f32(y1));
        }
    }
    if (!box.any) return std::nullopt;
    const float w = box.x1 - box.x0;
    const float hh = box.y1 - box.y0;
    // The comparison is also false for a NaN extent, which thus becomes 0.
    return core::Rect{to_pt(box.x0), to_pt(box.y0), to_pt(w > 0.0f ? w : 0.0f), to_pt(hh > 0.0f ? hh : 0.0f)};
}

}  // namespace quirewell::engine
