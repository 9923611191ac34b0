#pragma once

// Page data collection: the values of chosen Meta markers, summarised per page and for the document (every text,
// a count, or a decimal sum with a fixed number of places), for the page-data placeholders and the caller.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/document.h"
#include "page_data/page_data.h"

namespace quirewell::paginate {

// The number a text holds in units of 10^-scale: the first "+" or "-" sets the sign (also after digits), the first
// "." starts the fraction, other characters are skipped, fraction digits beyond the scale are dropped; every step
// saturates at the 64-bit bounds. Nothing when the text holds no digit.
std::optional<std::int64_t> parse_scaled_decimal(std::string_view text, std::uint32_t scale);

// One map per page (every spec key present, also without markers) and the totals, from the pages' top-level Meta
// commands whose key is a spec key. Counts saturate at 2^32 - 1, sums at the 64-bit bounds. Never fails.
page_data::PageData collect_page_data(const std::vector<core::Page>& pages, const page_data::PageDataSpec& spec);

}  // namespace quirewell::paginate
