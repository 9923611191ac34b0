// Throughput of the rasteriser's drawing core, beside cairo (when installed) drawing the same shapes on an ARGB32
// surface of the same size with grey anti-aliasing: a full-page fill at 300 dpi, glyph-sized curved shapes, a
// dashed stroke, a scaled image with bilinear sampling, and one path of a million segments. Inputs are generated
// with fixed seeds.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "raster/coverage.h"
#include "raster/image_draw.h"
#include "raster/paint.h"
#include "raster/pixel_buffer.h"
#include "raster/raster_path.h"
#include "raster/stroke.h"

#ifdef QW_HAVE_CAIRO
#include <cairo.h>
#endif

namespace {

namespace raster = quirewell::raster;

// A4 at 300 dpi, and Letter at 150 dpi.
constexpr std::uint32_t kA4Width = 2480, kA4Height = 3508;
constexpr std::uint32_t kPageWidth = 1275, kPageHeight = 1650;

struct Circle {
    float x, y, r;
};
// The mt19937 sequence is fixed by the C++ standard and a braced list is evaluated left to right,
// so x, y and r take their draws in the same order everywhere. Both the raster and the cairo
// benchmark therefore get identical circles.
std::vector<Circle> circles() {
    std::mt19937 rng(48);
    std::vector<Circle> out;
    for (int i = 0; i < 2000; ++i) {
        // Centres lie at least 20 pixels inside the page and radii run from 3.0 to 7.9, so no
        // circle is cut by an edge.
        out.push_back({float(20 + rng() % (kPageWidth - 40)), float(20 + rng() % (kPageHeight - 40)), 3.0f + float(rng() % 50) / 10});
    }
    return out;
}
// Appends one closed circle made of four cubic quarter arcs, starting at the rightmost point. The
// factor 0.5522847 is the usual handle length for a quarter circle, so r = 5 gives handles of
// about 2.76. The path isn't cleared here; that is left to the caller.
void add_circle(raster::RasterPath& path, const Circle& c) {
    const float k = 0.5522847f * c.r;
    path.emplace_back(raster::MoveTo{c.x + c.r, c.y});
    path.emplace_back(raster::CurveTo{c.x + c.r, c.y + k, c.x + k, c.y + c.r, c.x, c.y + c.r});
    path.emplace_back(raster::CurveTo{c.x - k, c.y + c.r, c.x - c.r, c.y + k, c.x - c.r, c.y});
    path.emplace_back(raster::CurveTo{c.x - c.r, c.y - k, c.x - k, c.y - c.r, c.x, c.y - c.r});
    path.emplace_back(raster::CurveTo{c.x + k, c.y - c.r, c.x + c.r, c.y - k, c.x + c.r, c.y});
    path.emplace_back(raster::Close{});
}
std::vector<raster::RasterPoint> zigzag() {
    std::vector<raster::RasterPoint> out;
    // x advances 2.4 pixels a point, from 20 to 1217.6, while y climbs from 100 to 1180 in steps
    // of 180 and then drops back. The line covers more than 150,000 pixels, so a 14-pixel dash
    // period cuts it into roughly 11,000 dashes.
    for (int i = 0; i < 500; ++i) out.push_back({20.0f + float(i) * 2.4f, 100.0f + float(i % 7) * 180.0f});
    return out;
}
std::vector<std::uint8_t> image_pixels(std::uint32_t w, std::uint32_t h) {
    std::mt19937 rng(7);
    // The width is widened before multiplying, so the byte count is computed in size_t and not in
    // 32 bits.
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = std::uint8_t(rng());
        // i / 4 is the pixel index, split into column here and row below. For w = 400, i = 1612 is
        // pixel 403: column 3, row 1. Columns above 255 wrap, so column 300 stores 44.
        px[i + 1] = std::uint8_t(i / 4 % w);
        px[i + 2] = std::uint8_t(i / 4 / w);
        // Full opacity makes straight and premultiplied colour the same, which lets the cairo
        // benchmark copy these bytes without multiplying by alpha.
        px[i + 3] = 255;
    }
    return px;
}
std::vector<raster::RasterPoint> jagged_circle() {
    std::vector<raster::RasterPoint> out;
    const int n = 1'000'000;
    for (int i = 0; i < n; ++i) {
        // The radius alternates between 599 and 600, so each segment is about one pixel long while
        // moving only about 0.004 pixels around the circle. Hundreds of edges therefore crowd into
        // each pixel near the rim. The count is even, so the alternation also holds across the
        // closing segment.
        const double a = 2 * M_PI * i / n, r = i % 2 ? 600 : 599;
        // The circle spans x 37 to 1237 and y 225 to 1425, wholly inside the Letter page.
        out.push_back({float(637 + r * std::cos(a)), float(825 + r * std::sin(a))});
    }
    return out;
}

