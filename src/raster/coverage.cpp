#include "raster/coverage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "raster/coverage_internal.h"
#include "raster/limits.h"

namespace quirewell::raster {

namespace {

thread_local std::uint32_t t_sample_factor = kDefaultSampleFactor;

// A float to a 64-bit integer with saturation; NaN gives 0.
std::int64_t saturate_i64(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(v);
}

// A float to a signed 32-bit integer with saturation; NaN gives 0.
std::int64_t saturate_i32(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return std::int64_t(v);
}

// One non-horizontal edge of the outline, with its y range for the active list.
struct Edge {
    float xa, ya, xb, yb;
    float ymin, ymax;
    std::int32_t dir;
};

// The edges of every polyline, each closed back to its first point; horizontal edges (and edges whose y range is
// not a number, which no sample row can meet) are left out.
void collect_edges(const FlattenedPath& path, std::vector<Edge>& edges) {
    for (const Polyline& line : path.polylines) {
        const auto points = path.points_of(line);
        for (std::size_t i = 0; i < points.size(); ++i) {
            const RasterPoint a = points[i];
            const RasterPoint b = points[(i + 1) % points.size()];
            if (a.y == b.y) continue;
            if (std::isnan(a.y) || std::isnan(b.y)) continue;
            edges.push_back(Edge{a.x, a.y, b.x, b.y, std::min(a.y, b.y), std::max(a.y, b.y), a.y < b.y ? 1 : -1});
        }
    }
}

// Up to this many edges are sorted by insertion (small glyph outlines), beyond it by merge sort.
constexpr std::size_t kInsertionSortEdges = 64;

// Samples the edges into the grid band by band. Edges are sorted by the top of their y range and kept in an
// active list while the sample rows pass through them, so each row costs only the edges it meets.
class EdgeScanner {
public:
    EdgeScanner(std::vector<Edge>& edges, FillRule rule) : edges_(edges), rule_(rule) {
        const auto above = [](const Edge& a, const Edge& b) { return a.ymin < b.ymin; };
        if (edges_.size() <= kInsertionSortEdges) {
            // A glyph has a few dozen edges: sorting them in place avoids the merge sort's buffer, one allocation
            // per glyph. Both sorts are stable, so the order (and every pixel after it) is the same.
            for (std::size_t i = 1; i < edges_.size(); ++i) {
                const Edge e = edges_[i];
                std::size_t j = i;
                for (; j > 0 && above(e, edges_[j - 1]); --j) edges_[j] = edges_[j - 1];
                edges_[j] = e;
            }
        } else {
            std::stable_sort(edges_.begin(), edges_.end(), above);
        }
        // At most every edge is active and crosses a row at once: the lists grow once instead of step by step.
        active_.reserve(edges_.size());
        crossings_.reserve(edges_.size());
    }

