/*
 * Splits the bytes of a PDF content stream into operators, each carrying the operands read since
 * the previous one. parse_content_operations is the strict pass and fails as a whole at the first
 * token it cannot place. parse_page_content_operations runs it first and, if it fails, copies the
 * stream without its inline images and runs it again on the copy. content_keyword_at finds the BI
 * and ID tokens for that cut.
 */
#include "pdf_raster/content_ops.h"

#include "core/utf8.h"
#include "pdf_raster/raster_objects.h"
#include "pdf_reader/pdf_lexer.h"

namespace quirewell::pdf_raster {
namespace {

using pdf_reader::PdfError;
using pdf_reader::PdfLexer;

// The PDF white-space bytes and delimiters, which may stand next to a keyword without being part
// of it.
bool is_separator(std::uint8_t b) {
    switch (b) {
        case 0x00: case 0x09: case 0x0A: case 0x0C: case 0x0D: case 0x20:
        case '%': case '(': case ')': case '/': case '<': case '>': case '[': case ']': case '{': case '}':
            return true;
        default: return false;
    }
}

bool is_white(std::uint8_t b) { return b == 0x00 || b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x20; }

// Needs pos inside data. The three words are tested as whole keywords because operators such as
// "f" and "n" begin with the same letters.
bool starts_operand(std::span<const std::uint8_t> data, std::size_t pos) {
    const std::uint8_t b = data[pos];
    if (b == '(' || b == '+' || b == '-' || b == '.' || b == '/' || b == '<' || b == '[' || (b >= '0' && b <= '9')) {
        return true;
    }
    return pdf_reader::pdf_keyword_at(data, pos, "true") || pdf_reader::pdf_keyword_at(data, pos, "false") ||
           pdf_reader::pdf_keyword_at(data, pos, "null");
}

}  // namespace

pdf_reader::PdfResult<std::vector<ContentOperation>> parse_content_operations(std::span<const std::uint8_t> content) {
    std::vector<ContentOperation> operations;
    std::vector<pdf_reader::PdfObject> operands;
    PdfLexer lexer(content);
    while (true) {
        lexer.skip_whitespace();
        if (lexer.at_end()) break;
        const std::size_t start = lexer.position();
        if (starts_operand(content, start)) {
            auto object = pdf_reader::parse_pdf_object(lexer, 0);
            // One bad operand ends the parse; the operations gathered so far are dropped.
            if (!object) return std::move(object).error();
            operands.push_back(std::move(object).value());
            continue;
        }
        const std::string_view token = lexer.read_regular_token();
        // An empty token means the byte begins neither an operand nor an operator. Stopping here
        // also keeps the loop from running forever at the same position.
        if (token.empty()) return PdfError::parse("invalid content token at byte " + std::to_string(start));
        if (!core::is_valid_utf8(token)) return PdfError::parse("non-UTF8 PDF content operator");
        operations.push_back(ContentOperation{std::string(token), std::move(operands)});
        // Whatever the move left behind, the next operator must start with no operands.
        operands.clear();
    }
    // Operands belong to the operator after them, so "1 0 0 rg 5" fails on the 5.
    if (!operands.empty()) return PdfError::parse("trailing PDF content operands");
    return operations;
}

// In "q BI /W", "BI" matches at position 2; in "ABI" it does not match at 1, since 'A' is no
// separator. The start and end of the bytes count as boundaries.
bool content_keyword_at(std::span<const std::uint8_t> bytes, std::size_t position, std::string_view keyword) {
    if (position + 2 > bytes.size() || keyword.size() != 2) return false;
    if (bytes[position] != static_cast<std::uint8_t>(keyword[0]) ||
        bytes[position + 1] != static_cast<std::uint8_t>(keyword[1])) {
        return false;
    }
    if (position > 0 && !is_separator(bytes[position - 1])) return false;
    if (position + 2 < bytes.size() && !is_separator(bytes[position + 2])) return false;
    return true;
}

core::Result<std::vector<ContentOperation>> parse_page_content_operations(std::span<const std::uint8_t> content) {
    auto first = parse_content_operations(content);
    // A stream that parses strictly keeps its BI, ID and EI as ordinary operations; nothing is
    // cut.
    if (first) return std::move(first).value();
    const core::Error error = pdf_raster_error_from(first.error());
    const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
    if (content.size() < 2 || text.find("BI") == std::string_view::npos) return error;

    // Inline images are cut out; each search moves forward only, so a hostile stream costs linear time per image
    // found and the scan as a whole stays linear in practice.
    std::vector<std::uint8_t> cleaned;
    cleaned.reserve(content.size());
    bool changed = false;
    std::size_t i = 0;
    std::size_t id_search_from = 0;  // no "ID" lies before this position (memo of a failed search)
    std::size_t ei_search_from = 0;
    bool no_more_id = false;
    while (i < content.size()) {
        if (!no_more_id && content_keyword_at(content, i, "BI")) {
            std::size_t k = std::max(i + 2, id_search_from);
            while (k + 1 < content.size() && !content_keyword_at(content, k, "ID")) ++k;
            if (k + 1 >= content.size()) {
                no_more_id = true;  // no later BI can find an ID either
                cleaned.push_back(content[i++]);
                continue;
            }
            id_search_from = k;
            // The search for EI starts at the first byte after ID that is not white space.
            std::size_t d = k + 2;
            while (d < content.size() && is_white(content[d])) ++d;
            std::size_t m = std::max(d, ei_search_from);
            bool found = false;
            for (; m + 1 < content.size(); ++m) {
                if (content[m] != 'E' || content[m + 1] != 'I') continue;
                // EI is held to a stricter rule than BI and ID: white space, not just any
                // separator, must come before it, as image data can hold the two letters by
                // chance.
                if (m > 0 && !is_white(content[m - 1])) continue;
                if (m + 2 < content.size() && !is_separator(content[m + 2])) continue;
                found = true;
                break;
            }
            if (!found) {
                // Later searches would start further on and find no EI either, so they now end at
                // once. This BI is copied like any other byte.
                ei_search_from = content.size();
                cleaned.push_back(content[i++]);
                continue;
            }
            cleaned.push_back(' ');
            changed = true;
            i = m + 2;
            continue;
        }
        cleaned.push_back(content[i++]);
    }
    // With nothing cut, a second parse would only repeat the first failure.
    if (!changed) return error;
    auto second = parse_content_operations(cleaned);
    // The first error is kept because its byte offset refers to the caller's stream, not to the
    // shortened copy.
    if (!second) return error;
    return std::move(second).value();
}

// A missing operand and one that is not a number both give nullopt, so a caller cannot tell them
// apart.
std::optional<float> operand_number_at(const std::vector<pdf_reader::PdfObject>& operands, std::size_t index) {
    if (index >= operands.size()) return std::nullopt;
    return pdf_number(operands[index]);
}

}  // namespace quirewell::pdf_raster
