/*
 * Finds the stretches where glyph ink crosses an underline, so that the line can be interrupted
 * there. The text is split into font runs, each run is shaped whole or character by character, and
 * every glyph outline is reduced to the leftmost and rightmost ink within a thin horizontal band.
 * These raw gaps are then widened, cut to the line's width and merged. Horizontal positions count
 * from the start of the text and vertical ones grow downwards from the baseline. The pen must move
 * on past text that yields no gap too, or all later gaps would shift.
 */
#include "paint/skip_ink.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "core/text.h"
#include "font/fallback.h"
#include "font/registry.h"
#include "font/measure.h"

namespace quirewell::paint {

using core::Pt;

namespace {

// kTiny decides when a coefficient counts as zero and when a bisection has converged. kTouch is a
// hundred times wider: it joins curve parameters that nearly coincide and accepts a stretch end
// that lies on an edge line.
constexpr double kTiny = 1e-12;
constexpr double kTouch = 1e-10;

sfnt::RunFlags flags_of(const core::TextStyle& style) {
    return {style.kerning ? sfnt::Kerning::On : sfnt::Kerning::Off,
            style.standard_ligatures ? sfnt::Ligatures::On : sfnt::Ligatures::Off};
}

// n font units at size_m thousandths per `upem` units, rounded to whole thousandths, halves away from zero.
std::int64_t scaled_units(std::int32_t n, std::int64_t size_m, std::int64_t upem) {
    // The product is formed in 128 bits so that it cannot overflow. Rounding works on the
    // magnitude and the sign is put back afterwards, because integer division cuts towards zero: 3
    // / 2 gives 2 and -3 / 2 gives -2.
    const core::Int128 p = core::Int128(n) * size_m;
    const core::Int128 a = p < 0 ? -p : p;
    const core::Int128 q = (a * 2 + upem) / (upem * 2);
    return std::int64_t(p < 0 ? -q : q);
}

struct InkPoint {
    double x, y;
};

// The ink extent of one glyph: the x of every crossing with an edge line and of every point inside the band.
class Extent {
public:
    Extent(double top, double bottom) : top_(top), bottom_(bottom) {}

    void fold(double x) {
        // An infinite bound would make found() false and lose the whole gap of the glyph, so such
        // values are dropped one by one.
        if (!std::isfinite(x)) return;
        lo_ = std::min(lo_, x);
        hi_ = std::max(hi_, x);
    }
    // Points exactly on an edge are left out here; the crossing tests pick them up where a segment
    // meets the edge.
    bool inside(const InkPoint& p) const { return top_ < p.y && p.y < bottom_; }
    // A single x is not enough: ink that only touches the band at one position has hi equal to lo
    // and makes no gap.
    bool found() const { return std::isfinite(lo_) && std::isfinite(hi_) && hi_ > lo_; }
    double lo() const { return lo_; }
    double hi() const { return hi_; }

    // One segment given by its points (2, 3 or 4 of them: line, quadratic, cubic).
    void segment(std::span<const InkPoint> p) {
        double min_y = p[0].y, max_y = p[0].y;
        for (const InkPoint& q : p) {
            min_y = std::min(min_y, q.y);
            max_y = std::max(max_y, q.y);
        }
        // A Bezier curve stays within the hull of its points, so a segment whose points all lie
        // above or all below the band cannot reach it.
        if (max_y < top_ || min_y > bottom_) return;
        for (const double c : {top_, bottom_}) {
            if (p.size() == 2) line_crossings(p[0], p[1], c);
            else if (p.size() == 3) quad_crossings(p[0], p[1], p[2], c);
            else cubic_crossings(p[0], p[1], p[2], p[3], c);
        }
        // This catches segments that lie wholly inside the band and cross neither edge. Control
        // points are folded as well, so a curve's extent may come out a little wider than its ink.
        for (const InkPoint& q : p)
            if (inside(q)) fold(q.x);
    }

private:
    void line_crossings(InkPoint a, InkPoint b, double c) {
        const double dy = b.y - a.y;
        // A level line has no single crossing and would divide by almost zero; its end points are
        // folded by segment() if they lie inside the band.
        if (std::fabs(dy) <= kTiny) return;
        const double t = (c - a.y) / dy;
        // The end t = 1 is excluded because the following segment counts the shared point as its t
        // = 0. From (10, -2) to (14, 2) with the edge at 1, t is 0.75 and x is 13.
        if (t >= 0.0 && t < 1.0) fold(a.x + t * (b.x - a.x));
    }

