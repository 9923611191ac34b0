// HTML parsing throughput over document size: the parser must stay linear, so time per MB is flat from 1 MB to
// 10 MB. Documents are generated with a fixed seed: report-like markup with tables, lists, inline formatting,
// entities, comments, scripts and styles, plus a pathological case of unclosed formatting elements, and tag-heavy
// inputs (kind 0 small elements, 1 distinct unclosed formatting, 2 nesting past the depth bound, 3 tables,
// 4 attribute-heavy tags, 5 mixed inline and block markup) that must parse at 20 MB/s or more.

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "html_dom/html_parser.h"
#include "html_dom/query.h"
#include "xml/xml_parser.h"

namespace {

std::string make_document(std::size_t size) {
    static const char* kPieces[] = {
        "<p class=\"row\">Invoice <b>total</b> &amp; tax &euro;12.50 for <i>client</i></p>\n",
        "<table><tr><td>net</td><td>42</td></tr><tr><td>due</td><td>2026-01-31</td></tr></table>\n",
        "<ul><li>item one<li>item two<li><a href=\"https://example.com/?a=1&copy=2\">link</a></ul>\n",
        "<div id=\"s\"><h2>Quarter</h2><span>report &#x41;&#65; text</span><br><img src=logo.png></div>\n",
        "<!-- a comment -->\n",
        "<script>if (a < b && c > d) { x = '</p>'; }</script>\n",
        "<style>p { color: red } .a > .b { margin: 0 }</style>\n",
        "<svg viewBox=\"0 0 10 10\"><lineargradient id=g/><circle r=1 /></svg>\n",
        "Plain text with a stray < sign and an & ampersand.\n",
    };
    std::mt19937 rng(42);
    std::string out = "<!doctype html><html><head><title>Bench</title></head><body>\n";
    out.reserve(size + 256);
    while (out.size() < size) out += kPieces[rng() % (sizeof kPieces / sizeof *kPieces)];
    out += "</body></html>";
    return out;
}

void BM_ParseHtml(benchmark::State& state) {
    const std::string html = make_document(static_cast<std::size_t>(state.range(0)) << 20);
    for (auto _ : state) {
        auto document = quirewell::html_dom::parse_html_document(html);
        benchmark::DoNotOptimize(document.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(html.size()));
    state.counters["s_per_MB"] = benchmark::Counter(
        static_cast<double>(html.size()) / (1 << 20), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseHtml)->Arg(1)->Arg(2)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);

// n unclosed <b> then n paragraphs: bounded by the identical-entry limit of the formatting list.
void BM_ParseUnclosedFormatting(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::string html;
    for (std::size_t i = 0; i < n; ++i) html += "<b>";
    for (std::size_t i = 0; i < n; ++i) html += "<p>x";
    for (auto _ : state) {
        auto document = quirewell::html_dom::parse_html_document(html);
        benchmark::DoNotOptimize(document.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(html.size()));
}
BENCHMARK(BM_ParseUnclosedFormatting)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Tag-heavy inputs of about 4 MB each: the cost per element, not per text byte, decides the rate here.
enum class TagHeavy { SmallElements, UnclosedDistinctFormatting, NestedDivs, Tables, ManyAttributes, Mixed };

std::string make_tag_heavy(TagHeavy kind) {
    constexpr std::size_t kSize = 4u << 20;
    std::string out;
    out.reserve(kSize + 256);
    std::size_t n = 0;
    switch (kind) {
        case TagHeavy::SmallElements:  // many small elements with attributes
            while (out.size() < kSize) out += "<div class=a id=" + std::to_string(n++) + "><span>x</span>";
            break;
        case TagHeavy::UnclosedDistinctFormatting:  // distinct unclosed <b>, then blocks that re-open them
            while (out.size() < kSize / 2) out += "<b id=" + std::to_string(n++) + ">";
            while (out.size() < kSize) out += "<p>";
            break;
        case TagHeavy::NestedDivs:  // nesting far past the depth bound (200,000 per MB)
            while (out.size() < kSize) out += "<div>";
            break;
        case TagHeavy::Tables:  // implied tbody and tr, unclosed cells, formatting inside cells
            while (out.size() < kSize) {
                out += "<table><tr><td>a<td><b>b</b><td>c<tr><th>d<td class=n>";
                out += std::to_string(n++);
                out += "</table>";
            }
            break;
        case TagHeavy::ManyAttributes:  // attribute-heavy tags, quoted and unquoted values, an entity
            while (out.size() < kSize) {
                out += "<a href=\"/p?q=" + std::to_string(n++) +
                       "&amp;r=1\" title='t' class=\"x y\" data-a=1 data-b=2 rel=nofollow>l</a>";
            }
            break;
        case TagHeavy::Mixed:  // inline formatting in blocks, lists, void elements
            while (out.size() < kSize) {
                out += "<p><b>a</b> <i>b <em>c</em></i><br><img src=i.png alt=\"\"></p><ul><li>d<li><a href=#"
                       "x>e</a></ul><section><h2>f</h2><span class=s>g</span></section>\n";
            }
            break;
    }
    return out;
}

void BM_ParseTagHeavy(benchmark::State& state) {
    static constexpr const char* kLabels[] = {"small elements", "distinct unclosed b", "nested divs",
                                              "tables",         "many attributes",     "mixed"};
    const std::string html = make_tag_heavy(static_cast<TagHeavy>(state.range(0)));
    state.SetLabel(kLabels[state.range(0)]);
    for (auto _ : state) {
        auto document = quirewell::html_dom::parse_html_document(html);
        benchmark::DoNotOptimize(document.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(html.size()));
}
BENCHMARK(BM_ParseTagHeavy)
    ->ArgName("kind")
    ->Arg(static_cast<int>(TagHeavy::SmallElements))
    ->Arg(static_cast<int>(TagHeavy::UnclosedDistinctFormatting))
    ->Arg(static_cast<int>(TagHeavy::NestedDivs))
    ->Arg(static_cast<int>(TagHeavy::Tables))
    ->Arg(static_cast<int>(TagHeavy::ManyAttributes))
    ->Arg(static_cast<int>(TagHeavy::Mixed))
    ->Unit(benchmark::kMillisecond);

void BM_QuerySelectorAll(benchmark::State& state) {
    const auto document = quirewell::html_dom::parse_html_document(make_document(1 << 20));
    for (auto _ : state) {
        auto found = quirewell::html_dom::query_selector_all(document, "table td, a[href], div > span");
        benchmark::DoNotOptimize(found.ok());
    }
}
BENCHMARK(BM_QuerySelectorAll)->Unit(benchmark::kMillisecond);

void BM_ParseXml(benchmark::State& state) {
    std::string xml = "<svg xmlns='http://www.w3.org/2000/svg'>";
    while (xml.size() < (static_cast<std::size_t>(state.range(0)) << 20)) {
        xml += "<g id='a'><rect x='1' y='2' width='3' height='4'/><text>a &amp; b</text></g>\n";
    }
    xml += "</svg>";
    for (auto _ : state) {
        auto document = quirewell::xml::parse_xml(xml);
        benchmark::DoNotOptimize(document.ok());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(xml.size()));
}
BENCHMARK(BM_ParseXml)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
