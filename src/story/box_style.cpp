/*
 * Turns an element's computed style and story items into a container box for layout, or into
 * nothing when the box would be empty and carries no break. make_block_box converts the items to
 * child flowables, wraps them in columns where asked, then creates the box and hands it to
 * apply_container_box_style, which copies values, derives flags and settles colours. Rarely set
 * properties take a separate path into the box's cold() record, which boxes share while it holds
 * the defaults; a one-time probe lets plain boxes skip that path. The with_ setters keep paired
 * fields of that record in step, so the order of their calls matters.
 */
#include "story/box_style.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "story/conversion_losses.h"
#include "story/convert_predicates.h"
#include "story/layer_sources.h"
#include "story/multicolumn_convert.h"
#include "story/text_convert.h"

namespace quirewell::story {

using core::CssLength;
using core::Pt;
using flowable::BreakCode;
using flowable::ContainerFlowable;
using flowable::FlowablePtr;
using style::ComputedStyle;
using style::Display;

namespace {

// The cast has no range check and no table, so a value inserted into one enumeration but not the
// other silently shifts every break after it.
BreakCode break_code(style::BreakValue value) {
    // The two enumerations list the same values in the same order.
    return BreakCode(std::uint8_t(value));
}

// Mapped name by name, unlike break_code, so the two enumerations may number their values
// differently. Auto leaves the switch and shares the final return with any value outside the
// enumeration.
BreakCode break_inside_code(style::BreakInside value) {
    switch (value) {
        case style::BreakInside::Avoid:
            return BreakCode::Avoid;
        case style::BreakInside::AvoidPage:
            return BreakCode::AvoidPage;
        case style::BreakInside::AvoidColumn:
            return BreakCode::AvoidColumn;
        case style::BreakInside::AvoidRegion:
            return BreakCode::AvoidRegion;
        case style::BreakInside::Auto:
            break;
    }
    return BreakCode::Auto;
}

// The repeat codes cross over as plain numbers, so their numeric values are part of the contract
// between style and layout. Backgrounds and masks both convert through here.
flowable::LayerRepeat layer_repeat(const style::BackgroundRepeat& r) {
    return flowable::LayerRepeat{std::uint8_t(r.x), std::uint8_t(r.y)};
}

// Serves both border-image and mask-border. Index i means the same side in the source and in the
// result, so the arrays must keep one side order.
flowable::BorderImageSpec nine_slice_spec(const style::NineSliceImage& image) {
    flowable::BorderImageSpec spec;
    spec.source = image.source;
    for (std::size_t i = 0; i < 4; ++i) {
        // Length and number are both passed on as they stand; no choice between them is made here,
        // unlike for the widths below.
        spec.outset[i] = image.outset[i].length;
        spec.outset_number[i] = image.outset[i].number;
        // A length wins over a number. A width of 5pt becomes {5pt, none}, while a plain number 2
        // becomes {Auto, 2}, so Auto here can come with a multiplier beside it.
        if (image.width[i].length) {
            spec.width[i] = flowable::BorderImageWidth{*image.width[i].length, std::nullopt};
        } else {
            spec.width[i] = flowable::BorderImageWidth{CssLength::Auto{}, image.width[i].number};
        }
        spec.slice[i] = flowable::BorderImageSlice{image.slice[i].kind, image.slice[i].value};
    }
    spec.fill = image.slice_fill;
    spec.repeat_x = image.repeat[0];
    spec.repeat_y = image.repeat[1];
    return spec;
}

// Each per-layer list keeps its own length: three images with one size stay three and one. Nothing
// is repeated or cut to match the number of images, so a reader must not index the lists in
// parallel without checking.
flowable::MaskSpec mask_spec(const ComputedStyle& style) {
    flowable::MaskSpec mask;
    mask.border = nine_slice_spec(style.rare().mask_border);
    mask.images = style.rare().mask_paints;
    mask.sizes = style.rare().mask_sizes;
    mask.positions = style.rare().mask_positions;
    mask.repeats.reserve(style.rare().mask_repeats.size());
    for (const auto& r : style.rare().mask_repeats) mask.repeats.push_back(layer_repeat(r));
    mask.origins = style.rare().mask_origins;
    mask.clips = style.rare().mask_clips;
    mask.modes.reserve(style.rare().mask_modes.size());
    for (auto m : style.rare().mask_modes) mask.modes.push_back(std::uint8_t(m));
    mask.composites.reserve(style.rare().mask_composites.size());
    for (auto c : style.rare().mask_composites) mask.composites.push_back(std::uint8_t(c));
    return mask;
}

std::optional<flowable::ClipRectSpec> clip_rect_spec(const ComputedStyle& style) {
    if (!style.rare().clip_rect) return std::nullopt;
    // The CSS clip property applies to absolutely positioned boxes alone, so a rectangle on a
    // static or relative box is dropped rather than stored.
    if (style.position != style::Position::Absolute && style.position != style::Position::Fixed) return std::nullopt;
    flowable::ClipRectSpec spec;
    for (std::size_t i = 0; i < 4; ++i) {
        const CssLength& side = style.rare().clip_rect->insets[i];
        // An auto side keeps the value ClipRectSpec starts with. For insets 10pt, auto, 30pt,
        // auto, entries 0 and 2 are written and entries 1 and 3 are left untouched.
        if (!side.is<CssLength::Auto>()) spec.sides[i] = side;
    }
    return spec;
}

// About 1.19e-7. Float arithmetic in calc() can leave a tiny coefficient where percentages should
// cancel, and that remainder must not count as a percentage.
constexpr float kPercentGuard = 0x1p-23f;

// Whether a length has a percentage part that matters: a percentage, or calc(), font-relative and clamped values
// with a percentage coefficient above 2^-23.
bool has_percentage_part(const CssLength& length) {
    // The magnitude is compared, so negative percentages count too, and the comparison is strict:
    // a value of exactly 2^-23 is treated as none.
    if (const auto* p = length.get_if<CssLength::Percent>()) return std::fabs(p->value) > kPercentGuard;
    if (const auto* c = length.get_if<CssLength::Calc>()) return std::fabs(c->value.percent) > kPercentGuard;
    if (const auto* f = length.get_if<CssLength::FontRelative>())
        return std::fabs(f->value.base.percent) > kPercentGuard;
    if (const auto* k = length.get_if<CssLength::Clamped>()) return std::fabs(k->value.value.percent) > kPercentGuard;
    // Any other kind of length, such as an absolute one or a keyword, has no percentage
    // coefficient to test.
    return false;
}

// 15 CSS pixels: the room a scrollbar gutter reserves.
constexpr Pt kGutter = Pt::from_raw(std::int64_t(45) << 30);  // 11.25 pt

// Returns insets in the order top, right, bottom, left. In horizontal text, code 2 reserves both
// the left and right edges, giving 0, 11.25, 0, 11.25 pt; any other nonzero code reserves one
// edge, the right for left-to-right text and the left for right-to-left.
std::array<CssLength, 4> scrollbar_gutters(const ComputedStyle& style) {
    const CssLength zero = CssLength::absolute(Pt{});
    const CssLength gutter = CssLength::absolute(kGutter);
    std::array<CssLength, 4> out{zero, zero, zero, zero};
    const std::uint8_t g = style.scrollbar_gutter;
    if (g == 0) return out;
    if (style.writing_mode == core::WritingMode::HorizontalTb) {
        if (g == 2) {
            out[1] = gutter;
            out[3] = gutter;
        } else if (style.direction == core::Direction::Rtl) {
            out[3] = gutter;
        } else {
            out[1] = gutter;
        }
    } else {
        // In vertical writing modes the gutter lies along the bottom edge, with the top added for
        // code 2; direction plays no part.
        out[2] = gutter;
        if (g == 2) out[0] = gutter;
    }
    return out;
}

}  // namespace

// Used for full boxes and for boxes that only carry a break, so both treat named pages, orphans
// and widows alike. With a page tag of 0 the page fields keep their defaults.
flowable::BreakProperties break_properties_of(const ComputedStyle& style) {
    flowable::BreakProperties b;
    if (style.page.tag != 0) {
        b.page = style.page.hash;
        b.page_name = style.page.name;
    }
    b.orphans = style.orphans;
    b.widows = style.widows;
    b.break_inside = break_inside_code(style.break_inside);
    b.break_before = break_code(style.break_before);
    b.break_after = break_code(style.break_after);
    return b;
}

// Makes the image both the single paint and the only entry of the layer list; without an image
// both end up empty. The sizes, positions and other layer lists are not touched.
void with_background_image(ContainerFlowable& box, std::optional<flowable::CssImage> image) {
    box.cold().background_layers.images.clear();
    if (image) box.cold().background_layers.images.push_back(*image);
    // The move comes last because the line above still copies from the same image.
    box.cold().background_paint = std::move(image);
}

flowable::BackgroundLayers background_layers_of(const ComputedStyle& style) {
    flowable::BackgroundLayers layers;
    layers.images = style.rare().background_paints;
    layers.sizes = style.rare().background_sizes;
    layers.positions = style.rare().background_positions;
    layers.repeats.reserve(style.rare().background_repeats.size());
    for (const auto& r : style.rare().background_repeats) layers.repeats.push_back(layer_repeat(r));
    layers.attachments = style.rare().background_attachments;
    layers.blend_modes = style.rare().background_blend_modes;
    layers.origins = style.rare().background_origins;
    layers.clips = style.rare().background_clips;
    // This flag comes from image_rendering, which lies outside the rare record, so
    // keeps_default_cold has to test that field separately.
    layers.pixelated = style.image_rendering == 1;
    return layers;
}

// Replaces the whole layer record except its blend modes, which survive from before the call.
void with_background_layers(ContainerFlowable& box, const ComputedStyle& style) {
    flowable::BackgroundLayers& layers = box.cold().background_layers;
    // Taken out before the assignment below, which would otherwise overwrite them with the style's
    // own list.
    const std::vector<std::uint8_t> blend_modes = std::move(layers.blend_modes);
    layers = background_layers_of(style);
    layers.blend_modes = blend_modes;  // the caller sets the blend modes after the lists
    // With no layers, the paint set earlier by with_background_image stays. With layers, the first
    // one becomes the paint, so the two fields agree.
    if (!layers.images.empty()) box.cold().background_paint = layers.images.front();
}

void with_box_shadows(ContainerFlowable& box, std::vector<core::BoxShadow> shadows) {
    // The first shadow is copied before the vector is moved on the next line; after the move the
    // list could no longer be read. An empty list clears the single shadow as well.
    box.cold().first_box_shadow = shadows.empty() ? std::nullopt : std::optional<core::BoxShadow>(shadows.front());
    box.cold().box_shadows = std::move(shadows);
}

// Linear_rgb is not consulted: a spec that differs from neutral in that flag alone counts as doing
// nothing. Blur is compared exactly, and the mere presence of a region counts as an effect.
bool filter_does_something(const core::PaintFilterSpec& f) {
    constexpr float kNeutral = 1e-6f;
    // Written as a negated "within tolerance" so that NaN, which fails each comparison, counts as
    // an effect instead of being dropped. A saturation of 1.0000005 is neutral, 0.99 is not.
    auto off = [&](float value, float neutral) { return !(std::fabs(value - neutral) <= kNeutral); };
    return off(f.saturate, 1.0f) || off(f.brightness, 1.0f) || off(f.contrast, 1.0f) || off(f.invert, 0.0f) ||
           off(f.sepia, 0.0f) || off(f.hue_rotate, 0.0f) || off(f.opacity, 1.0f) || f.blur_radius != Pt{} ||
           !f.drop_shadows.empty() || !f.operations.empty() || f.region.has_value();
}

// A field-by-field copy between two parallel types, so a field added to the style version is lost
// until it is also copied here.
core::PaintFilterSpec paint_filter_of(const style::PaintFilterSpec& f) {
    // Shared by the plain shadow list and the DropShadow operation, so both carry the
    // current-colour flag across in the same way.
    auto shadow_of = [](const style::FilterDropShadowSpec& s) {
        return core::FilterDropShadowSpec{s.offset_x, s.offset_y, s.blur_radius, s.color, s.opacity,
                                          s.color_is_current_color};
    };
    core::PaintFilterSpec out;
    out.saturate = f.saturate;
    out.brightness = f.brightness;
    out.contrast = f.contrast;
    out.invert = f.invert;
    out.sepia = f.sepia;
    out.hue_rotate = f.hue_rotate;
    out.opacity = f.opacity;
    out.blur_radius = f.blur_radius;
    out.region = f.region;
    out.linear_rgb = f.linear_rgb;
    out.drop_shadows.reserve(f.drop_shadows.size());
    for (const auto& s : f.drop_shadows) out.drop_shadows.push_back(shadow_of(s));
    out.operations.reserve(f.operations.size());
    using In = style::FilterOperation;
    using Out = core::FilterOperation;
    for (const In& op : f.operations) {
        // Operations are appended in their source order, since filter functions are applied one
        // after another and swapping them can change the picture. The last branch has no type
        // test: a new alternative lands there and compiles only if it has a reference member.
        out.operations.push_back(std::visit(
            [&](const auto& v) -> Out {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, In::Saturate>) return Out{Out::Saturate{v.amount}};
                else if constexpr (std::is_same_v<T, In::Brightness>) return Out{Out::Brightness{v.amount}};
                else if constexpr (std::is_same_v<T, In::Contrast>) return Out{Out::Contrast{v.amount}};
                else if constexpr (std::is_same_v<T, In::Invert>) return Out{Out::Invert{v.amount}};
                else if constexpr (std::is_same_v<T, In::Sepia>) return Out{Out::Sepia{v.amount}};
                else if constexpr (std::is_same_v<T, In::HueRotate>) return Out{Out::HueRotate{v.radians}};
                else if constexpr (std::is_same_v<T, In::Opacity>) return Out{Out::Opacity{v.amount}};
                else if constexpr (std::is_same_v<T, In::Blur>) return Out{Out::Blur{v.radius}};
                else if constexpr (std::is_same_v<T, In::DropShadow>) return Out{Out::DropShadow{shadow_of(v.shadow)}};
                else if constexpr (std::is_same_v<T, In::Svg>) return Out{Out::Svg{v.program}};
                else return Out{Out::Url{v.reference}};
            },
            op.value));
    }
    return out;
}