const raster::RasterPaint kGrey{raster::Solid{{0.5f, 0.5f, 0.5f, 1}}};
// An alpha of 0.6 makes every covered pixel mix with what is already in the target, unlike the
// opaque grey above.
const raster::RasterPaint kTranslucent{raster::Solid{{0.1f, 0.3f, 0.8f, 0.6f}}};

void BM_FillPageA4At300(benchmark::State& state) {
    auto target = raster::make_pixel_buffer(kA4Width, kA4Height, raster::PixelFill::OpaqueWhite).value();
    const auto path = raster::rectangle_path(0, 0, kA4Width, kA4Height);
    for (auto _ : state) {
        // The buffer and path are made before the loop, so just the fill is timed. Handing its
        // status to DoNotOptimize keeps the result in use.
        benchmark::DoNotOptimize(raster::fill_path(target, path, kGrey, raster::FillRule::NonZero, {}, nullptr).ok());
    }
    // Items are pixels here: 2480 * 3508 = 8,699,840 per iteration.
    state.SetItemsProcessed(state.iterations() * std::int64_t(kA4Width) * kA4Height);
}
BENCHMARK(BM_FillPageA4At300)->Unit(benchmark::kMillisecond);

void BM_FillSmallCurvedShapes(benchmark::State& state) {
    auto target = raster::make_pixel_buffer(kPageWidth, kPageHeight, raster::PixelFill::OpaqueWhite).value();
    const auto shapes = circles();
    raster::RasterPath path;
    for (auto _ : state) {
        for (const Circle& c : shapes) {
            // Each circle is filled on its own. Without the clear, the path would grow and every
            // fill would paint the earlier circles again.
            path.clear();
            add_circle(path, c);
            benchmark::DoNotOptimize(raster::fill_path(target, path, kTranslucent, raster::FillRule::NonZero, {}, nullptr).ok());
        }
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(shapes.size()));
}
BENCHMARK(BM_FillSmallCurvedShapes)->Unit(benchmark::kMillisecond);

void BM_StrokeDashedZigzag(benchmark::State& state) {
    auto target = raster::make_pixel_buffer(kPageWidth, kPageHeight, raster::PixelFill::OpaqueWhite).value();
    raster::RasterPath path;
    const auto points = zigzag();
    path.emplace_back(raster::MoveTo{points[0].x, points[0].y});
    // The path is left open, with 499 segments for 500 points, and is built once outside the timed
    // loop.
    for (std::size_t i = 1; i < points.size(); ++i) path.emplace_back(raster::LineTo{points[i].x, points[i].y});
    raster::StrokeStyle style;
    style.width = 2;
    // Nine pixels on and five off, the same pattern, width and round join as the cairo stroke;
    // change them together or the figures no longer compare.
    style.dash = std::vector<float>{9, 5};
    style.join = raster::LineJoin::Round;
    for (auto _ : state) {
        benchmark::DoNotOptimize(raster::stroke_path(target, path, kGrey, style, {}, nullptr).ok());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(points.size()));
}
BENCHMARK(BM_StrokeDashedZigzag)->Unit(benchmark::kMillisecond);

