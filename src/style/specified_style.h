#pragma once

// SpecifiedStyle: the declarations of one rule after property parsing.
//
// TODO: property parsing lands as its own piece of the style library; until then this record holds the slots the
// CSS-syntax layer fills itself (content, counters, list style, mask lists) and keeps every other accepted
// declaration as (lower-cased name, value) text, so the stylesheet, @supports and the cascade can already tell a
// rule that sets something from one that sets nothing. The typed fields replace `other` when that lands.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "css_native/css_rules.h"
#include "style/content_values.h"
#include "style/list_style.h"

namespace quirewell::style {

// CSS-wide markers a slot can hold besides a value.
enum class WideMarker : std::uint8_t { Inherit, Initial };

struct ListStyleImage {
    enum class Kind : std::uint8_t { None, Url, Gradient };
    Kind kind = Kind::None;
    std::string text;  // the URL, or the gradient's source text until image values are parsed here
    friend bool operator==(const ListStyleImage&, const ListStyleImage&) = default;
};

template <typename T>
struct Slot {
    std::optional<T> value;
    std::optional<WideMarker> marker;
    bool revert_layer = false;
    bool is_set() const { return value || marker || revert_layer; }
};

struct SpecifiedStyle {
    std::optional<ContentValue> content;
    std::optional<std::vector<CounterEntry>> counter_reset;
    std::optional<std::vector<CounterEntry>> counter_increment;
    std::optional<std::vector<CounterEntry>> counter_set;
    std::optional<std::vector<std::uint8_t>> mask_origin;                    // 0 border-box, 1 padding, 2 content
    std::optional<std::vector<std::array<std::uint8_t, 2>>> mask_repeat;     // horizontal, vertical
    Slot<ListStyleType> list_style_type;
    Slot<ListStyleImage> list_style_image;
    Slot<ListStylePosition> list_style_position;
    std::vector<std::pair<std::string, std::string>> other;  // see the TODO above

    // True when no slot has been set since the record was created.
    bool is_empty() const;
};

// Applies one declaration to `style` when its property and value are accepted; otherwise leaves it alone.
void parse_property_value_text(const css_native::CssDeclaration& declaration, SpecifiedStyle& style);

// The normal and the important declarations of a list, each applied in list order.
std::pair<SpecifiedStyle, SpecifiedStyle> apply_declaration_text(const std::vector<css_native::CssDeclaration>& list);

// Mask layer lists: a non-empty list replaces the style's list and the declaration is accepted.
bool apply_mask_origin_list(std::string_view value, SpecifiedStyle& style);
bool apply_mask_repeat_list(std::string_view value, SpecifiedStyle& style);

}  // namespace quirewell::style
