#pragma once

// Template catalogs as a caller gives them: (template id, PDF path) pairs, each template file inspected for
// whether it can serve for composition.

#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "pdf_inspect/pdf_facts.h"

namespace quirewell::finalize {

struct TemplateCatalogEntry {
    std::string template_id;  // trimmed of white space
    std::string path;         // trimmed of white space
    pdf_inspect::PdfFacts facts;
    std::vector<pdf_inspect::PdfInspectCode> issues;  // empty when the template can serve for composition
};

// Inspects every template of the pairs, in order. Fails with the first problem's text: an empty catalog, an empty
// or repeated id, an empty path, or the inspection's error ("{code}: {message}"). Encrypted and empty templates
// load; their issues say why they cannot serve.
core::Result<std::vector<TemplateCatalogEntry>, std::string> load_template_catalog(
    const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace quirewell::finalize