    void quad_crossings(InkPoint p0, InkPoint pc, InkPoint p2, double c) {
        // Solves a t^2 + b t + d = 0 for the height above the edge line. With heights 0, 2, 0 and
        // the edge at 0.75, a = -4, b = 4 and d = -0.75, which gives t = 0.75 and t = 0.25.
        const double a = p0.y - 2.0 * pc.y + p2.y;
        const double b = 2.0 * (pc.y - p0.y);
        const double d = p0.y - c;
        const auto at = [&](double t) {
            if (!(t >= 0.0 && t < 1.0)) return;
            const double u = 1.0 - t;
            fold(u * u * p0.x + 2.0 * u * t * pc.x + t * t * p2.x);
        };
        if (std::fabs(a) > kTiny) {
            const double disc = b * b - 4.0 * a * d;
            if (disc >= 0.0) {
                const double s = std::sqrt(disc);
                at((-b - s) / (2.0 * a));
                at((s - b) / (2.0 * a));
            }
        } else if (std::fabs(b) > kTiny) {
            // Without a square term the height changes linearly with t, and the quadratic formula
            // would divide by almost zero.
            at(-d / b);
        }
    }

    void cubic_crossings(InkPoint p0, InkPoint p1, InkPoint p2, InkPoint p3, double c) {
        // Power-basis coefficients of the height, without the constant term, since they serve only
        // to find the turning points through the derivative 3A t^2 + 2B t + C.
        const double A = -p0.y + 3.0 * p1.y - 3.0 * p2.y + p3.y;
        const double B = 3.0 * p0.y - 6.0 * p1.y + 3.0 * p2.y;
        const double C = 3.0 * p1.y - 3.0 * p0.y;
        const auto f = [&](double t) {
            const double u = 1.0 - t;
            return u * u * u * p0.y + 3.0 * u * u * t * p1.y + 3.0 * u * t * t * p2.y + t * t * t * p3.y - c;
        };
        const auto x_at = [&](double t) {
            const double u = 1.0 - t;
            return u * u * u * p0.x + 3.0 * u * u * t * p1.x + 3.0 * u * t * t * p2.x + t * t * t * p3.x;
        };
        double breaks[4];
        std::size_t n = 0;
        const auto candidate = [&](double t) {
            if (t >= 0.0 && t < 1.0) breaks[n++] = t;
        };
        if (std::fabs(A) <= kTiny) {
            if (std::fabs(B) > kTiny) candidate(-C / (2.0 * B));
        } else {
            const double D = 4.0 * B * B - 12.0 * A * C;
            if (D >= 0.0) {
                const double s = std::sqrt(D);
                candidate((-2.0 * B - s) / (6.0 * A));
                candidate((-2.0 * B + s) / (6.0 * A));
            }
        }
        // The ends and up to two turning points cut the curve into stretches on which the height
        // only rises or only falls, so each stretch holds at most one crossing.
        double sorted[4] = {0.0, 1.0, 0.0, 0.0};
        std::size_t m = 2;
        for (std::size_t i = 0; i < n; ++i) sorted[m++] = breaks[i];
        std::sort(sorted, sorted + m);
        double kept[4];
        std::size_t k = 0;
        for (std::size_t i = 0; i < m; ++i)
            if (k == 0 || sorted[i] - kept[k - 1] > kTouch) kept[k++] = sorted[i];
        for (std::size_t i = 0; i + 1 < k; ++i) {
            const double ta = kept[i], tb = kept[i + 1];
            const double fa = f(ta), fb = f(tb);
            // A curve that just touches the edge at a turning point shows no change of sign, so
            // ends lying on the edge are checked before the signs are compared.
            if (ta < 1.0 && std::fabs(fa) <= kTouch) {
                fold(x_at(ta));
            } else if (tb < 1.0 && std::fabs(fb) <= kTouch) {
                fold(x_at(tb));
            } else if (std::signbit(fa) != std::signbit(fb)) {
                double lo = ta, hi = tb;
                double root = std::numeric_limits<double>::quiet_NaN();
                // Bisection keeps the half whose ends differ in sign; 48 halvings shrink the
                // stretch to less than 1e-14.
                for (int step = 0; step < 48; ++step) {
                    const double mid = (lo + hi) * 0.5;
                    const double fm = f(mid);
                    if (std::fabs(fm) <= kTiny) {
                        root = mid;
                        break;
                    }
                    if (std::signbit(fm) != std::signbit(f(lo))) hi = mid;
                    else lo = mid;
                }
                // NaN means that no midpoint came close enough to zero; the middle of the last,
                // tiny interval is then taken.
                if (std::isnan(root)) root = (lo + hi) * 0.5;
                if (root < 1.0) fold(x_at(root));
            }
        }
    }

