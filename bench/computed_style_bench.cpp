// Computed styles of a whole document: the cascade, the builder and the finishing passes for every element, at
// 5,000 and 50,000 elements, to show that the cost per element does not grow with the document. Styles are shared
// records (an element's style is one shared_ptr<const ComputedStyle>; custom-property maps and family names are
// shared with the parent until an element changes them). Also times the JSON text of one finished style.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "css_syntax/css_rules.h"
#include "style/stylesheet.h"
#include "style/computed_cascade.h"
#include "style/computed_text.h"

namespace cn = quirewell::css_syntax;
namespace cq = quirewell::style;
namespace st = quirewell::style;

namespace {

// The document and the stylesheet draw class names from this one pool: make_document() puts c0 to
// c59 on elements and make_css() writes one rule for each, so every class on an element has a rule
// of its own. A Fixture holds such a tree with its indexed sheet, and the benchmarks only read it.
// Elements are stored parents first, and the cascade loop depends on that order to find a parent's
// finished style.
constexpr int kClassPool = 60;
const char* const kTags[] = {"p", "span", "li", "a", "div", "em", "td"};

// Scrambles a seed with shifts and wrapping 32-bit multiplications, so neighbouring seeds pick
// unrelated classes and tags, yet every run builds the same document.
std::uint32_t mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// html > body > sections of 20 elements with some nesting; about `elements` records in all.
st::ElementTree make_document(int elements) {
    // The count is rounded down to whole sections: for 5,000, (5,000 - 2) / 20 gives 249 sections,
    // so 249 * 20 + 2 = 4,982 elements; 50,000 gives 49,982.
    st::ElementTree tree;
    std::vector<std::int64_t> parents;
    // Appends one element and returns its index, which callers pass back as the parent of later
    // ones. elements and parents grow in step, so entry i of both is the same element.
    auto add = [&](std::string tag, std::int64_t parent, std::uint32_t seed) {
        st::ElementMatchInfo e;
        // Each tag string sits in its own heap block, so the borrowed name stays valid while the
        // texts vector grows.
        tree.texts.push_back(std::make_unique<const std::string>(std::move(tag)));  // records borrow names
        e.tag = st::MatchTag::borrow(*tree.texts.back());
        if (seed % 3 != 0) e.classes.push_back("c" + std::to_string(mix(seed) % kClassPool));
        if (seed % 13 == 0) e.attributes.emplace_back("style", "margin-left: 2pt; color: #336");
        tree.elements.push_back(std::move(e));
        parents.push_back(parent);
        return std::int64_t(tree.elements.size() - 1);
    };
    const auto html = add("html", -1, 1);
    const auto body = add("body", html, 2);
    std::uint32_t seed = 3;
    for (int s = 0; s < (elements - 2) / 20; ++s) {
        const auto section = add("section", body, seed++);
        std::int64_t container = section;
        for (int c = 0; c < 19; ++c) {
            const auto child = add(kTags[mix(seed) % 7], container, seed);
            ++seed;
            // Children 5, 11 and 17 become the container for those after them, so child 18 lies
            // four levels below its section.
            if (c % 6 == 5) container = child;
        }
    }
    // This comes after the last append: parent links are pointers into elements, and a growing
    // vector would leave them dangling.
    st::finish_element_tree(tree, parents, std::vector<bool>(tree.elements.size(), true));
    return tree;
}

std::string make_css() {
    std::string css =
        ":root { --accent: #c33; --gap: 3pt } body { font-family: Georgia, serif; font-size: 11pt; line-height: 1.4 } "
        "section { display: block; margin: var(--gap) 0; border-top: 1pt solid var(--accent) } "
        "p, div, li { display: block } li { display: list-item; list-style-type: decimal } "
        "em { font-style: italic } a { color: var(--accent); text-decoration-line: underline } "
        "td { display: table-cell; padding: 2pt } span { font-weight: bolder }\n";
    for (int i = 0; i < kClassPool; ++i) {
        const std::string cls = ".c" + std::to_string(i);
        // Six rule shapes with ten classes each. Class 10 has 10 % 6 = 4 and gets its own --local
        // of 10pt, so its elements cannot simply keep the parent's custom properties.
        switch (i % 6) {
            // The largest i here is 54, so red ends at 216 and stays within 255.
            case 0: css += cls + " { color: rgb(" + std::to_string(i * 4) + " 10 10); margin: 1pt 2pt }\n"; break;
            case 1: css += cls + " { font-size: 1.1em; padding-left: 4pt }\n"; break;
            case 2: css += "section " + cls + " { border: 0.5pt dashed; text-align: justify }\n"; break;
            case 3: css += cls + " > p { letter-spacing: 0.02em; white-space: pre-wrap }\n"; break;
            case 4: css += cls + " { --local: " + std::to_string(i) + "pt; margin-bottom: var(--local) }\n"; break;
            default: css += cls + ":first-child { break-before: page; background-color: #eee }\n"; break;
        }
    }
    return css;
}

struct Fixture {
    cq::Stylesheet sheet;
    st::ElementTree tree;
    explicit Fixture(int elements) : tree(make_document(elements)) {
        cq::build_stylesheet(cn::parse_stylesheet_recovering(make_css(), {}), sheet, cq::BuildContext{});
        // The index is made from the rules in the sheet, so the sheet has to be built first.
        cq::index_stylesheet(sheet);
    }
};

// The first call builds both fixtures, whichever size it asks for. Callers fetch theirs before the
// timed loop, so that cost is not measured.
const Fixture& fixture(int elements) {
    static const Fixture small(5'000);
    static const Fixture large(50'000);
    return elements <= 5'000 ? small : large;
}

void BM_ComputeEveryElement(benchmark::State& state) {
    const Fixture& f = fixture(int(state.range(0)));
    const bool share = state.range(1) != 0;
    st::StyleContext context;
    context.sheet = &f.sheet;
    const auto& elements = f.tree.elements;
    // Sized once, so the parent pointers taken into it below stay valid while it is filled.
    std::vector<st::ElementStyle> styles(elements.size());
    std::size_t records = 0;
    for (auto _ : state) {
        // A new cache for each iteration, so no pass profits from styles found by the one before.
        st::StyleSharingCache cache;
        context.sharing = share ? &cache : nullptr;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const auto& e = elements[i];
            // The parent's position in elements is also its position in styles. Parents come
            // first, so that entry was already computed in this pass; the root has no parent and
            // passes null.
            const st::ElementStyle* parent = e.parent ? &styles[std::size_t(e.parent - elements.data())] : nullptr;
            std::optional<std::string_view> inline_style;
            if (const std::string_view* s = e.attribute("style")) inline_style = *s;
            styles[i] = st::compute_element_style(context, e, parent, inline_style);
        }
        benchmark::DoNotOptimize(styles.back().style.get());
        records = share ? cache.size() : elements.size();
    }
    state.counters["style_records"] = double(records);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(elements.size()));
    state.counters["elements"] = double(elements.size());
}
// Second argument: 1 with the sharing cache, 0 with one record per element.
BENCHMARK(BM_ComputeEveryElement)
    ->Args({5'000, 1})
    ->Args({50'000, 1})
    ->Args({5'000, 0})
    ->Args({50'000, 0})
    ->Unit(benchmark::kMillisecond);

void BM_SerializeComputedStyle(benchmark::State& state) {
    const Fixture& f = fixture(5'000);
    st::StyleContext context;
    context.sheet = &f.sheet;
    // Elements 0 and 1 are html and body, the first two that make_document() adds. Their seeds, 1
    // and 2, give them no style attribute, hence the nullopt.
    const auto root = st::compute_element_style(context, f.tree.elements[0], nullptr, std::nullopt);
    const auto body = st::compute_element_style(context, f.tree.elements[1], &root, std::nullopt);
    for (auto _ : state) benchmark::DoNotOptimize(st::serialize_computed_style(*body.style).size());
}
BENCHMARK(BM_SerializeComputedStyle)->Unit(benchmark::kMicrosecond);

}  // namespace
