/*
 * Checks how page setup is read from CSS, first one declaration at a time and then through whole
 * style sheets. The value tests apply a declaration to a style object and read back the field it
 * should have set, cleared or left alone; several reuse one object, so their statements depend on
 * the order they stand in. The sheet tests collect all @page rules of a text and look at the
 * unnamed groups, the named pages and the margin boxes. Groups are indexed by pseudo-class: 0 is
 * all pages, 1 is :first, 2 is :left and 4 is :blank.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "style/basic_values.h"
#include "style/page_rules.h"

namespace st = quirewell::style;
namespace cn = quirewell::css_syntax;
using quirewell::core::Pt;
using quirewell::core::pt_from_milli;

namespace {

// Without a size the sheet is collected with no page dimensions given; the media query test passes
// them.
st::PageRules collect(std::string_view css, std::optional<std::pair<Pt, Pt>> size = std::nullopt) {
    return st::collect_page_rules(css, size, nullptr);
}

// The style starts empty, so no value in the result means that the declaration set no size.
std::optional<std::pair<Pt, Pt>> size_of(const char* value) {
    st::PageRuleStyle s;
    st::apply_page_declaration({"size", value, false}, s);
    return s.size;
}

std::pair<Pt, Pt> milli(std::int64_t w, std::int64_t h) { return {pt_from_milli(w), pt_from_milli(h)}; }

}  // namespace

TEST(PageValues, Sizes) {
    struct Case { const char* value; std::optional<std::pair<Pt, Pt>> size; };
    // Sizes are width then height in thousandths of a point: 210mm is 210 / 25.4 * 72 = 595.276pt,
    // written 595276. An orientation word may stand on either side of the name and reorders the
    // sides, so "300pt 200pt portrait" becomes 200 by 300. An orientation with no size, a third
    // length, a percentage or an unlisted name sets nothing.
    const Case cases[] = {
        {"A4", milli(595276, 841890)},
        {"a4 landscape", milli(841890, 595276)},
        {"landscape a4", milli(841890, 595276)},
        {"300pt 200pt portrait", milli(200000, 300000)},
        {"200pt 300pt", milli(200000, 300000)},
        {"letter", milli(612000, 792000)},
        {"ledger", milli(792000, 1224000)},
        {"tabloid", milli(792000, 1224000)},
        {"a5", milli(419528, 595276)},
        {"a3", milli(841890, 1190551)},
        {"jis-b4", milli(729000, 1032000)},
        {"legal", milli(612000, 1008000)},
        {"210mm 297mm", milli(595276, 841890)},
        {"8in,10in", milli(576000, 720000)},
        {"8in", milli(576000, 576000)},  // one length is both sides
        {"8in landscape", milli(576000, 576000)},
        {"auto", std::nullopt},
        {"landscape", std::nullopt},
        {"1in 2in 3in", std::nullopt},
        {"50% 50%", std::nullopt},
        {"b5", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(size_of(c.value), c.size);
    }
}

TEST(PageValues, MarginsBleedMarksCounters) {
    using K = st::PageMarginValue::Kind;
    // This object is carried through all the margin steps, and some checks rely on what an earlier
    // step left behind.
    st::PageRuleStyle s;
    // Three values mean top, both sides, bottom: 72pt, 144pt and 216pt.
    st::apply_page_declaration({"margin", "1in 2in 3in", false}, s);
    EXPECT_EQ(s.margin_top.length, Pt::from_int(72));
    EXPECT_EQ(s.margin_left.length, Pt::from_int(144));
    EXPECT_EQ(s.margin_right.length, Pt::from_int(144));
    EXPECT_EQ(s.margin_bottom.length, Pt::from_int(216));
    // A lone auto changes nothing, so the top margin is still the 72pt set before.
    st::apply_page_declaration({"margin", "auto", false}, s);
    EXPECT_EQ(s.margin_top.length, Pt::from_int(72));
    // Here auto does not hold the top position: the top becomes 10pt like the left, where keeping
    // the old value would have left 72pt.
    st::apply_page_declaration({"margin", "auto 10pt", false}, s);
    EXPECT_EQ(s.margin_left.length, Pt::from_int(10));
    EXPECT_EQ(s.margin_top.length, Pt::from_int(10));
    // Percentages are stored as fractions, so 5% is 0.05, and the kind tells them apart from
    // lengths.
    st::apply_page_declaration({"margin", "5%", false}, s);
    EXPECT_EQ(s.margin_bottom.kind, K::Percent);
    EXPECT_FLOAT_EQ(s.margin_bottom.percent, 0.05f);

    struct Bleed { const char* value; std::optional<Pt> bleed; };
    // A bleed of auto and a negative bleed both store an explicit zero, while a percentage is
    // refused and leaves the field without a value.
    for (const Bleed& b : {Bleed{"AUTO", Pt{}}, Bleed{"-3pt", Pt{}}, Bleed{"6pt", Pt::from_int(6)}, Bleed{"5%", std::nullopt}}) {
        SCOPED_TRACE(b.value);
        st::PageRuleStyle p;
        st::apply_page_declaration({"bleed", b.value, false}, p);
        EXPECT_EQ(p.bleed, b.bleed);
    }
    using Marks = std::optional<std::pair<bool, bool>>;
    struct M { const char* value; Marks marks; };
    // The pair is crop then cross. The word none wins over a crop written before it and stores two
    // false flags, which differs from the missing value an unknown word gives.
    for (const M& m : {M{"crop none", Marks{{false, false}}}, M{"cross", Marks{{false, true}}},
                       M{"CROP cross", Marks{{true, true}}}, M{"bogus", std::nullopt}}) {
        SCOPED_TRACE(m.value);
        st::PageRuleStyle p;
        st::apply_page_declaration({"marks", m.value, false}, p);
        EXPECT_EQ(p.marks, m.marks);
    }
    struct C { const char* prop; const char* value; std::optional<std::int32_t> v; };
    // A missing number means 0 for a reset and 1 for an increment. A number too large for 32 bits
    // falls back to 0, and so does the reset with two spaces before its 5. The page counter is
    // also found behind another counter's name.
    for (const C& c : {C{"counter-reset", "page", 0}, C{"counter-reset", "page  5", 0},
                       C{"counter-increment", "page", 1}, C{"counter-increment", "page -2", -2},
                       C{"counter-reset", "page 99999999999", 0}, C{"counter-reset", "chapter", std::nullopt},
                       C{"counter-reset", "chapter page 3", 3}}) {
        SCOPED_TRACE(c.value);
        st::PageRuleStyle p;
        // The preset 42 shows that a reset naming only other counters clears the field instead of
        // keeping the earlier value.
        p.counter_reset_page = 42;
        st::apply_page_declaration({c.prop, c.value, false}, p);
        // The property is wrapped in a string so that its text is compared and not the pointer.
        EXPECT_EQ(std::string(c.prop) == "counter-reset" ? p.counter_reset_page : p.counter_increment_page, c.v);
    }
}

TEST(PageValues, FontsLinesOrientation) {
    struct W { const char* v; std::pair<bool, std::uint16_t> r; };
    // The flag says whether the weight was accepted, and a refused one comes with 0. Numbers from
    // the cases run up to 1000 inclusive, with 0 and 1001 outside, and the relative keyword
    // lighter is refused.
    for (const W& w : {W{"1000", {true, 1000}}, W{"+600", {true, 600}}, W{"0", {false, 0}}, W{"1001", {false, 0}},
                       W{"bold", {true, 700}}, W{"lighter", {false, 0}}}) {
        SCOPED_TRACE(w.v);
        EXPECT_EQ(st::parse_font_weight_keyword(w.v), w.r);
    }
    st::PageRuleStyle s;
    st::apply_page_declaration({"line-height", "1.4", false}, s);
    EXPECT_EQ(s.line_height.kind, st::LineHeightValue::Kind::Number);
    st::apply_page_declaration({"line-height", "14pt", false}, s);
    EXPECT_EQ(s.line_height.length, Pt::from_int(14));
    // A negative line height does not keep the earlier 14pt; it puts the field back to unset.
    st::apply_page_declaration({"line-height", "-1", false}, s);
    EXPECT_EQ(s.line_height.kind, st::LineHeightValue::Kind::Unset);
    st::apply_page_declaration({"page-orientation", "rotate-left", false}, s);
    EXPECT_EQ(s.page_orientation, st::PageOrientation::RotateLeft);
    // The keyword upright is stored as unset, which here undoes the rotation applied just before.
    st::apply_page_declaration({"page-orientation", "upright", false}, s);
    EXPECT_EQ(s.page_orientation, st::PageOrientation::Unset);
    // The list is kept as written, for the margin boxes to expand; a list with no name left is dropped.
    st::apply_page_declaration({"font-family", " 'Noto Serif', serif ", false}, s);
    EXPECT_EQ(s.font_family, "'Noto Serif', serif");
    // Both names are empty once unquoted, so the list is dropped along with the one stored by the
    // previous step.
    st::apply_page_declaration({"font-family", "'', \"\"", false}, s);
    EXPECT_FALSE(s.font_family.has_value());
    st::apply_page_declaration({"color", "#ff000080", false}, s);
    ASSERT_TRUE(s.color);
    EXPECT_EQ(s.color->r, 1.0f);
    // A background with an image is not reduced to its colour, even though red alone could be
    // read.
    st::apply_page_declaration({"background", "url(x.png) red", false}, s);
    EXPECT_FALSE(s.background.has_value());
}

TEST(PageValues, MarginBoxContentAndFootnote) {
    using K = st::MarginContentItem::Kind;
    // Returns the optional itself, so the checks can tell refused content from an accepted but
    // empty list.
    auto content = [](const char* value) {
        st::MarginBoxStyle b;
        st::apply_margin_box_declaration({"content", value, false}, b);
        return b.content;
    };
    // Literals and counters alternate, giving four items with the counters at 1 and 3.
    auto items = content("'Page ' counter(page) ' of ' counter(pages)");
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 4u);
    EXPECT_EQ((*items)[1].kind, K::PageCounter);
    EXPECT_EQ((*items)[3].kind, K::PagesCounter);
    auto named = content("string(title, first)");
    ASSERT_TRUE(named);
    EXPECT_EQ((*named)[0].kind, K::NamedString);
    EXPECT_EQ((*named)[0].text, "title");
    EXPECT_EQ(content("element(header)")->at(0).kind, K::RunningElement);
    // An unsupported counter, keyword or string position refuses the whole content value.
    EXPECT_FALSE(content("counter(chapter)"));
    EXPECT_FALSE(content("open-quote"));
    EXPECT_FALSE(content("string(title, middle)"));
    // The keyword none is a valid value: the list is present and has no items.
    EXPECT_TRUE(content("none")->empty());

    st::FootnoteAreaStyle f;
    st::apply_footnote_declaration({"border-top", "0.5pt solid #336699", false}, f);
    EXPECT_EQ(f.border_top_width, pt_from_milli(500));
    EXPECT_EQ(f.border_top_style, st::BorderTopPresence::Visible);
    ASSERT_TRUE(f.border_top_color);
    // The blue byte 0x99 is 153, so the channel is 153 / 255 = 0.6.
    EXPECT_FLOAT_EQ(f.border_top_color->b, 0x99 / 255.0f);
    // A fresh object is needed here, since the check below expects no width and the first one
    // already holds 0.5pt.
    st::FootnoteAreaStyle none;
    st::apply_footnote_declaration({"border-top", "none", false}, none);
    EXPECT_EQ(none.border_top_style, st::BorderTopPresence::Hidden);
    EXPECT_FALSE(none.border_top_width);
    // A negative maximum height is clamped to zero, not ignored.
    st::apply_footnote_declaration({"max-height", "-3in", false}, none);
    EXPECT_EQ(none.max_height, Pt{});
}

TEST(PageRules, SelectorsAndGroups) {
    // The second rule on the last line has a list with an empty part between two commas. That part
    // counts as a selector for all pages, and the :blank after it must still be reached.
    const auto rules = collect(
        "@page { size: a4 } @page :first { margin: 1in } @page chapter:left { size: a5 } @page Chapter { size: a3 }"
        " @page chapter:first:left, :recto, , :blank { margin-top: 2pt }");
    EXPECT_TRUE(rules.groups[0].size.has_value());
    EXPECT_EQ(rules.groups[1].margin_top.length, Pt::from_int(72));
    ASSERT_EQ(rules.named.size(), 2u);
    EXPECT_EQ(rules.named[0].name, "chapter");
    EXPECT_TRUE(rules.named[0].groups[2].size.has_value());
    // Page names are case-sensitive, so Chapter gets its own entry beside chapter, and its hash is
    // taken over the name as written.
    EXPECT_EQ(rules.named[1].name, "Chapter");
    EXPECT_EQ(rules.named[1].name_hash, st::fnv1a64("Chapter"));
    EXPECT_EQ(rules.groups[0].margin_top.length, pt_from_milli(2000));  // the empty part: all pages
    EXPECT_EQ(rules.groups[4].margin_top.length, pt_from_milli(2000));
    // Empty text yields one selector and not an empty list.
    EXPECT_EQ(st::parse_page_selector_list("").size(), 1u);
}

TEST(PageRules, NamedPagesComparedByName) {
    st::PageRules rules;
    // Two distinct names always get two entries, even when the search starts from a matching hash.
    st::page_rules_for_selector(rules, {std::string("a"), st::PagePseudoClass::AllPages}).size = milli(1000, 1000);
    rules.named[0].name_hash = st::fnv1a64("b");  // a forged collision, in the record and in the name index
    // The index maps a hash to a position in the named list, so looking up b now lands on the
    // entry of a.
    rules.named_index[st::fnv1a64("b")] = 0;
    // The lookup has to compare the names after the hash matches, reject entry 0 and append a new
    // one.
    st::page_rules_for_selector(rules, {std::string("b"), st::PagePseudoClass::AllPages});
    EXPECT_EQ(rules.named.size(), 2u);
    // The new entry starts empty; a size here would mean that the block of a was handed out for b.
    EXPECT_FALSE(rules.named[1].groups[0].size.has_value());
    // Both names are found again through the shared hash: no third entry.
    EXPECT_EQ(st::page_rules_for_selector(rules, {std::string("a"), st::PagePseudoClass::AllPages}).size,
              milli(1000, 1000));
    // Another pseudo-class of a known name joins the existing entry.
    st::page_rules_for_selector(rules, {std::string("b"), st::PagePseudoClass::First});
    EXPECT_EQ(rules.named.size(), 2u);
}

TEST(PageRules, ManyNamesKeepFirstMetOrderAndMerge) {
    // Thousands of named rules, every name written twice with different pseudo-classes: one entry per name, in
    // the order the names first appear, each holding both rules.
    std::string css;
    constexpr int kNames = 3000;
    // Since 7 and 3000 share no factor, (i * 7) % 3000 hits every number once per pass but out of
    // numeric order: 0, 7, 14, and so on, with i = 429 giving 3. An implementation that sorted the
    // names would therefore fail. The second pass adds a :left rule to each name without creating
    // entries.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < kNames; ++i)
            css += "@page n" + std::to_string((i * 7) % kNames) + (pass == 0 ? " { margin-top: 1pt }" : ":left { size: a5 }");
    const auto rules = collect(css);
    ASSERT_EQ(rules.named.size(), std::size_t(kNames));
    // Steps of 97 sample 31 entries spread over the list, which keeps the check short.
    for (int i = 0; i < kNames; i += 97) {
        SCOPED_TRACE(i);
        const auto& named = rules.named[std::size_t(i)];
        EXPECT_EQ(named.name, "n" + std::to_string((i * 7) % kNames));
        EXPECT_EQ(named.groups[0].margin_top.length, Pt::from_int(1));
        EXPECT_EQ(named.groups[2].size, milli(419528, 595276));
    }
}

TEST(PageRules, NamedPagesHoldOnlyTheBlocksRulesDeclare) {
    // Blocks declared out of pseudo-class order are held in that order; an undeclared one reads empty.
    const auto rules = collect("@page n:blank { margin-top: 4pt } @page n { size: a5 }"
                               " @page n:left { margin-top: 3pt } @page m { margin-top: 1pt }");
    ASSERT_EQ(rules.named.size(), 2u);
    const st::NamedPageGroups& n = rules.named[0].groups;
    std::vector<Pt> tops;
    // Iteration visits declared blocks only. The first one sets just a size, so its top margin
    // reads as zero.
    for (const st::PageRuleStyle& block : n) tops.push_back(block.margin_top.length);
    EXPECT_EQ(tops, (std::vector<Pt>{Pt{}, Pt::from_int(3), Pt::from_int(4)}));  // all, :left, :blank
    EXPECT_EQ(n[0].size, milli(419528, 595276));
    // Only find can tell an undeclared block from a declared one with nothing set, because
    // indexing returns an empty style for both.
    EXPECT_EQ(n.find(st::PagePseudoClass::First), nullptr);
    EXPECT_FALSE(n[1].size || n[3].margin_boxes.size() || n[9].size);  // undeclared, or no pseudo-class at all
    EXPECT_EQ(n.find(st::PagePseudoClass::Blank)->margin_top.length, Pt::from_int(4));
    const st::NamedPageGroups& m = rules.named[1].groups;
    EXPECT_EQ(std::distance(m.begin(), m.end()), 1);
}

TEST(PageRules, ImportanceAndOrder) {
    // Within one rule an important declaration beats a later normal one.
    EXPECT_EQ(collect("@page { size: a4 !important; size: a5 }").groups[0].size, milli(595276, 841890));
    // Across two rules importance no longer counts, and the later a5 replaces the important a4.
    EXPECT_EQ(collect("@page { size: a4 !important } @page { size: a5 }").groups[0].size, milli(419528, 595276));
}

TEST(PageRules, MarginBoxesFromTheRuleTree) {
    // The bottom boxes are decoys: one sits in a comment, one in a string, and one under a media
    // query that fails because the given page is 612pt wide, more than 10pt. A search over the raw
    // text would pick up the first two.
    const auto rules = collect(
        "@page { @top-center { content: 'A'; font-size: 9pt } @TOP-LEFT { content: 'L' } size: letter }"
        "@page { @top-center { color: red } }"
        "@page :first { @footnote { max-height: -1in; border-top: 1pt solid } }"
        "/* @page { @bottom-center { content: 'comment' } } */"
        "a::after { content: '@page { @bottom-left { content: \"str\" } }' }"
        "@media (max-width: 10pt) { @page { size: a3; @bottom-right { content: 'hidden' } } }",
        std::pair{Pt::from_int(612), Pt::from_int(792)});
    const auto& all = rules.groups[0];
    EXPECT_EQ(all.size, milli(612000, 792000));  // a declaration after a margin box still applies
    // The two top-center blocks merge into one entry, and the upper-case name is recognised, so
    // two boxes remain. A third would come from one of the decoys.
    ASSERT_EQ(all.margin_boxes.size(), 2u);
    const auto& top = all.margin_boxes[0];
    EXPECT_EQ(top.position, st::MarginBoxPosition::TopCenter);
    EXPECT_EQ(top.content->at(0).text, "A");  // merged: content kept, colour added
    EXPECT_TRUE(top.color.has_value());
    EXPECT_EQ(top.font_size, Pt::from_int(9));
    EXPECT_EQ(all.margin_boxes[1].position, st::MarginBoxPosition::TopLeft);
    EXPECT_EQ(rules.groups[1].footnote_max_height, Pt{});
    // A border with no colour still counts as visible.
    EXPECT_EQ(rules.groups[1].footnote_border_top_style, st::BorderTopPresence::Visible);
}

