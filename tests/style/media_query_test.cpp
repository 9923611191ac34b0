/*
 * Covers the evaluation of media, container and supports conditions, along with the text helpers
 * for keywords, parentheses and comparisons. Media and supports conditions give a TriState, where
 * Undecided stands for text that cannot be judged and is kept apart from False. Container
 * conditions are parsed into a tree instead, or into nothing when invalid. Query lists also report
 * their outcome through counters, which CountingSink collects.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "css_syntax/css_rules.h"
#include "style/condition_query.h"
#include "style/media_query.h"

namespace cq = quirewell::style;
using quirewell::core::Pt;
using cq::TriState;

namespace {

// Adds up counts by name, so a test can check how many queries had a given outcome and that no
// other counter was touched.
struct CountingSink : quirewell::core::DiagnosticsSink {
    std::map<std::string, std::uint64_t> counts;
    std::vector<std::string> lines;
    void add_count(std::string_view key, std::uint64_t n) override { counts[std::string(key)] += n; }
    void write_line(std::string_view line) override { lines.emplace_back(line); }
};

// The sizes are points, not pixels: 500 pt is about 667px.
cq::MediaEnvironment env(int w, int h) { return {Pt::from_int(w), Pt::from_int(h)}; }

}  // namespace

TEST(MediaQuery, ProfileTable) {
    const auto e = env(500, 700);
    struct Case { const char* text; TriState r; };
    // A known feature with an unusable value is Undecided, and so are an unknown feature and
    // broken syntax. An undecided part leaves "or" undecided even beside a true one, but a false
    // part settles "and". The ratio 5/7 matches 500 by 700 exactly, and 10in is 720 pt, just above
    // the height.
    const Case cases[] = {
        {"(min-color: 8)", TriState::True},
        {"(color > 8)", TriState::False},
        {"(color: 8.0)", TriState::Undecided},
        {"(monochrome)", TriState::False},
        {"(color)", TriState::True},
        {"color", TriState::True},
        {"(prefers-color-scheme: LIGHT)", TriState::True},
        {"(min-prefers-color-scheme: light)", TriState::False},
        {"(prefers-contrast > no-preference)", TriState::False},
        {"(prefers-color-scheme)", TriState::Undecided},
        {"(resolution: 1dppx)", TriState::True},
        {"(resolution: 96dpi)", TriState::True},
        {"(resolution: 1x)", TriState::True},
        {"(min-resolution: 2dppx)", TriState::False},
        {"(resolution: 96)", TriState::Undecided},
        {"(aspect-ratio: 1.5)", TriState::Undecided},
        {"(aspect-ratio: 5/0)", TriState::Undecided},
        {"(aspect-ratio: 5/7)", TriState::True},
        {"(orientation: portrait)", TriState::True},
        {"(orientation: landscape)", TriState::False},
        {"(hover: none)", TriState::True},
        {"(pointer: fine)", TriState::False},
        {"(-webkit-transform-3d)", TriState::False},
        {"(-webkit-transform-2d: 1)", TriState::Undecided},
        {"(color) or (grid)", TriState::True},
        {"(foo) or (color)", TriState::Undecided},
        {"(color) and (foo)", TriState::Undecided},
        {"(grid) and (foo)", TriState::False},
        {"(width > 100px", TriState::Undecided},
        {"(width == 100px)", TriState::Undecided},
        {"(color))", TriState::Undecided},
        {"(font: ')')", TriState::Undecided},
        {"(width >= 100px)", TriState::True},
        {"(100px < width < 2000px)", TriState::True},
        {"(16/9 < aspect-ratio)", TriState::False},
        {"(1/9 < aspect-ratio)", TriState::True},
        {"(100px < width)", TriState::Undecided},  // an identifier-only left operand is read as the feature name
        {"(1.5 < aspect-ratio)", TriState::Undecided},
        {"(min-width: 100px)", TriState::True},
        {"(max-height: 10in)", TriState::True},
        {"not (color)", TriState::False},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cq::eval_media_condition(c.text, e, 0), c.r);
    }
    EXPECT_EQ(cq::eval_media_condition("(orientation: landscape)", env(500, 400), 0), TriState::True);
    // A square page counts as portrait.
    EXPECT_EQ(cq::eval_media_condition("(orientation: portrait)", env(500, 500), 0), TriState::True);
    // With a height of zero there is no ratio to compare, so the result is Undecided rather than
    // False.
    EXPECT_EQ(cq::eval_media_condition("(aspect-ratio: 16/9)", env(500, 0), 0), TriState::Undecided);
}

TEST(MediaQuery, DepthLimit) {
    auto nested = [](int n) {
        std::string s;
        // Wraps the feature in n negations; nested(2) is "not (not (color))".
        for (int i = 0; i < n; ++i) s += "not (";
        s += "color";
        for (int i = 0; i < n; ++i) s += ")";
        return s;
    };
    // 32 levels are still evaluated. Only a decided result is required, so the test does not
    // depend on whether the negations cancel out.
    EXPECT_NE(cq::eval_media_condition(nested(32), env(100, 100), 0), TriState::Undecided);
    // One level more gives Undecided instead of recursing further.
    EXPECT_EQ(cq::eval_media_condition(nested(33), env(100, 100), 0), TriState::Undecided);
}

TEST(MediaQuery, QueryLists) {
    struct Case {
        const char* prelude;
        cq::PreferPrint print;
        bool match;
        std::uint64_t matched, unmatched, unsupported;
        // Rows that leave this out use a 500 by 700 pt page.
        cq::MediaEnvironment e = env(500, 700);
    };
    // The counts are per query in the list: "screen, print" with print preferred has one match and
    // one miss. An empty list, or a page of size zero, matches without counting anything. An empty
    // member beside a real one counts as unsupported. Without the print preference both screen and
    // print match. "tv and (foo)" is a miss rather than unsupported, because the type alone rules
    // it out.
    const Case cases[] = {
        {"tv and (min-width: 10000px)", cq::PreferPrint::No, true, 0, 0, 0, env(0, 0)},
        {"", cq::PreferPrint::No, true, 0, 0, 0},
        {", ,", cq::PreferPrint::No, true, 0, 0, 0},
        {", screen", cq::PreferPrint::Yes, false, 0, 1, 1},
        {"only screen and (color)", cq::PreferPrint::No, true, 1, 0, 0},
        {"only screen and (color)", cq::PreferPrint::Yes, false, 0, 1, 0},
        {"screen, print", cq::PreferPrint::Yes, true, 1, 1, 0},
        {"only (color)", cq::PreferPrint::No, false, 0, 0, 1},
        {"only", cq::PreferPrint::No, false, 0, 0, 1},
        {"not", cq::PreferPrint::No, false, 0, 0, 1},
        {"print and", cq::PreferPrint::No, true, 1, 0, 0},
        {"not print", cq::PreferPrint::No, false, 0, 1, 0},
        {"not all and (max-width: 1px)", cq::PreferPrint::No, true, 1, 0, 0},
        {"not (color)", cq::PreferPrint::No, false, 0, 1, 0},
        {"not (width: 300px)", cq::PreferPrint::No, true, 1, 0, 0},
        {"print and (width >= 100px)", cq::PreferPrint::No, true, 1, 0, 0},
        {"print and (100px < width < 2000px)", cq::PreferPrint::No, true, 1, 0, 0},
        {"tv and (foo)", cq::PreferPrint::No, false, 0, 1, 0},
        {"print or screen", cq::PreferPrint::No, false, 0, 0, 1},
        {"'unterminated", cq::PreferPrint::No, false, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prelude);
        // A new sink per row, so the counts belong to one list.
        CountingSink sink;
        EXPECT_EQ(cq::media_query_list_matches(c.prelude, c.e, c.print, &sink), c.match);
        EXPECT_EQ(sink.counts["css.media.matched"], c.matched);
        EXPECT_EQ(sink.counts["css.media.unmatched"], c.unmatched);
        EXPECT_EQ(sink.counts["css.media.unsupported"], c.unsupported);
        // Reading a key with [] creates it, so after the three reads above the map holds exactly
        // these names. A larger size means some other counter was written.
        EXPECT_EQ(sink.counts.size(), 3u);
    }
}

TEST(MediaQuery, PrintRuleDetection) {
    auto has_print = [](const char* css) {
        quirewell::css_syntax::CssParseCounters counters;
        auto rules = quirewell::css_syntax::parse_stylesheet_rules(css, 0, 0, counters);
        // The ASSERT macros return without a value, which a lambda returning a result does not
        // allow, so a failed parse is only recorded here.
        EXPECT_TRUE(rules.ok());
        return cq::has_print_media_rule(rules.value());
    };
    EXPECT_TRUE(has_print("@media print { a{b:c} }"));
    EXPECT_TRUE(has_print("@media only PRINT { }"));
    EXPECT_TRUE(has_print("@media screen, print { }"));
    // The search goes into @supports blocks but, as a later check shows, not into @keyframes.
    EXPECT_TRUE(has_print("@supports (display: block) { @media print { } }"));
    EXPECT_FALSE(has_print("@media not print { }"));  // excludes print: not a print rule
    EXPECT_FALSE(has_print("@media not (print) { }"));
    EXPECT_FALSE(has_print("@media (orientation: portrait) { }"));
    EXPECT_FALSE(has_print("@keyframes k { @media print { } }"));
    // Here print is a selector of an ordinary rule, not a media type.
    EXPECT_FALSE(has_print("print { color: red }"));
}

TEST(QueryHelpers, TextHelpers) {
    EXPECT_TRUE(cq::keyword_at("not (color)", 0, "not"));
    EXPECT_TRUE(cq::keyword_at("NOT print", 0, "not"));
    // The keyword must end at a word boundary, so a longer word that begins with it does not
    // count.
    EXPECT_FALSE(cq::keyword_at("notprint", 0, "not"));
    EXPECT_FALSE(cq::keyword_at("nothing", 0, "not"));
    // One pair comes off per call, after trimming the spaces around it.
    EXPECT_EQ(cq::strip_outer_parens(" ((a)) "), std::optional<std::string_view>("(a)"));
    // The first and last parentheses belong to different groups, so there is no outer pair to
    // remove.
    EXPECT_EQ(cq::strip_outer_parens("(a) and (b)"), std::nullopt);
    // The parenthesis in the quotes is text and does not close the group.
    EXPECT_EQ(cq::strip_outer_parens("(')')"), std::optional<std::string_view>("')'"));
    auto parts = cq::split_top_level_keyword("(a) and (b and c) AND d", "and");
    ASSERT_TRUE(parts.has_value());
    // The "and" inside the parentheses does not split, and the capital AND does, which leaves
    // three parts.
    EXPECT_EQ(parts->size(), 3u);
    // An empty part before, or in the next check between, keywords fails the whole split.
    EXPECT_FALSE(cq::split_top_level_keyword("and (a)", "and").has_value());
    EXPECT_FALSE(cq::split_top_level_keyword("(a) and and (b)", "and").has_value());
    EXPECT_EQ(cq::has_top_level_keyword("(a) or (b)", "or"), TriState::True);
    // Unbalanced parentheses give no reliable answer, so the result is Undecided rather than "not
    // found".
    EXPECT_EQ(cq::has_top_level_keyword("a)", "or"), TriState::Undecided);
    // "=>" is no operator of its own; it is read as "=" followed by ">", which makes two entries.
    auto ops = cq::find_comparison_operators("1 => width");
    ASSERT_TRUE(ops.has_value());
    ASSERT_EQ(ops->size(), 2u);
    EXPECT_EQ((*ops)[0].op, cq::ComparisonOp::Eq);
    EXPECT_EQ((*ops)[1].op, cq::ComparisonOp::Gt);
    EXPECT_FALSE(cq::find_comparison_operators("a == b").has_value());
    EXPECT_EQ(cq::parse_ratio("16 / 9"), 16.0f / 9.0f);
    EXPECT_EQ(cq::parse_ratio("1.5"), std::nullopt);
    EXPECT_EQ(cq::compare_integer_feature(8, cq::ComparisonOp::Ge, "+8"), TriState::True);
    // The number does not fit a 32-bit int. It gives Undecided and is not wrapped or cut to some
    // other value.
    EXPECT_EQ(cq::compare_integer_feature(8, cq::ComparisonOp::Eq, "99999999999"), TriState::Undecided);
}

TEST(ContainerQuery, Parse) {
    using K = cq::ContainerCondition::Kind;
    auto cond = [](const char* text) { return cq::parse_container_condition(text, 0); };
    auto gt = cond("(width > 400px)");
    ASSERT_TRUE(gt);
    EXPECT_EQ(gt->kind, K::Compare);
    EXPECT_EQ(gt->op, cq::ComparisonOp::Gt);
    // 400px * 0.75 = 300 pt.
    EXPECT_EQ(gt->value.length, Pt::from_int(300));
    auto rev = cond("(400px < width)");
    ASSERT_TRUE(rev);
    // With the value on the left, the operator is turned around so that the feature comes first:
    // 400px < width is stored as width > 400px.
    EXPECT_EQ(rev->op, cq::ComparisonOp::Gt);
    auto range = cond("(100px < width < 500px)");
    ASSERT_TRUE(range);
    EXPECT_EQ(range->kind, K::Range);
    // The lower bound goes into value and the upper one into second_value: 100px is 75 pt and
    // 500px is 375 pt.
    EXPECT_EQ(range->value.length, Pt::from_int(75));
    EXPECT_EQ(range->second_value.length, Pt::from_int(375));
    auto block = cond("(max-block-size: 1in)");
    ASSERT_TRUE(block);
    EXPECT_EQ(block->feature, cq::ContainerFeature::BlockSize);
    // The max- prefix becomes "less than or equal", and 1in is 72 pt.
    EXPECT_EQ(block->op, cq::ComparisonOp::Le);
    EXPECT_EQ(block->value.length, Pt::from_int(72));
    auto orient = cond("(orientation: Landscape)");
    ASSERT_TRUE(orient);
    EXPECT_EQ(orient->kind, K::Equals);
    // Keywords are stored in lower case, whatever the author wrote.
    EXPECT_EQ(orient->value.keyword, "landscape");
    EXPECT_FALSE(cond("(orientation: square)"));
    // An ordering operator on a keyword feature still parses, although an unknown keyword does
    // not.
    EXPECT_TRUE(cond("(orientation > portrait)"));
    EXPECT_EQ(cond("(aspect-ratio: 16/9)")->value.kind, cq::ContainerValue::Kind::Ratio);
    // A ratio needs both numbers; a single one is refused.
    EXPECT_FALSE(cond("(aspect-ratio > 1)"));
    EXPECT_EQ(cond("(width)")->kind, K::BareFeature);
    EXPECT_FALSE(cond("(color)"));
    // One unknown feature makes the whole condition invalid, even beside a valid one.
    EXPECT_FALSE(cond("(width) and (color)"));
    EXPECT_FALSE(cond("width > 10px"));
    // style() and scroll-state() are valid conditions that never match, which differs from a
    // failed parse. A name that merely starts with "style" is not taken for one.
    EXPECT_EQ(cond("style(--theme: dark)")->kind, K::NeverMatches);
    EXPECT_EQ(cond("scroll-state(stuck: top)")->kind, K::NeverMatches);
    EXPECT_FALSE(cond("stylesheet(x)"));
    auto mixed = cond("(width > 1px) or (height > 1px) and (orientation: portrait)");
    ASSERT_TRUE(mixed);
    // "and" binds more tightly than "or", so the second child holds the last two comparisons.
    EXPECT_EQ(mixed->kind, K::Or);
    ASSERT_EQ(mixed->children.size(), 2u);
    EXPECT_EQ(mixed->children[1].kind, K::And);
    EXPECT_EQ(cond("not (width > 10px)")->kind, K::Not);
    auto nested = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "not (";
        s += "width > 1px";
        for (int i = 0; i < n; ++i) s += ")";
        return s;
    };
    // The nesting limit is the same 32 as for media conditions, but going past it gives no
    // condition at all.
    EXPECT_TRUE(cq::parse_container_condition(nested(32), 0));
    EXPECT_FALSE(cq::parse_container_condition(nested(33), 0));
}

TEST(SupportsQuery, Evaluate) {
    struct Case { const char* text; TriState r; };
    // A well-formed declaration that is not supported is False, so "not" turns it into True. A
    // missing name, value or pair of parentheses is Undecided, and that carries through "or" even
    // next to a true part. Custom properties are accepted with the value x, and selector() depends
    // on whether its argument is a usable selector.
    const Case cases[] = {
        {"(display: block)", TriState::True},
        {"(display)", TriState::Undecided},
        {"(: block)", TriState::Undecided},
        {"(display:)", TriState::Undecided},
        {"(frobnicate: 1)", TriState::False},
        {"not (frobnicate: 1)", TriState::True},
        {"(display: block) or (display)", TriState::Undecided},
        {"(display: block) and (frobnicate: 1)", TriState::False},
        {"selector(a > b)", TriState::True},
        {"selector(> )", TriState::False},
        {"selector a", TriState::Undecided},
        {"display: block", TriState::Undecided},
        {"((display: block))", TriState::True},
        {"(selector(p))", TriState::True},
        // The property parser decides: a known property with a value it rejects is not supported.
        {"(display: grid)", TriState::True},
        {"(display: bogus-value)", TriState::False},
        {"(DISPLAY: Grid)", TriState::True},
        {"(z-index: 1.5)", TriState::False},
        {"(--anything: x)", TriState::True},
        {"not (display: bogus-value)", TriState::True},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cq::eval_supports_condition(c.text, 0), c.r);
    }
}
