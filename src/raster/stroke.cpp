/*
 * Strokes a path by covering it with simple polygons and painting their union.
 * build_stroke_polygons flattens the path in user space, cuts it into dashes if asked, and turns
 * each piece into segment quadrilaterals, joins and caps, mapping every vertex through the matrix
 * as it is stored. rasterize_polygons then samples all polygons into one coverage grid, so the
 * many overlaps between them do not darken a translucent stroke. Because width, dashes and caps
 * are laid out before the matrix applies, a non-uniform matrix distorts the pen along with the
 * path. stroke_path runs the two stages in turn, and stroke_path_layered adds a detour for one
 * blend mode.
 */
#include "raster/stroke.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "raster/coverage_internal.h"
#include "raster/limits.h"

namespace quirewell::raster {

namespace {

// Segments no longer than this are skipped, since dividing by their length would give no usable
// direction.
constexpr float kDegenerate = 1e-7f;
// The sum of a dash pattern must exceed this for the pattern to be walked.
constexpr float kFloatEpsilon = 1.1920929e-7f;
constexpr float kTwoPi = 6.2831855f;

RasterPoint add(RasterPoint a, RasterPoint b) { return {a.x + b.x, a.y + b.y}; }
RasterPoint sub(RasterPoint a, RasterPoint b) { return {a.x - b.x, a.y - b.y}; }
RasterPoint scale(RasterPoint a, float k) { return {a.x * k, a.y * k}; }
float length(RasterPoint d) { return std::sqrt(d.x * d.x + d.y * d.y); }
// Compares each coordinate separately; a NaN in either point makes the result false.
bool near(RasterPoint a, RasterPoint b, float eps) { return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps; }

// Appends a polygon mapped by the matrix.
void add_polygon(PolygonList& out, const RasterMatrix& m, std::initializer_list<RasterPoint> points) {
    for (const RasterPoint& p : points) out.points.push_back(m.apply(p.x, p.y));
    // Records the index one past the polygon's last point, so this must follow the pushes above.
    out.ends.push_back(std::uint32_t(out.points.size()));
}

// One piece to stroke: user-space points and whether it closes back to its first point.
struct Piece {
    std::vector<RasterPoint> points;
    // A closed piece leaves out the repeat of its first point; piece_polygons wraps the index to
    // draw the closing segment.
    bool closed = false;
    // The direction of the segment a one-point piece (a zero-length dash) lies on: its square cap's orientation.
    RasterPoint dir{1.0f, 0.0f};
};

// The polygons of one piece: a quadrilateral per segment, joins at inner (or all) vertices, caps at the ends.
void piece_polygons(const Piece& piece, const StrokeStyle& style, float hw, const RasterMatrix& m, PolygonList& out) {
    const auto& pts = piece.points;
    const std::size_t n = pts.size();
    if (n == 1 && !piece.closed) {
        // A zero-length dash draws its caps only, as PDF strokes it: a dot for round caps, a square for square ones
        // (dotted borders are such dashes).
        if (style.cap == LineCap::Round) {
            round_disc_polygon(m, pts.front(), hw, out);
        } else if (style.cap == LineCap::Square) {
            // u and nrm are both hw long, giving a square of side 2 hw centred on the point. With
            // hw 2, the point (10, 10) and direction (1, 0), it spans 8 to 12 on both axes.
            const RasterPoint u = scale(piece.dir, hw);
            const RasterPoint nrm{-u.y, u.x};
            const RasterPoint a = sub(pts.front(), u), b = add(pts.front(), u);
            add_polygon(out, m, {add(a, nrm), add(b, nrm), sub(b, nrm), sub(a, nrm)});
        }
        return;
    }
    if (n < 2) return;
    const bool open = !piece.closed;
    const bool square = open && style.cap == LineCap::Square;
    // A closed piece has one segment more, from the last point back to the first.
    const std::size_t segments = piece.closed ? n : n - 1;
    for (std::size_t i = 0; i < segments; ++i) {
        RasterPoint a = pts[i];
        RasterPoint b = pts[(i + 1) % n];
        const RasterPoint d = sub(b, a);
        const float len = length(d);
        // Written as a negation so that a NaN length is skipped as well.
        if (!(len > kDegenerate)) continue;
        const RasterPoint u = scale(d, 1.0f / len);
        // Square caps lengthen the end segments instead of adding polygons: with hw 2, a segment
        // from (0, 0) to (10, 0) is drawn from x = -2 to 12.
        if (square && i == 0) a = sub(a, scale(u, hw));
        if (square && i == segments - 1) b = add(b, scale(u, hw));
        const RasterPoint nrm = scale(RasterPoint{-u.y, u.x}, hw);
        add_polygon(out, m, {add(a, nrm), add(b, nrm), sub(b, nrm), sub(a, nrm)});
    }
    if (piece.closed) {
        for (std::size_t i = 0; i < n; ++i) {
            stroke_join_polygon(style.join, m, pts[(i + n - 1) % n], pts[i], pts[(i + 1) % n], hw, style.miter_limit, out);
        }
    } else {
        // The first and last points of an open piece get caps, not joins.
        for (std::size_t i = 1; i + 1 < n; ++i) {
            stroke_join_polygon(style.join, m, pts[i - 1], pts[i], pts[i + 1], hw, style.miter_limit, out);
        }
    }
    if (open && style.cap == LineCap::Round) {
        // A whole disc is added though half of it lies over the segment; the overlap counts once
        // when the polygons are sampled.
        round_disc_polygon(m, pts.front(), hw, out);
        round_disc_polygon(m, pts.back(), hw, out);
    }
}

// Cuts one subpath by the dash pattern into open pieces, merging the dash that runs through the start of a closed
// subpath into one piece. With `keep_dots` (caps that draw something), a dash of zero length is kept as a
// one-point piece, so zero-length dashes show as dots the way PDF viewers draw them.
void dash_pieces(std::vector<RasterPoint> pts, bool closed, const std::vector<float>& dash, float offset,
                 bool keep_dots, std::vector<Piece>& pieces) {
    const std::size_t k = dash.size();
    if (pts.size() < 2 || k == 0) return;
    // Drops the repeated start so that the line below can add it back exactly, which makes the
    // closing segment an ordinary one for the walk. Two points that coincide leave nothing to
    // dash.
    if (near(pts.back(), pts.front(), 1e-5f)) {
        if (pts.size() < 3) return;
        pts.pop_back();
        closed = true;
    }
    if (closed) pts.push_back(pts.front());
    float total = -0.0f;
    for (float d : dash) total += d;
    if (!(total > kFloatEpsilon)) return;
    // fmod keeps the sign of the offset, so a negative phase is shifted up by one pattern. For the
    // pattern 3, 2 the offsets 4 and -1 both give phase 4: the loop below takes off 3, and the
    // walk begins 1 unit into the gap with 1 unit of it left.
    float phase = float(std::fmod(double(offset), double(total)));
    if (phase < 0) phase += std::fabs(total);
    std::size_t i = 0;
    // Each pass subtracts a positive entry from a phase below the sum; the bound only guards float stalls.
    for (std::size_t guard = 0; phase >= dash[i] && dash[i] > 0 && guard < 4 * k + 4; ++guard) {
        phase -= dash[i];
        i = (i + 1) % k;
    }
    float remaining = std::max(dash[i] - phase, 0.0f);
    // Even indexes are dashes and odd ones are gaps.
    bool on = i % 2 == 0;
    const bool started_on = on;
    const std::size_t first_piece = pieces.size();
    // Lives across segments, so a dash that runs round a corner collects the corner point and gets
    // a join there.
    Piece piece;
    for (std::size_t s = 0; s + 1 < pts.size(); ++s) {
        const RasterPoint a = pts[s], b = pts[s + 1];
        const RasterPoint d = sub(b, a);
        const float len = length(d);
        if (!(len > kDegenerate)) continue;
        const RasterPoint u = scale(d, 1.0f / len);
        // Distance walked along this segment. With the pattern 3, 2 and no offset, a segment of
        // length 10 yields the dashes 0 to 3 and 5 to 8 and ends with a gap.
        float t = 0;
        while (t < len - kDegenerate) {
            // Entries of zero length are passed over; the sum above 0 guarantees a positive one within k steps.
            for (std::size_t guard = 0; remaining <= kDegenerate && guard <= k; ++guard) {
                if (on) {
                    if (piece.points.size() >= 2) {
                        pieces.push_back(std::move(piece));
                    } else if (keep_dots) {
                        // A dash with fewer than two points has no length to draw, so it becomes a
                        // dot at its one point or, if it has none, at the current position.
                        const RasterPoint at = piece.points.empty() ? add(a, scale(d, t / len)) : piece.points.front();
                        pieces.push_back(Piece{{at}, false, u});
                    }
                    // Gives the moved-from piece a known empty state, and discards a dash too
                    // short to keep.
                    piece = Piece{};
                }
                i = (i + 1) % k;
                on = i % 2 == 0;
                remaining = dash[i];
            }
            // Stops at the end of the pattern entry or of the segment, whichever comes first; what
            // is left of the entry carries over to the next segment.
            float step = std::min(remaining, len - t);
            if (std::isnan(step)) step = remaining;
            if (on) {
                if (piece.points.empty()) {
                    piece.points.push_back(add(a, scale(d, t / len)));
                    piece.dir = u;
                }
                const RasterPoint end = add(a, scale(d, (t + step) / len));
                if (!near(end, piece.points.back(), 1e-6f)) piece.points.push_back(end);
            }
            if (!(step > 0)) break;  // a NaN or empty step would never advance
            t += step;
            remaining -= step;
        }
    }
    // The path ended inside a dash, which is kept at the length it reached.
    if (on && (piece.points.size() >= 2 || (keep_dots && piece.points.size() == 1))) pieces.push_back(std::move(piece));
    const std::size_t made = pieces.size() - first_piece;
    // On a closed path of length 12 with the pattern 3, 2 and offset 1, the dashes are 0 to 2, 4
    // to 7 and 9 to 12. The last and first meet at the start point and become one dash of length
    // 5, with a join there instead of two caps. At least two pieces are needed so that the first
    // and last are different elements.
    if (closed && started_on && on && made >= 2 && near(pieces[first_piece].points.front(), pts.front(), 1e-5f) &&
        near(pieces.back().points.back(), pts.front(), 1e-5f)) {
        Piece last = std::move(pieces.back());
        pieces.pop_back();
        Piece& first = pieces[first_piece];
        // The shared start point must appear once, and the last dash goes in front so that the
        // points stay in walking order.
        if (approx_equal_point(first.points, last.points.back().x, last.points.back().y)) last.points.pop_back();
        last.points.insert(last.points.end(), first.points.begin(), first.points.end());
        first = std::move(last);
    }
}

// Whether walking the dash pattern along the whole path stays within kMaxDashSteps entries (about the path's
// length over the pattern's, times its entries). A pattern whose sum the walk would refuse counts as bounded: it
// draws nothing anyway.
bool dash_steps_bounded(const FlattenedPath& flat, const std::vector<float>& dash) {
    float total = -0.0f;
    for (float d : dash) total += d;
    // Has to match the test in dash_pieces, which draws nothing for such a pattern.
    if (!(total > kFloatEpsilon)) return true;
    double path_length = 0;
    for (const Polyline& line : flat.polylines) {
        const auto pts = flat.points_of(line);
        for (std::size_t i = 0; i + 1 < pts.size(); ++i) path_length += double(length(sub(pts[i + 1], pts[i])));
        // Counted for open subpaths too, which can only raise the estimate.
        path_length += double(length(sub(pts.front(), pts.back())));  // a closing segment, if it is dashed
    }
    // A path of length 1000 with the pattern 3, 2 takes about 1000 / 5 x 2 = 400 steps. An
    // infinite or NaN length fails the comparison.
    return path_length / double(total) * double(dash.size()) <= kMaxDashSteps;
}

// Sample rows (absolute) that a polygon with y range [ymin, ymax) can meet, clamped to the rectangle.
struct PolygonRows {
    std::size_t polygon;
    std::int64_t first, last;  // inclusive
};

// Converting a double outside the 64-bit range to an integer is undefined, so NaN becomes 0 and
// the rest is clamped to limits just inside that range.
std::int64_t saturate_row(double v) {
    if (std::isnan(v)) return 0;
    return std::int64_t(std::clamp(v, -9.0e18, 9.0e18));
}

// Samples every polygon over the sample rows it can reach, band by band, into one grid (bits only ever set, so
// overlaps count once), then composites the coverage like a fill.
RasterStatus rasterize_polygons(PixelBuffer& target, const PolygonList& polygons, const RasterPaint& paint,
                                const RasterMatrix& matrix, const ClipMask* clip) {
    if (target.width == 0 || target.height == 0) return {};
    const auto rect = detail::working_rect(polygons.points, target.width, target.height);
    if (!rect) return {};
    // Sample rows per pixel row; all row numbers below are in sample rows, hence the
    // multiplications by s.
    const std::uint32_t s = paint.anti_alias ? raster_sample_factor() : 1;
    std::vector<PolygonRows> rows;
    try {
        rows.reserve(polygons.size());
        for (std::size_t i = 0; i < polygons.size(); ++i) {
            const auto poly = polygons.polygon(i);
            if (poly.size() < 3) continue;
            float lo = std::numeric_limits<float>::infinity(), hi = -lo;
            for (const RasterPoint& p : poly) {
                if (std::isnan(p.y)) continue;
                lo = std::min(lo, p.y);
                hi = std::max(hi, p.y);
            }
            // Skips polygons without height, and those whose y values are all NaN, which leave lo
            // at infinity and hi at minus infinity.
            if (!(lo < hi)) continue;
            // Widened by a sample row on each side against rounding; the edge test later decides
            // what is covered. With s = 4, a y range of 2.3 to 3.1 gives rows 8 to 14 before
            // clamping.
            const std::int64_t first = std::max(saturate_row(std::floor(double(lo) * s - 1)), rect->top * s);
            const std::int64_t last = std::min(saturate_row(std::ceil(double(hi) * s + 1)), rect->bottom * s - 1);
            if (first <= last) rows.push_back(PolygonRows{i, first, last});
        }
    } catch (const std::bad_alloc&) {
        return RasterError::out_of_memory();
    }
    // Lets fill_band take up polygons with a cursor that just moves forward, which relies on bands
    // arriving from top to bottom.
    std::stable_sort(rows.begin(), rows.end(), [](const PolygonRows& a, const PolygonRows& b) { return a.first < b.first; });
    std::size_t next = 0;
    // Holds pointers into rows, so rows must not grow or be reordered from here on.
    std::vector<const PolygonRows*> active;
    std::vector<detail::Crossing> crossings;
    const auto fill_band = [&](detail::SampleBand& band) {
        const std::int64_t band_first = band.top * s, band_last = band.bottom * s - 1;
        while (next < rows.size() && rows[next].first <= band_last) active.push_back(&rows[next++]);
        // Compacts the active list in place: polygons that ended above this band are dropped, the
        // others move to the front in their old order.
        std::size_t kept = 0;
        for (const PolygonRows* pr : active) {
            if (pr->last < band_first) continue;
            active[kept++] = pr;
            const auto poly = polygons.polygon(pr->polygon);
            const std::int64_t r_end = std::min(pr->last, band_last);
            for (std::int64_t r = std::max(pr->first, band_first); r <= r_end; ++r) {
                // Samples at the middle of the row: with s = 4, row 8 is sampled at y = 2.125.
                const float y = (float(r) + 0.5f) / float(s);
                crossings.clear();
                for (std::size_t e = 0; e < poly.size(); ++e) {
                    const RasterPoint a = poly[e], b = poly[(e + 1) % poly.size()];
                    // A horizontal edge would divide by zero below, and its neighbours already
                    // bound the area.
                    if (a.y == b.y) continue;
                    // Half-open in y, so a vertex where two edges meet on the sample line is
                    // counted once if the outline passes through it, and twice or not at all if it
                    // turns back. That keeps the crossings paired.
                    if (!(std::min(a.y, b.y) <= y && y < std::max(a.y, b.y))) continue;
                    const float x = a.x + (b.x - a.x) * ((y - a.y) / (b.y - a.y));
                    crossings.push_back(detail::Crossing{x, detail::total_order_key(x), 0});
                }
                detail::sort_crossings(crossings);
                // Fills between alternate crossings, so the winding direction of a polygon does
                // not matter, even when the matrix mirrors it.
                for (std::size_t c = 0; c + 1 < crossings.size(); c += 2) band.fill_pair(r, crossings[c].x, crossings[c + 1].x);
            }
        }
        active.resize(kept);
    };
    detail::PaintPainter painter(target, paint, matrix, clip);
    // fill_band grows active and crossings, so an allocation can fail during sampling as well.
    try {
        return detail::sample_in_bands(*rect, s, fill_band,
                                       [&](std::uint32_t y, std::uint32_t left, std::span<const std::uint8_t> row) {
                                           painter.paint_row(y, left, row);
                                       });
    } catch (const std::bad_alloc&) {
        return RasterError::out_of_memory();
    }
}

}  // namespace

// Compares (x, y) with the first point of the list, within 1e-5 in each coordinate. The list must
// not be empty.
bool approx_equal_point(std::span<const RasterPoint> points, float x, float y) {
    return std::fabs(points.front().x - x) <= 1e-5f && std::fabs(points.front().y - y) <= 1e-5f;
}

// Builds the circle in user space and maps each vertex, so it becomes an ellipse under a
// non-uniform matrix. The vertex count aims at one per 1.5 units of mapped circumference, with
// scales below 1 treated as 1: radius 10 at scale 1 asks for ceil(62.83 / 1.5) = 42 before the
// clamp.
void round_disc_polygon(const RasterMatrix& m, RasterPoint c, float r, PolygonList& out) {
    const float sx = std::sqrt(m.m0 * m.m0 + m.m1 * m.m1), sy = std::sqrt(m.m2 * m.m2 + m.m3 * m.m3);
    const float s = std::max(sx, sy);
    const float wanted = std::ceil(std::max(s, 1.0f) * (kTwoPi * r) / 1.5f);
    std::uint32_t count = 0;
    // Checked before the cast, because converting a float too large for the integer type is
    // undefined.
    if (wanted >= 4294967295.0f) {
        count = std::numeric_limits<std::uint32_t>::max();
    } else if (wanted > 0) {  // NaN and negatives give 0
        count = std::uint32_t(wanted);
    }
    count = std::clamp(count, kMinDiscVertices, kMaxDiscVertices);
    for (std::uint32_t k = 0; k < count; ++k) {
        const float angle = float(k) * kTwoPi / float(count);
        const float x = c.x + r * float(std::cos(double(angle)));
        const float y = c.y + r * float(std::sin(double(angle)));
        out.points.push_back(m.apply(x, y));
    }
    out.ends.push_back(std::uint32_t(out.points.size()));
}

// Fills the wedge that the quadrilaterals of p to v and v to q leave open on the outer side of the
// turn at v.
void stroke_join_polygon(LineJoin join, const RasterMatrix& m, RasterPoint p, RasterPoint v, RasterPoint q, float hw,
                         float miter_limit, PolygonList& out) {
    const RasterPoint d1 = sub(v, p), d2 = sub(q, v);
    const float l1 = length(d1), l2 = length(d2);
    if (!(l1 > kDegenerate) || !(l2 > kDegenerate)) return;
    const RasterPoint u1 = scale(d1, 1.0f / l1), u2 = scale(d2, 1.0f / l2);
    const float cross = u1.x * u2.y - u1.y * u2.x;
    // Near zero the two directions are parallel, so no join is added and the division by cross
    // below stays defined.
    if (!(std::fabs(cross) > 1e-6f)) return;
    if (join == LineJoin::Round) {
        round_disc_polygon(m, v, hw, out);
        return;
    }
    // Picks the outer side of the turn. For p (0, 0), v (10, 0), q (10, 10) and hw 1, cross is 1
    // and side is -1, which gives h = (10, -1) and f = (11, 0).
    const float side = cross > 0 ? -1.0f : 1.0f;
    const RasterPoint h = add(v, scale(RasterPoint{-u1.y, u1.x}, side * hw));
    const RasterPoint f = add(v, scale(RasterPoint{-u2.y, u2.x}, side * hw));
    if (join == LineJoin::Miter) {
        const RasterPoint fh = sub(f, h);
        // Where the two outer edges meet, found by running from h along the first direction; in
        // the same example this is (11, -1).
        const RasterPoint tip = add(h, scale(u1, (fh.x * u2.y - fh.y * u2.x) / cross));
        // The limit is on the tip's distance from v in half widths, about 1.414 for a right angle.
        // A longer tip falls through to the bevel triangle.
        if (length(sub(tip, v)) <= hw * std::max(miter_limit, 1.0f)) {
            add_polygon(out, m, {h, tip, f, v});
            return;
        }
    }
    add_polygon(out, m, {h, f, v});
}

void build_stroke_polygons(std::span<const PathSegment> path, const StrokeStyle& style, const RasterMatrix& matrix,
                           PolygonList& out) {
    // A zero, negative or non-finite width adds no polygons, and stroke_path then reports success.
    if (!std::isfinite(style.width) || !(style.width > 0)) return;
    const float hw = style.width * 0.5f;
    const FlattenedPath flat = flatten_path(path, RasterMatrix::identity());
    // Combined with the old value because out is appended to, not cleared, and may already be
    // marked.
    out.truncated |= flat.truncated;
    std::vector<Piece> pieces;
    // A pattern that would take too many steps is ignored, and the path is stroked solid.
    const bool dashed = style.dash && dash_steps_bounded(flat, *style.dash);
    for (const Polyline& line : flat.polylines) {
        const auto pts = flat.points_of(line);
        pieces.clear();
        if (dashed) {
            // The offset is passed afresh for each subpath, so the pattern restarts at every one.
            // Butt caps draw nothing for a zero-length dash, so its dot is not kept.
            dash_pieces(std::vector<RasterPoint>(pts.begin(), pts.end()), line.closed, *style.dash, style.dash_offset,
                        style.cap != LineCap::Butt, pieces);
        } else {
            Piece piece{std::vector<RasterPoint>(pts.begin(), pts.end()), line.closed};
            // A subpath that ends where it began is treated as closed even without a Close: it
            // gets a join at the seam instead of caps. Removing the repeat gives that join its
            // true neighbours.
            if (piece.points.size() >= 2 && near(piece.points.back(), piece.points.front(), 1e-5f)) {
                piece.points.pop_back();
                piece.closed = true;
            }
            pieces.push_back(std::move(piece));
        }
        for (const Piece& piece : pieces) piece_polygons(piece, style, hw, matrix, out);
    }
}

RasterStatus stroke_path(PixelBuffer& target, std::span<const PathSegment> path, const RasterPaint& paint,
                         const StrokeStyle& style, const RasterMatrix& matrix, const ClipMask* clip) {
    PolygonList polygons;
    try {
        build_stroke_polygons(path, style, matrix, polygons);
    } catch (const std::bad_alloc&) {
        return RasterError::out_of_memory();
    }
    // Tested before anything is painted, so a stroke that was cut short leaves the target
    // unchanged.
    if (polygons.truncated) return RasterError::out_of_memory();
    if (polygons.size() == 0) return {};
    return rasterize_polygons(target, polygons, paint, matrix, clip);
}

RasterStatus stroke_path_layered(PixelBuffer& target, std::span<const PathSegment> path, const RasterPaint& paint,
                                 const StrokeStyle& style, const RasterMatrix& matrix, const ClipMask* clip,
                                 core::BlendMode raw_blend) {
    // raw_blend alone chooses the route; paint.blend is not consulted here.
    if (raw_blend != core::BlendMode::PlusDarker) return stroke_path(target, path, paint, style, matrix, clip);
    RasterPaint normal = paint;
    // Inside the layer the stroke is painted with the normal blend, on a copy, so the caller's
    // paint keeps its own mode.
    normal.blend = core::BlendMode::Normal;
    return detail::with_plus_darker_layer(
        target, [&](PixelBuffer& layer) { return stroke_path(layer, path, normal, style, matrix, clip); });
}

}  // namespace quirewell::raster
