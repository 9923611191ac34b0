#pragma once

// The resolved presentation style of one SVG element. It is copied whole from parent to child (every field is
// inherited: paints, opacities and markers included) and changed only by the element's own attributes, matching
// style rules and style attribute. The SVG compiler fills it; it lives beside the XML parser the SVG documents are
// read with so that lower modules can name it.
//
// Lengths are user units of the element (the path-node step scales stroke width and dashes into document space
// when it stores a copy). Opacity fields are products of every factor met on the way down, never above 1.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "core/paint_records.h"
#include "core/text_style.h"

namespace quirewell::xml {

// A fill or a stroke: a colour, a paint-server id (without "#"), or neither (paints nothing). The readers never
// set both.
struct Paint {
    std::optional<core::Color> color;
    std::optional<std::string> gradient_id;
    bool paints() const { return color.has_value() || gradient_id.has_value(); }
    friend bool operator==(const Paint&, const Paint&) = default;
};

enum class TextAnchor : std::uint8_t { Start = 0, Middle = 1, End = 2 };

// The baseline a text run's y names (dominant-baseline). Auto and Alphabetic are the same for horizontal text.
enum class DominantBaseline : std::uint8_t {
    Auto = 0, Alphabetic, Middle, Central, Hanging, Mathematical, TextBeforeEdge, TextAfterEdge, Ideographic
};

// Fields in their canonical order (the order of the record's text form).
struct SvgStyle {
    Paint fill{core::Color{}, std::nullopt};  // black
    Paint stroke;
    float stroke_width = 1.0f;       // never negative
    std::uint8_t line_cap = 0;       // 0 butt, 1 round, 2 square
    std::uint8_t line_join = 0;      // 0 miter, 1 round, 2 bevel
    float miter_limit = 4.0f;        // never negative
    std::vector<float> dash_pattern;  // empty: solid
    float dash_offset = 0.0f;
    bool fill_rule_evenodd = false;
    float fill_opacity = 1.0f;
    float stroke_opacity = 1.0f;
    // Set only when a path node is built from a fill naming a usable gradient; style resolution never sets it.
    std::optional<core::Shading> fill_shading;
    std::string font_family = "Helvetica";  // as written: a comma-separated list, quotes kept
    std::optional<std::string> resolved_font_name;  // cache; emptied when family, weight or style change
    float font_size = 16.0f;
    std::uint16_t font_weight = 400;  // 1 to 1000
    core::FontStyle font_style;
    bool font_synthesis_weight = true;
    bool font_face_satisfies_weight = false;
    bool font_face_satisfies_style = false;
    TextAnchor text_anchor = TextAnchor::Start;
    // Read only when text runs are placed, which fold it into the run's y; the record's text form leaves it out
    // so that the forms (and the hashes over them) of documents that never set it stay as they were.
    DominantBaseline dominant_baseline = DominantBaseline::Auto;
    std::optional<std::string> marker_start;
    std::optional<std::string> marker_mid;
    std::optional<std::string> marker_end;

    // The root style: black fill, no stroke, width 1, butt caps, miter joins (limit 4), non-zero rule, opacities 1,
    // "Helvetica" at 16 with weight 400, normal style, anchored at the start.
    static SvgStyle initial() { return SvgStyle{}; }

    friend bool operator==(const SvgStyle&, const SvgStyle&) = default;
};

}  // namespace quirewell::xml