    double top_, bottom_;
    // The reversed infinities stand for an empty extent: the first folded x replaces both.
    double lo_ = std::numeric_limits<double>::infinity();
    double hi_ = -std::numeric_limits<double>::infinity();
};

// A face with an italic angle of its own is not slanted again, and there is no skew when synthesis
// is switched off or the face is unknown.
float skew_of_face(const core::TextStyle& style, const font::RegisteredFont* font) {
    if (style.font_style.kind == core::FontStyleKind::Normal || !style.font_synthesis || style.no_synthetic_italic ||
        font == nullptr || font->face.italic_angle != 0)
        return 0.0f;
    return oblique_skew(style);
}

}  // namespace

// Appends at most one gap per glyph, from its leftmost to its rightmost ink in the band, so the
// space between two stems of one glyph is covered as well. Gaps already in the vector are kept,
// which lets the caller collect several runs into it.
void compute_decoration_gaps(std::vector<DecorationGap>& gaps, std::span<const font::ShapedGlyph> glyphs,
                             Pt font_size, Pt pen_x, Pt band_top, Pt band_bottom, Pt bold_stroke_width, float skew) {
    const float size32 = core::pt_to_f32(font_size);
    const std::int64_t size_m = font_size.thousandths();
    const double top = double(core::pt_to_f32(band_top));
    const double bottom = double(core::pt_to_f32(band_bottom));
    const double k = double(skew);
    const Pt half_stroke = core::pt_from_f32(core::pt_to_f32(bold_stroke_width) * 0.5f);
    Pt px, py;
    for (const font::ShapedGlyph& glyph : glyphs) {
        // Replaces a zero em size, which would otherwise be a divisor below.
        const std::int64_t upem = glyph.units_per_em == 0 ? 1 : glyph.units_per_em;
        // Offsets and advances are rounded to thousandths one glyph at a time, so the pen adds up
        // rounded values, while outline points are scaled in double precision.
        const auto L = [&](std::int32_t n) { return core::pt_from_milli(scaled_units(n, size_m, upem)); };
        const double ox = double(core::pt_to_f32(pen_x + px + L(glyph.x_offset)));
        // Font units grow upwards and the band is measured downwards, hence the change of sign
        // here and in map.
        const double oy = double(core::pt_to_f32(-(py + L(glyph.y_offset))));
        const double s = double(size32) / double(upem);
        const auto map = [&](float gx, float gy) {
            // The skew moves a point sideways in proportion to its height: at size 10 with 1000
            // units per em and a skew of 0.25, the point (200, -100) lands 1.75 to the right of
            // the origin and 1 below the baseline.
            return InkPoint{(double(gx) + k * double(gy)) * s + ox, oy - double(gy) * s};
        };
        Extent extent(top, bottom);
        // Before its first move a glyph's current point is the origin of the gap space.
        InkPoint current{0.0, 0.0};
        InkPoint start = current;
        for (const sfnt_outline::OutlineSegment& segment : glyph.outline) {
            if (const auto* m = std::get_if<sfnt_outline::MoveTo>(&segment)) {
                current = start = map(m->x, m->y);
            } else if (const auto* l = std::get_if<sfnt_outline::LineTo>(&segment)) {
                const InkPoint pts[2] = {current, map(l->x, l->y)};
                extent.segment(pts);
                current = pts[1];
            } else if (const auto* q = std::get_if<sfnt_outline::QuadTo>(&segment)) {
                const InkPoint pts[3] = {current, map(q->cx, q->cy), map(q->x, q->y)};
                extent.segment(pts);
                current = pts[2];
            } else if (const auto* c = std::get_if<sfnt_outline::CurveTo>(&segment)) {
                const InkPoint pts[4] = {current, map(c->c1x, c->c1y), map(c->c2x, c->c2y), map(c->x, c->y)};
                extent.segment(pts);
                current = pts[3];
            } else {
                // Closing a contour draws a real edge back to its start, and that edge may cross
                // the band like any other.
                const InkPoint pts[2] = {current, start};
                extent.segment(pts);
                current = start;
            }
        }
        if (extent.found()) {
            // A synthetic bold stroke is centred on the outline, so it adds half its width on each
            // side.
            gaps.push_back({core::pt_from_f32(float(extent.lo())) - half_stroke,
                            core::pt_from_f32(float(extent.hi())) + half_stroke});
        }
        // The pen moves whether or not the glyph had ink in the band.
        px = px + L(glyph.x_advance);
        py = py + L(glyph.y_advance);
    }
}

// Both ends of each range are included.
bool is_cjk_char(char32_t c) {
    static constexpr std::pair<char32_t, char32_t> kRanges[] = {
        {0x2E80, 0x2FFF}, {0x3000, 0x303F}, {0x3040, 0x30FF}, {0x3100, 0x312F},   {0x31A0, 0x31BF},
        {0x31F0, 0x31FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xAC00, 0xD7AF},   {0xF900, 0xFAFF},
        {0xFE30, 0xFE4F}, {0xFF00, 0xFFEF}, {0x20000, 0x2FA1F}, {0x30000, 0x3134F},
    };
    for (const auto& [first, last] : kRanges)
        if (c >= first && c <= last) return true;
    return false;
}

Pt half_thickness(Pt t) { return core::pt_from_f32(core::pt_to_f32(t) * 0.5f); }

// The band is the line's own thickness less 0.375 pt at the top and bottom, so ink that barely
// grazes the line opens no gap. For u = 2 and t = 1 it runs from 1.875 to 2.125; at a thickness of
// 0.75 or less nothing is left, and collect_underline_gaps returns no gaps.
std::pair<Pt, Pt> underline_ink_band(Pt u, Pt t) {
    const Pt half = half_thickness(t);
    const Pt pad = core::pt_from_milli(375);
    return {u - half + pad, u + half - pad};
}

float oblique_skew(const core::TextStyle& style) {
    if (style.font_style.kind == core::FontStyleKind::Normal) return 0.0f;
    if (style.font_style.kind != core::FontStyleKind::Oblique) return 0.25f;
    // The angle is stored in hundredths of a degree, so 1400 means 14 degrees and a skew of about
    // 0.249. The clamp keeps the tangent away from its pole at 90 degrees.
    const float degrees = std::clamp(float(style.font_style.oblique_angle) / 100.0f, -89.0f, 89.0f);
    return float(std::tan(double(degrees * 0.017453292f)));
}

std::vector<DecorationGap> clean_underline_gaps(std::vector<DecorationGap> gaps, Pt width, Pt t) {
    // Each gap grows by the line's thickness on both sides, by 9.75 pt at most. With t = 1 and a
    // wide enough line, 3 to 5 and 6.5 to 8 become 2 to 6 and 5.5 to 9, which merge into 2 to 9.
    const Pt pad = core::pt_min(t, core::pt_from_milli(9750));
    std::vector<DecorationGap> kept;
    kept.reserve(gaps.size());
    for (const DecorationGap& g : gaps) {
        const DecorationGap wide{core::pt_max(g.start - pad, Pt{}), core::pt_min(g.end + pad, width)};
        // Gaps that lie wholly outside the line are empty or reversed after the cut and drop out
        // here.
        if (wide.start < wide.end) kept.push_back(wide);
    }
    std::sort(kept.begin(), kept.end(), [](const DecorationGap& a, const DecorationGap& b) { return a.start < b.start; });
    std::vector<DecorationGap> merged;
    merged.reserve(kept.size());
    for (const DecorationGap& g : kept) {
        // Looking only at the last merged gap is enough because the gaps are sorted by start. The
        // larger end is kept, since a later gap may end inside an earlier one.
        if (!merged.empty() && merged.back().end >= g.start) {
            merged.back().end = core::pt_max(merged.back().end, g.end);
        } else {
            merged.push_back(g);
        }
    }
    return merged;
}

std::vector<DecorationGap> collect_underline_gaps(const core::TextStyle& style, const paint::TextFonts& fonts,
                                                  std::string_view text, Pt width, Pt u, Pt t) {
    const auto [top, bottom] = underline_ink_band(u, t);
    // Vertical text, an empty band and a skip-ink value of 1 give no gaps. A value of 0 lets the
    // line run through CJK characters, and other values treat them like the rest.
    if (t <= Pt{} || text.empty() || !(top < bottom) || style.text_decoration_skip_ink == 1 ||
        style.writing_mode != core::WritingMode::HorizontalTb)
        return {};

    const font::FontRegistry& registry = fonts.registry();
    const std::vector<font::FontRun> runs = fonts.font_runs(style, text);
    // Characters left in the whole text, not just in the run, because only the very last one goes
    // without letter and word spacing.
    std::size_t remaining = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += core::decode_utf8_at(text, pos).length) ++remaining;

