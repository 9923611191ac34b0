/*
 * Turns path data text into absolute move, line, cubic and close segments in one pass from left to
 * right. The parser pulls command letters, numbers and arc flags from a cursor over the text, and
 * carries the current point, the subpath start, the last control point and the previous command
 * from one segment to the next. Arcs go through a helper that appends its curves to the same
 * output vector. A segment is pushed only once its operands have all been read, so stopping at an
 * error leaves whole segments behind.
 */
#include "style/svg_path_data.h"

#include <cmath>
#include <optional>

#include "css_syntax/css_scan.h"

namespace quirewell::style {

namespace {

using Kind = SvgPathSegment::Kind;

// A forward-only cursor over text it does not own, so the text must outlive it. A failed read may
// have moved past separators but stays in front of the character it could not use.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    void skip_separators() {
        while (pos_ < text_.size() && (is_space(text_[pos_]) || text_[pos_] == ',')) ++pos_;
    }
    void skip_space() {
        while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
    }
    bool at_end() {
        skip_space();
        return pos_ >= text_.size();
    }
    std::optional<char> command() {
        // Commas are not skipped here, so path data that opens with one yields no command. Commas
        // after operands are already gone by then, because number_next() consumes them.
        skip_space();
        if (pos_ < text_.size() && css_syntax::is_ascii_alpha(text_[pos_])) return text_[pos_++];
        return std::nullopt;
    }
    // Whether a number may start here (after separators), so an implicit repetition of the command follows.
    bool number_next() {
        skip_separators();
        // The look covers one character only; number() still decides whether a whole number is
        // there.
        if (pos_ >= text_.size()) return false;
        const char c = text_[pos_];
        return css_syntax::is_ascii_digit(c) || c == '.' || c == '-' || c == '+';
    }
    std::optional<float> number() {
        skip_separators();
        // Only the leading part that scans as a number is taken, so "10-5" reads as 10 and then -5
        // without a separator.
        const auto end = css_syntax::scan_number_prefix(text_.substr(pos_));
        if (!end) return std::nullopt;
        const auto v = css_syntax::parse_css_float(text_.substr(pos_, *end));
        if (!v) return std::nullopt;
        pos_ += *end;
        return v;
    }
    // An arc flag: a single "0" or "1", which needs no separator after it.
    std::optional<bool> flag() {
        skip_separators();
        // Exactly one character is consumed, so "0110 5" gives the flags 0 and 1 and leaves 10 and
        // 5 as the end point. number() would swallow the digits together.
        if (pos_ < text_.size() && (text_[pos_] == '0' || text_[pos_] == '1')) return text_[pos_++] == '1';
        return std::nullopt;
    }

private:
    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
    std::string_view text_;
    std::size_t pos_ = 0;
};

struct Point {
    float x = 0, y = 0;
};

