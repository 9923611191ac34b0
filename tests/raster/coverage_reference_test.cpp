// The banded, active-edge coverage scan (and its shortcut for axis-aligned boxes) against a literal sampler: every
// sample row of the target meets every edge, crossings sorted in total order, spans filled by the centre rule.
// The two must agree bit for bit on random outlines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "raster/coverage.h"
#include "raster/stroke.h"

namespace raster = quirewell::raster;

namespace {

std::vector<std::uint8_t> literal_coverage(const raster::FlattenedPath& path, raster::FillRule rule, std::uint32_t w,
                                           std::uint32_t h, std::uint32_t s) {
    // Keeps the end points in drawing order, since the non-zero rule needs to know whether an edge
    // goes up or down.
    struct E {
        float xa, ya, xb, yb;
    };
    std::vector<E> edges;
    for (const raster::Polyline& line : path.polylines) {
        const auto p = path.points_of(line);
        for (std::size_t i = 0; i < p.size(); ++i) {
            // The modulo joins the last point to the first, so a polyline is filled as closed
            // whether or not the path closed it.
            const auto a = p[i], b = p[(i + 1) % p.size()];
            // Horizontal edges cannot cross a sample row, and keeping them would lead to a
            // division by zero in the interpolation below.
            if (a.y != b.y) edges.push_back({a.x, a.y, b.x, b.y});
        }
    }
    std::vector<std::uint32_t> counts(std::size_t(w) * h, 0);
    // Tests each sample column of the row instead of clipping the span, so spans that reach past
    // either side need no special handling. With s = 4, a span from 0.5 to 1 gives ceil(1.5) = 2
    // and ceil(3.5) = 4, so samples 2 and 3 are counted, both in pixel 0.
    const auto fill = [&](std::int64_t r, float a, float b) {
        for (std::int64_t k = 0; k < std::int64_t(w) * s; ++k) {
            // The span rule in its integer form: k from ceil(a S - 0.5) to ceil(b S - 0.5) - 1.
            if (k >= std::int64_t(std::ceil(a * float(s) - 0.5f)) && k < std::int64_t(std::ceil(b * float(s) - 0.5f))) {
                ++counts[std::size_t(r / s) * w + std::size_t(k / s)];
            }
        }
    };
    for (std::int64_t r = 0; r < std::int64_t(h) * s; ++r) {
        // Rows are sampled at their centres: with s = 4, row 0 lies at y = 0.125.
        const float y = (float(r) + 0.5f) / float(s);
        std::vector<std::pair<float, int>> xs;
        for (const E& e : edges) {
            // The lower end is included and the upper one is not, so a vertex lying on the row
            // where two edges continue in the same direction is counted once, not twice.
            if (std::min(e.ya, e.yb) <= y && y < std::max(e.ya, e.yb)) {
                // Float rounding depends on the order of these operations. A rewritten but
                // algebraically equal form can push a crossing over a sample centre and break the
                // bit-for-bit comparison.
                xs.push_back({e.xa + (e.xb - e.xa) * ((y - e.ya) / (e.yb - e.ya)), e.ya < e.yb ? 1 : -1});
            }
        }
        std::stable_sort(xs.begin(), xs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        if (rule == raster::FillRule::EvenOdd) {
            // Crossings are taken in pairs, and a last one without a partner fills nothing.
            for (std::size_t i = 0; i + 1 < xs.size(); i += 2) fill(r, xs[i].first, xs[i + 1].first);
            continue;
        }
        int winding = 0;
        float start = 0;
        for (std::size_t i = 0; i < xs.size();) {
            const float g = xs[i].first;
            int sum = 0;
            std::size_t j = i;
            // Crossings within 1e-6 of the first one in the group act as a single crossing. Two
            // opposite edges at x = 2 add up to 0, so no span opens or closes there. The distance
            // is measured from g and not from the previous crossing, so a long chain of close
            // crossings does not merge into one group.
            for (; j < xs.size() && std::fabs(xs[j].first - g) <= 1e-6f; ++j) sum += xs[j].second;
            const int before = winding;
            winding += sum;
            // A span runs from where the winding leaves zero to where it returns; changes between
            // two non-zero values, such as 1 to 2, do not split it.
            if (before == 0 && winding != 0) start = g;
            if (before != 0 && winding == 0) fill(r, start, g);
            i = j;
        }
    }
    std::vector<std::uint8_t> out(counts.size());
    // Scales the count to 0..255 with rounding. With s = 4, 8 of 16 samples give (2040 + 8) / 16 =
    // 128, and all 16 give 255.
    for (std::size_t i = 0; i < counts.size(); ++i) out[i] = std::uint8_t((counts[i] * 255 + s * s / 2) / (s * s));
    return out;
}

// Takes no sample factor: the caller must have a SampleFactorScope active that matches the s it
// passes to the literal sampler.
std::vector<std::uint8_t> banded_coverage(const raster::FlattenedPath& path, raster::FillRule rule, std::uint32_t w,
                                          std::uint32_t h) {
    std::vector<std::uint8_t> out(std::size_t(w) * h, 0);
    auto mask = raster::rasterize_coverage(path, rule, w, h, raster::AntiAlias::On);
    EXPECT_TRUE(mask.ok());
    // A successful result without a mask means that nothing was covered, and the zeros already in
    // out are then the right answer.
    if (mask.ok() && mask.value()) {
        const auto& m = *mask.value();
        for (std::uint32_t y = 0; y < m.height; ++y) {
            // The mask covers only a rectangle at left, top, so its rows are copied into a
            // full-size buffer that can be compared with the literal one.
            std::copy_n(m.data.begin() + std::ptrdiff_t(y * m.width), m.width,
                        out.begin() + std::ptrdiff_t((m.top + y) * w + m.left));
        }
    }
    return out;
}

TEST(CoverageReference, RandomOutlinesAgreeBitForBit) {
    // The fixed seed replays the same outlines on each run, so the trial number in a failure
    // message is enough to find the outline again.
    std::mt19937 rng(4801);
    const std::uint32_t w = 37, h = 29;
    // Coordinates on an eighth-pixel grid hit sample centres and edges exactly; others are arbitrary.
    const auto coord = [&](float span) {
        // Both branches start at -5, so outlines also cross the target's borders. For a span of 45
        // the grid branch draws 0..359, which gives -5 to 39.875 against a width of 37.
        return rng() % 3 == 0 ? float(int(rng() % std::uint32_t(span * 8)) - 40) / 8.0f
                              : std::uniform_real_distribution<float>(-5, span)(rng);
    };
    for (int trial = 0; trial < 400; ++trial) {
        raster::RasterPath path;
        const int subpaths = 1 + int(rng() % 3);
        for (int sp = 0; sp < subpaths; ++sp) {
            const int n = 3 + int(rng() % 10);
            for (int i = 0; i < n; ++i) {
                const float x = coord(45), y = coord(35);
                if (i == 0) {
                    path.emplace_back(raster::MoveTo{x, y});
                } else {
                    path.emplace_back(raster::LineTo{x, y});
                }
            }
            // About half of the subpaths are left open, to check that filling closes them all the
            // same.
            if (rng() % 2) path.emplace_back(raster::Close{});
        }
        // Flattening is done once per outline, so both samplers get identical points and a
        // difference can only come from the scan.
        const auto flat = raster::flatten_path(path, {});
        for (std::uint32_t s : {1u, 3u, 4u, 8u}) {
            // Sets the factor the rasterizer reads for as long as the scope lives, while the
            // literal sampler is given s directly.
            raster::SampleFactorScope scope(s);
            for (auto rule : {raster::FillRule::NonZero, raster::FillRule::EvenOdd}) {
                SCOPED_TRACE("trial " + std::to_string(trial) + " S " + std::to_string(s) + " rule " +
                             std::to_string(int(rule)));
                ASSERT_EQ(banded_coverage(flat, rule, w, h), literal_coverage(flat, rule, w, h, s));
            }
        }
    }
}

TEST(CoverageReference, AxisAlignedBoxesMatchTheGeneralScan) {
    // A box takes the separable shortcut; the same box with its left edge cut in two takes the general scan.
    std::mt19937 rng(4802);
    const auto coord = [&](float span) {
        return rng() % 2 ? float(int(rng() % std::uint32_t(span * 8)) - 16) / 8.0f
                         : std::uniform_real_distribution<float>(-2, span)(rng);
    };
    for (int trial = 0; trial < 500; ++trial) {
        // The corners are not sorted, so x1 may lie left of x0 and y1 above y0, which gives boxes
        // of either winding direction.
        float x0 = coord(30), x1 = coord(30), y0 = coord(30), y1 = coord(30);
        // The width stays above the 1e-6 within which literal_coverage groups crossings, so the
        // two sides remain separate edges.
        if (trial % 5 == 0) x1 = x0 + 3e-6f;  // a sliver: sampled only where a centre falls inside
        const bool reversed = rng() % 2;
        raster::RasterPath box{raster::MoveTo{x0, y0}, raster::LineTo{x1, y0}, raster::LineTo{x1, y1},
                               raster::LineTo{x0, y1}, raster::Close{}};
        // The added point has the same x0 as both its neighbours, so interpolating along either
        // half gives exactly x0 and the outline is unchanged.
        raster::RasterPath cut{raster::MoveTo{x0, y0}, raster::LineTo{x1, y0}, raster::LineTo{x1, y1},
                               raster::LineTo{x0, y1}, raster::LineTo{x0, (y0 + y1) / 2}, raster::Close{}};
        if (reversed) {
            // The first and last commands stay put because a path has to begin with MoveTo and end
            // with Close. Only the points between them are reversed, which flips the direction
            // from the same starting corner.
            std::reverse(box.begin() + 1, box.end() - 1);
            std::reverse(cut.begin() + 1, cut.end() - 1);
        }
        const auto fbox = raster::flatten_path(box, {});
        const auto fcut = raster::flatten_path(cut, {});
        for (std::uint32_t s : {1u, 4u, 8u}) {
            raster::SampleFactorScope scope(s);
            for (auto rule : {raster::FillRule::NonZero, raster::FillRule::EvenOdd}) {
                SCOPED_TRACE("trial " + std::to_string(trial));
                // Comparing the shortcut with the general scan shows that they agree with each
                // other; the literal sampler on the next line rules out that both are wrong in the
                // same way.
                EXPECT_EQ(banded_coverage(fbox, rule, 24, 24), banded_coverage(fcut, rule, 24, 24));
                EXPECT_EQ(banded_coverage(fbox, rule, 24, 24), literal_coverage(fbox, rule, 24, 24, s));
            }
        }
    }
}

// The stroker's union of polygons against a literal sampler: every polygon meets every sample row of the target,
// its crossings filled in even-odd pairs, the bits of all polygons ORed.
std::vector<std::uint8_t> literal_stroke(const raster::PolygonList& polygons, std::uint32_t w, std::uint32_t h,
                                         std::uint32_t s) {
    // One byte per sample across the whole target. Setting a sample to 1 again changes nothing, so
    // overlapping polygons do not count twice.
    std::vector<std::uint8_t> bits(std::size_t(w) * s * h * s, 0);
    for (std::size_t i = 0; i < polygons.size(); ++i) {
        const auto poly = polygons.polygon(i);
        // Fewer than three points enclose no area.
        if (poly.size() < 3) continue;
        for (std::int64_t r = 0; r < std::int64_t(h) * s; ++r) {
            const float y = (float(r) + 0.5f) / float(s);
            std::vector<float> xs;
            for (std::size_t e = 0; e < poly.size(); ++e) {
                const auto a = poly[e], b = poly[(e + 1) % poly.size()];
                // Uses the same half-open rule as literal_coverage, and skipping level edges also
                // keeps the division below away from zero.
                if (a.y == b.y || !(std::min(a.y, b.y) <= y && y < std::max(a.y, b.y))) continue;
                xs.push_back(a.x + (b.x - a.x) * ((y - a.y) / (b.y - a.y)));
            }
            std::stable_sort(xs.begin(), xs.end());
            for (std::size_t c = 0; c + 1 < xs.size(); c += 2) {
                // Samples left of the target are cut off here and those on the right by the next
                // line. Without these limits a span would spill into the neighbouring row of bits
                // or outside the buffer.
                const std::int64_t k0 = std::max<std::int64_t>(std::int64_t(std::ceil(xs[c] * float(s) - 0.5f)), 0);
                const std::int64_t k1 = std::min<std::int64_t>(std::int64_t(std::ceil(xs[c + 1] * float(s) - 0.5f)), w * s);
                for (std::int64_t k = k0; k < k1; ++k) bits[std::size_t(r) * w * s + std::size_t(k)] = 1;
            }
        }
    }
    std::vector<std::uint8_t> out(std::size_t(w) * h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint32_t n = 0;
            for (std::uint32_t j = 0; j < s; ++j) {
                // Adds up the s by s block of samples that belongs to pixel x, y.
                for (std::uint32_t i = 0; i < s; ++i) n += bits[std::size_t(y * s + j) * w * s + x * s + i];
            }
            out[std::size_t(y) * w + x] = std::uint8_t((n * 255 + s * s / 2) / (s * s));
        }
    }
    return out;
}

TEST(CoverageReference, StrokesAgreeBitForBit) {
    std::mt19937 rng(4803);
    const std::uint32_t w = 41, h = 33;
    for (int trial = 0; trial < 150; ++trial) {
        raster::RasterPath path;
        const int n = 2 + int(rng() % 7);
        for (int i = 0; i < n; ++i) {
            const float x = std::uniform_real_distribution<float>(-4, 44)(rng);
            const float y = std::uniform_real_distribution<float>(-4, 36)(rng);
            if (i == 0) {
                path.emplace_back(raster::MoveTo{x, y});
            } else if (i % 3 == 2) {
                // Places the control point close to the curve's end, which gives short, tight
                // bends for the stroker to join.
                path.emplace_back(raster::QuadTo{x + 3, y - 5, x, y});
            } else {
                path.emplace_back(raster::LineTo{x, y});
            }
        }
        if (rng() % 3 == 0) path.emplace_back(raster::Close{});
        raster::StrokeStyle style;
        style.width = std::uniform_real_distribution<float>(0.3f, 6)(rng);
        style.cap = raster::LineCap(rng() % 3);
        style.join = raster::LineJoin(rng() % 3);
        style.miter_limit = std::uniform_real_distribution<float>(0.5f, 6)(rng);
        if (rng() % 2) {
            // The dash alternates on and off lengths: a dash of 1 to 6, a gap of 1 to 4, then a
            // short dash of 0.5 and a gap of 2. The offset may be negative, so the pattern can
            // start on either side of its origin.
            style.dash = std::vector<float>{float(1 + rng() % 6), float(1 + rng() % 4), 0.5f, 2};
            style.dash_offset = std::uniform_real_distribution<float>(-10, 10)(rng);
        }
        const raster::RasterMatrix matrix = rng() % 2 ? raster::RasterMatrix{} : raster::RasterMatrix{0.9f, 0.3f, -0.2f, 1.1f, 1, -2};
        raster::PolygonList polygons;
        // The polygons do not depend on the sample factor, so one list serves all three factors
        // below.
        raster::build_stroke_polygons(path, style, matrix, polygons);
        for (std::uint32_t s : {1u, 4u, 8u}) {
            raster::SampleFactorScope scope(s);
            auto target = raster::make_pixel_buffer(w, h, raster::PixelFill::Transparent).value();
            // Opaque black on a transparent target makes each pixel's alpha equal to its coverage,
            // so the painted result can stand in for a mask. The call gets the same path, style
            // and matrix as build_stroke_polygons above, and these must stay in step for the
            // comparison to mean anything.
            ASSERT_TRUE(raster::stroke_path(target, path, raster::RasterPaint{raster::Solid{{0, 0, 0, 1}}}, style, matrix,
                                            nullptr)
                            .ok());
            std::vector<std::uint8_t> alpha(std::size_t(w) * h);
            // Alpha is the fourth of the four bytes of a pixel.
            for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = target.data[i * 4 + 3];
            SCOPED_TRACE("trial " + std::to_string(trial) + " S " + std::to_string(s));
            ASSERT_EQ(alpha, literal_stroke(polygons, w, h, s));
        }
    }
}

}  // namespace
