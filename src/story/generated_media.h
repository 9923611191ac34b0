#pragma once
// The pictures and leaders of generated content: content: url(...) becomes an image or SVG flowable tagged
// "Artifact", leader(...) a LeaderFlowable in the pseudo-element's text style.
#include <string_view>

#include "flowable/flowable.h"
#include "story/replaced_convert.h"
#include "style/computed_style.h"

namespace quirewell::story {

// The picture of `url` (trimmed; empty gives null) for a pseudo-element styled `style`: an SvgFlowable for an
// SVG document (a PNG ImageFlowable when the raster fallback is on and the document needs it), else an
// ImageFlowable of the asset's data URI, or of the URL as written when nothing resolves it. Sized from the
// image's pixels (0.75 pt each), the SVG's own size, or else the font size (at least 1 pt).
flowable::FlowablePtr generated_content_image(std::string_view url, const style::ComputedStyle& style,
                                              const ReplacedContext& context);

// A leader repeating `fill` in the text style of `style`, drawn with `bold_stroke` (generated_bold_stroke).
flowable::FlowablePtr generated_content_leader(std::string fill, const style::ComputedStyle& style,
                                               const flowable::SharedFontRegistry& fonts, core::Pt bold_stroke);

// The synthetic-bold stroke of generated text in `style`: 0.925 pt for ::before and 0.775 pt for every other
// pseudo-element when the weight is at least 600, font-synthesis allows a synthesised weight and the registered
// face the style resolves to is lighter than semi-bold; 0 otherwise (the standard fonts have bold faces).
core::Pt generated_bold_stroke(const style::ComputedStyle& style, const flowable::SharedFontRegistry& fonts,
                               style::PseudoElement kind);

}  // namespace quirewell::story