// Cubic curves approximating the arc from p0 to p (endpoint parameterisation), one per quarter turn or less.
void append_arc(std::vector<SvgPathSegment>& out, Point p0, float rx, float ry, float rotation_deg, bool large,
                bool sweep, Point p) {
    // With equal end points the ellipse is not determined, and the arc adds no segment.
    if (p0.x == p.x && p0.y == p.y) return;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (rx == 0 || ry == 0) {
        out.push_back({Kind::LineTo, {p.x, p.y, 0, 0, 0, 0}});
        return;
    }
    const double phi = double(rotation_deg) * 3.14159265358979323846 / 180.0;
    const double cos_phi = std::cos(phi), sin_phi = std::sin(phi);
    // Half the chord, turned into the ellipse's own axes with the chord's midpoint as origin. The
    // start is then (x1, y1) and the end (-x1, -y1).
    const double dx = (double(p0.x) - p.x) / 2, dy = (double(p0.y) - p.y) / 2;
    const double x1 = cos_phi * dx + sin_phi * dy, y1 = -sin_phi * dx + cos_phi * dy;
    double rxd = rx, ryd = ry;
    // Above 1 the radii are too small to reach both end points, and both grow by the same factor.
    // For radii of 1 and a chord of 4, x1 is 2 in size, lambda is 4 and the radii become 2.
    const double lambda = (x1 * x1) / (rxd * rxd) + (y1 * y1) / (ryd * ryd);
    if (lambda > 1) {
        rxd *= std::sqrt(lambda);
        ryd *= std::sqrt(lambda);
    }
    const double num = rxd * rxd * ryd * ryd - rxd * rxd * y1 * y1 - ryd * ryd * x1 * x1;
    const double den = rxd * rxd * y1 * y1 + ryd * ryd * x1 * x1;
    // After the radii have been scaled up, num is zero in theory and may round below it; the clamp
    // keeps the square root from giving NaN.
    double k = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
    // Two ellipses pass through both points, and the sign of k picks the centre that fits the two
    // flags.
    if (large == sweep) k = -k;
    const double cx1 = k * rxd * y1 / ryd, cy1 = -k * ryd * x1 / rxd;
    const double cx = cos_phi * cx1 - sin_phi * cy1 + (double(p0.x) + p.x) / 2;
    const double cy = sin_phi * cx1 + cos_phi * cy1 + (double(p0.y) + p.y) / 2;
    auto angle = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double theta1 = angle(1, 0, (x1 - cx1) / rxd, (y1 - cy1) / ryd);
    double delta = angle((x1 - cx1) / rxd, (y1 - cy1) / ryd, (-x1 - cx1) / rxd, (-y1 - cy1) / ryd);
    const double two_pi = 2 * 3.14159265358979323846;
    // The angle comes from atan2 and lies within half a turn either way. Adding or removing a full
    // turn makes its sign follow the sweep flag.
    if (!sweep && delta > 0) delta -= two_pi;
    else if (sweep && delta < 0) delta += two_pi;
    // The small tolerance keeps rounding from adding a piece: a half turn gives 2 curves, not 3.
    const int pieces = std::max(1, int(std::ceil(std::fabs(delta) / (two_pi / 4) - 1e-9)));
    const double step = delta / pieces;
    // Control point distance on the unit circle, about 0.5523 for a quarter turn. It takes the
    // sign of step, so the formulas below serve both directions.
    const double t = 4.0 / 3.0 * std::tan(step / 4);
    double a = theta1;
    // Takes a unit circle point to path coordinates: scale by the radii, rotate, then move to the
    // centre.
    auto map = [&](double ex, double ey) {
        return Point{float(cos_phi * rxd * ex - sin_phi * ryd * ey + cx), float(sin_phi * rxd * ex + cos_phi * ryd * ey + cy)};
    };
    for (int i = 0; i < pieces; ++i) {
        const double b = a + step;
        const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
        const Point c1 = map(ca - t * sa, sa + t * ca);
        const Point c2 = map(cb + t * sb, sb - t * cb);
        // The last piece ends on p itself, so rounding leaves no gap before the next segment.
        const Point e = i + 1 == pieces ? p : map(cb, sb);
        out.push_back({Kind::CurveTo, {c1.x, c1.y, c2.x, c2.y, e.x, e.y}});
        a = b;
    }
}

}  // namespace

