// The element walk's own decisions: the first-strong direction of dir="auto" text, the container facts written
// into match records, and the anonymous row of stray table cells.
#include <gtest/gtest.h>

#include "core/svg_filter_graph.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "story/anonymous_row.h"
#include "story/bidi_first_strong.h"
#include "story/svg_references.h"
#include "story_fixture.h"

namespace quirewell::story {
namespace {

using core::Direction;

// The first strong character outside any isolate gives the direction. U+2066 to U+2068 open an
// isolate and U+2069 closes one, so for nested isolates the depth runs 1, 2, 1, 0: both a and b
// are hidden and the Hebrew letter after them decides. An opener that is never closed hides the
// rest of the text, while a closing mark with nothing open changes nothing.
TEST(FirstStrongScanner, StrongCharactersOutsideIsolatesDecide) {
    struct Case {
        const char* label;
        std::vector<std::string_view> pieces;
        std::optional<Direction> expected;
    };
    // Unicode puts line feed and carriage return in the same bidi class as U+2029, but here just
    // the paragraph separator ends the scan. Source line breaks in HTML are ordinary white space
    // and must not cut an element's text short.
    const Case cases[] = {
        {"latin", {"abc"}, Direction::Ltr},
        {"hebrew", {"\u05d0\u05d1"}, Direction::Rtl},
        {"arabic letter", {"\u0627\u0644"}, Direction::Rtl},
        {"digits and punctuation first", {"12, 34 ", "\u05d0"}, Direction::Rtl},
        {"no strong character", {"12 34 !?"}, std::nullopt},
        {"empty", {}, std::nullopt},
        {"isolate skipped", {"\u2067\u05d0\u2069b"}, Direction::Ltr},
        {"isolate across pieces", {"\u2066abc", "\u05d0\u2069", "x"}, Direction::Ltr},
        {"nested isolates", {"\u2068\u2067a\u2069b\u2069\u05d0"}, Direction::Rtl},
        {"unclosed isolate hides the rest", {"\u2067\u05d0 abc"}, std::nullopt},
        {"unmatched pop is neutral", {"\u2069\u05d0"}, Direction::Rtl},
        {"paragraph separator ends the scan", {"12\u2029abc"}, std::nullopt},
        {"line feed does not", {"\n  \u05d0"}, Direction::Rtl},
        {"carriage return does not", {"\r\n\u0627"}, Direction::Rtl},
        {"embedding marks are not strong", {"\u202b12\u202ca"}, Direction::Ltr},
        {"right-to-left mark is strong", {"\u200fabc"}, Direction::Rtl},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FirstStrongScanner scanner;
        // One scanner takes all pieces in turn and keeps its isolate depth between them, so an
        // isolate opened in the first piece can close in the second. With no pieces at all the
        // direction stays unset.
        for (std::string_view piece : c.pieces) scanner.feed(piece);
        EXPECT_EQ(scanner.direction(), c.expected);
    }
}

TEST(FirstStrongDirection, ReadsDescendantTextInDocumentOrder) {
    const testing::StyledHtml doc(
        "<p id=a><span>12 </span><b>\u05d0</b> abc</p><p id=b><!-- \u05d0 -->xyz</p><p id=c>  </p>", "");
    // The digits in the span decide nothing, so the scan goes on into the b element and finds the
    // Hebrew letter before it reaches abc.
    EXPECT_EQ(first_strong_direction(doc.element("a")), Direction::Rtl);
    EXPECT_EQ(first_strong_direction(doc.element("b")), Direction::Ltr);  // comments are not text
    EXPECT_EQ(first_strong_direction(doc.element("c")), std::nullopt);
}

// The elements of `doc` that carry a dir attribute, in document order.
std::vector<const html_dom::DomNode*> dir_elements(const testing::StyledHtml& doc) {
    std::vector<const html_dom::DomNode*> found;
    // An explicit stack takes the place of recursion. Children are pushed last to first, so the
    // first child is popped next and the result is in document order.
    std::vector<const html_dom::DomNode*> stack{doc.document.get()};
    while (!stack.empty()) {
        const html_dom::DomNode* node = stack.back();
        stack.pop_back();
        // An element with any dir value is collected, including dir=ltr, so the generated test
        // below also asks about elements that are not dir=auto.
        if (node->is_element() && node->attribute("dir")) found.push_back(node);
        for (auto it = node->children().rbegin(); it != node->children().rend(); ++it) stack.push_back(it->get());
    }
    return found;
}

// AutoDirections is asked about several elements of one document and must give the same answer as
// a fresh scan of each. Every document is queried twice, in table order and in reverse, since an
// answer must not depend on which element was asked about before.
TEST(AutoDirections, AnswersAsTheScanOfEachElement) {
    struct Case {
        const char* label;
        const char* html;
        std::vector<std::pair<const char*, std::optional<Direction>>> expected;  // by id
    };
    // An inner element can differ from its outer one because each scan starts with no isolate
    // open. In the second case the isolate hides the a from the outer scan, which goes on to the
    // Hebrew letter (Rtl), while the scan starting at the inner element sees the a at once (Ltr).
    // The reverse occurs when a closing mark inside the inner element ends the outer's isolate:
    // for the inner scan that mark is unmatched and neutral.
    const Case cases[] = {
        {"nested dir=auto reads into the inner element",
         "<div id=o dir=auto>12 <p id=i dir=auto>34 \u05d0</p> abc</div>",
         {{"o", Direction::Rtl}, {"i", Direction::Rtl}}},
        {"inner element decided before the outer",
         "<div id=o dir=auto>\u2067<p id=i dir=auto>a</p>\u2069\u05d0</div>",
         {{"o", Direction::Rtl}, {"i", Direction::Ltr}}},
        {"an explicit dir inside is still text of the outer",
         "<div id=o dir=AUTO><span dir=rtl>abc</span>\u05d0</div>", {{"o", Direction::Ltr}}},
        {"bdi text is text content too", "<p id=o dir=auto><bdi>\u05d0</bdi>abc</p>", {{"o", Direction::Rtl}}},
        {"script and style text are text content too",
         "<div id=o dir=auto><style>p{}</style>\u05d0</div><div id=s dir=auto><script>\u05d0</script>b</div>",
         {{"o", Direction::Ltr}, {"s", Direction::Rtl}}},
        {"line feeds are neutral", "<p id=o dir=auto>\n\n  <b id=i dir=auto>\r\n\u0627</b></p>",
         {{"o", Direction::Rtl}, {"i", Direction::Rtl}}},
        {"a paragraph separator ends outer and inner scans",
         "<div id=o dir=auto>1<p id=i dir=auto>2\u2029a</p><p id=j dir=auto>\u05d0</p></div>",
         {{"o", std::nullopt}, {"i", std::nullopt}, {"j", Direction::Rtl}}},
        {"an isolate opened outside hides the inner text from the outer only",
         "<div id=o dir=auto>\u2066<p id=i dir=auto>\u05d0</p>\u2069b</div>",
         {{"o", Direction::Ltr}, {"i", Direction::Rtl}}},
        {"a pop inside the inner element closes the outer's isolate",
         "<div id=o dir=auto>\u2066a<p id=i dir=auto>\u2069\u05d0</p></div>",
         {{"o", Direction::Rtl}, {"i", Direction::Rtl}}},
        {"no strong character anywhere", "<div id=o dir=auto>1<p id=i dir=auto>2</p>3</div>",
         {{"o", std::nullopt}, {"i", std::nullopt}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const testing::StyledHtml doc(c.html, "");
        AutoDirections outer_first;
        for (const auto& [id, expected] : c.expected) {
            SCOPED_TRACE(id);
            // The plain scan is checked against the table as well, so a failure shows whether the
            // expectation or only the shared pass is off.
            EXPECT_EQ(first_strong_direction(doc.element(id)), expected);
            EXPECT_EQ(outer_first.direction_of(doc.element(id)), expected);
        }
        // A new object is needed for the reverse order, because the first one has already been
        // asked about all these elements.
        AutoDirections inner_first;
        for (auto it = c.expected.rbegin(); it != c.expected.rend(); ++it)
            EXPECT_EQ(inner_first.direction_of(doc.element(it->first)), it->second) << it->first;
    }
}

TEST(AutoDirections, AgreesWithTheScanOnGeneratedNesting) {
    // Random trees of dir=auto elements over text rich in isolates, pops, separators and strong characters:
    // the one-pass answers must equal a separate scan of every element, whatever order they are asked in.
    const char* pieces[] = {"a", "\u05d0", "\u0627", "1", " ", "\n", "\u2066", "\u2067", "\u2068",
                            "\u2069", "\u2069", "\u2029", "\u200f"};
    // The seed is fixed and numbers are reduced with %, not with a standard distribution. The
    // output of mt19937 is laid down by the standard while that of the distributions is not, so
    // each run builds the same documents on any platform.
    std::mt19937 random(20261217);
    for (int round = 0; round < 300; ++round) {
        std::string html;
        int depth = 0;
        // Gives 5 to 64 steps per document.
        const int steps = 5 + int(random() % 60);
        for (int step = 0; step < steps; ++step) {
            const std::uint32_t roll = random() % 10;
            // Rolls 0 to 2 open a span, 3 and 4 close one, and the rest add text. At depth 40 an
            // opening roll falls through to the next branch and closes a span instead; at depth 0
            // a closing roll adds text, so no unmatched end tag is written.
            if (roll < 3 && depth < 40) {
                // One span in four gets an explicit direction, whose text still counts for the
                // dir=auto elements around it.
                html += (random() % 4 == 0) ? "<span dir=ltr>" : "<span dir=auto>";
                ++depth;
            } else if (roll < 5 && depth > 0) {
                html += "</span>";
                --depth;
            } else {
                html += pieces[random() % std::size(pieces)];
            }
        }
        // The generated markup goes into the trace, so a failing tree can be copied from the
        // report into the table above.
        SCOPED_TRACE(html);
        // Spans still open after the last step are left for the HTML parser to close.
        const testing::StyledHtml doc("<body>" + html + "</body>", "");
        const std::vector<const html_dom::DomNode*> elements = dir_elements(doc);
        // One object is asked from the first element on, so outer elements come before those
        // inside them; the other is asked from the last element, inner before outer. Both run in
        // the same loop over the same document.
        AutoDirections forward;
        AutoDirections backward;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const html_dom::DomNode& early = *elements[i];
            const html_dom::DomNode& late = *elements[elements.size() - 1 - i];
            // The first mismatch ends the test, since later answers from the same object would add
            // little to the report.
            ASSERT_EQ(forward.direction_of(early), first_strong_direction(early)) << "element " << i;
            ASSERT_EQ(backward.direction_of(late), first_strong_direction(late)) << "element from the end " << i;
        }
    }
}

// Both boxes use a 10 pt font, so 30em is 300 pt and 5em is 50 pt. Only the first is wider than
// the 200 pt in the query, and so only p1 turns red. The paragraphs can match just when the size
// of their container is known before they are styled.
TEST(ContainerFacts, RecordedFactsDecideDescendantQueries) {
    const std::string_view css =
        ".box { container: card / inline-size; font-size: 10pt } #wide { width: 30em } #narrow { width: 5em } "
        "@container card (width > 200pt) { p { color: red } }";
    const testing::StyledHtml doc("<div class=box id=wide><p id=p1>x</p></div>"
                                  "<div class=box id=narrow><p id=p2>y</p></div>",
                                  css);
    for (const auto& [id, red] : {std::pair{"p1", true}, std::pair{"p2", false}}) {
        SCOPED_TRACE(id);
        style::ElementStyle own;
        (void)doc.ancestors(doc.element(id), own);
        EXPECT_EQ(own.style->color == (core::Color{1, 0, 0}), red);
    }
    const style::ElementMatchInfo* wide = doc.styler->match_info(doc.element("wide"));
    // The pointer and the optional are checked with assertions that stop the test, because the
    // lines below read through both.
    ASSERT_NE(wide, nullptr);
    ASSERT_TRUE(wide->container.has_value());
    EXPECT_EQ(wide->container->width, std::optional<core::Pt>(core::Pt::from_int(300)));
    EXPECT_EQ(wide->container->names, std::vector<std::string>{"card"});
    // The number 1 is how the record holds the inline-size type given in the container shorthand.
    EXPECT_EQ(wide->container->container_type, 1);
}

TEST(AnonymousRow, StrayCellsOnly) {
    struct Case {
        const char* html;
        std::optional<std::vector<std::string>> cells;  // the ids of the row's cells; none: the ordinary road
        std::vector<std::string> images;
    };
    const std::string css = ".c { display: table-cell } .i { display: inline-block } .n { display: none }";
    // A row is found when the children begin with a table cell and go on with cells, separated at
    // most by blanks or display: none elements, whatever those contain. Images may follow the last
    // cell and are listed apart. An image before or between cells, text between them, an element
    // inside a cell, or no cell at all leaves the host to the ordinary road.
    const Case cases[] = {
        {"<span id=a class=c>1</span> <span id=b class=c>2</span>", std::vector<std::string>{"a", "b"}, {}},
        {"<span id=a class=c>1</span><span class=n><b>x</b></span><span id=b class=c>2</span>",
         std::vector<std::string>{"a", "b"},
         {}},
        {"<span id=a class=c>1</span><img id=i1 class=i><img id=i2>", std::vector<std::string>{"a"}, {"i1", "i2"}},
        {"<img id=i1><span id=a class=c>1</span>", std::nullopt, {}},
        {"<span id=a class=c>1</span><img id=i1><span id=b class=c>2</span>", std::nullopt, {}},
        {"<span id=a class=c><b>1</b></span>", std::nullopt, {}},
        {"<span id=a class=c>1</span> text <span id=b class=c>2</span>", std::nullopt, {}},
        {"<span id=a>1</span>", std::nullopt, {}},
        {"<img id=i1>", std::nullopt, {}},
        {"just text", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        const testing::StyledHtml doc(std::string("<div id=host>") + c.html + "</div>", css);
        const html_dom::DomNode& host = doc.element("host");
        style::ElementStyle own;
        style::AncestorRecords records = doc.ancestors(host, own);
        // The records from ancestors stop above the host. Its own record is added because the
        // host's children are matched against it as their parent.
        records.push_back(doc.styler->match_info(host));
        // Filled by the search: when a child rules the row out, the style already computed for it
        // is handed back so that the walk need not compute it again.
        std::vector<std::pair<const html_dom::DomNode*, style::ElementStyle>> styled;
        const std::optional<AnonymousRow> row = find_anonymous_row(host, *doc.styler, own, records, styled);
        ASSERT_EQ(row.has_value(), c.cells.has_value());
        // A child that rules the row out keeps its style for the walk; nothing else is kept.
        ASSERT_LE(styled.size(), 1u);
        if (!styled.empty()) {
            // Computed with the same parent style and records that the search was given, so a kept
            // style must equal the one the walk would get for itself.
            const std::optional<style::ElementStyle> again = doc.styler->style_of(*styled[0].first, &own, records);
            ASSERT_TRUE(again.has_value());
            EXPECT_EQ(*again->style, *styled[0].second.style);
        }
        // Past this point a row exists, and then no style may be kept for the walk.
        if (!row) continue;
        EXPECT_TRUE(styled.empty());
        std::vector<std::string> ids;
        // The attribute is dereferenced unchecked, so each cell in the table above needs an id;
        // the same holds for the trailing images.
        for (const AnonymousRow::Cell& cell : row->cells) ids.emplace_back(*cell.node->attribute("id"));
        EXPECT_EQ(ids, *c.cells);
        std::vector<std::string> images;
        for (const html_dom::DomNode* image : row->trailing_images) images.emplace_back(*image->attribute("id"));
        EXPECT_EQ(images, c.images);
    }
}


// A filter resolves when it contains primitives that can be drawn. Text between primitives does no
// harm, but a lone feTurbulence, a filter with just a desc, and an empty filter all fail. When an
// id occurs twice the first element counts, so #blur finds the filter and not the div after it.
TEST(SvgReferences, FilterReferencesResolveOnlyToFilterElementsOfDrawablePrimitives) {
    const testing::StyledHtml doc(
        "<svg><filter id=blur><feGaussianBlur stdDeviation=2 /></filter>"
        "<filter id=mixed> text <feOffset dx=1 /><feMerge><feMergeNode /></feMerge></filter>"
        "<filter id=odd><feTurbulence /></filter><filter id=empty><desc>none</desc></filter>"
        "<filter id=bare></filter><mask id=m><rect /></mask></svg>"
        "<div id=blur>a second element with the same id</div>",
        "");
    const IdIndex ids(*doc.document);
    struct Case {
        const char* url;
        bool resolves;
    };
    // Blanks around the reference are ignored, but the number sign is required and must be
    // followed by an id: blur and # alone both fail. A mask has a matching id and is still no
    // filter.
    const Case cases[] = {
        {"#blur", true},   {" #mixed ", true}, {"#odd", false}, {"#empty", false}, {"#bare", false},
        {"#m", false},     {"#missing", false}, {"#", false},   {"blur", false},   {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(filter_reference_resolves(c.url, ids), c.resolves);
    }
}

TEST(SvgReferences, AnUnresolvedReferenceDropsTheWholeFilterList) {
    const testing::StyledHtml doc(
        "<svg><filter id=f><feOffset /></filter></svg>"
        "<p id=good>x</p><p id=bad>y</p><p id=plain>z</p><p id=masked>w</p>",
        "#good { filter: url(#f) blur(2px) } #bad { filter: blur(2px) url(#nowhere); backdrop-filter: url(#f) } "
        "#plain { filter: blur(2px) } "
        "#masked { mask-image: url(#m), linear-gradient(red, blue), url(#n); mask-mode: alpha }");
    const IdIndex ids(*doc.document);
    // Resolves the references of one element in a copy, so the computed style stays available for
    // comparison with the result.
    auto resolved = [&](const char* id) {
        style::ElementStyle own;
        (void)doc.ancestors(doc.element(id), own);
        style::ComputedStyle copy = *own.style;
        const bool changed = resolve_svg_references(copy, ids);
        // The return value must be true exactly when the style held references and resolving
        // altered it. For #plain it is false, as there is nothing to resolve.
        EXPECT_EQ(changed, has_svg_references(*own.style) && !(copy == *own.style));
        return copy;
    };
    const style::ComputedStyle good = resolved("good");
    ASSERT_TRUE(good.rare().paint_filter.has_value());
    // The reference becomes the program of its one offset, in its place before the blur.
    ASSERT_EQ(good.rare().paint_filter->operations.size(), 2u);
    // The pointers taken here and below lead into good, which is a named local so that they stay
    // valid to the end of the checks.
    const auto* svg = std::get_if<style::FilterOperation::Svg>(&good.rare().paint_filter->operations[0].value);
    ASSERT_NE(svg, nullptr);
    // The operation holds its program through a base type, so the cast is what confirms that it is
    // a filter graph.
    const auto* graph = dynamic_cast<const core::SvgFilterGraph*>(svg->program.get());
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->nodes.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<core::SvgFilterPrimitive::Offset>(graph->nodes[0].primitive.value));
    EXPECT_TRUE(std::holds_alternative<style::FilterOperation::Blur>(good.rare().paint_filter->operations[1].value));
    // The blur before the missing reference is valid by itself but goes with its list. The
    // backdrop filter is a list of its own, and its reference to #f resolves, so it stays.
    const style::ComputedStyle bad = resolved("bad");
    EXPECT_FALSE(bad.rare().paint_filter.has_value());
    EXPECT_TRUE(bad.rare().backdrop_filter.has_value());
    EXPECT_TRUE(resolved("plain").rare().paint_filter.has_value());
    // Three layers need three modes. The one mode in the CSS stays with the first layer, and the
    // other two read MatchSource, as neither #m nor #n exists to supply one.
    const style::ComputedStyle masked = resolved("masked");
    EXPECT_EQ(masked.rare().mask_modes,
              (std::vector<style::MaskMode>{style::MaskMode::Alpha, style::MaskMode::MatchSource,
                                            style::MaskMode::MatchSource}));
}

}  // namespace
}  // namespace quirewell::story
