// Random documents from an alphabet of markup fragments: the parser must always give a tree within the depth
// bound and with the skeleton (html holding head and body) in place.

#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <string>
#include <vector>

#include "html_dom/html_parser.h"
#include "html_dom/limits.h"
#include "html_dom/query.h"
#include "xml/xml_parser.h"

namespace quirewell::html_dom {
namespace {

// Gives the number of links from the root to its deepest node, so a lone root has depth 0. The
// explicit stack keeps a very deep tree from exhausting the native one.
std::size_t depth_of(const DomNode& root) {
    std::size_t deepest = 0;
    std::vector<std::pair<const DomNode*, std::size_t>> stack{{&root, 0}};
    while (!stack.empty()) {
        // The entry is copied, because pop_back destroys the original.
        auto [node, depth] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, depth);
        for (const auto& child : node->children()) stack.emplace_back(child.get(), depth + 1);
    }
    return deepest;
}

TEST(RandomHtml, AlwaysGivesABoundedTree) {
    // The pieces are string views so that the one holding a NUL byte keeps its length. Many are
    // unbalanced or cut short, so joining them also forms tags and references across piece
    // borders.
    static const std::string_view kPieces[] = {
        "<p>", "</p>", "<b>", "</b>", "<i id=x>", "<a href=y>", "</a>", "<table>", "</table>", "<tr>", "<td>",
        "</td>", "<th>", "<tbody>", "<caption>", "<col>", "<colgroup>", "<select>", "</select>", "<option>",
        "<optgroup>", "<input type=hidden>", "<textarea>", "</textarea>", "<svg>", "</svg>", "<math>", "<mi>",
        "<foreignObject>", "<desc>", "<path/>", "<font color=r>", "<template>", "</template>", "<script>",
        "</script>", "<style>", "<title>", "</title>", "<plaintext>", "<!--", "-->", "<![CDATA[", "]]>", "<!doctype x>",
        "<?x>", "<frameset>", "<body>", "</body>", "</html>", "<head>", "</head>", "<form>", "</form>", "<li>", "<dd>",
        "<dt>", "<h1>", "</h2>", "<pre>\n", "<br/>", "</br>", "x", " ", "&amp;", "&", "&#x", "<", "</", ">", "'", "\"",
        "=", "\r\n", std::string_view("\0", 1), "\xC3\xA9", "<nobr>", "<button>", "<image>", "<li>",
    };
    // The fixed seed makes each run produce the same documents, so a failing round can be
    // repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        std::string html;
        // The count runs from 0 to 199, so the empty document can occur too.
        const int count = static_cast<int>(rng() % 200);
        for (int k = 0; k < count; ++k) html += kPieces[rng() % (sizeof kPieces / sizeof *kPieces)];
        SCOPED_TRACE(html);
        DomHandle document = parse_html_document(html);
        ASSERT_TRUE(document);
        // The document is at depth 0, so the last of n nested elements is at depth n and a text or
        // comment inside it at n + 1.
        EXPECT_LE(depth_of(*document), kMaxOpenElements + 1);
        auto all = query_selector_all(document, "*");
        ASSERT_TRUE(all.ok());
        EXPECT_GE(all.value().size(), 2u);  // html and head are never removed
    }
}

// Joins up to 59 XML fragments and accepts either outcome, as long as it is complete: a failure
// has a message and a position, a success has elements.
TEST(RandomXml, FailsWithMessagesOrParses) {
    static const char* kPieces[] = {"<a>", "</a>", "<b x='1'>", "</b>", "<c/>", "&amp;", "&#65;", "&x;", "<!--",
                                    "-->", "<![CDATA[", "]]>", "<?p?>", "<!DOCTYPE a>", " ", "t", "<", ">", "'",
                                    "=", "\xEF\xBB\xBF", "&#xD800;", "/"};
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int count = static_cast<int>(rng() % 60);
        for (int k = 0; k < count; ++k) text += kPieces[rng() % (sizeof kPieces / sizeof *kPieces)];
        SCOPED_TRACE(text);
        auto result = xml::parse_xml(text);
        if (!result.ok()) {
            EXPECT_FALSE(result.error().message.empty());
            // The offset may equal the size, which stands for an error at the end of the input.
            EXPECT_LE(result.error().offset, text.size());
        } else {
            // A text without any element, such as one made of zero pieces, must therefore be
            // reported as a failure.
            EXPECT_FALSE(result.value().elements.empty());
        }
    }
}

}  // namespace
}  // namespace quirewell::html_dom
