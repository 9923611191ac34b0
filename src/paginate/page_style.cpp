/*
 * Layers @page rules and answers what pages need to know of them: their size, their margins, and
 * whether they can differ. resolve_page_style copies the base and lets each value set in the
 * overlay replace it, so an unset value means that the base's stands. Percentage margins need the
 * page's dimensions, so these must be settled before resolve_page_box_geometry is called.
 * page_style_has_decorations reads the rules as declared, without layering them. No function here
 * keeps state.
 */
#include "paginate/page_style.h"

#include <cmath>
#include <utility>

namespace quirewell::paginate {

namespace {

using style::BorderTopPresence;
using style::LineHeightValue;
using style::PageMarginValue;
using style::PageOrientation;
using style::PageRuleStyle;

// An empty overlay value means undeclared, so an overlay can replace a base value but never clear
// it.
template <typename T>
void overlay_optional(std::optional<T>& out, const std::optional<T>& overlay) {
    if (overlay) out = overlay;
}

void overlay_margin(PageMarginValue& out, const PageMarginValue& overlay) {
    if (overlay.kind != PageMarginValue::Kind::Unset) out = overlay;
}

// One declared side is enough, even one declared as zero, since the kind is tested and not the
// amount.
bool margin_declared(const PageRuleStyle& s) {
    for (const PageMarginValue* m : {&s.margin_top, &s.margin_right, &s.margin_bottom, &s.margin_left}) {
        if (m->kind != PageMarginValue::Kind::Unset) return true;
    }
    return false;
}

// The fraction of a page dimension in 32-bit float arithmetic, rounded to whole thousandths.
core::Pt fraction_of(float fraction, core::Pt dimension) {
    // The factor is a fraction and not a number of percent: 0.1 of a height of 800 pt gives 80 pt,
    // which is 80000 thousandths.
    const float product = core::pt_to_f32(dimension) * fraction;
    const double milli = std::round(double(product) * 1000.0);
    // A product that is NaN or infinite gives a zero margin, not one of the bounds.
    if (!std::isfinite(milli)) return core::Pt{};
    // Converting a double beyond the 64-bit range to an integer is undefined, so both limits lie
    // just inside that range, which ends near 9.22e18.
    if (milli >= 9.2e18) return core::Pt::max();
    if (milli <= -9.2e18) return core::Pt::min();
    return core::pt_from_milli(core::Int128(std::int64_t(milli)));
}

// `dimension` matters only for a percentage. A length is returned unchanged, and an undeclared
// side takes `fallback`.
core::Pt resolve_side(const PageMarginValue& side, core::Pt fallback, core::Pt dimension) {
    switch (side.kind) {
        case PageMarginValue::Kind::Length: return side.length;
        case PageMarginValue::Kind::Percent: return fraction_of(side.percent, dimension);
        case PageMarginValue::Kind::Unset: break;
    }
    return fallback;
}

// The optionals are tested for presence, so a declared value of zero counts as a declaration.
bool group_declares_text_or_footnote(const PageRuleStyle& s) {
    return s.color || s.font_family || s.font_size || s.font_weight ||
           s.line_height.kind != LineHeightValue::Kind::Unset || s.counter_reset_page || s.counter_increment_page ||
           s.footnote_border_top_width || s.footnote_border_top_color ||
           s.footnote_border_top_style != BorderTopPresence::Unset || s.footnote_padding_top ||
           s.footnote_max_height;
}

}  // namespace

// To layer several rules, start with the least specific and pass each result back in as `base`;
// the last overlay wins.
PageRuleStyle resolve_page_style(const PageRuleStyle& base, const PageRuleStyle& overlay) {
    PageRuleStyle out = base;
    // One size property: an overlay's explicit size or lone orientation replaces both forms of the base's.
    if (overlay.size) {
        out.size = overlay.size;
        out.size_landscape.reset();
    } else if (overlay.size_landscape) {
        // An overlay with just "landscape" over a base of 600 by 800 leaves no explicit size, so
        // styled_page_size then turns the automatic size and not the base's.
        out.size.reset();
        out.size_landscape = overlay.size_landscape;
    }
    overlay_optional(out.bleed, overlay.bleed);
    overlay_margin(out.margin_top, overlay.margin_top);
    overlay_margin(out.margin_right, overlay.margin_right);
    overlay_margin(out.margin_bottom, overlay.margin_bottom);
    overlay_margin(out.margin_left, overlay.margin_left);
    overlay_optional(out.font_size, overlay.font_size);
    overlay_optional(out.footnote_border_top_width, overlay.footnote_border_top_width);
    overlay_optional(out.footnote_padding_top, overlay.footnote_padding_top);
    overlay_optional(out.footnote_max_height, overlay.footnote_max_height);
    overlay_optional(out.footnote_border_top_color, overlay.footnote_border_top_color);
    if (overlay.footnote_border_top_style != BorderTopPresence::Unset) {
        out.footnote_border_top_style = overlay.footnote_border_top_style;
    }
    overlay_optional(out.footnote_border_top_line, overlay.footnote_border_top_line);
    overlay_optional(out.color, overlay.color);
    overlay_optional(out.counter_reset_page, overlay.counter_reset_page);
    overlay_optional(out.counter_increment_page, overlay.counter_increment_page);
    if (overlay.line_height.kind != LineHeightValue::Kind::Unset) out.line_height = overlay.line_height;
    overlay_optional(out.background, overlay.background);
    // The overlay's declarations are handed over one by one in their own order, once the base's
    // are already in place.
    for (const style::BoxDeclaration& d : overlay.box_declarations)
        style::append_box_declaration(out.box_declarations, d);
    for (const style::MarginBoxStyle& box : overlay.margin_boxes) {
        bool merged = false;
        // The search covers boxes added in earlier rounds too, so two overlay boxes at the same
        // new position end up merged in one entry.
        for (style::MarginBoxStyle& existing : out.margin_boxes) {
            if (existing.position != box.position) continue;
            existing = style::merge_page_style(existing, box);
            merged = true;
            break;
        }
        if (!merged) out.margin_boxes.push_back(box);
    }
    overlay_optional(out.font_family, overlay.font_family);
    overlay_optional(out.font_weight, overlay.font_weight);
    overlay_optional(out.marks, overlay.marks);
    if (overlay.page_orientation != PageOrientation::Unset) out.page_orientation = overlay.page_orientation;
    return out;
}

core::Size styled_page_size(const PageRuleStyle& style, core::Size automatic) {
    // Tested first, so an orientation stored beside an explicit size has no effect.
    if (style.size) return core::Size{style.size->first, style.size->second};
    if (style.size_landscape) {
        const bool wide = *style.size_landscape;
        // Swaps only when the sides contradict the wanted direction: 600 by 800 becomes 800 by 600
        // for landscape and stays as it is for portrait. A square page fits both.
        if (wide ? automatic.width < automatic.height : automatic.width > automatic.height)
            std::swap(automatic.width, automatic.height);
    }
    return automatic;
}

std::optional<PageMargins> resolve_page_box_geometry(const PageRuleStyle& style, const PageMargins& defaults,
                                                     core::Pt width, core::Pt height) {
    // An empty result differs from a copy of the defaults: it tells the caller that the style says
    // nothing about margins. With only a top margin of 0.1 on a height of 800 pt and defaults of
    // 50 pt, the result is 80 pt at the top and 50 pt elsewhere.
    if (!margin_declared(style)) return std::nullopt;
    return PageMargins{resolve_side(style.margin_top, defaults.top, height),
                       resolve_side(style.margin_right, defaults.right, width),
                       resolve_side(style.margin_bottom, defaults.bottom, height),
                       resolve_side(style.margin_left, defaults.left, width)};
}

bool page_style_has_decorations(const style::PageRules& rules) {
    const PageRuleStyle& base = rules.all();
    // A size, margin or background in the rule for all pages does not count here, because it
    // affects the pages alike.
    if (!base.margin_boxes.empty() || base.bleed || base.marks || base.page_orientation != PageOrientation::Unset) {
        return true;
    }
    if (!rules.named.empty()) return true;
    // In these groups a size, margin or background does count, as it applies to some pages and not
    // to others. With fewer than two groups the loop does not run.
    for (std::size_t g = 1; g < rules.groups.size(); ++g) {
        const PageRuleStyle& s = rules.groups[g];
        if (s.size || s.size_landscape || margin_declared(s) || s.background || !s.box_declarations.empty() ||
            !s.margin_boxes.empty() ||
            group_declares_text_or_footnote(s)) {
            return true;
        }
    }
    return false;
}

}  // namespace quirewell::paginate
