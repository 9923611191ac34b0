// Pagination: pages per second pouring a story of fixed-height blocks into a single-frame A4 template, for 100
// and 1,000 pages (six blocks a page), so the ratio of the two shows whether the page build loop stays linear.
// The block that crosses each page end is split, so the split path and its events are part of the work.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "flowable/flowable_kind.h"
#include "paginate/build_pages.h"

namespace {

namespace core = quirewell::core;
namespace flowable = quirewell::flowable;
namespace paginate = quirewell::paginate;

// A block of whole lines: it splits after the lines that fit.
class LinesBlock final : public flowable::FlowableKind<LinesBlock> {
public:
    static constexpr std::string_view kTypeName = "bench::LinesBlock";
    LinesBlock(int lines, core::Pt line) : lines_(lines), line_(line) {}

    core::Size wrap(core::Pt avail_w, core::Pt) const override {
        return core::Size{avail_w, core::pt_mul_div(line_, lines_, 1)};
    }
    QW_FLOWABLE_WRAP_VARIANTS_FROM_WRAP
    flowable::SplitResult split(core::Pt, core::Pt avail_h) const override {
        int fit = 0;
        while (fit + 1 < lines_ && core::pt_mul_div(line_, fit + 1, 1) <= avail_h) ++fit;
        if (fit == 0) return std::nullopt;
        return flowable::SplitParts{std::make_unique<LinesBlock>(fit, line_),
                                    std::make_unique<LinesBlock>(lines_ - fit, line_)};
    }
    void draw(core::Canvas& canvas, core::Pt x, core::Pt y, core::Pt w, core::Pt) const override {
        for (int i = 0; i < lines_; ++i) canvas.fill_rect(x, y + core::pt_mul_div(line_, i, 1), w, line_);
    }

private:
    int lines_;
    core::Pt line_;
};

paginate::PageTemplate a4_template() {
    paginate::PageTemplate t;
    t.name = "Page1";
    t.size = core::Size{core::pt_from_milli(595280), core::pt_from_milli(841890)};
    t.frames = {core::Rect{core::Pt::from_int(36), core::Pt::from_int(36), core::pt_from_milli(523280),
                           core::pt_from_milli(769890)}};
    return t;
}

void BM_BuildPages(benchmark::State& state) {
    const int pages = int(state.range(0));
    const paginate::PageTemplate page = a4_template();
    for (auto _ : state) {
        state.PauseTiming();
        paginate::DocTemplate doc;
        doc.page_templates = {page};
        // 770 pt a page: blocks of 9 lines of 14 pt (126 pt), six and a bit per page.
        for (int i = 0; i < pages * 6; ++i) {
            doc.story.push_back(std::make_unique<LinesBlock>(9, core::Pt::from_int(14)));
        }
        state.ResumeTiming();
        auto result = paginate::build_pages(std::move(doc));
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * pages);
}
BENCHMARK(BM_BuildPages)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