    const sfnt::RunFlags flags = flags_of(style);
    const bool bold_wanted = style.font_weight >= 700 && style.font_synthesis && !style.no_synthetic_bold;
    // Text of 9 pt and below is not stroked: the stroke would fill its counters.
    const bool stroke_allowed = style.font_size > Pt::from_int(9);
    const Pt bold_stroke = paint::synthetic_bold_stroke_width(style.font_size);
    const bool spaced = style.letter_spacing != Pt{} || style.word_spacing != Pt{};
    const bool spare_cjk = style.text_decoration_skip_ink == 0;

    std::vector<DecorationGap> gaps;
    Pt pen;
    for (const font::FontRun& run : runs) {
        const font::RegisteredFont* font = registry.lookup(*run.font);
        const Pt stroke =
            bold_wanted && stroke_allowed && font != nullptr && font->face.weight_class < 700 ? bold_stroke : Pt{};
        const float skew = skew_of_face(style, font);
        // Spacing forces single characters, since the advances from shaping a whole run do not
        // contain it. A run with a CJK character to spare is split too, so that this character can
        // be passed over.
        bool by_char = spaced;
        if (!by_char && spare_cjk) {
            for (std::size_t pos = 0; pos < run.text.size();) {
                const core::DecodedChar d = core::decode_utf8_at(run.text, pos);
                if (is_cjk_char(d.code_point)) {
                    by_char = true;
                    break;
                }
                pos += d.length;
            }
        }
        // Shaping the run as a whole keeps kerning and ligatures that join neighbouring
        // characters. If shaping yields nothing, the run has no gaps but its measured width still
        // moves the pen.
        if (!by_char) {
            if (auto glyphs = font::shape_run_to_glyphs(registry, *run.font, run.text, flags))
                compute_decoration_gaps(gaps, *glyphs, style.font_size, pen, top, bottom, stroke, skew);
            pen = pen + font::measure_text_width_fast_first(registry, *run.font, style.font_size, run.text, flags);
            std::size_t count = 0;
            for (std::size_t pos = 0; pos < run.text.size(); pos += core::decode_utf8_at(run.text, pos).length) ++count;
            // The minimum keeps the unsigned count from wrapping below zero.
            remaining -= std::min(remaining, count);
            continue;
        }
        for (std::size_t pos = 0; pos < run.text.size();) {
            const core::DecodedChar d = core::decode_utf8_at(run.text, pos);
            const std::string_view ch = std::string_view(run.text).substr(pos, d.length);
            pos += d.length;
            // A spared CJK character adds no gap, yet its advance still counts below.
            if (!(spare_cjk && is_cjk_char(d.code_point))) {
                if (auto glyphs = font::shape_run_to_glyphs(registry, *run.font, ch, flags))
                    compute_decoration_gaps(gaps, *glyphs, style.font_size, pen, top, bottom, stroke, skew);
            }
            Pt advance = font::measure_text_width_fast_first(registry, *run.font, style.font_size, ch, flags);
            // For two characters with a letter spacing of 1, the first sees remaining = 2 and gets
            // the extra 1, while the second sees 1 and gets none.
            if (remaining >= 2) {
                advance = advance + style.letter_spacing;
                if (d.code_point == U' ') advance = advance + style.word_spacing;
            }
            if (remaining > 0) --remaining;
            pen = pen + advance;
        }
    }
    return clean_underline_gaps(std::move(gaps), width, t);
}

}  // namespace quirewell::paint
