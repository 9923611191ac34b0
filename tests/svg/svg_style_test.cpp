// Colours, paints, references, presentation style, style declarations and style-sheet rules.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "svg/svg_paint.h"
#include "svg/svg_rules.h"
#include "svg/svg_style_resolve.h"
#include "svg/svg_xml.h"
#include "svg_test_util.h"

namespace quirewell::svg {
namespace {

using xml::Paint;
using xml::SvgStyle;

TEST(SvgPaint, Readers) {
    // If recognised is false, parse_svg_paint must return nothing and leave the paint untouched;
    // the alpha given for such a case is not compared.
    struct Case {
        std::string_view text;
        bool recognised;
        std::optional<core::Color> color;
        std::optional<std::string> ref;
        float alpha;
    };
    // A grey that no case produces, so an untouched paint can be told from one that was set.
    const core::Color start{0.25f, 0.25f, 0.25f};
    // "none" counts as recognised and clears the colour, while currentColor and context-stroke are
    // not read and keep it. Text after a reference is dropped: "url(#g) red" yields g and no
    // colour. "transparent" is black with alpha 0, not a missing paint.
    const Case cases[] = {
        {"none", true, std::nullopt, std::nullopt, 1},
        {"NONE", true, std::nullopt, std::nullopt, 1},
        {"url(#grad1)", true, std::nullopt, "grad1", 1},
        {"url('#g')", true, std::nullopt, "g", 1},
        {"url( \"#g\" )", true, std::nullopt, "g", 1},
        {"url(#g) red", true, std::nullopt, "g", 1},
        {"url(#)", false, start, std::nullopt, 1},
        {"currentColor", false, start, std::nullopt, 1},
        {"context-stroke", false, start, std::nullopt, 1},
        {"rgba(255, 0, 0, 0.5)", true, core::Color{1, 0, 0}, std::nullopt, 0.5f},
        {"transparent", true, core::Color{0, 0, 0}, std::nullopt, 0},
        {"#f00", true, core::Color{1, 0, 0}, std::nullopt, 1},
        {"nonsense", false, start, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        Paint paint{start, std::nullopt};
        const auto alpha = parse_svg_paint(c.text, paint);
        EXPECT_EQ(alpha.has_value(), c.recognised);
        if (alpha) {
            EXPECT_EQ(*alpha, c.alpha);
        }
        EXPECT_EQ(paint.color, c.color);
        EXPECT_EQ(paint.gradient_id, c.ref);
    }
}

TEST(SvgPaint, StopColoursAndReferences) {
    struct ColorCase {
        std::string_view text;
        std::optional<core::Color> color;
    };
    // This reader takes six-digit hex and a limited set of names, so "#fff", rgb() and "orange"
    // fail although they are valid CSS. Hex 80 is 128, giving 128 / 255, whereas the name Green
    // gives 0.5; the two are compared exactly.
    const ColorCase colors[] = {
        {"#FF8000", core::Color{1, 128.0f / 255.0f, 0}}, {"#ff80", std::nullopt}, {"#fff", std::nullopt},
        {"Green", core::Color{0, 0.5f, 0}},              {"rgb(0,0,0)", std::nullopt}, {"orange", std::nullopt},
        {" white ", core::Color{1, 1, 1}},               {"none", std::nullopt},  {"#gg0000", std::nullopt},
    };
    for (const ColorCase& c : colors) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(parse_svg_color(c.text), c.color);
    }
    struct UrlCase {
        std::string_view text;
        std::optional<std::string> id;
    };
    // The reference runs to the closing parenthesis at the end of the text, not to the first one,
    // so "url(#g) rgb(1,2,3)" yields "g) rgb(1,2,3". Callers that allow a fallback colour need
    // parse_svg_paint, which stops at g.
    const UrlCase urls[] = {
        {"URL(#a)", "a"}, {"url(#a", std::nullopt}, {"url(a)", std::nullopt}, {"url(other.svg#a)", std::nullopt},
        {"url(#g) rgb(1,2,3)", "g) rgb(1,2,3"}, {"  url( '#x' )  ", "x"}, {"url()", std::nullopt},
    };
    for (const UrlCase& c : urls) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(parse_url_reference(c.text), c.id);
    }
    EXPECT_EQ(parse_marker_reference("NONE"), std::nullopt);
    EXPECT_EQ(parse_marker_reference("url(#m)"), std::optional<std::string>("m"));
}

// Applies `attributes` to a rect inside a group carrying `group_attributes`; returns the rect's style.
SvgStyle style_of(std::string_view group_attributes, std::string_view attributes, std::string_view sheet = "") {
    // Elements are numbered in document order: svg is 0, style 1, g 2 and rect 3. The calls below
    // use 2 and 3, so adding an element before the rect means changing them.
    const std::string source = "<svg><style>" + std::string(sheet) + "</style><g " + std::string(group_attributes) +
                               "><rect id='r' class='a b' " + std::string(attributes) + "/></g></svg>";
    auto parsed = xml::parse_xml(source);
    EXPECT_TRUE(parsed.ok());
    // Refers into parsed, which therefore has to stay alive until the style is complete.
    const xml::XmlDocument& d = parsed.value();
    std::vector<SvgStyleRule> rules;
    std::uint32_t counter = 0;
    css_syntax::CssParseCounters counters;
    // The sheet is parsed here from the argument, because svg_presentation_style works from
    // collected rules passed to it.
    if (!sheet.empty()) {
        auto sheet_rules = css_syntax::parse_stylesheet_rules(sheet, 0, 0, counters);
        EXPECT_TRUE(sheet_rules.ok());
        collect_svg_style_rules(sheet_rules.value(), rules, counter);
    }
    // One record is used for both calls: what the g leaves in it is what the rect inherits. The
    // parent must come first.
    SvgStyle style = SvgStyle::initial();
    svg_presentation_style(d, 2, rules, style);  // the g
    svg_presentation_style(d, 3, rules, style);  // the rect
    return style;
}

TEST(SvgPresentationStyle, AttributesAndPrecedence) {
    {
        // The group's opacity is multiplied into both fill and stroke opacity and handed down. The
        // rect's own fill-opacity then gives 0.5 x 0.5 = 0.25 for the fill, while the stroke stays
        // at 0.5.
        const SvgStyle s = style_of("opacity='0.5'", "fill-opacity='0.5'");
        EXPECT_FLOAT_EQ(s.fill_opacity, 0.25f);
        EXPECT_FLOAT_EQ(s.stroke_opacity, 0.5f);
    }
    EXPECT_FLOAT_EQ(style_of("", "fill='rgba(0,0,255,0.5)' fill-opacity='0.5'").fill_opacity, 0.25f);
    // Attributes are found as xml_element_attribute finds them: the exact name first, else a prefixed one.
    EXPECT_EQ(style_of("", "svg:fill='blue' fill='red'").fill.color, (core::Color{1, 0, 0}));
    // Neither name is exactly "fill", so the first attribute whose part after the last colon is
    // "fill" wins, here the blue one.
    EXPECT_EQ(style_of("", "a:b:fill='blue' x:fill='red'").fill.color, (core::Color{0, 0, 1}));
    // Keywords in attributes are case-sensitive, so "Round" leaves the cap at 0; the same word in
    // a style declaration is read in any case and gives 1.
    EXPECT_EQ(style_of("", "stroke-linecap='Round'").line_cap, 0);
    EXPECT_EQ(style_of("", "style='stroke-linecap: Round'").line_cap, 1);
    EXPECT_EQ(style_of("", "stroke-linejoin='arcs'").line_join, 0);
    EXPECT_EQ(style_of("", "stroke-linejoin='bevel'").line_join, 2);
    // A dash list with an odd count is repeated to make it even: 4 becomes 4 4, and 5 3 2 becomes
    // 5 3 2 5 3 2.
    EXPECT_EQ(style_of("", "stroke-dasharray='4'").dash_pattern, (std::vector<float>{4, 4}));
    EXPECT_EQ(style_of("stroke-dasharray='1 2'", "stroke-dasharray='none'").dash_pattern, std::vector<float>{});
    // An unreadable dash list as an attribute clears the inherited 1 2, but as a declaration, on
    // the next line, it is ignored and 1 2 survives.
    EXPECT_EQ(style_of("stroke-dasharray='1 2'", "stroke-dasharray='foo'").dash_pattern, std::vector<float>{});
    EXPECT_EQ(style_of("stroke-dasharray='1 2'", "style='stroke-dasharray: foo'").dash_pattern,
              (std::vector<float>{1, 2}));
    EXPECT_EQ(style_of("", "stroke-dasharray='5 3 2'").dash_pattern, (std::vector<float>{5, 3, 2, 5, 3, 2}));
    {
        // The shorthand sets all three markers, then marker-end takes its own back out.
        const SvgStyle s = style_of("", "marker='url(#m)' marker-end='none'");
        EXPECT_EQ(s.marker_start, std::optional<std::string>("m"));
        EXPECT_EQ(s.marker_mid, std::optional<std::string>("m"));
        EXPECT_EQ(s.marker_end, std::nullopt);
    }
    // A value that is no url() reference removes the inherited marker instead of keeping it.
    EXPECT_EQ(style_of("marker='url(#m)'", "marker='m'").marker_start, std::nullopt);
    EXPECT_EQ(style_of("", "stroke-width='-3'").stroke_width, 0.0f);
    EXPECT_EQ(style_of("", "opacity='50%'").fill_opacity, 1.0f);  // not a length as an attribute
    EXPECT_EQ(style_of("", "style='opacity: 50%'").fill_opacity, 0.5f);
    // A normal declaration of the style attribute beats an important rule.
    EXPECT_EQ(style_of("", "style='fill: red'", "rect { fill: blue !important }").fill.color, (core::Color{1, 0, 0}));
    // An unreadable style attribute is ignored whole; the attribute still applies.
    EXPECT_EQ(style_of("", "fill='blue' style='fill: red; /* open'").fill.color, (core::Color{0, 0, 1}));
    // Rules: later source order wins at equal specificity; an id beats three classes; a class beats three types.
    EXPECT_EQ(style_of("", "", ".a { fill: red } .b { fill: blue }").fill.color, (core::Color{0, 0, 1}));
    // Repeating a class raises specificity, so the blue rule counts three classes and comes later,
    // yet the single id still wins.
    EXPECT_EQ(style_of("", "", "#r { fill: red } .a.b.a { fill: blue }").fill.color, (core::Color{1, 0, 0}));
    EXPECT_EQ(style_of("", "", ".a { fill: red } svg g rect { fill: blue }").fill.color, (core::Color{1, 0, 0}));
    // With no attributes, rules or style, the child's record equals its parent's.
    EXPECT_EQ(style_of("fill='red' stroke='blue' stroke-width='3'", ""), style_of("", "fill='red' stroke='blue' stroke-width='3'"));
}

TEST(SvgStyleDeclarations, Table) {
    struct Case {
        std::string_view name, value;
        std::function<bool(const SvgStyle&)> check;
    };
    const auto base = [] {
        SvgStyle s = SvgStyle::initial();
        // With 0.8 and 0.5 the products are easy to tell apart: opacity 50% must give 0.4 and
        // 0.25, and an ignored value leaves 0.8.
        s.fill_opacity = 0.8f;
        s.stroke_opacity = 0.5f;
        // Relative font sizes are taken from this 10: 150% is 15, 2em is 20, 1ex is 5 and "larger"
        // is 12.
        s.font_size = 10;
        // Not a default, so a declaration that is ignored (7 7 stays) differs from one that clears
        // the list.
        s.dash_pattern = {7, 7};
        // Stands for a font name already looked up. It must be dropped when family or weight
        // really changes, or text would keep the old font, and kept when a value is ignored or
        // equals the current one, such as weight 400.
        s.resolved_font_name = "Cached";
        return s;
    };
    // Names match in any case but are not trimmed, so "fill " does nothing. Weights 0 and 1500 are
    // clamped to 1 and 1000, while 65536, -100 and 600.5 are ignored. A stroke width of 2em ends
    // as 1, not as 20. Oblique angles are stored in hundredths of a degree, so 20deg is 2000.
    const Case cases[] = {
        {"FILL", "#00f", [](const SvgStyle& s) { return s.fill.color == core::Color{0, 0, 1}; }},
        {"fill ", "#00f", [](const SvgStyle& s) { return s.fill.color == core::Color{0, 0, 0}; }},
        {"fill", "rgba(0,0,0,0.5)", [](const SvgStyle& s) { return std::fabs(s.fill_opacity - 0.4f) < 1e-7f; }},
        {"fill", "currentColor", [](const SvgStyle& s) { return s.fill_opacity == 0.8f; }},
        {"opacity", "50%", [](const SvgStyle& s) { return s.fill_opacity == 0.4f && s.stroke_opacity == 0.25f; }},
        {"opacity", "abc", [](const SvgStyle& s) { return s.fill_opacity == 0.8f; }},
        {"stroke-width", "-2", [](const SvgStyle& s) { return s.stroke_width == 0; }},
        {"stroke-width", "2px", [](const SvgStyle& s) { return s.stroke_width == 2; }},
        {"stroke-width", "2em", [](const SvgStyle& s) { return s.stroke_width == 1; }},
        {"stroke-linejoin", "Arcs", [](const SvgStyle& s) { return s.line_join == 0; }},
        {"stroke-linecap", "inherit", [](const SvgStyle& s) { return s.line_cap == 0; }},
        {"stroke-dasharray", "5 3 2", [](const SvgStyle& s) { return s.dash_pattern == std::vector<float>{5, 3, 2, 5, 3, 2}; }},
        {"stroke-dasharray", "4,4", [](const SvgStyle& s) { return s.dash_pattern == std::vector<float>{4, 4}; }},
        {"stroke-dasharray", "NONE", [](const SvgStyle& s) { return s.dash_pattern.empty(); }},
        {"stroke-dasharray", "foo", [](const SvgStyle& s) { return s.dash_pattern == std::vector<float>{7, 7}; }},
        {"marker-end", "url(#arrow)", [](const SvgStyle& s) { return s.marker_end == "arrow"; }},
        {"marker-end", "arrow", [](const SvgStyle& s) { return !s.marker_end; }},
        {"marker", "url(#m)", [](const SvgStyle& s) { return s.marker_start == "m" && s.marker_mid == "m" && s.marker_end == "m"; }},
        {"font-weight", "0", [](const SvgStyle& s) { return s.font_weight == 1 && !s.resolved_font_name; }},
        {"font-weight", "1500", [](const SvgStyle& s) { return s.font_weight == 1000; }},
        {"font-weight", "65536", [](const SvgStyle& s) { return s.font_weight == 400 && s.resolved_font_name; }},
        {"font-weight", "-100", [](const SvgStyle& s) { return s.font_weight == 400; }},
        {"font-weight", "600.5", [](const SvgStyle& s) { return s.font_weight == 400; }},
        {"font-weight", "BOLD", [](const SvgStyle& s) { return s.font_weight == 700; }},
        {"font-weight", "400", [](const SvgStyle& s) { return s.resolved_font_name == "Cached"; }},
        {"font-family", "inherit", [](const SvgStyle& s) { return s.font_family == "Helvetica" && s.resolved_font_name; }},
        {"font-family", "initial", [](const SvgStyle& s) { return s.font_family == "Helvetica" && !s.resolved_font_name; }},
        {"font-family", "Arial, sans-serif", [](const SvgStyle& s) { return s.font_family == "Arial, sans-serif" && !s.resolved_font_name; }},
        {"font-style", "oblique 20deg", [](const SvgStyle& s) { return s.font_style.kind == core::FontStyleKind::Oblique && s.font_style.oblique_angle == 2000; }},
        {"font-style", "slanted", [](const SvgStyle& s) { return s.font_style.kind == core::FontStyleKind::Normal && s.resolved_font_name; }},
        {"font-size", "150%", [](const SvgStyle& s) { return s.font_size == 15; }},
        {"font-size", "2em", [](const SvgStyle& s) { return s.font_size == 20; }},
        {"font-size", "1ex", [](const SvgStyle& s) { return s.font_size == 5; }},
        {"font-size", "larger", [](const SvgStyle& s) { return s.font_size == 12; }},
        {"font-size", "medium", [](const SvgStyle& s) { return s.font_size == 16; }},
        {"font-size", "-5", [](const SvgStyle& s) { return s.font_size == 0; }},
        {"font-size", "x-huge", [](const SvgStyle& s) { return s.font_size == 10; }},
        {"font-size", "12PX", [](const SvgStyle& s) { return s.font_size == 12; }},
        {"text-anchor", "Middle", [](const SvgStyle& s) { return s.text_anchor == xml::TextAnchor::Middle; }},
        {"text-anchor", "inherit", [](const SvgStyle& s) { return s.text_anchor == xml::TextAnchor::Start; }},
        {"fill-rule", "EvenOdd", [](const SvgStyle& s) { return s.fill_rule_evenodd; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + std::string(c.value));
        // Takes a new base for each case, so one declaration can't influence the next.
        SvgStyle s = base();
        svg_style_declarations(c.name, c.value, s);
        EXPECT_TRUE(c.check(s));
    }
}

TEST(SvgStyleRules, SelectorsAndMatching) {
    // In document order svg is 0, the first g 1, svg:rect 2, the plain rect 3 and the last g 4.
    // The ids main and Main differ in case alone, and the first rect lists its classes as b x a to
    // show that their order does not matter.
    const std::string source =
        "<svg><g class='x'><svg:rect id='main' class='b x a'/></g><rect id='Main' class='a'/><g/></svg>";
    auto parsed = xml::parse_xml(source);
    ASSERT_TRUE(parsed.ok());
    const xml::XmlDocument& d = parsed.value();
    struct Case {
        std::string_view sheet;
        // The number of records collected, which is separate from whether they match: a selector
        // that isn't supported, or an empty block, leaves none.
        std::size_t records;
        bool first_rect, second_rect;
    };
    // Type names match in any case, ids do not: RECT finds both rects, #Main just the second. A
    // lone * is dropped while *.x is kept, and rules inside @media print are collected like any
    // others.
    const Case cases[] = {
        {"rect, .a > .b { fill: red }", 1, true, true},
        {"g rect { fill: red }", 1, true, false},
        {"svg g rect { fill: red }", 1, true, false},
        {"RECT { fill: red }", 1, true, true},
        {"#Main { fill: red }", 1, false, true},
        {".a.b { fill: red }", 1, true, false},
        {"* { fill: red }", 0, false, false},
        {"*.x { fill: red }", 1, true, false},
        {"#a#b { fill: red } # { fill: red }", 0, false, false},
        {"rect:hover { fill: red } [fill] { fill: red }", 0, false, false},
        {"@media print { rect { fill: red } }", 1, true, true},
        {"svg|rect { fill: red }", 0, false, false},
        {".x.b .a { fill: red } g .b.a { fill: red } .a { fill: blue } #main.x { stroke: red }", 4, true, true},
        {"rect {}", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sheet));
        css_syntax::CssParseCounters counters;
        auto sheet = css_syntax::parse_stylesheet_rules(c.sheet, 0, 0, counters);
        ASSERT_TRUE(sheet.ok());
        std::vector<SvgStyleRule> rules;
        std::uint32_t counter = 0;
        collect_svg_style_rules(sheet.value(), rules, counter);
        EXPECT_EQ(rules.size(), c.records);
        const auto matches = [&](std::uint32_t e) {
            for (const SvgStyleRule& r : rules) {
                if (svg_rule_matches(d, e, r)) return true;
            }
            return false;
        };
        EXPECT_EQ(matches(2), c.first_rect);
        EXPECT_EQ(matches(3), c.second_rect);
        // The subject index tests fewer rules and finds the same ones, in the same order.
        const SvgRuleIndex index(rules);
        // Runs over all elements, the svg and both groups included, so the index is also checked
        // where no rule applies.
        for (std::uint32_t e = 0; e < d.elements.size(); ++e) {
            EXPECT_EQ(svg_matching_rules_in_order(rules, d, e, &index), svg_matching_rules_in_order(rules, d, e));
        }
    }
    // A rule with an empty block still takes a source-order number.
    css_syntax::CssParseCounters counters;
    auto sheet = css_syntax::parse_stylesheet_rules("a {} b { fill: red } @media x { c { fill: red } }", 0, 0, counters);
    std::vector<SvgStyleRule> rules;
    std::uint32_t counter = 0;
    collect_svg_style_rules(sheet.value(), rules, counter);
    // a takes number 0 and leaves no record, b gets 1, c inside the @media block gets 2, and the
    // counter ends at 3, ready for a further sheet.
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].source_order, 1u);
    EXPECT_EQ(rules[1].source_order, 2u);
    EXPECT_EQ(counter, 3u);
}

