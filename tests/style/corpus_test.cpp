#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "css_syntax/css_rules.h"
#include "style/stylesheet.h"
#include "style/dom_match.h"
#include "style/page_rules.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// What each hostile sheet gives: the strict reader's outcome ("ok" or "message@offset"), the rules and records of
// the recovering reader, and the style rules the stylesheet keeps (their selectors matched against div > p > li).
struct Expected {
    const char* file;
    const char* strict;
    std::size_t rules;
    std::vector<std::string> records;
    std::size_t style_rules;
    std::string matches;  // per kept style rule, one digit per element
};

const std::string kNested = std::string(quirewell::css_syntax::kNestedRuleSkipped);

const Expected kCorpus[] = {
    {"bad_utf8.css", "ok", 2, {}, 0, ""},  // both selectors hold invalid UTF-8: no style rule is kept
    // The end of the text closes the 10,000 open blocks: one rule whose block holds one skipped nested rule.
    {"deep_braces.css", "ok", 1, {kNested + "@2"}, 0, ""},
    {"deep_media.css", "at-rule nesting limit exceeded@1548", 1, {"at-rule nesting limit exceeded@1548"}, 0, ""},
    {"deep_not.css", "ok", 1, {}, 1, "000 "},  // nesting past the cap reads as a pseudo-class that never matches
    {"escapes.css", "unexpected closing brace@4018", 0, {"unexpected closing brace@4018"}, 0, ""},
    {"long_chain.css", "ok", 2, {}, 0, ""},  // more compounds than a selector may hold
    {"queries.css", "ok", 3, {}, 0, ""},
    {"stray_closers.css",
     "unexpected closing brace@0",
     2,
     {"unexpected closing brace@0", "unexpected closing brace@1", "unexpected closing brace@2",
      "unexpected closing brace@3", "unexpected closing brace@10", kNested + "@22"},
     0,
     ""},
    {"unterminated.css", "unterminated block@1", 0, {"unterminated block@1"}, 0, ""},
};

}  // namespace

// Every hostile style sheet reads, builds and collects, with the outcome recorded for it: the strict reader's
// error, what the recovering reader keeps and reports, and what the stylesheet keeps and matches.
TEST(CssCorpus, HostileSheetsAreHandled) {
    const fs::path dir = fs::path(QW_SOURCE_DIR) / "tests" / "corpus" / "css";
    ASSERT_TRUE(fs::is_directory(dir));
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) files += entry.path().extension() == ".css";
    EXPECT_EQ(files, std::size(kCorpus)) << "every file of the corpus has its expected outcome here";
    for (const Expected& expected : kCorpus) {
        SCOPED_TRACE(expected.file);
        const std::string css = read_file(dir / expected.file);
        ASSERT_FALSE(css.empty());
        quirewell::css_syntax::CssParseCounters counters;
        const auto strict = quirewell::css_syntax::parse_stylesheet_rules(css, 0, 0, counters);
        EXPECT_EQ(strict.ok() ? std::string("ok") : strict.error().message + "@" + std::to_string(strict.error().offset),
                  expected.strict);
        std::vector<std::string> records;
        const auto rules = quirewell::css_syntax::parse_stylesheet_recovering(
            css, [&](const quirewell::css_syntax::CssError& e) {
                records.push_back(e.message + "@" + std::to_string(e.offset));
            });
        EXPECT_EQ(rules.size(), expected.rules);
        EXPECT_EQ(records, expected.records);
        quirewell::style::Stylesheet sheet;
        quirewell::style::build_stylesheet(rules, sheet, {});
        (void)quirewell::style::collect_page_rules(css, std::nullopt, nullptr);
        const auto index = quirewell::style::build_rule_index(sheet.normal_rules);
        quirewell::style::ElementTree tree;
        tree.elements.resize(3);
        tree.elements[0].tag = "div";
        tree.elements[1].tag = "p";
        tree.elements[2].tag = "li";
        quirewell::style::finish_element_tree(tree, {-1, 0, 1}, {false, false, true});
        EXPECT_EQ(sheet.normal_rules.size(), expected.style_rules);
        std::string matches;
        for (const auto& rule : sheet.normal_rules) {
            for (const auto& e : tree.elements) matches += quirewell::style::match_complex_selector(rule.selector, e) ? '1' : '0';
            matches += ' ';
        }
        EXPECT_EQ(matches, expected.matches);
    }
}
