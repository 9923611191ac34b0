#pragma once

// Composing: a new PDF whose pages each draw one template page (from a catalog of template PDFs) with one overlay
// page over it, following a plan. Only what the new pages reach survives of the inputs.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "finalize/annotations.h"
#include "finalize/finalize_input.h"

namespace quirewell::finalize {

struct TemplateFile {
    std::string path;
    std::optional<std::uint32_t> expected_pages;
};

// Template PDFs by id, ids in ascending byte order. Ids are held trimmed of white space.
struct TemplateCatalog {
    std::map<std::string, TemplateFile, std::less<>> entries;
};

// One composed page: the template page `template_page` of `template_id` with overlay page `overlay_page` drawn
// over it at (dx, dy). The pages are 0-based.
struct ComposePlanItem {
    std::string template_id;
    std::uint64_t template_page = 0;
    std::uint64_t overlay_page = 0;
    float dx = 0.0f;
    float dy = 0.0f;
};

// Builds the catalog from (template id, path) pairs in order. Ids and paths are trimmed of white space; an id
// empty after trimming fails with "template_id cannot be empty", one met before with
// "duplicate template_id in catalog: {id}".
FinalizeResult<TemplateCatalog> index_template_catalog(const std::vector<std::pair<std::string, std::string>>& pairs);

// Moves every object of `source` into `target`, renumbered above the target's highest number; the source's
// pages after the move, in document order.
std::vector<pr::PdfObjectId> import_pdf_document(pr::PdfDocument& target, pr::PdfDocument& source);

// Composes the plan's pages and writes them to `output_path`; the number of pages written. Nothing is written
// when any step fails.
FinalizeResult<std::uint32_t> compose_pdf_pages(const TemplateCatalog& catalog, const std::string& overlay_path,
                                                const std::string& output_path,
                                                const std::vector<ComposePlanItem>& plan, AnnotationMode mode);

}  // namespace quirewell::finalize
