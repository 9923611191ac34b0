/*
 * Works out, without painting, a box that holds what a list of drawing commands can mark. Each
 * command reaches its own step overload in order: state commands change the transform, stroke
 * values and clip, path commands gather a box in user space, and painting commands map a box into
 * the form's space, cut it to the clip and add it to the union. Curves, clips and strokes are
 * estimated outwards. A step that cannot bound its command returns false, which ends the walk and
 * yields a default PaintedBounds.
 */
#include "raster/form_bounds.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "raster/raster_path.h"

namespace quirewell::raster {
namespace {

namespace cmd = core::cmd;

float bounds_f32(core::Pt v) { return core::pt_to_f32(v); }

using FormBox = std::array<double, 4>;  // x0, y0, x1, y1 in the form's space, y up

// Saved and restored whole. The path box and the union live in BoundsWalk instead, so a
// RestoreState does not undo what was gathered or painted.
struct BoundsState {
    RasterMatrix transform;
    float line_width = 1;
    float miter_limit = 10;
    std::optional<FormBox> clip;  // what the clips keep, when some clip is set
};

class BoundsWalk {
public:
    explicit BoundsWalk(float height) : h_(height) {}

    bool run(const core::CommandList& commands) {
        for (const core::DrawCommand& c : commands) {
            if (!std::visit([this](const auto& step) { return this->step(step); }, c.variant())) return false;
        }
        return true;
    }

    PaintedBounds result() const {
        PaintedBounds out;
        // The union starts inside out, so a walk that added nothing fails this test.
        if (!(x1_ >= x0_) || !(y1_ >= y0_)) {
            out.kind = PaintedBounds::Kind::Nothing;
            return out;
        }
        out.kind = PaintedBounds::Kind::Within;
        // Back to distances from the top, which swaps the edges: at height 100, 20 to 50 measured
        // upwards becomes 50 to 80.
        out.box = {x0_, double(h_) - y1_, x1_, double(h_) - y0_};
        return out;
    }

private:
    void concat(const RasterMatrix& inner) { s_.transform = concat_raster_matrix(s_.transform, inner); }

