/*
 * Turns the text of list-style-type, list-style-position, list-style-image and their shorthand
 * into typed values. Text is split into components, and type_from_component reads one of them as a
 * marker type, so the longhand, the counter() argument and the shorthand agree on what a type is.
 * The position, image and shorthand parsers write into slots of the caller's SpecifiedStyle, where
 * a slot holds a value, a marker for a CSS-wide keyword and a revert-layer flag. They judge the
 * whole input before the first write, so a refusal needs no undoing.
 */
#include "style/list_style.h"

#include <utility>

#include "css_syntax/css_scan.h"
#include "css_syntax/value_tokens.h"
#include "style/content_values.h"
#include "style/specified_style.h"

namespace quirewell::style {

using css_syntax::ascii_lower;
using css_syntax::tokenize_value_components;
using css_syntax::trim_unicode;
using css_syntax::ValueComponent;

namespace {

// Expects lower-cased text, because names are compared exactly. Several spellings share a kind:
// khmer gives Cambodian and lower-latin gives LowerAlpha, so the spelling cannot be recovered from
// the kind.
std::optional<ListStyleKind> keyword_kind(std::string_view lower) {
    static constexpr std::pair<std::string_view, ListStyleKind> kKeywords[] = {
        {"none", ListStyleKind::None}, {"disc", ListStyleKind::Disc}, {"circle", ListStyleKind::Circle},
        {"square", ListStyleKind::Square}, {"decimal", ListStyleKind::Decimal},
        {"decimal-leading-zero", ListStyleKind::DecimalLeadingZero}, {"arabic-indic", ListStyleKind::ArabicIndic},
        {"armenian", ListStyleKind::Armenian}, {"upper-armenian", ListStyleKind::Armenian},
        {"bengali", ListStyleKind::Bengali}, {"cambodian", ListStyleKind::Cambodian},
        {"khmer", ListStyleKind::Cambodian},
        {"cjk-decimal", ListStyleKind::CjkDecimal}, {"cjk-earthly-branch", ListStyleKind::CjkEarthlyBranch},
        {"cjk-heavenly-stem", ListStyleKind::CjkHeavenlyStem}, {"devanagari", ListStyleKind::Devanagari},
        {"ethiopic-numeric", ListStyleKind::EthiopicNumeric}, {"georgian", ListStyleKind::Georgian},
        {"gujarati", ListStyleKind::Gujarati}, {"gurmukhi", ListStyleKind::Gurmukhi}, {"hebrew", ListStyleKind::Hebrew},
        {"japanese-informal", ListStyleKind::JapaneseInformal}, {"japanese-formal", ListStyleKind::JapaneseFormal},
        {"kannada", ListStyleKind::Kannada}, {"korean-hangul-formal", ListStyleKind::KoreanHangulFormal},
        {"korean-hanja-informal", ListStyleKind::KoreanHanjaInformal},
        {"korean-hanja-formal", ListStyleKind::KoreanHanjaFormal}, {"lao", ListStyleKind::Lao},
        {"lower-armenian", ListStyleKind::LowerArmenian}, {"malayalam", ListStyleKind::Malayalam},
        {"mongolian", ListStyleKind::Mongolian}, {"myanmar", ListStyleKind::Myanmar}, {"oriya", ListStyleKind::Oriya},
        {"persian", ListStyleKind::Persian}, {"simp-chinese-informal", ListStyleKind::SimpChineseInformal},
        {"simp-chinese-formal", ListStyleKind::SimpChineseFormal}, {"tamil", ListStyleKind::Tamil},
        {"telugu", ListStyleKind::Telugu}, {"thai", ListStyleKind::Thai}, {"tibetan", ListStyleKind::Tibetan},
        {"trad-chinese-informal", ListStyleKind::TradChineseInformal},
        {"cjk-ideographic", ListStyleKind::TradChineseInformal},
        {"trad-chinese-formal", ListStyleKind::TradChineseFormal}, {"lower-roman", ListStyleKind::LowerRoman},
        {"upper-roman", ListStyleKind::UpperRoman}, {"lower-alpha", ListStyleKind::LowerAlpha},
        {"lower-latin", ListStyleKind::LowerAlpha}, {"upper-alpha", ListStyleKind::UpperAlpha},
        {"upper-latin", ListStyleKind::UpperAlpha}, {"lower-greek", ListStyleKind::LowerGreek},
        {"hiragana", ListStyleKind::Hiragana}, {"hiragana-iroha", ListStyleKind::HiraganaIroha},
        {"katakana", ListStyleKind::Katakana}, {"katakana-iroha", ListStyleKind::KatakanaIroha},
        {"disclosure-open", ListStyleKind::DisclosureOpen}, {"disclosure-closed", ListStyleKind::DisclosureClosed},
    };
    for (auto [name, kind] : kKeywords)
        if (name == lower) return kind;
    // No match is not yet an error: type_from_component then tries the identifier as a custom
    // counter style name.
    return std::nullopt;
}

// Nothing means that the component is no valid marker type. Built-in keywords are tried first, so
// a custom counter style cannot be reached here under a built-in name such as disc.
std::optional<ListStyleType> type_from_component(const ValueComponent& c) {
    if (c.is_ident()) {
        if (auto kind = keyword_kind(ascii_lower(c.text))) return ListStyleType{*kind, {}, {}};
        if (!is_counter_name_allowed(c.text)) return std::nullopt;
        // The name keeps its written case, while keywords match in any case.
        return ListStyleType{ListStyleKind::CustomCounterStyleName, c.text, {}};
    }
    if (c.is_string()) return ListStyleType{ListStyleKind::CustomString, c.text, {}};
    if (c.is_function() && ascii_lower(c.text) == "symbols") {
        auto symbols = parse_symbols_arguments(c.args);
        if (!symbols) return std::nullopt;
        return ListStyleType{ListStyleKind::AnonymousSymbols, {}, std::move(*symbols)};
    }
    return std::nullopt;
}

// Tests the suffix only, so linear-gradient and repeating-radial-gradient pass without a list of
// names; the arguments are not looked at.
bool is_gradient_name(std::string_view name) {
    const std::string lower = ascii_lower(name);
    return lower.size() >= 8 && lower.ends_with("gradient");
}

}  // namespace

// Exactly one component is accepted: "disc" reads, "disc circle" does not.
std::optional<ListStyleType> parse_list_style_type(std::string_view value) {
    auto comps = tokenize_value_components(value);
    if (!comps || comps->size() != 1) return std::nullopt;
    return type_from_component((*comps)[0]);
}

// Reads an optional system name followed by one or more strings. Without a name the default system
// of the struct stands, so symbols("*" "+") gives a Symbolic style with two symbols.
std::optional<AnonymousListStyleSymbols> parse_symbols_arguments(std::string_view args) {
    auto comps = tokenize_value_components(args);
    if (!comps) return std::nullopt;
    AnonymousListStyleSymbols out;
    std::size_t i = 0;
    if (!comps->empty() && (*comps)[0].is_ident() && !(*comps)[0].text.empty()) {
        static constexpr std::pair<std::string_view, CounterSystem> kSystems[] = {
            {"cyclic", CounterSystem::Cyclic}, {"numeric", CounterSystem::Numeric},
            {"alphabetic", CounterSystem::Alphabetic}, {"symbolic", CounterSystem::Symbolic},
            {"fixed", CounterSystem::Fixed}};
        const std::string lower = ascii_lower((*comps)[0].text);
        for (auto [name, system] : kSystems)
            if (lower == name) {
                out.system = system;
                // Only a recognised system name moves the start past it. An unknown identifier
                // stays at index 0, where the loop below refuses it for not being a string.
                i = 1;
            }
    }
    for (; i < comps->size(); ++i) {
        if (!(*comps)[i].is_string()) return std::nullopt;
        out.symbols.push_back((*comps)[i].text);
    }
    if (out.symbols.empty()) return std::nullopt;
    // A place-value system with a single digit would have base 1, so symbols(numeric "0") is
    // refused while symbols(cyclic "*") is accepted.
    if ((out.system == CounterSystem::Numeric || out.system == CounterSystem::Alphabetic) && out.symbols.size() < 2)
        return std::nullopt;
    return out;
}

// Shares the list-style-type parser, so counter(item, lower-latin) gives the same kind as the
// property would.
std::optional<ListStyleType> parse_counter_style_argument(std::string_view text) {
    text = trim_unicode(text);
    if (text.empty()) return std::nullopt;
    return parse_list_style_type(text);
}

bool parse_list_style_position(std::string_view value, SpecifiedStyle& style) {
    const std::string lower = ascii_lower(trim_unicode(value));
    auto& slot = style.list_style_position;
    if (lower == "revert-layer") {
        // Only the flag is set; the value and marker already in the slot stay.
        slot.revert_layer = true;
        return true;
    }
    if (lower == "outside" || lower == "inside") {
        slot.value = lower == "inside" ? ListStylePosition::Inside : ListStylePosition::Outside;
        // Value and marker exclude each other: the branch that writes one clears the other.
        slot.marker.reset();
    } else if (lower == "inherit" || lower == "unset") {
        slot.value.reset();
        // list-style-position is an inherited property, so unset acts as inherit.
        slot.marker = WideMarker::Inherit;
    } else if (lower == "initial" || lower == "revert") {
        slot.value.reset();
        slot.marker = WideMarker::Initial;
    } else {
        return false;
    }
    return true;
}

bool parse_list_style_image(std::string_view value, SpecifiedStyle& style) {
    const std::string_view trimmed = trim_unicode(value);
    const std::string lower = ascii_lower(trimmed);
    auto& slot = style.list_style_image;
    if (lower == "revert-layer") {
        slot.revert_layer = true;
        return true;
    }
    // none is the initial value of list-style-image, so it shares the Initial marker and needs no
    // image kind of its own.
    if (lower == "none" || lower == "initial" || lower == "revert") {
        slot.value.reset();
        slot.marker = WideMarker::Initial;
        return true;
    }
    if (lower == "inherit" || lower == "unset") {
        slot.value.reset();
        slot.marker = WideMarker::Inherit;
        return true;
    }
    auto comps = tokenize_value_components(trimmed);
    if (!comps || comps->size() != 1 || !(*comps)[0].is_function()) return false;
    const auto& f = (*comps)[0];
    if (ascii_lower(f.text) == "url") {
        // The slot is written only after the URL has been read, so a bad URL leaves an earlier
        // image in place.
        auto url = read_url_argument(f.args);
        if (!url) return false;
        slot.value = ListStyleImage{ListStyleImage::Kind::Url, std::move(*url)};
        slot.marker.reset();
        return true;
    }
    if (is_gradient_name(f.text)) {
        // TODO: image values are parsed by the value-type layer once it lands; until then the gradient is kept as
        // its source text, the form an unparsed gradient takes anyway.
        slot.value = ListStyleImage{ListStyleImage::Kind::Gradient, std::string(trimmed)};
        slot.marker.reset();
        return true;
    }
    return false;
}

// CSS-wide keywords count only as the whole value and then set all three slots. Otherwise
// components are gathered in locals, and the slots are written once the last component has been
// accepted.
bool parse_list_style_shorthand(std::string_view value, SpecifiedStyle& style) {
    const std::string_view trimmed = trim_unicode(value);
    const std::string lower = ascii_lower(trimmed);
    auto& type = style.list_style_type;
    auto& image = style.list_style_image;
    auto& position = style.list_style_position;
    if (lower == "inherit" || lower == "unset") {
        type = {std::nullopt, WideMarker::Inherit, false};
        image = {std::nullopt, WideMarker::Inherit, false};
        position = {std::nullopt, WideMarker::Inherit, false};
        return true;
    }
    if (lower == "initial" || lower == "revert") {
        // The type gets an explicit Disc value, where image and position get the Initial marker.
        type = {ListStyleType{ListStyleKind::Disc, {}, {}}, std::nullopt, false};
        image = {std::nullopt, WideMarker::Initial, false};
        position = {std::nullopt, WideMarker::Initial, false};
        return true;
    }
    if (lower == "revert-layer") {
        type.revert_layer = image.revert_layer = position.revert_layer = true;
        return true;
    }
    auto comps = tokenize_value_components(trimmed);
    if (!comps) return false;
    std::optional<ListStyleType> found_type;
    std::optional<ListStyleImage> found_image;
    bool image_none = false;
    std::optional<ListStylePosition> found_position;
    for (const auto& c : *comps) {
        const std::string name = ascii_lower(c.text);
        // The lower-cased text is computed for strings too, so the is_ident test matters: a quoted
        // "none" is marker text and goes on to the type branch.
        if (c.is_ident() && name == "none") {
            // A type found earlier is kept: "square none" gives Square without an image, while
            // "url(a.png) none" keeps the image and gives the type None.
            if (!found_type) found_type = ListStyleType{ListStyleKind::None, {}, {}};
            if (!found_image && !image_none) image_none = true;
        } else if (c.is_ident() && (name == "inside" || name == "outside")) {
            // inside and outside are taken before identifiers reach the type branch, so the
            // shorthand cannot use either word as a counter style name. A second position refuses
            // the value.
            if (found_position) return false;
            found_position = name == "inside" ? ListStylePosition::Inside : ListStylePosition::Outside;
        } else if (c.is_ident() || c.is_string() || (c.is_function() && name == "symbols")) {
            if (found_type) return false;
            found_type = type_from_component(c);
            if (!found_type) return false;
        } else if (c.is_function() && name == "url") {
            if (found_image || image_none) return false;
            auto url = read_url_argument(c.args);
            if (!url) return false;
            found_image = ListStyleImage{ListStyleImage::Kind::Url, std::move(*url)};
        } else if (c.is_function() && is_gradient_name(c.text)) {
            if (found_image || image_none) return false;
            // Rebuilt from this component, because the whole value may also hold a type or a
            // position that must not end up in the image text.
            found_image = ListStyleImage{ListStyleImage::Kind::Gradient, c.text + "(" + c.args + ")"};
        } else {
            return false;
        }
    }
    // Whole slots are replaced, which also clears markers and revert-layer flags left from before.
    // Omitted parts are reset, so a value of just "inside" gives Disc, no image and Inside.
    type = {found_type ? std::move(found_type) : ListStyleType{ListStyleKind::Disc, {}, {}}, std::nullopt, false};
    if (found_image) image = {std::move(found_image), std::nullopt, false};
    else image = {std::nullopt, WideMarker::Initial, false};  // none
    position = {found_position.value_or(ListStylePosition::Outside), std::nullopt, false};
    return true;
}

}  // namespace quirewell::style
