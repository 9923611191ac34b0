// The shape() interpreter of clip paths: a current point, a subpath start and the last control point, all kept
// relative to the reference box and in whole thousandths; the origin is added only as points are recorded.
// Quadratic curves are raised to cubics in single precision, and arcs go through the SVG arc conversion.

#include <cmath>

#include "paint/clip_path.h"
#include "svg_path/path_data.h"

namespace quirewell::paint {

using core::CssLength;
using core::pt_add;
using core::pt_from_f32;
using core::pt_sub;
using core::pt_to_f32;

namespace {

struct Point2 {
    Pt x;
    Pt y;
};

// 2/3 as the nearest single-precision value.
constexpr float kTwoThirds = 0.6666667f;

// Callers run start() once, before the first run(). After that, each command reads current_ as its
// start point and must leave current_, and curve_ with it, correct for the next command. The last
// control point has meaning only while curve_ is true, which is the state Smooth depends on. The
// frame is held by reference, so it must outlive the interpreter.
class ShapeInterpreter {
public:
    ShapeInterpreter(Canvas& canvas, const ShapeFrame& frame) : canvas_(canvas), f_(frame) {}

    // The start point has no relative form, so it is measured from the reference box's corner.
    // Setting subpath_ here gives a close that comes before any Move a point to return to.
    void start(const style::ShapePoint& from) {
        current_ = {resolve_x(from.x), resolve_y(from.y)};
        subpath_ = current_;
        curve_ = false;
        canvas_.move_to(ax(current_.x), ay(current_.y));
    }

    void run(const style::ShapeCommand& command) {
        using C = style::ShapeCommand;
        std::visit(
            [this](const auto& c) {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, C::Move>) {
                    // The end point is worked out before current_ changes, so a relative move
                    // starts from the previous point. The new point also becomes the target of the
                    // next close.
                    current_ = end_point(c.end, c.relative);
                    subpath_ = current_;
                    curve_ = false;
                    canvas_.move_to(ax(current_.x), ay(current_.y));
                } else if constexpr (std::is_same_v<T, C::Line>) {
                    line_to(end_point(c.end, c.relative));
                } else if constexpr (std::is_same_v<T, C::HLine>) {
                    const Pt x = resolve_x(c.x);
                    // Only x moves. With the current point at x 10, a relative 5 ends at 15 and an
                    // absolute 5 ends at 5.
                    line_to({c.relative ? pt_add(current_.x, x) : x, current_.y});
                } else if constexpr (std::is_same_v<T, C::VLine>) {
                    const Pt y = resolve_y(c.y);
                    line_to({current_.x, c.relative ? pt_add(current_.y, y) : y});
                } else if constexpr (std::is_same_v<T, C::Curve>) {
                    curve(c);
                } else if constexpr (std::is_same_v<T, C::Smooth>) {
                    smooth(c);
                } else if constexpr (std::is_same_v<T, C::Arc>) {
                    arc(c);
                } else {
                    canvas_.close_path();
                    // Closing takes the current point back to the start of the subpath, so a
                    // relative command that follows is measured from there and not from the last
                    // drawn point.
                    current_ = subpath_;
                    curve_ = false;
                }
            },
            command.value);
    }

private:
    Pt resolve_x(const CssLength& l) const {
        return core::resolve_length(l, f_.width, f_.font_size, f_.root_font_size);
    }
    Pt resolve_y(const CssLength& l) const {
        return core::resolve_length(l, f_.height, f_.font_size, f_.root_font_size);
    }
    Pt ax(Pt x) const { return pt_add(x, f_.ox); }
    Pt ay(Pt y) const { return pt_add(y, f_.oy); }

    Point2 end_point(const style::ShapePoint& end, bool relative) const {
        const Pt ex = resolve_x(end.x);
        const Pt ey = resolve_y(end.y);
        if (!relative) return {ex, ey};
        return {pt_add(current_.x, ex), pt_add(current_.y, ey)};
    }

    // A control point measured from the start point, the end point or the reference box origin.
    Point2 control_point(const style::ControlPoint& c, Point2 start, Point2 end) const {
        // The command's relative flag plays no part here; the anchor alone picks the base. An
        // offset of 5 with start x 10 and end x 40 gives 15 for Start, 45 for End and 5 for the
        // reference box origin.
        const Pt dx = resolve_x(c.x);
        const Pt dy = resolve_y(c.y);
        switch (c.anchor) {
            case style::ControlAnchor::Start: return {pt_add(dx, start.x), pt_add(dy, start.y)};
            case style::ControlAnchor::End: return {pt_add(dx, end.x), pt_add(dy, end.y)};
            default: return {dx, dy};
        }
    }

    void line_to(Point2 end) {
        canvas_.line_to(ax(end.x), ay(end.y));
        current_ = end;
        curve_ = false;
    }

