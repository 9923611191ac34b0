/*
 * Checks the CSS reader from the bottom up: scanning of escapes, numbers, comments and separators,
 * then whole rules, then the pieces of a single value. Rules are read in two ways. The strict
 * reader returns either the rules or one error, while the recovering reader passes each error to a
 * callback and carries on with the rules it can still use. Errors carry a byte offset, and the
 * tests pin it as closely as the message. Counters are handed in by the caller, so limits can span
 * several reads.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "css_syntax/css_rules.h"
#include "css_syntax/css_scan.h"
#include "css_syntax/limits.h"
#include "css_syntax/value_tokens.h"

namespace cn = quirewell::css_syntax;

namespace {

// On an error this marks the test as failed but still returns, with an empty list, so callers
// check the size with ASSERT before they index. Fresh counters in each call keep one read from
// using up the limits of another.
std::vector<cn::CssRule> read_ok(std::string_view text) {
    cn::CssParseCounters counters;
    auto r = cn::parse_stylesheet_rules(text, 0, 0, counters);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    return r.ok() ? r.value() : std::vector<cn::CssRule>{};
}

// If the text is read without an error, the default error is returned, so r.error() is not touched
// on a good result.
cn::CssError read_error(std::string_view text) {
    cn::CssParseCounters counters;
    auto r = cn::parse_stylesheet_rules(text, 0, 0, counters);
    EXPECT_FALSE(r.ok());
    return r.ok() ? cn::CssError{} : r.error();
}

}  // namespace

TEST(CssScan, EscapeEnd) {
    struct Case { std::string text; std::size_t pos; std::size_t end; };
    const Case cases[] = {
        {"\\", 0, 1},           // backslash last: text length
        {"\\41 b", 0, 4},       // one space after the digits belongs to the escape
        {"\\41\r\nb", 0, 5},    // CR LF counts as one
        {"\\41  b", 0, 4},      // only the first of two spaces
        {"\\1234567", 0, 7},    // six digits at most
        {"\\x", 0, 2},
        {"\\\xC3\xA9z", 0, 3},  // a non-hex character is stepped over whole
        {"\\41", 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cn::css_escape_end(c.text, c.pos), c.end);
    }
}

TEST(CssScan, ConsumeEscape) {
    struct Case { std::string text; std::optional<char32_t> cp; std::size_t after; };
    // U+FFFD stands in for a lone backslash, zero, a surrogate and values above 10FFFF. Six digits
    // are taken at most: \1234567 reads 123456, which is too large, and leaves the 7, while
    // \10FFFF7 is just in range. A backslash before a line break yields no character, yet the
    // position still moves past the break, over both bytes of CR LF.
    const Case cases[] = {
        {"\\", 0xFFFD, 1},         {"\\000000 x", 0xFFFD, 8}, {"\\D800", 0xFFFD, 5}, {"\\110000", 0xFFFD, 7},
        {"\\41 b", 0x41, 4},       {"\\\nx", std::nullopt, 2}, {"\\\r\nx", std::nullopt, 3},
        {"\\1234567", 0xFFFD, 7}, {"\\10FFFF7", 0x10FFFF, 7}, {"\\\"", U'"', 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::size_t pos = 0;
        // pos is passed by reference and moved past the escape; the next line checks where it
        // stopped.
        EXPECT_EQ(cn::consume_css_escape(c.text, pos), c.cp);
        EXPECT_EQ(pos, c.after);
    }
}

TEST(CssScan, NumberPrefixAndIdentifiers) {
    struct Case { std::string text; std::optional<std::size_t> end; };
    // The end is that of the longest valid number. An exponent counts only with digits after it,
    // so "1e+" stops at 1 and leaves "e+" to be read as something else, while "1e-3x" runs to 4. A
    // trailing dot belongs to the number, but a sign or dot without any digit is no number.
    const Case cases[] = {{"12px", 2}, {"1.", 2}, {"1e", 1}, {"1e+", 1}, {"1e-3x", 4}, {"-.5", 3},
                          {".", std::nullopt}, {"+", std::nullopt}, {"+1.5E2", 6}, {"abc", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cn::scan_number_prefix(c.text), c.end);
    }
    // A lone hyphen is accepted as a start, but a hyphen before a digit is not, since that is a
    // negative number. The last check asks at the end of the text, which must give false.
    EXPECT_TRUE(cn::starts_css_identifier("-", 0));
    EXPECT_FALSE(cn::starts_css_identifier("-1", 0));
    EXPECT_TRUE(cn::starts_css_identifier("--", 0));
    EXPECT_TRUE(cn::starts_css_identifier("\xC3\xA9", 0));
    EXPECT_FALSE(cn::starts_css_identifier("1a", 0));
    EXPECT_FALSE(cn::starts_css_identifier("", 0));
}

TEST(CssScan, Dimension) {
    struct Case { const char* text; std::optional<float> px; };
    // Results are in px, not in points as in the math tests: 3pt is 3 * 96 / 72 = 4. A bare number
    // passes only when it is zero, em is refused because it needs a font size, and a value beyond
    // the float range gives nothing.
    const Case cases[] = {{"0", 0.0f}, {"5", std::nullopt}, {"1in", 96.0f}, {"3PT", 4.0f}, {"2em", std::nullopt},
                          {" 16px ", 16.0f}, {"1pc", 16.0f}, {"", std::nullopt}, {"1e39in", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cn::parse_css_dimension(c.text), c.px);
    }
}

TEST(CssScan, StripComments) {
    struct Case { std::string text; std::string out; };
    const Case cases[] = {{"a/**/b", "a b"},     {"a /**/b", "a b"},     {"/* x */a", "a"},
                          {"a/* x */", "a"},     {"'/* no */'", "'/* no */'"}, {"\\'/*x*/'", "\\'/*x*/'"},
                          {"a/*/b*/c", "a c"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = cn::strip_css_comments(c.text, 0);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value(), c.out);
    }
    auto open = cn::strip_css_comments("ab /* never", 10);
    ASSERT_FALSE(open.ok());
    EXPECT_EQ(open.error().message, "unterminated comment");
    // The second argument is the offset of the text in its source and is added to the position: 10
    // + 3, where the comment opens.
    EXPECT_EQ(open.error().offset, 13u);
    auto str = cn::strip_css_comments("a 'b", 5);
    ASSERT_FALSE(str.ok());
    EXPECT_EQ(str.error().message, "unterminated string");
    // An open string is reported at the end of the text, 5 + 4, and not at its quote, unlike the
    // open comment above.
    EXPECT_EQ(str.error().offset, 9u);
    // "/*/" is not a complete comment.
    EXPECT_FALSE(cn::strip_css_comments("a/*/", 0).ok());
}