TEST(SvgReadingHelpers, AttributesHrefsAndEdges) {
    auto parsed = xml::parse_xml(
        "<svg><a xlink:href='#a' href='#b'/><b a:b:href='#c'/><c xlink:href=\" '#b' \"/><d href=\"' #b '\"/>"
        "<e href='#'/><f href='a#b'/><g href='url(#c)'/></svg>");
    ASSERT_TRUE(parsed.ok());
    const xml::XmlDocument& d = parsed.value();
    // The exact name wins even though xlink:href stands first in the element.
    EXPECT_EQ(xml::xml_element_attribute(d, 1, "href"), std::optional<std::string_view>("#b"));
    EXPECT_EQ(xml::xml_element_attribute(d, 1, "xlink:href"), std::optional<std::string_view>("#a"));
    EXPECT_EQ(xml::xml_element_attribute(d, 2, "href"), std::optional<std::string_view>("#c"));
    // Spaces outside the quotes are trimmed, so the third element gives b, but a space inside
    // them, as in the fourth, spoils the reference. A bare "#", a fragment of another document and
    // a url() form give nothing either.
    const std::optional<std::string> fragments[] = {"b", "c", "b", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    // Starts at 1 because element 0 is the svg root, hence e - 1 for the table.
    for (std::uint32_t e = 1; e <= 7; ++e) {
        SCOPED_TRACE(e);
        EXPECT_EQ(svg_href_fragment(d, e), fragments[e - 1]);
    }
    EXPECT_EQ(svg_local_name("svg:rect"), "rect");
    EXPECT_TRUE(is_object_bounding_box("objectBoundingBox"));
    // The keyword is compared whole, without trimming, so a trailing space makes it fail.
    EXPECT_FALSE(is_object_bounding_box("objectBoundingBox "));
    // A negative width is turned round so the edges stay in order: from x = 10 and width -4 the
    // rect spans 6 to 10, and vertically 10 to 10 + 5 = 15.
    EXPECT_EQ(svg_rect_edges(10, 10, -4, 5), (SvgEdges{6, 10, 10, 15}));
    EXPECT_EQ(svg_rect_edges(0, 0, NAN, 5), std::nullopt);
    // The normal reader has to skip the important entry and the unreadable "nonsense", then accept
    // the upper-case name, which gives blue. The important reader sees just the first entry, which
    // gives red.
    std::vector<css_syntax::CssDeclaration> decls{{"stop-color", "red", true}, {"stop-color", "nonsense", false},
                                                  {"STOP-COLOR", "blue", false}};
    EXPECT_EQ(svg_stop_color_normal(decls), (core::Color{0, 0, 1}));
    EXPECT_EQ(svg_stop_color_important(decls), (core::Color{1, 0, 0}));
}

}  // namespace
}  // namespace quirewell::svg