    // A quadratic with control point q raised to the cubic through the same points, in single precision.
    static Point2 raised(Point2 from, Point2 q) {
        // Moves two thirds of the way from an end point towards q. For a curve from x 0 to x 60
        // with q at 30, the call from the start gives 20 and the call from the end gives 40, the
        // two cubic controls.
        return {pt_add(from.x, pt_from_f32(pt_to_f32(pt_sub(q.x, from.x)) * kTwoThirds)),
                pt_add(from.y, pt_from_f32(pt_to_f32(pt_sub(q.y, from.y)) * kTwoThirds))};
    }

    void emit_curve(Point2 a, Point2 b, Point2 end, Point2 last_control) {
        canvas_.curve_to(ax(a.x), ay(a.y), ax(b.x), ay(b.y), ax(end.x), ay(end.y));
        current_ = end;
        last_control_ = last_control;
        curve_ = true;
    }

    void curve(const style::ShapeCommand::Curve& c) {
        const Point2 p = current_;
        // The end point comes first because a control anchored to End is measured from it. Both
        // use the current point from before emit_curve replaces it.
        const Point2 e = end_point(c.end, c.relative);
        const Point2 c1 = control_point(c.control1, p, e);
        if (c.control2) {
            const Point2 c2 = control_point(*c.control2, p, e);
            emit_curve(c1, c2, e, c2);
            return;
        }
        // Each cubic control is raised from its own end of the curve towards the same quadratic
        // control, and that control is what a following Smooth reflects.
        const Point2 a = raised(p, c1);
        const Point2 b = raised(e, c1);
        emit_curve(a, b, e, c1);
    }

    void smooth(const style::ShapeCommand::Smooth& c) {
        const Point2 p = current_;
        const Point2 e = end_point(c.end, c.relative);
        // Without a curve just before, the first control falls on the start point, so there is
        // nothing to reflect.
        Point2 r = p;
        // Mirrors the last control through the current point, which keeps the tangent direction
        // across the join: with the point at x 50 and the control at 40, the new control is at 60.
        // This applies after cubics and quadratics alike.
        if (curve_) r = {pt_add(p.x, pt_sub(p.x, last_control_.x)), pt_add(p.y, pt_sub(p.y, last_control_.y))};
        if (c.control) {
            const Point2 b = control_point(*c.control, p, e);
            emit_curve(r, b, e, b);
            return;
        }
        // With no control given, the reflected point serves as a quadratic control. It is
        // remembered in turn, so a chain of such commands keeps reflecting. If r is still the
        // start point, the result is a straight segment.
        const Point2 a = raised(p, r);
        const Point2 b = raised(e, r);
        emit_curve(a, b, e, r);
    }

    void arc(const style::ShapeCommand::Arc& c) {
        const Point2 e = end_point(c.end, c.relative);
        // A length can resolve to a negative value, so the radii are taken by magnitude. The
        // horizontal one resolves against the width, the vertical one against the height.
        const float rx = std::fabs(pt_to_f32(resolve_x(c.rx)));
        const float ry = std::fabs(pt_to_f32(resolve_y(c.ry)));
        // The conversion works on box-relative points; the origin is added to each returned
        // segment below. The result may hold lines as well as cubics, and both are recorded.
        const std::vector<svg_path::SvgPathSeg> segments =
            svg_path::arc_to_cubics(c.large, c.cw, {pt_to_f32(current_.x), pt_to_f32(current_.y)}, rx, ry,
                                    c.rotation, {pt_to_f32(e.x), pt_to_f32(e.y)});
        for (const svg_path::SvgPathSeg& segment : segments) {
            if (const auto* l = std::get_if<svg_path::LineTo>(&segment)) {
                canvas_.line_to(ax(pt_from_f32(l->x)), ay(pt_from_f32(l->y)));
            } else if (const auto* k = std::get_if<svg_path::CurveTo>(&segment)) {
                canvas_.curve_to(ax(pt_from_f32(k->x1)), ay(pt_from_f32(k->y1)), ax(pt_from_f32(k->x2)),
                                 ay(pt_from_f32(k->y2)), ax(pt_from_f32(k->x)), ay(pt_from_f32(k->y)));
            }
        }
        // Takes the exact end point instead of the last segment's single-precision one, so
        // rounding does not carry into later relative commands. A Smooth after an arc has no
        // control to reflect.
        current_ = e;
        curve_ = false;
    }

    Canvas& canvas_;
    const ShapeFrame& f_;
    Point2 current_{};
    Point2 subpath_{};
    Point2 last_control_{};
    // True only straight after a Curve or Smooth; last_control_ is stale otherwise.
    bool curve_ = false;
};

}  // namespace

// The empty check comes before start(), so an empty list leaves not even a move on the canvas.
// Otherwise all subpaths are gathered first and clipped together once, with the shape's own fill
// rule.
void clip_to_shape_commands(Canvas& canvas, const ShapeFrame& frame, const style::ShapeFunction& shape) {
    if (shape.commands.empty()) return;
    ShapeInterpreter interpreter(canvas, frame);
    interpreter.start(shape.from);
    for (const style::ShapeCommand& command : shape.commands) interpreter.run(command);
    canvas.clip_path(shape.evenodd);
}

}  // namespace quirewell::paint