void with_filter(ContainerFlowable& box, std::optional<core::PaintFilterSpec> filter) {
    // A neutral filter is stored as none. Otherwise a style such as saturate(1) would make the
    // box's record differ from the default and stop it being shared.
    if (filter && !filter_does_something(*filter)) filter.reset();
    box.cold().filter = std::move(filter);
}

void with_backdrop_filter(ContainerFlowable& box, std::optional<core::PaintFilterSpec> filter) {
    // The same reduction as in with_filter, applied to what lies behind the box.
    if (filter && !filter_does_something(*filter)) filter.reset();
    box.cold().backdrop_filter = std::move(filter);
}

namespace {

// The rarely set records of the box (cold()): every one of them the style decides, then the default record shared
// again when they all ended at their defaults.
void apply_cold_box_style(ContainerFlowable& box, const ComputedStyle& style) {
    // Writing through the non-const cold() gives the box its own copy of the record. For an
    // initial style, each write here has to reproduce the default value, or the probe in
    // keeps_default_cold fails and no box takes the short cut.
    box.cold().border_image = nine_slice_spec(style.rare().border_image);
    box.cold().mask = mask_spec(style);
    box.cold().border_radius = style.rare().border_radius;
    box.cold().transform_origin = style.rare().transform_origin;
    box.cold().perspective_origin = style.rare().perspective_origin;
    box.cold().overflow_clip_margin = style.rare().overflow_clip_margin;
    box.cold().perspective = style.rare().perspective;
    box.cold().transforms = style.rare().transform;
    box.cold().clip_path = style.rare().clip_path;
    if (style.outline_visible) {  // nothing reads the outline of a box without one
        box.cold().outline_width = style.outline_width;
        box.cold().outline_offset = style.outline_offset;
        box.cold().outline_style = std::uint8_t(style.outline_style);
        // An outline without a colour of its own takes the element's text colour.
        box.cold().outline_color = style.outline_color.value_or(style.color);
    }
    // A clamp of 0 lines means no clamp, the same reading as in keeps_default_cold; the two tests
    // must stay alike.
    if (style.line_clamp && *style.line_clamp != 0) {
        box.cold().line_clamp = style.line_clamp;
        // The line height comes from the full text style and is floored at zero, so a negative
        // result cannot give clamped lines a negative height.
        box.cold().clamp_line_height = std::max(Pt{}, text_style_from_computed(style).line_height);
    }
    box.cold().clip_rect = clip_rect_spec(style);
    box.cold().scrollbar_gutter = scrollbar_gutters(style);
    // Through the setters, in this order.
    with_background_image(box, style.rare().background_paint);
    // Must follow with_background_image, which empties the layer images: in the opposite order a
    // style with several layers would keep just its single paint. The blend modes come after both,
    // because this call preserves the old ones.
    with_background_layers(box, style);
    box.cold().background_layers.blend_modes = style.rare().background_blend_modes;
    with_box_shadows(box, style.rare().box_shadows);
    with_filter(box,
                style.rare().paint_filter ? std::optional(paint_filter_of(*style.rare().paint_filter)) : std::nullopt);
    with_backdrop_filter(box, style.rare().backdrop_filter
                                  ? std::optional(paint_filter_of(*style.rare().backdrop_filter))
                                  : std::nullopt);
    // Most boxes set none of the rarely used records: they share the default one again.
    box.share_default_cold();
}

// Whether apply_cold_box_style would leave `box`'s default records as they are: the style's rarely set fields
// are the shared initial record and none of the other fields the records take from is set (outline, line clamp,
// scrollbar gutter, pixelated images), the box still holds the default records, and those inputs were seen to
// give the default records (worked out once, on a fresh box). Most elements' boxes then skip copying the
// records, writing them and comparing them with the defaults again.
bool keeps_default_cold(const ContainerFlowable& box, const ComputedStyle& style) {
    // Lists the inputs of apply_cold_box_style that lie outside the rare record. A new one must be
    // added here, or boxes that set it would be skipped. Position, direction and writing mode need
    // no test: they matter only once a clip rectangle or a gutter is set.
    if (!style.rare_group.is_initial() || style.outline_visible || (style.line_clamp && *style.line_clamp != 0) ||
        style.scrollbar_gutter != 0 || style.image_rendering == 1)
        return false;
    struct Probe {
        ContainerFlowable fresh{std::vector<FlowablePtr>{}, Pt{}, Pt{}};
        bool initial_gives_default = false;
    };
    // Built on the first call and kept for the life of the program, so its fresh box goes on
    // holding the default record whose address is compared below.
    static const Probe probe = [] {
        Probe p;
        ContainerFlowable built(std::vector<FlowablePtr>{}, Pt{}, Pt{});
        ComputedStyle initial;
        // The inputs tested above are forced to their neutral values, so the probe does not depend
        // on what a new ComputedStyle starts with.
        initial.outline_visible = false;
        initial.line_clamp.reset();
        initial.scrollbar_gutter = 0;
        initial.image_rendering = 0;
        apply_cold_box_style(built, initial);
        // as_const selects the const cold(), which just reads. The non-const one would hand out a
        // private copy, and the addresses would then differ even for equal records.
        p.initial_gives_default = initial.rare_group.is_initial() &&
                                  &std::as_const(built).cold() == &std::as_const(p.fresh).cold();
        return p;
    }();
    // Sameness is judged by address, not content. A box that already has a record of its own goes
    // through the full path, so values from an earlier style are overwritten.
    return probe.initial_gives_default && &box.cold() == &probe.fresh.cold();
}

}  // namespace

