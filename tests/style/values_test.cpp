/*
 * Pins down what the parsers for font faces, list styles, generated content, counters, mask lists
 * and alpha values return for given texts. Tables and small lambdas feed text to a parser and
 * compare the result, with nullopt standing for a refused value. Parsers that write into a
 * SpecifiedStyle are judged by their bool result and often also by what they left in the style,
 * since a refusal must not leave half a value behind. Each test builds its own styles and lookups,
 * so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "style/alpha.h"
#include "style/content_values.h"
#include "style/font_face.h"
#include "style/list_style.h"
#include "style/specified_style.h"

namespace st = quirewell::style;
namespace cn = quirewell::css_syntax;
using Kind = st::ContentItem::Kind;

namespace {

// Turns name and value pairs into a declaration list in the given order and parses it as one rule.
// An empty result means the whole rule was refused. Tests that expect success dereference the
// result directly, so they need a family and a usable source among the pairs.
std::optional<st::FontFaceRule> face(std::vector<std::pair<std::string, std::string>> decls) {
    std::vector<cn::CssDeclaration> list;
    for (auto& [n, v] : decls) list.push_back({n, v, false});
    return st::parse_font_face_rule(list);
}

// Copies the names out from behind the source entries so that they can be compared with plain
// strings.
std::vector<std::string> sources(const st::FontFaceRule& f) {
    std::vector<std::string> out;
    for (const auto& s : f.sources) out.push_back(*s);
    return out;
}

}  // namespace

TEST(FontFace, FamilyAndSources) {
    EXPECT_EQ(face({{"font-family", "'My Font'"}, {"src", "url(a.ttf)"}})->family, "my font");
    // The run of three spaces collapses to one, which makes the unquoted name equal to the quoted
    // one above.
    EXPECT_EQ(face({{"font-family", "My   Font"}, {"src", "url(a.ttf)"}})->family, "my font");
    // The descriptor takes a single family, so a list refuses the rule as a whole rather than
    // keeping its first name.
    EXPECT_FALSE(face({{"font-family", "'A', B"}, {"src", "url(a.ttf)"}}));
    EXPECT_FALSE(face({{"src", "url(a.ttf)"}}));
    // A URL source is reduced to its file name: the folder, the query, the fragment and the
    // extension go, and the letter case stays.
    EXPECT_EQ(sources(*face({{"font-family", "X"}, {"src", "url('fonts/Inter-Bold.woff2?v=3#x') format('woff2')"}})),
              std::vector<std::string>{"Inter-Bold"});
    // Only the last extension is cut, so a.b.ttf gives a.b and not a.
    EXPECT_EQ(sources(*face({{"font-family", "X"}, {"src", "url('a.b.ttf')"}})), std::vector<std::string>{"a.b"});
    // A data URL gives no file name, and a rule left without a source is refused.
    EXPECT_FALSE(face({{"font-family", "X"}, {"src", "url(data:font/woff2;base64,AAAA)"}}));
    // Duplicates are found without regard to case and the first spelling stays, so INTER-BOLD is
    // dropped after inter-bold. "Inter Bold" has a space instead of the hyphen and counts as
    // another name.
    EXPECT_EQ(sources(*face({{"font-family", "X"},
                             {"src", "local('Inter Bold'), url(inter-bold.ttf), url(INTER-BOLD.otf)"}})),
              (std::vector<std::string>{"Inter Bold", "inter-bold"}));
    // The doubled backslashes are C++ escapes. The parser sees single ones and treats them as
    // folder separators.
    EXPECT_EQ(sources(*face({{"font-family", "X"}, {"src", "url(fonts\\win\\A.ttf)"}})), std::vector<std::string>{"A"});
}

TEST(FontFace, Descriptors) {
    struct W { const char* value; std::uint16_t lo, hi; };
    // A reversed pair is put in order and a single value fills both ends. Numbers are clamped to
    // 1..1000, so 0 becomes 1 and 1200 becomes 1000. The relative keyword lighter has no parent
    // weight to work from here and gives 400.
    for (const W& w : {W{"100 900", 100, 900}, W{"900 100", 100, 900}, W{"bold", 700, 700}, W{"0", 1, 1},
                       W{"1200", 1000, 1000}, W{"lighter", 400, 400}}) {
        SCOPED_TRACE(w.value);
        auto f = face({{"font-family", "X"}, {"src", "local(X)"}, {"font-weight", w.value}});
        EXPECT_EQ(f->weight_min, w.lo);
        EXPECT_EQ(f->weight_max, w.hi);
    }
    auto stretch = face({{"font-family", "X"}, {"src", "local(X)"}, {"font-stretch", "50% 200%"}});
    // Stretch is stored in tenths of a percent, so 50% is 500 and the keyword value 112.5% further
    // down is 1125.
    EXPECT_EQ(stretch->stretch_min, 500);
    EXPECT_EQ(stretch->stretch_max, 2000);
    // Zero is not taken as a stretch; the field holds 1000, which is 100%.
    EXPECT_EQ(face({{"font-family", "X"}, {"src", "local(X)"}, {"font-stretch", "0%"}})->stretch_min, 1000);
    EXPECT_EQ(st::parse_font_stretch_keyword("Semi-Expanded"), 1125);
    EXPECT_EQ(face({{"font-family", "X"}, {"src", "local(X)"}, {"font-style", "oblique 10deg"}})->style,
              st::FontFaceStyle::Oblique);
    EXPECT_EQ(face({{"font-family", "X"}, {"src", "local(X)"}, {"font-style", "ITALIC"}})->style,
              st::FontFaceStyle::Italic);
    // size_adjust is a fixed-point number with 32 fraction bits, so this is 1.0, or 100%.
    const std::int64_t one = std::int64_t(1) << 32;
    // The expected value has to pass through float as well. 0.9f scaled by 2^32 is 3865470464,
    // while the double 0.9 would round to 3865470566.
    EXPECT_EQ(face({{"font-family", "X"}, {"src", "local(X)"}, {"size-adjust", "90%"}})->size_adjust,
              std::int64_t(std::llround(double(0.9f) * 4294967296.0)));
    // A negative percentage, like the bare number below, leaves the factor at 1.0 and does not
    // refuse the rule.
    EXPECT_EQ(face({{"font-family", "X"}, {"src", "local(X)"}, {"size-adjust", "-5%"}})->size_adjust, one);
    EXPECT_EQ(face({{"font-family", "X"}, {"src", "local(X)"}, {"size-adjust", "0.9"}})->size_adjust, one);
}

TEST(FontFace, UnicodeRanges) {
    using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    // Two levels are unwrapped: the optional tells whether a usable descriptor was found, and what
    // it holds points to the list. Without the check, the double dereference would read an empty
    // optional.
    auto ranges = [](const char* value) -> std::optional<Ranges> {
        auto f = face({{"font-family", "X"}, {"src", "local(X)"}, {"unicode-range", value}});
        if (!f->unicode_ranges) return std::nullopt;
        return **f->unicode_ranges;
    };
    EXPECT_EQ(ranges("U+0-7F, U+4??"), (Ranges{{0, 0x7F}, {0x400, 0x4FF}}));
    EXPECT_EQ(ranges("U+110000"), std::nullopt);
    // An end above the last code point, 0x10FFFF, is clipped, while a start above it, as in the
    // case before, leaves no range at all.
    EXPECT_EQ(ranges("U+0-FFFFFF"), (Ranges{{0, 0x10FFFF}}));
    // This malformed range also costs the valid U+41 before it, whereas the bare x in the next
    // case is merely skipped.
    EXPECT_EQ(ranges("U+41, U+1234567-1"), std::nullopt);
    EXPECT_EQ(ranges("x, u+41"), (Ranges{{0x41, 0x41}}));
}

TEST(ListStyle, Types) {
    struct Case { const char* text; std::optional<st::ListStyleKind> kind; };
    // Several names share a kind: khmer gives Cambodian and lower-latin gives LowerAlpha. A word
    // that is no known style, such as auto, becomes a custom counter style name, but the CSS-wide
    // keywords are refused so that they cannot be mistaken for one.
    const Case cases[] = {
        {"LOWER-ROMAN", st::ListStyleKind::LowerRoman}, {"lower-latin", st::ListStyleKind::LowerAlpha},
        {"khmer", st::ListStyleKind::Cambodian},        {"cjk-ideographic", st::ListStyleKind::TradChineseInformal},
        {"upper-armenian", st::ListStyleKind::Armenian}, {"auto", st::ListStyleKind::CustomCounterStyleName},
        {"inherit", std::nullopt},                       {"revert-layer", std::nullopt},
        {"decimal 'x'", std::nullopt},                  {"'-> '", st::ListStyleKind::CustomString},
        {"3", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto t = st::parse_list_style_type(c.text);
        // The kind is read only when the parse succeeded, so a refusal compares as nullopt.
        EXPECT_EQ(t ? std::optional(t->kind) : std::nullopt, c.kind);
    }
    // Built-in names match in any case, but a custom name keeps its spelling.
    EXPECT_EQ(st::parse_list_style_type("MyStyle")->text, "MyStyle");
    auto sym = st::parse_list_style_type("symbols(cyclic '*' '+')");
    ASSERT_TRUE(sym);
    EXPECT_EQ(sym->symbols->system, st::CounterSystem::Cyclic);
    EXPECT_EQ(sym->symbols->symbols.size(), 2u);
    EXPECT_EQ(sym->symbols->suffix, " ");
    // An alphabetic system needs at least two symbols to count with.
    EXPECT_FALSE(st::parse_list_style_type("symbols(alphabetic 'a')"));
    // Without a system word the arguments are read as symbolic.
    EXPECT_EQ(st::parse_symbols_arguments("'a' 'b'")->system, st::CounterSystem::Symbolic);
    EXPECT_FALSE(st::parse_symbols_arguments("'a' 1"));
}

TEST(ListStyle, Shorthand) {
    {
        st::SpecifiedStyle s;
        ASSERT_TRUE(st::parse_list_style_shorthand("square inside", s));
        EXPECT_EQ(s.list_style_type.value->kind, st::ListStyleKind::Square);
        // The shorthand also resets the longhands it does not mention; the missing image gets the
        // Initial marker.
        EXPECT_EQ(s.list_style_image.marker, st::WideMarker::Initial);
        EXPECT_EQ(s.list_style_position.value, st::ListStylePosition::Inside);
    }
    {
        st::SpecifiedStyle s;
        ASSERT_TRUE(st::parse_list_style_shorthand("inside", s));
        // A type that was left out is stored as the value Disc, not as a marker like the image.
        EXPECT_EQ(s.list_style_type.value->kind, st::ListStyleKind::Disc);
    }
    {
        st::SpecifiedStyle s;
        ASSERT_TRUE(st::parse_list_style_shorthand("disc none", s));
        EXPECT_EQ(s.list_style_type.value->kind, st::ListStyleKind::Disc);
    }
    // The first word is valid in most of these, so the emptiness check below shows that nothing is
    // stored before the whole text has been accepted.
    for (const char* refused : {"none disc", "inside inside", "disc square", "url(a) url(b)", "1px"}) {
        SCOPED_TRACE(refused);
        st::SpecifiedStyle s;
        EXPECT_FALSE(st::parse_list_style_shorthand(refused, s));
        EXPECT_TRUE(s.is_empty());
    }
    st::SpecifiedStyle s;
    EXPECT_TRUE(st::parse_list_style_position("INSIDE", s));
    EXPECT_FALSE(st::parse_list_style_position("center", s));
    EXPECT_TRUE(st::parse_list_style_image("url('a b.png')", s));
    EXPECT_EQ(s.list_style_image.value->text, "a b.png");
    // The image longhand takes a url() here and refuses a bare string.
    EXPECT_FALSE(st::parse_list_style_image("'a.png'", s));
    EXPECT_FALSE(st::parse_list_style_image("url(a) url(b)", s));
}

TEST(Content, Values) {
    using CK = st::ContentValue::Kind;
    struct Case { const char* text; std::optional<CK> kind; };
    // The keywords none and normal count only when they stand alone. unset gives Initial because
    // content is not an inherited property. none and inherit cannot name a counter, and counters()
    // is refused without its separator.
    const Case cases[] = {{"none", CK::None},       {"NONE", CK::None},   {"normal", CK::Normal},
                          {"unset", CK::Initial},   {"inherit", CK::Inherit}, {"open-quote", CK::Items},
                          {"foo", std::nullopt},    {"none 'a'", std::nullopt}, {"5", std::nullopt},
                          {"''", CK::PlainText},    {"counter(none)", std::nullopt}, {"counter(inherit)", std::nullopt},
                          {"counter('x')", std::nullopt}, {"counters(item)", std::nullopt}, {"attr('x')", std::nullopt},
                          {"url(a b.png)", std::nullopt}, {"url()", std::nullopt}, {"leader('')", std::nullopt},
                          {"leader(dashed)", std::nullopt}, {"target-counter(attr(href))", std::nullopt},
                          {"target-text(attr(href), middle)", std::nullopt}, {"target-text(href)", std::nullopt},
                          {"element(x)", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = st::parse_content_property(c.text);
        EXPECT_EQ(v ? std::optional(v->kind) : std::nullopt, c.kind);
    }
    // Neighbouring strings merge into one text instead of staying separate items.
    EXPECT_EQ(st::parse_content_property("'a' 'b'")->text, "ab");
    EXPECT_EQ(st::parse_content_property("'a' / 'b'")->text, "ab");
    // A counter among the strings keeps the value as a list of three items in written order.
    auto items = st::parse_content_property("'§' counter(chapter) '. '");
    ASSERT_EQ(items->items.size(), 3u);
    EXPECT_EQ(items->items[1].kind, Kind::Counter);
    EXPECT_EQ(items->items[1].name, "chapter");
    EXPECT_EQ(items->items[1].style.kind, st::ListStyleKind::Decimal);
    EXPECT_EQ(items->items[2].text, ". ");
    // Gives the first item by value, because the parsed result is gone once the lambda returns.
    // The text has to parse, as the optional is not checked; a value without items makes at(0)
    // throw.
    auto item = [](const char* text) { return st::parse_content_property(text)->items.at(0); };
    EXPECT_EQ(item("counter(item, lower-roman) open-quote").style.kind, st::ListStyleKind::LowerRoman);
    // A counter style that cannot be read falls back to Decimal and does not refuse the counter.
    EXPECT_EQ(item("counter(item, 3) open-quote").style.kind, st::ListStyleKind::Decimal);
    EXPECT_EQ(item("counter(item, ) open-quote").style.kind, st::ListStyleKind::Decimal);
    const auto counters = item("counters(item, '.', upper-alpha)");
    EXPECT_EQ(counters.separator, ".");
    EXPECT_EQ(counters.style.kind, st::ListStyleKind::UpperAlpha);
    EXPECT_EQ(item("attr(data-Label)").text, "data-label");
    // Only the attribute name ends up in text, without the type and the fallback.
    EXPECT_EQ(item("attr(href url, 'x')").text, "href");
    EXPECT_EQ(item("url(a.png)").text, "a.png");
    EXPECT_EQ(item("url('a.png')").text, "a.png");
    EXPECT_EQ(item("leader(dotted)").text, ".");
    const auto tc = item("target-counter(attr(href), page)");
    EXPECT_EQ(tc.kind, Kind::TargetCounter);
    // The item carries two names: text holds the attribute that gives the target, and name holds
    // the counter.
    EXPECT_EQ(tc.text, "href");
    EXPECT_EQ(tc.name, "page");
    EXPECT_EQ(item("target-text(attr(href), before)").kind, Kind::TargetText);
}

TEST(Content, CounterLists) {
    using E = st::CounterEntry;
    // Runs one declaration on a fresh style and returns the list that the property fills. Names
    // other than the first two fall through to counter_set, so a misspelt property would be
    // compared with the wrong list.
    auto read = [](const char* prop, const char* value) -> std::optional<std::vector<E>> {
        st::SpecifiedStyle s;
        if (!st::parse_counter_reset_increment(prop, value, s)) return std::nullopt;
        if (std::string_view(prop) == "counter-reset") return s.counter_reset;
        if (std::string_view(prop) == "counter-increment") return s.counter_increment;
        return s.counter_set;
    };
    // A repeated name in counter-reset keeps its last entry and that entry's place, so a 1 goes
    // and b comes first. counter-increment, below, keeps both.
    EXPECT_EQ(read("counter-reset", "a 1 b 2 a 3"), (std::vector<E>{{"b", 2, false, false}, {"a", 3, false, false}}));
    EXPECT_EQ(read("counter-increment", "a a"), (std::vector<E>{{"a", 1, false, false}, {"a", 1, false, false}}));
    // Without a number, set and reset use 0 and increment uses 1.
    EXPECT_EQ(read("counter-set", "x"), (std::vector<E>{{"x", 0, false, false}}));
    EXPECT_EQ(read("counter-increment", "x"), (std::vector<E>{{"x", 1, false, false}}));
    EXPECT_EQ(read("counter-reset", "a, b 4"), (std::vector<E>{{"a", 0, false, false}, {"b", 4, false, false}}));
    // The third field marks reversed(). The fourth is true when reversed() comes without a number,
    // which tells a missing start value from a written 0.
    EXPECT_EQ(read("counter-reset", "reversed(list)"), (std::vector<E>{{"list", 0, true, true}}));
    EXPECT_EQ(read("counter-reset", "reversed(list) 7"), (std::vector<E>{{"list", 7, true, false}}));
    // A number with a zero fraction counts as an integer; 1.5 is refused below, as is 3000000000,
    // which lies beyond the 32-bit limit of 2147483647.
    EXPECT_EQ(read("counter-reset", "x 2.0"), (std::vector<E>{{"x", 2, false, false}}));
    // These are accepted and give an empty list, which is a different answer from the nullopt of a
    // refusal.
    for (const char* empty : {"none", "", "revert-layer"}) EXPECT_EQ(read("counter-reset", empty), std::vector<E>{});
    for (const char* bad : {"inherit", "a 'b'", "a 1.5", "a 3000000000", "counter(a)"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(read("counter-reset", bad), std::nullopt);
    }
}

TEST(MaskLists, OriginAndRepeat) {
    st::SpecifiedStyle s;
    EXPECT_TRUE(st::apply_mask_origin_list("content-box, border-box", s));
    EXPECT_EQ(*s.mask_origin, (std::vector<st::BackgroundBox>{st::BackgroundBox::ContentBox, st::BackgroundBox::BorderBox}));
    // No entry is valid, so the call fails and the two boxes from the first call stay in place, as
    // the size check shows.
    EXPECT_FALSE(st::apply_mask_origin_list("foo", s));
    EXPECT_EQ(s.mask_origin->size(), 2u);
    // One valid entry is enough: the unknown word is dropped and the new list replaces the old one
    // instead of extending it.
    EXPECT_TRUE(st::apply_mask_origin_list("foo, padding-box", s));
    EXPECT_EQ(*s.mask_origin, (std::vector<st::BackgroundBox>{st::BackgroundBox::PaddingBox}));
    st::SpecifiedStyle a, b;
    st::parse_property_value_text({"-webkit-mask-repeat", "no-repeat", false}, a);
    st::parse_property_value_text({"mask-repeat", "no-repeat", false}, b);
    // Guards the comparison below, since two fields that were never set would also be equal.
    ASSERT_TRUE(a.mask_repeat.has_value());
    EXPECT_EQ(a.mask_repeat, b.mask_repeat);
}

TEST(Alpha, ResolveComponent) {
    const std::map<std::string, std::string> props{{"--a", "0.25"}, {"--big", "3"}, {"--pct", "40%"},
                                                   {"--ref", "var(--a)"}, {"--loop", "var(--loop)"}};
    // The returned views point into the strings of props, so the map has to outlive the lookup and
    // stay unchanged while it is in use.
    const st::CustomPropertyLookup lookup = [&](std::string_view name) -> std::optional<std::string_view> {
        auto it = props.find(std::string(name));
        if (it == props.end()) return std::nullopt;
        return std::string_view(it->second);
    };
    // The second argument is the nesting depth already reached. 11 still resolves and 12 does not,
    // even for a plain number.
    EXPECT_EQ(st::resolve_alpha_component(lookup, 11, "0.5"), 0.5f);
    EXPECT_EQ(st::resolve_alpha_component(lookup, 12, "0.5"), std::nullopt);
    EXPECT_EQ(st::resolve_alpha_component(lookup, 0, "150%"), 1.0f);
    EXPECT_EQ(st::resolve_alpha_component(lookup, 0, "2"), 1.0f);
    EXPECT_EQ(st::resolve_alpha_component(lookup, 0, "-1"), 0.0f);
    EXPECT_EQ(st::resolve_alpha_component(lookup, 0, "NONE"), 1.0f);
    EXPECT_EQ(st::resolve_alpha_component(lookup, 0, "var(--a)"), 0.25f);
    // A value reached through var() is clamped like a literal one, so 3 becomes 1.
    EXPECT_EQ(st::resolve_alpha_component(lookup, 0, "var(--big)"), 1.0f);
    EXPECT_EQ(st::resolve_alpha_component(lookup, 0, "var(--pct)"), 0.4f);
    EXPECT_EQ(st::resolve_alpha_component(lookup, 0, "var(--ref)"), 0.25f);
    EXPECT_EQ(st::resolve_alpha_component(lookup, 0, "var(--missing, 0.75)"), 0.75f);
    // A property that refers to itself ends as nullopt instead of recursing without end.
    EXPECT_EQ(st::resolve_alpha_component(lookup, 0, "var(--loop)"), std::nullopt);
    EXPECT_EQ(st::resolve_alpha_component(lookup, 0, "red"), std::nullopt);
    // The plain numeric lookup does not clamp, so the same property gives 3 here and 1 as an
    // alpha.
    EXPECT_EQ(st::resolve_numeric_custom_property(lookup, "--big", 0), 3.0f);
}
