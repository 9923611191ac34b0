// Paged media: pages per second of a 500-page document with margin boxes (page counters and named strings under
// three policies), a running header and a string-set heading per chapter, beside the same document without them,
// through the whole render (story, pagination, decoration, PDF); and of the page build loop with a footnote call
// in every block (the footnote areas, and a deferral on every page) beside the same story without footnotes.
// WeasyPrint's figure for the same document comes from bench/paged_compare.py.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "whole_render.h"
#include "engine/engine_state.h"
#include "engine/render_pipeline.h"
#include "flowable/flowable_kind.h"
#include "paginate/build_pages.h"

namespace {

namespace core = quirewell::core;
namespace engine = quirewell::engine;
namespace flowable = quirewell::flowable;
namespace paginate = quirewell::paginate;

constexpr int kPages = 500;

const char* const kPlainCss =
    "@page { size: A4; margin: 2cm } body { margin: 0; font-size: 11pt; line-height: 15pt } "
    "h1 { font-size: 14pt; margin: 0 0 6pt } p { margin: 0 0 6pt }";
const char* const kPagedCss =
    " @page { @top-left { content: string(chap, start) } @top-center { content: element(hdr) }"
    " @top-right { content: string(chap, last) }"
    " @bottom-center { content: 'Page ' counter(page) ' of ' counter(pages) }"
    " @bottom-right { content: string(chap, first) } }"
    " h1 { string-set: chap content() } .hdr { position: running(hdr); font-style: italic }";

std::string document(bool paged) {
    const std::string sentence =
        "The margin boxes of every page repeat what the chapters set, while the text runs on from page to page. ";
    std::string paragraph = "<p>";
    for (int i = 0; i < 8; ++i) paragraph += sentence;
    paragraph += "</p>";
    std::string html = "<html><body>";
    for (int chapter = 0; chapter < kPages; ++chapter) {
        html += "<h1>Chapter " + std::to_string(chapter + 1) + "</h1>";
        if (paged && chapter % 10 == 0) html += "<div class=hdr>Running head " + std::to_string(chapter / 10) + "</div>";
        for (int i = 0; i < 4; ++i) html += paragraph;
    }
    return html + "</body></html>";
}

void BM_PagedDocument(benchmark::State& state) {
    const bool paged = state.range(0) != 0;
    const std::string html = document(paged);
    const std::string css = std::string(kPlainCss) + (paged ? kPagedCss : "");
    const std::size_t pages = quirewell::bench::render_pdf_each_iteration(state, html, css);
    if (pages == 0) return;
    state.SetItemsProcessed(state.iterations() * std::int64_t(pages));
}
BENCHMARK(BM_PagedDocument)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A block of whole lines with an optional footnote call: it splits after the lines that fit, and only the first
// part carries the call.
class NotedLines final : public flowable::FlowableKind<NotedLines> {
public:
    static constexpr std::string_view kTypeName = "bench::NotedLines";
    NotedLines(int lines, core::Pt line, bool noted) : lines_(lines), line_(line), noted_(noted) {}

    core::Size wrap(core::Pt avail_w, core::Pt) const override {
        return core::Size{avail_w, core::pt_mul_div(line_, lines_, 1)};
    }
    QW_FLOWABLE_WRAP_VARIANTS_FROM_WRAP
    flowable::SplitResult split(core::Pt, core::Pt avail_h) const override {
        int fit = 0;
        while (fit + 1 < lines_ && core::pt_mul_div(line_, fit + 1, 1) <= avail_h) ++fit;
        if (fit == 0) return std::nullopt;
        return flowable::SplitParts{std::make_unique<NotedLines>(fit, line_, noted_),
                                    std::make_unique<NotedLines>(lines_ - fit, line_, false)};
    }
    flowable::FootnoteList footnotes() const override {
        if (!noted_) return {};
        flowable::FootnoteList list;
        flowable::FootnoteEntry entry;
        entry.area_max_height = core::Pt::from_int(60);  // two notes a page fit; the rest are deferred
        entry.separator_visible = true;
        entry.separator_thickness = core::pt_from_milli(500);
        entry.area_spacing = core::Pt::from_int(4);
        entry.body = flowable::FlowableBox(std::make_unique<NotedLines>(2, core::Pt::from_int(12), false));
        list.push_back(std::move(entry));
        return list;
    }
    void draw(core::Canvas& canvas, core::Pt x, core::Pt y, core::Pt w, core::Pt) const override {
        for (int i = 0; i < lines_; ++i) canvas.fill_rect(x, y + core::pt_mul_div(line_, i, 1), w, line_);
    }

private:
    int lines_;
    core::Pt line_;
    bool noted_;
};

void BM_FootnotePages(benchmark::State& state) {
    const bool noted = state.range(0) != 0;
    paginate::PageTemplate t;
    t.name = "Page1";
    t.size = core::Size{core::pt_from_milli(595280), core::pt_from_milli(841890)};
    t.frames = {core::Rect{core::Pt::from_int(36), core::Pt::from_int(36), core::pt_from_milli(523280),
                           core::pt_from_milli(769890)}};
    std::size_t pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        paginate::DocTemplate doc;
        doc.page_templates = {t};
        for (int i = 0; i < kPages * 6; ++i) {
            doc.story.push_back(std::make_unique<NotedLines>(9, core::Pt::from_int(14), noted));
        }
        state.ResumeTiming();
        auto result = paginate::build_pages(std::move(doc));
        if (result.ok()) pages = result.value().document.pages.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["pages"] = double(pages);
    state.SetItemsProcessed(state.iterations() * std::int64_t(pages));
}
BENCHMARK(BM_FootnotePages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
