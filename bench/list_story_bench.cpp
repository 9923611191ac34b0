// Story building of lists: ordered lists of items with nested spans (three elements per item), nested lists every
// tenth item, a ::marker colour and a counter() in ::before, at about 1,000, 10,000 and 100,000 elements, to show
// that the cost per element stays flat as the document grows. Fonts are absent (text is measured with the
// standard-font metrics). bench/lists_compare.py renders the 10,000-item document beside WeasyPrint.

#include <benchmark/benchmark.h>

#include <string>

#include "css_syntax/css_rules.h"
#include "engine/render_styles.h"
#include "html_dom/html_parser.h"
#include "story/story.h"
#include "style/stylesheet.h"

namespace cn = quirewell::css_syntax;
namespace st = quirewell::style;
namespace sy = quirewell::story;

namespace {

// `items` list items in ordered lists of 100, each item "<li>text <span>a <b>b</b></span></li>"; every tenth item
// holds a nested list of two items.
std::string make_html(int items) {
    std::string html = "<html><body>";
    for (int i = 0; i < items; ++i) {
        if (i % 100 == 0) html += i == 0 ? "<ol>" : "</ol><ol start=\"" + std::to_string(i + 1) + "\">";
        html += "<li>Item text <span>with <b>bold</b> words</span>";
        if (i % 10 == 9) html += "<ul><li>inner</li><li>inner</li></ul>";
        html += "</li>";
    }
    return html + "</ol></body></html>";
}

constexpr const char* kCss = "li::marker { color: #336 } ul li::before { content: counter(list-item, lower-roman) ' ' }";

int element_count(int items) { return items * 3 + (items / 10) * 3 + (items + 99) / 100; }

void BM_BuildListStory(benchmark::State& state) {
    st::Stylesheet sheet;
    st::BuildContext build;
    st::build_stylesheet(cn::parse_stylesheet_recovering(quirewell::engine::kUserAgentStylesheet, {}), sheet, build);
    st::StyleContext context;
    context.author_order_threshold = sheet.next_source_order;
    st::build_stylesheet(cn::parse_stylesheet_recovering(kCss, {}), sheet, build);
    st::index_stylesheet(sheet);
    context.sheet = &sheet;
    const int items = int(state.range(0));
    const auto document = quirewell::html_dom::parse_html_document(make_html(items));
    const sy::StoryBuildContext story_context{&context, nullptr, nullptr};
    for (auto _ : state) {
        sy::Story story = sy::build_story(*document, story_context);
        benchmark::DoNotOptimize(story.data());
    }
    state.SetItemsProcessed(state.iterations() * element_count(items));
    state.counters["elements"] = element_count(items);
}
BENCHMARK(BM_BuildListStory)->Arg(300)->Arg(3000)->Arg(30000)->Arg(60000)->Unit(benchmark::kMillisecond);

}  // namespace
