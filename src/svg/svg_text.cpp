// SVG text: one Text node per run of character data (text, tspan and a), placed at a pen that every run advances,
// with the font chosen from the style and measured in the registry (or estimated without one).

#include <cmath>
#include <optional>

#include "core/pt.h"
#include "core/utf8.h"
#include "font/measure.h"
#include "font/metrics.h"
#include "font/standard_font_data.h"
#include "font/registry.h"
#include "font/standard_fonts.h"
#include "svg/svg_compile_internal.h"
#include "svg/svg_style_resolve.h"
#include "style/property_font.h"
#include "svg/svg_xml.h"

namespace quirewell::svg {
namespace {

bool is_text_span(std::string_view local_name) {
    return svg_equals_ignore_case(local_name, "tspan") || svg_equals_ignore_case(local_name, "a");
}

float quantize(float v) { return svg_path::quantize_svg_coordinate(v); }

std::size_t scalar_count(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;  // every byte that does not continue a sequence
    }
    return n;
}

// How far below the run's y its alphabetic baseline lies, for the dominant baseline (negative: above). The
// offsets are the ones browsers use for fonts without baseline tables: middle is half the x-height, central the
// middle of the ascent-descent box, hanging 0.8 of the ascent, mathematical half the ascent, text-before-edge the
// ascent and text-after-edge and ideographic the descent.
float baseline_offset(xml::DominantBaseline baseline, const font::FontRegistry* registry, std::string_view font_name,
                      float size) {
    using B = xml::DominantBaseline;
    if (baseline == B::Auto || baseline == B::Alphabetic || !(size > 0.0f) || std::isinf(size)) return 0.0f;
    // Ascent, descent and x-height in em: the registered face's, else the standard font's, else Latin proportions.
    float ascent = 0.8f, descent = 0.2f, x_height = 0.5f;
    const core::Pt pt_size = core::pt_from_f32(size);
    const auto ascent_descent = registry ? font::font_ascent_descent_at_size(*registry, font_name, pt_size)
                                         : std::nullopt;
    if (ascent_descent) {
        ascent = core::pt_to_f32(ascent_descent->first) / size;
        descent = core::pt_to_f32(ascent_descent->second) / size;
        if (baseline == B::Middle) {
            if (const auto m = font::font_metrics_for_units(*registry, font_name, pt_size)) {
                x_height = core::pt_to_f32(m->x_height) / size;
            }
        }
    } else if (const font::StandardFontMetrics* m = font::standard_font_metrics(font_name)) {
        ascent = float(m->ascender) / 1000.0f;
        descent = float(m->descender < 0 ? -m->descender : m->descender) / 1000.0f;
        if (m->x_height > 0) x_height = float(m->x_height) / 1000.0f;
    }
    switch (baseline) {
        case B::Middle: return size * x_height / 2.0f;
        case B::Central: return size * (ascent - descent) / 2.0f;
        case B::Hanging: return size * ascent * 0.8f;
        case B::Mathematical: return size * ascent / 2.0f;
        case B::TextBeforeEdge: return size * ascent;
        case B::TextAfterEdge:
        case B::Ideographic: return -size * descent;
        default: return 0.0f;
    }
}

}  // namespace

std::string collapse_svg_whitespace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pending = false;
    std::size_t i = 0;
    while (i < text.size()) {
        if (const std::size_t ws = svg_path::svg_white_space_length(text.substr(i))) {
            pending = true;
            i += ws;
            continue;
        }
        if (pending && !out.empty()) out.push_back(' ');
        pending = false;
        out.push_back(text[i++]);
    }
    if (pending && !out.empty()) out.push_back(' ');
    return out;
}

std::string svg_font_family_fallback(const font::FontRegistry* registry, std::string_view name) {
    std::string_view n = name;
    while (!n.empty() && n.front() == '"') n.remove_prefix(1);
    while (!n.empty() && n.back() == '"') n.remove_suffix(1);
    while (!n.empty() && n.front() == '\'') n.remove_prefix(1);
    while (!n.empty() && n.back() == '\'') n.remove_suffix(1);
    if (registry && registry->lookup(n)) return std::string(n);
    if (n.empty()) return "Helvetica";
    std::string key;
    for (const char c : n) {
        if (c >= 'A' && c <= 'Z') {
            key.push_back(char(c - 'A' + 'a'));
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            key.push_back(c);
        }
    }
    if (key == "arial" || key == "arialmt" || key == "systemui" || key == "helvetica" || key == "sansserif" ||
        key == "helveticaneue") {
        return "Helvetica";
    }
    if (key == "times" || key == "serif" || key == "timesroman" || key == "timesnewroman") return "Times-Roman";
    if (key == "courier" || key == "couriernew" || key == "monospace") return "Courier";
    return std::string(n);
}