// Expects a box whose children are already in place and writes over its style fields. The aspect
// ratio is the exception: it is written only when finite and positive, so otherwise the box keeps
// what it had.
void apply_container_box_style(ContainerFlowable& box, const ComputedStyle& style) {
    // Copied values.
    box.own_break_properties = break_properties_of(style);
    box.margin = style.margin;
    box.border_width = style.border_width;
    box.padding = style.padding;
    box.max_width = style.max_width;
    box.min_width = style.min_width;
    box.height = style.height;
    box.min_height = style.min_height;
    box.max_height = style.max_height;
    // The inherit and initial keywords, if still present in the width, are handled like auto.
    const bool auto_like_width = style.width.is<CssLength::Auto>() || style.width.is<CssLength::Inherit>() ||
                                 style.width.is<CssLength::Initial>();
    // Inline blocks, the inline-level flex, grid and table boxes, and table cells (in auto table layout) are as
    // wide as their content.
    const bool fits_content = style.display == Display::InlineBlock || style.display == Display::InlineFlex ||
                              style.display == Display::InlineGrid || style.display == Display::InlineTable ||
                              style.display == Display::TableCell;
    // An inline-block with auto width gets FitContent, one with a width of 100pt keeps it, and a
    // plain block with auto width stays auto.
    box.width = fits_content && auto_like_width ? CssLength(CssLength::FitContent{}) : style.width;
    box.clip_path_kind = std::uint8_t(style.rare().clip_path_box);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto line = style.border_style[i];
        // None and hidden both become code 0; other styles pass on their enumeration value, which
        // the box stores as a number.
        const bool none = line == style::BorderLineStyle::None || line == style::BorderLineStyle::Hidden;
        box.border_style[i] = none ? 0 : std::uint8_t(line);
    }
    box.outline_visible = style.outline_visible;
    box.box_sizing = style.box_sizing == style::BoxSizing::BorderBox ? 1 : 0;
    box.isolation = style.isolation ? 1 : 0;
    box.mix_blend_mode = std::uint8_t(style.mix_blend_mode);
    box.decorate_each_fragment = style.box_decoration_break != 0;
    box.will_change_root = style.will_change_backdrop_root;
    box.mask_root = style.mask_backdrop_root;
    box.transform_box_content = style.transform_box == 1;
    box.transform_style_flag = style.transform_style_preserve_3d ? 1 : 0;
    box.overflow_x = std::uint8_t(style.overflow_x);
    box.overflow_y = std::uint8_t(style.overflow_y);

    // Flags derived from codes.
    box.visible = style.visibility == core::Visibility::Visible;
    box.spans_all_columns_flag = style.column_span == 1;
    // A box that starts a new block formatting context keeps its children's margins inside it: inline-blocks,
    // floats and absolutely positioned boxes, besides flow-root and clipped overflow.
    box.formatting_root = style.display == Display::FlowRoot || style.overflow == style::Overflow::Hidden ||
                          style.display == Display::InlineBlock || style.float_ == 1 || style.float_ == 2 ||
                          style.position == style::Position::Absolute || style.position == style::Position::Fixed;
    // In CSS, a positioned or transformed box is the one its absolutely positioned descendants are
    // placed against. Make_block_box repeats this rule for break-only boxes, so change both
    // together.
    box.absolute_containing_block = style.position != style::Position::Static || !style.rare().transform.empty();
    // Auto margins on both sides centre the box, which can leave it between pixels: a 100px box in
    // a 301px container starts at 100.5px.
    box.snap_x_to_css_pixel = style.margin[1].is<CssLength::Auto>() && style.margin[3].is<CssLength::Auto>();
    box.stacking_context = establishes_stacking_context(style);

    // Colours.
    const std::optional<core::Color> side_colors[4] = {style.border_top_color, style.border_right_color,
                                                       style.border_bottom_color, style.border_left_color};
    const float side_alphas[4] = {style.border_top_color_alpha, style.border_right_color_alpha,
                                  style.border_bottom_color_alpha, style.border_left_color_alpha};
    std::array<core::Color, 4> border_colors;
    std::array<float, 4> border_alphas;
    for (std::size_t i = 0; i < 4; ++i) {
        // The fallback runs from the side's own colour to the common border colour, then to the
        // text colour.
        border_colors[i] = side_colors[i].value_or(style.border_color.value_or(style.color));
        border_alphas[i] = std::clamp(side_alphas[i], 0.0f, 1.0f);
    }
    // The specified background colour wins when there is one; otherwise the general background
    // value is used, which may itself be empty.
    box.background_color = style.background_color_specified ? style.background_color_specified : style.background;
    const float background_alpha = std::clamp(style.background_alpha, 0.0f, 1.0f);
    // Written only when they differ: a box of black borders and an opaque background keeps the shared defaults.
    const paint::BoxPaint& held = box.box_paint();
    // The background alpha is compared by its bits: a NaN already held counts as unchanged, while
    // 0.0 and -0.0 count as different.
    if (held.border_color != border_colors || held.border_color_alpha != border_alphas ||
        std::bit_cast<std::uint32_t>(held.background_color_alpha) != std::bit_cast<std::uint32_t>(background_alpha)) {
        paint::BoxPaint& painting = box.box_paint_mut();
        painting.border_color = border_colors;
        painting.border_color_alpha = border_alphas;
        painting.background_color_alpha = background_alpha;
    }
    box.opacity = std::clamp(style.opacity, 0.0f, 1.0f);

    // Values with a validity test.
    if (style.aspect_ratio.tag == 1 && std::isfinite(style.aspect_ratio.ratio) && style.aspect_ratio.ratio > 0.0f)
        box.aspect_ratio = style.aspect_ratio.ratio;
    // Skipping is possible only while the box holds the shared defaults; otherwise the full path
    // must run to replace them.
    if (!keeps_default_cold(box, style)) apply_cold_box_style(box, style);
    // Comes after the colours and alphas are written, so that the record being shared is the
    // finished one.
    box.share_box_paint(story_box_paints());
}