    void fill(detail::SampleBand& band) {
        const std::uint32_t s = band.samples;
        for (std::int64_t row = band.top * s; row < band.bottom * s; ++row) {
            const float y = (float(row) + 0.5f) / float(s);
            while (next_ < edges_.size() && edges_[next_].ymin <= y) active_.push_back(&edges_[next_++]);
            crossings_.clear();
            std::size_t kept = 0;
            for (const Edge* e : active_) {
                if (!(y < e->ymax)) continue;  // passed for good: rows only go down
                active_[kept++] = e;
                const float x = e->xa + (e->xb - e->xa) * ((y - e->ya) / (e->yb - e->ya));
                crossings_.push_back(detail::Crossing{x, detail::total_order_key(x), e->dir});
            }
            active_.resize(kept);
            if (crossings_.empty()) continue;
            detail::sort_crossings(crossings_);
            if (rule_ == FillRule::EvenOdd) {
                for (std::size_t i = 0; i + 1 < crossings_.size(); i += 2) {
                    band.fill_pair(row, crossings_[i].x, crossings_[i + 1].x);
                }
                continue;
            }
            std::int32_t winding = 0;
            float start = 0;
            for (std::size_t i = 0; i < crossings_.size();) {
                // A group takes in the crossings within 1e-6 of its first one; its directions count at once.
                const float g = crossings_[i].x;
                std::int32_t sum = crossings_[i].dir;
                std::size_t j = i + 1;
                for (; j < crossings_.size() && std::fabs(crossings_[j].x - g) <= 1e-6f; ++j) sum += crossings_[j].dir;
                const std::int32_t before = winding;
                winding += sum;
                if (before == 0 && winding != 0) start = g;
                if (before != 0 && winding == 0) band.fill_span(row, start, g);
                i = j;
            }
        }
    }

private:
    std::vector<Edge>& edges_;
    FillRule rule_;
    std::size_t next_ = 0;
    std::vector<const Edge*> active_;
    std::vector<detail::Crossing> crossings_;
};

// The outline of an axis-aligned box (rectangles, backgrounds, borders at right angles): its only sampled edges
// are two vertical ones over the same y range, so every sample row meets them at the same two x values and the
// sample grid is a product of a set of columns and a set of rows. Its coverage is then computed per column and
// per row, giving the same bytes as the general scan without a grid. False (nothing written) for any other
// outline, and for the cases where the general rules would fill nothing (non-zero with equal directions or with
// the two crossings grouped within 1e-6).
template <typename RowSink>
bool sample_axis_box(const std::vector<Edge>& edges, FillRule rule, const detail::PixelRect& rect, std::uint32_t s,
                     RowSink&& row_sink) {
    if (edges.size() != 2) return false;
    const Edge& a = edges[0];
    const Edge& b = edges[1];
    if (a.xa != a.xb || b.xa != b.xb || a.ymin != b.ymin || a.ymax != b.ymax) return false;
    if (!std::isfinite(a.xa) || !std::isfinite(b.xa) || !std::isfinite(a.ymin) || !std::isfinite(a.ymax)) return false;
    if (rule == FillRule::NonZero && (a.dir == b.dir || std::fabs(a.xa - b.xa) <= 1e-6f)) return false;
    const float lo = std::min(a.xa, b.xa), hi = std::max(a.xa, b.xa);
    const std::int64_t si = s;
    const std::int64_t k0 = std::max(saturate_i32(std::ceil(lo * float(s) - 0.5f)), si * rect.left);
    const std::int64_t k1 = std::min(saturate_i32(std::ceil(hi * float(s) - 0.5f)), si * rect.right) - 1;
    const std::size_t width = std::size_t(rect.width());
    std::vector<std::uint32_t> columns(width, 0);  // covered sample columns per pixel of the rectangle
    for (std::int64_t k = k0; k <= k1; ++k) ++columns[std::size_t(k / si - rect.left)];
    std::vector<std::uint8_t> coverage(width);
    const std::uint32_t total = s * s;
    std::uint32_t row_samples_done = ~0u;
    for (std::int64_t y = rect.top; y < rect.bottom; ++y) {
        std::uint32_t rows = 0;
        for (std::int64_t r = y * si; r < (y + 1) * si; ++r) {
            const float sy = (float(r) + 0.5f) / float(s);
            rows += a.ymin <= sy && sy < a.ymax;
        }
        if (rows == 0 || k0 > k1) continue;
        if (rows != row_samples_done) {
            for (std::size_t x = 0; x < width; ++x) coverage[x] = std::uint8_t((columns[x] * rows * 255 + total / 2) / total);
            row_samples_done = rows;
        }
        row_sink(std::uint32_t(y), std::uint32_t(rect.left), std::span<const std::uint8_t>(coverage));
    }
    return true;
}

// Samples the coverage of `path` inside width x height and hands every covered row to `row_sink`. Returns false
// in `painted` when there was nothing to sample.
template <typename RowSink>
RasterStatus scan_path(const FlattenedPath& path, FillRule rule, std::uint32_t width, std::uint32_t height,
                       AntiAlias anti_alias, bool& sampled, RowSink&& row_sink) {
    sampled = false;
    if (path.truncated) return RasterError::out_of_memory();
    if (width == 0 || height == 0) return {};
    std::vector<Edge> edges;
    try {
        edges.reserve(path.points.size());
        collect_edges(path, edges);
    } catch (const std::bad_alloc&) {
        return RasterError::out_of_memory();
    }
    if (edges.empty()) return {};
    const auto rect = detail::working_rect(path.points, width, height);
    if (!rect) return {};
    sampled = true;
    const std::uint32_t s = anti_alias == AntiAlias::On ? raster_sample_factor() : 1;
    if (sample_axis_box(edges, rule, *rect, s, row_sink)) return {};
    EdgeScanner scanner(edges, rule);
    try {
        return detail::sample_in_bands(*rect, s, [&](detail::SampleBand& band) { scanner.fill(band); }, row_sink);
    } catch (const std::bad_alloc&) {
        return RasterError::out_of_memory();
    }
}

RasterStatus flatten_into(std::span<const PathSegment> path, const RasterMatrix& matrix, FlattenedPath& out) {
    try {
        flatten_path(path, matrix, out);
    } catch (const std::bad_alloc&) {
        return RasterError::out_of_memory();
    }
    if (out.truncated) return RasterError::out_of_memory();
    return {};
}

}  // namespace

namespace detail {

std::optional<PixelRect> working_rect(std::span<const RasterPoint> points, std::uint32_t width, std::uint32_t height) {
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    bool any = false;
    for (const RasterPoint& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
        if (!any) {
            min_x = max_x = p.x;
            min_y = max_y = p.y;
            any = true;
            continue;
        }
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    if (!any || !(min_x < max_x) || !(min_y < max_y)) return std::nullopt;
    const auto clamp = [](std::int64_t v, std::uint32_t hi) { return std::clamp<std::int64_t>(v, 0, hi); };
    PixelRect r;
    r.left = clamp(saturate_i64(std::floor(double(min_x))) - 1, width);
    r.top = clamp(saturate_i64(std::floor(double(min_y))) - 1, height);
    r.right = clamp(saturate_i64(std::ceil(double(max_x))) + 1, width);
    r.bottom = clamp(saturate_i64(std::ceil(double(max_y))) + 1, height);
    if (r.left >= r.right || r.top >= r.bottom) return std::nullopt;
    return r;
}

void sort_crossings(std::vector<Crossing>& crossings) {
    const auto less = [](const Crossing& a, const Crossing& b) { return a.key < b.key; };
    if (crossings.size() <= 20) {
        for (std::size_t i = 1; i < crossings.size(); ++i) {
            const Crossing c = crossings[i];
            std::size_t j = i;
            for (; j > 0 && less(c, crossings[j - 1]); --j) crossings[j] = crossings[j - 1];
            crossings[j] = c;
        }
        return;
    }
    std::stable_sort(crossings.begin(), crossings.end(), less);
}

void SampleBand::fill_span(std::int64_t row, float lo, float hi) {
    const std::int64_t s = samples;
    const std::int64_t k0 = std::max(saturate_i32(std::ceil(lo * float(s) - 0.5f)), s * rect.left);
    const std::int64_t k1 = std::min(saturate_i32(std::ceil(hi * float(s) - 0.5f)), s * rect.right) - 1;
    if (k0 > k1) return;
    const std::int64_t row_in_pixel = row % s;
    std::uint64_t* line = words.data() + std::size_t((row / s - top) * rect.width());
    const std::uint64_t full = ((std::uint64_t(1) << s) - 1) << (row_in_pixel * s);
    const auto columns = [&](std::int64_t from, std::int64_t to) {  // sample columns from..to of one pixel
        const std::uint64_t bits = ((std::uint64_t(2) << to) - (std::uint64_t(1) << from));
        return bits << (row_in_pixel * s);
    };
    // k0 >= S x left >= 0, so the divisions below are floor divisions.
    const std::int64_t p0 = k0 / s - rect.left, p1 = k1 / s - rect.left;
    if (p0 == p1) {
        line[p0] |= columns(k0 % s, k1 % s);
        return;
    }
    line[p0] |= columns(k0 % s, s - 1);
    for (std::int64_t p = p0 + 1; p < p1; ++p) line[p] |= full;
    line[p1] |= columns(0, k1 % s);
}

PaintPainter::PaintPainter(PixelBuffer& target, const RasterPaint& paint, const RasterMatrix& matrix,
                           const ClipMask* clip)
    : target_(target), paint_(paint), clip_(clip), to_user_(invert_raster_matrix(matrix)) {
    solid_ = std::get_if<Solid>(&paint.source);
    if (solid_ && paint.blend == core::BlendMode::Normal && solid_->color.a >= 1.0f) {
        const RasterColor& c = solid_->color;
        opaque_normal_ = true;
        const auto byte = [](float v) { return std::uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
        opaque_bytes_ = {byte(c.r), byte(c.g), byte(c.b), 255};
    }
    std::visit(
        [&](const auto& source) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(source)>, Solid>) {
                to_gradient_ = invert_raster_matrix(source.matrix);
            }
        },
        paint.source);
}

RasterColor PaintPainter::color_at(float x, float y) const {
    if (solid_) return solid_->color;
    RasterPoint p{x, y};
    if (to_user_) p = to_user_->apply(x, y);
    // The gradient's inverse was computed once, in the constructor, rather than once per pixel.
    if (to_gradient_) p = to_gradient_->apply(p.x, p.y);
    return std::visit(
        [&](const auto& source) -> RasterColor {
            using T = std::decay_t<decltype(source)>;
            if constexpr (std::is_same_v<T, Solid>) {
                return source.color;
            } else {
                return paint_color_in_gradient_space(source, p.x, p.y);
            }
        },
        paint_.source);
}

void PaintPainter::paint_row(std::uint32_t y, std::uint32_t left, std::span<const std::uint8_t> coverage) {
    std::uint8_t* row = target_.data.data() + (std::size_t(y) * target_.width + left) * 4;
    for (std::size_t i = 0; i < coverage.size(); ++i) {
        const std::uint32_t c = coverage[i];
        if (c == 0) continue;
        const std::uint32_t x = left + std::uint32_t(i);
        const std::uint32_t d = clip_ ? clip_->at(x, y) : 255;
        const std::uint32_t c2 = mul_div_255(d, c);
        if (c2 == 0) continue;
        // Only over an opaque or empty pixel: there the blend arithmetic reduces to the source exactly, so the
        // shortcut gives the same bytes as composite_pixel.
        if (c2 == 255 && opaque_normal_ && (row[i * 4 + 3] == 255 || row[i * 4 + 3] == 0)) {
            std::memcpy(row + i * 4, opaque_bytes_.data(), 4);  // a fixed-size copy the compiler inlines
            continue;
        }
        const RasterColor color = color_at(float(x) + 0.5f, float(y) + 0.5f);
        const float q = std::clamp(float(c2) / 255.0f * color.a, 0.0f, 1.0f);
        composite_pixel(std::span<std::uint8_t, 4>(row + i * 4, 4), RasterColor{color.r * q, color.g * q, color.b * q, q},
                        1.0f, paint_.blend);
    }
}

}  // namespace detail

std::uint32_t raster_sample_factor() { return t_sample_factor; }

void set_raster_sample_factor(std::uint32_t samples) {
    t_sample_factor = std::clamp<std::uint32_t>(samples, 1, kMaxSampleFactor);
}

core::Result<ClipMask, RasterError> make_clip_mask(std::uint32_t width, std::uint32_t height, std::uint8_t value) {
    const std::uint64_t pixels = std::uint64_t(width) * height;
    if (pixels > kMaxRasterPixels) return RasterError::asset("png encode failed: PNG dimensions exceed the image limit");
    ClipMask mask;
    mask.width = width;
    mask.height = height;
    try {
        mask.data.assign(std::size_t(pixels), value);
    } catch (const std::bad_alloc&) {
        return RasterError::out_of_memory();
    }
    return mask;
}

core::Result<std::optional<CoverageMask>, RasterError> rasterize_coverage(const FlattenedPath& path, FillRule rule,
                                                                          std::uint32_t width, std::uint32_t height,
                                                                          AntiAlias anti_alias) {
    CoverageMask mask;
    bool sampled = false;
    const auto rect = detail::working_rect(path.points, width, height);
    if (rect) {
        mask.left = std::uint32_t(rect->left);
        mask.top = std::uint32_t(rect->top);
        mask.width = std::uint32_t(rect->width());
        mask.height = std::uint32_t(rect->height());
        try {
            mask.data.assign(std::size_t(mask.width) * mask.height, 0);
        } catch (const std::bad_alloc&) {
            return RasterError::out_of_memory();
        }
    }
    RasterStatus status = scan_path(path, rule, width, height, anti_alias, sampled,
                                    [&](std::uint32_t y, std::uint32_t, std::span<const std::uint8_t> row) {
                                        std::copy(row.begin(), row.end(),
                                                  mask.data.begin() + std::ptrdiff_t(std::size_t(y - mask.top) * mask.width));
                                    });
    if (!status.ok()) return std::move(status).error();
    if (!sampled) return std::optional<CoverageMask>{};
    return std::optional<CoverageMask>(std::move(mask));
}

RasterStatus fill_path(PixelBuffer& target, std::span<const PathSegment> path, const RasterPaint& paint,
                       FillRule rule, const RasterMatrix& matrix, const ClipMask* clip) {
    FlattenedPath flat;
    QW_TRY(flatten_into(path, matrix, flat));
    detail::PaintPainter painter(target, paint, matrix, clip);
    bool sampled = false;
    return scan_path(flat, rule, target.width, target.height, paint.anti_alias ? AntiAlias::On : AntiAlias::Off,
                     sampled, [&](std::uint32_t y, std::uint32_t left, std::span<const std::uint8_t> row) {
                         painter.paint_row(y, left, row);
                     });
}

RasterStatus fill_path_layered(PixelBuffer& target, std::span<const PathSegment> path, const RasterPaint& paint,
                               FillRule rule, const RasterMatrix& matrix, const ClipMask* clip,
                               core::BlendMode raw_blend) {
    if (raw_blend != core::BlendMode::PlusDarker) return fill_path(target, path, paint, rule, matrix, clip);
    RasterPaint normal = paint;
    normal.blend = core::BlendMode::Normal;
    return detail::with_plus_darker_layer(
        target, [&](PixelBuffer& layer) { return fill_path(layer, path, normal, rule, matrix, clip); });
}

RasterStatus rasterize_clip_mask(ClipMask& mask, std::span<const PathSegment> path, FillRule rule,
                                 const RasterMatrix& matrix) {
    std::fill(mask.data.begin(), mask.data.end(), 0);
    FlattenedPath flat;
    QW_TRY(flatten_into(path, matrix, flat));
    bool sampled = false;
    return scan_path(flat, rule, mask.width, mask.height, AntiAlias::On, sampled,
                     [&](std::uint32_t y, std::uint32_t left, std::span<const std::uint8_t> row) {
                         std::copy(row.begin(), row.end(),
                                   mask.data.begin() + std::ptrdiff_t(std::size_t(y) * mask.width + left));
                     });
}

RasterStatus intersect_clip_mask(ClipMask& mask, std::span<const PathSegment> path, FillRule rule,
                                 const RasterMatrix& matrix) {
    FlattenedPath flat;
    QW_TRY(flatten_into(path, matrix, flat));
    // Rows the coverage never reaches become empty; rows it reaches are multiplied inside the working rectangle
    // and emptied outside it. Rows are visited in order, so one cursor tracks what is still to be cleared.
    std::uint32_t cleared_to = 0;
    const auto clear_rows = [&](std::uint32_t end) {
        if (end > cleared_to) {
            std::fill(mask.data.begin() + std::ptrdiff_t(std::size_t(cleared_to) * mask.width),
                      mask.data.begin() + std::ptrdiff_t(std::size_t(end) * mask.width), 0);
            cleared_to = end;
        }
    };
    bool sampled = false;
    RasterStatus status = scan_path(
        flat, rule, mask.width, mask.height, AntiAlias::On, sampled,
        [&](std::uint32_t y, std::uint32_t left, std::span<const std::uint8_t> row) {
            clear_rows(y);
            std::uint8_t* line = mask.data.data() + std::size_t(y) * mask.width;
            std::fill(line, line + left, 0);
            for (std::size_t i = 0; i < row.size(); ++i) line[left + i] = std::uint8_t(mul_div_255(line[left + i], row[i]));
            std::fill(line + left + row.size(), line + mask.width, 0);
            cleared_to = y + 1;
        });
    if (!status.ok()) return status;
    clear_rows(mask.height);
    return {};
}

}  // namespace quirewell::raster
