/*
 * Turns one glyph of a font into move, line, curve and close segments plus an integer bounding
 * box. TrueType glyphs are first gathered as points and contour ends in a scratch object, with
 * composites appending their components recursively, and only a complete glyph is converted to
 * segments. CFF and CFF2 glyphs instead stream through a sink straight into the segment list while
 * they are interpreted. Both routes end in the same range check on the box.
 */
#include "sfnt_outline/outline.h"

#include <algorithm>
#include <cmath>

#include "sfnt_cff/charstring.h"
#include "sfnt_outline/limits.h"

namespace quirewell::sfnt_outline {

namespace {

using sfnt::BeBytes;

// Declared early because composite glyphs read their components through it.
bool read_glyph(const TrueTypeGlyphTables& t, std::uint16_t glyph, std::uint32_t depth, GlyphOutlineScratch& s);

// Appends the contours of a simple glyph with `n` contours; false when the glyph is malformed. A glyph whose last
// contour ends at point 0 counts as having no contours.
bool read_simple_glyph(BeBytes d, std::size_t n, GlyphOutlineScratch& s) {
    // The first 10 bytes are the contour count and the stored box; the last point number of each
    // contour follows.
    if (!d.fits(10, 2 * n)) return false;
    // Strictly rising ends give every contour at least one point and make the last end the highest
    // point number.
    for (std::size_t k = 1; k < n; ++k) {
        if (d.u16(10 + 2 * k) <= d.u16(10 + 2 * (k - 1))) return false;
    }
    const std::size_t last_end = d.u16(10 + 2 * (n - 1));
    if (last_end == 0xFFFF) return false;
    if (last_end == 0) return true;
    if (!d.fits(10 + 2 * n, 2)) return false;
    const std::size_t instructions = d.u16(10 + 2 * n);
    // Skips the header, the n ends, the length word and the instructions: with 2 contours and 6
    // instruction bytes, flags start at 12 + 4 + 6 = 22.
    std::size_t at = 12 + 2 * n + instructions;
    if (at > d.size()) return false;
    const std::size_t points = last_end + 1;
    std::vector<std::uint8_t>& flags = s.flags;
    flags.clear();
    while (flags.size() < points) {
        if (!d.fits(at, 1)) return false;
        const std::uint8_t f = d.u8(at++);
        std::size_t repeat = 1;
        // A repeat count covers further points with the same flags: 0x09 followed by 3 describes
        // four points. A run past the point count fails below.
        if (f & 0x08) {
            if (!d.fits(at, 1)) return false;
            repeat += d.u8(at++);
        }
        if (repeat > points - flags.size()) return false;
        flags.insert(flags.end(), repeat, f);
    }
    // Points go after those of components already read, so nothing here may assume that the array
    // starts empty.
    const std::size_t base = s.points.size();
    s.points.resize(base + points);
    ContourPoint* out = s.points.data() + base;
    // All x deltas are stored before the first y delta, so the second pass carries on from where
    // the first left the read position.
    for (int axis = 0; axis < 2; ++axis) {
        const std::uint8_t short_bit = axis == 0 ? 0x02 : 0x04, same_bit = axis == 0 ? 0x10 : 0x20;
        std::int32_t value = 0;
        for (std::size_t p = 0; p < points; ++p) {
            const std::uint8_t f = flags[p];
            // A short delta is one unsigned byte whose sign comes from same_bit. Without the short
            // bit, same_bit means the coordinate is unchanged and no bytes are stored; otherwise a
            // signed 16-bit delta follows.
            if (f & short_bit) {
                if (!d.fits(at, 1)) return false;
                const std::int32_t delta = d.u8(at++);
                value += (f & same_bit) ? delta : -delta;
            } else if (!(f & same_bit)) {
                if (!d.fits(at, 2)) return false;
                value += d.i16(at);
                at += 2;
            }
            if (value < -32768 || value > 32767) return false;
            (axis == 0 ? out[p].x : out[p].y) = float(value);
        }
    }
    for (std::size_t p = 0; p < points; ++p) out[p].on_curve = (flags[p] & 0x01) != 0;
    // Ends are stored one past the last point and relative to the shared array: with base 10, ends
    // 3 and 7 become 14 and 18.
    for (std::size_t k = 0; k < n; ++k) s.contour_ends.push_back(base + std::size_t(d.u16(10 + 2 * k)) + 1);
    return true;
}

// Appends the contours of a composite glyph: each component's contours, transformed and moved into place, in
// order. The glyph's own points so far start at `own`; a component's start where it was appended.
bool read_composite_glyph(const TrueTypeGlyphTables& t, BeBytes d, std::uint32_t depth, GlyphOutlineScratch& s) {
    const std::size_t own = s.points.size();
    std::size_t at = 10;
    std::uint16_t flags = 0;
    do {
        if (!d.fits(at, 4)) return false;
        flags = d.u16(at);
        const std::uint16_t component = d.u16(at + 2);
        at += 4;
        const bool words = flags & 0x0001, xy = flags & 0x0002;
        std::int32_t arg1 = 0, arg2 = 0;
        if (words) {
            if (!d.fits(at, 4)) return false;
            // Offsets are signed, while point numbers are unsigned.
            arg1 = xy ? d.i16(at) : d.u16(at);
            arg2 = xy ? d.i16(at + 2) : d.u16(at + 2);
            at += 4;
        } else {
            if (!d.fits(at, 2)) return false;
            arg1 = xy ? std::int8_t(d.u8(at)) : d.u8(at);
            arg2 = xy ? std::int8_t(d.u8(at + 1)) : d.u8(at + 1);
            at += 2;
        }
        float a = 1, b = 0, c = 0, dd = 1;
        // Signed fixed point with 14 fraction bits: 0x4000 is 1.0 and 0xC000 is -1.0.
        auto f2dot14 = [&](std::size_t o) { return float(d.i16(o)) * 0x1p-14f; };
        // At most one transform form is read; if several bits are set, the fullest one wins. With
        // none, the identity matrix stays.
        if (flags & 0x0080) {
            if (!d.fits(at, 8)) return false;
            a = f2dot14(at);
            b = f2dot14(at + 2);
            c = f2dot14(at + 4);
            dd = f2dot14(at + 6);
            at += 8;
        } else if (flags & 0x0040) {
            if (!d.fits(at, 4)) return false;
            a = f2dot14(at);
            dd = f2dot14(at + 2);
            at += 4;
        } else if (flags & 0x0008) {
            if (!d.fits(at, 2)) return false;
            a = dd = f2dot14(at);
            at += 2;
        }
        const std::size_t part = s.points.size();
        // The recursive call appends the finished component, so everything from part onward
        // belongs to it and earlier points are left alone.
        if (!read_glyph(t, component, depth + 1, s)) return false;
        for (std::size_t i = part; i < s.points.size(); ++i) {
            ContourPoint& p = s.points[i];
            // Both results are computed before either is stored, since each needs the old x and y.
            const float x = a * p.x + c * p.y, y = b * p.x + dd * p.y;
            p.x = x;
            p.y = y;
        }
        float dx = 0, dy = 0;
        if (xy) {
            dx = float(arg1);
            dy = float(arg2);
            const bool scaled = flags & 0x0800, unscaled = flags & 0x1000;
            if (scaled && unscaled) return false;
            // The offset goes through the component's matrix only on request: with a scale of 0.5,
            // an offset of 100 becomes 50. Otherwise it stays in the parent's units.
            if (scaled) {
                const float tx = a * dx + c * dy, ty = b * dx + dd * dy;
                dx = tx;
                dy = ty;
            }
        } else {
            // Matched points: arg1 numbers a point of the glyph so far, arg2 one of the component, each counted
            // across its contours in order.
            const std::size_t p1 = std::size_t(arg1), p2 = std::size_t(arg2);
            // The first component has no earlier points to match, so part - own is 0 and any point
            // number fails.
            if (p1 >= part - own || p2 >= s.points.size() - part) return false;
            // Taken after the transform, so the two points coincide once the component is shifted.
            dx = s.points[own + p1].x - s.points[part + p2].x;
            dy = s.points[own + p1].y - s.points[part + p2].y;
        }
        if (flags & 0x0004) {
            dx = std::round(dx);
            dy = std::round(dy);
        }
        for (std::size_t i = part; i < s.points.size(); ++i) {
            s.points[i].x += dx;
            s.points[i].y += dy;
        }
    } while (flags & 0x0020);
    // Instructions are not run, only checked to fit. The flags tested are those of the last
    // component.
    if (flags & 0x0100) {
        if (!d.fits(at, 2) || !d.fits(at + 2, d.u16(at))) return false;
    }
    return true;
}

// Finds the glyph's bytes through loca and reads them as simple or composite by the sign of the
// contour count. A count of 0 succeeds without adding points.
bool read_glyph(const TrueTypeGlyphTables& t, std::uint16_t glyph, std::uint32_t depth, GlyphOutlineScratch& s) {
    if (depth > kMaxCompositeDepth) return false;
    // visited holds the chain from the top glyph down to this one and is popped on the way out. A
    // glyph may thus be used twice side by side, but not inside itself.
    if (std::find(s.visited.begin(), s.visited.end(), glyph) != s.visited.end()) return false;
    if (t.maxp.size() < 6 || glyph >= t.maxp.u16(4)) return false;
    if (!t.has_loca || !t.has_glyf || t.head.size() < 52) return false;
    const std::int16_t format = t.head.i16(50);
    std::size_t start = 0, end = 0;
    // Format 0 stores half offsets in 16 bits, so an entry of 100 means byte 200. Both formats
    // also need the next entry, which marks the end: glyph 5 requires 2 * 5 + 4 = 14 bytes in
    // format 0.
    if (format == 0) {
        if (t.loca.size() < 2 * std::size_t(glyph) + 4) return false;
        start = 2 * std::size_t(t.loca.u16(2 * std::size_t(glyph)));
        end = 2 * std::size_t(t.loca.u16(2 * std::size_t(glyph) + 2));
    } else if (format == 1) {
        if (t.loca.size() < 4 * std::size_t(glyph) + 8) return false;
        start = t.loca.u32(4 * std::size_t(glyph));
        end = t.loca.u32(4 * std::size_t(glyph) + 4);
    } else {
        return false;
    }
    // An empty range fails here, and so does any composite that refers to such a glyph.
    if (end <= start || end > t.glyf.size() || end - start < 10) return false;
    const BeBytes data = t.glyf.sub(start, end - start);
    s.visited.push_back(glyph);
    bool ok = true;
    const std::int16_t contours = data.i16(0);
    if (contours < 0)
        ok = read_composite_glyph(t, data, depth, s);
    else if (contours > 0)
        ok = read_simple_glyph(data, std::size_t(contours), s);
    s.visited.pop_back();
    return ok;
}

// Rebuilds contours from on-curve and off-curve points, where two off-curve points in a row imply
// an on-curve point halfway between them. Control points widen the box as well.
void contours_to_segments(const GlyphOutlineScratch& s, std::vector<OutlineSegment>& out, sfnt_cff::GlyphBounds& box) {
    auto mid = [](const ContourPoint& p, const ContourPoint& q) {
        return ContourPoint{(p.x + q.x) * 0.5f, (p.y + q.y) * 0.5f, true};
    };
    auto move = [&](const ContourPoint& p) {
        box.add(p.x, p.y);
        out.push_back(MoveTo{p.x, p.y});
    };
    auto line = [&](const ContourPoint& p) {
        box.add(p.x, p.y);
        out.push_back(LineTo{p.x, p.y});
    };
    auto quad = [&](const ContourPoint& c, const ContourPoint& p) {
        box.add(c.x, c.y);
        box.add(p.x, p.y);
        out.push_back(QuadTo{c.x, c.y, p.x, p.y});
    };
    // Optional points as value and flag pairs (ContourPoint is trivially copyable, the flags say which hold).
    std::size_t begin = 0;
    for (const std::size_t end : s.contour_ends) {
        const std::span<const ContourPoint> contour(s.points.data() + begin, end - begin);
        begin = end;
        ContourPoint first_on{}, first_off{}, last_off{};
        bool has_first_on = false, has_first_off = false, has_last_off = false;
        // Until a start is known, points are only held back. Off-curve points (0, 0), (10, 0),
        // (10, 10), (0, 10) start at the midpoint (5, 0), keep (0, 0) for the end and make (10, 0)
        // the pending control point.
        for (const ContourPoint& p : contour) {
            if (!has_first_on) {
                if (p.on_curve) {
                    first_on = p;
                    has_first_on = true;
                    move(p);
                } else if (!has_first_off) {
                    first_off = p;
                    has_first_off = true;
                } else {
                    first_on = mid(first_off, p);
                    has_first_on = true;
                    last_off = p;
                    has_last_off = true;
                    move(first_on);
                }
                continue;
            }
            if (has_last_off && p.on_curve) {
                quad(last_off, p);
                has_last_off = false;
            } else if (has_last_off) {
                quad(last_off, mid(last_off, p));
                last_off = p;
            } else if (p.on_curve) {
                line(p);
            } else {
                last_off = p;
                has_last_off = true;
            }
        }
        // With control points pending at both ends, one more implied point separates them. In the
        // example above, (0, 10) curves to (0, 5), and then (0, 0) curves back to (5, 0).
        if (has_first_off && has_last_off) {
            quad(last_off, mid(last_off, first_off));
            has_last_off = false;
        }
        if (has_first_on) {
            if (has_first_off) quad(first_off, first_on);
            else if (has_last_off) quad(last_off, first_on);
            else line(first_on);
        }
        out.push_back(Close{});
    }
}

// The range check comes first because converting a float outside the 16-bit range is undefined.
// The conversion drops fractions toward zero, so 10.75 becomes 10 and -10.75 becomes -10.
std::optional<GlyphRect> rect_of(bool present, float x0, float y0, float x1, float y1) {
    if (!present) return std::nullopt;
    for (float v : {x0, y0, x1, y1}) {
        if (!std::isfinite(v) || v < -32768.0f || v > 32767.0f) return std::nullopt;
    }
    return GlyphRect{std::int16_t(x0), std::int16_t(y0), std::int16_t(x1), std::int16_t(y1)};
}

// Passes interpreter output on unchanged. It holds a reference, so the vector must outlive the
// sink.
class SegmentSink : public sfnt_cff::PathSink {
public:
    explicit SegmentSink(std::vector<OutlineSegment>& out) : out_(out) {}
    void move_to(float x, float y) override { out_.push_back(MoveTo{x, y}); }
    void line_to(float x, float y) override { out_.push_back(LineTo{x, y}); }
    void curve_to(float x1, float y1, float x2, float y2, float x3, float y3) override {
        out_.push_back(CurveTo{x1, y1, x2, y2, x3, y3});
    }
    void close() override { out_.push_back(Close{}); }

private:
    std::vector<OutlineSegment>& out_;
};

}  // namespace

TrueTypeGlyphTables TrueTypeGlyphTables::of(const sfnt::SfntTableDirectory& dir) {
    TrueTypeGlyphTables t;
    t.maxp = dir.table(sfnt::make_tag("maxp"));
    t.head = dir.table(sfnt::make_tag("head"));
    t.loca = dir.table(sfnt::make_tag("loca"));
    t.glyf = dir.table(sfnt::make_tag("glyf"));
    t.has_loca = dir.has(sfnt::make_tag("loca"));
    t.has_glyf = dir.has(sfnt::make_tag("glyf"));
    return t;
}

// Clearing the scratch keeps its capacity, so one object can serve many glyphs without allocating
// each time. Segments are appended to what the caller already has, and a glyph that fails to read
// adds none; one whose box is refused has already added its own.
std::optional<GlyphRect> truetype_glyph_outline(const TrueTypeGlyphTables& tables, std::uint16_t glyph,
                                                std::vector<OutlineSegment>& segments, GlyphOutlineScratch& scratch) {
    scratch.points.clear();
    scratch.contour_ends.clear();
    scratch.visited.clear();
    if (!read_glyph(tables, glyph, 0, scratch)) return std::nullopt;
    sfnt_cff::GlyphBounds box;
    contours_to_segments(scratch, segments, box);
    return rect_of(box.present, box.min_x, box.min_y, box.max_x, box.max_y);
}

// glyf with loca takes precedence over 'CFF ', and that over CFF2. The choice is final: if the
// chosen table fails to parse, no other is tried. On the CFF routes, a failed glyph can leave
// segments behind.
std::optional<GlyphRect> glyph_outline(const sfnt::SfntTableDirectory& dir, std::uint16_t glyph,
                                       std::vector<OutlineSegment>& segments) {
    if (dir.has(sfnt::make_tag("glyf")) && dir.has(sfnt::make_tag("loca"))) {
        GlyphOutlineScratch scratch;
        return truetype_glyph_outline(TrueTypeGlyphTables::of(dir), glyph, segments, scratch);
    }
    SegmentSink sink(segments);
    std::optional<sfnt_cff::GlyphBounds> bounds;
    if (dir.has(sfnt::make_tag("CFF "))) {
        const auto table = sfnt_cff::parse_cff_table(dir);
        if (!table) return std::nullopt;
        bounds = sfnt_cff::cff_glyph_path(*table, glyph, sink);
    } else {
        const auto table = sfnt_cff::parse_cff2_table(dir);
        if (!table) return std::nullopt;
        bounds = sfnt_cff::cff2_glyph_path(*table, glyph, sink);
    }
    if (!bounds) return std::nullopt;
    return rect_of(bounds->present, bounds->min_x, bounds->min_y, bounds->max_x, bounds->max_y);
}

}  // namespace quirewell::sfnt_outline
