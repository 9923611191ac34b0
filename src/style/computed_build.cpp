/*
 * Applies the values of a declaration block to a computed style in place: a field the block does
 * not set keeps what the style already had, inherit reads the parent, and initial writes a
 * constant. The main function runs one helper per property group in a fixed order, because later
 * groups read results of earlier ones: font size before spacing, text colour before backgrounds,
 * writing mode and direction before logical sides. Fields ending in _pending hold text still
 * waiting for substitution, and a definite value clears the matching one. Separate entry points
 * replace the whole style for the all property, store custom properties by type, and settle
 * counter styles against a stylesheet.
 */
#include "style/computed_build.h"

#include "style/computed_build_internal.h"
#include "style/computed_lengths.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/text.h"
#include "style/value_text.h"
#include "style/color.h"
#include "style/css_math.h"
#include "style/property_values.h"

namespace quirewell::style {

namespace build_detail {

// Mixes the colour with a white backdrop: black at alpha 0.25 becomes a grey of 0.75. NaN has to
// be tested separately, since std::clamp would hand it back; it counts as 0 and gives white.
Color composite_over_white(Color c, float alpha) {
    alpha = std::isnan(alpha) ? 0.0f : std::clamp(alpha, 0.0f, 1.0f);
    if (alpha >= 1.0f) return c;
    const float rest = 1.0f - alpha;
    return Color{c.r * alpha + rest, c.g * alpha + rest, c.b * alpha + rest};
}

// Logical sides (inline-start, inline-end, block-start, block-end) to physical ones (top 0, right 1, bottom 2,
// left 3) for a writing mode and direction.
std::array<int, 4> logical_to_physical(WritingMode mode, Direction dir) {
    // In the arrays below, the position is the logical side and the value the physical one.
    // Direction only swaps the first two entries, the inline sides; the block sides depend on the
    // writing mode alone.
    const bool rtl = dir == Direction::Rtl;
    switch (mode) {
        case WritingMode::HorizontalTb:
            // Left to right gives {3, 1, 0, 2}: inline-start is left, inline-end right,
            // block-start top and block-end bottom. Right to left exchanges 3 and 1.
            return rtl ? std::array<int, 4>{1, 3, 0, 2} : std::array<int, 4>{3, 1, 0, 2};
        case WritingMode::VerticalRl:
        case WritingMode::SidewaysRl:
            // Lines run from top to bottom and follow each other from right to left, so
            // block-start is the right side (1) and block-end the left (3).
            return rtl ? std::array<int, 4>{2, 0, 1, 3} : std::array<int, 4>{0, 2, 1, 3};
        case WritingMode::VerticalLr:
            return rtl ? std::array<int, 4>{2, 0, 3, 1} : std::array<int, 4>{0, 2, 3, 1};
        case WritingMode::SidewaysLr:
            // Text runs from bottom to top in this mode, so the pair of inline sides is the
            // reverse of VerticalLr for the same direction. The block sides are the same.
            return rtl ? std::array<int, 4>{0, 2, 3, 1} : std::array<int, 4>{2, 0, 3, 1};
    }
    // Reached only for a mode outside the enumerators above. It falls back to the horizontal
    // left-to-right mapping, so the caller still gets valid side indices.
    return {3, 1, 0, 2};
}

}  // namespace build_detail

namespace {

// has_var on a text not yet folded to lower case, without making the folded copy (a custom property's text may
// be megabytes long).
bool has_var_any_case(std::string_view text) {
    // The condition adds to i instead of subtracting from the size. With a text shorter than four
    // characters a subtraction would wrap around, as size() is unsigned; here the loop simply does
    // not run.
    for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
        if (core::ascii_iequals(text.substr(i, 4), "var(")) return true;
    }
    return false;
}

using build_detail::composite_over_white;
using build_detail::kSideAlpha;
using build_detail::kSideColor;
using build_detail::logical_to_physical;
using core::CssLength;

// A one-byte keyword field of `n` values: code n copies the parent's value, n + 1 stores the initial one.
template <typename E>
void keyword(std::uint8_t code, std::uint8_t n, E& field, E parent, E initial) {
    // The number n must match the count of enumerators, and the codes must follow their order,
    // because the code is cast straight to E. For text-align n is 8: codes 0 to 7 are values, 8
    // copies the parent and 9 stores the initial value. Codes beyond that leave the field alone.
    if (code == kUnsetKeyword) return;
    if (code < n) field = static_cast<E>(code);
    else if (code == n) field = parent;
    else if (code == n + 1) field = initial;
}

// A two-valued field (0 or 1, 2 inherit, 3 initial).
void flag(std::uint8_t code, bool& field, bool parent, bool initial) {
    // A code outside 0 to 3 changes nothing, so a property the block does not set keeps its
    // earlier value.
    if (code == 0 || code == 1) field = code == 1;
    else if (code == 2) field = parent;
    else if (code == 3) field = initial;
}

// A length: Inherit copies the parent's, Initial stores the initial value.
void length(const std::optional<CssLength>& v, CssLength& field, const CssLength& parent, const CssLength& initial) {
    // An empty optional means the block does not set the property, which is different from
    // Initial: the field keeps what an earlier block or the starting style gave it.
    if (!v) return;
    if (v->is<CssLength::Inherit>()) field = parent;
    else if (v->is<CssLength::Initial>()) field = initial;
    else field = *v;
}

// Counts the sideways modes as vertical too, because their lines also run along the height.
// Callers use it to decide which physical axis is the inline one.
bool is_vertical(WritingMode mode) { return mode != WritingMode::HorizontalTb; }

// Specified side order is top, right, bottom, left as well.
void sides(const std::array<LengthField, 4>& block, FourLengths& field, const FourLengths& parent) {
    // The block and the computed field use the same side order, so no mapping is needed. The
    // initial value for margins and padding is a zero length.
    for (std::size_t i = 0; i < 4; ++i)
        length(block[i].value, field[i], parent[i], CssLength::absolute(Pt{}));
}

void logical_sides(const std::array<LogicalSideField, 4>& block, FourLengths& field, const FourLengths& parent,
                   const std::array<int, 4>& map) {
    // The target side and the parent's side use the same physical index. Inheriting inline-start
    // in a horizontal right-to-left element therefore reads the parent's right side, whatever the
    // parent's own direction is.
    for (std::size_t i = 0; i < 4; ++i) {
        const auto p = std::size_t(map[i]);
        length(block[i].value, field[p], parent[p], CssLength::absolute(Pt{}));
    }
}

core::ViewportCalcLength viewport_calc(const MixedLength& m) {
    return core::ViewportCalcLength{m.abs, m.em, m.rem, m.vw, m.vh, m.vmin, m.vmax};
}

// The points of a specified font size; nothing for a negative size (the parent's size then stays). Font-relative
// units are those of the parent's style.
std::optional<Pt> resolve_specified_font_size(const FontSize& size, const ComputedStyle& parent_style, Pt root,
                                              Pt vw, Pt vh, const font::FontRegistry* fonts) {
    // Relative sizes are measured against the parent's size, as the element's own size is what is
    // being worked out here. A factor of 1.5 under a 12 pt parent gives 18 pt.
    const Pt parent = parent_style.font_size;
    Pt candidate;
    switch (size.kind) {
        case FontSize::Kind::Absolute: candidate = size.value; break;
        case FontSize::Kind::Factor: candidate = core::pt_mul(parent, size.value); break;
        case FontSize::Kind::Mixed:
            candidate = core::resolve_viewport_calc_length(viewport_calc(size.mixed), parent, root, vw, vh);
            // As clamp(): the upper bound first, so a lower bound above it wins. A bound's percent and em are
            // of the parent's size, its rem of the root's.
            if (size.mixed_max) {
                const core::BoundParts& p = size.mixed_max_parts;
                const Pt hi = core::resolve_calc_length(core::CalcLength{*size.mixed_max, p.percent, p.em, p.rem},
                                                        parent, parent, root);
                // The upper bound is applied before the lower one. With a candidate of 14, an
                // upper bound of 12 and a lower bound of 16, the value goes to 12 and then to 16.
                if (candidate > hi) candidate = hi;
            }
            if (size.mixed_min) {
                const core::BoundParts& p = size.mixed_min_parts;
                const Pt lo = core::resolve_calc_length(core::CalcLength{*size.mixed_min, p.percent, p.em, p.rem},
                                                        parent, parent, root);
                if (candidate < lo) candidate = lo;
            }
            break;
        case FontSize::Kind::FontRelative:
            // The plain part is resolved first and the terms that depend on font metrics are added
            // to it. Their context is built from the parent's style, because the element's own
            // font size is not known yet.
            candidate = add_font_relative_terms(core::resolve_calc_length(size.relative.base, parent, parent, root),
                                                size.relative, font_relative_unit_context(parent_style, fonts));
            break;
        case FontSize::Kind::Inherit: candidate = parent; break;
        case FontSize::Kind::Initial: candidate = root; break;
    }
    // Zero is a valid size and passes; only a negative result is dropped. The caller then falls
    // back to the parent's size.
    if (candidate < Pt{}) return std::nullopt;
    return candidate;
}

// The cache has one slot per family, so this must run after font_families has been set. Called
// earlier, it would size the slots for the old list.
void reset_font_cache(ComputedStyle& s) {
    s.font_resolution_cache = FontResolutionCache{};
    s.font_resolution_cache.family_faces.resize(s.font_families.size());
}

// Runs before the other groups because it settles s.font_size, which later groups use to resolve
// relative lengths.
void fonts(ComputedStyle& s, const DeclarationBlock& b, const BuildInputs& in) {
    const ComputedStyle& p = *in.parent;
    if (b.font_size_fields().font_size) {
        // The pending text is dropped even if the new size turns out to be negative. The
        // declaration still replaces the earlier one, and the size then becomes the parent's.
        s.font_size_pending.reset();
        if (auto size = resolve_specified_font_size(*b.font_size_fields().font_size, p, in.root_font_size,
                                                    in.viewport_width, in.viewport_height, in.fonts))
            s.font_size = *size;
        else
            s.font_size = p.font_size;
    }
    if (b.font_fields().font_size_adjust) {
        switch (b.font_fields().font_size_adjust->kind) {
            case FontSizeAdjust::Kind::None:
            case FontSizeAdjust::Kind::Initial: s.font_size_adjust = {}; break;
            case FontSizeAdjust::Kind::Number:
                // The leading 1 marks that a number is present. The empty braces used for none and
                // initial leave the default state instead.
                s.font_size_adjust = {1, b.font_fields().font_size_adjust->number};
                break;
            case FontSizeAdjust::Kind::Inherit: s.font_size_adjust = p.font_size_adjust; break;
        }
    }
    // Numbers, percentages and calculations are stored in their own form and not turned into
    // points here. Inheriting therefore copies the form, so a number stays a number for the child.
    if (b.font_size_fields().line_height) {
        s.line_height_pending.reset();
        const auto& l = *b.font_size_fields().line_height;
        switch (l.kind) {
            case LineHeight::Kind::Normal:
            case LineHeight::Kind::Initial: s.line_height = core::LineHeight{core::LineHeight::Normal{}}; break;
            case LineHeight::Kind::Number: s.line_height = core::LineHeight{core::LineHeight::Number{l.number}}; break;
            case LineHeight::Kind::Absolute: s.line_height = core::LineHeight{core::LineHeight::Length{l.value}}; break;
            case LineHeight::Kind::Factor: s.line_height = core::LineHeight{core::LineHeight::Percent{l.value}}; break;
            case LineHeight::Kind::Mixed:
                s.line_height = core::LineHeight{core::LineHeight::Calc{viewport_calc(l.mixed)}};
                break;
            case LineHeight::Kind::Inherit: s.line_height = p.line_height; break;
        }
    }
}

// The decoration and emphasis colours are stored as values, not as references to the text colour.
// Whenever the colour or one of the two flags may have changed, they must be copied again, which
// is why this runs after colors() and again after the paint groups.
void follow_current_color(ComputedStyle& s) {
    if (s.text_decoration_color_is_current) s.text_decoration_color = s.color;
    if (s.text_emphasis_color_is_current) s.text_emphasis_color = s.color;
}

void colors(ComputedStyle& s, const DeclarationBlock& b, const ComputedStyle& p) {
    if (b.color_fields().color) {
        switch (b.color_fields().color->kind) {
            case SpecifiedColor::Kind::Rgba: {
                // The field color holds an opaque colour already mixed with white, while
                // color_translucent keeps the original pair. Red at alpha 0.5 gives (1, 0.5, 0.5)
                // in the first and red with 0.5 in the second.
                s.color = composite_over_white(b.color_fields().color->color, b.color_fields().color->alpha);
                const float alpha = std::isnan(b.color_fields().color->alpha) ? 0.0f : std::clamp(b.color_fields().color->alpha, 0.0f, 1.0f);
                // Cleared first so that an opaque colour does not leave behind the translucent one
                // of an earlier block.
                s.color_translucent.reset();
                if (alpha < 1.0f) s.color_translucent = core::CssColor{b.color_fields().color->color, alpha};
                break;
            }
            case SpecifiedColor::Kind::Inherit:
            // On the color property itself currentcolor cannot mean the element's own colour, so
            // it takes the parent's, exactly as inherit does. Both forms of the colour are copied
            // together.
            case SpecifiedColor::Kind::CurrentColor:
                s.color = p.color;
                s.color_translucent = p.color_translucent;
                break;
            case SpecifiedColor::Kind::Initial:
                s.color = Color{};
                s.color_translucent.reset();
                break;
            case SpecifiedColor::Kind::Transparent:
                // White is what a fully transparent colour gives when mixed with the white
                // backdrop. The real value, alpha 0, is kept in color_translucent.
                s.color = Color{1, 1, 1};
                s.color_translucent = core::CssColor{Color{}, 0.0f};
                break;
        }
        // A plain value cancels a text still waiting for var() from an earlier block.
        s.color_pending.reset();
    } else if (b.color_fields().color_deferred) {
        // A colour function naming currentcolor (color-mix(in srgb, currentcolor 50%, white)): on `color` the
        // keyword is the inherited colour.
        if (const auto c = parse_css_color_with_current(*b.color_fields().color_deferred, p.color)) {
            // Reached only if the text parses with the parent's colour put in for the keyword.
            // Otherwise the colour and its pending text stay as they were.
            s.color = composite_over_white(c->color, std::isnan(c->alpha) ? 0.0f : std::clamp(c->alpha, 0.0f, 1.0f));
            s.color_pending.reset();
        }
    }
    follow_current_color(s);
}

// Puts the colour and the layer lists back to their empty state. The alpha returns to 1 although
// no colour is set: absence is expressed by the empty optionals, not by the alpha.
void reset_background(ComputedStyle& s) {
    s.background.reset();
    s.background_color_specified.reset();
    s.background_alpha = 1.0f;
    s.rare().background_paint.reset();
    s.rare().background_paints.clear();
    s.rare().background_sizes.clear();
    s.rare().background_positions.clear();
    s.rare().background_repeats.clear();
    s.rare().background_attachments.clear();
    s.rare().background_blend_modes.clear();
    s.rare().background_origins.clear();
    s.rare().background_clips.clear();
    s.background_color_pending.reset();
}

// Copies the parent's background field by field. Backgrounds are not inherited by default in CSS,
// so this is needed only for an explicit inherit.
void copy_background(ComputedStyle& s, const ComputedStyle& p) {
    s.background = p.background;
    s.background_color_specified = p.background_color_specified;
    s.background_alpha = p.background_alpha;
    s.rare().background_paint = p.rare().background_paint;
    s.rare().background_paints = p.rare().background_paints;
    s.rare().background_sizes = p.rare().background_sizes;
    s.rare().background_positions = p.rare().background_positions;
    s.rare().background_repeats = p.rare().background_repeats;
    s.rare().background_attachments = p.rare().background_attachments;
    s.rare().background_blend_modes = p.rare().background_blend_modes;
    s.rare().background_origins = p.rare().background_origins;
    s.rare().background_clips = p.rare().background_clips;
}

void backgrounds(ComputedStyle& s, const DeclarationBlock& b, const ComputedStyle& p) {
    // The keyword for the whole shorthand is handled before background-color below, so a colour in
    // the same block overrides what the shorthand copied or reset. Code 0 inherits, and 1 and 2
    // both reset.
    if (b.background_fields().background_wide == 0)
        copy_background(s, p);
    else if (b.background_fields().background_wide == 1 || b.background_fields().background_wide == 2)
        reset_background(s);
    if (b.background_color_fields().background_color) {
        const auto& c = *b.background_color_fields().background_color;
        switch (c.kind) {
            case SpecifiedColor::Kind::Rgba: {
                const float alpha = std::isnan(c.alpha) ? 0.0f : std::clamp(c.alpha, 0.0f, 1.0f);
                // Three fields describe one colour: the opaque mix with white, the colour as
                // specified and its alpha. They have to be changed together, otherwise code
                // reading one of them would see a different background.
                s.background = composite_over_white(c.color, alpha);
                s.background_color_specified = c.color;
                s.background_alpha = alpha;
                break;
            }
            case SpecifiedColor::Kind::Transparent:
                s.background.reset();
                s.background_color_specified.reset();
                // Transparent and initial both leave no colour, but transparent records alpha 0
                // and initial alpha 1.
                s.background_alpha = 0.0f;
                break;
            case SpecifiedColor::Kind::Inherit:
                s.background = p.background;
                s.background_color_specified = p.background_color_specified;
                s.background_alpha = p.background_alpha;
                break;
            case SpecifiedColor::Kind::Initial:
                s.background.reset();
                s.background_color_specified.reset();
                s.background_alpha = 1.0f;
                break;
            case SpecifiedColor::Kind::CurrentColor:
                // Reads the element's own colour, which colors() has already set. This is why
                // backgrounds() must run after it. The value used is the opaque mix, so the alpha
                // is 1.
                s.background = s.color;
                s.background_color_specified = s.color;
                s.background_alpha = 1.0f;
                break;
        }
        s.background_color_pending.reset();
    } else if (b.background_color_fields().background_color_deferred) {
        // A colour function naming currentcolor: the keyword is the element's colour.
        if (const auto c = parse_css_color_with_current(*b.background_color_fields().background_color_deferred, s.color)) {
            const float alpha = std::isnan(c->alpha) ? 0.0f : std::clamp(c->alpha, 0.0f, 1.0f);
            // A result with alpha 0 is stored like transparent, with no colour at all, instead of
            // as plain white.
            if (alpha > 0.0f) {
                s.background = composite_over_white(c->color, alpha);
                s.background_color_specified = c->color;
            } else {
                s.background.reset();
                s.background_color_specified.reset();
            }
            s.background_alpha = alpha;
            s.background_color_pending.reset();
        }
    }
    if (b.mask_fields().mask_origin) {
        // The new list replaces the old one completely. Without the clear, entries from an earlier
        // block would stay in front.
        s.rare().mask_origins.clear();
        for (auto box : *b.mask_fields().mask_origin) s.rare().mask_origins.push_back(std::uint8_t(box));
    }
    if (b.mask_fields().mask_repeat) s.rare().mask_repeats = *b.mask_fields().mask_repeat;
}

void font_group(ComputedStyle& s, const DeclarationBlock& b, const ComputedStyle& p) {
    if (b.font_fields().font_family) {
        const auto& f = *b.font_fields().font_family;
        // An empty list is ignored: the families, the cache and the pending text all stay as they
        // were. The last test in this block repeats the condition so that the pending text
        // survives in that case.
        if (f.kind == FontFamily::Kind::List && !f.names.empty()) {
            s.font_families.clear();
            for (const auto& n : f.names) s.font_families.emplace_back(n);
            // The field font_name mirrors the first family. It must be set again whenever the list
            // changes.
            s.font_name = s.font_families.front();
            reset_font_cache(s);
        } else if (f.kind == FontFamily::Kind::Inherit) {
            s.font_families = p.font_families;
            s.font_name = p.font_name;
            // With the same families as the parent, the faces the parent has already resolved can
            // be taken over. The other branches change the list and therefore start with an empty
            // cache.
            s.font_resolution_cache = p.font_resolution_cache;
        } else if (f.kind == FontFamily::Kind::Initial) {
            s.font_families = {SharedText(std::string(core::kDefaultFontFamily))};
            s.font_name = s.font_families.front();
            reset_font_cache(s);
        }
        if (f.kind != FontFamily::Kind::List || !f.names.empty()) s.font_family_pending.reset();
    }
    if (b.font_fields().font_weight) {
        s.font_weight_pending.reset();
        // The relative keywords start from the parent's weight, not from a weight an earlier block
        // gave this element.
        const std::uint16_t pw = p.font_weight;
        switch (b.font_fields().font_weight->kind) {
            case FontWeight::Kind::Absolute:
                s.font_weight = b.font_fields().font_weight->weight;
                break;
            case FontWeight::Kind::Inherit: s.font_weight = pw; break;
            case FontWeight::Kind::Initial: s.font_weight = 400; break;
            // Steps up through fixed weights: a parent of 300 gives 400, 400 gives 700, and 600
            // gives 900. A parent already at 900 stays there.
            case FontWeight::Kind::Bolder: s.font_weight = pw < 350 ? 400 : pw < 550 ? 700 : 900; break;
            // The steps down are 400 to 100, 700 to 400, and 800 to 700. A parent below 550 ends
            // at 100 whatever its exact weight.
            case FontWeight::Kind::Lighter: s.font_weight = pw < 550 ? 100 : pw < 750 ? 400 : 700; break;
        }
    }
    // Kerning and ligatures are on initially and small caps are off, as the last argument of each
    // call shows.
    flag(b.font_fields().font_kerning, s.font_kerning, p.font_kerning, true);
    flag(b.font_fields().font_variant_ligatures, s.font_ligatures, p.font_ligatures, true);
    flag(b.font_fields().font_variant_caps, s.font_small_caps, p.font_small_caps, false);
    if (b.font_fields().font_stretch) {
        switch (b.font_fields().font_stretch->kind) {
            case FontStretch::Kind::Keyword:
                s.font_stretch = b.font_fields().font_stretch->width;
                break;
            case FontStretch::Kind::Inherit: s.font_stretch = p.font_stretch; break;
            case FontStretch::Kind::Initial: s.font_stretch = 1000; break;
        }
    }
    if (b.font_fields().font_synthesis == 0 || b.font_fields().font_synthesis == 1)
        s.font_synthesis = b.font_fields().font_synthesis;
    // Codes above 2 leave the style and its pending text untouched. The angle is taken over only
    // for code 2; the other two styles store 0, so a stray angle in the block has no effect.
    if (!b.font_fields().font_style.is_unset() && b.font_fields().font_style.code <= 2) {
        s.font_style =
            core::FontStyle{core::FontStyleKind(b.font_fields().font_style.code),
                            b.font_fields().font_style.code == 2 ? b.font_fields().font_style.angle : std::int16_t(0)};
        s.font_style_pending.reset();
    }
    keyword(b.text_layout_fields().text_transform, 4, s.text_transform, p.text_transform, TextTransform::None);
}

// The literal text of an attr() item: the attribute's value, empty when the element has none.
std::string attribute_text(const ElementMatchInfo* element, const std::string& name) {
    // Without an element there is nothing to look up, and the result is the same empty text as for
    // a missing attribute. The name is trimmed and lowered first, and the value is copied, so the
    // result does not depend on the element's storage.
    if (!element) return {};
    const std::string_view* v = element->attribute(lower_trimmed(name));
    return v ? std::string(*v) : std::string();
}

void content_group(ComputedStyle& s, const DeclarationBlock& b, const BuildInputs& in) {
    const ComputedStyle& p = *in.parent;
    keyword(b.text_layout_fields().text_overflow, 2, s.text_overflow, p.text_overflow, TextOverflow::Clip);
    if (b.text_layout_fields().text_indent) {
        const auto& t = *b.text_layout_fields().text_indent;
        // The wide keywords sit in the length of the indent. They decide the two flags as well, so
        // the three fields always come from the same source.
        if (t.length.is<CssLength::Inherit>()) {
            s.text_indent = p.text_indent;
            s.text_indent_hanging = p.text_indent_hanging;
            s.text_indent_each_line = p.text_indent_each_line;
        } else if (t.length.is<CssLength::Initial>()) {
            s.text_indent = CssLength::absolute(Pt{});
            s.text_indent_hanging = false;
            s.text_indent_each_line = false;
        } else {
            s.text_indent = t.length;
            s.text_indent_hanging = t.hanging;
            s.text_indent_each_line = t.each_line;
        }
    }
    if (b.content_fields().quotes) {
        switch (b.content_fields().quotes->kind) {
            case QuotesValue::Kind::Pairs:
                s.rare_inherited().quotes = b.content_fields().quotes->pairs;
                break;
            case QuotesValue::Kind::Auto:
                // The keyword auto is replaced by the default pairs at once, so a child that
                // inherits receives concrete quotes.
                s.rare_inherited().quotes = default_quotes();
                break;
            case QuotesValue::Kind::Inherit:
                s.rare_inherited().quotes = p.rare_inherited().quotes;
                break;
        }
    }
    if (b.content_fields().content) {
        const auto& c = *b.content_fields().content;
        switch (c.kind) {
            case ContentValue::Kind::Normal:
            case ContentValue::Kind::Initial:
                // Normal and none differ only in content_items: normal leaves it absent, none
                // makes it present but empty. Code that treats an empty list like an absent one
                // would lose that difference.
                s.rare().content_text.reset();
                s.rare().content_items.reset();
                break;
            case ContentValue::Kind::None:
                s.rare().content_text.reset();
                s.rare().content_items.emplace();
                break;
            case ContentValue::Kind::PlainText:
                s.rare().content_text = c.text;
                // Plain text is kept twice, as text and as a list with one literal item, so both
                // fields describe the same content.
                s.rare().content_items =
                    std::vector<ContentItem>{ContentItem{ContentItem::Kind::Literal, c.text, {}, {}, {}}};
                break;
            case ContentValue::Kind::Items: {
                // Works on a copy, since the block is constant and may be applied to other
                // elements with different attributes.
                std::vector<ContentItem> items = c.items;
                for (auto& item : items) {
                    if (item.kind == ContentItem::Kind::Attr) {
                        // The attribute's name is replaced by its value and the item becomes a
                        // literal. The lookup has to happen here, where the element is known.
                        item.text = attribute_text(in.element, item.text);
                        item.kind = ContentItem::Kind::Literal;
                    } else if (item.kind == ContentItem::Kind::TargetText ||
                               item.kind == ContentItem::Kind::TargetCounter) {
                        // target-text(attr(x)) and target-counter(attr(x), ...) name the target by the value of
                        // the element's attribute x: the URL it holds replaces the attribute's name.
                        item.text = attribute_text(in.element, item.text);
                    }
                }
                // Only the plain text form fills content_text. Without the reset, the text of an
                // earlier block would contradict the new items.
                s.rare().content_text.reset();
                s.rare().content_items = std::move(items);
                break;
            }
            case ContentValue::Kind::Inherit:
                s.rare().content_text = p.rare().content_text;
                s.rare().content_items = p.rare().content_items;
                break;
        }
    }
    // The lists of this block replace those of an earlier block and are not joined with them.
    if (b.content_fields().counter_reset) s.rare().counter_resets = *b.content_fields().counter_reset;
    if (b.content_fields().counter_increment) s.rare().counter_increments = *b.content_fields().counter_increment;
    if (b.content_fields().counter_set) s.rare().counter_sets = *b.content_fields().counter_set;
    keyword(b.text_wrap_fields().word_break, 5, s.word_break, p.word_break, WordBreak::Normal);
    keyword(b.text_wrap_fields().overflow_wrap, 3, s.overflow_wrap, p.overflow_wrap, OverflowWrap::Normal);
    keyword(b.text_wrap_fields().line_break, 5, s.line_break, p.line_break, LineBreak::Auto);
    // Resets the pending text for any code the block gives, including inherit and initial, because
    // each of them decides the property.
    if (b.text_wrap_fields().line_break != kUnsetKeyword) s.line_break_pending.reset();
    // Lists.
    if (b.list_fields().list_style_type.value) {
        const auto& t = *b.list_fields().list_style_type.value;
        s.list_style_type = t.kind;
        // The marker text and the symbols belong to particular kinds only. They are cleared first,
        // so that a change from a custom string to a plain kind leaves nothing of the old one.
        s.rare_inherited().list_style_marker.reset();
        s.rare_inherited().list_style_symbols.reset();
        if (t.kind == ListStyleKind::CustomString || t.kind == ListStyleKind::CustomCounterStyleName)
            s.rare_inherited().list_style_marker = t.text;
        if (t.kind == ListStyleKind::AnonymousSymbols) s.rare_inherited().list_style_symbols = t.symbols;
    } else if (b.list_fields().list_style_type.marker) {
        // The kind, the marker text and the symbols are inherited or reset together, since the
        // last two have a meaning only with the matching kind.
        const bool inherit = *b.list_fields().list_style_type.marker == WideMarker::Inherit;
        s.list_style_type = inherit ? p.list_style_type : ListStyleKind::Auto;
        s.rare_inherited().list_style_marker = inherit ? p.rare_inherited().list_style_marker : std::nullopt;
        s.rare_inherited().list_style_symbols = inherit ? p.rare_inherited().list_style_symbols : std::nullopt;
    }
    if (b.list_fields().list_style_image.value) {
        const auto& i = *b.list_fields().list_style_image.value;
        // Text and paint are cleared before the new value is examined. A value that is neither a
        // URL nor a gradient thus ends with no image.
        s.rare_inherited().list_style_image.reset();
        s.rare_inherited().list_style_image_paint.reset();
        if (i.kind == ListStyleImage::Kind::Url) {
            s.rare_inherited().list_style_image = i.text;
            s.rare_inherited().list_style_image_paint = CssGradient{CssGradient::Image{i.text}};
        } else if (i.kind == ListStyleImage::Kind::Gradient) {
            s.rare_inherited().list_style_image = i.text;
            // The parsers are tried in turn, linear, radial and conic, and the first that accepts
            // the text supplies the paint. If none does, the text is kept but the paint stays
            // empty.
            if (auto g = parse_linear_gradient(i.text))
                s.rare_inherited().list_style_image_paint = std::move(*g);
            else if (auto r = parse_radial_gradient(i.text))
                s.rare_inherited().list_style_image_paint = std::move(*r);
            else if (auto k = parse_conic_gradient(i.text))
                s.rare_inherited().list_style_image_paint = std::move(*k);
        }
    } else if (b.list_fields().list_style_image.marker) {
        const bool inherit = *b.list_fields().list_style_image.marker == WideMarker::Inherit;
        s.rare_inherited().list_style_image = inherit ? p.rare_inherited().list_style_image : std::nullopt;
        s.rare_inherited().list_style_image_paint = inherit ? p.rare_inherited().list_style_image_paint : std::nullopt;
    }
    if (b.list_fields().list_style_position.value)
        s.list_style_position = *b.list_fields().list_style_position.value;
    else if (b.list_fields().list_style_position.marker)
        s.list_style_position = *b.list_fields().list_style_position.marker == WideMarker::Inherit
                                    ? p.list_style_position
                                    : ListStylePosition::Outside;
}

// Uses the element's own font size, so fonts() must have run. An em in letter-spacing would
// otherwise be measured against the size from before this block.
Pt resolve_spacing(const CssLength& l, const ComputedStyle& s, const BuildInputs& in) {
    return core::resolve_length(l, Pt{}, s.font_size, in.root_font_size);
}

void spacing_and_flow(ComputedStyle& s, const DeclarationBlock& b, const BuildInputs& in) {
    const ComputedStyle& p = *in.parent;
    // Spacing is stored in points, not as a length. Inherit thus passes on the parent's finished
    // distance, and a child with a larger font does not scale it again.
    if (b.text_layout_fields().letter_spacing) {
        if (b.text_layout_fields().letter_spacing->is<CssLength::Inherit>())
            s.letter_spacing = p.letter_spacing;
        else if (b.text_layout_fields().letter_spacing->is<CssLength::Initial>())
            s.letter_spacing = Pt{};
        else
            s.letter_spacing = resolve_spacing(*b.text_layout_fields().letter_spacing, s, in);
    }
    if (b.text_layout_fields().word_spacing) {
        if (b.text_layout_fields().word_spacing->is<CssLength::Inherit>())
            s.word_spacing = p.word_spacing;
        else if (b.text_layout_fields().word_spacing->is<CssLength::Initial>())
            s.word_spacing = Pt{};
        else
            s.word_spacing = resolve_spacing(*b.text_layout_fields().word_spacing, s, in);
    }
    if (b.text_layout_fields().tab_size) {
        switch (b.text_layout_fields().tab_size->kind) {
            case TabSizeValue::Kind::Length:
                s.tab_size = TabSize{TabSize::Length{b.text_layout_fields().tab_size->length}};
                break;
            case TabSizeValue::Kind::Number:
                s.tab_size = TabSize{TabSize::Number{b.text_layout_fields().tab_size->number}};
                break;
            case TabSizeValue::Kind::Inherit: s.tab_size = p.tab_size; break;
            case TabSizeValue::Kind::Initial: s.tab_size = TabSize{}; break;
        }
    }
    keyword(b.fragmentation_fields().break_before, 14, s.break_before, p.break_before, BreakValue::Auto);
    keyword(b.fragmentation_fields().break_after, 14, s.break_after, p.break_after, BreakValue::Auto);
    keyword(b.fragmentation_fields().break_inside, 5, s.break_inside, p.break_inside, BreakInside::Auto);
    // The auto value stores a default PageValue, while a named page carries a leading 1 as its
    // marker together with the hash and the name.
    if (b.fragmentation_fields().page)
        s.page = b.fragmentation_fields().page->is_auto
                     ? PageValue{}
                     : PageValue{1, b.fragmentation_fields().page->hash, b.fragmentation_fields().page->name};
    // Both properties share one loop: each tuple holds the specified value, a pointer to the
    // target field and a copy of the parent's value. Initial is 2; a count of 0 is accepted here
    // and raised to 1 in finish_computed_style.
    for (auto [v, field, parent] : {std::tuple{&b.fragmentation_fields().orphans, &s.orphans, p.orphans},
                                    std::tuple{&b.fragmentation_fields().widows, &s.widows, p.widows}}) {
        if (!*v) continue;
        switch ((*v)->kind) {
            case LineCount::Kind::Count: *field = (*v)->count; break;
            case LineCount::Kind::Inherit: *field = parent; break;
            case LineCount::Kind::Initial: *field = 2; break;
        }
    }
    keyword(b.text_layout_fields().direction, 2, s.direction, p.direction, Direction::Ltr);
    // Written out instead of calling keyword() because the field holds the plain code. The scheme
    // is the same: 0 to 5 are values, 6 inherits and 7 stores 0.
    if (b.text_layout_fields().unicode_bidi != kUnsetKeyword) {
        if (b.text_layout_fields().unicode_bidi < 6)
            s.unicode_bidi = b.text_layout_fields().unicode_bidi;
        else if (b.text_layout_fields().unicode_bidi == 6)
            s.unicode_bidi = p.unicode_bidi;
        else if (b.text_layout_fields().unicode_bidi == 7)
            s.unicode_bidi = 0;
    }
    // Direction and writing mode are settled in this group, ahead of box_sizes, borders and
    // display_and_flow, which depend on them for the logical sides.
    keyword(b.text_layout_fields().writing_mode, 5, s.writing_mode, p.writing_mode, WritingMode::HorizontalTb);
    keyword(b.text_layout_fields().text_orientation, 3, s.text_orientation, p.text_orientation, TextOrientation::Mixed);
}

void box_sizes(ComputedStyle& s, const DeclarationBlock& b, const ComputedStyle& p, const std::array<int, 4>& map) {
    sides(b.margin_fields().margin, s.margin, p.margin);
    sides(b.padding_fields().padding, s.padding, p.padding);
    // The logical sides follow the physical ones. If a block holds both for the same side, the
    // logical value is the one that stays.
    logical_sides(b.logical_margin_fields().margin_logical, s.margin, p.margin, map);
    logical_sides(b.logical_padding_fields().padding_logical, s.padding, p.padding, map);
    // A default-constructed CssLength serves as the initial value for the widths, the heights and
    // their limits alike.
    const CssLength autol;
    // Ties a field of the block to the computed length it sets and to the pending text it cancels,
    // so that six properties can share one loop.
    struct Size {
        const LengthField* field;
        CssLength ComputedStyle::*member;
        std::optional<std::string> ComputedStyle::*pending;
    };
    const Size physical[] = {
        {&b.size_fields().width, &ComputedStyle::width, &ComputedStyle::width_pending},
        {&b.size_limit_fields().min_width, &ComputedStyle::min_width, &ComputedStyle::min_width_pending},
        {&b.size_limit_fields().max_width, &ComputedStyle::max_width, &ComputedStyle::max_width_pending},
        {&b.size_fields().height, &ComputedStyle::height, &ComputedStyle::height_pending},
        {&b.size_limit_fields().min_height, &ComputedStyle::min_height, &ComputedStyle::min_height_pending},
        {&b.size_limit_fields().max_height, &ComputedStyle::max_height, &ComputedStyle::max_height_pending},
    };
    for (const auto& sz : physical) {
        // A size the block does not set is skipped here, not just left to length(), because the
        // reset below would otherwise discard a pending text that is still needed.
        if (!sz.field->value) continue;
        length(sz.field->value, s.*sz.member, p.*sz.member, autol);
        (s.*sz.pending).reset();
    }
    if (b.size_fields().aspect_ratio) {
        switch (b.size_fields().aspect_ratio->kind) {
            case AspectRatio::Kind::Auto:
            case AspectRatio::Kind::Initial: s.aspect_ratio = {}; break;
            case AspectRatio::Kind::Ratio:
                // The leading 1 marks that a ratio is present; auto and initial store the empty
                // default instead.
                s.aspect_ratio = {1, b.size_fields().aspect_ratio->ratio};
                break;
            case AspectRatio::Kind::Inherit: s.aspect_ratio = p.aspect_ratio; break;
        }
    }
    // Turns the logical sizes round for vertical text: inline-size then sets the height and
    // block-size the width, and the limits follow in the same way.
    const bool vertical = is_vertical(s.writing_mode);
    const std::pair<const LengthField*, CssLength ComputedStyle::*> logical[] = {
        {&b.logical_size_fields().inline_size, vertical ? &ComputedStyle::height : &ComputedStyle::width},
        {&b.logical_size_fields().min_inline_size, vertical ? &ComputedStyle::min_height : &ComputedStyle::min_width},
        {&b.logical_size_fields().max_inline_size, vertical ? &ComputedStyle::max_height : &ComputedStyle::max_width},
        {&b.logical_size_fields().block_size, vertical ? &ComputedStyle::width : &ComputedStyle::height},
        {&b.logical_size_fields().min_block_size, vertical ? &ComputedStyle::min_width : &ComputedStyle::min_height},
        {&b.logical_size_fields().max_block_size, vertical ? &ComputedStyle::max_width : &ComputedStyle::max_height},
    };
    // Comes after the physical sizes, so with both width and inline-size in one block of a
    // horizontal element, inline-size decides the width.
    for (const auto& [field, member] : logical) length(field->value, s.*member, p.*member, autol);
}

void text_alignment(ComputedStyle& s, const DeclarationBlock& b, const ComputedStyle& p) {
    keyword(b.text_layout_fields().text_align, 8, s.text_align, p.text_align, TextAlign::Start);
    keyword(b.text_layout_fields().text_align_last, 7, s.text_align_last, p.text_align_last, TextAlignLast::Auto);
    keyword(b.text_layout_fields().text_justify, 4, s.text_justify, p.text_justify, TextJustify::Auto);
    // The reset depends on whether the block gave a code, not on whether the field changed.
    // Setting the same value again also cancels a pending text.
    if (b.text_layout_fields().text_justify != kUnsetKeyword) s.text_justify_pending.reset();
    keyword(b.text_wrap_fields().hyphens, 3, s.hyphens, p.hyphens, Hyphens::Manual);
    if (b.text_wrap_fields().hyphens != kUnsetKeyword) s.hyphens_pending.reset();
    if (b.text_wrap_fields().hyphenate_character) {
        switch (b.text_wrap_fields().hyphenate_character->kind) {
            case HyphenateCharacter::Kind::Auto:
            case HyphenateCharacter::Kind::Initial:
                // Auto is expressed as an absent text, and initial means the same. Only an
                // explicit string, or one inherited from the parent, fills the field.
                s.rare_inherited().hyphenate_character.reset();
                break;
            case HyphenateCharacter::Kind::Inherit:
                s.rare_inherited().hyphenate_character = p.rare_inherited().hyphenate_character;
                break;
            case HyphenateCharacter::Kind::Text:
                s.rare_inherited().hyphenate_character = b.text_wrap_fields().hyphenate_character->text;
                break;
        }
        s.hyphenate_character_pending.reset();
    }
    keyword(b.text_wrap_fields().white_space, 7, s.white_space, p.white_space, WhiteSpace::Normal);
    keyword(b.text_wrap_fields().text_wrap_mode, 2, s.text_wrap_mode, p.text_wrap_mode, TextWrapMode::Wrap);
    keyword(b.text_wrap_fields().text_wrap_style, 5, s.text_wrap_style, p.text_wrap_style, TextWrapStyle::Auto);
    if (b.text_layout_fields().vertical_align) {
        const auto& v = *b.text_layout_fields().vertical_align;
        // The wide keywords travel inside the length of this value, so they are tested before the
        // value is stored. Otherwise the style would hold an unresolved inherit marker.
        if (v.kind == VerticalAlign::Kind::Length && v.length.is<CssLength::Inherit>()) s.vertical_align = p.vertical_align;
        else if (v.kind == VerticalAlign::Kind::Length && v.length.is<CssLength::Initial>()) s.vertical_align = {};
        else s.vertical_align = v;
        s.vertical_align_pending.reset();
    }
}

// A border or outline colour: absent stands for the current colour.
void side_color(const BorderColorValue& c, std::optional<Color>& field, float& alpha, const std::optional<Color>& parent,
                float parent_alpha) {
    // The field and its alpha are written together in every case. That way a translucent alpha
    // from an earlier block cannot remain next to a new opaque or current colour.
    switch (c.kind) {
        case BorderColorValue::Kind::Opaque:
            field = Color{c.r, c.g, c.b};
            alpha = 1.0f;
            break;
        case BorderColorValue::Kind::Translucent:
            field = Color{c.r, c.g, c.b};
            alpha = std::isnan(c.alpha) ? 0.0f : std::clamp(c.alpha, 0.0f, 1.0f);
            break;
        case BorderColorValue::Kind::Inherit:
            field = parent;
            alpha = parent_alpha;
            break;
        case BorderColorValue::Kind::Initial:
        case BorderColorValue::Kind::CurrentColor:
            // An empty field keeps the link to the text colour open. Storing the colour here would
            // fix it to the value of this moment.
            field.reset();
            alpha = 1.0f;
            break;
    }
}

// The initial outline width (medium, 1.5 pt), the value ComputedStyle starts with.
const CssLength kInitialOutlineWidth = CssLength::absolute(Pt::from_raw(std::int64_t(3) << 31));

void borders(ComputedStyle& s, const DeclarationBlock& b, const ComputedStyle& p, const std::array<int, 4>& map) {
    // The entries are applied in the order they are stored, so a later one overrides an earlier
    // one for the same side and kind.
    for (const auto& e : b.border_fields().border_declarations) {
        std::array<int, 4> targets{};
        std::size_t count = 0;
        // Side 0 stands for the four sides at once, 1 to 4 for top, right, bottom and left, and 5
        // to 8 for the logical sides. Side 6 reads map[1], which is the right side in horizontal
        // left-to-right text. Any other number leaves count at 0 and the entry has no effect.
        if (e.side == 0) {
            targets = {0, 1, 2, 3};
            count = 4;
        } else if (e.side <= 4) {
            targets[0] = e.side - 1;
            count = 1;
        } else if (e.side <= 8) {
            targets[0] = map[std::size_t(e.side - 5)];
            count = 1;
        }
        for (std::size_t k = 0; k < count; ++k) {
            const int i = targets[k];
            // The mapped value indexes the widths, the styles and the tables of colour members, so
            // it must lie between 0 and 3. The arrays of logical_to_physical keep to that range.
            const auto ui = std::size_t(i);
            switch (e.kind) {
                case BorderEntry::Kind::Width:
                    length(e.width, s.border_width[ui], p.border_width[ui], CssLength::absolute(Pt{}));
                    break;
                case BorderEntry::Kind::Style:
                    // The code is cast straight to the enumeration, so larger codes are dropped
                    // first.
                    if (e.style <= 9) s.border_style[ui] = BorderLineStyle(e.style);
                    break;
                case BorderEntry::Kind::Color:
                    if (e.color)
                        side_color(*e.color, s.*kSideColor[ui], s.*kSideAlpha[ui], p.*kSideColor[ui],
                                   p.*kSideAlpha[ui]);
                    break;
                case BorderEntry::Kind::Shorthand: break;  // read again by the cascade after substitution
            }
        }
        // A colour given for the four sides together is also kept in border_color, besides the
        // fields per side. That field has no alpha of its own, so the local one is thrown away.
        if (e.kind == BorderEntry::Kind::Color && e.side == 0 && e.color) {
            float alpha = 1.0f;
            side_color(*e.color, s.border_color, alpha, p.border_color, 1.0f);
            s.border_color_pending.reset();
        }
    }
    if (b.outline_fields().outline_width)
        length(b.outline_fields().outline_width, s.outline_width, p.outline_width, kInitialOutlineWidth);
    // Code 0 hides the outline but leaves outline_style as it was. A style above 7 is ignored, and
    // visibility then does not change either.
    if (b.outline_fields().outline_style_given == 0) {
        s.outline_visible = false;
    } else if (b.outline_fields().outline_style_given == 1 && b.outline_fields().outline_style <= 7) {
        s.outline_visible = true;
        s.outline_style = BorderStyle(b.outline_fields().outline_style);
    }
    if (b.outline_fields().outline_color) {
        // Only the colour of the outline is kept here. The local variable exists because
        // side_color needs somewhere to write the alpha.
        float alpha = 1.0f;
        side_color(*b.outline_fields().outline_color, s.outline_color, alpha, p.outline_color, 1.0f);
    }
    if (b.outline_fields().outline_offset.value) {
        length(b.outline_fields().outline_offset.value, s.outline_offset, p.outline_offset, CssLength::absolute(Pt{}));
        s.outline_offset_pending.reset();
    }
    // These fields have just two values each. A code above 1 leaves the field alone, whatever it
    // stands for.
    if (b.table_fields().border_collapse <= 1) s.border_collapse = BorderCollapse(b.table_fields().border_collapse);
    if (b.table_fields().empty_cells <= 1) s.empty_cells = EmptyCells(b.table_fields().empty_cells);
    if (b.table_fields().table_layout <= 1) s.table_layout = TableLayout(b.table_fields().table_layout);
    if (b.table_fields().box_decoration_break <= 1) s.box_decoration_break = b.table_fields().box_decoration_break;
    if (b.table_fields().border_spacing) {
        const auto& bs = *b.table_fields().border_spacing;
        // The wide keywords are looked for in the first length only, and they then decide both the
        // horizontal and the vertical spacing.
        if (bs[0].is<CssLength::Inherit>())
            s.rare_inherited().border_spacing = p.rare_inherited().border_spacing;
        else if (bs[0].is<CssLength::Initial>())
            s.rare_inherited().border_spacing = {CssLength::absolute(Pt{}), CssLength::absolute(Pt{})};
        else
            s.rare_inherited().border_spacing = bs;
    }
}

void effects(ComputedStyle& s, const DeclarationBlock& b, const ComputedStyle& p) {
    if (b.effect_fields().filter) {
        // A filter equal to the default specification has no effect. It is stored, compared and
        // then removed again, so filter_effect is true exactly when paint_filter is present after
        // this step.
        s.rare().paint_filter = b.effect_fields().filter->spec;
        s.filter_effect = !(b.effect_fields().filter->spec == PaintFilterSpec{});
        if (!s.filter_effect) s.rare().paint_filter.reset();
    }
    if (b.effect_fields().backdrop_filter) {
        s.rare().backdrop_filter = b.effect_fields().backdrop_filter->spec;
        // A backdrop filter without effect is removed in the same way, so its presence alone tells
        // that there is something to paint.
        if (*s.rare().backdrop_filter == PaintFilterSpec{}) s.rare().backdrop_filter.reset();
    }
    if (b.effect_fields().will_change <= 1) s.will_change_backdrop_root = b.effect_fields().will_change == 1;
    keyword(b.effect_fields().mix_blend_mode, 18, s.mix_blend_mode, p.mix_blend_mode, BlendMode::Normal);
    // Codes 0 and 1 are the two values, 2 copies the parent and 3 returns to false. Other codes
    // keep the field.
    if (b.effect_fields().isolation <= 1)
        s.isolation = b.effect_fields().isolation == 1;
    else if (b.effect_fields().isolation == 2)
        s.isolation = p.isolation;
    else if (b.effect_fields().isolation == 3)
        s.isolation = false;
    if (b.effect_fields().opacity) {
        switch (b.effect_fields().opacity->kind) {
            case OpacityValue::Kind::Value:
                s.opacity = b.effect_fields().opacity->value;
                break;
            case OpacityValue::Kind::Inherit: s.opacity = p.opacity; break;
            case OpacityValue::Kind::Initial: s.opacity = 1.0f; break;
        }
        s.opacity_pending.reset();
    }
    if (b.clip_path_fields().clip_path) {
        const auto& shape = *b.clip_path_fields().clip_path;
        // The inset is a second form of the shape. It is cleared for each new clip-path and filled
        // again only for an inset shape or by inheritance, so that it does not outlive a change to
        // another shape.
        s.rare().clip_path_inset.reset();
        if (std::holds_alternative<BasicShapeKind::None>(shape.kind.value) ||
            std::holds_alternative<BasicShapeKind::Initial>(shape.kind.value)) {
            s.rare().clip_path.reset();
            s.rare().clip_path_box = ClipPathBox::BorderBox;
        } else if (std::holds_alternative<BasicShapeKind::Inherit>(shape.kind.value)) {
            s.rare().clip_path = p.rare().clip_path;
            s.rare().clip_path_box = p.rare().clip_path_box;
            s.rare().clip_path_inset = p.rare().clip_path_inset;
        } else {
            s.rare().clip_path = shape;
            s.rare().clip_path_box = ClipPathBox(shape.reference_box);
            // An inset is stored both as the general shape and as a rectangle with its four
            // distances. Its corner radii are passed as four horizontal values followed by four
            // vertical ones, an order CornerRadii relies on.
            if (const auto* inset = std::get_if<BasicShapeKind::Inset>(&shape.kind.value)) {
                InsetRect r;
                r.insets = {inset->top, inset->right, inset->bottom, inset->left};
                if (inset->radii) {
                    const auto& c = *inset->radii;
                    r.radii = CornerRadii{c.horizontal[0], c.horizontal[1], c.horizontal[2], c.horizontal[3],
                                          c.vertical[0],   c.vertical[1],   c.vertical[2],   c.vertical[3]};
                }
                s.rare().clip_path_inset = r;
            }
        }
    }
    // Here a code above 2 that is not the unset one stores 0, so the last branch also covers
    // initial.
    if (b.transform_fields().transform_box != kUnsetKeyword) {
        if (b.transform_fields().transform_box <= 1)
            s.transform_box = b.transform_fields().transform_box;
        else if (b.transform_fields().transform_box == 2)
            s.transform_box = p.transform_box;
        else s.transform_box = 0;
    }
    if (b.transform_fields().transform_style <= 1)
        s.transform_style_preserve_3d = b.transform_fields().transform_style == 1;
    else if (b.transform_fields().transform_style == 2)
        s.transform_style_preserve_3d = p.transform_style_preserve_3d;
    else if (b.transform_fields().transform_style == 3)
        s.transform_style_preserve_3d = false;
    if (b.transform_fields().perspective) {
        switch (b.transform_fields().perspective->kind) {
            case Perspective::Kind::None:
                // None is an absent length. This keeps it apart from a perspective whose length is
                // 0.
                s.rare().perspective.reset();
                break;
            case Perspective::Kind::Inherit:
                s.rare().perspective = p.rare().perspective;
                break;
            case Perspective::Kind::Length:
                s.rare().perspective = b.transform_fields().perspective->length;
                break;
        }
    }
}

void display_and_flow(ComputedStyle& s, const DeclarationBlock& b, const ComputedStyle& p,
                      const std::array<int, 4>& map) {
    // The display codes 0 to 21 are cast to the enumeration, 22 inherits and 23 gives inline. A
    // new display value needs a new count here as well.
    keyword(b.display_fields().display, 22, s.display, p.display, Display::Inline);
    if (b.display_fields().position != kUnsetKeyword && b.display_fields().position <= 4)
        s.position = Position(b.display_fields().position);
    if (b.display_fields().running_name) s.running_name = b.display_fields().running_name->name;
    keyword(b.display_fields().visibility, 3, s.visibility, p.visibility, Visibility::Visible);
    if (b.display_fields().float_ <= 3) s.float_ = b.display_fields().float_;
    if (b.display_fields().clear <= 3) s.clear = b.display_fields().clear;
    if (b.fragmentation_fields().footnote_policy <= 2)
        s.footnote_policy = b.fragmentation_fields().footnote_policy;
    else if (b.fragmentation_fields().footnote_policy == 3)
        s.footnote_policy = p.footnote_policy;
    else if (b.fragmentation_fields().footnote_policy == 4)
        s.footnote_policy = 0;
    if (b.fragmentation_fields().footnote_display <= 2)
        s.footnote_display = b.fragmentation_fields().footnote_display;
    else if (b.fragmentation_fields().footnote_display == 3)
        s.footnote_display = p.footnote_display;
    else if (b.fragmentation_fields().footnote_display == 4)
        s.footnote_display = 0;
    if (b.display_fields().z_index) {
        switch (b.display_fields().z_index->kind) {
            // Auto stores 0 together with a flag. Code that must tell auto from an explicit
            // z-index of 0 has to look at z_index_auto, since the number is the same.
            case ZIndex::Kind::Auto: s.z_index = 0, s.z_index_auto = true; break;
            case ZIndex::Kind::Integer:
                s.z_index = b.display_fields().z_index->value, s.z_index_auto = false;
                break;
            case ZIndex::Kind::Inherit: s.z_index = p.z_index, s.z_index_auto = p.z_index_auto; break;
        }
    }
    if (b.size_fields().box_sizing <= 1) s.box_sizing = BoxSizing(b.size_fields().box_sizing);
    // The pointers stand in the order top, right, bottom, left, the same numbering
    // logical_to_physical uses. The mapped index can therefore be applied directly to these
    // arrays.
    CssLength* insets[4] = {&s.inset_top, &s.inset_right, &s.inset_bottom, &s.inset_left};
    const CssLength* parent_insets[4] = {&p.inset_top, &p.inset_right, &p.inset_bottom, &p.inset_left};
    std::optional<std::string>* pendings[4] = {&s.inset_top_pending, &s.inset_right_pending, &s.inset_bottom_pending,
                                               &s.inset_left_pending};
    for (std::size_t i = 0; i < 4; ++i) {
        // Skipped before length() is called, so that a side the block does not mention keeps its
        // pending text.
        if (!b.inset_fields().inset[i].value) continue;
        length(b.inset_fields().inset[i].value, *insets[i], *parent_insets[i], CssLength{});
        pendings[i]->reset();
    }
    // Logical insets come after the physical ones and win when both name the same side. Inherit
    // reads the same physical side of the parent.
    for (std::size_t i = 0; i < 4; ++i) {
        const auto ph = std::size_t(map[i]);
        length(b.logical_inset_fields().inset_logical[i].value, *insets[ph], *parent_insets[ph], CssLength{});
    }
    // Overflow: x, y, then the logical axes mapped by writing mode.
    const bool vertical = is_vertical(s.writing_mode);
    // Codes above 2 are ignored, so an axis the block does not set keeps its value. The boolean
    // selects which of the two physical fields is written.
    auto set_axis = [&](std::uint8_t code, bool x_axis) {
        if (code > 2) return;
        (x_axis ? s.overflow_x : s.overflow_y) = Overflow(code);
    };
    set_axis(b.display_fields().overflow[0], true);
    set_axis(b.display_fields().overflow[1], false);
    // Entry 2 is the inline axis and entry 3 the block axis. In horizontal text the inline axis is
    // x; in vertical text it is y, and the block axis becomes x.
    set_axis(b.display_fields().overflow[2], !vertical);
    set_axis(b.display_fields().overflow[3], vertical);
    // Must follow the four calls above, because it works from the finished values of both axes.
    recompute_overflow(s);
    if (b.column_fields().container_name) {
        switch (b.column_fields().container_name->kind) {
            case ContainerName::Kind::Inherit:
                s.rare().container_name = p.rare().container_name;
                break;
            case ContainerName::Kind::None:
                s.rare().container_name.clear();
                break;
            case ContainerName::Kind::Names:
                s.rare().container_name = b.column_fields().container_name->names;
                break;
        }
    }
    // Codes 0 to 3 are stored as they are, 4 copies the parent and 5 returns to 0. The field holds
    // the code itself, not an enumeration.
    if (b.column_fields().container_type <= 3)
        s.container_type = b.column_fields().container_type;
    else if (b.column_fields().container_type == 4)
        s.container_type = p.container_type;
    else if (b.column_fields().container_type == 5)
        s.container_type = 0;
    keyword(b.replaced_fields().object_fit, 5, s.object_fit, p.object_fit, ObjectFit::Fill);
    if (b.replaced_fields().image_rendering <= 1)
        s.image_rendering = b.replaced_fields().image_rendering;
    else if (b.replaced_fields().image_rendering == 2)
        s.image_rendering = p.image_rendering;
    else if (b.replaced_fields().image_rendering == 3)
        s.image_rendering = 0;
    if (b.replaced_fields().scrollbar_gutter <= 2) s.scrollbar_gutter = b.replaced_fields().scrollbar_gutter;
    if (b.replaced_fields().line_clamp) s.line_clamp = b.replaced_fields().line_clamp->count;
    if (b.replaced_fields().overflow_clip_margin)
        length(b.replaced_fields().overflow_clip_margin, s.rare().overflow_clip_margin, p.rare().overflow_clip_margin,
               CssLength::absolute(Pt{}));
    if (b.replaced_fields().initial_letter) {
        switch (b.replaced_fields().initial_letter->kind) {
            case InitialLetter::Kind::Size:
                s.rare().initial_letter = InitialLetterValue{b.replaced_fields().initial_letter->size,
                                                             b.replaced_fields().initial_letter->sink};
                break;
            case InitialLetter::Kind::Inherit:
                s.rare().initial_letter = p.rare().initial_letter;
                break;
            case InitialLetter::Kind::Normal:
                s.rare().initial_letter.reset();
                break;
        }
    }
    if (b.content_fields().string_set) {
        switch (b.content_fields().string_set->kind) {
            case StringSet::Kind::Entries:
                // The entries of this block replace an earlier list completely; without the clear
                // both sets would remain.
                s.rare().string_set.clear();
                // attr() entries keep the attribute's name: story building reads it from the element that sets
                // the string (an inherited string-set names the attribute of each element it applies to).
                for (const auto& e : b.content_fields().string_set->entries)
                    s.rare().string_set.push_back(StringSetValue{e.name, e.kind, e.text});
                break;
            case StringSet::Kind::Inherit:
                s.rare().string_set = p.rare().string_set;
                break;
            case StringSet::Kind::None:
                s.rare().string_set.clear();
                break;
        }
    }
}

void flex_and_grid(ComputedStyle& s, const DeclarationBlock& b, const ComputedStyle& p) {
    // The enumerations in this group are cast from their codes, and the limit in each test is the
    // last valid code. Larger codes leave the field as it was.
    if (b.flex_align_fields().flex_direction <= 3)
        s.flex_direction = FlexDirection(b.flex_align_fields().flex_direction);
    if (b.flex_align_fields().flex_wrap <= 2) s.flex_wrap = FlexWrap(b.flex_align_fields().flex_wrap);
    if (b.flex_align_fields().order) s.order = *b.flex_align_fields().order;
    if (b.flex_align_fields().flex_grow) s.flex_grow = *b.flex_align_fields().flex_grow;
    if (b.flex_align_fields().flex_shrink) s.flex_shrink = *b.flex_align_fields().flex_shrink;
    if (b.flex_align_fields().flex_basis.value) {
        length(b.flex_align_fields().flex_basis.value, s.flex_basis, p.flex_basis, CssLength{});
        s.flex_basis_pending.reset();
    }
    if (b.flex_align_fields().justify_content <= 6)
        s.justify_content = JustifyContent(b.flex_align_fields().justify_content);
    if (b.flex_align_fields().align_items <= 5) s.align_items = AlignItems(b.flex_align_fields().align_items);
    if (b.flex_align_fields().align_self <= 6) s.align_self = AlignSelf(b.flex_align_fields().align_self);
    if (b.flex_align_fields().align_content <= 6) s.align_content = AlignContent(b.flex_align_fields().align_content);
    if (b.flex_align_fields().justify_items <= 5) s.justify_items = AlignItems(b.flex_align_fields().justify_items);
    if (b.flex_align_fields().justify_self <= 6) s.justify_self = AlignSelf(b.flex_align_fields().justify_self);
    // Takes over one axis of the grid template as a whole: tracks, subgrid flag, line names and
    // automatic repeat, so nothing of an earlier template remains. The count covers the explicit
    // tracks only; three of them give 3, and an empty list leaves the count absent.
    auto axis = [](const GridTemplateAxis& a, std::vector<GridTrackSize>& tracks, bool& subgrid,
                   std::optional<GridAutoRepeatValue>& repeat, GridLineNames& names, std::optional<std::uint32_t>& count) {
        tracks = a.tracks;
        subgrid = a.subgrid;
        names = a.names;
        repeat.reset();
        if (a.auto_repeat) repeat = GridAutoRepeatValue{a.auto_repeat->tracks, std::uint8_t(a.auto_repeat->auto_fit)};
        count.reset();
        if (!a.tracks.empty()) count = std::uint32_t(a.tracks.size());
    };
    if (b.grid_template_fields().grid_template_columns) {
        axis(*b.grid_template_fields().grid_template_columns, s.rare().grid_template_columns,
             s.rare().grid_template_columns_subgrid, s.rare().grid_template_columns_repeat,
             s.rare().grid_template_columns_line_names, s.grid_columns);
        s.grid_template_columns_pending.reset();
    }
    if (b.grid_template_fields().grid_template_rows) {
        axis(*b.grid_template_fields().grid_template_rows, s.rare().grid_template_rows, s.rare().grid_template_rows_subgrid,
             s.rare().grid_template_rows_repeat, s.rare().grid_template_rows_line_names, s.grid_rows);
        s.grid_template_rows_pending.reset();
    }
    if (b.grid_auto_fields().grid_auto_columns) s.rare().grid_auto_columns = *b.grid_auto_fields().grid_auto_columns;
    if (b.grid_auto_fields().grid_auto_rows) s.rare().grid_auto_rows = *b.grid_auto_fields().grid_auto_rows;
    if (b.grid_auto_fields().grid_auto_flow <= 3) s.grid_auto_flow = b.grid_auto_fields().grid_auto_flow;
    if (b.grid_template_fields().grid_template_areas) s.rare().grid_template_areas = *b.grid_template_fields().grid_template_areas;
    // Stores the line in full and, for the start lines, also as a plain number. Only a positive
    // line number qualifies: 2 gives 2, whereas -1, a name or a span leaves the number empty.
    auto line = [](const std::optional<GridLine>& v, GridLine& field, std::optional<std::uint32_t>* numeric) {
        if (!v) return;
        field = *v;
        if (numeric) {
            numeric->reset();
            if (v->kind == GridLine::Kind::Line && v->number > 0) *numeric = std::uint32_t(v->number);
        }
    };
    // grid-area with one name places the item in that named area: all four lines take the name. Lines given
    // on their own come after and win.
    if (const auto& area = b.grid_placement_fields().grid_area_name) {
        // If the area holds no name, this stays a default GridLine, and the loop below then resets
        // the four lines to it.
        GridLine named;
        if (*area) {
            named.kind = GridLine::Kind::Name;
            named.name = **area;
        }
        for (GridLine* field : {&s.rare().grid_column_start_line, &s.rare().grid_column_end_line,
                                &s.rare().grid_row_start_line, &s.rare().grid_row_end_line})
            *field = named;
        // A named area has no line numbers. Without these resets a number from an earlier block
        // would contradict the name just stored.
        s.grid_column_start.reset();
        s.grid_row_start.reset();
    }
    line(b.grid_placement_fields().grid_column_start, s.rare().grid_column_start_line, &s.grid_column_start);
    line(b.grid_placement_fields().grid_column_end, s.rare().grid_column_end_line, nullptr);
    line(b.grid_placement_fields().grid_row_start, s.rare().grid_row_start_line, &s.grid_row_start);
    line(b.grid_placement_fields().grid_row_end, s.rare().grid_row_end_line, nullptr);
    if (b.flex_align_fields().row_gap.value) {
        length(b.flex_align_fields().row_gap.value, s.row_gap, p.row_gap, CssLength::absolute(Pt{}));
        s.row_gap_pending.reset();
    }
    if (b.flex_align_fields().column_gap.value) {
        length(b.flex_align_fields().column_gap.value, s.gap, p.gap, CssLength::absolute(Pt{}));
        s.gap_pending.reset();
    }
    if (b.flex_align_fields().column_gap_normal <= 1) s.gap_keyword = b.flex_align_fields().column_gap_normal == 1;
    if (b.column_fields().column_count) {
        // Keeps the count between 1 and 256, so 0 becomes 1 and 300 becomes 256. For auto the
        // number is set to 1 afterwards, and column_count_auto tells the two apart.
        s.column_count = std::clamp<std::uint32_t>(b.column_fields().column_count->count, 1, 256);
        s.column_count_auto = b.column_fields().column_count->is_auto;
        if (s.column_count_auto) s.column_count = 1;
    }
    if (b.column_fields().column_width)
        length(b.column_fields().column_width, s.column_width, p.column_width, CssLength{});
    if (b.column_fields().column_fill <= 2) s.column_fill = b.column_fields().column_fill;
    if (b.column_fields().column_span <= 1)
        s.column_span = b.column_fields().column_span;
    else if (b.column_fields().column_span == 2)
        s.column_span = p.column_span;
}

}  // namespace

