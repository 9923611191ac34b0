#pragma once

// The presentation style SVG painting carries from element to element, and its initial value. The SVG
// subsystem parses and uses it; it lives beside the XML parser that SVG documents are read with.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quirewell::xml {

struct SvgPaint {
    bool has_color = false;
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    std::optional<std::string> reference;  // paint-server reference (url(#id))
};

// A gradient or pattern paint resolved for filling; defined by the SVG painter.
struct SvgShadingPaint;

enum class SvgLineCap : std::uint8_t { Butt = 0, Round = 1, Square = 2 };
enum class SvgLineJoin : std::uint8_t { Miter = 0, Round = 1, Bevel = 2 };
enum class SvgFontStyle : std::uint8_t { Normal = 0, Italic = 1, Oblique = 2 };
enum class SvgTextAnchor : std::uint8_t { Start = 0, Middle = 1, End = 2 };

// Fields in their diagnostic order.
struct SvgStyle {
    SvgPaint fill;
    SvgPaint stroke;
    float stroke_width = 1.0f;
    SvgLineCap line_cap = SvgLineCap::Butt;
    SvgLineJoin line_join = SvgLineJoin::Miter;
    float miter_limit = 4.0f;
    std::vector<float> dash_pattern;
    float dash_offset = 0.0f;
    bool fill_rule_evenodd = false;
    float fill_opacity = 1.0f;
    float stroke_opacity = 1.0f;
    std::shared_ptr<const SvgShadingPaint> fill_shading;  // null when absent
    std::string font_family;
    std::optional<std::string> resolved_font_name;
    float font_size = 16.0f;
    std::uint16_t font_weight = 400;
    SvgFontStyle font_style = SvgFontStyle::Normal;
    bool font_synthesis_weight = true;
    bool font_face_satisfies_weight = false;
    bool font_face_satisfies_style = false;
    SvgTextAnchor text_anchor = SvgTextAnchor::Start;
    std::optional<std::string> marker_start;
    std::optional<std::string> marker_mid;
    std::optional<std::string> marker_end;

    // The initial style: black fill, no stroke, width 1, butt caps, miter joins (limit 4), non-zero rule,
    // opacities 1, "Helvetica" at 16 with weight 400, normal style, anchored at the start.
    static SvgStyle initial() {
        SvgStyle style;
        style.fill.has_color = true;  // black
        style.font_family = "Helvetica";
        return style;
    }
};

}  // namespace quirewell::xml
