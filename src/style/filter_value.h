#pragma once

// Filter lists (filter, backdrop-filter): the functions as written, in order, plus the colour-matrix functions
// collapsed into single factors, the blurs summed into one radius and the drop shadows collected. Lengths (blur
// radii, shadow offsets) are resolved to points at parse time against the font sizes the caller gives;
// percentages are refused. url() references keep their letter case; function names and keywords are folded.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/css_length.h"
#include "core/geometry.h"
#include "core/paint_records.h"
#include "core/pt.h"

namespace quirewell::style {

struct FilterDropShadowSpec {
    core::Pt offset_x;
    core::Pt offset_y;
    core::Pt blur_radius;
    core::Color color;                    // black when the current colour is used
    float opacity = 1;                    // 0..1
    bool color_is_current_color = true;  // no explicit colour: the painter uses the box's current colour
    friend bool operator==(const FilterDropShadowSpec&, const FilterDropShadowSpec&) = default;
};

struct FilterOperation {
    struct Saturate { float amount; friend bool operator==(Saturate, Saturate) = default; };
    struct Brightness { float amount; friend bool operator==(Brightness, Brightness) = default; };
    struct Contrast { float amount; friend bool operator==(Contrast, Contrast) = default; };
    struct Invert { float amount; friend bool operator==(Invert, Invert) = default; };
    struct Sepia { float amount; friend bool operator==(Sepia, Sepia) = default; };
    struct HueRotate { float radians; friend bool operator==(HueRotate, HueRotate) = default; };
    struct Opacity { float amount; friend bool operator==(Opacity, Opacity) = default; };
    struct Blur { core::Pt radius; friend bool operator==(Blur, Blur) = default; };
    struct DropShadow {
        FilterDropShadowSpec shadow;
        friend bool operator==(const DropShadow&, const DropShadow&) = default;
    };
    // A compiled SVG filter program; the story fills it from a url() reference, this parser never does.
    struct Svg {
        std::shared_ptr<const core::SvgFilterProgram> program;
        friend bool operator==(const Svg&, const Svg&) = default;  // the same program object
    };
    struct Url {
        std::string reference;
        friend bool operator==(const Url&, const Url&) = default;
    };
    using Value = std::variant<Saturate, Brightness, Contrast, Invert, Sepia, HueRotate, Opacity, Blur, DropShadow,
                               Svg, Url>;
    Value value;
    friend bool operator==(const FilterOperation&, const FilterOperation&) = default;
};

struct PaintFilterSpec {
    float saturate = 1;
    float brightness = 1;
    float contrast = 1;
    float invert = 0;
    float sepia = 0;
    float hue_rotate = 0;  // radians
    float opacity = 1;
    core::Pt blur_radius;
    std::vector<FilterDropShadowSpec> drop_shadows;
    std::vector<FilterOperation> operations;
    // Set by the story when it compiles url() references (never by this parser): the references' filter region
    // and whether their colour functions act on linear-light RGB.
    std::optional<core::FilterRegion> region;
    bool linear_rgb = false;
    friend bool operator==(const PaintFilterSpec&, const PaintFilterSpec&) = default;
};

// "none" (the identity spec) or a list of filter functions and url() references; nothing when any is invalid.
std::optional<PaintFilterSpec> parse_filter_list(std::string_view text, core::Pt font_size, core::Pt root_font_size);

// The argument text of drop-shadow(): two or three lengths and at most one colour, in any order.
std::optional<FilterDropShadowSpec> parse_drop_shadow_arguments(std::string_view text, core::Pt font_size,
                                                                core::Pt root_font_size);

// A length without percentage, resolved to points; nothing for percentages and unresolvable variants.
std::optional<core::Pt> resolve_filter_length(const core::CssLength& length, core::Pt font_size,
                                              core::Pt root_font_size);

}  // namespace quirewell::style
