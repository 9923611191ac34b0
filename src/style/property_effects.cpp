/*
 * Turns the text of visual-effect properties (blending, isolation, opacity, filters, clip,
 * transforms and their origins, object position) and of caption-side into small codes or typed
 * values. Some functions are pure parsers that hand back a code or an optional; the bool ones
 * parse into a local first and assign to the record only once the text is accepted, which is why a
 * false return has changed nothing. CSS-wide keywords are tested before the ordinary grammar
 * wherever a function handles them itself. Opacity and the four transform properties can also keep
 * unresolved text in a deferred field, which is mutually exclusive with the parsed one.
 */
#include "style/property_effects.h"

#include <cmath>
#include <span>

#include "core/text_style.h"
#include "css_syntax/css_scan.h"
#include "css_syntax/value_tokens.h"
#include "style/alpha.h"
#include "style/basic_shape.h"
#include "style/css_position.h"
#include "style/css_string.h"

namespace quirewell::style {

// The returned code is the keyword's index in the table, so "normal" gives 0, "multiply" 1 and
// "plus-darker" 17. Reordering or inserting entries changes the meaning of every code after that
// point.
std::uint8_t parse_blend_mode(std::string_view text) {
    static constexpr std::string_view kModes[] = {
        "normal",     "multiply",   "screen",    "overlay",   "darken",     "lighten",
        "color-dodge", "color-burn", "hard-light", "soft-light", "difference", "exclusion",
        "hue",        "saturation", "color",     "luminosity", "plus-lighter", "plus-darker"};
    const std::string f = lower_trimmed(text);
    for (std::size_t i = 0; i < std::size(kModes); ++i)
        if (kModes[i] == f) return std::uint8_t(i);
    // CSS-wide keywords are not in the table, so "inherit" ends here too, unlike in
    // parse_isolation, which gives it a code.
    return kUnsetKeyword;
}

std::uint8_t parse_isolation(std::string_view text) {
    const std::string f = lower_trimmed(text);
    if (f == "auto") return 0;
    if (f == "isolate") return 1;
    if (f == "inherit") return 2;
    if (f == "initial" || f == "unset" || f == "revert" || f == "revert-layer") return 3;
    return kUnsetKeyword;
}

// For the two keyword kinds the 1.0 is only a filler; the kind carries the meaning. The alpha
// matters for K::Value alone.
std::optional<OpacityValue> parse_opacity_value(std::string_view text) {
    const std::string f = lower_trimmed(text);
    using K = OpacityValue::Kind;
    if (f == "inherit") return OpacityValue{K::Inherit, 1.0f};
    if (f == "initial" || f == "unset" || f == "revert" || f == "revert-layer") return OpacityValue{K::Initial, 1.0f};
    auto alpha = parse_alpha_value(f);
    if (!alpha) return std::nullopt;
    return OpacityValue{K::Value, *alpha};
}

// A direct parse is tried first, and only text that fails it is checked for var(). Each success
// path resets the other field, so a later declaration fully replaces an earlier one whichever form
// either took.
bool parse_opacity_property(std::string_view value, SpecifiedStyle& s) {
    if (auto v = parse_opacity_value(value)) {
        s.opacity = *v;
        s.opacity_deferred.reset();
        s.set_flag(RevertFlag::Opacity, false);
        return true;
    }
    const std::string f = lower_trimmed(value);
    if (!has_var(f)) return false;
    // An older parsed opacity must go, or it would stand beside the deferred text that now
    // replaces it.
    s.opacity.reset();
    s.opacity_deferred = f;
    s.set_flag(RevertFlag::Opacity, false);
    return true;
}

bool parse_transform_box_property(std::string_view value, SpecifiedStyle& s) {
    const std::string f = lower_trimmed(value);
    std::uint8_t code;
    // Four box keywords share code 0, so the record cannot tell them apart afterwards; only
    // content-box gets a code of its own.
    if (f == "fill-box" || f == "view-box" || f == "border-box" || f == "stroke-box") code = 0;
    else if (f == "content-box") code = 1;
    else if (f == "inherit") code = 2;
    else if (f == "initial" || f == "unset" || f == "revert" || f == "revert-layer") code = 3;
    else return false;
    s.transform_box = code;
    return true;
}

bool parse_transform_style_property(std::string_view value, SpecifiedStyle& s) {
    const std::string f = lower_trimmed(value);
    std::uint8_t code;
    if (f == "flat") code = 0;
    else if (f == "preserve-3d") code = 1;
    else if (f == "inherit") code = 2;
    else if (f == "initial" || f == "unset" || f == "revert" || f == "revert-layer") code = 3;
    else return false;
    s.transform_style = code;
    return true;
}

bool parse_filter_property(std::string_view value, bool backdrop, SpecifiedStyle& s) {
    // Font-relative lengths are resolved here against the default style's font size, not the
    // element's own, because only the record is at hand. The same size is passed for both font
    // arguments.
    const core::Pt em = core::TextStyle::default_style().font_size;
    auto spec = parse_filter_list(value, em, em);
    // The original trimmed text is stored next to the parsed list, with its letter case kept.
    if (!spec) return false;
    (backdrop ? s.backdrop_filter : s.filter) =
        FilterField{std::move(*spec), std::string(css_syntax::trim_unicode(value))};
    s.set_flag(backdrop ? RevertFlag::BackdropFilter : RevertFlag::Filter, false);
    return true;
}

std::optional<ClipValue> parse_clip(std::string_view text) {
    using K = ClipValue::Kind;
    const std::string_view t = css_syntax::trim_unicode(text);
    // The length test spares other text a lower-cased copy: the shortest keywords here, "auto" and
    // "none", have 4 bytes and the longest, "inherit" and "initial", have 7. A longer keyword
    // added below needs a wider range.
    if (t.size() >= 4 && t.size() <= 7) {
        const std::string f = css_syntax::ascii_lower(t);
        if (f == "auto" || f == "none") return ClipValue{K::Auto, {}};
        if (f == "inherit") return ClipValue{K::Inherit, {}};
        if (f == "initial" || f == "unset" || f == "revert") return ClipValue{K::Initial, {}};
    }
    auto rect = parse_rect_shape(t);
    // A rectangle with corner radii is refused, since ClipValue holds just the four edges, in the
    // order top, right, bottom, left.
    if (!rect || rect->radii) return std::nullopt;
    return ClipValue{K::Rect, {rect->top, rect->right, rect->bottom, rect->left}};
}

// The name must already be lower case, and the last branch of both selections takes any name that
// is not transform, translate or rotate as scale.
bool parse_transform_declaration(std::string_view folded_name, std::string_view value, SpecifiedStyle& s) {
    auto d = parse_transform_property(folded_name, value);
    if (!d) return false;
    auto& field = folded_name == "transform" ? s.transform
                  : folded_name == "translate" ? s.translate
                  : folded_name == "rotate"    ? s.rotate
                                               : s.scale;
    // This chain must pick the same property as the one above; a mismatch would reset one
    // property's value while storing another's text.
    auto& deferred = folded_name == "transform" ? s.transform_deferred
                     : folded_name == "translate" ? s.translate_deferred
                     : folded_name == "rotate"    ? s.rotate_deferred
                                                  : s.scale_deferred;
    using K = TransformDeclaration::Kind;
    if (d->kind == K::Deferred) {
        field.reset();
        deferred = std::move(d->deferred_text);
        return true;
    }
    // The list is moved along for the keyword kinds as well; the kind decides how the value is
    // read.
    field = TransformValue{d->kind == K::Inherit   ? TransformValue::Kind::Inherit
                           : d->kind == K::Initial ? TransformValue::Kind::Initial
                                                   : TransformValue::Kind::List,
                           std::move(d->list)};
    deferred.reset();
    return true;
}

bool parse_caption_side_property(std::string_view value, SpecifiedStyle& s) {
    auto side = parse_caption_side(lower_trimmed(value));
    if (!side) return false;
    s.caption_side = *side == CaptionSide::Top ? 0 : 1;
    return true;
}

namespace {

constexpr float kFloatEpsilon = 0x1p-23f;

// A depth may not depend on a percentage.
bool depth_allowed(const core::CssLength& z) {
    using core::CssLength;
    // A plain percentage is refused even at 0%, while a computed length passes if its percentage
    // part cancels out to within the epsilon.
    if (z.get_if<CssLength::Percent>()) return false;
    if (auto c = z.get_if<CssLength::Calc>()) return std::fabs(c->value.percent) <= kFloatEpsilon;
    if (auto f = z.get_if<CssLength::FontRelative>()) return std::fabs(f->value.base.percent) <= kFloatEpsilon;
    if (auto c = z.get_if<CssLength::Clamped>()) return std::fabs(c->value.value.percent) <= kFloatEpsilon;
    return true;
}

OriginValue origin_of(core::CssLength x, core::CssLength y, core::CssLength z) {
    return OriginValue{OriginValue::Kind::Value, std::move(x), std::move(y), std::move(z)};
}

}  // namespace

// Three readings are tried in turn: the whole text as a position with zero depth, then all but the
// last component as a position with the last as depth, then a loop that fills the axes one by one.
std::optional<OriginValue> parse_origin_value(std::string_view text) {
    using core::CssLength;
    const std::string_view t = css_syntax::trim_unicode(text);
    if (t.empty()) return std::nullopt;
    const auto parts = css_syntax::split_css_components(t);
    // Five components leave room for a four-part position followed by a depth.
    if (parts.empty() || parts.size() > 5) return std::nullopt;
    const CssLength zero = CssLength::absolute(core::Pt{});
    if (auto p = parse_position(std::span<const std::string>(parts))) return origin_of(p->x, p->y, zero);
    if (parts.size() >= 2) {
        auto z = parse_length_or_zero(parts.back());
        // A last component that is no length, or whose depth depends on a percentage, is not
        // rejected yet but falls through to the axis loop.
        if (z && depth_allowed(*z)) {
            if (auto p = parse_position(std::span<const std::string>(parts.data(), parts.size() - 1)))
                return origin_of(p->x, p->y, std::move(*z));
        }
    }
    // Axis by axis: keywords name their axis, other components fill x first and then y.
    std::optional<CssLength> x, y;
    // Refuses to fill an axis twice. This rejects pairs such as "left right", and any third
    // component, because only two axes exist.
    auto give = [](std::optional<CssLength>& axis, CssLength v) {
        if (axis) return false;
        axis = std::move(v);
        return true;
    };
    for (const auto& part : parts) {
        const std::string f = css_syntax::ascii_lower(part);
        bool ok;
        if (f == "left") ok = give(x, CssLength::percent(0.0f));
        else if (f == "right") ok = give(x, CssLength::percent(1.0f));
        else if (f == "top") ok = give(y, CssLength::percent(0.0f));
        else if (f == "bottom") ok = give(y, CssLength::percent(1.0f));
        else if (f == "center") ok = x ? give(y, CssLength::percent(0.5f)) : give(x, CssLength::percent(0.5f));
        else {
            auto l = parse_length_or_zero(f);
            if (!l) return std::nullopt;
            ok = x ? give(y, std::move(*l)) : give(x, std::move(*l));
        }
        if (!ok) return std::nullopt;
    }
    // An axis nobody named is centred, so "top" alone yields x = 50% and y = 0%.
    return origin_of(x ? std::move(*x) : CssLength::percent(0.5f), y ? std::move(*y) : CssLength::percent(0.5f),
                     zero);
}

namespace {

// transform-origin and perspective-origin: inherit, or initial for the other CSS-wide keywords (no flag).
std::optional<OriginValue> origin_wide_form(std::string_view folded) {
    if (folded == "inherit") return OriginValue{OriginValue::Kind::Inherit, {}, {}, {}};
    if (folded == "initial" || folded == "unset" || folded == "revert" || folded == "revert-layer")
        return OriginValue{OriginValue::Kind::Initial, {}, {}, {}};
    return std::nullopt;
}

}  // namespace

bool parse_transform_origin(std::string_view value, SpecifiedStyle& s) {
    // Keywords go first; the position grammar sees the text only when none matched.
    auto v = origin_wide_form(lower_trimmed(value));
    if (!v) v = parse_origin_value(value);
    if (!v) return false;
    s.transform_origin = std::move(*v);
    return true;
}

bool parse_perspective_origin(std::string_view value, SpecifiedStyle& s) {
    auto v = origin_wide_form(lower_trimmed(value));
    if (!v) {
        v = parse_origin_value(value);
        // The shared parser accepts a third, depth component, which this property does not have,
        // so any depth other than absolute zero rejects the value.
        if (!v || v->z != core::CssLength::absolute(core::Pt{})) return false;
    }
    s.perspective_origin = std::move(*v);
    return true;
}

std::optional<ObjectPositionValue> parse_object_position(std::string_view text) {
    using K = ObjectPositionValue::Kind;
    const std::string f = lower_trimmed(text);
    // Here "unset" counts as inherit, whereas origin_wide_form maps it to initial.
    if (f == "inherit" || f == "unset") return ObjectPositionValue{K::Inherit, {}};
    if (f == "initial" || f == "revert" || f == "revert-layer") return ObjectPositionValue{K::Initial, {}};
    auto p = parse_background_position(f);
    if (!p) return std::nullopt;
    return ObjectPositionValue{K::Position, *p};
}

}  // namespace quirewell::style
