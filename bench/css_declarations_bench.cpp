// Property parsing of a stylesheet's declarations: every declaration of every rule goes through the dispatcher
// into typed specified values (apply_declaration_text). Sizes of 256 KiB, 1 MiB and 4 MiB show the cost stays
// linear; "WithReader" also reads the rules from the text. QW_BENCH_CSS_OUT names a file that receives the
// generated 1 MiB stylesheet, so bench/css_declarations_compare.py can give tinycss2 the same text.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "css_syntax/css_rules.h"
#include "style/specified_style.h"

namespace cn = quirewell::css_syntax;
namespace st = quirewell::style;

namespace {

// Declarations typical of document stylesheets, with var(), calc(), shorthands and a few invalid values.
const char* const kDeclarations[] = {
    "display: flex", "margin: 0 auto", "padding: 4px 8px 12px", "width: calc(100% - 2em)", "max-width: 40rem",
    "color: #333", "background-color: rgba(0, 0, 0, 0.05)", "font: italic bold 12px/1.5 'Helvetica Neue', serif",
    "font-family: Georgia, 'Times New Roman', serif", "font-size: 1.25em", "line-height: 1.4", "font-weight: 600",
    "text-align: justify", "text-indent: 2em hanging", "white-space: pre-wrap", "letter-spacing: 0.02em",
    "grid-template-columns: repeat(3, [col] minmax(100px, 1fr))", "grid-area: 1 / 2 / 3 / 4", "gap: 10px 20px",
    "flex: 1 1 30%", "align-items: center", "justify-content: space-between", "position: relative",
    "z-index: 10", "overflow: hidden", "break-inside: avoid", "orphans: 3", "columns: 2 12em",
    "border-spacing: 2px 4px", "string-set: chapter content()", "--accent: #c00", "--gap: 12px",
    "margin-top: var(--gap)", "opacity: 0.8", "filter: blur(2px)", "vertical-align: middle", "hyphens: auto",
    "quotes: '«' '»'", "widht: 10px", "display: bogus", "transition: all 1s",
    "box-shadow: 0 1px 3px rgba(0, 0, 0, 0.2), inset 0 0 0 1px #ddd", "text-shadow: 1px 1px 2px var(--shade)",
    "border-radius: 4px 4px 0 0 / 2px", "text-decoration: underline dotted #c00 2px",
    "background: url(bg.png) no-repeat right 8px top / 16px auto, linear-gradient(#fff, #eee)",
    "background-position: center, 10px 20px", "transform: translate(10px, 5%) rotate(3deg)",
    "transform-origin: left 10px", "border-image: url(frame.png) 30 fill / 10px / 2 round",
    "mask: url(m.svg) luminance no-repeat center / contain", "text-emphasis: dot red", "clip: rect(0 10px 10px 0)",
    "column-rule: 1px solid #999",
};

// Appends whole rules of eight declarations until the text reaches the requested size, so it ends
// on a complete rule and is usually a little longer than asked. Nothing random from outside
// enters, so equal sizes give equal text.
std::string generate_stylesheet(std::size_t bytes) {
    std::string css;
    css.reserve(bytes + 256);
    std::uint32_t seed = 1;
    std::size_t rule = 0;
    while (css.size() < bytes) {
        css += ".c" + std::to_string(rule++) + " > p {";
        for (int i = 0; i < 8; ++i) {
            // A linear congruential step that wraps at 32 bits. Its lowest bits repeat after very
            // few steps, which is why the pick below drops the lower eight.
            seed = seed * 1103515245u + 12345u;
            css += ' ';
            css += kDeclarations[(seed >> 8) % std::size(kDeclarations)];
            // Bit 12 is set in half of all seeds, so about half the declarations are important.
            // The first step takes seed 1 to 0x41C67EA6, which has the bit set, so the first
            // declaration of the first rule is !important.
            css += (seed & 0x1000) ? " !important;" : ";";
        }
        css += " }\n";
    }
    return css;
}

std::string stylesheet(std::size_t bytes) {
    std::string css = generate_stylesheet(bytes);
    // The size test is exact: only an argument of 1024, shifted to 1,048,576 bytes, writes the
    // file. Each such call rewrites it with the same text, so it does not matter which benchmark
    // wrote it last.
    if (const char* path = std::getenv("QW_BENCH_CSS_OUT"); path && bytes == (std::size_t(1) << 20)) {
        // Binary mode keeps the line ends as they are, so the file holds the very bytes that are
        // measured here.
        std::ofstream out(path, std::ios::binary);
        out << css;
    }
    return css;
}

// Reads the rules and moves them out of the result. If reading fails the list is empty, and the
// loops over it then do no work; in BM_ParseDeclarations this shows as a declarations counter of
// 0.
std::vector<cn::CssRule> read_rules(const std::string& css) {
    cn::CssParseCounters counters;
    auto rules = cn::parse_stylesheet_rules(css, 0, 0, counters);
    return rules.ok() ? std::move(rules).value() : std::vector<cn::CssRule>{};
}

void BM_ParseDeclarations(benchmark::State& state) {
    // The argument is in KiB: 256 << 10 is 262,144 bytes.
    const std::string css = stylesheet(std::size_t(state.range(0)) << 10);
    // Read before the timed loop, so only the parsing of declaration values is measured.
    const auto rules = read_rules(css);
    std::size_t declarations = 0;
    for (const auto& r : rules) declarations += r.declarations.size();
    for (auto _ : state) {
        for (const auto& r : rules) {
            auto records = st::apply_declaration_text(r.declarations);
            benchmark::DoNotOptimize(records);
        }
    }
    // Counts the whole text, selectors and braces included, although the loop handles only
    // declarations. This keeps the rate on the same basis as in BM_ParseDeclarationsWithReader.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(css.size()));
    state.counters["declarations"] = double(declarations);
}
BENCHMARK(BM_ParseDeclarations)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_ParseDeclarationsWithReader(benchmark::State& state) {
    const std::string css = stylesheet(std::size_t(state.range(0)) << 10);
    for (auto _ : state) {
        // Reading happens inside the loop here, so each iteration also pays for building and
        // freeing the rule list.
        const auto rules = read_rules(css);
        for (const auto& r : rules) {
            auto records = st::apply_declaration_text(r.declarations);
            benchmark::DoNotOptimize(records);
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(css.size()));
}
BENCHMARK(BM_ParseDeclarationsWithReader)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main(), which runs the benchmarks registered by the files linked into the program. Only
// one of those files may contain it, or main() would be defined twice.
BENCHMARK_MAIN();
