#pragma once

// Python shapes of the engine's report records. Each returns a new object or the first host error; a partly
// built dict or list is released on failure.

#include "engine/glyph_report.h"
#include "page_data/page_data.h"
#include "python_abi/boundary.h"

namespace quirewell::python_abi {

// {"op": "every"|"count"|"sum", "value": ..., and for a sum "scale" before "value" and "formatted" after it}.
BoundaryResult page_data_total_to_dict(const page_data::PageDataValue& total);
// {"page_count", "pages": [{"page": n, key: total, ...}], "totals": {key: total, ...}}.
BoundaryResult page_data_to_dict(const page_data::PageData& data);
// [{"codepoint", "char", "fonts_tried", "count"}] in ascending character order.
BoundaryResult glyph_report_to_list(const engine::GlyphReport& report);

}  // namespace quirewell::python_abi
