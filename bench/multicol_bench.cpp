// Multi-column layout: pages per second of 200 (and 1,000) paragraphs in three balanced columns with a rule,
// through the whole render (story, balancing, pagination, drawing, PDF), beside the same paragraphs in one
// column; and the
// balancing of one three-column box of 200 fixed-line blocks (every probe pours copies of all of them).
// WeasyPrint's figure for the same document comes from bench/multicol_compare.py.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "whole_render.h"
#include "engine/engine_state.h"
#include "engine/render_pipeline.h"
#include "flowable/multicolumn_flowable.h"

namespace {

namespace core = quirewell::core;
namespace engine = quirewell::engine;
namespace flowable = quirewell::flowable;

constexpr int kParagraphs = 200;

const char* const kWords[] = {"the",  "quick", "brown", "fox",    "jumps", "over",  "lazy",   "dog",    "paper",
                              "ink",  "page",  "column", "line",  "word",  "book",  "render", "engine", "layout",
                              "glyph", "font", "break", "flow",   "frame", "river", "winter", "summer", "garden"};

std::string paragraphs(int count) {
    std::mt19937 rnd(46);
    std::string html;
    for (int i = 0; i < count; ++i) {
        html += "<p>";
        const int count = 10 + int(rnd() % 80);
        for (int w = 0; w < count; ++w) {
            if (w) html += ' ';
            html += kWords[rnd() % (sizeof kWords / sizeof kWords[0])];
        }
        html += ".</p>";
    }
    return html;
}

void BM_ColumnsDocument(benchmark::State& state) {
    const bool columns = state.range(0) != 0;
    const std::string html = "<html><body><div class=mc>" + paragraphs(int(state.range(1))) + "</div></body></html>";
    std::string css = "@page { size: A4; margin: 2cm } body { margin: 0; font-size: 10pt; line-height: 13pt } "
                      "p { margin: 0 0 5pt }";
    if (columns) css += " .mc { columns: 3; column-gap: 14pt; column-rule: 1pt solid gray }";
    const std::size_t pages = quirewell::bench::render_pdf_each_iteration(state, html, css);
    if (pages == 0) return;
    state.SetItemsProcessed(state.iterations() * std::int64_t(pages));
}
// Arguments: columns (0 one, 1 three), paragraphs; the 1,000-paragraph pair shows the cost grows with the
// document, not with its square.
BENCHMARK(BM_ColumnsDocument)
    ->Args({0, kParagraphs})
    ->Args({1, kParagraphs})
    ->Args({0, 5 * kParagraphs})
    ->Args({1, 5 * kParagraphs})
    ->Unit(benchmark::kMillisecond);

// A block of whole lines that splits after the lines that fit (at least one on each side).
class Lines final : public flowable::FlowableKind<Lines> {
public:
    static constexpr std::string_view kTypeName = "bench::Lines";
    Lines(int lines, core::Pt line) : lines_(lines), line_(line) {}
    core::Size wrap(core::Pt avail_w, core::Pt) const override {
        return core::Size{avail_w, core::pt_mul_div(line_, lines_, 1)};
    }
    flowable::SplitResult split(core::Pt, core::Pt avail_h) const override {
        int fit = 0;
        while (fit + 1 < lines_ && core::pt_mul_div(line_, fit + 1, 1) <= avail_h) ++fit;
        if (fit == 0) return std::nullopt;
        return flowable::SplitParts{std::make_unique<Lines>(fit, line_), std::make_unique<Lines>(lines_ - fit, line_)};
    }

private:
    int lines_;
    core::Pt line_;
};

void BM_BalanceThreeColumns(benchmark::State& state) {
    std::mt19937 rnd(7);
    std::vector<flowable::FlowablePtr> children;
    for (int i = 0; i < kParagraphs; ++i) children.push_back(std::make_unique<Lines>(2 + int(rnd() % 8), core::Pt::from_int(13)));
    flowable::MultiColumnStyle style;
    style.column_count = 3;
    style.column_count_auto = false;
    const flowable::MultiColumnFlowable box(std::move(children), style, false);
    for (auto _ : state) {
        // A fresh clone shares the cache, so clear it: each iteration balances from scratch.
        box.balance_cache()->entry.reset();
        benchmark::DoNotOptimize(flowable::balance_columns(box, 3, core::Pt::from_int(160), flowable::kUnboundedHeight));
    }
    state.SetItemsProcessed(state.iterations() * kParagraphs);
}
BENCHMARK(BM_BalanceThreeColumns)->Unit(benchmark::kMillisecond);

}  // namespace
