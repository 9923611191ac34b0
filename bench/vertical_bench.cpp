// Vertical CJK columns: characters per second drawn as vertical-rl columns (upright ideographs with their
// vertical metrics, sideways Latin runs turned a quarter turn), in WenQuanYi Micro Hei (vhea/vmtx) when it is
// installed, else DejaVu Sans through the ascent/descent fallback. Also the cost of the vertical metrics alone.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/canvas.h"
#include "core/text.h"
#include "flowable/vertical_text.h"
#include "font/registry.h"

namespace {

namespace core = quirewell::core;
namespace flowable = quirewell::flowable;
namespace font = quirewell::font;

// Order is preference: registry() stops at the first path that yields a face, so the CJK font has
// to stay ahead of the fallback.
constexpr const char* kFonts[] = {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
                                  "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
constexpr int kColumns = 100;

// Returns null when neither path gives a face; paragraph() then leaves the style's font family at
// its default.
std::shared_ptr<font::FontRegistry> registry() {
    for (const char* path : kFonts) {
        if (!std::filesystem::exists(path)) continue;
        auto r = std::make_shared<font::FontRegistry>();
        r->register_font_file(path, font::FontOrigin::ConfiguredFile);
        // A file that exists may still register no face, in which case the next path is tried.
        // This check also makes fonts()[0] in paragraph() valid.
        if (!r->fonts().empty()) return r;
    }
    return nullptr;
}

std::vector<std::string> columns(std::size_t& characters) {
    const char* pieces[] = {"\u7E26\u66F8\u304D", "\u306E\u6BB5\u843D", "\u3067\u3059\u3002", "abc",
                            "\u6F22\u5B57\u3068", "\u304B\u306A", "2024"};
    std::vector<std::string> out;
    characters = 0;
    for (int i = 0; i < kColumns; ++i) {
        std::string column;
        // Stepping by 3 modulo 7 visits all seven pieces, then repeats the first: column 0 takes
        // 0, 3, 6, 2, 5, 1, 4, 0, which is 24 characters. The start shifts with i, so the sequence
        // recurs every seven columns.
        for (int p = 0; p < 8; ++p) column += pieces[(p * 3 + i) % 7];
        // Counts code points rather than bytes by advancing over each decoded sequence, since the
        // CJK characters take three bytes each in UTF-8.
        for (std::size_t pos = 0; pos < column.size(); pos += core::decode_utf8_at(column, pos).length) ++characters;
        out.push_back(std::move(column));
    }
    return out;
}

// The text is empty because this object only carries the style and registry; the column strings go
// to draw_vertical_columns separately.
flowable::ParagraphText paragraph(const std::shared_ptr<font::FontRegistry>& fonts) {
    core::TextStyle style;
    style.writing_mode = core::WritingMode::VerticalRl;
    if (fonts) style.font_family = core::SharedText(fonts->fonts()[0].name);
    return flowable::ParagraphText::make("", style, fonts);
}

void BM_VerticalCjkColumns(benchmark::State& state) {
    const auto fonts = registry();
    const auto p = paragraph(fonts);
    std::size_t characters = 0;
    const std::vector<std::string> text = columns(characters);
    for (auto _ : state) {
        // Built anew in each iteration so that drawing commands don't pile up from one pass to the
        // next; its construction is therefore timed too.
        core::Canvas canvas(core::Pt::from_int(2000), core::Pt::from_int(800));
        flowable::draw_vertical_columns(p, canvas, core::Pt::from_int(10), core::Pt::from_int(10),
                                        core::Pt::from_int(1500), core::Pt::from_int(780), text, core::Pt{});
        benchmark::DoNotOptimize(canvas.commands().size());
    }
    // The counter takes the characters of one pass; the flag scales them by the iteration count
    // and divides by the elapsed time.
    state.counters["chars/s"] =
        benchmark::Counter(double(characters), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_VerticalGlyphMetrics(benchmark::State& state) {
    const auto fonts = registry();
    const auto p = paragraph(fonts);
    const char32_t chars[] = {U'\u7E26', U'\u66F8', U'\u304D', U'\u6F22', U'\u5B57', U'\u3002', U'a', U'2'};
    for (auto _ : state) {
        for (char32_t c : chars) benchmark::DoNotOptimize(flowable::vertical_glyph_metrics(p, c).advance);
    }
    state.counters["chars/s"] =
        benchmark::Counter(double(std::size(chars)), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_VerticalCjkColumns);
BENCHMARK(BM_VerticalGlyphMetrics);