// Answers for the style alone; the caller checks that there are no items. All six sizes must be
// auto, so even an explicit height of 0 makes the box count as not empty.
bool is_empty_box_style(const ComputedStyle& style) {
    for (const CssLength* size : {&style.width, &style.height, &style.min_width, &style.max_width, &style.min_height,
                                  &style.max_height})
        if (!size->is<CssLength::Auto>()) return false;
    for (std::size_t i = 0; i < 4; ++i) {
        if (!is_absolute_zero(style.margin[i]) || !is_absolute_zero(style.padding[i]) ||
            !is_absolute_zero(style.border_width[i]))
            return false;
    }
    if (style.background || style.rare().background_paint || style.rare().clip_path || style.rare().clip_rect ||
        style.rare().paint_filter || style.rare().backdrop_filter)
        return false;
    // These properties affect how the box groups or blends with its surroundings, so a box that
    // sets one is kept even though it has no size.
    if (style.will_change_backdrop_root || style.mask_backdrop_root || style.mix_blend_mode != core::BlendMode::Normal ||
        style.isolation)
        return false;
    // The margin absorbs float rounding: 0.9999995 still counts as opaque, 0.99 does not.
    if (style.opacity < 0.999999f) return false;
    for (const CssLength& radius : style.rare().border_radius)
        if (!is_absolute_zero(radius)) return false;
    if (style.outline_visible) return false;
    return !style.rare().border_image.source.has_value();
}

