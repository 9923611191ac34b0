/*
 * Turns the value text of declarations on text properties into small codes or value records and
 * stores them in a SpecifiedStyle. The value parsers only read text and report failure as
 * kUnsetKeyword or an empty optional; the property handlers add the CSS-wide keywords and
 * revert-layer, call a value parser and write the result. A handler updates a field, its revert
 * flag and, where it has one, its deferred var() text together, so nothing of an earlier
 * declaration survives a later accepted one. A handler that returns false has left the style as it
 * was.
 */
#include "style/property_text.h"

#include <cmath>

#include "css_syntax/css_scan.h"
#include "css_syntax/value_tokens.h"
#include "style/css_string.h"

namespace quirewell::style {

using core::CssLength;
using css_syntax::trim_unicode;

namespace {

// Groups revert with inherit, so it serves only the properties that want that. text-align-last,
// the spacing properties and text-transform treat revert like initial and compare the words
// themselves. revert-layer is left out because it also needs a flag set.
bool is_inherit_like(std::string_view f) { return f == "unset" || f == "revert" || f == "inherit"; }

// The deferring keyword handler: CSS-wide keywords, revert-layer, the property's own keywords, then var()
// deferral of the folded text.
struct DeferringField {
    // The references point into the style being filled, so assigning through them changes it
    // directly; the handler needs the style itself only for set_flag.
    std::uint8_t& field;
    // Holds text only while `field` is kUnsetKeyword and the revert flag is off.
    std::optional<std::string>& deferred;
    RevertFlag flag;
    // These two codes must not collide with the property's own keywords. Hyphens, for instance,
    // uses 0 to 2 for its keywords and passes 3 and 4 here.
    std::uint8_t inherit;
    std::uint8_t initial;
};

// Works out one code first and writes afterwards, so a rejected value touches nothing. Each
// accepting path sets all three parts: field, deferred text and flag. `parser` receives text that
// is already trimmed and lowercased.
bool deferring_keyword(std::string_view value, std::uint8_t (*parser)(std::string_view), DeferringField d,
                       SpecifiedStyle& s) {
    const std::string f = lower_trimmed(value);
    std::uint8_t code;
    bool revert_layer = false;
    if (is_inherit_like(f)) code = d.inherit;
    else if (f == "initial") code = d.initial;
    else if (f == "revert-layer") {
        // An empty field alone would look like a property that was not declared; the flag set from
        // revert_layer tells the two apart.
        code = kUnsetKeyword;
        revert_layer = true;
    } else {
        code = parser(f);
        if (code == kUnsetKeyword) {
            // var() is looked for only once the parser has failed, so a value that reads now is
            // not deferred. Text with neither meaning is rejected here, before the first write.
            if (!has_var(f)) return false;
            // The old code has to go, or the field would carry both an earlier declaration's code
            // and the deferred text of this one.
            d.field = kUnsetKeyword;
            d.deferred = f;
            s.set_flag(d.flag, false);
            return true;
        }
    }
    d.field = code;
    d.deferred.reset();
    s.set_flag(d.flag, revert_layer);
    return true;
}

// A plain keyword field with CSS-wide codes and a revert-layer flag, no deferral.
bool keyword_field(std::string_view value, std::uint8_t code_of_keyword, std::uint8_t inherit, std::uint8_t initial,
                   std::uint8_t& field, RevertFlag flag, SpecifiedStyle& s) {
    const std::string f = lower_trimmed(value);
    std::uint8_t code;
    if (f == "revert-layer") {
        field = kUnsetKeyword;
        s.set_flag(flag, true);
        return true;
    }
    // The CSS-wide words come before code_of_keyword because the caller looked the value up in its
    // own table without them, which gives kUnsetKeyword for a word like inherit.
    if (is_inherit_like(f)) code = inherit;
    else if (f == "initial") code = initial;
    else code = code_of_keyword;
    // Leaving here before any assignment keeps the result of an earlier valid declaration.
    if (code == kUnsetKeyword) return false;
    field = code;
    s.set_flag(flag, false);
    return true;
}

// Codes 1 and 2 are absent because they also depend on wrapping: parse_white_space gives 1 for
// preserve with nowrap and 2 for collapse with nowrap.
constexpr KeywordCode kCollapse[] = {
    {"collapse", 0}, {"preserve", 3}, {"break-spaces", 4}, {"preserve-breaks", 5}, {"preserve-spaces", 6}};
constexpr KeywordCode kWrapStyle[] = {
    {"auto", 0}, {"balance", 1}, {"stable", 2}, {"pretty", 3}, {"avoid-orphans", 4}};

// Shared shape of the white-space and text-wrap shorthands over two fields.
struct ShorthandFields {
    // The struct is filled by position, and every `first` member belongs to one longhand and every
    // `second` member to the other. The parser's pair must follow the same order.
    std::uint8_t& first;
    std::uint8_t& second;
    std::optional<std::string>& first_deferred;
    std::optional<std::string>& second_deferred;
    RevertFlag first_flag, second_flag;
    // The inherit and initial codes have to equal those the matching longhand handler passes,
    // since both write the same field.
    std::uint8_t first_inherit, first_initial, second_inherit, second_initial;
};

// The two-field counterpart of deferring_keyword: both longhands get a code, both get deferred
// text, or neither changes. CSS-wide keywords are tested first because the shorthand parsers do
// not know them.
bool apply_shorthand(std::string_view value, SpecifiedStyle& s, ShorthandFields d, std::string_view marker,
                     std::optional<std::pair<std::uint8_t, std::uint8_t>> (*parser)(std::string_view)) {
    const std::string f = lower_trimmed(value);
    std::pair<std::uint8_t, std::uint8_t> codes;
    bool revert_layer = false;
    if (is_inherit_like(f)) codes = {d.first_inherit, d.second_inherit};
    else if (f == "initial") codes = {d.first_initial, d.second_initial};
    else if (f == "revert-layer") {
        codes = {kUnsetKeyword, kUnsetKeyword};
        revert_layer = true;
    } else if (auto parsed = parser(f)) {
        codes = *parsed;
    } else {
        if (!has_var(f)) return false;
        // The marker in front separates this text from a longhand's deferred text, which
        // deferring_keyword stores without one. The text has to be read as a whole shorthand, as
        // one var() may supply both halves.
        const std::string marked = std::string(marker) + f;
        // Both fields are cleared and given the same text, because until var() is replaced it is
        // not known which word belongs to which field.
        d.first = d.second = kUnsetKeyword;
        d.first_deferred = marked;
        d.second_deferred = marked;
        s.set_flag(d.first_flag, false);
        s.set_flag(d.second_flag, false);
        return true;
    }
    d.first = codes.first;
    d.second = codes.second;
    // Clearing both texts also drops what an earlier longhand or another shorthand over the same
    // field deferred.
    d.first_deferred.reset();
    d.second_deferred.reset();
    s.set_flag(d.first_flag, revert_layer);
    s.set_flag(d.second_flag, revert_layer);
    return true;
}

}  // namespace

std::uint8_t parse_white_space_collapse(std::string_view text) { return lookup_keyword(lower_trimmed(text), kCollapse); }

std::uint8_t parse_text_wrap_mode(std::string_view text) {
    const std::string f = lower_trimmed(text);
    if (f == "wrap") return 0;
    if (f == "nowrap") return 1;
    return kUnsetKeyword;
}

std::uint8_t parse_text_wrap_style(std::string_view text) { return lookup_keyword(lower_trimmed(text), kWrapStyle); }

// Gives the white-space code and the text-wrap-mode code. The four single keywords are matched
// first; other text is read as a collapse word and a wrap word in either order, at most one of
// each. For example, "nowrap" gives {2, 1} and "preserve nowrap" gives {1, 1}.
std::optional<std::pair<std::uint8_t, std::uint8_t>> parse_white_space(std::string_view text) {
    const std::string f = lower_trimmed(text);
    // Text with var() is refused here so that apply_shorthand can defer it whole.
    if (f.empty() || has_var(f)) return std::nullopt;
    if (f == "normal") return std::pair<std::uint8_t, std::uint8_t>{0, 0};
    if (f == "pre") return std::pair<std::uint8_t, std::uint8_t>{1, 1};
    if (f == "pre-wrap") return std::pair<std::uint8_t, std::uint8_t>{3, 0};
    if (f == "pre-line") return std::pair<std::uint8_t, std::uint8_t>{5, 0};
    // kUnsetKeyword doubles as "not seen yet", which is how the loop notices repeats.
    std::uint8_t collapse = kUnsetKeyword, wrap = kUnsetKeyword;
    for (auto word : css_syntax::split_unicode_words(f)) {
        // A word that fails as a collapse keyword leaves `collapse` unset and is then tried as a
        // wrap keyword, so order does not matter.
        if (collapse == kUnsetKeyword) {
            collapse = lookup_keyword(word, kCollapse);
            if (collapse != kUnsetKeyword) continue;
        }
        if (wrap == kUnsetKeyword) {
            wrap = parse_text_wrap_mode(word);
            if (wrap != kUnsetKeyword) continue;
        }
        // Reached by an unknown word and by a repeat: in "collapse collapse" the second word finds
        // its slot taken and is not a wrap mode, so the whole value fails.
        return std::nullopt;
    }
    // A missing wrap word counts as wrap, so "preserve" alone gives {3, 0}.
    const bool nowrap = wrap == 1;
    std::uint8_t ws;
    // Only preserve and collapse have a separate code for nowrap. The other three keep their code,
    // and the second half of the pair alone carries the wrapping: "break-spaces nowrap" gives {4,
    // 1}.
    switch (collapse) {
        case 3: ws = nowrap ? 1 : 3; break;        // preserve
        case 4: case 5: case 6: ws = collapse; break;
        default: ws = nowrap ? 2 : 0; break;       // none or collapse
    }
    return std::pair<std::uint8_t, std::uint8_t>{ws, std::uint8_t(nowrap ? 1 : 0)};
}

// Takes a mode and a style in either order, each at most once, in the same way as
// parse_white_space. "balance" gives {0, 1} and "nowrap" gives {1, 0}.
std::optional<std::pair<std::uint8_t, std::uint8_t>> parse_text_wrap_shorthand(std::string_view text) {
    const std::string f = lower_trimmed(text);
    if (f.empty() || has_var(f)) return std::nullopt;
    std::uint8_t mode = kUnsetKeyword, style = kUnsetKeyword;
    for (auto word : css_syntax::split_unicode_words(f)) {
        if (mode == kUnsetKeyword) {
            mode = parse_text_wrap_mode(word);
            if (mode != kUnsetKeyword) continue;
        }
        if (style == kUnsetKeyword) {
            style = lookup_keyword(word, kWrapStyle);
            if (style != kUnsetKeyword) continue;
        }
        return std::nullopt;
    }
    // The part that was not written falls back to 0, which is wrap or auto, so the shorthand
    // resets the longhand it does not mention.
    return std::pair<std::uint8_t, std::uint8_t>{mode == kUnsetKeyword ? 0 : mode,
                                                 style == kUnsetKeyword ? 0 : style};
}

bool parse_white_space_property(std::string_view value, SpecifiedStyle& s) {
    // 7 and 8 are inherit and initial for white_space, whose own codes run to 6; 2 and 3 are the
    // same pair for text_wrap_mode, whose own codes are 0 and 1.
    return apply_shorthand(value, s,
                           {s.white_space, s.text_wrap_mode, s.white_space_deferred, s.text_wrap_mode_deferred,
                            RevertFlag::WhiteSpaceCollapse, RevertFlag::TextWrapMode, 7, 8, 2, 3},
                           kWhiteSpaceShorthandMarker, parse_white_space);
}

bool parse_text_wrap_property(std::string_view value, SpecifiedStyle& s) {
    // text_wrap_mode is also written by the white-space shorthand and by its own longhand. All
    // three use 2 and 3 for inherit and initial, so a change to one needs the same change in the
    // others.
    return apply_shorthand(value, s,
                           {s.text_wrap_mode, s.text_wrap_style, s.text_wrap_mode_deferred, s.text_wrap_style_deferred,
                            RevertFlag::TextWrapMode, RevertFlag::TextWrapStyle, 2, 3, 5, 6},
                           kTextWrapShorthandMarker, parse_text_wrap_shorthand);
}

bool parse_white_space_collapse_property(std::string_view value, SpecifiedStyle& s) {
    // Writes the field the white-space shorthand writes, so the later of the two declarations
    // wins. This longhand does not touch text_wrap_mode: "preserve" stores 3 whatever the wrap
    // mode is.
    return deferring_keyword(value, parse_white_space_collapse,
                             {s.white_space, s.white_space_deferred, RevertFlag::WhiteSpaceCollapse, 7, 8}, s);
}

bool parse_text_wrap_mode_property(std::string_view value, SpecifiedStyle& s) {
    return deferring_keyword(value, parse_text_wrap_mode,
                             {s.text_wrap_mode, s.text_wrap_mode_deferred, RevertFlag::TextWrapMode, 2, 3}, s);
}

bool parse_text_wrap_style_property(std::string_view value, SpecifiedStyle& s) {
    return deferring_keyword(value, parse_text_wrap_style,
                             {s.text_wrap_style, s.text_wrap_style_deferred, RevertFlag::TextWrapStyle, 5, 6}, s);
}

// ---- breaking and hyphenation

std::uint8_t parse_hyphens(std::string_view text) {
    static constexpr KeywordCode k[] = {{"none", 0}, {"manual", 1}, {"auto", 2}};
    return lookup_keyword(lower_trimmed(text), k);
}

std::uint8_t parse_line_break(std::string_view text) {
    static constexpr KeywordCode k[] = {{"auto", 0}, {"loose", 1}, {"normal", 2}, {"strict", 3}, {"anywhere", 4}};
    return lookup_keyword(lower_trimmed(text), k);
}

bool parse_word_break_property(std::string_view value, SpecifiedStyle& s) {
    static constexpr KeywordCode k[] = {{"normal", 0}, {"break-word", 1}, {"break-all", 2}, {"keep-all", 3}};
    // The lookup runs before keyword_field sees the CSS-wide words; a failed lookup matters only
    // if the value is not one of those either. Inherit is 5 and initial 6 here.
    return keyword_field(value, lookup_keyword(lower_trimmed(value), k), 5, 6, s.word_break, RevertFlag::WordBreak, s);
}

bool parse_overflow_wrap_property(std::string_view value, SpecifiedStyle& s) {
    static constexpr KeywordCode k[] = {{"normal", 0}, {"break-word", 1}, {"anywhere", 2}};
    return keyword_field(value, lookup_keyword(lower_trimmed(value), k), 3, 4, s.overflow_wrap, RevertFlag::WordWrap, s);
}

bool parse_line_break_property(std::string_view value, SpecifiedStyle& s) {
    return deferring_keyword(value, parse_line_break,
                             {s.line_break, s.line_break_deferred, RevertFlag::LineBreak, 5, 6}, s);
}

bool parse_hyphens_property(std::string_view value, SpecifiedStyle& s) {
    return deferring_keyword(value, parse_hyphens, {s.hyphens, s.hyphens_deferred, RevertFlag::Hyphens, 3, 4}, s);
}

// Follows the same steps as deferring_keyword, but the result is a record that may hold a string,
// so an empty optional takes the place of kUnsetKeyword.
bool parse_hyphenate_character_property(std::string_view value, SpecifiedStyle& s) {
    const std::string_view trimmed = trim_unicode(value);
    // The folded copy serves only to compare keywords and find var(). The string is parsed, and
    // deferred text is stored, from `trimmed`, which keeps the letter case as written.
    const std::string f = css_syntax::ascii_lower(trimmed);
    using K = HyphenateCharacter::Kind;
    std::optional<HyphenateCharacter> v;
    if (f == "revert-layer") {
        s.hyphenate_character.reset();
        s.hyphenate_character_deferred.reset();
        s.set_flag(RevertFlag::HyphenateCharacter, true);
        return true;
    }
    if (is_inherit_like(f)) v = HyphenateCharacter{K::Inherit, {}};
    else if (f == "initial") v = HyphenateCharacter{K::Initial, {}};
    else if (auto a = parse_auto_or_string(trimmed); std::holds_alternative<AutoOrString::Auto>(a.value))
        v = HyphenateCharacter{K::Auto, {}};
    else if (auto text = std::get_if<std::string>(&a.value))
        v = HyphenateCharacter{K::Text, std::move(*text)};
    if (!v) {
        // `v` is empty when the text is neither a keyword, auto nor a string; only var() can still
        // save the declaration.
        if (!has_var(f)) return false;
        s.hyphenate_character.reset();
        s.hyphenate_character_deferred = std::string(trimmed);
        s.set_flag(RevertFlag::HyphenateCharacter, false);
        return true;
    }
    s.hyphenate_character = std::move(*v);
    s.hyphenate_character_deferred.reset();
    s.set_flag(RevertFlag::HyphenateCharacter, false);
    return true;
}

// ---- alignment and indentation

std::uint8_t parse_text_justify(std::string_view text) {
    // inter-character and distribute share code 3, as CSS Text treats distribute as another name
    // for inter-character.
    static constexpr KeywordCode k[] = {
        {"auto", 0}, {"none", 1}, {"inter-word", 2}, {"inter-character", 3}, {"distribute", 3}};
    return lookup_keyword(lower_trimmed(text), k);
}

std::uint8_t parse_text_align_last(std::string_view text) {
    static constexpr KeywordCode k[] = {{"auto", 0},   {"start", 1},   {"end", 2},          {"left", 3},
                                        {"center", 4}, {"right", 5},   {"justify", 6},      {"match-parent", 1}};
    return lookup_keyword(lower_trimmed(text), k);
}

// Has no var() path: a value outside the table is rejected and the earlier alignment stays.
bool parse_text_align_property(std::string_view value, SpecifiedStyle& s) {
    const std::string f = lower_trimmed(value);
    if (f == "revert-layer") {
        s.text_align = kUnsetKeyword;
        s.set_flag(RevertFlag::TextAlign, true);
        return true;
    }
    // The CSS-wide words sit in the table and share codes with ordinary values: inherit and unset
    // act as match-parent (2), initial and revert as start (0). After storing, they can no longer
    // be told apart.
    static constexpr KeywordCode k[] = {{"start", 0},   {"end", 1},     {"match-parent", 2}, {"left", 3},
                                        {"center", 4},  {"right", 5},   {"justify", 6},      {"justify-all", 7},
                                        {"inherit", 2}, {"unset", 2},   {"initial", 0},      {"revert", 0}};
    const std::uint8_t code = lookup_keyword(f, k);
    if (code == kUnsetKeyword) return false;
    s.text_align = code;
    s.set_flag(RevertFlag::TextAlign, false);
    return true;
}

bool parse_text_align_last_property(std::string_view value, SpecifiedStyle& s) {
    const std::string f = lower_trimmed(value);
    std::uint8_t code;
    // The keyword codes end at 6, so 7 stands for inherit and 8 for initial. revert goes with
    // initial here, which is why is_inherit_like is not used.
    if (f == "unset" || f == "inherit") code = 7;
    else if (f == "revert" || f == "initial") code = 8;
    else if (f == "revert-layer") {
        s.text_align_last = kUnsetKeyword;
        s.set_flag(RevertFlag::TextAlignLast, true);
        return true;
    } else code = parse_text_align_last(f);
    if (code == kUnsetKeyword) return false;
    s.text_align_last = code;
    s.set_flag(RevertFlag::TextAlignLast, false);
    return true;
}

bool parse_text_justify_property(std::string_view value, SpecifiedStyle& s) {
    return deferring_keyword(value, parse_text_justify,
                             {s.text_justify, s.text_justify_deferred, RevertFlag::TextJustify, 4, 5}, s);
}

// Accepts one length or percentage plus the optional words hanging and each-line, in any order.
// "2em hanging" gives the length 2em with `hanging` true and `each_line` false.
std::optional<TextIndent> parse_text_indent(std::string_view text) {
    const auto comps = css_syntax::split_css_components(text);
    if (comps.empty()) return std::nullopt;
    // A CSS-wide keyword is valid only as the whole value, so it is handled here and refused in
    // the loop below.
    if (comps.size() == 1) {
        const std::string f = lower_trimmed(comps[0]);
        if (is_inherit_like(f)) return TextIndent{CssLength{CssLength::Inherit{}}, false, false};
        if (f == "initial") return TextIndent{CssLength{CssLength::Initial{}}, false, false};
    }
    TextIndent out;
    bool have_length = false;
    for (const auto& c : comps) {
        const std::string f = lower_trimmed(c);
        if (is_css_wide_keyword(f)) return std::nullopt;
        // A repeated "hanging" fails this test, falls through to the length code and is refused
        // there, so duplicates need no check of their own. each-line works the same way.
        if (f == "hanging" && !out.hanging) {
            out.hanging = true;
            continue;
        }
        if (f == "each-line" && !out.each_line) {
            out.each_line = true;
            continue;
        }
        // A second component that is not a keyword is an error, even if it is a valid length.
        if (have_length) return std::nullopt;
        auto l = parse_length_or_percentage(f);
        if (!l) return std::nullopt;
        out.length = std::move(*l);
        have_length = true;
    }
    // The length is required: "hanging" alone is rejected.
    if (!have_length) return std::nullopt;
    return out;
}

bool parse_text_indent_property(std::string_view value, SpecifiedStyle& s) {
    // Tested before parsing because revert-layer leaves no value to store, only the flag.
    if (is_revert_layer(value)) {
        s.text_indent.reset();
        s.set_flag(RevertFlag::TextIndent, true);
        return true;
    }
    auto v = parse_text_indent(value);
    if (!v) return false;
    s.text_indent = std::move(*v);
    s.set_flag(RevertFlag::TextIndent, false);
    return true;
}

// ---- spacing, tab size, text-transform

bool parse_spacing_property(std::string_view name, std::string_view value, SpecifiedStyle& s) {
    // Any name other than letter-spacing is handled as word-spacing, so the caller must pass only
    // these two.
    const bool letter = name == "letter-spacing";
    auto& field = letter ? s.letter_spacing : s.word_spacing;
    const RevertFlag flag = letter ? RevertFlag::LetterSpacing : RevertFlag::WordSpacing;
    if (is_revert_layer(value)) {
        field.reset();
        s.set_flag(flag, true);
        return true;
    }
    const std::string f = lower_trimmed(value);
    // normal is stored as a zero length, so it cannot be told from an explicit 0 afterwards. unset
    // goes with inherit and revert with initial. No sign check is made here.
    std::optional<CssLength> v;
    if (f == "unset" || f == "inherit") v = CssLength{CssLength::Inherit{}};
    else if (f == "revert" || f == "initial") v = CssLength{CssLength::Initial{}};
    else if (f.empty()) return false;
    else if (f == "normal") v = CssLength::absolute(core::Pt{});
    else v = parse_length_or_percentage(f);
    if (!v) return false;
    field = std::move(*v);
    s.set_flag(flag, false);
    return true;
}

// Gives a number of spaces or a length, neither negative. Keywords are tried first, then a bare
// number, then a length.
std::optional<TabSizeValue> parse_tab_size(std::string_view text) {
    const std::string f = lower_trimmed(text);
    if (f.empty()) return std::nullopt;
    using K = TabSizeValue::Kind;
    if (is_inherit_like(f)) return TabSizeValue{K::Inherit, {}, 0};
    if (f == "initial") return TabSizeValue{K::Initial, {}, 0};
    // Numbers must come before lengths: "4" is a count, and "0" becomes the number 0 rather than a
    // zero length.
    if (auto n = parse_decimal(f)) {
        const float v = float(*n);
        // A bad number ends the parse; it is not tried again as a length.
        if (!std::isfinite(v) || v < 0) return std::nullopt;
        return TabSizeValue{K::Number, {}, v};
    }
    auto l = parse_length_or_percentage(f);
    if (!l) return std::nullopt;
    // Stays false for a length kind without a branch below, which is how a plain percentage is
    // refused. In a calc() every term must be non-negative by itself, so a sum with a negative em
    // part is rejected even where its absolute part would outweigh it. For a clamped length only
    // the lower bound is tested, and it must exist.
    bool ok = false;
    if (auto a = l->get_if<CssLength::Absolute>()) ok = a->value >= core::Pt{};
    else if (auto e = l->get_if<CssLength::Em>()) ok = e->value >= 0;
    else if (auto r = l->get_if<CssLength::Rem>()) ok = r->value >= 0;
    else if (auto c = l->get_if<CssLength::Calc>())
        ok = c->value.abs >= core::Pt{} && c->value.percent == 0 && c->value.em >= 0 && c->value.rem >= 0;
    else if (auto cl = l->get_if<CssLength::Clamped>())
        ok = cl->value.min && *cl->value.min >= core::Pt{} && cl->value.min_parts.percent >= 0 &&
             cl->value.min_parts.em >= 0 && cl->value.min_parts.rem >= 0;
    else if (auto fr = l->get_if<CssLength::FontRelative>()) {
        const auto& v = fr->value;
        ok = v.base.abs >= core::Pt{} && v.base.percent == 0 && v.base.em >= 0 && v.base.rem >= 0 && v.ex >= 0 &&
             v.ch >= 0 && v.cap >= 0 && v.lh >= 0 && v.rlh >= 0;
    }
    if (!ok) return std::nullopt;
    return TabSizeValue{K::Length, std::move(*l), 0};
}

bool parse_tab_size_property(std::string_view value, SpecifiedStyle& s) {
    if (is_revert_layer(value)) {
        s.tab_size.reset();
        s.set_flag(RevertFlag::TabSize, true);
        return true;
    }
    auto v = parse_tab_size(value);
    if (!v) return false;
    s.tab_size = std::move(*v);
    s.set_flag(RevertFlag::TabSize, false);
    return true;
}

std::uint8_t parse_text_transform(std::string_view text) {
    static constexpr KeywordCode k[] = {{"none", 0}, {"uppercase", 1}, {"lowercase", 2}, {"capitalize", 3}};
    return lookup_keyword(lower_trimmed(text), k);
}

bool parse_text_transform_property(std::string_view value, SpecifiedStyle& s) {
    const std::string f = lower_trimmed(value);
    std::uint8_t code;
    // The keywords end at 3; 4 stands for inherit and 5 for initial, with revert counted as
    // initial.
    if (f == "unset" || f == "inherit") code = 4;
    else if (f == "revert" || f == "initial") code = 5;
    else if (f == "revert-layer") {
        s.text_transform = kUnsetKeyword;
        s.set_flag(RevertFlag::TextTransform, true);
        return true;
    } else code = parse_text_transform(f);
    if (code == kUnsetKeyword) return false;
    s.text_transform = code;
    s.set_flag(RevertFlag::TextTransform, false);
    return true;
}

// ---- bidi and writing modes

bool parse_unicode_bidi_property(std::string_view value, SpecifiedStyle& s) {
    // unset shares code 7 with initial rather than going with inherit, because unicode-bidi is not
    // an inherited property.
    static constexpr KeywordCode k[] = {{"normal", 0},   {"embed", 1},           {"isolate", 2}, {"bidi-override", 3},
                                        {"isolate-override", 4}, {"plaintext", 5}, {"inherit", 6}, {"unset", 7},
                                        {"revert", 7},   {"initial", 7}};
    const std::string f = lower_trimmed(value);
    if (f == "revert-layer") {
        s.unicode_bidi = kUnsetKeyword;
        s.set_flag(RevertFlag::UnicodeBidi, true);
        return true;
    }
    const std::uint8_t code = lookup_keyword(f, k);
    if (code == kUnsetKeyword) return false;
    s.unicode_bidi = code;
    s.set_flag(RevertFlag::UnicodeBidi, false);
    return true;
}

bool parse_writing_mode_property(std::string_view value, SpecifiedStyle& s) {
    // Older names such as lr-tb and tb-rl share the code of a current value, so the stored code
    // does not show which spelling was used.
    static constexpr KeywordCode k[] = {
        {"horizontal-tb", 0}, {"lr", 0}, {"rl", 0}, {"lr-tb", 0}, {"vertical-rl", 1}, {"tb-rl", 1},
        {"vertical-lr", 2},   {"tb", 2}, {"tb-lr", 2}, {"sideways-rl", 3}, {"sideways-lr", 4}, {"inherit", 5},
        {"unset", 6},         {"revert", 6}, {"initial", 6}};
    const std::string f = lower_trimmed(value);
    if (f == "revert-layer") {
        s.writing_mode = kUnsetKeyword;
        s.set_flag(RevertFlag::WritingMode, true);
        return true;
    }
    const std::uint8_t code = lookup_keyword(f, k);
    // A value outside the table stores nothing, so it reports rejected (the audit of declarations without effect
    // then sees it).
    if (code == kUnsetKeyword) return false;
    s.writing_mode = code;
    s.set_flag(RevertFlag::WritingMode, false);
    return true;
}

bool parse_text_orientation_property(std::string_view value, SpecifiedStyle& s) {
    // sideways-right is an older name for sideways and gets the same code. Here unset pairs with
    // inherit (3) and revert with initial (4).
    static constexpr KeywordCode k[] = {{"mixed", 0},    {"upright", 1}, {"sideways", 2}, {"sideways-right", 2},
                                        {"unset", 3},    {"inherit", 3}, {"revert", 4},   {"initial", 4}};
    const std::string f = lower_trimmed(value);
    if (f == "revert-layer") {
        s.text_orientation = kUnsetKeyword;
        s.set_flag(RevertFlag::TextOrientation, true);
        return true;
    }
    const std::uint8_t code = lookup_keyword(f, k);
    if (code == kUnsetKeyword) return false;
    s.text_orientation = code;
    s.set_flag(RevertFlag::TextOrientation, false);
    return true;
}

// ---- vertical alignment and underline offset

std::optional<VerticalAlign> parse_vertical_align(std::string_view text) {
    // Returns an empty optional both for inherit and for text that does not read. A caller that
    // has to accept inherit must test for it beforehand, as parse_vertical_align_property does.
    const std::string f = lower_trimmed(text);
    using K = VerticalAlign::Kind;
    // vertical-align is not inherited, so unset means its initial value, baseline, the same as
    // initial.
    static constexpr std::pair<std::string_view, K> kKeywords[] = {
        {"baseline", K::Baseline}, {"sub", K::Sub},     {"super", K::Super},        {"text-top", K::TextTop},
        {"top", K::Top},           {"middle", K::Middle}, {"text-bottom", K::TextBottom}, {"bottom", K::Bottom},
        {"unset", K::Baseline},    {"revert", K::Baseline}, {"initial", K::Baseline}};
    for (auto [word, kind] : kKeywords)
        if (f == word) return VerticalAlign{kind, {}};
    if (f == "inherit") return std::nullopt;
    auto l = parse_length_or_zero(f);
    if (!l) return std::nullopt;
    return VerticalAlign{K::Length, std::move(*l)};
}

bool parse_vertical_align_property(std::string_view value, SpecifiedStyle& s) {
    const std::string f = lower_trimmed(value);
    if (f == "inherit") {
        // Carried as an inherit length: the computed step takes the parent's value (table rows and cells inherit
        // their row group's alignment this way).
        s.vertical_align = VerticalAlign{VerticalAlign::Kind::Length, CssLength{CssLength::Inherit{}}};
        s.vertical_align_deferred.reset();
        s.set_flag(RevertFlag::VerticalAlign, false);
        return true;
    }
    // Both the value and the deferred text are cleared, so the flag is the only thing left from
    // this declaration.
    if (f == "revert-layer") {
        s.vertical_align.reset();
        s.vertical_align_deferred.reset();
        s.set_flag(RevertFlag::VerticalAlign, true);
        return true;
    }
    if (auto v = parse_vertical_align(f)) {
        s.vertical_align = std::move(*v);
        s.vertical_align_deferred.reset();
        s.set_flag(RevertFlag::VerticalAlign, false);
        return true;
    }
    // The last resort, after keywords and lengths have failed; without var() the style stays as it
    // was.
    if (!has_var(f)) return false;
    s.vertical_align.reset();
    s.vertical_align_deferred = f;
    s.set_flag(RevertFlag::VerticalAlign, false);
    return true;
}

std::optional<TextUnderlineOffset> parse_text_underline_offset(std::string_view text) {
    const std::string f = lower_trimmed(text);
    using K = TextUnderlineOffset::Kind;
    if (f == "auto") return TextUnderlineOffset{K::Auto, {}};
    auto l = parse_length_or_percentage(f);
    // Only these five length kinds are accepted. Other kinds, such as clamped or font-relative
    // lengths, are refused although parse_length_or_percentage may return them.
    if (!l || !(l->is<CssLength::Absolute>() || l->is<CssLength::Percent>() || l->is<CssLength::Em>() ||
                l->is<CssLength::Rem>() || l->is<CssLength::Calc>()))
        return std::nullopt;
    return TextUnderlineOffset{K::Length, std::move(*l)};
}

bool parse_text_underline_offset_property(std::string_view value, SpecifiedStyle& s) {
    const std::string f = lower_trimmed(value);
    using K = TextUnderlineOffset::Kind;
    std::optional<TextUnderlineOffset> v;
    if (f == "revert-layer") {
        s.text_underline_offset.reset();
        s.text_underline_offset_deferred.reset();
        s.set_flag(RevertFlag::TextUnderlineOffset, true);
        return true;
    }
    // CSS-wide keywords are resolved here because parse_text_underline_offset knows only auto and
    // lengths.
    if (is_inherit_like(f)) v = TextUnderlineOffset{K::Inherit, {}};
    else if (f == "initial") v = TextUnderlineOffset{K::Initial, {}};
    else v = parse_text_underline_offset(f);
    if (!v) {
        if (!has_var(f)) return false;
        s.text_underline_offset.reset();
        s.text_underline_offset_deferred = f;
        s.set_flag(RevertFlag::TextUnderlineOffset, false);
        return true;
    }
    s.text_underline_offset = std::move(*v);
    s.text_underline_offset_deferred.reset();
    s.set_flag(RevertFlag::TextUnderlineOffset, false);
    return true;
}

// ---- quotes

std::optional<QuotesValue> parse_quotes(std::string_view text) {
    // Works on tokens rather than folded text, so the quote strings keep their letter case; only a
    // lone identifier is lowercased for comparison.
    auto tokens = css_syntax::tokenize_value_components(text);
    if (!tokens || tokens->empty()) return std::nullopt;
    using K = QuotesValue::Kind;
    if (tokens->size() == 1 && (*tokens)[0].is_ident()) {
        const std::string f = css_syntax::ascii_lower((*tokens)[0].text);
        // none is stored as Pairs with an empty list, so code reading Pairs must expect no
        // entries.
        if (f == "none") return QuotesValue{K::Pairs, {}};
        // revert-layer simply becomes auto here; this function has no style in which to set a
        // revert flag.
        if (f == "auto" || f == "initial" || f == "revert" || f == "revert-layer") return QuotesValue{K::Auto, {}};
        if (f == "unset" || f == "inherit" || f == "match-parent") return QuotesValue{K::Inherit, {}};
        return std::nullopt;
    }
    // Strings come as open and close pairs, one pair per nesting level, so three strings are
    // rejected. This also catches a single string, which the identifier branch above lets through.
    if (tokens->size() % 2 != 0) return std::nullopt;
    QuotesValue out{K::Pairs, {}};
    for (std::size_t i = 0; i < tokens->size(); i += 2) {
        // One token that is not a string rejects the whole list, so keywords cannot be mixed with
        // pairs.
        if (!(*tokens)[i].is_string() || !(*tokens)[i + 1].is_string()) return std::nullopt;
        out.pairs.emplace_back((*tokens)[i].text, (*tokens)[i + 1].text);
    }
    return out;
}

}  // namespace quirewell::style