// Applies one block to a style that already holds earlier results, so calling it for several
// blocks in turn lets the later ones win. The parent must be given, as the pointer is read without
// a test.
void build_computed_style(ComputedStyle& s, const DeclarationBlock& b, const BuildInputs& in) {
    const ComputedStyle& p = *in.parent;
    // The font size has to be final before the other groups, and colors() must follow before
    // backgrounds(), which reads the text colour for currentcolor.
    fonts(s, b, in);
    colors(s, b, p);
    backgrounds(s, b, p);
    font_group(s, b, p);
    content_group(s, b, in);
    spacing_and_flow(s, b, in);
    // Logical sides map by the direction the element ends with, not by where this block leaves it.
    const std::array<int, 4> map = logical_to_physical(in.final_writing_mode.value_or(s.writing_mode),
                                                       in.final_direction.value_or(s.direction));
    // The same map goes to the sizes, paint groups, borders and insets, so that the logical sides
    // of one element agree across these properties.
    box_sizes(s, b, p, map);
    text_alignment(s, b, p);
    build_detail::build_paint_groups(s, b, p, map);
    // Repeated because the paint groups receive the style and may change which colours follow the
    // text colour. The first call, inside colors(), saw the flags from before this block.
    follow_current_color(s);
    borders(s, b, p, map);
    effects(s, b, p);
    display_and_flow(s, b, p, map);
    flex_and_grid(s, b, p);
    // Comes last, after the groups above have stored their values, so that it works from the
    // finished style.
    rebuild_effective_transform(s);
}

