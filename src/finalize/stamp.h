#pragma once

// Stamping: the pages of an overlay PDF drawn as Form XObjects over the pages of a template PDF, written to a new
// file. The template document is edited in place; of the overlay only what the stamped pages reach survives.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "finalize/finalize_input.h"

namespace quirewell::finalize {

// (template page index, overlay page index), both 0-based positions in document order. Held wide so that an index
// beyond every page count is reported as given.
struct PagePair {
    std::uint64_t template_index = 0;
    std::uint64_t overlay_index = 0;
    friend bool operator==(const PagePair&, const PagePair&) = default;
};

// Pairs by index when both documents have the same number of pages; fails with the mismatch message otherwise.
FinalizeResult<std::vector<PagePair>> default_page_pairs(std::uint32_t template_pages, std::uint32_t overlay_pages);

// Draws each overlay page of the pairs onto its template page, translated by (dx, dy), and saves the template to
// `output_path`. Without a page map the pages pair by index. Returns the number of pairs. Nothing is written when
// any step fails.
FinalizeResult<std::uint32_t> stamp_pdf_pages(const std::string& template_path, const std::string& overlay_path,
                                              const std::string& output_path,
                                              const std::optional<std::vector<PagePair>>& page_map, float dx, float dy);

}  // namespace quirewell::finalize
