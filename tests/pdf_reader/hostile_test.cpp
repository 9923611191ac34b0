// Hostile files for the repair scan: each would cost time quadratic in its size if failed attempts re-read
// the same bytes. They must load (or fail) at once; CTest's time-out catches a regression.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf_reader/pdf_document.h"

namespace pn = quirewell::pdf_reader;

namespace {

std::string repeat(std::string_view piece, std::size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += piece;
    return out;
}

std::string load_result(const std::string& text) {
    auto document = pn::PdfDocument::load({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    if (!document.ok()) return document.error().display();
    return std::to_string(document.value().objects.size()) + " objects";
}

}  // namespace

TEST(PdfHostile, ScanOverNestedObjectHeaders) {
    struct Case {
        std::string name;
        std::string text;
        std::string result;
    };
    const std::size_t n = 200000;
    const Case cases[] = {
        {"unterminated strings", "%PDF-1.4\n" + repeat("1 0 obj (", n), "PDF parse error: PDF contains no indirect objects"},
        {"closed strings", "%PDF-1.4\n" + repeat("1 0 obj (", n) + repeat(")", n),
         "PDF parse error: PDF contains no indirect objects"},
        {"escaped parentheses", "%PDF-1.4\n" + repeat("1 0 obj (\\(", n), "PDF parse error: PDF contains no indirect objects"},
        {"one comment line", "%PDF-1.4\n" + repeat("1 0 obj %", n) + "\n2 0 obj 5 endobj", "1 objects"},
        {"trailer words in a string", "%PDF-1.4\n1 0 obj 1 endobj\n" + repeat("trailer<</A(", n), "1 objects"},
        {"streams without end", "%PDF-1.4\n" + repeat("1 0 obj <<>> stream\n", n), "PDF parse error: PDF contains no indirect objects"},
        {"deep arrays", "%PDF-1.4\n" + repeat("1 0 obj [", n), "PDF parse error: PDF contains no indirect objects"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load_result(c.text), c.result);
    }
}

TEST(PdfHostile, ScanStillFindsObjectsAfterHostileRuns) {
    // Real objects after a run of unterminated strings, one of them a string that holds an object header: the
    // scan reads them as a plain file would (the string's own header is not an object).
    const std::string objects = "1 0 obj (3 0 obj (inner) endobj) endobj\n2 0 obj << /A (x) >> endobj\n"
                                "trailer << /Root 2 0 R >>";
    for (const std::string& text : {"%PDF-1.4\n" + objects, "%PDF-1.4\n" + repeat("9 0 obj (", 1000) + "\n" + objects}) {
        auto document = pn::PdfDocument::load({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        ASSERT_TRUE(document.ok()) << document.error().display();
        EXPECT_EQ(document.value().objects.size(), 2u);
        EXPECT_EQ(document.value().objects.at({1, 0}).if_string()->bytes, "3 0 obj (inner) endobj");
        EXPECT_TRUE(document.value().trailer.contains("Root"));
    }
}

namespace {

// A classic file whose objects are nested in each other's strings: "1 0 obj (2 0 obj (3 0 obj (… ) endobj) endobj",
// with an entry for every header.
std::string nested_objects_file(std::size_t count) {
    std::string text = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 1; i <= count; ++i) {
        offsets.push_back(text.size());
        text += std::to_string(i) + " 0 obj (";
    }
    for (std::size_t i = 0; i < count; ++i) text += ") endobj";
    const std::size_t xref = text.size();
    text += "\nxref\n0 " + std::to_string(count + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        const std::string digits = std::to_string(offset);
        text += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
    }
    text += "trailer << /Size " + std::to_string(count + 1) + " >>\nstartxref\n" + std::to_string(xref + 1) + "\n%%EOF";
    return text;
}

}  // namespace

TEST(PdfHostile, ObjectsNestedInStringsThroughTheTable) {
    // A few nested objects read as written; many stop at the budget instead of copying the file once per object.
    auto few = nested_objects_file(3);
    auto document = pn::PdfDocument::load({reinterpret_cast<const std::uint8_t*>(few.data()), few.size()});
    ASSERT_TRUE(document.ok()) << document.error().display();
    EXPECT_EQ(document.value().objects.at({3, 0}).if_string()->bytes, "");
    EXPECT_EQ(document.value().objects.at({2, 0}).if_string()->bytes, "3 0 obj () endobj");

    // Past the budget the nested objects are left out (with a warning each), not read again and again.
    const std::string many = nested_objects_file(300000);
    auto partial = pn::PdfDocument::load({reinterpret_cast<const std::uint8_t*>(many.data()), many.size()});
    ASSERT_TRUE(partial.ok()) << partial.error().display();
    EXPECT_LT(partial.value().objects.size(), 300000u);
    EXPECT_EQ(partial.value().objects.size() + partial.value().warnings.count, 300000u);
    ASSERT_FALSE(partial.value().warnings.texts.empty());
    EXPECT_NE(partial.value().warnings.texts.back().find("object lies inside object 1 0"), std::string::npos)
        << partial.value().warnings.texts.back();
}
