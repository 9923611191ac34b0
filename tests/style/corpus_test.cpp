#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "css_native/css_rules.h"
#include "css_queries/stylesheet.h"
#include "style/dom_match.h"
#include "style/page_rules.h"

namespace fs = std::filesystem;

// Every hostile style sheet reads, builds and collects without crashing, and the recovering reader always
// returns (possibly fewer) rules.
TEST(CssCorpus, HostileSheetsAreHandled) {
    const fs::path dir = fs::path(QW_SOURCE_DIR) / "tests" / "corpus" / "css";
    ASSERT_TRUE(fs::is_directory(dir));
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".css") continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string css = buffer.str();
        quirewell::css_native::CssParseCounters counters;
        (void)quirewell::css_native::parse_stylesheet_rules(css, 0, 0, counters);
        int errors = 0;
        const auto rules = quirewell::css_native::parse_stylesheet_recovering(
            css, [&](const quirewell::css_native::CssError&) { ++errors; });
        quirewell::css_queries::Stylesheet sheet;
        quirewell::css_queries::build_stylesheet(rules, sheet, {});
        (void)quirewell::style::collect_page_rules(css, std::nullopt, nullptr);
        const auto index = quirewell::css_queries::build_rule_index(sheet.normal_rules);
        quirewell::style::ElementTree tree;
        tree.elements.resize(3);
        tree.elements[0].tag = "div";
        tree.elements[1].tag = "p";
        tree.elements[2].tag = "li";
        quirewell::style::finish_element_tree(tree, {-1, 0, 1}, {false, false, true});
        for (const auto& rule : sheet.normal_rules)
            for (const auto& e : tree.elements) (void)quirewell::style::match_complex_selector(rule.selector, e);
        ++files;
    }
    EXPECT_GE(files, 8);
}
