// "quirewell.region_text_alignment_trace.v1": table text grouped into visual rows, with how dense each row is and
// how fragmented each cell's text, and pages crowded with text blocks outside tables: where a PDF reader is likely
// to misalign a table it reads back.

#include <Python.h>

#include "core/document.h"
#include "engine/trace_regions.h"
#include "engine/trace_walk.h"
#include "python_abi/py_results.h"
#include "python_abi/trace_dicts.h"
#include "python_abi/trace_ops.h"

namespace quirewell::python_abi {

namespace {

// Turns a box given by its corners into the origin-plus-size form that trace_rect_dict takes;
// trace_extent derives each size from the two edges of one axis.
BoundaryValue<PyRef> box_dict(const engine::TraceBox& b) {
    return trace_rect_dict(b.x0, b.y0, trace_extent(b.x0, b.x1), trace_extent(b.y0, b.y1));
}

}  // namespace

// Walks the pages once, building one dict per page and adding to document-wide totals on the way,
// so the summary and the warning can be written only after the loop. A failing step returns
// through QW_TRY, and the half-built objects go with their PyRef owners.
BoundaryResult export_region_text_alignment_trace(const core::Document& document, const engine::EngineState& engine) {
    PyRef result = py_dict_new();
    QW_TRY(set_render_time_trace_head(result.get(), "quirewell.region_text_alignment_trace.v1"));
    PyRef pages = py_list_new();
    PyRef warnings = py_list_new();
    std::uint64_t table_pages = 0, row_count = 0, dense_rows = 0, fragmented_cells = 0, candidates = 0;
    const engine::TextWidthFn width = engine::registry_text_width(*engine.font_registry);
    // Kept outside the loop so that one buffer serves the whole document. read_page_commands
    // returns a reference and is handed this list to fill, so use `commands` only within its own
    // iteration.
    core::CommandList scratch;
    for (std::size_t i = 0; i < document.pages.size(); ++i) {
        const core::CommandList& commands = core::read_page_commands(document.pages[i], scratch);
        const core::PageGeometry g =
            core::find_page_geometry(commands, document.page_size.width, document.page_size.height);
        const engine::TextDrawScan scan = engine::collect_text_draw_scopes(commands, g.height, width);
        // The cells of a row are pointers to text records, so `scan` has to stay alive and
        // unchanged for as long as `rows` is used.
        const std::vector<engine::TextRow> rows = engine::group_table_text_rows(scan.records);
        PyRef row_list = py_list_new();
        PyRef candidate_list = py_list_new();
        // Adds one for a page that has table rows, however many rows it has.
        if (!rows.empty()) engine::saturating_add(table_pages);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            engine::saturating_add(row_count);
            PyRef cells = py_list_new();
            std::uint64_t chars = 0, tokens = 0, fragmented = 0;
            for (const engine::TextDrawRecord* cell : rows[r].cells) {
                const engine::TextTokenStats stats = engine::text_token_stats(cell->text);
                engine::saturating_add(chars, stats.char_count);
                engine::saturating_add(tokens, stats.token_count);
                // A cell is at risk when it has at least 4 tokens and at least half of them are
                // single characters. 4 tokens with 2 singles give 4 >= 4 and count; 5 with 2 give
                // 4 >= 5 and do not. Doubling in 64 bits avoids both a rounding division and an
                // overflow.
                const bool risk = stats.token_count >= 4 &&
                                  2 * std::uint64_t(stats.single_char_token_count) >= stats.token_count;
                if (risk) {
                    engine::saturating_add(fragmented);
                    engine::saturating_add(fragmented_cells);
                }
                PyRef c = py_dict_new();
                // The counts come from the full cell text, while the dict stores what text_sample
                // makes of it, so the stored text need not match the counts.
                QW_TRY(py_dict_set_str_string(c.get(), "text", engine::text_sample(cell->text)));
                QW_TRY(py_dict_set_str_str(c.get(), "kind", engine::text_draw_kind_name(cell->kind)));
                QW_TRY(set_str_or_none(c.get(), "top_role", cell->top_role ? &*cell->top_role : nullptr));
                QW_TRY_ASSIGN(PyRef owner, owner_fields_to_dict(cell->owner));
                QW_TRY(py_dict_set_str_object(c.get(), "owner", std::move(owner)));
                QW_TRY_ASSIGN(PyRef bbox, box_dict(cell->bbox));
                QW_TRY(py_dict_set_str_object(c.get(), "bbox", std::move(bbox)));
                QW_TRY(py_dict_set_str_u64(c.get(), "token_count", stats.token_count));
                QW_TRY(py_dict_set_str_u64(c.get(), "char_count", stats.char_count));
                QW_TRY(py_dict_set_str_bool(c.get(), "fragmentation_risk", risk));
                QW_TRY(py_list_append(cells.get(), std::move(c)));
            }
            // Reaching one limit is enough: a row of 3 cells with 30, 30 and 20 characters is
            // dense through its 80 characters, though it is far from 6 cells.
            const bool dense = rows[r].cells.size() >= 6 || chars >= 80 || tokens >= 18;
            if (dense) engine::saturating_add(dense_rows);
            PyRef row = py_dict_new();
            // row_index counts from 0 and restarts on each page, while page counts from 1.
            QW_TRY(py_dict_set_str_u64(row.get(), "row_index", r));
            QW_TRY(py_dict_set_str_u64(row.get(), "page", i + 1));
            QW_TRY_ASSIGN(PyRef bbox, box_dict(rows[r].box));
            QW_TRY(py_dict_set_str_object(row.get(), "bbox", std::move(bbox)));
            QW_TRY(py_dict_set_str_u64(row.get(), "cell_count", rows[r].cells.size()));
            QW_TRY(py_dict_set_str_u64(row.get(), "char_count", chars));
            QW_TRY(py_dict_set_str_u64(row.get(), "token_count", tokens));
            QW_TRY(py_dict_set_str_bool(row.get(), "dense_row_risk", dense));
            QW_TRY(py_dict_set_str_u64(row.get(), "fragmented_cell_count", fragmented));
            QW_TRY(py_dict_set_str_object(row.get(), "cells", std::move(cells)));
            QW_TRY(py_list_append(row_list.get(), std::move(row)));
        }
        // A page without table rows qualifies from 24 text records on. At most one candidate is
        // added per page, which is why `candidates` can serve as a page count in the summary.
        if (rows.empty() && scan.records.size() > 23) {
            PyRef candidate = py_dict_new();
            QW_TRY(py_dict_set_str_u64(candidate.get(), "page", i + 1));
            QW_TRY(py_dict_set_str_u64(candidate.get(), "text_block_count", scan.records.size()));
            QW_TRY(py_dict_set_str_str(candidate.get(), "kind", "dense_text_page"));
            QW_TRY(py_list_append(candidate_list.get(), std::move(candidate)));
            engine::saturating_add(candidates);
        }
        PyRef page = py_dict_new();
        QW_TRY(py_dict_set_str_u64(page.get(), "page_index", i));
        QW_TRY(py_dict_set_str_u64(page.get(), "page", i + 1));
        QW_TRY(py_dict_set_str_u64(page.get(), "text_block_count", scan.records.size()));
        QW_TRY(py_dict_set_str_u64(page.get(), "table_row_count", rows.size()));
        QW_TRY(py_dict_set_str_object(page.get(), "table_rows", std::move(row_list)));
        QW_TRY(py_dict_set_str_object(page.get(), "dense_region_candidates", std::move(candidate_list)));
        QW_TRY(py_list_append(pages.get(), std::move(page)));
    }
    // Dense rows alone raise this warning; fragmented cells and crowded pages show up in the page
    // entries and the summary.
    if (dense_rows != 0) {
        PyRef warning = py_dict_new();
        QW_TRY(py_dict_set_str_str(warning.get(), "code", "SEMANTIC_TABLE_ALIGNMENT_DRIFT"));
        QW_TRY(py_dict_set_str_u64(warning.get(), "count", dense_rows));
        QW_TRY(py_list_append(warnings.get(), std::move(warning)));
    }
    PyRef summary = py_dict_new();
    QW_TRY(py_dict_set_str_u64(summary.get(), "page_count", document.pages.size()));
    QW_TRY(py_dict_set_str_u64(summary.get(), "table_like_page_count", table_pages));
    QW_TRY(py_dict_set_str_u64(summary.get(), "row_count", row_count));
    QW_TRY(py_dict_set_str_u64(summary.get(), "dense_row_risk_count", dense_rows));
    QW_TRY(py_dict_set_str_u64(summary.get(), "fragmented_cell_count", fragmented_cells));
    QW_TRY(py_dict_set_str_u64(summary.get(), "dense_region_candidate_page_count", candidates));
    QW_TRY(py_dict_set_str_object(result.get(), "pages", std::move(pages)));
    QW_TRY(py_dict_set_str_object(result.get(), "summary", std::move(summary)));
    QW_TRY(py_dict_set_str_object(result.get(), "warnings", std::move(warnings)));
    // This is clock time, so two exports of the same document can differ in this field.
    QW_TRY(py_dict_set_str_u64(result.get(), "generated_at_unix_ms", trace_unix_ms_now()));
    // Hands the reference over to the caller; without release the PyRef would drop the dict on
    // return.
    return result.release();
}

}  // namespace quirewell::python_abi
