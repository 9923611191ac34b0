// The column width pass of a 10,000-row, 10-column table, on the calling thread and on 8 workers, with separate
// and with collapsed borders (the collapsed pass counts half of each cell's side borders). Cells hold a few words
// of generated text (fixed seed) measured without a font registry, so the figures show the pass itself: cell
// placement, word and line measurement through the per-cell caches, and the spanning arithmetic. The first
// iteration fills the cells' width caches; later ones read them, as the fragments of a split table do.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "flowable/table_layout.h"
#include "parallel/parallel.h"

namespace {

namespace fl = quirewell::flowable;
using quirewell::core::CssLength;
using quirewell::core::Pt;

std::uint32_t mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

const fl::TableModel& table_10000x10() {
    static const fl::TableModel model = [] {
        static const char* const kWords[] = {"alpha", "be", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
        fl::TableModel m;
        auto style = std::make_shared<const quirewell::core::TextStyle>();
        for (std::uint32_t r = 0; r < 10'000; ++r) {
            fl::TableRowData row;
            for (std::uint32_t c = 0; c < 10;) {
                const std::uint32_t h = mix(r * 16 + c + 1);
                const std::uint32_t span = (h % 23 == 0 && c < 9) ? 2 : 1;  // a spanning cell now and then
                fl::TableCellData::Init init;
                for (std::uint32_t w = 0; w < 1 + h % 4; ++w) {
                    if (w) init.text += ' ';
                    init.text += kWords[(h >> (4 + 3 * w)) % 8];
                }
                init.text_style = style;
                init.padding.fill(CssLength::absolute(Pt::from_int(1)));
                init.border_widths.fill(CssLength::absolute(Pt::from_int(1)));
                init.col_span = span;
                row.push_back(fl::TableCellData::make(std::move(init)));
                c += span;
            }
            m.rows.push_back(std::move(row));
        }
        return m;
    }();
    return model;
}

// Arguments: worker count, 1 for collapsed borders (half side borders) or 0 for separate ones.
void BM_TableWidthPass(benchmark::State& state) {
    const fl::TableModel& model = table_10000x10();
    const std::size_t workers = std::size_t(state.range(0));
    const bool full_borders = state.range(1) == 0;
    for (auto _ : state) {
        auto widths = quirewell::parallel::with_worker_count(workers, [&] {
            return fl::compute_table_column_widths(model, Pt::from_int(500), 10, fl::TableLayout::Auto, full_borders);
        });
        benchmark::DoNotOptimize(widths);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 10'000);  // rows per second
}
BENCHMARK(BM_TableWidthPass)
    ->ArgNames({"workers", "collapsed"})
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({1, 1})
    ->Args({8, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
