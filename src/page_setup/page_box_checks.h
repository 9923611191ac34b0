#pragma once

// Page boxes that cannot hold a page. An @page size of zero or less, or margins that leave less than 1 pt of
// page area across or down, would make every page too small for any content (the render would fail with
// "flowable cannot fit on any page"). Such a size or margin set is invalid: the page setup ignores it, so the
// page keeps the size and margins it had (the document's, or the engine's), and notes what it ignored so the
// engine can record it.

#include <cstdint>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "core/pt.h"
#include "paginate/page_margins.h"
#include "style/page_rules.h"

namespace quirewell::page_setup {

// The least page area a page box must leave between its margins, across and down.
inline constexpr core::Pt kMinPageAreaSide = core::Pt::from_int(1);

// Both sides above zero.
bool usable_page_size(core::Size size);
// At least kMinPageAreaSide left across and down between the margins of a page of `size`.
bool leaves_page_area(core::Size size, const paginate::PageMargins& margins);

// A size or margin set that @page gave and the page setup ignored.
struct IgnoredPageBox {
    enum class What : std::uint8_t { Size, Margins };
    What what = What::Size;
    std::string page;               // "@page" or the rule group (":first", "name:left"), or the page variant
    core::Size size;                // the size given (Size), or the page size the margins were resolved on
    paginate::PageMargins margins;  // Margins: the margins as resolved
};

// Removes every size of zero or less from the rule groups of `rules` (the @page rules without a selector, the
// :first, :left, :right and :blank groups and those of every named page), noting each in `ignored`.
void drop_unusable_page_sizes(style::PageRules& rules, std::vector<IgnoredPageBox>& ignored);

}  // namespace quirewell::page_setup
