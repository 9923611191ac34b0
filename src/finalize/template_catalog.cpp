/*
 * Checks and inspects the pairs one at a time, so an error in a later pair discards the entries
 * already built. Within a pair the text checks come before the file is inspected.
 */
#include "finalize/template_catalog.h"

#include <set>

#include "core/text.h"

namespace quirewell::finalize {

core::Result<std::vector<TemplateCatalogEntry>, std::string> load_template_catalog(
    const std::vector<std::pair<std::string, std::string>>& pairs) {
    if (pairs.empty()) return std::string("template catalog cannot be empty");
    std::vector<TemplateCatalogEntry> entries;
    std::set<std::string, std::less<>> seen;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        std::string id(core::trim_unicode_white_space(pairs[i].first));
        if (id.empty()) return "template catalog item " + std::to_string(i) + " has empty template_id";
        // Ids are compared after trimming, so "a" and " a " clash, but "a" and "A" do not.
        if (!seen.insert(id).second) return "duplicate template_id in template catalog: " + id;
        std::string path(core::trim_unicode_white_space(pairs[i].second));
        if (path.empty()) return "template catalog item " + std::to_string(i) + " has empty pdf_path";
        auto inspected = pdf_inspect::inspect_pdf_file(path);
        if (!inspected.ok()) return inspected.error().display();
        TemplateCatalogEntry entry{std::move(id), std::move(path), std::move(inspected).value(), {}};
        // Reads the facts from the entry because the inspection result has been moved from. Issues
        // are recorded, not treated as failure.
        entry.issues = pdf_inspect::composition_issues(entry.facts);
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace quirewell::finalize
