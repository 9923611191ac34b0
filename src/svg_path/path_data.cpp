/*
 * Turns path data text into move, line, cubic and close segments. parse_svg_path_data gives the
 * text to a PathReader, whose run loop picks the command letter and whose run_command reads
 * argument groups with scan_path_number and scan_flag until a group fails. These share one cursor,
 * so what one reader leaves is where the next begins. The current point, subpath start and last
 * control points live across commands, because relative, smooth and closing commands depend on
 * them. Quadratics and arcs are converted to cubics on the way. The remaining functions map
 * finished segments through a matrix or join two lists.
 */
#include "svg_path/path_data.h"

#include <cmath>
#include <limits>

#include "svg_path/svg_numbers.h"

namespace quirewell::svg_path {
namespace {

bool is_separator(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ','; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Takes a whole run at once, so "10,,20" reads as 10 then 20 with no empty value between.
void skip_separators(std::string_view text, std::size_t& cursor) {
    while (cursor < text.size() && is_separator(text[cursor])) ++cursor;
}

// The large-arc and sweep flags: "0" and "1" are one character each (so "1010" is two flags and 10); anything
// else is a number whose magnitude above 0.5 means true.
std::optional<bool> scan_flag(std::string_view text, std::size_t& cursor) {
    skip_separators(text, cursor);
    // The character is taken without looking at what follows: a flag written "0.7" reads as false
    // and leaves ".7" for the next value. The number path below is reached by text such as "2"
    // (true) or "-0.2" (false).
    if (cursor < text.size() && (text[cursor] == '0' || text[cursor] == '1')) return text[cursor++] == '1';
    const auto v = scan_path_number(text, cursor);
    if (!v) return std::nullopt;
    return std::fabs(*v) > 0.5f;
}

constexpr float kTwoThirds = 0.6666667f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;

// Holds a view of the text, which must outlive the reader. The cursor and output are not reset, so
// one reader serves one run.
class PathReader {
public:
    explicit PathReader(std::string_view text) : text_(text) {}

    std::vector<SvgPathSeg> run() {
        char command = 0;
        while (true) {
            skip_separators(text_, cursor_);
            if (cursor_ >= text_.size()) break;
            const char c = text_[cursor_];
            if (is_ascii_letter(c)) {
                // The letter is remembered even when it names no command. Numbers after such a
                // letter are then stepped over instead of being read by the command before it.
                command = c;
                ++cursor_;
                // A command without arguments runs once per letter; the others read their groups now.
                if (command == 'Z' || command == 'z') {
                    close();
                    continue;
                }
            } else if (command == 0 || command == 'Z' || command == 'z' || !is_command(command)) {
                ++cursor_;  // nothing can use this character: step over it
                continue;
            }
            const std::size_t before = cursor_;
            // Reached with a fresh letter, or with a value character while an earlier command is
            // still in force. In "L 10 # 20 30" the 10 is dropped, "#" is stepped over below, and
            // 20 30 then makes a line.
            if (is_command(command)) run_command(command);
            // Without this step the loop would stay on the same character for good. A letter has
            // already been passed, and the character now under the cursor may be the next command:
            // in "LL 1 2" skipping here would lose the second L.
            if (cursor_ == before && !is_ascii_letter(c)) ++cursor_;  // a stray character where a value was due
        }
        // out_ is a member, so without the move the return would copy the list.
        return std::move(out_);
    }

private:
    // A letter accepted here also needs a case in run_command, or its arguments are stepped over
    // one character at a time. Z is listed, but run handles it before run_command is called.
    static bool is_command(char c) {
        switch (c) {
            case 'M': case 'm': case 'L': case 'l': case 'H': case 'h': case 'V': case 'v': case 'C': case 'c':
            case 'S': case 's': case 'Q': case 'q': case 'T': case 't': case 'A': case 'a': case 'Z': case 'z':
                return true;
            default: return false;
        }
    }

    std::optional<float> num() { return scan_path_number(text_, cursor_); }

    // Reads `n` numbers; false when any is missing (the ones read are consumed and dropped).
    bool read(float* v, int n) {
        for (int i = 0; i < n; ++i) {
            const auto x = num();
            if (!x) return false;
            v[i] = *x;
        }
        return true;
    }

    // The current point returns to the start of the subpath, so a command that follows without a
    // move continues from there. s_ keeps its value for a further close.
    void close() {
        out_.push_back(Close{});
        p_ = s_;
        cubic_ = quad_ = false;
    }

    // Records the second control point and the new current point, but leaves cubic_ and quad_ to
    // the caller, since a curve from Q or T sets them differently from C or S.
    void emit_cubic(PathPoint c1, PathPoint c2, PathPoint e) {
        out_.push_back(CurveTo{c1.x, c1.y, c2.x, c2.y, e.x, e.y});
        c2_ = c2;
        p_ = e;
    }

    // Writes the quadratic as the identical cubic by placing both control points two thirds of the
    // way from an end point to q1. From (0, 0) with q1 (3, 3) to (6, 0) they are (2, 2) and (4,
    // 2). Both must be computed before emit_cubic replaces p_.
    void quadratic(PathPoint q1, PathPoint e) {
        const PathPoint c1{p_.x + (q1.x - p_.x) * kTwoThirds, p_.y + (q1.y - p_.y) * kTwoThirds};
        const PathPoint c2{e.x + (q1.x - e.x) * kTwoThirds, e.y + (q1.y - e.y) * kTwoThirds};
        emit_cubic(c1, c2, e);
        q_ = q1;
        // Both flags are set: a following T mirrors q_, while a following S mirrors the second
        // control point of the cubic written here.
        cubic_ = quad_ = true;
    }

    // Repeats the command for as many complete groups as follow and returns at the first value
    // that does not read. State changes after a group has been read in full, so a broken group
    // leaves the current point alone.
    void run_command(char command) {
        const bool rel = command >= 'a' && command <= 'z';
        const char upper = rel ? char(command - 'a' + 'A') : command;
        float v[7];
        bool first = true;
        while (true) {
            // Taken once per group, so the control points and end point of a relative curve are
            // offsets from the point where that curve starts. Absolute commands add (0, 0).
            const PathPoint base = rel ? p_ : PathPoint{};
            switch (upper) {
                case 'M': {
                    if (!read(v, 2)) return;
                    const PathPoint pt{base.x + v[0], base.y + v[1]};
                    // Later pairs of the same move are lines and do not shift the subpath start:
                    // "M 0 0 10 0 10 10" gives one MoveTo and two LineTo, and a close returns to
                    // (0, 0).
                    if (first) {
                        out_.push_back(MoveTo{pt.x, pt.y});
                        s_ = pt;
                    } else {
                        out_.push_back(LineTo{pt.x, pt.y});
                    }
                    p_ = pt;
                    cubic_ = quad_ = false;
                    break;
                }
                case 'L': {
                    if (!read(v, 2)) return;
                    p_ = {base.x + v[0], base.y + v[1]};
                    out_.push_back(LineTo{p_.x, p_.y});
                    cubic_ = quad_ = false;
                    break;
                }
                case 'H': {
                    if (!read(v, 1)) return;
                    p_.x = base.x + v[0];
                    out_.push_back(LineTo{p_.x, p_.y});
                    cubic_ = quad_ = false;
                    break;
                }
                case 'V': {
                    if (!read(v, 1)) return;
                    p_.y = base.y + v[0];
                    out_.push_back(LineTo{p_.x, p_.y});
                    cubic_ = quad_ = false;
                    break;
                }
                case 'C': {
                    if (!read(v, 6)) return;
                    emit_cubic({base.x + v[0], base.y + v[1]}, {base.x + v[2], base.y + v[3]},
                               {base.x + v[4], base.y + v[5]});
                    cubic_ = true;
                    quad_ = false;
                    break;
                }
                case 'S': {
                    if (!read(v, 4)) return;
                    // Mirrors the previous second control point through the current point so the
                    // curves join smoothly. With p_ at (10, 0) and c2_ at (8, 3) the result is
                    // (12, -3). After a non-cubic segment the current point itself is used.
                    const PathPoint r = cubic_ ? PathPoint{2.0f * p_.x - c2_.x, 2.0f * p_.y - c2_.y} : p_;
                    emit_cubic(r, {base.x + v[0], base.y + v[1]}, {base.x + v[2], base.y + v[3]});
                    cubic_ = true;
                    quad_ = false;
                    break;
                }
                case 'Q': {
                    if (!read(v, 4)) return;
                    quadratic({base.x + v[0], base.y + v[1]}, {base.x + v[2], base.y + v[3]});
                    break;
                }
                case 'T': {
                    if (!read(v, 2)) return;
                    // quadratic stores this computed point in q_, so in a chain of T commands each
                    // one mirrors the point derived for the one before.
                    const PathPoint q1 = quad_ ? PathPoint{2.0f * p_.x - q_.x, 2.0f * p_.y - q_.y} : p_;
                    quadratic(q1, {base.x + v[0], base.y + v[1]});
                    break;
                }
                case 'A': {
                    if (!read(v, 3)) return;
                    // The flags need scan_flag because a number read would take "1010" as a single
                    // value. The end point follows them in v[3] and v[4].
                    const auto large = scan_flag(text_, cursor_);
                    if (!large) return;
                    const auto sweep = scan_flag(text_, cursor_);
                    if (!sweep) return;
                    if (!read(v + 3, 2)) return;
                    const PathPoint e{base.x + v[3], base.y + v[4]};
                    std::vector<SvgPathSeg> arc = arc_to_cubics(*large, *sweep, p_, v[0], v[1], v[2], e);
                    cubic_ = false;
                    // arc_to_cubics returns at least one segment, so back() is valid. The control
                    // point must be copied out before append_path_segments empties arc. An arc
                    // reduced to a line leaves cubic_ false.
                    if (const auto* last = std::get_if<CurveTo>(&arc.back())) {
                        c2_ = {last->x2, last->y2};
                        cubic_ = true;
                    }
                    append_path_segments(out_, std::move(arc));
                    // Uses the end point as written, not the computed one, so rounding in the arc
                    // does not carry into later relative commands.
                    p_ = e;
                    quad_ = false;
                    break;
                }
                default: return;
            }
            first = false;
        }
    }

    std::string_view text_;
    std::size_t cursor_ = 0;
    std::vector<SvgPathSeg> out_;
    PathPoint p_;        // current point
    PathPoint s_;        // start of the subpath
    PathPoint c2_;       // last cubic's second control point
    PathPoint q_;        // last quadratic control point
    bool cubic_ = false;  // the last segment emitted was a cubic
    bool quad_ = false;   // the last command was Q or T
};

}  // namespace

// Finds the extent of the number here and leaves its value to parse_svg_number. An "e" after
// digits is taken into the run whether or not exponent digits follow. The words inf and nan are
// not scanned, though "1e99" still yields an infinity.
std::optional<float> scan_path_number(std::string_view text, std::size_t& cursor) {
    skip_separators(text, cursor);
    if (cursor >= text.size()) return std::nullopt;
    const std::size_t start = cursor;
    std::size_t i = cursor;
    if (text[i] == '+' || text[i] == '-') ++i;
    std::size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    }
    if (digits == 0) {
        // Gives back a lone sign or dot, so the caller sees no progress and can step over it.
        cursor = start;
        return std::nullopt;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        while (i < text.size() && is_digit(text[i])) ++i;
    }
    cursor = i;
    return parse_svg_number(text.substr(start, i - start));
}

std::vector<SvgPathSeg> parse_svg_path_data(std::string_view text) { return PathReader(text).run(); }

std::vector<SvgPathSeg> arc_to_cubics(bool large_arc, bool sweep, PathPoint start, float rx, float ry,
                                      float x_axis_rotation_degrees, PathPoint end) {
    std::vector<SvgPathSeg> out;
    // A zero radius would be divided by below, and equal end points leave no chord to place a
    // centre from.
    if (rx == 0.0f || ry == 0.0f || (start.x == end.x && start.y == end.y)) {
        out.push_back(LineTo{end.x, end.y});
        return out;
    }
    const SinCos phi = svg_sin_cos_degrees(x_axis_rotation_degrees);
    const float dx = (start.x - end.x) * 0.5f;
    const float dy = (start.y - end.y) * 0.5f;
    // Half the chord, turned into the ellipse's own axes, where the ellipse is upright and centred
    // maths applies.
    const float x1p = phi.cos * dx + phi.sin * dy;
    const float y1p = -phi.sin * dx + phi.cos * dy;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    // Above 1 the chord is too long for the radii. From (0, 0) to (40, 0) with radii 10, x1p is
    // -20 and lambda is 400 / 100 = 4, so both radii double to 20.
    const float lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    const bool scaled = lambda > 1.0f;
    if (scaled) {
        const float s = std::sqrt(lambda);
        rx *= s;
        ry *= s;
    }
    const float rx2 = rx * rx, ry2 = ry * ry;
    const float den = rx2 * (y1p * y1p) + ry2 * (x1p * x1p);
    float k = 0.0f;
    // Radii scaled up to the chord put the centre exactly on the chord's midpoint (k = 0). Computing k from the
    // scaled radii in single precision leaves a residue of the cancelled terms that moves the centre visibly (by
    // up to a few hundredths of a unit on a 40-unit arc), so it is not computed then.
    if (den != 0.0f && !scaled) {
        // Rounding can push q slightly below zero when the chord nearly spans the ellipse, hence
        // the clamp before the root. The flags then choose between the two possible centres: from
        // (0, 0) to (10, 10) with radii 10, q is 1, and the centre is (0, 10) for differing flags
        // and (10, 0) for equal ones.
        const float q = (rx2 * ry2 - rx2 * (y1p * y1p) - ry2 * (x1p * x1p)) / den;
        k = std::sqrt(q > 0.0f ? q : 0.0f);
        if (large_arc == sweep) k = -k;
    }
    const float cxp = k * rx * y1p / ry;
    const float cyp = -k * ry * x1p / rx;
    const float cx = phi.cos * cxp - phi.sin * cyp + (start.x + end.x) / 2.0f;
    const float cy = phi.sin * cxp + phi.cos * cyp + (start.y + end.y) / 2.0f;
    const float ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
    const float vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
    const float theta1 = float(std::atan2(double(uy), double(ux)));
    // atan2 gives the shorter way round. The sweep flag fixes the sign, so a delta of -1 with
    // sweep set becomes about 5.28, which takes four segments.
    float delta = float(std::atan2(double(ux * vy - uy * vx), double(ux * vx + uy * vy)));
    if (sweep && delta < 0.0f) delta += kTwoPi;
    if (!sweep && delta > 0.0f) delta -= kTwoPi;
    const float turns = std::ceil(std::fabs(delta) / kHalfPi);
    // Saturating conversion; a NaN angle counts as one segment.
    int n = !(turns >= 1.0f) ? 1 : (turns > 4.0f ? 4 : int(turns));
    const float step = delta / float(n);
    // Control point distance for a cubic that follows a unit circle over step, about 0.5523 for a
    // quarter turn. It carries the sign of step, so the handles also point the right way when the
    // angle decreases.
    const float t = float(std::tan(double(step / 4.0f))) * 1.3333334f;
    // Takes a point of the unit circle to the ellipse: scale by the radii, rotate, then move to
    // the centre.
    const auto place = [&](float ux_, float uy_) {
        const float x = rx * ux_, y = ry * uy_;
        return PathPoint{phi.cos * x - phi.sin * y + cx, phi.sin * x + phi.cos * y + cy};
    };
    out.reserve(std::size_t(n));
    float a = theta1;
    for (int i = 0; i < n; ++i) {
        const float b = a + step;
        const float ca = float(std::cos(double(a))), sa = float(std::sin(double(a)));
        const float cb = float(std::cos(double(b))), sb = float(std::sin(double(b)));
        const PathPoint p1 = place(ca - t * sa, sa + t * ca);
        const PathPoint p2 = place(cb + t * sb, sb - t * cb);
        const PathPoint p3 = place(cb, sb);
        out.push_back(CurveTo{p1.x, p1.y, p2.x, p2.y, p3.x, p3.y});
        a += step;
    }
    return out;
}

std::vector<SvgPathSeg> transform_path_segments(const std::vector<SvgPathSeg>& segments, const core::Matrix& m) {
    std::vector<SvgPathSeg> out;
    out.reserve(segments.size());
    const auto map = [&](float& x, float& y) {
        // Both results are computed before either is stored, because ny still needs the old x.
        const float nx = m.a * x + m.c * y + m.e;
        const float ny = m.b * x + m.d * y + m.f;
        x = nx;
        y = ny;
    };
    // Iterates by value, so the mapping changes the copy and leaves the input list as it was.
    for (SvgPathSeg seg : segments) {
        if (auto* p = std::get_if<MoveTo>(&seg)) {
            map(p->x, p->y);
        } else if (auto* l = std::get_if<LineTo>(&seg)) {
            map(l->x, l->y);
        } else if (auto* c = std::get_if<CurveTo>(&seg)) {
            map(c->x1, c->y1);
            map(c->x2, c->y2);
            map(c->x, c->y);
        }
        out.push_back(seg);
    }
    return out;
}

// An empty destination takes over the source's storage instead of copying. The source ends up
// empty in both cases, and the two must be different vectors.
void append_path_segments(std::vector<SvgPathSeg>& destination, std::vector<SvgPathSeg>&& source) {
    if (destination.empty()) {
        destination = std::move(source);
    } else {
        destination.insert(destination.end(), source.begin(), source.end());
    }
    source.clear();
}

}  // namespace quirewell::svg_path