std::vector<SvgPathSegment> parse_svg_path_data(std::string_view text) {
    std::vector<SvgPathSegment> out;
    Reader r(text);
    // All points begin at the origin, so a leading "m" reads the same as "M".
    Point current, start, last_control;
    char previous = 0;
    std::optional<char> command = r.command();
    if (!command || (*command != 'M' && *command != 'm')) return out;
    while (command) {
        const char c = *command;
        const bool relative = c >= 'a' && c <= 'z';
        const char upper = relative ? char(c - 'a' + 'A') : c;
        // current is captured by reference, so every operand of a segment must be converted before
        // current is changed.
        auto px = [&](float v) { return relative ? current.x + v : v; };
        auto py = [&](float v) { return relative ? current.y + v : v; };
        bool ok = true;
        bool first = true;
        // One round per operand set; the command letter is not repeated in the text for later
        // rounds.
        do {
            switch (upper) {
                case 'Z':
                    out.push_back({Kind::Close, {}});
                    // A command that follows without a new move continues from the start of the
                    // closed subpath.
                    current = start;
                    break;
                case 'M':
                case 'L': {
                    // Declarators are initialised in order, so x is read before y. Reading both as
                    // function arguments would not guarantee that.
                    const auto x = r.number(), y = r.number();
                    if (!x || !y) { ok = false; break; }
                    const Point p{px(*x), py(*y)};
                    // Later pairs of a move are lines: "M0 0 10 0" gives a move to (0, 0) and a
                    // line to (10, 0).
                    const bool move = upper == 'M' && first;
                    out.push_back({move ? Kind::MoveTo : Kind::LineTo, {p.x, p.y, 0, 0, 0, 0}});
                    current = p;
                    if (move) start = p;
                    break;
                }
                case 'H':
                case 'V': {
                    const auto v = r.number();
                    if (!v) { ok = false; break; }
                    const Point p = upper == 'H' ? Point{px(*v), current.y} : Point{current.x, py(*v)};
                    out.push_back({Kind::LineTo, {p.x, p.y, 0, 0, 0, 0}});
                    current = p;
                    break;
                }
                case 'C':
                case 'S': {
                    Point c1;
                    if (upper == 'C') {
                        const auto x1 = r.number(), y1 = r.number();
                        if (!x1 || !y1) { ok = false; break; }
                        c1 = {px(*x1), py(*y1)};
                    } else {
                        // Clearing this bit upper-cases the letter. After another curve of the
                        // same family the control point is mirrored through the current point:
                        // control (8, 3) and current (10, 0) give (12, -3). Otherwise it is the
                        // current point.
                        const char p = char(previous & ~0x20);
                        c1 = (p == 'C' || p == 'S') ? Point{2 * current.x - last_control.x, 2 * current.y - last_control.y}
                                                    : current;
                    }
                    const auto x2 = r.number(), y2 = r.number(), x = r.number(), y = r.number();
                    if (!x2 || !y2 || !x || !y) { ok = false; break; }
                    const Point c2{px(*x2), py(*y2)}, e{px(*x), py(*y)};
                    out.push_back({Kind::CurveTo, {c1.x, c1.y, c2.x, c2.y, e.x, e.y}});
                    last_control = c2;
                    current = e;
                    break;
                }
                case 'Q':
                case 'T': {
                    Point q;
                    if (upper == 'Q') {
                        const auto x1 = r.number(), y1 = r.number();
                        if (!x1 || !y1) { ok = false; break; }
                        q = {px(*x1), py(*y1)};
                    } else {
                        const char p = char(previous & ~0x20);
                        q = (p == 'Q' || p == 'T') ? Point{2 * current.x - last_control.x, 2 * current.y - last_control.y}
                                                   : current;
                    }
                    const auto x = r.number(), y = r.number();
                    if (!x || !y) { ok = false; break; }
                    const Point e{px(*x), py(*y)};
                    // The cubic's control points lie two thirds of the way from each end to q.
                    // From (0, 0) to (6, 0) with q at (3, 3) they are (2, 2) and (4, 2).
                    const Point c1{current.x + 2.0f / 3.0f * (q.x - current.x), current.y + 2.0f / 3.0f * (q.y - current.y)};
                    const Point c2{e.x + 2.0f / 3.0f * (q.x - e.x), e.y + 2.0f / 3.0f * (q.y - e.y)};
                    out.push_back({Kind::CurveTo, {c1.x, c1.y, c2.x, c2.y, e.x, e.y}});
                    // The quadratic control point is kept, not the cubic ones, because a following
                    // T mirrors it.
                    last_control = q;
                    current = e;
                    break;
                }
                case 'A': {
                    const auto rx = r.number(), ry = r.number(), rot = r.number();
                    const auto large = r.flag(), sweep = r.flag();
                    const auto x = r.number(), y = r.number();
                    if (!rx || !ry || !rot || !large || !sweep || !x || !y) { ok = false; break; }
                    const Point e{px(*x), py(*y)};
                    append_arc(out, current, *rx, *ry, *rot, *large, *sweep, e);
                    current = e;
                    break;
                }
                default:
                    ok = false;
                    break;
            }
            if (!ok) return out;
            // A repeated move counts as a line. The letter keeps its case here, which is why the
            // smooth curves mask it.
            previous = upper == 'M' && !first ? 'L' : c;
            first = false;
        } while (upper != 'Z' && r.number_next());
        if (r.at_end()) break;
        command = r.command();
        if (!command) break;
    }
    return out;
}

}  // namespace quirewell::style
