#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "pdf_raster/page_text.h"

// Helpers in a named namespace: test files of one folder may share a unity batch.
namespace page_text_test {

namespace qr = quirewell::pdf_raster;
namespace pr = quirewell::pdf_reader;

pr::PdfDocument document_with_page(const std::string& contents) {
    const std::string text =
        "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
        "3 0 obj << /Type /Page /Parent 2 0 R " + contents + " >> endobj\n"
        "4 0 obj << /Length 9 >> stream\nBT (a) Tj\nendstream endobj\n"
        "trailer << /Root 1 0 R >>\n%%EOF\n";
    auto loaded = pr::PdfDocument::load({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    EXPECT_TRUE(loaded.ok());
    return std::move(loaded).value();
}

// The chunks as "text|" pieces, an error as "!display|".
std::string chunks(const pr::PdfDocument& document, std::uint32_t page) {
    std::string out;
    for (const qr::PageTextItem& item : qr::extract_page_text_chunks(document, page)) {
        if (const auto* text = std::get_if<std::string>(&item)) {
            out += *text + "|";
        } else {
            out += "!" + std::get<pr::PdfError>(item).display() + "|";
        }
    }
    return out;
}

TEST(PdfPageText, PagesContentsAndErrors) {
    const pr::PdfDocument page = document_with_page("/Contents 4 0 R");
    EXPECT_EQ(chunks(page, 1), "a|");
    EXPECT_EQ(chunks(page, 0), "!PDF parse error: page 0 not found|");
    EXPECT_EQ(chunks(page, 2), "!PDF parse error: page 2 not found|");
    // Two streams read as one content, a line feed between them.
    EXPECT_EQ(chunks(document_with_page("/Contents [4 0 R 4 0 R]"), 1), "aa|");
    EXPECT_EQ(chunks(document_with_page(""), 1), "");
    EXPECT_EQ(chunks(document_with_page("/Contents 9 0 R"), 1), "!missing PDF object 9 0|");
    EXPECT_EQ(chunks(document_with_page("/Contents 5"), 1), "!PDF object is not a content stream|");
}

}  // namespace page_text_test
