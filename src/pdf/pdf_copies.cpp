// Several copies of one document in one PDF, each page's content written once: the copies differ only in their
// page dictionaries, so encoding and compressing a page does not repeat per copy.

#include <algorithm>
#include <string>
#include <vector>

#include "pdf/page_content.h"
#include "pdf/pdf_vt.h"
#include "pdf/pdf_writer.h"

namespace quirewell::pdf {

core::Result<void> write_shared_content_copies(PdfWriter& writer, const core::Document& document,
                                               std::uint32_t copies) {
    QW_TRY(check_profile_font_embedding(writer, document));
    writer.current_page_tree_leaf();  // the first leaf takes its number before any content does
    writer.document_index = 0;
    writer.shaped_show_cache.clear();
    writer.shaped_show_cache_bytes = 0;
    struct SharedPage {
        ObjectId content = 0;
        std::uint32_t raw_length = 0;
        core::PageGeometry geometry;
    };
    std::vector<SharedPage> shared;
    shared.reserve(document.pages.size());
    core::Page unpacked;  // a packed page's commands, one page at a time
    for (std::size_t p = 0; p < document.pages.size(); ++p) {
        const core::Page& kept = document.pages[p];
        if (kept.packed) unpacked.commands = kept.packed->unpack_keeping_markers(page_content_reads_marker);
        const core::Page& page = kept.packed ? unpacked : kept;
        SharedPage out;
        out.content = writer.alloc_object_id();
        QW_TRY_ASSIGN(std::vector<std::uint8_t> content, encode_page_content(writer, page, std::uint32_t(p)));
        out.geometry = core::find_page_geometry(page.commands, writer.page_size.width, writer.page_size.height);
        out.raw_length = std::uint32_t(std::min<std::size_t>(content.size(), 0xFFFFFFFFu));
        QW_TRY(write_flate_stream_object(writer, out.content, "", content));
        add_saturating(writer.stats.page_content_streams, 1);
        shared.push_back(out);
    }
    const auto pages = std::uint32_t(std::min<std::size_t>(shared.size(), 0xFFFFFFFFu));
    add_saturating(writer.stats.page_content_reused_references, std::uint64_t(copies - 1) * pages);
    // Every copy uses the fonts the one encoding recorded.
    const std::set<std::string> fonts = writer.document_fonts[0];
    for (std::uint32_t i = 1; i < copies; ++i) writer.document_fonts[i] = fonts;
    for (std::uint32_t i = 0; i < copies; ++i) {
        QW_TRY(write_pdfvt_documents(writer, pages));
        for (const SharedPage& page : shared) {
            const ObjectId leaf = writer.current_page_tree_leaf();
            const ObjectId page_id = writer.alloc_object_id();
            writer.current_leaf_kids->push_back(page_id);
            writer.page_content_raw_lengths.push_back(page.raw_length);
            const auto page_index = std::uint32_t(writer.page_ids.size());
            QW_TRY(write_page_object(writer, leaf, std::to_string(page.content) + " 0 R", page_id, page_index,
                                     page.geometry));
        }
    }
    return {};
}

}  // namespace quirewell::pdf
