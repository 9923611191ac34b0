/*
 * Turns the bytes of a shown string into UTF-8 text by trying several sources in order: the font's
 * ToUnicode map, the Differences and base encoding of a one-byte font, PDF text string decoding,
 * and last a lossy UTF-8 reading. A source without an answer passes on to the next, but an empty
 * text counts as an answer and ends the search. TJ arrays are walked recursively, each string in
 * them taking the same path.
 */
#include "pdf_raster/shown_text.h"

#include "core/utf8.h"
#include "pdf_reader/filters.h"

namespace quirewell::pdf_raster {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Greedy codes of one to four bytes through the ToUnicode map; nullopt when no code matched at all.
std::optional<std::string> through_to_unicode(std::string_view bytes, const pdf_reader::ToUnicodeCMap& map) {
    if (bytes.empty()) return std::string();
    std::string text;
    bool matched = false;
    std::uint32_t code = 0;
    std::uint8_t length = 0;
    for (char c : bytes) {
        code = code << 8 | static_cast<std::uint8_t>(c);
        ++length;
        // The shortest code wins: if 01 has an entry, the bytes 01 02 are not looked up as 0x0102.
        // The length goes along because 41 and 00 41 have the same numeric value.
        if (auto found = map.lookup(length, code)) {
            text += *found;
            matched = true;
            code = 0;
            length = 0;
        } else if (length == 4) {
            // Four unmatched bytes together become one replacement character, and matching starts
            // afresh at the next byte.
            text += kReplacement;
            code = 0;
            length = 0;
        }
    }
    if (length > 0) {
        if (auto found = map.lookup(length, code)) {
            text += *found;
            return text;  // a match: the text stands
        }
        text += kReplacement;
    }
    // Text made up only of replacement characters is dropped, so that the caller can still try the
    // font's encoding.
    if (!matched) return std::nullopt;
    return text;
}

}  // namespace

std::optional<std::string> decode_font_string_text(const pdf_reader::PdfObject* operand, const PdfFont* font) {
    if (operand == nullptr) return std::nullopt;
    const pdf_reader::PdfString* string = operand->if_string();
    if (string != nullptr && font != nullptr) {
        const pdf_reader::ToUnicodeCMap& map = font->to_unicode;
        if (!map.chars.empty() || !map.ranges.empty()) {
            if (auto text = through_to_unicode(string->bytes, map)) return text;
        }
        if (!font->two_byte) {
            std::string text;
            for (char c : string->bytes) {
                const auto code = static_cast<std::uint8_t>(c);
                // A Differences entry overrides the base encoding; a code found in neither adds
                // nothing.
                if (auto it = font->differences.find(code); it != font->differences.end()) {
                    text += it->second;
                } else if (auto ch = base_encoding_char(font->base_encoding, code)) {
                    core::append_utf8(text, *ch);
                }
            }
            return text;
        }
    }
    // Reached without a font, for operands that are not strings, and for two-byte fonts whose map
    // gave no text.
    auto text = pdf_reader::decode_pdf_text_string(*operand);
    if (text) return std::move(text).value();
    if (string != nullptr) return core::utf8_lossy(string->bytes);
    return std::nullopt;
}

void append_tj_text(std::string& out, const pdf_reader::PdfObject& element, const PdfFont* font) {
    if (const std::int64_t* i = element.if_integer()) {
        if (*i < -100) out.push_back(' ');
    } else if (const float* r = element.if_real()) {
        if (*r < -100.0f) out.push_back(' ');
    } else if (element.if_string() != nullptr) {
        if (auto text = decode_font_string_text(&element, font)) out += *text;
    } else if (const pdf_reader::PdfArray* array = element.if_array()) {
        for (const pdf_reader::PdfObject& item : *array) append_tj_text(out, item, font);
    }
}

}  // namespace quirewell::pdf_raster