// Takes over the items and may return null, so a caller must test the result before using it. The
// role is set on either kind of box, full or break-only.
FlowablePtr make_block_box(std::vector<story::StoryItem> items, const ComputedStyle& style,
                           std::optional<std::string_view> role, bool replaced_hint) {
    std::unique_ptr<ContainerFlowable> box;
    if (items.empty() && is_empty_box_style(style)) {
        // An empty box still has to exist when it asks for a break before or after itself, since
        // dropping it would drop the break.
        if (style.break_before == style::BreakValue::Auto && style.break_after == style::BreakValue::Auto)
            return nullptr;
        // A box that only carries its break.
        box = std::make_unique<ContainerFlowable>(std::vector<FlowablePtr>{}, style.font_size, style.root_font_size);
        box->own_break_properties = break_properties_of(style);
        box->cold().transform_origin = style.rare().transform_origin;
        box->cold().perspective_origin = style.rare().perspective_origin;
        box->cold().perspective = style.rare().perspective;
        box->cold().transforms = style.rare().transform;
        // From here the flags follow the same formulas as in apply_container_box_style, which is
        // not called on this path.
        box->transform_box_content = style.transform_box == 1;
        box->transform_style_flag = style.transform_style_preserve_3d ? 1 : 0;
        box->visible = style.visibility == core::Visibility::Visible;
        box->absolute_containing_block = style.position != style::Position::Static || !style.rare().transform.empty();
        box->spans_all_columns_flag = style.column_span == 1;
        box->stacking_context = establishes_stacking_context(style);
    } else {
        // Anything that is not inline counts as block. This must be worked out before the items
        // are moved away below. With no items both flags stay false, so the content is neither
        // inline nor mixed.
        bool any_inline = false;
        bool any_block = false;
        for (const story::StoryItem& item : items) {
            (item.form == story::StoryItem::Form::Inline ? any_inline : any_block) = true;
        }
        // The height hint exists only for purely inline content in a box of fixed positive height.
        // A 40pt box holding just text passes 40pt; one block among the text, or a percentage
        // height, passes none.
        flowable::OptionalPt hint;
        if (any_inline && !any_block) {
            if (const auto* h = style.height.get_if<CssLength::Absolute>(); h != nullptr && h->value > Pt{})
                hint = h->value;
        }
        const bool no_wrap = style.white_space == style::WhiteSpace::Pre ||
                             style.white_space == style::WhiteSpace::NoWrap ||
                             style.text_wrap_mode == style::TextWrapMode::NoWrap;
        const bool mixed = any_inline && any_block;
        std::vector<FlowablePtr> children = story::items_to_flowables(std::move(items), hint, no_wrap, !mixed, mixed);
        // The element's lines of inline content align by its text-align (the formatting contexts are new here).
        const flowable::InlineLineAlignment alignment = line_alignment_of(style);
        // This loop and the next look at direct children only, so both run before wrap_in_columns
        // can put the inline contexts a level deeper. The default alignment needs no call.
        if (alignment != flowable::InlineLineAlignment{}) {
            for (FlowablePtr& child : children) {
                if (auto* context = dynamic_cast<flowable::InlineBlockLayoutFlowable*>(child.get())) {
                    context->set_line_alignment(alignment);
                }
            }
        }
        // Runs of inline content between the element's blocks are on the element's named page; without it each
        // run would read as a change of page and stand on a page of its own.
        if (style.page.tag != 0) {
            for (FlowablePtr& child : children) {
                if (auto* context = dynamic_cast<flowable::InlineBlockLayoutFlowable*>(child.get())) {
                    context->set_named_page(style.page.hash, style.page.name);
                }
            }
        }
        // From here on the children may be column wrappers instead of the original flowables, and
        // the snapping step below then acts on those wrappers.
        if (sets_columns(style)) children = wrap_in_columns(std::move(children), style, replaced_hint);
        // A percentage left padding puts the content at a fractional position: child containers then snap to
        // whole CSS pixels.
        if (style.writing_mode == core::WritingMode::HorizontalTb && has_percentage_part(style.padding[3])) {
            // Each child is replaced by the copy it returns. As an example of the fraction, 5% of
            // a 333pt width is 16.65pt of padding.
            for (FlowablePtr& child : children) child = child->derived_copy_76();
        }
        box = std::make_unique<ContainerFlowable>(std::move(children), style.font_size, style.root_font_size);
        apply_container_box_style(*box, style);
        // Works on the layer records of the box, so it has to follow the call that fills them in.
        resolve_layer_sources(*box);
        report_box_losses(style);
    }
    if (role) box->structure_role = flowable::common_structure_role(*role);
    return box;
}

}  // namespace quirewell::story