TEST(CssScan, SplitTopLevel) {
    // Commas inside brackets, strings and comments do not split. Pieces are trimmed, and the comma
    // at the end leaves a last empty piece.
    auto r = cn::split_css_top_level("a(b,c), [d,e], {f,g}, 'h,i', j/*,*/k, l/**/m,", ',');
    ASSERT_TRUE(r.ok());
    const std::vector<std::string> expected{"a(b,c)", "[d,e]", "{f,g}", "'h,i'", "j k", "l m", ""};
    EXPECT_EQ(r.value(), expected);
    auto empty = cn::split_css_top_level("", ',');
    ASSERT_TRUE(empty.ok());
    // Empty text is one empty piece, not an empty list.
    EXPECT_EQ(empty.value(), std::vector<std::string>{""});
    auto bad = cn::split_css_top_level("a, 'b", ',');
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().offset, 5u);
    // One byte more than allowed; the offset reported is that of the first byte past the limit.
    std::string huge(cn::kMaxCssTextBytes + 1, 'a');
    auto limit = cn::split_css_top_level(huge, ',');
    ASSERT_FALSE(limit.ok());
    EXPECT_EQ(limit.error().message, "input exceeds 67108864 bytes");
    EXPECT_EQ(limit.error().offset, 67108864u);
}

