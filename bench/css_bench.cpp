// Selector matching over a 50,000-element document with 1,000 rules: the candidate-rule index (by id, class, tag
// and unkeyed) against testing every rule on every element. Also times reading and building the style sheet.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "css_syntax/css_rules.h"
#include "style/stylesheet.h"
#include "style/cascade.h"
#include "style/selector_match.h"

namespace cn = quirewell::css_syntax;
namespace cq = quirewell::style;
namespace st = quirewell::style;

namespace {

// These sizes fix one synthetic document and one stylesheet, each built on first use and then
// shared by the benchmarks through document() and sheet(). The matching benchmarks run the same
// selectors over the same elements, once through the index and once without it, so their match
// counts can be compared directly. The cascade benchmark works on an indexed copy of the sheet and
// leaves the shared one as it was.
constexpr int kSections = 2500;
constexpr int kChildrenPerSection = 19;  // 2 + 2500 * 20 = 50,002 elements
constexpr int kRules = 1000;
// Rules and elements take their class names from the same 400, which is what makes class selectors
// match at all.
constexpr int kClassPool = 400;

const char* const kTags[] = {"p", "span", "li", "a", "div", "em", "td"};

// Deterministic pseudo-random numbers (no library state, same document every run).
std::uint32_t mix(std::uint32_t x) {
    // Each step can be undone, so different inputs always give different results; names repeat
    // only through the remainder taken by the callers.
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

st::ElementTree make_document() {
    st::ElementTree tree;
    std::vector<std::int64_t> parents;
    // Appends an element and its parent's index together and returns the new index. Seeds count up
    // from 1 with each element, so a seed is always the element's index plus one.
    auto add = [&](std::string tag, std::int64_t parent, std::uint32_t seed) {
        st::ElementMatchInfo e;
        tree.texts.push_back(std::make_unique<const std::string>(std::move(tag)));  // records borrow names
        e.tag = st::MatchTag::borrow(*tree.texts.back());
        if (seed % 3 != 0) e.classes.push_back("c" + std::to_string(mix(seed) % kClassPool));
        // The offset of 7 draws another number for the second class. A seed such as 15, divisible
        // by both 3 and 5, gets only this one.
        if (seed % 5 == 0) e.classes.push_back("c" + std::to_string(mix(seed + 7) % kClassPool));
        // Seeds run to 50,002, so the ids are id50, id100 and so on up to id50000, 1,000 in all.
        if (seed % 50 == 0) e.id = "id" + std::to_string(seed);
        if (seed % 11 == 0) e.attributes.emplace_back("data-x", "1");
        tree.elements.push_back(std::move(e));
        parents.push_back(parent);
        return std::int64_t(tree.elements.size() - 1);
    };
    const auto html = add("html", -1, 1);
    const auto body = add("body", html, 2);
    std::uint32_t seed = 3;
    for (int s = 0; s < kSections; ++s) {
        const auto section = add("section", body, seed++);
        std::int64_t container = section;
        for (int c = 0; c < kChildrenPerSection; ++c) {
            const auto child = add(kTags[mix(seed) % 7], container, seed);
            ++seed;
            if (c % 6 == 5) container = child;  // some depth, so descendant selectors have work to do
        }
    }
    // Runs once the vector has stopped growing, since the finished records point at one another.
    st::finish_element_tree(tree, parents, std::vector<bool>(tree.elements.size(), true));
    return tree;
}

std::string make_css() {
    std::string css;
    for (int i = 0; i < kRules; ++i) {
        // The multiplication wraps at 32 bits and spreads the small rule numbers before mixing, so
        // the picks do not follow those made for the document's seeds.
        const std::uint32_t r = mix(std::uint32_t(i) * 2654435761U);
        const std::string cls = "c" + std::to_string(r % kClassPool);
        const std::string tag = kTags[(r >> 9) % 7];
        // In every 20 rules, 8 are a plain class and 4 a tag with a class; the other 8 cover
        // descendant, child and sibling combinators, ids, bare tags and attributes.
        switch (i % 20) {
            case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: css += "." + cls; break;
            case 8: case 9: case 10: case 11: css += tag + "." + cls; break;
            case 12: case 13: css += "section ." + cls + " " + tag; break;
            case 14: css += "." + cls + " > " + tag; break;
            case 15: css += "#id" + std::to_string((r % 1000) * 50); break;
            // Yields multiples of 50 from 0 to 49,950, the same steps as the document's ids. Only
            // #id0 has no element, because seeds start at 1.
            case 16: css += tag + " + ." + cls; break;
            case 17: css += tag; break;
            case 18: css += "[data-x]." + cls; break;
            // Of every 100 rules, number 19 is [data-x], 39 is :hover, and 59, 79 and 99 are a
            // class with :first-child. The first two name no id, class or tag, so the index has
            // nothing to file them under and they are candidates for every element.
            default: css += i % 100 == 19 ? "[data-x]" : i % 100 == 39 ? ":hover" : "." + cls + ":first-child"; break;
        }
        css += " { color: red; margin: " + std::to_string(i % 7) + "px }\n";
    }
    return css;
}

const st::ElementTree& document() {
    static const st::ElementTree tree = make_document();
    return tree;
}

const cq::Stylesheet& sheet() {
    // Built without index_stylesheet(), so the benchmarks that need an index make their own.
    static const cq::Stylesheet built = [] {
        cn::CssParseCounters counters;
        auto rules = cn::parse_stylesheet_rules(make_css(), 0, 0, counters);
        cq::Stylesheet s;
        cq::build_stylesheet(rules.value(), s, cq::BuildContext{});
        return s;
    }();
    return built;
}

void BM_ReadAndBuildStylesheet(benchmark::State& state) {
    const std::string css = make_css();
    for (auto _ : state) {
        cn::CssParseCounters counters;
        auto rules = cn::parse_stylesheet_rules(css, 0, 0, counters);
        // A new sheet for each iteration, so rules do not pile up; creating and freeing it is
        // timed too.
        cq::Stylesheet s;
        cq::build_stylesheet(rules.value(), s, cq::BuildContext{});
        benchmark::DoNotOptimize(s.normal_rules.size());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(css.size()));
}
BENCHMARK(BM_ReadAndBuildStylesheet)->Unit(benchmark::kMillisecond);

void BM_BuildRuleIndex(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(cq::build_rule_index(sheet().normal_rules).unkeyed.size());
}
BENCHMARK(BM_BuildRuleIndex)->Unit(benchmark::kMicrosecond);

void BM_MatchIndexed(benchmark::State& state) {
    const auto& tree = document();
    const auto& rules = sheet().normal_rules;
    // The index holds positions in this rules vector, so it is only usable together with it.
    const cq::RuleIndex index = cq::build_rule_index(rules);
    std::vector<std::uint32_t> candidates;
    std::uint64_t matches = 0, tested = 0;
    for (auto _ : state) {
        // Reset for each pass, so the counters describe one walk over the document however many
        // iterations run.
        matches = tested = 0;
        // Shared by all elements of a pass but not between passes, so each pass starts with
        // nothing remembered.
        st::MatchCache cache;
        for (const auto& element : tree.elements) {
            cq::find_candidate_rules(index, element, candidates);
            tested += candidates.size();
            // A candidate only agrees in its key. For "section .c5 p" the ancestors still have to
            // be checked, so the full match decides.
            for (std::uint32_t i : candidates)
                if (st::match_complex_selector(rules[i].selector, element, st::PseudoElement::None, &cache)) ++matches;
        }
        benchmark::DoNotOptimize(matches);
    }
    state.counters["elements"] = double(tree.elements.size());
    state.counters["rules"] = double(rules.size());
    state.counters["matches"] = double(matches);
    state.counters["rules_tested_per_element"] = double(tested) / double(tree.elements.size());
}
BENCHMARK(BM_MatchIndexed)->Unit(benchmark::kMillisecond);

// The whole cascade of every element: candidates, prefilter, matching, ordering and custom properties.
void BM_CascadeEveryElement(benchmark::State& state) {
    const auto& tree = document();
    static const cq::Stylesheet indexed = [] {
        // Indexes a copy, since the sheet from sheet() is shared and const. Being static, it is
        // prepared once and outside the timed loop.
        cq::Stylesheet s = sheet();
        cq::index_stylesheet(s);
        return s;
    }();
    st::CascadeContext ctx;
    ctx.sheet = &indexed;
    std::uint64_t blocks = 0;
    for (auto _ : state) {
        blocks = 0;
        for (const auto& element : tree.elements) {
            auto r = st::cascade_element(ctx, element, nullptr, std::nullopt);
            blocks += r->blocks.size();
        }
        benchmark::DoNotOptimize(blocks);
    }
    state.counters["blocks_per_element"] = double(blocks) / double(tree.elements.size());
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(tree.elements.size()));
}
BENCHMARK(BM_CascadeEveryElement)->Unit(benchmark::kMillisecond);

// The unindexed baseline: every rule against every element.
void BM_MatchEveryRule(benchmark::State& state) {
    const auto& tree = document();
    const auto& rules = sheet().normal_rules;
    std::uint64_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        // About 50 million selector tests per pass, 50,002 elements times 1,000 rules, with no
        // cache passed in.
        for (const auto& element : tree.elements)
            for (const auto& rule : rules)
                if (st::match_complex_selector(rule.selector, element)) ++matches;
        benchmark::DoNotOptimize(matches);
    }
    state.counters["matches"] = double(matches);
    state.counters["rules_tested_per_element"] = double(rules.size());
}
// The iteration count is fixed at two because a single pass is slow.
BENCHMARK(BM_MatchEveryRule)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
