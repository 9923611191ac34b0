#include "style/specified_style.h"

#include <algorithm>
#include <array>

#include "css_native/css_scan.h"
#include "css_native/value_tokens.h"

namespace quirewell::style {

using css_native::ascii_lower;
using css_native::trim_unicode;

bool SpecifiedStyle::is_empty() const {
    return !content && !counter_reset && !counter_increment && !counter_set && !mask_origin && !mask_repeat &&
           !list_style_type.is_set() && !list_style_image.is_set() && !list_style_position.is_set() && other.empty();
}

namespace {

// Property names the engine accepts. TODO: replaced by the property parser's own dispatch table when it lands;
// until then a declaration of a listed property with a non-empty value counts as stored.
constexpr std::string_view kKnownProperties[] = {
    "align-content", "align-items", "align-self", "aspect-ratio", "background", "background-clip",
    "background-color", "background-image", "background-origin", "background-position", "background-repeat",
    "background-size", "block-size", "border", "border-bottom", "border-bottom-color", "border-bottom-left-radius",
    "border-bottom-right-radius", "border-bottom-style", "border-bottom-width", "border-collapse", "border-color",
    "border-left", "border-left-color", "border-left-style", "border-left-width", "border-radius", "border-right",
    "border-right-color", "border-right-style", "border-right-width", "border-spacing", "border-style", "border-top",
    "border-top-color", "border-top-left-radius", "border-top-right-radius", "border-top-style", "border-top-width",
    "border-width", "bottom", "box-decoration-break", "box-shadow", "box-sizing", "break-after", "break-before",
    "break-inside", "caption-side", "clear", "clip-path", "color", "column-count", "column-gap", "column-rule",
    "column-span", "column-width", "columns", "direction", "display", "filter", "flex", "flex-basis",
    "flex-direction", "flex-flow", "flex-grow", "flex-shrink", "flex-wrap", "float", "font", "font-family",
    "font-feature-settings", "font-kerning", "font-size", "font-stretch", "font-style", "font-variant",
    "font-variant-numeric", "font-weight", "gap", "grid", "grid-area", "grid-column", "grid-row",
    "grid-template-areas", "grid-template-columns", "grid-template-rows", "height", "hyphens", "inline-size",
    "inset", "justify-content", "justify-items", "justify-self", "left", "letter-spacing", "line-height",
    "margin", "margin-block", "margin-block-end", "margin-block-start", "margin-bottom", "margin-inline",
    "margin-inline-end", "margin-inline-start", "margin-left", "margin-right", "margin-top", "mask-image",
    "max-block-size", "max-height", "max-inline-size", "max-width", "min-block-size", "min-height",
    "min-inline-size", "min-width", "object-fit", "object-position", "opacity", "orphans", "outline",
    "outline-color", "outline-offset", "outline-style", "outline-width", "overflow", "overflow-wrap", "overflow-x",
    "overflow-y", "padding", "padding-block", "padding-bottom", "padding-inline", "padding-inline-end",
    "padding-inline-start", "padding-left", "padding-right", "padding-top", "page", "page-break-after",
    "page-break-before", "page-break-inside", "position", "quotes", "right", "row-gap", "string-set",
    "tab-size", "table-layout", "text-align", "text-align-last", "text-decoration", "text-decoration-color",
    "text-decoration-line", "text-decoration-style", "text-indent", "text-overflow", "text-shadow",
    "text-transform", "top", "transform", "transform-origin", "unicode-bidi", "vertical-align", "visibility",
    "white-space", "widows", "width", "word-break", "word-spacing", "word-wrap", "writing-mode", "z-index",
    "float-reference", "footnote-display", "footnote-policy", "bookmark-label", "bookmark-level", "bookmark-state",
};

bool is_known_property(std::string_view lower) {
    return std::find(std::begin(kKnownProperties), std::end(kKnownProperties), lower) != std::end(kKnownProperties);
}

std::vector<std::uint8_t> parse_box_keyword_list(std::string_view value) {
    std::vector<std::uint8_t> out;
    for (const auto& piece : css_native::split_top_level_commas(value)) {
        const std::string lower = ascii_lower(piece);
        if (lower == "border-box") out.push_back(0);
        else if (lower == "padding-box") out.push_back(1);
        else if (lower == "content-box") out.push_back(2);
    }
    return out;
}

// One repeat value per comma-separated item: 0 repeat, 1 no-repeat, 2 space, 3 round.
std::vector<std::array<std::uint8_t, 2>> parse_background_repeat_list(std::string_view value) {
    auto word = [](std::string_view w) -> std::optional<std::uint8_t> {
        if (w == "repeat") return 0;
        if (w == "no-repeat") return 1;
        if (w == "space") return 2;
        if (w == "round") return 3;
        return std::nullopt;
    };
    std::vector<std::array<std::uint8_t, 2>> out;
    for (const auto& piece : css_native::split_top_level_commas(value)) {
        const auto words = css_native::split_css_components(ascii_lower(piece));
        if (words.size() == 1) {
            if (words[0] == "repeat-x") out.push_back({0, 1});
            else if (words[0] == "repeat-y") out.push_back({1, 0});
            else if (auto w = word(words[0])) out.push_back({*w, *w});
        } else if (words.size() == 2) {
            auto h = word(words[0]);
            auto v = word(words[1]);
            if (h && v) out.push_back({*h, *v});
        }
    }
    return out;
}

}  // namespace

bool apply_mask_origin_list(std::string_view value, SpecifiedStyle& style) {
    auto list = parse_box_keyword_list(value);
    if (list.empty()) return false;
    style.mask_origin = std::move(list);
    return true;
}

bool apply_mask_repeat_list(std::string_view value, SpecifiedStyle& style) {
    auto list = parse_background_repeat_list(value);
    if (list.empty()) return false;
    style.mask_repeat = std::move(list);
    return true;
}

void parse_property_value_text(const css_native::CssDeclaration& declaration, SpecifiedStyle& style) {
    const std::string name = ascii_lower(trim_unicode(declaration.name));
    const std::string_view value = trim_unicode(declaration.value);
    if (value.empty()) return;
    if (name == "content") {
        if (auto content = parse_content_property(value)) style.content = std::move(*content);
        return;
    }
    if (name == "counter-reset" || name == "counter-increment" || name == "counter-set") {
        parse_counter_reset_increment(name, value, style);
        return;
    }
    if (name == "list-style") { parse_list_style_shorthand(value, style); return; }
    if (name == "list-style-position") { parse_list_style_position(value, style); return; }
    if (name == "list-style-image") { parse_list_style_image(value, style); return; }
    if (name == "list-style-type") {
        const std::string lower = ascii_lower(value);
        if (lower == "inherit" || lower == "unset") {
            style.list_style_type = {std::nullopt, WideMarker::Inherit, false};
        } else if (lower == "initial" || lower == "revert") {
            style.list_style_type = {ListStyleType{ListStyleKind::Disc, {}, {}}, std::nullopt, false};
        } else if (lower == "revert-layer") {
            style.list_style_type.revert_layer = true;
        } else if (auto type = parse_list_style_type(value)) {
            style.list_style_type = {std::move(*type), std::nullopt, false};
        }
        return;
    }
    if (name == "mask-origin" || name == "-webkit-mask-origin") { apply_mask_origin_list(value, style); return; }
    if (name == "mask-repeat" || name == "-webkit-mask-repeat") { apply_mask_repeat_list(value, style); return; }
    // Custom properties keep their name as written; everything else is compared lower-cased.
    if (name.size() >= 2 && name.starts_with("--")) {
        style.other.emplace_back(std::string(trim_unicode(declaration.name)), std::string(value));
        return;
    }
    if (is_known_property(name)) style.other.emplace_back(name, std::string(value));
}

std::pair<SpecifiedStyle, SpecifiedStyle> apply_declaration_text(const std::vector<css_native::CssDeclaration>& list) {
    std::pair<SpecifiedStyle, SpecifiedStyle> out;
    for (const auto& d : list) parse_property_value_text(d, d.important ? out.second : out.first);
    return out;
}

}  // namespace quirewell::style