std::string svg_text_font_name(const SvgStyle& style, const font::FontRegistry* registry) {
    if (style.resolved_font_name) return *style.resolved_font_name;
    std::vector<std::string> families;
    std::size_t start = 0;
    const std::string_view list = style.font_family;
    while (true) {
        const std::size_t comma = list.find(',', start);
        const std::string_view piece = list.substr(start, comma == std::string_view::npos ? list.npos : comma - start);
        // An unquoted generic family stands for the candidates of it the registry holds, in order, so a
        // registered "DejaVu Serif" is found before the standard font that ends the list.
        if (registry != nullptr && !style::is_quoted_string(piece)) {
            for (const std::string_view candidate : style::generic_family_candidates(piece)) {
                if (registry->lookup(candidate)) families.emplace_back(candidate);
            }
        }
        families.push_back(svg_font_family_fallback(registry, piece));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return svg_primary_font_name(registry, families, style.font_weight,
                                 style.font_style.kind != core::FontStyleKind::Normal);
}

std::string svg_primary_font_name(const font::FontRegistry* registry, const std::vector<std::string>& families,
                                  std::uint16_t weight, bool italic) {
    // Each family resolved for the weight and slant; without a registry the first one stands, with one the first
    // that the registry holds or that is a standard font (the primary of the text's font chain), else Helvetica.
    // As in the text's font chain, a name that only stands in for a standard font ("Times New Roman") gives way
    // while a registered family follows it; a standard font named as such keeps its place.
    std::vector<font::SharedName> resolved;
    resolved.reserve(families.size());
    std::optional<std::size_t> last_registered;
    for (const std::string& family : families) {
        resolved.push_back(
            font::resolve_font_variant(registry, std::make_shared<const std::string>(family), weight, italic));
        if (registry != nullptr && registry->index_of(*resolved.back())) last_registered = resolved.size() - 1;
    }
    for (std::size_t i = 0; i < resolved.size(); ++i) {
        const std::string& name = *resolved[i];
        if (registry == nullptr || registry->index_of(name)) return name;
        if (!font::is_standard_font_name(name)) continue;
        if (last_registered && i < *last_registered && !font::is_standard_font_name(families[i])) continue;
        return name;
    }
    return std::string(core::kDefaultFontFamily);
}

float svg_text_advance_width(std::string_view text, const SvgStyle& style, const font::FontRegistry* registry) {
    const float size = style.font_size < 0.0f ? 0.0f : style.font_size;
    if (registry) {
        const std::string name = svg_text_font_name(style, registry);
        const core::Pt pt = std::isinf(size) ? core::Pt{} : core::pt_from_f32(size);
        return core::pt_to_f32(font::measure_text_width(*registry, name, pt, text));
    }
    return size * float(scalar_count(text)) * 0.6f;
}

float svg_text_advance(SvgCompileContext& ctx, std::uint32_t element, const SvgStyle& style) {
    SvgDepthGuard guard(ctx);
    if (!guard.ok()) return 0.0f;
    float total = 0.0f;
    for (const xml::XmlContent& item : ctx.document.elements[element].content) {
        if (const auto* t = std::get_if<xml::XmlText>(&item)) {
            total += svg_text_advance_width(collapse_svg_whitespace(t->text), style, ctx.registry);
        } else {
            const std::uint32_t child = std::get<xml::XmlChild>(item).index;
            if (!is_text_span(xml_element_local_name(ctx.document, child))) continue;
            SvgStyle child_style = style;
            svg_element_style(ctx, child, child_style);
            total += svg_text_advance(ctx, child, child_style);
        }
    }
    return total;
}

void svg_text_element(SvgCompileContext& ctx, SvgNodes& nodes, std::uint32_t element, const core::Matrix& matrix,
                      const SvgStyle& style, SvgPen& pen) {
    SvgDepthGuard guard(ctx);
    if (!guard.ok()) return;
    const float font_size = quantize(style.font_size > 0.0f ? style.font_size : 0.0f);
    const float o = style.fill_opacity;
    const float opacity = std::isnan(o) ? 0.0f : (o < 0.0f ? 0.0f : (o > 1.0f ? 1.0f : o));
    float slant = 0.0f;
    if (style.font_style.kind == core::FontStyleKind::Oblique) {
        float degrees = float(style.font_style.oblique_angle) / 100.0f;
        degrees = degrees < -89.0f ? -89.0f : (degrees > 89.0f ? 89.0f : degrees);
        slant = degrees == 89.0f ? 1.5533430576324463f : (degrees == -89.0f ? -1.5533430576324463f : degrees * 0.017453292f);
    }
    const bool bold_possible = style.font_synthesis_weight && !style.font_face_satisfies_weight && ctx.registry &&
                               style.font_weight >= 700;
    const bool slant_possible = style.font_synthesis_weight && !style.font_face_satisfies_style && ctx.registry;

    for (const xml::XmlContent& item : ctx.document.elements[element].content) {
        if (!ctx.budget_left()) return;
        if (const auto* child_ref = std::get_if<xml::XmlChild>(&item)) {
            const std::uint32_t child = child_ref->index;
            if (!is_text_span(xml_element_local_name(ctx.document, child))) continue;
            SvgStyle child_style = style;
            svg_element_style(ctx, child, child_style);
            core::Matrix child_matrix = matrix;
            if (auto t = ctx.attr(child, "transform")) {
                child_matrix = core::Matrix::concat(matrix, svg_path::parse_svg_transform(*t));
            }
            const auto x_attr = ctx.attr(child, "x");
            if (auto x = svg_path::first_svg_length(x_attr)) pen.x = *x;
            if (auto y = svg_path::first_svg_length(ctx.attr(child, "y"))) pen.y = *y;
            const float dx = svg_path::first_svg_length(ctx.attr(child, "dx")).value_or(0.0f);
            const float dy = svg_path::first_svg_length(ctx.attr(child, "dy")).value_or(0.0f);
            pen.x += dx;
            pen.y += dy;
            if (x_attr && child_style.text_anchor != TextAnchor::Start) {
                const float w = svg_text_advance(ctx, child, child_style);
                // The chunk starts at the span's x plus dx: the pen already stands there.
                pen.x = child_style.text_anchor == TextAnchor::Middle ? pen.x - w / 2.0f : pen.x - w;
            }
            svg_text_element(ctx, nodes, child, child_matrix, child_style, pen);
            continue;
        }
        const std::string text = collapse_svg_whitespace(std::get<xml::XmlText>(item).text);
        if (text.empty()) continue;
        const std::string font_name = svg_text_font_name(style, ctx.registry);
        const float advance = svg_text_advance_width(text, style, ctx.registry);
        if (style.fill.color) {
            CompiledText run;
            run.x = quantize(pen.x);
            // The pen's y names the dominant baseline; the run keeps the alphabetic one, where glyphs stand.
            run.y = quantize(pen.y + baseline_offset(style.dominant_baseline, ctx.registry, font_name, font_size));
            run.text = text;
            run.font_size = font_size;
            run.advance_width = quantize(advance);
            run.fill = *style.fill.color;
            run.opacity = opacity;
            run.anchor = TextAnchor::Start;
            run.transform = matrix;
            const font::RegisteredFont* face = ctx.registry ? ctx.registry->lookup(font_name) : nullptr;
            run.synthetic_bold = bold_possible && face && face->face.weight_class < 700;
            if (slant_possible && face && !face->italic && style.font_style.kind != core::FontStyleKind::Normal) {
                run.italic_shear = style.font_style.kind == core::FontStyleKind::Italic ? 0.25f
                                                                                          : float(std::tan(double(slant)));
            }
            run.font_name = font_name;
            push_node(ctx, nodes, SvgNode{std::move(run)});
        }
        pen.x += advance;
    }
}

}  // namespace quirewell::svg
