#pragma once

// Page setup: the @page rules of a stylesheet turned, once per prepared stylesheet, into the list of page
// templates from which pagination picks one for every page. Three lists exist: one template per page number when
// the engine gives margins per page, a single template when the rules make no page differ, and otherwise the
// full variant set (first, left, right, blank left, blank right, the six variants of every named page, page).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "assets/image_registry.h"
#include "core/pt.h"
#include "page_setup/margin_boxes.h"
#include "page_setup/page_box_checks.h"
#include "paginate/page_style.h"
#include "paginate/page_template.h"
#include "style/page_rules.h"

namespace quirewell::page_setup {

using paginate::PageMargins;
using paginate::PageTemplate;
using paginate::PageVariantKind;

// What the page background painter captures.
struct PageBackgroundPaint {
    core::Pt bleed;  // how far the fill reaches beyond each edge of the page box
    core::Pt page_width;
    core::Pt page_height;
    float opacity = 1.0f;
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
};

// Fills the page box grown by the bleed with the colour; records nothing when the opacity is 0 or below.
void paint_page_background(const PageBackgroundPaint& paint, core::Canvas& canvas);

// The painter that runs paint_page_background on every page.
paginate::PagePainter page_background_painter(const PageBackgroundPaint& paint);

// The least bleed painters receive when crop or cross marks are on.
inline constexpr core::Pt kMarksBleed = core::Pt::from_int(6);

// One template from one resolved page style: the style's size or the document's, the style's margins over
// `margins`, one frame, the counter values, bleed, orientation and marks, and the background painter. Style
// margins that leave no page area (page_box_checks.h) are ignored, and then a style size on which `margins` leave
// none; each is noted in `ignored` (when given) under the variant's name. With a margin-box context, the style's
// margin boxes are chained onto the template's page decorator. The page box's images are registered in `images`
// (borrowed; null: a registry of the call's own over the margin-box context's image assets).
PageTemplate page_variant_worker(std::string name, PageVariantKind kind, std::optional<paginate::PageName> page_name,
                                 core::Pt page_width, core::Pt page_height, PageMargins margins,
                                 const style::PageRuleStyle& style, std::vector<IgnoredPageBox>* ignored = nullptr,
                                 const MarginBoxContext* margin_boxes = nullptr,
                                 assets::ImageRegistry* images = nullptr);

// The content frame of a page with the given margins: never negative in width or height.
core::Rect content_frame(core::Pt page_width, core::Pt page_height, const PageMargins& margins);

// The template list for a stylesheet's @page rules (see the file comment). Never fails; what a variant ignored
// as an invalid page box is noted in `ignored` when given. With a margin-box context (borrowed for the call), every
// template gets the margin boxes of its page style.
std::vector<PageTemplate> build_page_variants(core::Pt page_width, core::Pt page_height,
                                              const PageMargins& default_margins,
                                              const std::map<std::uint32_t, PageMargins>& per_page_margins,
                                              const style::PageRules& rules,
                                              std::vector<IgnoredPageBox>* ignored = nullptr,
                                              const MarginBoxContext* margin_boxes = nullptr);

}  // namespace quirewell::page_setup
