// "quirewell.typography_drift_trace.v1": text draws whose typography may drift from what the author expects
// (fallback fonts, fragmented tokens, lines near the page width, short upper-case labels in a fallback font,
// implausible character widths), with their measurements.

#include <Python.h>

#include <algorithm>

#include "core/document.h"
#include "engine/trace_typography.h"
#include "python_abi/py_results.h"
#include "python_abi/trace_dicts.h"
#include "python_abi/trace_ops.h"

namespace quirewell::python_abi {

namespace {

// Describes one flagged text draw. `m` has to be the measure taken from the same record `r`, since
// the dict mixes fields of both and nothing here compares them.
BoundaryValue<PyRef> block_dict(std::size_t page_index, const engine::TextDrawRecord& r,
                                const engine::TypographyMeasure& m) {
    PyRef dict = py_dict_new();
    PyObject* d = dict.get();
    QW_TRY(py_dict_set_str_u64(d, "page", page_index + 1));
    QW_TRY(py_dict_set_str_u64(d, "index", r.index));
    QW_TRY(py_dict_set_str_u64(d, "command_index", r.command_index));
    QW_TRY(py_dict_set_str_str(d, "kind", engine::text_draw_kind_name(r.kind)));
    QW_TRY(py_dict_set_str_string(d, "text", engine::text_sample(r.text)));
    // The origin comes from the record's box but the size from the measure, so the rectangle shows
    // the width and height that the risk checks were given.
    QW_TRY_ASSIGN(PyRef bbox, trace_rect_dict(r.bbox.x0, r.bbox.y0, m.w, m.h));
    QW_TRY(py_dict_set_str_object(d, "bbox", std::move(bbox)));
    // The floats set directly in this function, ratios included, pass through trace_length; a new
    // float field should do the same to stay consistent.
    QW_TRY(py_dict_set_str_f32(d, "font_size", trace_length(r.font_size)));
    QW_TRY(py_dict_set_str_str(d, "resolved_font_name", r.font_name));
    QW_TRY(py_dict_set_str_opt_string(d, "requested_font_name", r.requested_font_name));
    QW_TRY(py_dict_set_str_opt_string(d, "fallback_reason", r.fallback_reason));
    QW_TRY_ASSIGN(PyRef owner, owner_fields_to_dict(r.owner));
    QW_TRY(py_dict_set_str_object(d, "owner", std::move(owner)));
    QW_TRY(py_dict_set_str_u64(d, "token_count", m.stats.token_count));
    QW_TRY(py_dict_set_str_u64(d, "single_char_token_count", m.stats.single_char_token_count));
    QW_TRY(py_dict_set_str_u64(d, "char_count", m.stats.char_count));
    QW_TRY(py_dict_set_str_u64(d, "alpha_char_count", m.stats.alpha_char_count));
    QW_TRY(py_dict_set_str_f32(d, "uppercase_ratio", trace_length(m.uppercase_ratio)));
    QW_TRY(py_dict_set_str_f32(d, "whitespace_ratio", trace_length(m.whitespace_ratio)));
    QW_TRY(py_dict_set_str_f32(d, "avg_char_width", trace_length(m.avg_char_width)));
    QW_TRY(py_dict_set_str_f32(d, "char_width_ratio", trace_length(m.char_width_ratio)));
    PyRef codes = py_list_new();
    // Bit n of the mask stands for entry n of kTypographyRiskCodes, so the codes come out in table
    // order. A mask of 6 has bits 1 and 2 set and yields the second and third code.
    for (std::size_t bit = 0; bit < engine::kTypographyRiskCodes.size(); ++bit) {
        if (m.risks & (1u << bit)) QW_TRY(py_list_append_str(codes.get(), engine::kTypographyRiskCodes[bit]));
    }
    QW_TRY(py_dict_set_str_object(d, "risk_codes", std::move(codes)));
    return dict;
}

}  // namespace

// Measures each text draw once, lists only the flagged ones under their page, and keeps document
// totals for the summary and the warnings that follow the loop.
BoundaryResult export_typography_drift_trace(const core::Document& document, const engine::EngineState& engine) {
    PyRef result = py_dict_new();
    QW_TRY(set_render_time_trace_head(result.get(), "quirewell.typography_drift_trace.v1"));
    PyRef pages = py_list_new();
    PyRef warnings = py_list_new();
    // Taken once from the document and used for the draws of all pages. The floor of 1 keeps a
    // zero or negative width away from measure_typography.
    const float page_width = std::max(core::pt_to_f32(document.page_size.width), 1.0f);
    std::uint64_t blocks = 0, flagged = 0;
    // One counter per risk bit. The warnings and the summary read it with the fixed indices 0 to
    // 4, so reordering kTypographyRiskCodes would put counts under the wrong names.
    std::array<std::uint64_t, engine::kTypographyRiskCodes.size()> per_risk{};
    const engine::TextWidthFn width = engine::registry_text_width(*engine.font_registry);
    core::CommandList scratch;
    for (std::size_t i = 0; i < document.pages.size(); ++i) {
        const core::CommandList& commands = core::read_page_commands(document.pages[i], scratch);
        const core::PageGeometry g =
            core::find_page_geometry(commands, document.page_size.width, document.page_size.height);
        const engine::TextDrawScan scan = engine::collect_text_draw_scopes(commands, g.height, width);
        PyRef flagged_blocks = py_list_new();
        std::uint64_t page_flagged = 0;
        for (const engine::TextDrawRecord& r : scan.records) {
            engine::saturating_add(blocks);
            const engine::TypographyMeasure m = engine::measure_typography(r, page_width);
            // A draw adds to the counter of each risk it has but only once to `flagged`. A mask of
            // 5 raises per_risk[0] and per_risk[2] by one, so the risk counters can add up to more
            // than the flagged blocks.
            for (std::size_t bit = 0; bit < per_risk.size(); ++bit) {
                if (m.risks & (1u << bit)) engine::saturating_add(per_risk[bit]);
            }
            // Draws without a risk have been counted in `blocks` by now but get no entry, which
            // keeps the trace small.
            if (m.risks == 0) continue;
            engine::saturating_add(flagged);
            engine::saturating_add(page_flagged);
            QW_TRY_ASSIGN(PyRef block, block_dict(i, r, m));
            QW_TRY(py_list_append(flagged_blocks.get(), std::move(block)));
        }
        PyRef page = py_dict_new();
        QW_TRY(py_dict_set_str_u64(page.get(), "page_index", i));
        QW_TRY(py_dict_set_str_u64(page.get(), "page", i + 1));
        // Counts the page's text draws, flagged or not, so the flagged share can be worked out
        // from this and the next field.
        QW_TRY(py_dict_set_str_u64(page.get(), "block_count", scan.records.size()));
        QW_TRY(py_dict_set_str_u64(page.get(), "flagged_block_count", page_flagged));
        QW_TRY(py_dict_set_str_object(page.get(), "flagged_blocks", std::move(flagged_blocks)));
        QW_TRY(py_list_append(pages.get(), std::move(page)));
    }
    // Of the risks, just those of bits 1 and 2 raise a warning; the others are reported through
    // the summary. The first entry spells out the pair type, and the second takes its type from
    // it.
    for (const auto& [code, count] : {std::pair<std::string_view, std::uint64_t>{"TOKEN_FRAGMENTATION_DETECTED", per_risk[1]},
                                      {"TYPOGRAPHY_WRAP_DRIFT_DETECTED", per_risk[2]}}) {
        if (count == 0) continue;
        PyRef warning = py_dict_new();
        QW_TRY(py_dict_set_str_str(warning.get(), "code", code));
        QW_TRY(py_dict_set_str_u64(warning.get(), "count", count));
        QW_TRY(py_list_append(warnings.get(), std::move(warning)));
    }
    PyRef summary = py_dict_new();
    PyObject* s = summary.get();
    QW_TRY(py_dict_set_str_u64(s, "page_count", document.pages.size()));
    QW_TRY(py_dict_set_str_u64(s, "block_count", blocks));
    QW_TRY(py_dict_set_str_u64(s, "flagged_block_count", flagged));
    // These names are tied to the bit positions by hand; a new risk code needs its own line here.
    QW_TRY(py_dict_set_str_u64(s, "fallback_sensitive_block_count", per_risk[0]));
    QW_TRY(py_dict_set_str_u64(s, "token_fragmentation_block_count", per_risk[1]));
    QW_TRY(py_dict_set_str_u64(s, "wrap_drift_block_count", per_risk[2]));
    QW_TRY(py_dict_set_str_u64(s, "short_label_lockup_block_count", per_risk[3]));
    QW_TRY(py_dict_set_str_u64(s, "suspicious_char_width_block_count", per_risk[4]));
    QW_TRY(py_dict_set_str_object(result.get(), "pages", std::move(pages)));
    QW_TRY(py_dict_set_str_object(result.get(), "summary", std::move(summary)));
    QW_TRY(py_dict_set_str_object(result.get(), "warnings", std::move(warnings)));
    QW_TRY(py_dict_set_str_u64(result.get(), "generated_at_unix_ms", trace_unix_ms_now()));
    return result.release();
}

}  // namespace quirewell::python_abi
