#pragma once
// The converters of replaced elements: img elements (raster images and SVG documents) and the shared helpers
// that settle a replaced element's size and wrap its flowable in the element's block box.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "assets/asset.h"
#include "assets/image_registry.h"
#include "core/css_length.h"
#include "core/pt.h"
#include "core/text_style.h"
#include "flowable/flowable.h"
#include "flowable/image_flowable.h"
#include "html_dom/dom.h"
#include "story/story.h"
#include "style/computed_style.h"

namespace quirewell::story {

// What the replaced converters read besides the element and its style.
struct ReplacedContext {
    // Bundle assets images resolve against; null: the thread's asset context, if any.
    const assets::AssetBundle* bundle = nullptr;
    // SVG documents that only a raster fallback renders are marked for it (off unless the engine sets it).
    bool raster_fallback = false;
    // Copied into SVG flowables for their drawing (0 unless the engine sets it).
    std::uint8_t svg_drawing = 0;
    flowable::SharedFontRegistry fonts;
    assets::ImageRegistry* images = nullptr;  // null: every reference resolved afresh
};

// The registered image of a reference: through the context's registry when it has one (each reference resolved
// once per story, equal pictures shared), else resolved for this call alone. Null when it resolves to nothing.
core::ImageHandle registered_image(const ReplacedContext& context, std::string_view reference);
// A picture story building made itself (an SVG's raster fallback), shared through the context's registry with
// every equal picture when it has one.
core::ImageHandle registered_image(const ReplacedContext& context, core::ImageHandle picture);

// Points `image` at a registered picture (its id is the resource id), or at the reference as written when there
// is none.
void set_image_source(flowable::ImageFlowable& image, core::ImageHandle picture, std::string_view reference);

// v * u / a in single precision on the thousandths grid when all three are greater than zero (a non-finite
// result gives 0); otherwise 0.
core::Pt scale_length_by_ratio(core::Pt v, core::Pt u, core::Pt a);

// The size an img element settles on, and the used width and height lengths a surrounding box receives.
struct ImageSize {
    core::CssLength used_width;
    core::CssLength used_height;
    float ratio = 0.0f;
    core::Pt width;
    core::Pt height;
};

// Settles an img element's size from the computed sizes, the width and height attributes, the natural size,
// the computed aspect-ratio and the min/max constraints (the replaced-element table of CSS 2.1 section 10.4
// where no percentage is involved). Always at least 1 pt x 1 pt.
ImageSize settle_image_size(const style::ComputedStyle& style, std::optional<std::string_view> width_attribute,
                            std::optional<std::string_view> height_attribute, std::optional<core::Size> natural);

// The first present of alt, aria-label and title: used as written when not blank; a blank one gives none and
// stops the search.
std::optional<std::string> image_alt_text(const html_dom::DomNode& element);

// The item of an img element: an ImageFlowable (or an SvgFlowable for an SVG document) role "Figure", plain
// when its style draws no box, else inside the element's block box. Never fails; an unresolvable source still
// gives a box of the settled size.
std::vector<StoryItem> convert_image_element(const html_dom::DomNode& element, const style::ComputedStyle& style,
                                             const ReplacedContext& context);

// Appends the block box of a replaced element around `flowable`: a copy of `style` whose auto-like width and
// height become `width` and `height`.
void wrap_replaced_in_block_box(std::vector<StoryItem>& out, flowable::FlowablePtr flowable,
                                const style::ComputedStyle& style, core::Pt width, core::Pt height);

}  // namespace quirewell::story
