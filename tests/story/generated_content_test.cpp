/*
 * Checks the story layer on small HTML and CSS inputs: evaluating generated content, counters and
 * quotes, owner metadata, named strings, running elements, text for screen readers, and the spaces
 * put between generated and own content. Some tests call one function directly and compare its
 * result. The others go through story_text, which builds a story, wraps and draws its flowables on
 * a canvas and returns the commands as text to search. Where a GeneratedContentState is passed
 * through several calls, the order of the calls decides the result, because quote depth carries
 * over from one to the next.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/canvas.h"
#include "core/draw_command.h"
#include "story/generated_content.h"
#include "story/owner_metadata.h"
#include "story/story.h"
#include "story_fixture.h"

namespace quirewell::story {
namespace {

using style::ContentItem;
using Part = GeneratedPart;

// ContentItem is filled by position in these helpers: kind, then the text or URL, then the counter
// name, then the separator, then the counter's list style. A new field placed in the middle would
// shift them all.
ContentItem literal(std::string text) { return ContentItem{ContentItem::Kind::Literal, std::move(text), {}, {}, {}}; }
ContentItem quote(ContentItem::Kind kind) { return ContentItem{kind, {}, {}, {}, {}}; }
ContentItem counter(std::string name, style::ListStyleKind kind = style::ListStyleKind::Decimal) {
    return ContentItem{ContentItem::Kind::Counter, {}, std::move(name), {}, {kind, {}, {}}};
}

// Each style built here carries two quote pairs, so a test can tell the outer pair from the inner
// one and see what happens at a third level.
style::ComputedStyle content_style(std::vector<ContentItem> items) {
    style::ComputedStyle s;
    s.rare().content_items = std::move(items);
    s.rare_inherited().quotes = {{"<", ">"}, {"(", ")"}};
    return s;
}

std::vector<Part> text_part(std::string text) { return {{Part::Kind::Text, std::move(text)}}; }

TEST(EvaluateGeneratedContent, QuotesNestAndReuseTheLastPair) {
    // One state serves the whole test, so each evaluation starts at the depth the previous one
    // left behind.
    GeneratedContentState state;
    const auto open = content_style({quote(ContentItem::Kind::OpenQuote), literal("a")});
    // The pair is picked by the depth before the opening: depth 0 gives "<", depth 1 gives "(",
    // and depth 2 has no pair of its own and falls back to "(". Each opening then adds one, which
    // leaves the depth at 3.
    EXPECT_EQ(evaluate_generated_content(open, state), text_part("<a"));
    EXPECT_EQ(evaluate_generated_content(open, state), text_part("(a"));
    EXPECT_EQ(evaluate_generated_content(open, state), text_part("(a"));  // deeper: the last pair
    EXPECT_EQ(state.quote_depth, 3u);
    const auto close = content_style({quote(ContentItem::Kind::CloseQuote)});
    // Closing lowers the depth first and picks the pair afterwards: 3 to 2 gives ")" (the reused
    // last pair), 2 to 1 gives ")", and 1 to 0 gives ">". That mirrors the three openings above.
    EXPECT_EQ(evaluate_generated_content(close, state), text_part(")"));
    EXPECT_EQ(evaluate_generated_content(close, state), text_part(")"));
    EXPECT_EQ(evaluate_generated_content(close, state), text_part(">"));
    // At depth 0 a close-quote adds nothing and the depth stays.
    EXPECT_EQ(evaluate_generated_content(close, state), std::vector<Part>{});
    EXPECT_EQ(state.quote_depth, 0u);
    // The silent kinds move the depth without producing text: up to 1, back to 0, and the second
    // close finds depth 0 and leaves it there. The result is an empty list and not a missing one,
    // since the style does have content items.
    const auto silent = content_style({quote(ContentItem::Kind::NoOpenQuote), quote(ContentItem::Kind::NoCloseQuote),
                                       quote(ContentItem::Kind::NoCloseQuote)});
    EXPECT_EQ(evaluate_generated_content(silent, state), std::vector<Part>{});
    EXPECT_EQ(state.quote_depth, 0u);
}

TEST(EvaluateGeneratedContent, CountersTargetsAndParts) {
    GeneratedContentState state;
    state.counters.reset("c", 3);
    // Two resets of the same name here leave both values in place, 1 outside and 4 inside. The
    // "counters" case joins them with its separator into "1-4".
    state.counters.reset("sec", 1);
    state.counters.reset("sec", 4);
    // Targets are keyed by the bare id. The items refer to them by URL, and what follows the '#'
    // is the key, so both "#intro" and "doc#intro" find "intro".
    state.target_texts = std::make_shared<const TargetTexts>(TargetTexts{{"intro", "Intro text"}});
    state.target_pages = std::make_shared<const TargetPages>(TargetPages{{"intro", 7}, {"neg", -3}});
    struct Case {
        const char* label;
        std::vector<ContentItem> items;
        std::vector<Part> parts;
    };
    ContentItem counters{ContentItem::Kind::Counters, {}, "sec", "-", {style::ListStyleKind::Decimal, {}, {}}};
    // Same item with a name that was never reset, for the case where no scope exists at all.
    ContentItem missing_counters = counters;
    missing_counters.name = "nope";
    // Upper roman is used so that page 7 shows as "VII", which proves that the item's own list
    // style is applied to the page number.
    auto target_counter = [](std::string url, std::string name) {
        return ContentItem{ContentItem::Kind::TargetCounter, std::move(url), std::move(name), {},
                           {style::ListStyleKind::UpperRoman, {}, {}}};
    };
    // Neighbouring text items merge into one part ("x", 3 and "y" become "x3y"), while a leader
    // splits the text around it. A counter that does not exist reads as "0", even in lower-alpha.
    // A target counter gives "0" for a URL without '#', for a negative page and for names other
    // than "page", which is matched regardless of case. Empty text yields no part at all.
    const Case cases[] = {
        {"joined", {literal("x"), counter("c"), literal("y")}, text_part("x3y")},
        {"leader",
         {literal("x"), ContentItem{ContentItem::Kind::Leader, ".", {}, {}, {}}, literal("y")},
         {{Part::Kind::Text, "x"}, {Part::Kind::Leader, "."}, {Part::Kind::Text, "y"}}},
        {"url", {ContentItem{ContentItem::Kind::Url, "a.png", {}, {}, {}}}, {{Part::Kind::Image, "a.png"}}},
        {"counters", {counters}, text_part("1-4")},
        {"missing counters", {missing_counters}, text_part("0")},
        {"missing counter", {counter("none", style::ListStyleKind::LowerAlpha)}, text_part("0")},
        {"target text", {ContentItem{ContentItem::Kind::TargetText, "#intro", {}, {}, {}}}, text_part("Intro text")},
        {"target text absent", {ContentItem{ContentItem::Kind::TargetText, "intro", {}, {}, {}}}, {}},
        {"page", {target_counter("#intro", "page")}, text_part("VII")},
        {"PAGE", {target_counter("doc#intro", "PAGE")}, text_part("VII")},
        {"no hash", {target_counter("intro", "page")}, text_part("0")},
        {"negative page", {target_counter("#neg", "page")}, text_part("0")},
        {"other counter", {target_counter("#intro", "c")}, text_part("0")},
        {"empty literal", {literal("")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(evaluate_generated_content(content_style(c.items), state), c.parts);
    }
    // A style without content items gives no value, which callers can tell apart from the empty
    // list that an empty literal gives.
    style::ComputedStyle none;
    EXPECT_FALSE(evaluate_generated_content(none, state).has_value());
}

// The drawn commands of a story as text, each flowable drawn below the previous one.
std::string story_text(const char* html, const char* css) {
    // Declared first because the context below points into it, and the story is built from its
    // document.
    const testing::StyledHtml doc(html, css);
    StoryBuildContext context{&doc.context, nullptr, nullptr};
    const Story story = build_story(*doc.document, context);
    core::Canvas canvas(core::Pt::from_int(600), core::Pt::from_int(800));
    // The y axis points up, so y starts at the top edge, 800, and is lowered by each flowable's
    // height before drawing. A first flowable 30 pt high is drawn at y = 770. Everything goes on
    // one canvas; there is no page breaking here.
    core::Pt y = core::Pt::from_int(800);
    for (const FlowablePtr& f : story) {
        // Wrapping comes before drawing, since it yields the height that both the position and the
        // draw call need.
        const auto size = f->wrap(core::Pt::from_int(500), core::Pt::from_int(800));
        y = y - size.height;
        f->draw(canvas, core::Pt::from_int(20), y, core::Pt::from_int(500), size.height);
    }
    return core::text_form(canvas.commands().list());
}

// Counts overlapping matches too, because each search resumes one character after the start of the
// last match.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(PseudoElements, GeneratedTextIsDrawnAroundTheContent) {
    const std::string text = story_text("<p id=p>Body</p>", "p::before { content: 'Pre' } p::after { content: 'Post' }");
    const std::size_t pre = text.find("Pre");
    const std::size_t body = text.find("Body");
    const std::size_t post = text.find("Post");
    // These must stop the test: npos is the largest size_t, so a missing "Post" would otherwise
    // pass the check that it comes after "Body".
    ASSERT_NE(pre, std::string::npos) << text;
    ASSERT_NE(body, std::string::npos);
    ASSERT_NE(post, std::string::npos);
    EXPECT_LT(pre, body);
    EXPECT_LT(body, post);
}

// Whether the drawn strings `shown` appear in this order in a story's commands.
::testing::AssertionResult drawn_in_order(const std::string& text, std::initializer_list<const char*> shown) {
    std::size_t at = 0;
    for (const char* one : shown) {
        // The quotes make the search match a complete drawn string, so "1." is not found inside
        // "11.". Each search starts from where the previous one matched, which is what checks the
        // order.
        at = text.find(std::string("text: \"") + one + "\"", at);
        if (at == std::string::npos) return ::testing::AssertionFailure() << "no " << one << " in order in " << text;
    }
    return ::testing::AssertionSuccess();
}

// In the second story c starts at 0 on the body. A's ::before raises it to 1. B's ::before makes
// its own c at 10 and adds 5, giving 15, and that counter ends with B. C therefore raises the
// outer one from 1 to 2. For the h3 elements m does not exist, so each ::before makes a fresh one
// at 0, and both show "1)".
TEST(PseudoElements, CounterChangesOfPseudoElementsCountInDocumentOrder) {
    // A ::before is its element's first child: its increment follows the element's own and carries on to the next
    // heading, as h2::before { counter-increment } numbers headings. 10 + 1 + 100, then 111 + 1 + 100: "111:A
    // 212:B".
    EXPECT_TRUE(drawn_in_order(story_text("<div><h2>A</h2><h2>B</h2></div>",
                                          "div { counter-reset: n 10 } h2 { counter-increment: n } "
                                          "h2::before { content: counter(n) ':'; counter-increment: n 100 }"),
                               {"111:", "A", "212:", "B"}));
    // A counter that a pseudo-element creates (by counter-reset, or by incrementing one that does not exist)
    // ends with its element; an increment of an outer counter does not.
    EXPECT_TRUE(drawn_in_order(
        story_text("<h2>A</h2><h2 class=r>B</h2><h2>C</h2><h3>D</h3><h3>E</h3>",
                   "body { counter-reset: c } h2::before { counter-increment: c; content: counter(c) '.' } "
                   ".r::before { counter-reset: c 10; counter-increment: c 5 } "
                   "h3::before { counter-increment: m; content: counter(m) ')' }"),
        {"1.", "A", "15.", "B", "2.", "C", "1)", "D", "1)", "E"}));
}

// The paragraph itself stays visible; display: none on the ::before alone has to drop its content.
TEST(PseudoElements, DisplayNoneGivesNothing) {
    const std::string text = story_text("<p>x</p>", "p::before { content: 'Hidden'; display: none }");
    EXPECT_EQ(text.find("Hidden"), std::string::npos);
}

// Quote depth runs through the whole document in order: the outer q opens "[" at depth 0, the
// inner one opens "{" at depth 1, then the inner ::after closes with "}" before the outer one
// closes with "]".
TEST(PseudoElements, CloseQuoteInAfterClosesTheQuoteOfBefore) {
    const std::string text =
        story_text("<p><q>a <q>b</q></q></p>", "q { quotes: '[' ']' '{' '}' } q::before { content: open-quote } "
                                              "q::after { content: close-quote }");
    EXPECT_NE(text.find("["), std::string::npos) << text;
    EXPECT_NE(text.find("{"), std::string::npos) << text;
    EXPECT_LT(text.find("}"), text.find("]")) << text;
}

TEST(OwnerMetadata, KeysAndSegments) {
    const testing::StyledHtml doc(
        "<body><span></span><div></div><div id=Main class='A b c d e' data-qw='qw.owner.tag=x; component=card; k=v'"
        " data-qw-id=' src1 ' data-qw-role='  ' data-qw-page=p2 data-qw-component=ignored></div>"
        "<p id=plain-none></p><section id=s></section><em id=e></em></body>",
        "");
    // The ancestors call has to come first: it receives s, and s.style is dereferenced in the next
    // step.
    const auto build = [&](const char* id) {
        style::ElementStyle s;
        doc.ancestors(doc.element(id), s);
        return build_owner_metadata(doc.element(id), *doc.styler->match_info(doc.element(id)), *s.style);
    };
    const flowable::MetaPairs main = build("Main");
    // The pairs of data-qw come first, but the element's real tag replaces the value "x" given
    // there, in the same place. Id and classes are lowercased; the selector takes the first three
    // classes, while qw.owner.classes lists all five. The source id is trimmed, and a blank role
    // adds no pair. The component from data-qw wins over data-qw-component. The span before it
    // does not count for nth-of-type, but the other div does, hence 2.
    const flowable::MetaPairs expected = {
        {"qw.owner.tag", "div"},
        {"component", "card"},
        {"k", "v"},
        {"qw.owner.selector", "div#main.a.b.c:nth-of-type(2)"},
        {"qw.owner.dom_path", "html:nth-of-type(1) > body:nth-of-type(1) > div#main.a.b.c:nth-of-type(2)"},
        {"qw.owner.id", "main"},
        {"qw.owner.source_id", "src1"},
        {"qw.owner.classes", "a b c d e"},
        {"qw.owner.page", "p2"},
        {"qw.owner.component", "card"},
    };
    EXPECT_EQ(main, expected);
    EXPECT_EQ(owner_selector_segment(*doc.styler->match_info(doc.element("e"))), "em#e:nth-of-type(1)");
    // Keys and values are trimmed. "c" has no '=' and "=x" has no key, so both are dropped, while
    // "d=" is kept with an empty value.
    EXPECT_EQ(parse_attribute_pairs("a=1; b = two ;c;=x;d="),
              (flowable::MetaPairs{{"a", "1"}, {"b", "two"}, {"d", ""}}));
    // An element with nothing that asks for metadata gets none; a structural tag does.
    const testing::StyledHtml bare("<p id=x></p><section></section>", "");
    // The section has no id to look it up by, so it is reached as the second child of the parent
    // it shares with x.
    const html_dom::DomNode& section = *bare.element("x").parent()->children()[1];
    style::ElementStyle p_style;
    bare.ancestors(bare.element("x"), p_style);
    EXPECT_FALSE(build("s").empty());
    ASSERT_NE(bare.styler->match_info(section), nullptr);
    // Without data-qw pairs in front, the tag is the first pair of the list.
    EXPECT_EQ(build_owner_metadata(section, *bare.styler->match_info(section), *p_style.style).front(),
              (std::pair<std::string, std::string>{"qw.owner.tag", "section"}));
}

TEST(OwnerMetadata, ReachesThePageAsMetaCommands) {
    const std::string text = story_text("<div id=Box class=k>x</div><p>plain</p><div id=empty></div>", "");
    // Two of the three elements have an id, and the empty div counts as well: having no content
    // does not cost it its metadata.
    EXPECT_EQ(count(text, "qw.owner.id"), 2u) << text;
    EXPECT_NE(text.find("div#box.k:nth-of-type(1)"), std::string::npos) << text;
}

TEST(OwnerMetadata, PathHeadsAreSharedAlongTheWalk) {
    // The paths of a walk: siblings share their parent's head, a deeper branch gets its own, and the walk coming
    // back out of it finds the parent's head again rather than a copy.
    struct Step {
        const char* path;
        const char* segment;
        const char* head;     // expected head text ("" for none)
        int same_head_as;     // the earlier step whose head object this one shares, or -1 for a new one
    };
    // The first step has no head because its path is a single segment. Step 4 returns from the
    // deeper td branch of step 3 and must get the head of step 1 again. Step 5 has a different
    // parent, so a new head is due although its segment equals that of step 1.
    const Step steps[] = {
        {"html:nth-of-type(1)", "html:nth-of-type(1)", "", -1},
        {"a > t:nth-of-type(1)", "t:nth-of-type(1)", "a > ", -1},
        {"a > t:nth-of-type(2)", "t:nth-of-type(2)", "a > ", 1},
        {"a > t:nth-of-type(2) > td:nth-of-type(1)", "td:nth-of-type(1)", "a > t:nth-of-type(2) > ", -1},
        {"a > t:nth-of-type(3)", "t:nth-of-type(3)", "a > ", 1},
        {"b > t:nth-of-type(1)", "t:nth-of-type(1)", "b > ", -1},
        {"a > x", "y", "", -1},  // the path does not end with the segment: left whole
    };
    OwnerPathHeads heads;
    // Holds on to each returned head for the whole walk. If one were released, a later head could
    // be allocated at the same address and the identity checks below would be meaningless. An
    // entry is added for each step, null ones included, so the indexes match same_head_as.
    std::vector<std::shared_ptr<const std::string>> got;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.path);
        flowable::MetaPairs pairs = {{"qw.owner.selector", step.segment}, {"qw.owner.dom_path", step.path}};
        // Splits the path: the head comes back as a shared string, and the path pair keeps just
        // the last segment.
        got.push_back(heads.share_head(pairs));
        if (*step.head == '\0') {
            EXPECT_EQ(got.back(), nullptr);
            // Without a head the pair must still hold the complete path, or part of it would be
            // lost.
            EXPECT_EQ(pairs[1].second, step.path);
            continue;
        }
        ASSERT_NE(got.back(), nullptr);
        EXPECT_EQ(*got.back(), step.head);
        // Head plus remainder must give back the original path exactly.
        EXPECT_EQ(*got.back() + pairs[1].second, step.path);
        if (step.same_head_as >= 0) {
            // Comparing shared pointers compares addresses, so this checks for the same object and
            // not merely for equal text.
            EXPECT_EQ(got.back(), got[std::size_t(step.same_head_as)]);
        } else {
            for (std::size_t i = 0; i + 1 < got.size(); ++i) EXPECT_NE(got.back(), got[i]);
        }
    }
}

TEST(OwnerMetadata, PagesRecordWholePathsOfNestedAndSiblingElements) {
    const std::string text = story_text(
        "<table class=o><tr><td><table class=i><tr><td>x</td></tr></table><table class=j><tr><td>y</td></tr></table>"
        "</td></tr></table><section class=s>z</section>",
        "");
    const std::string outer = "html:nth-of-type(1) > body:nth-of-type(1) > table.o:nth-of-type(1)";
    // The tbody is not in the markup; the HTML parser inserts it, and it becomes a step of the
    // path.
    const std::string cell = outer + " > tbody:nth-of-type(1) > tr:nth-of-type(1) > td:nth-of-type(1)";
    for (const std::string& path : {outer, cell + " > table.i:nth-of-type(1)", cell + " > table.j:nth-of-type(2)",
                                    std::string("html:nth-of-type(1) > body:nth-of-type(1) > section.s:nth-of-type(1)")}) {
        SCOPED_TRACE(path);
        // Both quotes matter: without the closing one, the outer table's path would also match as
        // the beginning of the paths nested in it. Finding whole paths shows that heads and
        // segments are joined again by the time they are drawn.
        EXPECT_EQ(count(text, "\"" + path + "\""), 1u) << text;
    }
}

// Covers three sources of a named string: content() gathers the text across the nested b, attr()
// collapses the double space of the title to one, and a literal is taken as it is.
TEST(NamedStrings, AttachedToTheFirstItem) {
    const std::string text = story_text(
        "<h1 title='Chapter  One'>Heading <b>text</b></h1><h2>Sub</h2>",
        "h1 { string-set: chapter content(), tip attr(title), lit 'fixed' } h2 { string-set: none }");
    EXPECT_NE(text.find("__qw_named_string:chapter"), std::string::npos) << text;
    EXPECT_NE(text.find("Heading text"), std::string::npos) << text;
    EXPECT_NE(text.find("Chapter One"), std::string::npos) << text;
    EXPECT_NE(text.find("fixed"), std::string::npos) << text;
}

// The two paragraphs of the header end up in a single marker, not one each. Its string-set still
// takes effect although the element has left the flow.
TEST(RunningElements, LeaveTheFlowIntoOneMarker) {
    const std::string text = story_text(
        "<div id=h><p>Top</p><p>Line</p></div><div style='position: running(empty)'></div><p>Flow</p>",
        "#h { position: running(header); string-set: title 'T1' }");
    EXPECT_EQ(count(text, "__qw_running_element:header"), 1u) << text;
    EXPECT_EQ(count(text, "__qw_running_element:empty"), 0u) << text;  // no content: no marker
    EXPECT_NE(text.find("__qw_named_string:title"), std::string::npos) << text;
    EXPECT_NE(text.find("Flow"), std::string::npos) << text;
}

// The attribute counts as on for " Yes " (trimmed, any case) and when it has no value; "no" leaves
// the element as normal content. Text that is on is gathered across child elements with its white
// space collapsed, and is output even under display: none.
TEST(AccessibilityOnlyText, OneScreenReaderTextEvenWhenHidden) {
    const std::string text = story_text(
        "<div data-qw-a11y-only=' Yes '>Only   for <b>readers</b></div><div data-qw-a11y-only=no>Seen</div>"
        "<p data-qw-a11y-only style='display: none'>Hidden  but read</p><p data-qw-a11y-only>  </p>",
        "");
    EXPECT_NE(text.find("\"Only for readers\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"Hidden but read\""), std::string::npos) << text;
    EXPECT_NE(text.find("Seen"), std::string::npos) << text;
    EXPECT_EQ(text.find("\"Only   for"), std::string::npos) << text;
}

TEST(JoinInlineElementItems, SpacesAtTheSeams) {
    struct Case {
        const char* html;
        const char* css;
        std::size_t spaces;  // collapsible spaces among the joined items
    };
    // Spaces are expected at the seams between generated and own text. " x " has one on each side,
    // so 2. A comment before the text is skipped, which leaves the leading space, so 1. With a b
    // element first, the space lies inside the content and not at a seam, so 0. With ::after
    // alone, just the trailing space counts.
    const char* gen = "span::before { content: 'B' } span::after { content: 'A' } ";
    const Case cases[] = {
        {"<span id=s> x </span>", gen, 2},
        {"<span id=s><!--c--> x</span>", gen, 1},
        {"<span id=s><b>b</b> x</span>", gen, 0},
        {"<span id=s> x </span>", "span { white-space: pre }", 0},
        {"<span id=s> x </span>", "span::after { content: 'A' }", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        const testing::StyledHtml doc(c.html, c.css);
        const html_dom::DomNode& span = doc.element("s");
        style::ElementStyle s;
        doc.ancestors(span, s);
        GeneratedContentState state;
        std::vector<StoryItem> before =
            convert_pseudo_element(span, s, *doc.styler, state, nullptr, style::PseudoElement::Before);
        std::vector<StoryItem> after =
            convert_pseudo_element(span, s, *doc.styler, state, nullptr, style::PseudoElement::After);
        // Left empty on purpose: the seam spaces are found from the span's DOM children and style,
        // so the joined list holds just generated items and spaces.
        std::vector<StoryItem> own;
        const std::vector<StoryItem> joined = join_inline_element_items(span, *s.style, before, own, after, nullptr);
        std::size_t spaces = 0;
        for (const StoryItem& item : joined) spaces += item.flowable->is_collapsible_space() ? 1 : 0;
        EXPECT_EQ(spaces, c.spaces);
        // Nothing else may be added or lost. The sizes are read after the join, so the join must
        // leave the lengths of both lists as they were.
        EXPECT_EQ(joined.size(), before.size() + after.size() + spaces);
    }
}

}  // namespace
}  // namespace quirewell::story
