/*
 * Loads a PDF file and reports what the rasteriser's own parsing makes of its pages: the fonts as
 * JSON, the content operations with their shown text, or just totals for the whole file. The two
 * single-page commands get their document and page id from load_page; the whole-file one walks the
 * readable pages itself. Each command then resolves the page's resources through a font program
 * cache, and the two that read text step through the parsed operations with a pointer to the
 * current font, which Tf moves. Output is gathered in a string and written once at the end, so an
 * earlier failure prints no partial result, and a failed write exits with 2.
 */
#include <charconv>
#include <map>
#include <string>

#include "core/json_text.h"
#include "pdf_raster/content_ops.h"
#include "pdf_raster/resources.h"
#include "pdf_raster/shown_text.h"
#include "pdf_reader/pdf_document.h"
#include "probe.h"

namespace {

namespace qr = quirewell::pdf_raster;
namespace pr = quirewell::pdf_reader;

// Adds the quotes as well as the escaping, so callers append a whole JSON string and must not
// quote it again.
void put(std::string& out, std::string_view text) {
    out.push_back('"');
    quirewell::core::append_json_escaped(out, text);
    out.push_back('"');
}

// Without a precision, to_chars writes the shortest text that reads back as the same float,
// whatever the locale: 0.5 gives "0.5" and 1000 gives "1000". It writes no terminating zero, so
// the string is cut at r.ptr.
std::string number(float value) {
    char buffer[32];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

const char* encoding_name(qr::PdfBaseEncoding e) {
    switch (e) {
        case qr::PdfBaseEncoding::Standard: return "StandardEncoding";
        case qr::PdfBaseEncoding::MacRoman: return "MacRomanEncoding";
        case qr::PdfBaseEncoding::MacExpert: return "MacExpertEncoding";
        case qr::PdfBaseEncoding::WinAnsi: return "WinAnsiEncoding";
        case qr::PdfBaseEncoding::PdfDoc: return "PDFDocEncoding";
    }
    // Reached only by a value outside the cases above; the font then shows an empty encoding name.
    return "";
}

// The page of `args` (FILE PAGE, pages from 1) loaded with its id, or a failure already reported.
struct LoadedPage {
    // The document travels with the id because the later resource and content calls need both.
    pr::PdfDocument document;
    pr::PdfObjectId page;
};

// Each failing path reports its message before returning nullopt, so callers just return 1 and
// must not report again.
std::optional<LoadedPage> load_page(quirewell::probe::Args args) {
    if (args.size() != 2) {
        quirewell::probe::fail("usage: FILE PAGE");
        return std::nullopt;
    }
    auto document = pr::load_pdf_file(std::string(args[0]));
    if (!document) {
        quirewell::probe::fail(pr::pdf_error_to_string(document.error()));
        return std::nullopt;
    }
    // from_chars leaves the variable untouched when the text is not a number, so such an argument
    // looks up page 0. Pages count from 1, so that ends in the "no page" failure below.
    unsigned page_number = 0;
    std::from_chars(args[1].data(), args[1].data() + args[1].size(), page_number);
    auto readable = document.value().readable_page_ids();
    if (!readable) {
        quirewell::probe::fail(pr::pdf_error_to_string(readable.error()));
        return std::nullopt;
    }
    const auto& pages = readable.value();
    auto it = pages.find(page_number);
    if (it == pages.end()) {
        quirewell::probe::fail("no page " + std::string(args[1]));
        return std::nullopt;
    }
    // Braced initialisers run left to right, so the document is moved out before the id is read.
    // The id must therefore come from the separate page map, not from the moved document.
    return LoadedPage{std::move(document).value(), it->second};
}

// Each font of the page's resources as JSON, by resource name.
int run_pdf_fonts(quirewell::probe::Args args) {
    auto loaded = load_page(args);
    if (!loaded) return 1;
    qr::FontProgramCache programs;
    auto resources = qr::page_resources(loaded->document, loaded->page, programs);
    if (!resources) return quirewell::probe::fail(resources.error().message);
    std::string out = "{";
    bool first = true;
    for (const auto& [resource, font] : resources.value().fonts) {
        if (!first) out += ",";
        first = false;
        put(out, resource);
        out += ":{\"name\":";
        put(out, font.name);
        out += ",\"registration_name\":";
        put(out, font.registration_name);
        out += ",\"kind\":\"" + std::string(font.type0 ? "Type0" : "simple") + "\"";
        out += ",\"two_byte\":" + std::string(font.two_byte ? "true" : "false");
        out += ",\"default_width\":" + number(font.default_width);
        // JSON keys must be strings, so the codes are quoted: code 65 with width 0.5 becomes
        // "65":0.5.
        out += ",\"widths\":{";
        bool w_first = true;
        for (const auto& [code, width] : font.widths) {
            if (!w_first) out += ",";
            w_first = false;
            out += "\"" + std::to_string(code) + "\":" + number(width);
        }
        out += "},\"encoding\":\"" + std::string(encoding_name(font.base_encoding)) + "\",\"differences\":{";
        bool d_first = true;
        for (const auto& [code, text] : font.differences) {
            if (!d_first) out += ",";
            d_first = false;
            out += "\"" + std::to_string(code) + "\":";
            put(out, text);
        }
        out += "},\"glyph_map\":";
        // The value's JSON type tells the three kinds apart: null, the string "Identity", or an
        // array in which a number's position is its table index.
        switch (font.glyph_map.kind) {
            case qr::PdfGlyphMap::Kind::None: out += "null"; break;
            case qr::PdfGlyphMap::Kind::Identity: out += "\"Identity\""; break;
            // This last case ends without a break, so a case added after it needs one here.
            case qr::PdfGlyphMap::Kind::Table: {
                out += "[";
                for (std::size_t k = 0; k < font.glyph_map.table.size(); ++k) {
                    if (k) out += ",";
                    out += std::to_string(font.glyph_map.table[k]);
                }
                out += "]";
            }
        }
        out += ",\"to_unicode\":{";
        bool t_first = true;
        // A key packs two numbers, the code's byte length in the high 32 bits and the code in the
        // low 32. Key 0x0000000200000041 is written as "2:65".
        for (const auto& [key, text] : font.to_unicode.chars) {
            if (!t_first) out += ",";
            t_first = false;
            out += "\"" + std::to_string(key >> 32) + ":" + std::to_string(key & 0xFFFFFFFFu) + "\":";
            put(out, text);
        }
        // Every code the map defines, through lookup (so later ranges win), at most 65,536 codes a font.
        out += "},\"to_unicode_map\":{";
        // Keyed by the code alone, so the byte length is dropped and a code defined at two lengths
        // keeps the text stored last. The ordered map also makes the output ascend by code.
        std::map<std::uint32_t, std::string> expanded;
        // One budget is shared by all ranges of the font. Every code visited in a range costs one,
        // even when lookup finds nothing, while the single entries in the next loop cost none. A
        // first range of 0 to 65535 uses it up, and later ranges then add nothing.
        std::size_t budget = 65536;
        for (const auto& [key, text] : font.to_unicode.chars) {
            if (auto found = font.to_unicode.lookup(std::uint8_t(key >> 32), std::uint32_t(key))) {
                expanded[std::uint32_t(key)] = *found;
            }
        }
        for (const auto& range : font.to_unicode.ranges) {
            // The 64-bit counter lets a range end at 0xFFFFFFFF: a 32-bit one would wrap to 0
            // there and start over until the budget ran out.
            for (std::uint64_t code = range.lo; code <= range.hi && budget > 0; ++code, --budget) {
                if (auto found = font.to_unicode.lookup(range.byte_len, std::uint32_t(code))) {
                    expanded[std::uint32_t(code)] = *found;
                }
            }
        }
        bool e_first = true;
        for (const auto& [code, text] : expanded) {
            if (!e_first) out += ",";
            e_first = false;
            out += "\"" + std::to_string(code) + "\":";
            put(out, text);
        }
        // This counts all ranges, including those the budget kept out of the map above.
        out += "},\"to_unicode_ranges\":" + std::to_string(font.to_unicode.ranges.size());
        out += ",\"synthetic_bold\":" + std::to_string(font.synthetic_bold);
        out += ",\"engine_type3\":" + std::string(font.engine_type3 ? "true" : "false");
        // A font without a program has a null here and reports size 0.
        out += ",\"program_size\":" + std::to_string(font.program ? font.program->size() : 0) + "}";
    }
    out += "}\n";
    return quirewell::probe::write_stdout(out) ? 0 : 2;
}

// The page's operations, one JSON object per line: the operator, its operand count and, for text showing, the
// decoded text of its string operands through the current font.
int run_pdf_ops(quirewell::probe::Args args) {
    auto loaded = load_page(args);
    if (!loaded) return 1;
    qr::FontProgramCache programs;
    auto resources = qr::page_resources(loaded->document, loaded->page, programs);
    if (!resources) return quirewell::probe::fail(resources.error().message);
    auto content = loaded->document.page_content(loaded->page);
    if (!content) return quirewell::probe::fail(pr::pdf_error_to_string(content.error()));
    auto operations = qr::parse_page_content_operations(content.value());
    if (!operations) return quirewell::probe::fail(operations.error().message);
    // Stays null until a Tf names a font, and append_tj_text is then called with that null. It
    // points into the resources map, which must stay alive and unchanged during the loop.
    const qr::PdfFont* font = nullptr;
    std::string out;
    for (const qr::ContentOperation& op : operations.value()) {
        if (op.op == "Tf" && !op.operands.empty() && op.operands[0].if_name() != nullptr) {
            auto it = resources.value().fonts.find(op.operands[0].if_name()->bytes);
            // A name the resources lack clears the font instead of keeping the previous one, so
            // text is not decoded through a font the page did not select.
            font = it != resources.value().fonts.end() ? &it->second : nullptr;
        }
        out += "{\"op\":";
        put(out, op.op);
        out += ",\"operands\":" + std::to_string(op.operands.size());
        // The string is the last operand for all four operators: the double quote operator takes
        // word spacing, character spacing, then the string. The empty check must come first
        // because back() needs an element.
        if ((op.op == "Tj" || op.op == "TJ" || op.op == "'" || op.op == "\"") && !op.operands.empty()) {
            std::string text;
            qr::append_tj_text(text, op.operands.back(), font);
            out += ",\"text\":";
            put(out, text);
        }
        out += "}\n";
    }
    return quirewell::probe::write_stdout(out) ? 0 : 2;
}

// Every page: resources and fonts, content operations and the text of every string shown. Prints the page
// count, the operation count and the bytes of text (the benchmark's work, without output per page).
int run_pdf_read_pages(quirewell::probe::Args args) {
    if (args.size() != 1) return quirewell::probe::fail("usage: pdf-read-pages FILE");
    auto document = pr::load_pdf_file(std::string(args[0]));
    if (!document) return quirewell::probe::fail(pr::pdf_error_to_string(document.error()));
    // One cache serves all pages, unlike the resources, which are resolved again for each page.
    qr::FontProgramCache programs;
    std::size_t operations_total = 0;
    std::size_t text_bytes = 0;
    auto readable = document.value().readable_page_ids();
    if (!readable) return quirewell::probe::fail(pr::pdf_error_to_string(readable.error()));
    const auto& pages = readable.value();
    for (const auto& [number, page] : pages) {
        auto resources = qr::page_resources(document.value(), page, programs);
        // A single bad page ends the command, so the totals are printed only when every listed
        // page was read.
        if (!resources) return quirewell::probe::fail(resources.error().message);
        auto content = document.value().page_content(page);
        if (!content) return quirewell::probe::fail(pr::pdf_error_to_string(content.error()));
        auto operations = qr::parse_page_content_operations(content.value());
        if (!operations) return quirewell::probe::fail(operations.error().message);
        // Reset for each page, because the pointer refers to the resources of this pass and would
        // dangle in the next.
        const qr::PdfFont* font = nullptr;
        std::string text;
        for (const qr::ContentOperation& op : operations.value()) {
            if (op.op == "Tf" && !op.operands.empty() && op.operands[0].if_name() != nullptr) {
                auto it = resources.value().fonts.find(op.operands[0].if_name()->bytes);
                font = it != resources.value().fonts.end() ? &it->second : nullptr;
            } else if ((op.op == "Tj" || op.op == "TJ" || op.op == "'" || op.op == "\"") && !op.operands.empty()) {
                qr::append_tj_text(text, op.operands.back(), font);
            }
        }
        operations_total += operations.value().size();
        text_bytes += text.size();
    }
    return quirewell::probe::write_stdout(std::to_string(pages.size()) + " pages " + std::to_string(operations_total) +
                                          " operations " + std::to_string(text_bytes) + " text bytes\n")
               ? 0
               : 2;
}

}  // namespace

// The handlers have internal linkage, so the registrations must stay in this source file, after
// the definitions.
QW_PROBE_COMMAND("pdf-read-pages", "pdf-read-pages FILE: read every page's fonts, operations and text (counts)",
                 run_pdf_read_pages);
QW_PROBE_COMMAND("pdf-fonts", "pdf-fonts FILE PAGE: each font of the page's resources as JSON", run_pdf_fonts);
QW_PROBE_COMMAND("pdf-ops", "pdf-ops FILE PAGE: the page's content operations and the text they show", run_pdf_ops);