void BM_DrawImageScaledSmooth(benchmark::State& state) {
    auto target = raster::make_pixel_buffer(kPageWidth, kPageHeight, raster::PixelFill::OpaqueWhite).value();
    const auto px = image_pixels(400, 300);
    const raster::ImageDrawOptions options{1, quirewell::core::BlendMode::Normal, raster::Sampling::Smooth};
    for (auto _ : state) {
        // The matrix scales by 3 and shifts by 10, so the 400 x 300 source covers 1200 x 900
        // pixels from (10, 10) to (1210, 910), inside the target.
        raster::draw_image(target, {px, 400, 300}, options, {3, 0, 0, 3, 10, 10}, nullptr);
        // No result of the draw is used, so the clobber makes the compiler treat the pixels in
        // memory as observed.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1200 * 900);
}
BENCHMARK(BM_DrawImageScaledSmooth)->Unit(benchmark::kMillisecond);

void BM_FillMillionSegments(benchmark::State& state) {
    auto target = raster::make_pixel_buffer(kPageWidth, kPageHeight, raster::PixelFill::OpaqueWhite).value();
    raster::RasterPath path;
    const auto points = jagged_circle();
    path.emplace_back(raster::MoveTo{points[0].x, points[0].y});
    for (std::size_t i = 1; i < points.size(); ++i) path.emplace_back(raster::LineTo{points[i].x, points[i].y});
    path.emplace_back(raster::Close{});
    for (auto _ : state) {
        benchmark::DoNotOptimize(raster::fill_path(target, path, kGrey, raster::FillRule::NonZero, {}, nullptr).ok());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(points.size()));
}
BENCHMARK(BM_FillMillionSegments)->Unit(benchmark::kMillisecond);

#ifdef QW_HAVE_CAIRO
struct CairoPage {
    // The order of these two members matters: members are initialised in declaration order, and
    // creating the context needs the finished surface.
    cairo_surface_t* surface;
    cairo_t* cr;
    CairoPage(std::uint32_t w, std::uint32_t h)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(h))), cr(cairo_create(surface)) {
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
        // Paints the page white to match the opaque white buffers of the raster benchmarks. White
        // then stays the current source, so each benchmark has to set its own colour before
        // drawing.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
    }
    ~CairoPage() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

void BM_Cairo_FillPageA4At300(benchmark::State& state) {
    CairoPage page(kA4Width, kA4Height);
    for (auto _ : state) {
        cairo_set_source_rgb(page.cr, 0.5, 0.5, 0.5);
        // cairo_fill clears the current path, so the rectangle is added again in each iteration.
        // The raster benchmark reuses a path built beforehand.
        cairo_rectangle(page.cr, 0, 0, kA4Width, kA4Height);
        cairo_fill(page.cr);
        // The flush completes any pending drawing to the surface, so that work falls inside the
        // timed iteration.
        cairo_surface_flush(page.surface);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kA4Width) * kA4Height);
}
BENCHMARK(BM_Cairo_FillPageA4At300)->Unit(benchmark::kMillisecond);

void BM_Cairo_FillSmallCurvedShapes(benchmark::State& state) {
    CairoPage page(kPageWidth, kPageHeight);
    const auto shapes = circles();
    for (auto _ : state) {
        for (const Circle& c : shapes) {
            const double k = 0.5522847 * c.r;
            cairo_set_source_rgba(page.cr, 0.1, 0.3, 0.8, 0.6);
            cairo_move_to(page.cr, c.x + c.r, c.y);
            cairo_curve_to(page.cr, c.x + c.r, c.y + k, c.x + k, c.y + c.r, c.x, c.y + c.r);
            cairo_curve_to(page.cr, c.x - k, c.y + c.r, c.x - c.r, c.y + k, c.x - c.r, c.y);
            cairo_curve_to(page.cr, c.x - c.r, c.y - k, c.x - k, c.y - c.r, c.x, c.y - c.r);
            cairo_curve_to(page.cr, c.x + k, c.y - c.r, c.x + c.r, c.y - k, c.x + c.r, c.y);
            cairo_close_path(page.cr);
            cairo_fill(page.cr);
        }
        cairo_surface_flush(page.surface);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(shapes.size()));
}
BENCHMARK(BM_Cairo_FillSmallCurvedShapes)->Unit(benchmark::kMillisecond);

