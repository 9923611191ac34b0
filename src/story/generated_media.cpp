/*
 * Makes the pictures and leaders that generated content places in the story, and works out the
 * stroke that thickens its text. An image reference is looked up first as an SVG and then as a
 * raster asset, and the size found goes with the style to make_content_picture. A leader takes its
 * text style from the pseudo-element, while its stroke comes from the caller, for which
 * generated_bold_stroke has the value.
 */
#include "story/generated_media.h"

#include "assets/asset_resolution.h"
#include "flowable/image_flowable.h"
#include "flowable/leader_flowable.h"
#include "flowable/paragraph_leader_layout.h"
#include "flowable/svg_flowable.h"
#include "flowable/text_line.h"
#include "font/registry.h"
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
    // The square used while no size is known; the 1 pt floor keeps it from vanishing at font-size
    // 0.
    const Pt fallback = core::pt_max(style.font_size, Pt::from_int(1));
    Pt width = fallback, height = fallback;
    bool natural = false;
    std::optional<std::string> svg_text = assets::resolve_svg_asset(context.bundle, reference);
    // An SVG without a size of its own keeps the fallback square and leaves natural false; the
    // raster lookup is not tried for it.
    if (svg_text) {
        if (const auto size = svg_element_intrinsic_size(*svg_text)) {
            width = size->first;
            height = size->second;
            natural = true;
        }
    } else if (const auto pixels = assets::resolve_raster_asset(context.bundle, reference)) {
        // 96 CSS pixels and 72 points both make an inch, so 200 by 100 pixels become 150 by 75 pt.
        width = core::pt_from_f32(float(pixels->first) * 0.75f);
        height = core::pt_from_f32(float(pixels->second) * 0.75f);
        natural = true;
    }
    return make_content_picture(reference, std::move(svg_text), width, height, natural, style, context, "Artifact",
                                false);
}

flowable::FlowablePtr generated_content_leader(std::string fill, const style::ComputedStyle& style,
                                               const flowable::SharedFontRegistry& fonts, Pt bold_stroke) {
    core::TextStyle text_style = element_text_style(style);
    return std::make_unique<flowable::LeaderFlowable>(break_properties_of(style), std::move(text_style), bold_stroke,
                                                      std::move(fill), flowable::make_paragraph_leader_layout(fonts));
}

Pt generated_bold_stroke(const style::ComputedStyle& style, const flowable::SharedFontRegistry& fonts,
                         style::PseudoElement kind) {
    // The null test must stay ahead of the lookups below, which dereference fonts.
    if (style.font_weight < 600 || style.font_synthesis == 0 || fonts == nullptr) return Pt{};
    const core::TextStyle text_style = text_style_from_computed(style);
    const std::optional<font::SharedName> primary = flowable::primary_font_of_style(fonts.get(), text_style);
    const font::RegisteredFont* face = primary ? fonts->lookup(**primary) : nullptr;
    // Weight 700 on a registered 400 face gets the stroke; on a 600 face, or with no registered
    // face, it gets none.
    if (face == nullptr || face->face.weight_class >= 600) return Pt{};
    return core::pt_from_milli(kind == style::PseudoElement::Before ? 925 : 775);
}

}  // namespace quirewell::story
