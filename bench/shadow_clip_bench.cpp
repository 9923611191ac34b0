// Box shadows and clip paths: one page of 1,000 absolutely placed boxes, each with an outer and an inset shadow
// (every other one blurred) and one of seven clip-path shapes, through the whole render (story, layout, draw,
// PDF), in boxes per second; and the two shadow painters and the clip builder's shapes alone on a canvas.
// WeasyPrint's figure for the same document comes from bench/shadow_clip_compare.py.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/canvas.h"
#include "engine/engine_state.h"
#include "engine/render_pipeline.h"
#include "flowable/container_flowable.h"
#include "flowable/container_paint_helpers.h"
#include "paint/box_paint.h"
#include "paint/box_shadow.h"
#include "paint/clip_path.h"
#include "style/basic_shape.h"

namespace {

namespace core = quirewell::core;
namespace engine = quirewell::engine;
namespace flowable = quirewell::flowable;
namespace paint = quirewell::paint;

// Times shadows and clip shapes at two levels: a whole document taken from HTML to PDF bytes, and
// the paint functions called directly on a canvas. The box count is shared by the page builder,
// the shadow painter loop and the item totals, so changing it alters the layout as well as the
// rates. Engine, markup, radii, shadows and polygon are prepared before the timed loops. Inside
// them each pass starts from a new canvas or byte vector, so recorded output does not pile up
// between passes.
constexpr int kBoxes = 1000;

// document() picks an entry with i % 7, so the length of this list and that modulus must change
// together.
const char* const kShapes[] = {"inset(2px 3px round 3px)", "circle(45%)", "ellipse(40% 30%) padding-box",
                               "polygon(0 0, 100% 20%, 70% 100%, 10% 80%)", "path('M 2 2 L 20 4 L 12 20 Z')",
                               "shape(from 0 0, line to 100% 0, arc to 0 100% of 60% cw, close)", "content-box"};

// The same document as bench/shadow_clip_compare.py builds.
std::string document() {
    std::string html = "<html><body>";
    for (int i = 0; i < kBoxes; ++i) {
        // Lays the boxes out 40 to a row: i = 41 lands in column 1 of row 1, at x = 39 and y = 41.
        // The last column starts at 1141 and the last of the 25 rows at 754, so 26px boxes end at
        // 1167 and 780, inside the 1200 by 800 page.
        const int x = 10 + (i % 40) * 29, y = 10 + (i / 40) * 31;
        // Odd boxes are blurred. Since 2 and 7 share no factor, every shape meets both blur
        // values, and the combinations repeat after 14 boxes.
        const char* blur = i % 2 ? "4px" : "0";
        html += "<div style=\"left: " + std::to_string(x) + "px; top: " + std::to_string(y) +
                "px; box-shadow: 2px 3px " + blur + " 1px rgb(0,0,0), inset 1px 2px " + blur +
                " rgb(0,0,255); clip-path: " + kShapes[i % 7] + "\"></div>";
    }
    return html + "</body></html>";
}

// Content, padding and border add up to 22 + 2 + 2 = 26px, less than the 29px and 31px steps in
// document(), so neighbouring border boxes stay apart. Larger boxes or a page margin would upset
// that fit.
const char* const kCss =
    "@page { size: 1200px 800px; margin: 0 } body { margin: 0 } "
    "div { position: absolute; width: 22px; height: 22px; padding: 1px; border: 1px solid rgb(0,128,0); "
    "background: rgb(255,200,0); border-radius: 4px }";

void BM_ShadowClipPage(benchmark::State& state) {
    engine::EngineOptions options;
    auto built = engine::build_engine(std::move(options));
    if (!built.ok()) {
        state.SkipWithError("engine");
        return;
    }
    const std::string html = document();
    for (auto _ : state) {
        auto pages = engine::render_document_pages(*built.value(), html, kCss);
        if (!pages.ok()) {
            state.SkipWithError("render");
            return;
        }
        std::vector<std::uint8_t> bytes;
        auto written = engine::write_document_pdf(*built.value(), pages.value(), bytes);
        benchmark::DoNotOptimize(bytes);
    }
    // Counts boxes rather than pages, so the reported item rate is boxes per second.
    state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(BM_ShadowClipPage)->Unit(benchmark::kMillisecond);

core::BoxShadow shadow(bool inset, float blur) {
    core::BoxShadow s;
    s.offset_x = core::CssLength::absolute(core::Pt::from_int(2));
    s.offset_y = core::CssLength::absolute(core::Pt::from_int(3));
    s.blur = core::CssLength::absolute(core::pt_from_f32(blur));
    s.spread = core::CssLength::absolute(core::Pt::from_int(1));
    s.inset = inset;
    return s;
}

// Arg: 0 sharp, 1 blurred. 1,000 outer and 1,000 inset shadows on rounded boxes.
void BM_ShadowPainters(benchmark::State& state) {
    const paint::BoxPaint box =
        flowable::box_paint_of(flowable::ContainerFlowable({}, core::Pt::from_int(12), core::Pt::from_int(12)));
    const core::Pt r = core::Pt::from_int(4);
    // The last radius is 2 where the others are 4, so the corners are not all alike.
    const paint::CornerRadii radii{r, r, r, r, r, r, r, core::Pt::from_int(2)};
    const core::BoxShadow outer = shadow(false, state.range(0) ? 3.0f : 0.0f);
    const core::BoxShadow inner = shadow(true, state.range(0) ? 3.0f : 0.0f);
    for (auto _ : state) {
        // The canvas is made inside the loop because its commands would otherwise grow from pass
        // to pass; its construction is therefore part of the measured time.
        core::Canvas canvas(core::Pt::from_int(900), core::Pt::from_int(600));
        for (int i = 0; i < kBoxes; ++i) {
            // The remainder and the division bind before the multiplication: i = 41 gives x = 30
            // and y = 30. The largest origin is 790, 490, which keeps the 16 point boxes within
            // the canvas.
            const core::Pt x = core::Pt::from_int(10 + i % 40 * 20), y = core::Pt::from_int(10 + i / 40 * 20);
            paint::paint_outer_box_shadows(box, canvas, x, y, core::Pt::from_int(16), core::Pt::from_int(16),
                                              radii, outer);
            paint::paint_inset_box_shadows(box, canvas, x, y, core::Pt::from_int(16), core::Pt::from_int(16),
                                              radii, inner);
        }
        benchmark::DoNotOptimize(canvas.commands().size());
    }
    // Doubled because each box gets one outer and one inset call.
    state.SetItemsProcessed(state.iterations() * kBoxes * 2);
}
BENCHMARK(BM_ShadowPainters)->Arg(0)->Arg(1);

// A polygon of Arg vertices recorded as a clip.
void BM_PolygonClip(benchmark::State& state) {
    quirewell::style::BasicShapeKind::Polygon polygon;
    // The two remainders mix relative and absolute coordinates; vertex 8 gets 1/7 and 8 points.
    // The pairs repeat after 7 * 13 = 91 vertices, so larger polygons revisit the same positions.
    for (std::int64_t i = 0; i < state.range(0); ++i)
        polygon.points.emplace_back(core::CssLength::percent(float(i % 7) / 7.0f),
                                    core::CssLength::absolute(core::Pt::from_int(int(i % 13))));
    const paint::ShapeFrame frame{core::Pt::from_int(10), core::Pt::from_int(20), core::Pt::from_int(300),
                                     core::Pt::from_int(200), core::Pt::from_int(12), core::Pt::from_int(16)};
    for (auto _ : state) {
        core::Canvas canvas(core::Pt::from_int(900), core::Pt::from_int(600));
        paint::clip_to_polygon(canvas, frame, polygon);
        benchmark::DoNotOptimize(canvas.commands().size());
    }
    // Counting vertices makes the rates for 1,000 and 100,000 directly comparable: equal rates
    // mean the cost grows linearly.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PolygonClip)->Arg(1000)->Arg(100000);

}  // namespace