    // The user-space rectangle (x0, y0)-(x1, y1), y up, mapped by the transform; nothing when not finite.
    std::optional<FormBox> mapped(double x0, double y0, double x1, double y1) const {
        FormBox b{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
        // All four corners are needed: turned by 45 degrees, the unit square has two opposite
        // corners on one vertical line, and they alone would give a box without width.
        for (const auto& [x, y] : {std::pair{x0, y0}, std::pair{x1, y0}, std::pair{x0, y1}, std::pair{x1, y1}}) {
            const RasterPoint p = s_.transform.apply(float(x), float(y));
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
            b[0] = std::min(b[0], double(p.x)), b[2] = std::max(b[2], double(p.x));
            b[1] = std::min(b[1], double(p.y)), b[3] = std::max(b[3], double(p.y));
        }
        return b;
    }
    // A box of the form's space into the union (cut to the clips).
    void add_mapped(FormBox b) {
        if (s_.clip) {
            b = {std::max(b[0], (*s_.clip)[0]), std::max(b[1], (*s_.clip)[1]), std::min(b[2], (*s_.clip)[2]),
                 std::min(b[3], (*s_.clip)[3])};
            // A clip from 0 to 10 against a box from 20 to 30 leaves 20 to 10, which is dropped; a
            // mere touch is kept.
            if (!(b[2] >= b[0]) || !(b[3] >= b[1])) return;
        }
        x0_ = std::min(x0_, b[0]), y0_ = std::min(y0_, b[1]), x1_ = std::max(x1_, b[2]), y1_ = std::max(y1_, b[3]);
    }
    bool add(double x0, double y0, double x1, double y1) {
        const std::optional<FormBox> b = mapped(x0, y0, x1, y1);
        if (!b) return false;
        add_mapped(*b);
        return true;
    }
    void clip_to(const FormBox& b) {
        // Clips only narrow. Two that do not meet leave an inverted box, and add_mapped then drops
        // what is painted until a RestoreState brings back a wider clip.
        s_.clip = s_.clip ? FormBox{std::max(b[0], (*s_.clip)[0]), std::max(b[1], (*s_.clip)[1]),
                                    std::min(b[2], (*s_.clip)[2]), std::min(b[3], (*s_.clip)[3])}
                          : b;
    }
    bool add_box(core::Pt x, core::Pt y, core::Pt width, core::Pt height) {
        const double bx = bounds_f32(x), w = bounds_f32(width), bh = bounds_f32(height);
        const double by = double(h_) - bounds_f32(y) - bh;
        if (!std::isfinite(bx) || !std::isfinite(by) || !std::isfinite(w) || !std::isfinite(bh)) return false;
        if (!(w > 0) || !(bh > 0)) return true;  // draws nothing
        return add(bx, by, bx + w, by + bh);
    }
    bool point(core::Pt x, core::Pt y) {
        const double px = bounds_f32(x), py = double(h_) - bounds_f32(y);
        if (!std::isfinite(px) || !std::isfinite(py)) return false;
        px0_ = std::min(px0_, px), px1_ = std::max(px1_, px), py0_ = std::min(py0_, py), py1_ = std::max(py1_, py);
        return true;
    }
    // The path built so far painted (grown by `grow` on every side in user space), then ended.
    bool paint_path(double grow) {
        // An empty path counts as success. A single point is not empty, since its minimum equals
        // its maximum.
        const bool ok = !(px1_ >= px0_) || add(px0_ - grow, py0_ - grow, px1_ + grow, py1_ + grow);
        end_path();
        return ok;
    }
    void end_path() {
        px0_ = py0_ = std::numeric_limits<double>::infinity();
        px1_ = py1_ = -std::numeric_limits<double>::infinity();
    }
    double stroke_grow() const {
        const double w = std::max(double(s_.line_width), 0.0);
        // Miter joins reach half the width times the miter limit; caps and round joins stay within that.
        return std::isfinite(w) ? w / 2 * std::max({double(s_.miter_limit), 1.5, 0.0}) + 1 : 0;
    }

    bool step(const cmd::SaveState&) {
        stack_.push_back(s_);
        return true;
    }
    bool step(const cmd::RestoreState&) {
        // A RestoreState without a matching save is ignored.
        if (!stack_.empty()) s_ = stack_.back(), stack_.pop_back();
        return true;
    }
    bool step(const cmd::Translate& c) {
        // Command offsets count y downwards while this walk counts it upwards, hence the sign.
        concat(RasterMatrix{1, 0, 0, 1, bounds_f32(c.dx), -bounds_f32(c.dy)});
        return true;
    }
    bool step(const cmd::CssTransformOrigin& c) {
        const float k = c.inverse ? -1.0f : 1.0f;
        concat(RasterMatrix{1, 0, 0, 1, k * bounds_f32(c.x), k * (h_ - bounds_f32(c.y))});
        return true;
    }
    bool step(const cmd::Scale& c) {
        concat(RasterMatrix{c.sx, 0, 0, c.sy, 0, 0});
        return true;
    }
    bool step(const cmd::Rotate& c) {
        // The two conversions cancel, leaving the negated angle in radians: 1 goes to about -57.3
        // and back to -1.
        const float theta = ((c.angle * -180.0f) / 3.1415927f) * 0.017453292f;
        const float cs = float(std::cos(double(theta))), sn = float(std::sin(double(theta)));
        concat(RasterMatrix{cs, -sn, sn, cs, 0, 0});
        return true;
    }
    bool step(const cmd::ConcatMatrix& c) {
        concat(RasterMatrix{c.a, -c.c, -c.b, c.d, bounds_f32(c.e), -bounds_f32(c.f)});
        return true;
    }
    bool step(const cmd::SetLineWidth& c) {
        s_.line_width = bounds_f32(c.width);
        return true;
    }
    bool step(const cmd::SetMiterLimit& c) {
        s_.miter_limit = bounds_f32(c.limit);
        return true;
    }
    bool step(const cmd::MoveTo& c) { return point(c.x, c.y); }
    bool step(const cmd::LineTo& c) { return point(c.x, c.y); }
    // A Bézier curve stays within the hull of its end and control points, so a box around them
    // holds it.
    bool step(const cmd::CurveTo& c) { return point(c.x1, c.y1) && point(c.x2, c.y2) && point(c.x, c.y); }
    bool step(const cmd::ClosePath&) { return true; }
    bool step(const cmd::Fill&) { return paint_path(1); }
    bool step(const cmd::FillEvenOdd&) { return paint_path(1); }
    bool step(const cmd::Stroke&) { return paint_path(stroke_grow()); }
    bool step(const cmd::FillStroke&) { return paint_path(stroke_grow()); }
    bool step(const cmd::FillStrokeEvenOdd&) { return paint_path(stroke_grow()); }
    bool step(const cmd::ClipPath&) {
        // Without a path the clip stays as it was, which can only leave the result larger.
        if (px1_ >= px0_) {
            const std::optional<FormBox> b = mapped(px0_ - 1, py0_ - 1, px1_ + 1, py1_ + 1);
            if (!b) return false;
            clip_to(*b);
        }
        end_path();
        return true;
    }
    bool step(const cmd::ClipRect& c) {
        const double bx = bounds_f32(c.x), w = bounds_f32(c.width), bh = bounds_f32(c.height);
        const double by = double(h_) - bounds_f32(c.y) - bh;
        // Negative sizes count as 0. A NaN size passes through std::max and makes mapped fail,
        // which ends the walk.
        const std::optional<FormBox> b = mapped(bx - 1, by - 1, bx + std::max(w, 0.0) + 1, by + std::max(bh, 0.0) + 1);
        if (!b) return false;
        clip_to(*b);
        return true;
    }
    // A shading fills what the clips keep.
    bool step(const cmd::ShadingFill&) {
        // With no clip set, the painted area has no known edge, so the walk gives up.
        if (!s_.clip) return false;
        add_mapped(*s_.clip);
        return true;
    }
    bool step(const cmd::DrawRect& c) { return add_box(c.x, c.y, c.width, c.height); }
    bool step(const cmd::DrawImage& c) { return add_box(c.x, c.y, c.width, c.height); }
    // Commands that paint nothing themselves.
    bool step(const cmd::Meta&) { return true; }
    // Colour and opacity are not weighed: a fill at opacity 0 still widens the box.
    bool step(const cmd::SetFillColor&) { return true; }
    bool step(const cmd::SetStrokeColor&) { return true; }
    bool step(const cmd::SetLineCap&) { return true; }
    bool step(const cmd::SetLineJoin&) { return true; }
    bool step(const cmd::SetDash&) { return true; }
    bool step(const cmd::SetOpacity&) { return true; }
    bool step(const cmd::SetBlendMode&) { return true; }
    bool step(const cmd::SetFontName&) { return true; }
    bool step(const cmd::SetFontSize&) { return true; }
    bool step(const cmd::SetTextRenderingMode&) { return true; }
    bool step(const cmd::DefineForm&) { return true; }
    bool step(const cmd::DefineIsolatedForm&) { return true; }
    bool step(const cmd::BeginTag&) { return true; }
    bool step(const cmd::BeginTagActualText&) { return true; }
    bool step(const cmd::EndTag&) { return true; }
    bool step(const cmd::BeginArtifact&) { return true; }
    bool step(const cmd::BeginOptionalContent&) { return true; }
    bool step(const cmd::EndMarkedContent&) { return true; }
    bool step(const cmd::PageFact&) { return true; }
    // Text, shadings, forms and backdrop filters: not bounded here.
    template <typename Other>
    bool step(const Other&) {
        // The overloads above win over this template, so a command type added without one lands
        // here and ends the walk instead of being missed.
        return false;
    }

    float h_;
    BoundsState s_;
    std::vector<BoundsState> stack_;
    // Members are initialised in declaration order and the other three read x0_, so it has to stay
    // first.
    double x0_ = std::numeric_limits<double>::infinity(), y0_ = x0_, x1_ = -x0_, y1_ = -x0_;
    double px0_ = std::numeric_limits<double>::infinity(), py0_ = px0_, px1_ = -px0_, py1_ = -px0_;
};

}  // namespace

PaintedBounds painted_bounds(const core::CommandList& commands, float form_height) {
    BoundsWalk walk(form_height);
    // The height is tested before the walk because the y of every box and point is measured from
    // it.
    if (!std::isfinite(form_height) || !walk.run(commands)) return PaintedBounds{};
    return walk.result();
}

}  // namespace quirewell::raster
