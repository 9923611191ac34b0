/*
 * Collects a page's shown text in stream order into chunks that end where Tf selects a font. Both
 * entry points lead to page_text_chunks, which loads the fonts, parses the content and feeds the
 * text operators into one buffer. Lines break at ET and at the two quote operators, not at
 * text-positioning operators. The result is either text or a single error, never a mixture.
 */
#include "pdf_raster/page_text.h"

#include <utility>

#include "core/utf8.h"
#include "pdf_raster/content_ops.h"
#include "pdf_raster/shown_text.h"

namespace quirewell::pdf_raster {
namespace {

using pdf_reader::PdfError;

std::vector<PageTextItem> one_error(PdfError error) {
    std::vector<PageTextItem> items;
    items.emplace_back(std::move(error));
    return items;
}

// Adds no newline to an empty buffer or after another newline, so blank lines do not pile up.
void end_line(std::string& buffer) {
    if (!buffer.empty() && buffer.back() != '\n') buffer.push_back('\n');
}

}  // namespace

std::vector<PageTextItem> extract_page_text_chunks(const pdf_reader::PdfDocument& document,
                                                   std::uint32_t page_number) {
    const auto pages = document.page_ids();
    const auto page = pages.find(page_number);
    if (page == pages.end()) return one_error(PdfError::parse("page " + std::to_string(page_number) + " not found"));
    // Lives for this call only; page_text_chunks takes the cache from outside, so its callers can
    // share one across pages.
    FontProgramCache programs;
    return page_text_chunks(document, page->second, programs);
}

std::vector<PageTextItem> page_text_chunks(const pdf_reader::PdfDocument& document, pdf_reader::PdfObjectId page,
                                           FontProgramCache& programs) {
    auto resources = page_resources(document, page, programs);
    if (!resources) return one_error(PdfError::parse("text extraction failed: " + resources.error().message));
    auto content = document.page_content(page);
    if (!content) return one_error(std::move(content).error());
    auto operations = parse_page_content_operations(content.value());
    if (!operations) return one_error(PdfError::parse("text extraction failed: " + operations.error().message));

    const auto& fonts = resources.value().fonts;
    std::vector<PageTextItem> chunks;
    std::string buffer;
    // Points into `fonts`, which outlives the loop; null until a Tf names a known font.
    const PdfFont* font = nullptr;
    for (const ContentOperation& operation : operations.value()) {
        const std::string& op = operation.op;
        const auto& operands = operation.operands;
        if (op == "Tf") {
            if (!buffer.empty()) chunks.emplace_back(std::exchange(buffer, std::string()));
            // Cleared before the lookup, so an unknown name does not leave the previous font
            // decoding the text that follows.
            font = nullptr;
            const pdf_reader::PdfName* name = operands.empty() ? nullptr : operands.front().if_name();
            if (name != nullptr) {
                const auto found = fonts.find(core::utf8_lossy(name->bytes));
                if (found != fonts.end()) font = &found->second;
            }
        } else if (op == "Tj") {
            if (!operands.empty()) append_tj_text(buffer, operands.front(), font);
        } else if (op == "TJ") {
            if (operands.empty()) continue;
            append_tj_text(buffer, operands.front(), font);
            // Keeps neighbouring arrays apart: two TJ showing "one" and "two" give "one two ".
            if (buffer.empty() || buffer.back() != ' ') buffer.push_back(' ');
        } else if (op == "'" || op == "\"") {
            end_line(buffer);
            // The string is the last operand, because the double-quote operator has two spacing
            // numbers before it.
            if (!operands.empty()) append_tj_text(buffer, operands.back(), font);
        } else if (op == "ET") {
            end_line(buffer);
        }
    }
    if (!buffer.empty()) chunks.emplace_back(std::move(buffer));
    return chunks;
}

}  // namespace quirewell::pdf_raster
