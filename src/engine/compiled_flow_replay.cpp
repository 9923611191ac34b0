/*
 * Numbers shared display documents and writes a record's pages into the PDF. display_identity
 * keeps a process-wide table behind a mutex, and write_reflow_record passes the number and the
 * page index to the replay, along with the page's text overrides. Identity 0 takes the ordinary
 * document road, where overrides, encoded pages and slot fonts are not looked at. The override
 * lists and encoded pages are moved out, so an output serves one write.
 */
#include "engine/compiled_flow_replay.h"

#include <mutex>
#include <unordered_map>

#include "pdf/page_content.h"
#include "pdf/pdf_fonts.h"
#include "pdf/pdf_vt.h"

namespace quirewell::engine {
namespace {

// Works in whole thousandths, so the tolerance test is exact: 595.276 against 595.280 gives 4,
// within the allowed 10.
std::int64_t reflow_page_size_milli(core::Pt a, core::Pt b) {
    const std::int64_t d = a.thousandths() - b.thousandths();
    return d < 0 ? -d : d;
}

struct Identities {
    std::mutex mutex;
    // Starts at 1, since 0 marks a table entry that has just been created.
    std::uint64_t next = 1;
    // By address, with a weak handle that tells whether the document at that address is still the one numbered.
    std::unordered_map<const core::Document*, std::pair<std::weak_ptr<const core::Document>, std::uint64_t>> known;
};

}  // namespace

std::uint64_t display_identity(const std::shared_ptr<const core::Document>& document) {
    static Identities identities;
    std::lock_guard lock(identities.mutex);
    auto& entry = identities.known[document.get()];
    // A new document may reuse the address of a freed one. The weak handle no longer locks then,
    // so the old number is not handed out again.
    if (entry.second != 0 && entry.first.lock() == document) return entry.second;
    // Forget the documents that are gone before the table grows past what is alive (a batch keeps at most 64
    // variants per program key).
    if (identities.known.size() > 4096) {
        for (auto it = identities.known.begin(); it != identities.known.end();) {
            it = it->second.first.expired() && it->first != document.get() ? identities.known.erase(it) : std::next(it);
        }
    }
    auto& fresh = identities.known[document.get()];
    fresh = {document, identities.next++};
    return fresh.second;
}

core::Result<std::uint32_t> write_reflow_record(pdf::PdfWriter& writer, pdf::PaintProgramCache& cache,
                                                std::uint32_t record, ReflowRecordOutput output) {
    const core::Document& display = *output.display;
    const auto pages = std::uint32_t(std::min<std::size_t>(display.pages.size(), 0xFFFFFFFFu));
    if (output.display_id == 0) {
        QW_TRY(pdf::write_pdf_document(writer, display, record));
        return pages;
    }
    // The counts and page size are checked before the first write, so a mismatch on this road
    // leaves the writer as it was.
    if (output.page_overrides.size() != display.pages.size()) {
        return core::Error::value("compiled flow override page count does not match its display document");
    }
    if (output.encoded_pages && output.encoded_pages->size() != output.page_overrides.size()) {
        return core::Error::value("compiled flow encoded page count does not match its display document");
    }
    if (reflow_page_size_milli(display.page_size.width, writer.page_size.width) > 10 ||
        reflow_page_size_milli(display.page_size.height, writer.page_size.height) > 10) {
        return core::Error::value("mixed page sizes are not supported in a single PDF stream");
    }
    QW_TRY(pdf::check_profile_font_embedding(writer, display));
    QW_TRY(pdf::write_pdfvt_documents(writer, pages));
    writer.document_index = record;
    writer.shaped_show_cache.clear();
    writer.shaped_show_cache_bytes = 0;
    writer.document_first_struct_element = std::uint32_t(writer.struct_elements.size());
    // Declared outside the loop because `commands` refers to it for a packed page; the next packed
    // page overwrites it.
    core::CommandList unpacked;
    for (std::size_t i = 0; i < display.pages.size(); ++i) {
        const core::Page& page = display.pages[i];
        if (page.packed) unpacked = page.packed->unpack();
        const core::CommandList& commands = page.packed ? unpacked : page.commands;
        std::optional<pdf::EncodedPage> encoded;
        if (output.encoded_pages) encoded = std::move((*output.encoded_pages)[i]);
        QW_TRY(pdf::replay_compiled_flow(writer, cache, output.display_id, std::uint32_t(i), commands,
                                         std::move(output.page_overrides[i]), std::move(encoded)));
    }
    for (const auto& [family, glyphs] : output.slot_fonts) {
        const auto font = writer.font_resources.find(pdf::font_lookup_key(pdf::canonical_font_name(writer, family)));
        if (font == writer.font_resources.end()) {
            return core::Error::value("compiled flow text slot font could not be linked");
        }
        // A glyph that already has a text keeps it; later records do not replace it.
        for (const auto& [glyph, text] : glyphs) font->second.glyph_usage.try_emplace(glyph, text);
    }
    return pages;
}

}  // namespace quirewell::engine
