/*
 * Loads a whole PDF and reduces its catalog and Info dictionary to five booleans, which stay false
 * until the entry behind them is found. Control runs from the trailer to Root, then MarkInfo, then
 * Info. A load or resolve error at any of these steps ends the call with that error, so a caller
 * gets either complete facts or none.
 */
#include "pdf_reader/structure_seed.h"

namespace quirewell::pdf_reader {

PdfResult<StructureSeedFacts> read_structure_seed_facts(std::span<const std::uint8_t> bytes) {
    auto loaded = PdfDocument::load(bytes);
    if (!loaded) return std::move(loaded).error();
    const PdfDocument& document = loaded.value();
    StructureSeedFacts facts;
    if (document.trailer.empty()) return facts;

    if (const PdfObject* root = document.trailer.get("Root")) {
        auto catalog_object = document.resolve(*root);
        if (!catalog_object) return std::move(catalog_object).error();
        if (const PdfDictionary* catalog = catalog_object.value()->if_dictionary()) {
            facts.struct_tree_root_present = catalog->contains("StructTreeRoot");
            facts.lang_present = catalog->contains("Lang");
            if (const PdfObject* mark_info = catalog->get("MarkInfo")) {
                auto resolved = document.resolve(*mark_info);
                if (!resolved) return std::move(resolved).error();
                // Set before the type test: a MarkInfo that resolves to an integer counts as
                // present, with marked_true left false.
                facts.mark_info_present = true;
                if (const PdfDictionary* marks = resolved.value()->if_dictionary()) {
                    const PdfObject* marked = marks->get("Marked");
                    facts.marked_true = marked != nullptr && marked->if_boolean() != nullptr && *marked->if_boolean();
                }
            }
        }
    }
    // Read even when the trailer has no Root, so a title can be reported without a catalog.
    if (const PdfObject* info = document.trailer.get("Info")) {
        auto resolved = document.resolve(*info);
        if (!resolved) return std::move(resolved).error();
        const PdfDictionary* dictionary = resolved.value()->if_dictionary();
        facts.title_present = dictionary != nullptr && dictionary->contains("Title");
    }
    return facts;
}

}  // namespace quirewell::pdf_reader
