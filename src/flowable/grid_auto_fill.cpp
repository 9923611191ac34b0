// Grids whose repeat(auto-fill | auto-fit, …) columns are counted against the width the box gets at layout.
// Conversion cannot know that width (it depends on the containing block), so it hands over the pattern and the
// cells in order, or, when items are placed by their lines or spans, a way to convert the grid again; each
// available width gets its own copy of the grid with the columns settled.

#include <algorithm>
#include <cmath>

#include "core/result.h"
#include "flowable/flex_flowable.h"
#include "flowable/flex_internal.h"
#include "flowable/layout_span.h"
#include "flowable/spacer.h"

namespace quirewell::flowable {

using core::pt_add;
using core::pt_max;

namespace {

constexpr std::uint32_t kMaxRepetitions = 4096;
constexpr std::uint32_t kMaxTracks = 10000;

}  // namespace

std::uint32_t grid_auto_fill_repetitions(const GridAutoFill& fill, Pt avail_w, Pt gap, Pt font_size,
                                         Pt root_font_size) {
    const std::uint32_t n = std::uint32_t(std::max<std::size_t>(fill.pattern_lengths.size(), 1));
    const Pt w = pt_max(Pt{}, avail_w);
    Pt pattern;
    for (std::size_t k = 0; k < fill.pattern_lengths.size(); ++k) {
        pattern =
            pt_add(pattern, pt_max(Pt{}, core::resolve_length(fill.pattern_lengths[k], w, font_size, root_font_size)));
        if (k > 0) pattern = pt_add(pattern, gap);
    }
    std::uint32_t repetitions = 1;
    if (pattern > Pt{}) {
        const float q = std::floor(core::pt_to_f32(pt_add(w, gap)) / core::pt_to_f32(pt_add(pattern, gap)));
        if (q >= float(kMaxRepetitions)) {
            repetitions = kMaxRepetitions;
        } else if (q > 1.0f) {
            repetitions = std::uint32_t(q);
        }
    }
    repetitions = std::min(repetitions, std::max<std::uint32_t>(1, kMaxTracks / n));
    if (fill.auto_fit) {
        const std::uint32_t filled =
            std::max<std::uint32_t>(1, (std::max<std::uint32_t>(fill.item_count, 1) + n - 1) / n);
        repetitions = std::min(repetitions, filled);
    }
    return repetitions;
}

std::shared_ptr<const FlexFlowable> FlexFlowable::with_columns_for(Pt avail_w) const {
    const std::int64_t key = layout_key(avail_w);
    {
        std::lock_guard<std::mutex> lock(auto_fill_cache_->mutex);
        if (auto_fill_cache_->grid && auto_fill_cache_->key == key) return auto_fill_cache_->grid;
    }
    const GridAutoFill& fill = *auto_fill;
    if (fill.rebuild) {
        std::unique_ptr<FlexFlowable> rebuilt = fill.rebuild->grid_for(avail_w);
        QW_CHECK(rebuilt && !rebuilt->auto_fill);
        // What a derived copy changed on this container holds for its rebuilt grids too.
        rebuilt->definite_height = definite_height;
        rebuilt->has_height_limits = has_height_limits;
        rebuilt->reset_cache();
        std::shared_ptr<const FlexFlowable> frozen = std::move(rebuilt);
        std::lock_guard<std::mutex> lock(auto_fill_cache_->mutex);
        auto_fill_cache_->key = key;
        auto_fill_cache_->grid = frozen;
        return frozen;
    }
    auto grid = std::make_shared<FlexFlowable>(*this);
    grid->auto_fill.reset();
    grid->reset_cache();
    const std::uint32_t n = std::uint32_t(std::max<std::size_t>(fill.pattern.size(), 1));
    const std::uint32_t reps =
        grid_auto_fill_repetitions(fill, avail_w, flex_horizontal_gap(*this, avail_w), font_size, root_font_size);
    const std::uint32_t columns = n * reps;
    grid->column_count = columns;
    grid->column_tracks.clear();
    grid->column_tracks.reserve(columns);
    for (std::uint32_t r = 0; r < reps; ++r)
        grid->column_tracks.insert(grid->column_tracks.end(), fill.pattern.begin(), fill.pattern.end());
    // The cells with content keep their order; the spacers after them are made anew for whole rows.
    std::vector<FlexItem> items(grid->items.begin(),
                                grid->items.begin() + std::ptrdiff_t(std::min<std::size_t>(grid->items.size(), fill.item_count)));
    while (items.empty() || items.size() % columns != 0) {
        FlexItem spacer;
        spacer.child = FlowableBox(std::make_unique<Spacer>(Pt{}, BreakProperties{}));
        items.push_back(std::move(spacer));
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::size_t k = (i % columns) % n;
        if (k < fill.grow.size()) items[i].grow = fill.grow[k];
        if (k < fill.basis.size()) items[i].basis = fill.basis[k];
    }
    grid->items = std::move(items);
    const std::size_t rows = grid->items.size() / columns;
    grid->row_tracks = fill.template_rows;
    while (!fill.auto_rows.empty() && grid->row_tracks.size() < rows)
        grid->row_tracks.push_back(
            fill.auto_rows[(grid->row_tracks.size() - fill.template_rows.size()) % fill.auto_rows.size()]);
    grid->first_row = 0;
    std::shared_ptr<const FlexFlowable> frozen = std::move(grid);
    {
        std::lock_guard<std::mutex> lock(auto_fill_cache_->mutex);
        auto_fill_cache_->key = key;
        auto_fill_cache_->grid = frozen;
    }
    return frozen;
}

}  // namespace quirewell::flowable
