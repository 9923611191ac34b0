/*
 * Damages each of seven seed style sheets with one to four random character edits and checks that
 * the parsers and the stages behind them cope. Every damaged text goes through the strict parser
 * and the recovering one, their verdicts are compared, and the recovered rules go on to stylesheet
 * building and the rule index, while page rule collection reads the text itself. One generator
 * runs through all rounds, so a round's input depends on every draw before it, and changing a seed
 * or an edit kind changes the later inputs too.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "css_syntax/css_rules.h"
#include "style/stylesheet.h"
#include "style/page_rules.h"

namespace cn = quirewell::css_syntax;
namespace cq = quirewell::style;

namespace {

// A fixed-seed generator, so every run mutates the same way and a failure reproduces.
struct Rng {
    std::uint64_t state;
    std::uint32_t next() {
        // Unsigned arithmetic wraps modulo 2^64, which this linear congruential step relies on.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a generator repeat quickly, and callers take small remainders, so
        // the top 31 bits are returned.
        return std::uint32_t(state >> 33);
    }
};

constexpr std::string_view kSeeds[] = {
    "h1, h2 > p:nth-child(2n+1 of .a) { color: red; margin: 0 !important } a[href^='http:']::before { content: 'x' }",
    "@media print and (min-width: 100px) { @supports (display: grid) { .x ~ .y { counter-reset: a 1 } } }",
    "@page chapter:first { size: a4 landscape; margin: 1in 2in; @top-center { content: 'T' counter(page) } }",
    "@font-face { font-family: 'A B'; src: url(a.woff2?x) format('woff2'), local(Foo); unicode-range: U+0-7F }",
    "@layer a, b; @layer a { @container card (width > 10px) { p { list-style: square inside } } }",
    "@scope (.card) to (.content) { img { color: blue } } @counter-style x { system: cyclic; symbols: '*' }",
    "/* c */ :root { --x: var(--y, 1) } @keyframes k { from { a: b } to { a: c } } p::after { content: \"\\41 \" }",
};

constexpr char kAlphabet[] = "{}()[];:,'\"\\/*@!#.>+~ -_aZ0%\n";

std::string mutate(std::string text, Rng& rng) {
    const int edits = 1 + int(rng.next() % 4);
    for (int e = 0; e < edits; ++e) {
        // The position may equal the length, which lets an insertion append; erasing and
        // overwriting skip that position.
        const std::size_t pos = text.empty() ? 0 : rng.next() % (text.size() + 1);
        switch (rng.next() % 3) {
            // The minus one keeps the terminating NUL out of the draw.
            case 0: text.insert(pos, 1, kAlphabet[rng.next() % (sizeof(kAlphabet) - 1)]); break;
            case 1: if (pos < text.size()) text.erase(pos, 1 + rng.next() % 3); break;
            default: if (pos < text.size()) text[pos] = kAlphabet[rng.next() % (sizeof(kAlphabet) - 1)]; break;
        }
    }
    return text;
}

}  // namespace

// Thousands of damaged style sheets: nothing crashes, the recovering reader agrees with the strict one whenever
// the strict one succeeds, and every stage after it accepts whatever the reader produced.
TEST(CssMutation, DamagedSheetsNeverBreakTheStyleLibrary) {
    Rng rng{12345};
    int strict_ok = 0, recovered = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::string css = mutate(std::string(kSeeds[round % std::size(kSeeds)]), rng);
        SCOPED_TRACE(css);
        cn::CssParseCounters counters;
        auto strict = cn::parse_stylesheet_rules(css, 0, 0, counters);
        int errors = 0;
        const auto rules = cn::parse_stylesheet_recovering(css, [&](const cn::CssError& e) {
            if (e.message != cn::kNestedRuleSkipped) ++errors;  // a record, not an error
            // An offset equal to the size is allowed, for an error at the end of the input.
            EXPECT_LE(e.offset, css.size());
        });
        if (strict.ok()) {
            ++strict_ok;
            EXPECT_EQ(errors, 0);
            EXPECT_EQ(rules.size(), strict.value().size());
        } else {
            ++recovered;
            EXPECT_LE(strict.error().offset, css.size());
            EXPECT_GE(errors, 1);
        }
        cq::Stylesheet sheet;
        cq::BuildContext ctx;
        ctx.media = {quirewell::core::Pt::from_int(500), quirewell::core::Pt::from_int(700)};
        cq::build_stylesheet(rules, sheet, ctx);
        (void)cq::build_rule_index(sheet.important_rules);
        (void)quirewell::style::collect_page_rules(css, std::nullopt, nullptr);
    }
    // Both outcomes must be common, or the comparisons above would prove little.
    EXPECT_GT(strict_ok, 100);
    EXPECT_GT(recovered, 100);
}