// Turns the specified style into a declaration block and forwards it, so both forms share the same
// order of steps.
void build_computed_style(ComputedStyle& s, const SpecifiedStyle& b, const BuildInputs& in) {
    build_computed_style(s, DeclarationBlock(b), in);
}

void apply_all_reset(ComputedStyle& style, const DeclarationBlock& block, const ComputedStyle& parent,
                     const ComputedStyle& initial, const ComputedStyle& starting) {
    // Code 0 clones the parent, 1 the initial style and 2 the starting style passed by the caller.
    // With another code the style is not touched.
    switch (block.whole_fields().all) {
        case 0: clone_computed_style(style, parent); break;
        case 1: clone_computed_style(style, initial); break;
        case 2: clone_computed_style(style, starting); break;
        default: break;
    }
}

void set_custom_property(ComputedStyle& s, const std::string& name, std::string_view raw) {
    std::string value(core::trim_unicode_white_space(raw));
    // The name is removed from the typed tables before the new value is sorted into one of them.
    // Redefining a colour as a length would otherwise leave the old colour to be found under the
    // same name.
    s.custom_property_lengths.erase(name);
    s.custom_property_colors.erase(name);
    s.custom_property_alphas.erase(name);
    s.custom_property_texts.erase(name);
    s.custom_property_declared.erase(name);
    s.custom_property_font_families.erase(name);
    // The trimmed text is recorded whatever its type turns out to be, so the declared form stays
    // available next to the parsed one.
    s.custom_property_declared.set(name, value);
    // The first reading that fits decides: red ends up in the colours with an alpha of 1, while
    // 12px is no colour and goes on to the lengths. The stored colour is mixed with white, so its
    // alpha is kept in a table of its own.
    if (auto c = parse_css_color(value)) {
        const float alpha = std::isnan(c->alpha) ? 0.0f : std::clamp(c->alpha, 0.0f, 1.0f);
        s.custom_property_colors.set(name, composite_over_white(c->color, alpha));
        s.custom_property_alphas.set(name, alpha);
        return;
    }
    // Text with a reference stays text, as its type is not known until the reference is replaced.
    // The test comes before the length parser for that reason.
    if (has_var_any_case(value)) {
        s.custom_property_texts.set(name, value);
        return;
    }
    if (auto l = parse_length_or_percentage(value)) {
        s.custom_property_lengths.set(name, *l);
        return;
    }
    // The fallback for text that is neither a colour nor a length. The string can be moved because
    // this is its last use; the declared table was set from it earlier.
    s.custom_property_texts.set(name, std::move(value));
}

