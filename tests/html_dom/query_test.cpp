/*
 * Runs CSS-like selectors over parsed documents and compares the matched elements, or the error
 * text, with what is expected. run turns either outcome into one string, so a single table can
 * hold both matches and failures. The last test reads the language and title of a document through
 * read_document_metadata, which takes the same parsed tree.
 */
#include "html_dom/query.h"

#include <gtest/gtest.h>

#include "document_metadata/document_metadata.h"
#include "html_dom/html_parser.h"

namespace quirewell::html_dom {
namespace {

// The ids (or local names, when an element has no id) of the matches, joined by spaces; or the error.
std::string run(const DomHandle& root, std::string_view selector) {
    auto result = query_selector_all(root, selector);
    if (!result.ok()) return "error: " + result.error();
    std::string out;
    for (const auto& node : result.value()) {
        if (!out.empty()) out += ' ';
        out += std::string(node->attribute("id").value_or(node->local_name()));
    }
    return out;
}

TEST(DomQuery, TableOfSelectors) {
    // The source writes no html, head or body tag; the parser adds them, which is why they appear
    // among the matches of the universal selector.
    auto doc = parse_html_document(
        "<title>t</title><div id=main class='a b'><p id=p1 lang=en title=x>1</p><p id=p2 lang=en-GB>2</p>"
        "<span id=s1 lang=english type=text data-x='a,b'>3</span></div><a id=l1 HREF=u></a>");
    struct Case {
        std::string_view selector;
        std::string_view expected;
    };
    // Empty parts of a comma list are skipped, so "div," works, but a list with no other parts is
    // an error. Element and attribute names ignore case, while ids and values do not. Of two ids
    // in one compound the last decides, so "#x#main" finds main. [lang|=en] accepts en and en-GB
    // but not english. A comma inside quotes does not split the list, and matches come in document
    // order: "[data-x='a,b'], p" gives p1 p2 s1.
    const Case cases[] = {
        {"", "error: empty selector"},
        {",", "error: empty selector"},
        {" , ,  ", "error: empty selector"},
        {"div,", "main"},
        {"*", "html head title body main p1 p2 s1 l1"},
        {"TITLE", "title"},
        {"#Main", ""},
        {"#main", "main"},
        {".a.b", "main"},
        {".a.c", ""},
        {"#x#main", "main"},
        {"a >", "error: incomplete selector"},
        {"a[x", "error: incomplete selector"},
        {"a b[x", "error: incomplete selector"},
        {"a b[title='x]", "error: incomplete selector"},
        {"> a", "error: misplaced selector combinator"},
        {"a > > b", "error: misplaced selector combinator"},
        {"a > ~ b", "error: misplaced selector combinator"},
        {"div:first-child", "error: pseudo-classes are outside QuireWell's DOM query subset"},
        {"p::before", "error: pseudo-classes are outside QuireWell's DOM query subset"},
        {"a*", "error: invalid compound selector"},
        {"[x]div", "error: invalid compound selector"},
        {"[]", "error: attribute selector has no name"},
        {"[=x]", "error: attribute selector has no name"},
        {"#", "error: empty id or class selector"},
        {"a.", "error: empty id or class selector"},
        {"[class~='']", ""},
        {"[title^='']", "p1"},
        {"[title$='']", "p1"},
        {"[title*='']", "p1"},
        {"[lang|=en]", "p1 p2"},
        {"[HREF]", "l1"},
        {"[href]", "l1"},
        {"[type=Text]", ""},
        {"[type=text]", "s1"},
        {"[data-x='a,b'], p", "p1 p2 s1"},
        {"div > p + p", "p2"},
        {"p ~ span", "s1"},
        {"html p", "p1 p2"},
        {"html > p", ""},
        {"body>div>span", "s1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        EXPECT_EQ(run(doc, c.selector), c.expected);
    }
}

TEST(DomQuery, RootIsIncludedAndSingleQuery) {
    auto doc = parse_html_document("<p id=a></p><p id=b></p>");
    auto html = doc->children()[0];
    // The root passed in is itself a candidate, not only its descendants.
    EXPECT_EQ(run(html, "html"), "html");
    // The single query gives the first match in document order. Finding nothing is an error here,
    // whereas query_selector_all succeeds with an empty list.
    auto first = query_selector(doc, "p");
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.value()->attribute("id").value_or(""), "a");
    auto none = query_selector(doc, "table");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "selector matched no elements");
}

TEST(DocumentMetadata, LangAndTitle) {
    using document_metadata::read_document_metadata;
    // Both values are trimmed, and the title arrives with its reference already decoded.
    auto meta = read_document_metadata(parse_html_document("<html lang='  de  '><title> A &amp; B </title>"));
    EXPECT_EQ(meta.lang, std::optional<std::string>("de"));
    EXPECT_EQ(meta.title, std::optional<std::string>("A & B"));
    auto empty = read_document_metadata(parse_html_document("<html lang=''><p>x"));
    EXPECT_EQ(empty.lang, std::optional<std::string>(""));
    // With no title element the title has no value.
    EXPECT_FALSE(empty.title.has_value());
    auto none = read_document_metadata(parse_html_document("<p>x"));
    // A missing lang attribute likewise gives no value, although the parser still creates the html
    // element.
    EXPECT_FALSE(none.lang.has_value());
}

}  // namespace
}  // namespace quirewell::html_dom