void BM_Cairo_StrokeDashedZigzag(benchmark::State& state) {
    CairoPage page(kPageWidth, kPageHeight);
    const auto points = zigzag();
    const double dash[] = {9, 5};
    for (auto _ : state) {
        cairo_set_source_rgb(page.cr, 0.5, 0.5, 0.5);
        cairo_set_line_width(page.cr, 2);
        cairo_set_line_join(page.cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_dash(page.cr, dash, 2, 0);
        cairo_move_to(page.cr, points[0].x, points[0].y);
        // Stroking consumes the path as well, so these calls are repeated, and timed, in every
        // iteration.
        for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(page.cr, points[i].x, points[i].y);
        cairo_stroke(page.cr);
        cairo_surface_flush(page.surface);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(points.size()));
}
BENCHMARK(BM_Cairo_StrokeDashedZigzag)->Unit(benchmark::kMillisecond);

void BM_Cairo_DrawImageScaledSmooth(benchmark::State& state) {
    CairoPage page(kPageWidth, kPageHeight);
    const auto px = image_pixels(400, 300);
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 300);
    unsigned char* data = cairo_image_surface_get_data(image);
    // Rows are stepped by the stride cairo reports, since it decides the row length of the
    // surface.
    const int stride = cairo_image_surface_get_stride(image);
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 400; ++x) {
            const std::uint8_t* p = px.data() + (std::size_t(y) * 400 + std::size_t(x)) * 4;
            unsigned char* q = data + y * stride + x * 4;  // little-endian B, G, R, A
            // Red and blue trade places on the way from R, G, B, A bytes to cairo's pixel layout.
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            q[3] = p[3];
        }
    }
    // The pixels were written behind cairo's back, so it must be told before the surface is used
    // as a source.
    cairo_surface_mark_dirty(image);
    for (auto _ : state) {
        // Save and restore undo the transform after each draw. Without them the second iteration
        // would already scale by 9.
        cairo_save(page.cr);
        // Translating before scaling keeps the offset at 10 pixels; the other order would make it
        // 30.
        cairo_translate(page.cr, 10, 10);
        cairo_scale(page.cr, 3, 3);
        cairo_set_source_surface(page.cr, image, 0, 0);
        // The filter belongs to the pattern that the previous call has just created, so it has to
        // be set again each time.
        cairo_pattern_set_filter(cairo_get_source(page.cr), CAIRO_FILTER_BILINEAR);
        cairo_paint(page.cr);
        cairo_restore(page.cr);
        cairo_surface_flush(page.surface);
    }
    cairo_surface_destroy(image);
    state.SetItemsProcessed(state.iterations() * 1200 * 900);
}
BENCHMARK(BM_Cairo_DrawImageScaledSmooth)->Unit(benchmark::kMillisecond);

void BM_Cairo_FillMillionSegments(benchmark::State& state) {
    CairoPage page(kPageWidth, kPageHeight);
    const auto points = jagged_circle();
    for (auto _ : state) {
        cairo_set_source_rgb(page.cr, 0.5, 0.5, 0.5);
        cairo_move_to(page.cr, points[0].x, points[0].y);
        // All million points are handed over in every iteration, because the fill below empties
        // the path; the figure includes building it.
        for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(page.cr, points[i].x, points[i].y);
        cairo_close_path(page.cr);
        cairo_fill(page.cr);
        cairo_surface_flush(page.surface);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(points.size()));
}
BENCHMARK(BM_Cairo_FillMillionSegments)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
