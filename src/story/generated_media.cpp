#include "story/generated_media.h"

#include "assets/asset_resolution.h"
#include "flowable/image_flowable.h"
#include "flowable/leader_flowable.h"
#include "flowable/paragraph_leader_layout.h"
#include "flowable/svg_flowable.h"
#include "story/box_style.h"
#include "story/svg_convert.h"
#include "story/text_convert.h"
#include "svg/svg_bounds.h"
#include "svg/svg_compile.h"

namespace quirewell::story {

using core::Pt;

namespace {

std::string_view trim_spaces(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

flowable::FlowablePtr generated_content_image(std::string_view url, const style::ComputedStyle& style,
                                              const ReplacedContext& context) {
    const std::string reference(trim_spaces(url));
    if (reference.empty()) return nullptr;
    const Pt fallback = core::pt_max(style.font_size, Pt::from_int(1));
    Pt width = fallback, height = fallback;
    bool natural = false;
    std::optional<std::string> svg_text = assets::resolve_svg_asset(context.bundle, reference);
    if (svg_text) {
        if (const auto size = svg_element_intrinsic_size(*svg_text)) {
            width = size->first;
            height = size->second;
            natural = true;
        }
    } else if (const auto pixels = assets::resolve_raster_asset(context.bundle, reference)) {
        width = core::pt_from_f32(float(pixels->first) * 0.75f);
        height = core::pt_from_f32(float(pixels->second) * 0.75f);
        natural = true;
    }
    const bool visible = style.visibility == style::Visibility::Visible;
    std::optional<core::PaintFilterSpec> filter;
    if (style.rare().paint_filter) filter = paint_filter_of(*style.rare().paint_filter);
    const auto image_of = [&](std::string source) {
        auto image = std::make_unique<flowable::ImageFlowable>();
        if (natural && width > Pt{} && height > Pt{}) image->intrinsic_size = core::Size{width, height};
        image->width = width;
        image->height = height;
        image->breaks = break_properties_of(style);
        image->font_size = style.font_size;
        image->root_font_size = style.root_font_size;
        image->resource_id = core::SharedText(std::move(source));
        image->visible = visible;
        image->no_smoothing = style.image_rendering == 1;
        image->blend_mode = style.mix_blend_mode;
        image->set_paint_filter(filter);
        image->set_structure_role("Artifact");
        return image;
    };
    if (svg_text) {
        if (context.raster_fallback && svg::svg_needs_raster_fallback(*svg_text)) {
            if (std::optional<std::string> png = svg::rasterize_svg_to_png(*svg_text, width, height, nullptr))
                return image_of(std::move(*png));
        }
        auto picture = flowable::SvgFlowable::make(std::move(*svg_text), core::pt_max(width, Pt{}),
                                                   core::pt_max(height, Pt{}), false);
        picture->image_sources = resolve_svg_image_sources(picture->loaded->nodes, context.bundle);
        picture->breaks = break_properties_of(style);
        picture->svg_drawing = context.svg_drawing;
        picture->visible = visible;
        picture->blend_mode = style.mix_blend_mode;
        picture->set_structure_role("Artifact");
        return picture;
    }
    return image_of(assets::asset_data_uri(context.bundle, reference).value_or(reference));
}

flowable::FlowablePtr generated_content_leader(std::string fill, const style::ComputedStyle& style,
                                               const flowable::SharedFontRegistry& fonts) {
    core::TextStyle text_style = element_text_style(style);
    return std::make_unique<flowable::LeaderFlowable>(break_properties_of(style), std::move(text_style), Pt{},
                                                      std::move(fill),
                                                      flowable::make_paragraph_leader_layout(fonts));
}

}  // namespace quirewell::story
