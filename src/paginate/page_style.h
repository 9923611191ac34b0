#pragma once

// Page styles from @page rules: laying a more specific rule over a less specific one, turning declared margins
// into lengths for a page size, and telling whether the rules need per-variant page templates at all.

#include <optional>

#include "core/geometry.h"
#include "core/pt.h"
#include "paginate/page_margins.h"
#include "style/page_rules.h"

namespace quirewell::paginate {

// `base` with every declaration `overlay` makes put over it. A margin side is one declaration (absolute or
// percentage) and replaces the base's side whole; margin boxes merge position by position (the base's order,
// then positions new in the overlay).
style::PageRuleStyle resolve_page_style(const style::PageRuleStyle& base, const style::PageRuleStyle& overlay);

// The page size the style gives: its explicit size, else `automatic` (the engine's size) turned by a lone
// "landscape" (the longer side across) or "portrait" (the longer side down), else `automatic` as it is.
core::Size styled_page_size(const style::PageRuleStyle& style, core::Size automatic);

// The style's margins for a page of `width` x `height`: declared sides (percentages of the height for top and
// bottom, of the width for right and left), `defaults` for the others; nothing when no side is declared.
std::optional<PageMargins> resolve_page_box_geometry(const style::PageRuleStyle& style, const PageMargins& defaults,
                                                     core::Pt width, core::Pt height);

// True when the rules declare something that makes pages differ: a margin box, bleed, marks or orientation in
// the rule for all pages, any named page, or any declaration in the :first, :left, :right or :blank rules.
bool page_style_has_decorations(const style::PageRules& rules);

}  // namespace quirewell::paginate
