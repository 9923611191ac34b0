// Story building of a whole document: the element walk with styles, owner metadata, counters and ::before
// generated content, at 500 and 5,000 sections of a heading and three paragraphs, to show that the cost per
// element does not grow with the document. Fonts are absent (text is measured with the standard-font metrics).

#include <benchmark/benchmark.h>

#include <string>

#include "css_syntax/css_rules.h"
#include "style/stylesheet.h"
#include "engine/render_styles.h"
#include "html_dom/html_parser.h"
#include "story/story.h"

namespace cn = quirewell::css_syntax;
namespace cq = quirewell::style;
namespace st = quirewell::style;
namespace sy = quirewell::story;

namespace {

std::string make_html(int sections) {
    std::string html = "<html><body>";
    for (int s = 0; s < sections; ++s) {
        html += "<section id=s" + std::to_string(s) + "><h2 class=title>Section heading</h2>";
        for (int p = 0; p < 3; ++p)
            html += "<p class=body>Some words of a paragraph with <b>bold</b> text and a <q>quote</q>.</p>";
        html += "</section>";
    }
    return html + "</body></html>";
}

constexpr const char* kCss =
    "body { counter-reset: sec } section { counter-reset: para } h2 { counter-increment: sec } "
    "p { counter-increment: para } h2::before { content: counter(sec, upper-roman) '. ' } "
    "p::before { content: counter(sec) '.' counter(para) ' ' } q::before { content: open-quote } "
    "q::after { content: close-quote }";

void BM_BuildStory(benchmark::State& state) {
    cq::Stylesheet sheet;
    cq::BuildContext build;
    cq::build_stylesheet(cn::parse_stylesheet_recovering(quirewell::engine::kUserAgentStylesheet, {}), sheet, build);
    st::StyleContext context;
    context.author_order_threshold = sheet.next_source_order;
    cq::build_stylesheet(cn::parse_stylesheet_recovering(kCss, {}), sheet, build);
    cq::index_stylesheet(sheet);
    context.sheet = &sheet;
    const auto document = quirewell::html_dom::parse_html_document(make_html(int(state.range(0))));
    const sy::StoryBuildContext story_context{&context, nullptr, nullptr};
    for (auto _ : state) {
        sy::Story story = sy::build_story(*document, story_context);
        benchmark::DoNotOptimize(story.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildStory)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
