// Line heights and the vertical metrics of a text style.

#include "flowable/text_line.h"

#include "flowable/paragraph_style_memo.h"
#include "font/glyph_queries.h"
#include "font/registry.h"

namespace quirewell::flowable {

namespace {

// m × n / d rounded half away from zero.
std::int64_t mul_div_round(std::int64_t m, std::int64_t n, std::int64_t d) {
    const core::Int128 p = core::Int128(m) * n;
    const core::Int128 half = d / 2;
    return std::int64_t(p >= 0 ? (p + half) / d : -((-p + half) / d));
}

}  // namespace

core::Pt line_height_for_style(const font::FontRegistry* registry, const core::TextStyle& style) {
    if (!style.line_height_normal) return style.line_height;
    const std::int64_t m = style.font_size.thousandths();
    if (registry == nullptr) {
        // 6m/5 to the nearest thousandth.
        const core::Int128 p = core::Int128(6) * m + 2;
        return core::pt_from_milli(p >= 0 ? p / 5 : -((-p + 4) / 5));
    }
    // The face the text is drawn in: the first family of the list may be a candidate the registry lacks
    // ("Liberation Sans" of sans-serif) that the chain passed over.
    const std::optional<font::SharedName> primary = primary_font_of_style(registry, style);
    const font::RegisteredFont* font = primary && *primary ? registry->lookup(**primary) : nullptr;
    if (font == nullptr) return style.line_height;
    const std::int64_t sum = std::int64_t(font->face.ascent) - font->face.descent + font->face.line_gap;
    if (sum <= 0) return style.line_height;
    return core::pt_max(style.line_height, core::pt_from_milli(mul_div_round(m, sum, 1000)));
}

std::pair<core::Pt, core::Pt> text_style_vertical_metrics(const font::FontRegistry* registry,
                                                          const core::TextStyle& style) {
    if (!style.text_emphasis) return {};
    const std::int64_t m = style.font_size.thousandths();
    std::int64_t s = style.text_emphasis_under ? mul_div_round(m, 53, 28) : mul_div_round(m, 27, 14);
    if (style.from_computed_style) s = snap_milli_to_css_px(s);
    const core::Pt d = core::pt_max(core::Pt{}, core::pt_from_milli(s) - line_height_for_style(registry, style));
    if (style.text_emphasis_under) return {core::Pt{}, d};
    return {d, core::Pt{}};
}

core::Pt paragraph_line_height(const ParagraphText& paragraph, LineHeightStyle which) {
    const bool first_line = which == LineHeightStyle::FirstLineWhenSet && paragraph.first_line_style &&
                            paragraph.style->writing_mode == core::WritingMode::HorizontalTb;
    const core::TextStyle& style = first_line ? paragraph.first_line_style->style : paragraph.style.get();
    const font::FontRegistry* registry = paragraph.font_registry.get();
    const auto [above, below] = text_style_vertical_metrics(registry, style);
    // The paragraph's own style is the one every short paragraph of a document shares: its line height is
    // remembered on the thread.
    const core::Pt line_height =
        first_line ? line_height_for_style(registry, style) : remembered_line_height(paragraph.style, registry);
    return line_height + above + below;
}

core::Pt style_font_metrics(const font::FontRegistry* registry, const core::TextStyle& style) {
    const std::int64_t m = style.font_size.thousandths();
    std::int64_t x = mul_div_round(m, 7, 10);
    if (registry != nullptr) {
        const std::optional<font::SharedName> primary = primary_font_of_style(registry, style);
        const std::optional<font::GlyphExtent> outline =
            primary ? font::char_outline(*registry, **primary, 'H') : std::nullopt;
        if (outline) {
            const std::int64_t upm = outline->units_per_em < 2 ? 1 : outline->units_per_em;
            const font::RegisteredFont* face = registry->lookup(**primary);
            // The style carries no "face already satisfies the weight" mark: a registered face below weight 700
            // is taken as not satisfying a bold request.
            const bool synthetic_bold = style.font_synthesis && !style.no_synthetic_bold && style.font_weight >= 700 &&
                                        face != nullptr && face->face.weight_class < 700;
            std::int64_t h = std::max<std::int64_t>(outline->y_max, 0) + (synthetic_bold ? upm / 64 : 0);
            if (h == 0) h = 1;
            x = mul_div_round(m, h, upm);
        }
    }
    return core::pt_from_milli(snap_milli_to_css_px(x));
}

}  // namespace quirewell::flowable
