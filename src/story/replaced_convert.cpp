/*
 * Turns image elements into story items. convert_image_element looks up the source, takes a
 * natural size from the pixels or the SVG text, lets settle_image_size combine it with style,
 * attributes, ratio and limits, and builds an SVG or raster flowable. A plain style gives that
 * flowable as the item itself; otherwise it is put in a box made from a copy of the style. The
 * settled size has two forms that belong together: CSS lengths for the box and its style, and
 * points for the picture.
 */
#include "story/replaced_convert.h"

#include <cmath>
#include <utility>
#include <variant>

#include "assets/asset_resolution.h"
#include "assets/data_uri.h"
#include "core/text.h"
#include "flowable/container_flowable.h"
#include "flowable/image_flowable.h"
#include "flowable/kind_cast.h"
#include "flowable/layout_span.h"
#include "flowable/svg_flowable.h"
#include "paint/effect_group.h"
#include "svg/svg_bounds.h"
#include "story/box_style.h"
#include "story/conversion_losses.h"
#include "story/convert_predicates.h"
#include "story/element_text.h"
#include "story/svg_convert.h"
#include "style/presentational_hints.h"

namespace quirewell::story {

using core::CssLength;
using core::Pt;
using flowable::is_auto_like;

namespace {

const Pt kDefaultObjectWidth = core::pt_from_milli(225'000);   // 300 CSS px
const Pt kDefaultObjectHeight = core::pt_from_milli(112'500);  // 150 CSS px
const Pt kOnePoint = Pt::from_int(1);

// A quotient or product of lengths in single precision; a non-finite result gives 0.
Pt f32_times(Pt value, float k) {
    const float product = core::pt_to_f32(value) * k;
    return core::pt_from_f32(product);
}
Pt f32_over(Pt value, float k) {
    const float quotient = core::pt_to_f32(value) / k;
    return core::pt_from_f32(quotient);
}

// Turns down zero, negative, infinite and NaN ratios, so a picture of no width falls through to
// the default ratio.
bool usable_ratio(float r) { return std::isfinite(r) && r > 0.0f; }

// Whether a length resolves without a percentage base (and so can limit an intrinsic size), and whether it is
// one of the lengths whose result would need one.
enum class Definiteness : std::uint8_t { AutoLike, Definite, PercentDependent };

Definiteness definiteness(const CssLength& length) {
    if (is_auto_like(length)) return Definiteness::AutoLike;
    if (length.is<CssLength::Absolute>() || length.is<CssLength::Em>() || length.is<CssLength::Rem>())
        return Definiteness::Definite;
    // A computed expression is definite only while its percentage part is exactly zero: calc(2em +
    // 5pt) is, calc(10% + 5pt) is not.
    if (const auto* c = length.get_if<CssLength::Calc>())
        return c->value.percent == 0.0f ? Definiteness::Definite : Definiteness::PercentDependent;
    if (const auto* c = length.get_if<CssLength::Clamped>())
        return c->value.value.percent == 0.0f ? Definiteness::Definite : Definiteness::PercentDependent;
    if (const auto* c = length.get_if<CssLength::FontRelative>())
        return c->value.base.percent == 0.0f ? Definiteness::Definite : Definiteness::PercentDependent;
    return Definiteness::PercentDependent;  // percentages and the content keywords
}

// Negative results are raised to zero. Auto and percentage-dependent lengths both give no value;
// callers that must tell them apart test for auto themselves.
std::optional<Pt> definite_length(const CssLength& length, const style::ComputedStyle& style) {
    if (definiteness(length) != Definiteness::Definite) return std::nullopt;
    return core::pt_max(Pt{}, core::resolve_length(length, Pt{}, style.font_size, style.root_font_size));
}

// As filled by resolve_limits, the minimums are not negative and a present maximum is at least its
// minimum. An absent maximum means no limit.
struct Limits {
    Pt min_width, min_height;
    std::optional<Pt> max_width, max_height;
    bool percent_dependent = false;
};

Limits resolve_limits(const style::ComputedStyle& style) {
    Limits limits;
    const auto read = [&](const CssLength& length) -> std::optional<Pt> {
        const Definiteness d = definiteness(length);
        // One such limit is enough to make settle_image_size skip the constraint table, since the
        // outcome would depend on a size not known yet.
        if (d == Definiteness::PercentDependent) limits.percent_dependent = true;
        if (d != Definiteness::Definite) return std::nullopt;
        return core::resolve_length(length, Pt{}, style.font_size, style.root_font_size);
    };
    limits.min_width = core::pt_max(Pt{}, read(style.min_width).value_or(Pt{}));
    limits.min_height = core::pt_max(Pt{}, read(style.min_height).value_or(Pt{}));
    limits.max_width = read(style.max_width);
    limits.max_height = read(style.max_height);
    // The minimum wins a conflict: a minimum of 100pt with a maximum of 80pt gives a maximum of
    // 100pt. This also lifts a negative maximum to at least zero.
    if (limits.max_width && *limits.max_width < limits.min_width) limits.max_width = limits.min_width;
    if (limits.max_height && *limits.max_height < limits.min_height) limits.max_height = limits.min_height;
    return limits;
}

// The constraint table for replaced elements with an intrinsic ratio (CSS 2.1 section 10.4).
std::pair<Pt, Pt> apply_replaced_limits(Pt w, Pt h, const Limits& l) {
    // The four tests are made on the unchanged sizes, because the choice of row depends on both
    // sides together. Neither `w` nor `h` may be zero, as the rows for two violations divide by
    // them.
    const bool over_w = l.max_width && w > *l.max_width;
    const bool over_h = l.max_height && h > *l.max_height;
    const bool under_w = w < l.min_width;
    const bool under_h = h < l.min_height;
    const auto min_opt = [](Pt a, const std::optional<Pt>& b) { return b ? core::pt_min(a, *b) : a; };
    // The limit that shrinks more leads. 400 x 200 within 100 x 100 has ratios 0.25 and 0.5, so
    // the width becomes 100 and the height 100 x 200 / 400 = 50, which fits both limits.
    if (over_w && over_h) {
        const float rw = core::pt_to_f32(*l.max_width) / core::pt_to_f32(w);
        const float rh = core::pt_to_f32(*l.max_height) / core::pt_to_f32(h);
        if (rw <= rh) return {*l.max_width, core::pt_max(l.min_height, scale_length_by_ratio(*l.max_width, h, w))};
        return {core::pt_max(l.min_width, scale_length_by_ratio(*l.max_height, w, h)), *l.max_height};
    }
    // Here the limit that enlarges more leads. 10 x 20 with minimums of 40 x 40 has ratios 4 and
    // 2, so the width becomes 40 and the height 80; following the height would leave the width at
    // 20, still too small.
    if (under_w && under_h) {
        const float rw = core::pt_to_f32(l.min_width) / core::pt_to_f32(w);
        const float rh = core::pt_to_f32(l.min_height) / core::pt_to_f32(h);
        if (rw > rh) return {l.min_width, min_opt(scale_length_by_ratio(l.min_width, h, w), l.max_height)};
        return {min_opt(scale_length_by_ratio(l.min_height, w, h), l.max_width), l.min_height};
    }
    // The two sides pull in opposite directions, so the ratio is given up and both limits are
    // taken: 20 x 300 with a minimum width of 50 and a maximum height of 100 gives 50 x 100.
    if (under_w && over_h) return {l.min_width, *l.max_height};
    if (over_w && under_h) return {*l.max_width, l.min_height};
    // With one side out of bounds, the other follows by ratio but stops at its own limit. 400 x
    // 200 with a maximum width of 100 and a minimum height of 80 gives 100 x 80, not 100 x 50.
    if (over_w) return {*l.max_width, core::pt_max(scale_length_by_ratio(*l.max_width, h, w), l.min_height)};
    if (under_w) return {l.min_width, min_opt(scale_length_by_ratio(l.min_width, h, w), l.max_height)};
    if (over_h) return {core::pt_max(scale_length_by_ratio(*l.max_height, w, h), l.min_width), *l.max_height};
    if (under_h) return {min_opt(scale_length_by_ratio(l.min_height, w, h), l.max_width), l.min_height};
    return {w, h};
}

bool is_blank(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const core::DecodedChar c = core::decode_utf8_at(text, i);
        if (!core::is_unicode_white_space(c.code_point)) return false;
        // Moves on by at least one byte, so a decoded length of zero cannot stall the loop.
        i += c.length > 0 ? c.length : 1;
    }
    return true;
}

Pt at_least_one_point(Pt v) { return v < kOnePoint ? kOnePoint : v; }

// The text of a registered SVG picture (valid UTF-8, leading U+FEFF removed); nothing for any other picture.
std::optional<std::string> registered_svg_text(const core::ImageHandle& picture) {
    if (!picture || picture->format != core::ImageFormat::Svg || !assets::is_valid_utf8(picture->data()))
        return std::nullopt;
    // A view into the picture's own bytes, trimmed without copying; the return makes the copy that
    // the caller owns.
    std::string_view text = picture->text();
    while (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return std::string(text);
}

flowable::ObjectPosition object_position_of(const style::ComputedStyle& style) {
    const auto& position = style.rare_inherited().object_position;
    return flowable::ObjectPosition{position[0], position[1]};
}

}  // namespace

core::ImageHandle registered_image(const ReplacedContext& context, std::string_view reference) {
    if (context.images != nullptr) return context.images->image_of(reference);
    // Without a shared registry a temporary one serves this single lookup, so nothing is
    // remembered for the next call.
    assets::ImageRegistry alone(context.bundle);
    return alone.image_of(reference);
}

core::ImageHandle registered_image(const ReplacedContext& context, core::ImageHandle picture) {
    return context.images != nullptr ? context.images->intern(std::move(picture)) : picture;
}

void set_image_source(flowable::ImageFlowable& image, core::ImageHandle picture, std::string_view reference) {
    // The id has to be read before the next line moves the handle away. With no picture, the
    // reference serves as the id.
    image.resource_id = core::SharedText(picture ? picture->id : std::string(reference));
    image.image = std::move(picture);
}

Pt scale_length_by_ratio(Pt v, Pt u, Pt a) {
    // Rules out division by zero and gives 0 for sizes without a meaningful ratio. In the
    // constraint table `v` is the new size of one side, `a` its old size and `u` the old size of
    // the other side.
    if (v <= Pt{} || u <= Pt{} || a <= Pt{}) return Pt{};
    const float product = core::pt_to_f32(v) * core::pt_to_f32(u);
    const float quotient = product / core::pt_to_f32(a);
    return core::pt_from_f32(quotient);
}

// A width or height specified as zero (not auto) leaves the image nothing to be drawn in, as browsers have it:
// the box keeps the least size layout gives a replaced box, and draws nothing.
bool specified_as_zero(const CssLength& length, const style::ComputedStyle& style) {
    if (is_auto_like(length)) return false;
    // Only the sign of the result matters, so the same percentage base can serve both axes: 0%
    // counts as zero, 10% does not.
    return core::resolve_length(length, kDefaultObjectWidth, style.font_size, style.root_font_size) <= Pt{};
}

// Works out the image's size twice over: `used_width` and `used_height` as CSS lengths that may
// stay auto or a percentage for layout to resolve, and `width` and `height` in points, at least
// one each.
ImageSize settle_image_size(const style::ComputedStyle& style, std::optional<std::string_view> width_attribute,
                            std::optional<std::string_view> height_attribute, std::optional<core::Size> natural) {
    ImageSize size;
    const auto specified = [](const CssLength& computed, std::optional<std::string_view> attribute) -> CssLength {
        // A size from the style beats the attribute; an attribute that does not parse leaves the
        // side auto.
        if (!is_auto_like(computed)) return computed;
        if (const std::optional<Pt> px = parse_html_length_attribute(attribute)) return CssLength::absolute(*px);
        return CssLength::Auto{};
    };
    size.used_width = specified(style.width, width_attribute);
    size.used_height = specified(style.height, height_attribute);
    // Both flags are taken before an auto width is replaced further down, since the later steps
    // must know what was auto to begin with.
    const bool width_auto = is_auto_like(size.used_width);
    const bool height_auto = is_auto_like(size.used_height);

    std::optional<float> natural_ratio;
    // A natural height of zero would divide by zero, so such a picture has no ratio of its own.
    if (natural && natural->height > Pt{}) {
        const float r = core::pt_to_f32(natural->width) / core::pt_to_f32(natural->height);
        if (usable_ratio(r)) natural_ratio = r;
    }
    const std::optional<float> style_ratio =
        style.aspect_ratio.tag == 1 ? std::optional<float>(style.aspect_ratio.ratio) : std::nullopt;
    // Width over height, in order of preference: the style's ratio, the picture's, then 4:3.
    size.ratio = style_ratio.value_or(natural_ratio.value_or(4.0f / 3.0f));

    // Only the width is filled in; the height stays auto and follows from the ratio. With no
    // picture, a 12pt font gives a width of 48pt and, at 4:3, a height of 36pt.
    if (width_auto && height_auto)
        size.used_width = CssLength::absolute(natural ? natural->width : f32_times(style.font_size, 4.0f));

    std::optional<Pt> width, height;
    if (!is_auto_like(size.used_width)) {
        // A percentage is measured against the default object size for now, so a width of 50%
        // counts as 112.5pt here, while `used_width` keeps the percentage. A result of zero or
        // less is treated as unknown.
        const Pt w = core::resolve_length(size.used_width, kDefaultObjectWidth, style.font_size, style.root_font_size);
        if (w > Pt{}) width = w;
    }
    if (!is_auto_like(size.used_height)) {
        const Pt h =
            core::resolve_length(size.used_height, kDefaultObjectHeight, style.font_size, style.root_font_size);
        if (h > Pt{}) height = h;
    }
    // At most one of these two lines takes effect: once one side is derived, both are known.
    if (height && !width) width = f32_times(*height, size.ratio);
    if (width && !height) height = f32_over(*width, size.ratio);

    // The limits are applied here only if the ratio had a side to decide. When both sides were
    // given, they are passed on with the limits untouched.
    if (width_auto || height_auto) {
        std::optional<Pt> dw = definite_length(size.used_width, style);
        std::optional<Pt> dh = definite_length(size.used_height, style);
        bool definite = true;
        if (dw && !dh) {
            // The ratio may fill in a height only if it was auto. A percentage height is a stated
            // size that is not known yet, so the table is not used.
            if (height_auto) dh = f32_over(*dw, size.ratio);
            else definite = false;
        } else if (!dw) {
            if (dh && width_auto) dw = f32_times(*dh, size.ratio);
            else definite = false;
        }
        const Limits limits = resolve_limits(style);
        // `definite` still being true means that both values are present, so they can be
        // dereferenced. Zero sizes are kept out because the table divides by them.
        if (definite && !limits.percent_dependent && *dw != Pt{} && *dh != Pt{}) {
            const auto [w, h] = apply_replaced_limits(*dw, *dh, limits);
            // The CSS lengths are replaced only when a limit took effect, so an untouched auto or
            // relative length stays as it was. A natural 400 x 200pt with a maximum width of 100pt
            // ends here as 100 x 50pt.
            if (w != *dw || h != *dh) {
                size.used_width = CssLength::absolute(w);
                size.used_height = CssLength::absolute(h);
                size.width = at_least_one_point(w);
                size.height = at_least_one_point(h);
                return size;
            }
        }
    }
    // A side is still unknown when neither length came out above zero, as with a width of 0 and an
    // auto height. It then takes the natural size, or four by three font sizes;
    // convert_image_element hides such an image by looking at the CSS lengths.
    size.width = width ? *width : natural ? natural->width : f32_times(style.font_size, 4.0f);
    size.height = height ? *height : natural ? natural->height : f32_times(style.font_size, 3.0f);
    size.width = at_least_one_point(size.width);
    size.height = at_least_one_point(size.height);
    return size;
}

std::optional<std::string> image_alt_text(const html_dom::DomNode& element) {
    for (std::string_view name : {"alt", "aria-label", "title"}) {
        const std::optional<std::string_view> value = element.attribute(name);
        if (!value) continue;
        // The first attribute present decides, even when blank: alt="" gives no text and also
        // keeps the title from being used. Text that is not blank is returned untrimmed.
        if (is_blank(*value)) return std::nullopt;
        return std::string(*value);
    }
    return std::nullopt;
}

void wrap_replaced_in_block_box(std::vector<StoryItem>& out, flowable::FlowablePtr flowable,
                                const style::ComputedStyle& style, Pt width, Pt height) {
    style::ComputedStyle boxed = style;
    // With a ratio and a width of its own, an auto height is the ratio's to decide once layout knows the width.
    const bool ratio_height = style.aspect_ratio.tag == 1 && !is_auto_like(boxed.width);
    // A length already set is kept as it is, percentages included; the given points fill in only
    // what is auto.
    if (is_auto_like(boxed.width)) boxed.width = CssLength::absolute(width);
    if (is_auto_like(boxed.height) && !ratio_height) boxed.height = CssLength::absolute(height);
    StoryItem child = StoryItem::block(std::move(flowable));
    // The inner item gets neutral flex values. The element's own are not copied onto it and go
    // along only in the style passed to the wrapping.
    child.set_flex_basis(std::nullopt);
    child.set_flex_grow(0.0f);
    child.set_flex_shrink(1.0f);
    std::vector<StoryItem> items;
    items.push_back(std::move(child));
    for (StoryItem& item : wrap_block_box_item(std::move(items), boxed, std::nullopt)) out.push_back(std::move(item));
}

std::vector<StoryItem> convert_image_element(const html_dom::DomNode& element, const style::ComputedStyle& style,
                                             const ReplacedContext& context) {
    // A view of the attribute: a data: URI runs to megabytes, and the registry reads it once.
    const std::string_view reference = element.attribute("src").value_or("image");
    // Stays absent when the picture gives no usable size; the sizes then come from style,
    // attributes, ratio and font size.
    std::optional<core::Size> natural;
    std::optional<std::string> svg_text;
    core::ImageHandle picture = registered_image(context, reference);
    // Reported here as its own case, which is why the last branch below leaves GIF pictures out:
    // one image should not be recorded twice.
    if (assets::is_gif_image(picture)) report_unsupported_image(reference, "gif");
    if (picture && picture->pixel_width != 0 && picture->pixel_height != 0) {
        // One CSS pixel is 0.75pt, so a picture 400 pixels wide is 300pt wide.
        natural = core::Size{f32_times(Pt::from_int(picture->pixel_width), 0.75f),
                             f32_times(Pt::from_int(picture->pixel_height), 0.75f)};
    } else if ((svg_text = registered_svg_text(picture))) {
        // An SVG that states no size still counts as found: `svg_text` is set and selects the SVG
        // flowable further down.
        if (const auto size = svg_element_intrinsic_size(*svg_text)) natural = core::Size{size->first, size->second};
    } else if (element.attribute("src") && !assets::is_gif_image(picture)) {
        // Nothing is drawn for a source that cannot be read or does not decode; the record says which.
        report_image_not_drawn(reference, picture ? "not-decoded" : "not-found");
    }
    // The width and height attributes reach the style as presentational hints, which the style sheet's own sizes
    // (`height: auto` among them) override: only a value the hints do not read is taken from the attribute here.
    const auto unhinted = [&](std::string_view name) -> std::optional<std::string_view> {
        const std::optional<std::string_view> value = element.attribute(name);
        if (value && style::presentational_dimension(*value, false)) return std::nullopt;
        return value;
    };
    const ImageSize size = settle_image_size(style, unhinted("width"), unhinted("height"), natural);

    std::unique_ptr<flowable::Flowable> made;
    flowable::ReplacedBox* box = nullptr;
    flowable::ImageFlowable* raster = nullptr;
    if (svg_text) {
        // The text is examined for this only if the context allows a raster fallback, and it has
        // to happen before the text is moved into the flowable.
        const bool fallback = context.raster_fallback && svg::svg_needs_raster_fallback(*svg_text);
        const flowable::LayoutSpanStart start = flowable::start_layout_span();
        // Taken before the move below, which leaves the text without its contents.
        const std::size_t bytes = svg_text->size();
        // Within this branch the name hides the image handle declared above.
        auto picture = flowable::SvgFlowable::make(std::move(*svg_text), size.width, size.height, fallback);
        if (picture->loaded->expansion_cut) report_image_partly_drawn(reference, "svg-expansion-budget");
        picture->svg_drawing = context.svg_drawing;
        // Needs the loaded nodes, so it can only follow the creation of the flowable.
        picture->image_sources = resolve_svg_image_sources(picture->loaded->nodes, context.bundle, context.images);
        // Through a keyed form: the same picture repeated (icons) is written once and placed by reference.
        picture->always_form = true;
        flowable::record_layout_span("svg.compile", start);
        flowable::record_layout_counts("svg.compile", {{"bytes", bytes}});
        // `box` only observes; ownership passes to `made`, and the object itself stays where it
        // is, so the pointer remains valid for the settings below.
        box = picture.get();
        made = std::move(picture);
    } else {
        auto image = std::make_unique<flowable::ImageFlowable>();
        // A picture that was not found still gets a flowable, so its space is kept in the layout.
        // The handle is moved and must not be read afterwards.
        set_image_source(*image, std::move(picture), reference);
        box = image.get();
        raster = image.get();
        made = std::move(image);
    }
    if (natural && natural->width > Pt{} && natural->height > Pt{}) box->intrinsic_size = natural;
    box->width = size.width;
    box->height = size.height;
    box->set_structure_role("Figure");
    box->alt = image_alt_text(element);
    // A hidden or zero-sized image keeps its box and size and merely draws nothing. The CSS
    // lengths are tested because the point sizes were raised to at least one.
    box->visible = style.visibility == style::Visibility::Visible &&
                   !specified_as_zero(size.used_width, style) && !specified_as_zero(size.used_height, style);
    box->no_smoothing = style.image_rendering == 1;
    box->object_fit = style.object_fit;
    box->object_position = object_position_of(style);
    box->font_size = style.font_size;
    box->root_font_size = style.root_font_size;

    std::vector<StoryItem> out;
    // An SVG with a paint filter cannot go without a box, since the bare path below sets a filter
    // on raster images alone.
    const bool plain = is_bare_image_box(style, size.used_width, size.used_height) &&
                       (raster != nullptr || !style.rare().paint_filter);
    if (plain) {
        // With no box around it, the image keeps its settled size and has to carry the break,
        // blend and flex settings itself.
        box->follows_container = false;
        box->breaks = break_properties_of(style);
        box->blend_mode = style.mix_blend_mode;
        if (raster && style.rare().paint_filter) raster->set_paint_filter(paint_filter_of(*style.rare().paint_filter));
        StoryItem item = StoryItem::block(std::move(made));
        if (!is_auto_like(style.flex_basis)) item.set_flex_basis(style.flex_basis);
        item.set_flex_grow(style.flex_grow);
        item.set_flex_shrink(style.flex_shrink);
        out.push_back(std::move(item));
        return out;
    }
    bool image_filtered = false;
    if (raster && style.rare().paint_filter) {
        // The box around the image recolours only the colours it paints itself (background, borders), so a
        // colour filter reaches the image's pixels only through the image's own filter, as for a bare image.
        // Blurs, shadows and reference filters are drawn by the box's filter group, which holds the image; the
        // filter's opacity is the box's to apply once.
        core::PaintFilterSpec filter = paint_filter_of(*style.rare().paint_filter);
        if (!paint::filter_needs_group(filter)) {
            // Opacity is taken out in both forms it can have here, the field and the listed
            // operations. Left in, an opacity of 0.5 would be applied by image and box and come
            // out as 0.25.
            filter.opacity = 1.0f;
            std::erase_if(filter.operations, [](const core::FilterOperation& op) {
                return std::holds_alternative<core::FilterOperation::Opacity>(op.value);
            });
            raster->set_paint_filter(std::move(filter));
            // Read back from the image after the call, so the box below becomes a stacking context
            // only when the image really holds a filter.
            image_filtered = raster->filter.has_value();
        }
    }
    style::ComputedStyle boxed = style;
    // The box gets the CSS lengths, not the points, so a percentage is still resolved by layout.
    // The ratio is set as well, for a side that remained auto.
    boxed.width = size.used_width;
    boxed.height = size.used_height;
    boxed.aspect_ratio = style::AspectRatioValue{1, size.ratio};
    // The size is now decided by the box, and the image inside has to follow it.
    box->follows_container = true;
    std::vector<StoryItem> items;
    items.push_back(StoryItem::block(std::move(made)));
    std::vector<StoryItem> wrapped = wrap_block_box_item(std::move(items), boxed, std::nullopt);
    // A filtered image paints in its stacking context's layer; the filtered box is that context, so the image
    // stays inside the box's clip and filter opacity instead of joining the layer of the box's parent.
    if (image_filtered && !wrapped.empty()) {
        // The cast gives null if the first item is some other kind of flowable, and the result is
        // then returned unchanged.
        if (auto* box_around = flowable::kind_cast<flowable::ContainerFlowable>(wrapped.front().flowable.get()))
            box_around->stacking_context = true;
    }
    return wrapped;
}

}  // namespace quirewell::story
