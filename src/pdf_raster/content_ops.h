#pragma once

// A content stream as a list of operations: each operator with the operands before it. Inline images, whose data
// can make a stream unparsable, are cut out and the stream parsed again.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "pdf_reader/pdf_object.h"

namespace quirewell::pdf_raster {

struct ContentOperation {
    std::string op;  // the operator's bytes, e.g. "re", "Tf", "'"
    std::vector<pdf_reader::PdfObject> operands;
};

// Strict: every token must be an operand or an operator; leftover operands fail.
pdf_reader::PdfResult<std::vector<ContentOperation>> parse_content_operations(std::span<const std::uint8_t> content);
// The entry every caller uses: strict first, then once more with the inline images (BI ... ID data EI) replaced by
// a space. Fails with "pdf raster error: " + the first attempt's error.
core::Result<std::vector<ContentOperation>> parse_page_content_operations(std::span<const std::uint8_t> content);
// Whether the two-byte keyword stands at `position` as a token of its own.
bool content_keyword_at(std::span<const std::uint8_t> bytes, std::size_t position, std::string_view keyword);
// The operand at `index` as a float (Integer or Real); nullopt for other operands or past the end.
std::optional<float> operand_number_at(const std::vector<pdf_reader::PdfObject>& operands, std::size_t index);

}  // namespace quirewell::pdf_raster