TEST(CssScan, ImportantFlag) {
    struct Case { const char* in; const char* value; bool important; };
    // The flag counts only as the last thing at the top level, so one inside a string, inside a
    // function or before further text stays part of the value. Case and a space after the
    // exclamation mark do not matter. A lone flag leaves an empty value, which the rule reader
    // then drops as a declaration.
    const Case cases[] = {{"red !important", "red", true},     {"red ! IMPORTANT ", "red", true},
                          {"'a !important'", "'a !important'", false}, {"f(!important)", "f(!important)", false},
                          {"a !x !important", "a !x", true},   {"a !important !x", "a !important !x", false},
                          {"!important", "", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto [v, imp] = cn::split_important_flag(c.in);
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(imp, c.important);
    }
}

TEST(CssScan, WordsAndStrings) {
    using V = std::optional<std::vector<std::string>>;
    struct Case { std::string text; cn::Strings strings; V out; };
    // One bad item refuses the whole text, and blank text gives nothing instead of an empty list.
    // An escape can form a word that may not be written plainly: \31 followed by a space and a
    // yields 1a, while a literal 1a is refused. In strings a raw line break is refused, but a
    // backslash before it removes both.
    const Case cases[] = {
        {"a b", cn::Strings::Refused, V{{"a", "b"}}},
        {"1a", cn::Strings::Refused, std::nullopt},
        {"-1a", cn::Strings::Refused, std::nullopt},
        {"\\31 a", cn::Strings::Refused, V{{"1a"}}},
        {"'x'", cn::Strings::Refused, std::nullopt},
        {"'x''' y", cn::Strings::Allowed, V{{"x", "", "y"}}},
        {"'a\nb'", cn::Strings::Allowed, std::nullopt},
        {"'a\\\nb'", cn::Strings::Allowed, V{{"ab"}}},
        {"  ", cn::Strings::Allowed, std::nullopt},
        {"a,b", cn::Strings::Allowed, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cn::split_words_and_strings(c.text, c.strings), c.out);
    }
    EXPECT_EQ(cn::parse_single_custom_ident(" foo "), std::optional<std::string>("foo"));
    EXPECT_EQ(cn::parse_single_custom_ident("a b"), std::nullopt);
}

TEST(CssRules, ReadsStyleAndAtRules) {
    const auto rules = read_ok(
        "/* c */ h1, h2 { color: red; margin: 0 !important }\n"
        "@MEDIA print { p { x: y } }\n"
        "@keyframes spin { from { a: b } to { a: c } }\n"
        "@font-face { font-family: X; src: url(a.ttf) }\n"
        "@import url(x.css);\n"
        "@charset 'utf-8'");
    // The last rule has neither a semicolon nor a block: the end of the text completes it.
    ASSERT_EQ(rules.size(), 6u);
    EXPECT_TRUE(rules[0].is_style());
    EXPECT_EQ(rules[0].selector_text, "h1, h2");
    ASSERT_EQ(rules[0].declarations.size(), 2u);
    EXPECT_EQ(rules[0].declarations[1].name, "margin");
    EXPECT_EQ(rules[0].declarations[1].value, "0");
    EXPECT_TRUE(rules[0].declarations[1].important);
    EXPECT_TRUE(rules[1].is_at("media"));
    // The block kind tells which field holds the content: nested rules for @media, the text itself
    // for @keyframes and declarations for @font-face. With None, as for @import, there is only the
    // prelude.
    EXPECT_EQ(rules[1].block_kind, cn::AtRuleBlockKind::Rules);
    ASSERT_EQ(rules[1].rules.size(), 1u);
    EXPECT_EQ(rules[2].block_kind, cn::AtRuleBlockKind::Raw);
    EXPECT_EQ(rules[2].raw, "from { a: b } to { a: c }");
    EXPECT_EQ(rules[3].block_kind, cn::AtRuleBlockKind::Declarations);
    EXPECT_EQ(rules[4].prelude, "url(x.css)");
    EXPECT_EQ(rules[4].block_kind, cn::AtRuleBlockKind::None);
    EXPECT_EQ(rules[5].prelude, "'utf-8'");
}

TEST(CssRules, DroppedRulesAreNotErrors) {
    EXPECT_TRUE(read_ok("").empty());
    EXPECT_TRUE(read_ok("  /* only */  ").empty());
    EXPECT_TRUE(read_ok("{ color: red }").empty());
    EXPECT_TRUE(read_ok("just text").empty());
    EXPECT_TRUE(read_ok("a b;").empty());
    EXPECT_TRUE(read_ok("@ { x: y }").empty());
    EXPECT_TRUE(read_ok("@{a}").empty());
    // The quoted brace is text, so it closes nothing and the string becomes the selector of a kept
    // rule.
    EXPECT_EQ(read_ok("'}' {a:b}").size(), 1u);
    // Semicolons inside url(), brackets and strings do not end b, c and d. The others go for
    // separate reasons: e has no colon, the next has no name, @g is an at-rule, and i has no value
    // once its flag is taken off.
    const auto decls = read_ok("a { b: url(x;y); c: [;]; d: ';'; e; : f; @g: h; i: !important; j:k }");
    ASSERT_EQ(decls.size(), 1u);
    std::vector<std::string> names;
    for (const auto& d : decls[0].declarations) names.push_back(d.name);
    EXPECT_EQ(names, (std::vector<std::string>{"b", "c", "d", "j"}));
}

TEST(CssRules, ErrorOffsets) {
    struct Case { std::string text; std::string message; std::uint32_t offset; };
    // A stray closing brace is reported at itself, an open comment at its start, and a block
    // broken by an open string at its opening brace. With nested blocks the strict reader names
    // the outermost one: the string opens in the block at 17, but 13, the brace of @media, is
    // reported. An open string outside a block has no brace to point to, so "a 'b" gives the end
    // of the text, 4.
    const Case cases[] = {
        {"a{} }", "unexpected closing brace", 4},
        {"a { b: 'c }", "unterminated block", 2},
        {"/* x", "unterminated comment", 0},
        {"a { b: c /* x }", "unterminated comment", 9},
        {"@media print { a { b: 'c } }", "unterminated block", 13},
        {"@media print { x { } } @media screen { a { }} }", "unexpected closing brace", 46},
        {"@media print { } }", "unexpected closing brace", 17},
        {"a 'b", "unterminated string", 4},
        {"@media (x) { a { b: c; d: \"e } }", "unterminated block", 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto e = read_error(c.text);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.offset, c.offset);
    }
}

// The end of the text closes every block still open, as CSS reads a sheet; a text that ends inside a string or
// a comment is still refused (the ErrorOffsets cases).
TEST(CssRules, TheEndOfTheTextClosesOpenBlocks) {
    struct Case { std::string text; std::vector<std::string> rules; };  // "selector:declarations" or "@name[n]"
    // For at-rules the number counts direct children only, so @media around @supports gives 1
    // whatever lies deeper, and @font-face gives 0 because it holds declarations. The margin box
    // of @page counts as a child.
    const Case cases[] = {
        {"a { b: c", {"a:b=c"}},
        {"a { b: c; d: e", {"a:b=c,d=e"}},
        {"x{y:1} a { b: c;", {"x:y=1", "a:b=c"}},
        {"@media print { a { b: c }", {"@media[1]"}},
        {"@media print { a { b: c", {"@media[1]"}},
        {"@media print { @supports (x: y) { a { b: c", {"@media[1]"}},
        {"@page { margin: 1in; @top-center { content: 'T'", {"@page[1]"}},
        {"@font-face { font-family: X; src: url(x.ttf)", {"@font-face[0]"}},
        {"a {", {"a:"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> got;
        for (const auto& rule : read_ok(c.text)) {
            // At-rules are summed up by name and child count; their declarations are not compared
            // here.
            if (rule.kind == cn::CssRule::Kind::At) {
                got.push_back("@" + rule.name + "[" + std::to_string(rule.rules.size()) + "]");
                continue;
            }
            std::string line = rule.selector_text + ":";
            for (std::size_t i = 0; i < rule.declarations.size(); ++i) {
                if (i) line += ",";
                line += rule.declarations[i].name + "=" + rule.declarations[i].value;
            }
            got.push_back(line);
        }
        EXPECT_EQ(got, c.rules);
    }
    // The nested levels of an open @media block are read like closed ones.
    const auto nested = read_ok("@media print { @supports (x: y) { a { b: c");
    ASSERT_EQ(nested.size(), 1u);
    ASSERT_EQ(nested[0].rules.size(), 1u);
    ASSERT_EQ(nested[0].rules[0].rules.size(), 1u);
    EXPECT_EQ(nested[0].rules[0].rules[0].selector_text, "a");
}

TEST(CssRules, NestingLimit) {
    auto nested = [](int levels) {
        std::string s;
        for (int i = 0; i < levels; ++i) s += "@media all {";
        s += "a{b:c}";
        for (int i = 0; i < levels; ++i) s += "}";
        return s;
    };
    EXPECT_EQ(read_ok(nested(128)).size(), 1u);
    const auto e = read_error(nested(129));
    EXPECT_EQ(e.message, "at-rule nesting limit exceeded");
    // Each "@media all {" is 12 bytes, so the error sits just past the brace that opens level 129,
    // at 1548.
    EXPECT_EQ(e.offset, 129u * 12u);
}

TEST(CssRules, RuleAndDeclarationLimits) {
    cn::CssParseCounters counters;
    // One slot is left. The first read takes it, and because the same counters go into the second
    // read, that one exceeds the limit although its own text is tiny. Offset 6 is just past
    // x{b:c}.
    counters.rules = cn::kMaxRulesPerRead - 1;
    auto ok = cn::parse_stylesheet_rules("a{b:c}", 0, 0, counters);
    EXPECT_TRUE(ok.ok());
    auto over = cn::parse_stylesheet_rules("x{b:c} y{d:e}", 0, 0, counters);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().message, "rule limit exceeded");
    EXPECT_EQ(over.error().offset, 6u);
    cn::CssParseCounters decls;
    // The budget is already used up, so the first declaration fails. Offset 2 is where the block's
    // content starts, right after the brace.
    decls.declarations = cn::kMaxDeclarationsPerRead;
    auto d = cn::parse_stylesheet_rules("a{ b:c }", 0, 0, decls);
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error().message, "declaration limit exceeded");
    EXPECT_EQ(d.error().offset, 2u);
}

TEST(CssRules, PageBlockKeepsMarginBoxes) {
    const auto rules = read_ok(
        "@page :first { size: a4; @top-center { content: 'T' } margin: 1in; @footnote { max-height: 3in } }");
    ASSERT_EQ(rules.size(), 1u);
    const auto& page = rules[0];
    // Declarations and margin boxes go to separate lists, so margin is still found after the
    // @top-center block. Their order relative to each other is not kept in these lists.
    ASSERT_EQ(page.declarations.size(), 2u);
    EXPECT_EQ(page.declarations[0].name, "size");
    EXPECT_EQ(page.declarations[1].name, "margin");
    ASSERT_EQ(page.rules.size(), 2u);
    EXPECT_EQ(page.rules[0].name, "top-center");
    EXPECT_EQ(page.rules[0].declarations[0].value, "'T'");
    EXPECT_EQ(page.rules[1].name, "footnote");
}

TEST(CssRecovery, DropsOnlyTheBrokenRule) {
    struct Case { std::string text; std::vector<std::string> kept; std::vector<std::string> errors; };
    // A rule is lost only when it is broken itself. In the second row the open string does not
    // swallow the rest: reading resumes after the closing brace of p, and h1 survives. The two
    // rows that stop inside b differ by one quote: without it the end of the text closes the
    // block, with it b is dropped and its brace at 8 is reported. Two stray braces give two
    // errors.
    const Case cases[] = {
        {"a{x:1} } b{y:2}", {"a", "b"}, {"unexpected closing brace@7"}},
        {"a{x:1}\np { content: \"oops\n color: red }\nh1 { color: blue }", {"a", "h1"}, {"unterminated block@9"}},
        {"a{x:1} b{y:2", {"a", "b"}, {}},
        {"a{x:1} b{y:'2", {"a"}, {"unterminated block@8"}},
        {"a{x:1} /* open", {"a"}, {"unterminated comment@7"}},
        {"}}a{x:1}", {"a"}, {"unexpected closing brace@0", "unexpected closing brace@1"}},
        {"a{x:1} b{y:2}", {"a", "b"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> errors;
        const auto rules = cn::parse_stylesheet_recovering(
            c.text, [&](const cn::CssError& e) { errors.push_back(e.message + "@" + std::to_string(e.offset)); });
        std::vector<std::string> kept;
        for (const auto& r : rules) kept.push_back(r.selector_text);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(errors, c.errors);
    }
}

TEST(CssRecovery, RecoversInsideBlocks) {
    auto read = [](std::string_view css, std::vector<std::string>& errors) {
        return cn::parse_stylesheet_recovering(
            css, [&](const cn::CssError& e) { errors.push_back(e.message + "@" + std::to_string(e.offset)); });
    };
    std::vector<std::string> errors;
    auto rules = read("@media print { a { content: \"x\n } b { color: red } } c { d: e }", errors);
    ASSERT_EQ(rules.size(), 2u);
    ASSERT_TRUE(rules[0].is_at("media"));
    EXPECT_EQ(rules[0].prelude, "print");
    // The closing brace of the broken rule must not be taken for that of @media, otherwise b would
    // move to the top level and the following brace would be a stray one.
    ASSERT_EQ(rules[0].rules.size(), 1u);
    EXPECT_EQ(rules[0].rules[0].selector_text, "b");
    EXPECT_EQ(rules[1].selector_text, "c");
    // 17 is the brace of the broken rule itself; the strict reader would name the enclosing @media
    // at 13.
    EXPECT_EQ(errors, std::vector<std::string>{"unterminated block@17"});

    errors.clear();
    const std::string nested = "@media print { @supports (display: grid) { p { q: 'r\n } } s { t: u } } a { y: z }";
    rules = read(nested, errors);
    ASSERT_EQ(rules.size(), 2u);
    ASSERT_EQ(rules[0].rules.size(), 2u);
    EXPECT_TRUE(rules[0].rules[0].is_at("supports"));
    // Only p is lost. @supports stays as an empty rule, and s is still read as its sibling inside
    // @media.
    EXPECT_TRUE(rules[0].rules[0].rules.empty());
    EXPECT_EQ(rules[0].rules[1].selector_text, "s");
    // Adding 2 to the position of "p {" gives its brace.
    EXPECT_EQ(errors, std::vector<std::string>{"unterminated block@" + std::to_string(nested.find("p {") + 2)});

    // A block the text ends in is closed there: nothing to report.
    errors.clear();
    rules = read("@media print { a { x: y }", errors);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].rules.size(), 1u);
    EXPECT_TRUE(errors.empty());
}

TEST(CssRecovery, RecordFormat) {
    // The record is JSON, so quotes in the message have to be escaped.
    EXPECT_EQ(cn::css_error_record({"unterminated \"x\"", 12}),
              "{\"type\":\"css.parse_error\",\"message\":\"unterminated \\\"x\\\"\",\"offset\":12}");
}

TEST(ValueTokens, Components) {
    auto comps = cn::tokenize_value_components("a 'b c' f(x, (y)) 12px -3 / , \\31 x");
    ASSERT_TRUE(comps.has_value());
    // Spaces are not components, while the slash and the comma are. Arguments of f stay one
    // unsplit text, and \31 takes the space after it, so 1x is a single component.
    ASSERT_EQ(comps->size(), 8u);
    EXPECT_TRUE((*comps)[0].is_ident());
    EXPECT_TRUE((*comps)[1].is_string());
    EXPECT_EQ((*comps)[1].text, "b c");
    EXPECT_TRUE((*comps)[2].is_function());
    EXPECT_EQ((*comps)[2].args, "x, (y)");
    EXPECT_EQ((*comps)[3].text, "12px");
    EXPECT_TRUE((*comps)[4].is_number());
    EXPECT_TRUE((*comps)[5].is_delim('/'));
    EXPECT_TRUE((*comps)[6].is_delim(','));
    EXPECT_EQ((*comps)[7].text, "1x");
    // An open string, an open function and a stray closing parenthesis each refuse the whole
    // value.
    EXPECT_FALSE(cn::tokenize_value_components("'open").has_value());
    EXPECT_FALSE(cn::tokenize_value_components("f(").has_value());
    EXPECT_FALSE(cn::tokenize_value_components("a)").has_value());
    // Empty pieces are dropped here, while split_css_top_level keeps them.
    EXPECT_EQ(cn::split_top_level_commas("a,,b, f(c,d) ,'e,f'"),
              (std::vector<std::string>{"a", "b", "f(c,d)", "'e,f'"}));
}

TEST(CssRules, NestedRulesInADeclarationBlockAreSkippedWhole) {
    struct Case {
        std::string css;
        std::vector<std::string> declarations;  // "name=value"
        std::vector<std::string> records;       // "message@offset"
    };
    const std::string skipped = std::string(cn::kNestedRuleSkipped) + "@";
    // A nested rule ends at its own brace, so the declaration after it is read without a semicolon
    // between them. The offset is where its selector starts: img at 16, not its brace. &:hover has
    // a colon but is still a rule, whereas the braces in --x belong to a custom property's value.
    // @media inside a style rule is skipped as well. In the last row the open string breaks the
    // outer block, so x is lost with it and no skip is recorded.
    const Case cases[] = {
        {"a { color: red; img { width: 1px } }", {"color=red"}, {skipped + "16"}},
        {"a { img { width: 1px } color: red }", {"color=red"}, {skipped + "4"}},
        {"a { color: red; & b { x: y } margin: 0; &:hover { c: d; e: { f } } top: 1 }",
         {"color=red", "margin=0", "top=1"}, {skipped + "16", skipped + "40"}},
        {"a { --x: { a: b }; color: red }", {"--x={ a: b }", "color=red"}, {}},
        {"a { @media print { b: c } d: e }", {"d=e"}, {skipped + "4"}},
        {"a { x: 1; b { c: d }", {"x=1"}, {skipped + "10"}},  // the end of the text closes the outer block
        {"a { x: 1; b { c: 'd }", {}, {"unterminated block@2"}},  // the outer block is the broken one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.css);
        std::vector<std::string> records;
        const auto rules = cn::parse_stylesheet_recovering(
            c.css, [&](const cn::CssError& e) { records.push_back(e.message + "@" + std::to_string(e.offset)); });
        std::vector<std::string> declarations;
        for (const auto& rule : rules) {
            for (const auto& d : rule.declarations) declarations.push_back(d.name + "=" + d.value);
        }
        EXPECT_EQ(declarations, c.declarations);
        EXPECT_EQ(records, c.records);
    }
    // A style attribute: a nested rule left open runs to the end.
    cn::CssParseCounters counters;
    std::vector<std::uint32_t> offsets;
    // The counters hold only a pointer, so the vector has to outlive the parse call. A skipped
    // rule is noted there and does not make the read fail.
    counters.nested_rules_skipped = &offsets;
    auto decls = cn::parse_declaration_block("color: red; b { x: y", 100, counters);
    ASSERT_TRUE(decls.ok());
    ASSERT_EQ(decls.value().size(), 1u);
    EXPECT_EQ(decls.value()[0].name, "color");
    // The base offset 100 plus 12, where b starts in the text.
    EXPECT_EQ(offsets, (std::vector<std::uint32_t>{112}));
}