void finish_computed_style(ComputedStyle& s, const style::Stylesheet* sheet) {
    normalize_border_and_outline(s);
    // A block may ask for 0 lines, and the value is raised only here. The builder itself stores
    // the count as given.
    if (s.orphans == 0) s.orphans = 1;
    if (s.widows == 0) s.widows = 1;
    // A style that names a custom counter style is replaced here by that rule's symbols. After
    // this step the list style no longer carries the name, so later code needs no access to the
    // stylesheet for it.
    if (s.list_style_type == ListStyleKind::CustomCounterStyleName) {
        const auto* defs = sheet ? &sheet->counter_styles : nullptr;
        // Without a stylesheet or a marker the iterator is only a default value that must not be
        // compared. The next condition tests both pointers of that chain before it looks at the
        // iterator.
        auto it = defs && s.rare_inherited().list_style_marker ? defs->find(*s.rare_inherited().list_style_marker)
                                                               : decltype(defs->end()){};
        if (defs && s.rare_inherited().list_style_marker && it != defs->end()) {
            s.list_style_type = ListStyleKind::AnonymousSymbols;
            s.rare_inherited().list_style_symbols = it->second;
        } else {
            // A list naming an unknown rule falls back to decimal numbers. Items of content,
            // further down, keep an unknown name instead.
            s.list_style_type = ListStyleKind::Decimal;
        }
        // Done in both cases: the name has either been resolved or given up.
        s.rare_inherited().list_style_marker.reset();
    }
    // counter(), counters() and target-counter() naming an @counter-style rule take its definition; a name
    // without a rule stays as written.
    if (s.rare().content_items && sheet && !sheet->counter_styles.empty()) {
        // Changes the items of this style in place, and only those of the three counter kinds.
        // Literals and other items are passed over.
        for (ContentItem& item : *s.rare().content_items) {
            if (item.kind != ContentItem::Kind::Counter && item.kind != ContentItem::Kind::Counters &&
                item.kind != ContentItem::Kind::TargetCounter) {
                continue;
            }
            if (item.style.kind != ListStyleKind::CustomCounterStyleName || item.style.text.empty()) continue;
            const auto it = sheet->counter_styles.find(item.style.text);
            if (it == sheet->counter_styles.end()) continue;
            // Kind and symbols are changed together, as the kind tells readers to use the symbols.
            // The name remains in the item's text.
            item.style.kind = ListStyleKind::AnonymousSymbols;
            item.style.symbols = it->second;
        }
    }
}

}  // namespace quirewell::style
