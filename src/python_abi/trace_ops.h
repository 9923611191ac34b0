#pragma once

// The render-time traces: "PdfEngine.export_render_time_*" and
// "PdfEngine.render_pdf_with_glyph_report_and_render_time_reading_order_trace". Each renders the document with
// the GIL released and builds its dict from the laid-out pages with the GIL held.

#include <optional>
#include <string_view>
#include <vector>

#include "core/document.h"
#include "engine/engine_state.h"
#include "engine/pdf_engine.h"
#include "python_abi/boundary.h"
#include "python_abi/engine_ops_internal.h"

namespace quirewell::python_abi {

// The trace method `name` (after "PdfEngine."), or nothing when it is no trace method.
std::optional<BoundaryResult> run_trace_method(const engine::PdfEngine& engine, std::string_view name,
                                               std::vector<Converted>& items);

// The dicts of a laid-out document ("quirewell.pagination_trace.v1", "quirewell.pdf.reading_order_trace.v1",
// "quirewell.font_resolution_trace.v1").
BoundaryResult export_pagination_trace(const core::Document& document, const engine::EngineState& engine);
BoundaryResult export_reading_order_trace(const core::Document& document, const engine::EngineState& engine);
BoundaryResult export_font_resolution_trace(const core::Document& document, const engine::EngineState& engine);
// "quirewell.region_text_alignment_trace.v1".
BoundaryResult export_region_text_alignment_trace(const core::Document& document, const engine::EngineState& engine);
// "quirewell.typography_drift_trace.v1".
BoundaryResult export_typography_drift_trace(const core::Document& document, const engine::EngineState& engine);
// "quirewell.pdf.structure_trace.v1" in its render-time shape.
BoundaryResult export_structure_trace(const core::Document& document, const engine::EngineState& engine);
// "quirewell.asset_resolution_trace.v1" of the HTML text (parsed afresh; the caller has rendered it first).
BoundaryResult export_asset_resolution_trace(std::string_view html, const engine::EngineState& engine);

}  // namespace quirewell::python_abi