TEST(PageRules, EmptyAndBrokenSheets) {
    EXPECT_TRUE(collect("   ").named.empty());
    EXPECT_FALSE(collect("  \n ").groups[0].size.has_value());
    // A broken rule elsewhere does not cost the page setup.
    const auto rules = collect("p { content: 'x } @page { size: a4 }\n} @page :first { size: a5 }");
    // The open quote swallows the a4 rule up to the newline, where the string ends; the next brace
    // closes the p block, so the :first rule is read normally.
    EXPECT_EQ(rules.groups[1].size, milli(419528, 595276));
}

TEST(BasicValues, LengthsAndColours) {
    EXPECT_EQ(st::parse_length_percentage("72pt")->get_if<quirewell::core::CssLength::Absolute>()->value,
              Pt::from_int(72));
    EXPECT_FLOAT_EQ(st::parse_length_percentage("50%")->get_if<quirewell::core::CssLength::Percent>()->value, 0.5f);
    // Font-relative units are refused by this parser.
    EXPECT_FALSE(st::parse_length_percentage("2em"));
    EXPECT_EQ(st::parse_css_color("rgb(255, 0, 0)")->color.r, 1.0f);
    // Space-separated channels with a slash before the alpha are accepted under the rgba name, and
    // 50% becomes 0.5.
    EXPECT_EQ(st::parse_css_color("rgba(0 0 0 / 50%)")->alpha, 0.5f);
    EXPECT_EQ(st::parse_css_color("transparent")->alpha, 0.0f);
    // Hue 120 at full saturation and half lightness is pure green, so the green channel is 1.
    EXPECT_FLOAT_EQ(st::parse_css_color("hsl(120, 100%, 50%)")->color.g, 1.0f);
    // Two hex digits do not form a colour.
    EXPECT_FALSE(st::parse_css_color("#12"));
    EXPECT_FALSE(st::parse_css_color("notacolour"));
}
