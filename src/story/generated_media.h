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

// A leader repeating `fill` in the text style of `style`.
flowable::FlowablePtr generated_content_leader(std::string fill, const style::ComputedStyle& style,
                                               const flowable::SharedFontRegistry& fonts);

}  // namespace quirewell::story
