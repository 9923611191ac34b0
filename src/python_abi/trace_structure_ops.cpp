// "quirewell.pdf.structure_trace.v1" of a laid-out document: the structure tagging the PDF writer emits, read
// from the page commands (the scanner of finished PDF files writes the file-based shape of the same schema).

#include <Python.h>

#include <algorithm>

#include "engine/trace_structure.h"
#include "python_abi/py_results.h"
#include "python_abi/trace_dicts.h"
#include "python_abi/trace_ops.h"

namespace quirewell::python_abi {

namespace {

using engine::StructureSample;

// Writes None for a missing value instead of leaving the key out, so readers find the key in
// either case and can tell "not known" from a real 0.
BoundaryStatus set_opt_u64(PyObject* dict, std::string_view key, std::optional<std::uint64_t> value) {
    if (!value) return py_dict_set_str_object(dict, key, py_none());
    return py_dict_set_str_u64(dict, key, *value);
}

// Requires s.table to be set, as it is dereferenced without a test; structure_sample_dict checks
// it before calling. Most fields come from the table node, but the logical row span and the
// pagination flag belong to the sample itself.
BoundaryValue<PyRef> table_semantics_dict(const StructureSample& s) {
    const core::TableSemanticNode& node = *s.table;
    PyRef dict = py_dict_new();
    PyObject* d = dict.get();
    QW_TRY(py_dict_set_str_u64(d, "table_key", node.table_key));
    QW_TRY(set_opt_u64(d, "cell_key", node.cell_key));
    QW_TRY(set_opt_u64(d, "row_key", node.row_key));
    QW_TRY(set_opt_u64(d, "group_key", node.group_key));
    // Keeps two cases apart: None when the node has no header list, and an empty list when it has
    // one without entries.
    if (!node.header_cells) {
        QW_TRY(py_dict_set_str_object(d, "header_cells", py_none()));
    } else {
        PyRef cells = py_list_new();
        for (const std::uint64_t key : *node.header_cells) {
            // The call yields a raw pointer, so the number is wrapped in a PyRef at once to give
            // the new reference an owner before it goes into the list.
            QW_TRY_ASSIGN(PyObject * number, py_int_from_u64(key));
            QW_TRY(py_list_append(cells.get(), PyRef(number)));
        }
        QW_TRY(py_dict_set_str_object(d, "header_cells", std::move(cells)));
    }
    // Works on a copy because the node is const. std::unique drops only neighbouring duplicates,
    // so the sort has to come first: "b", "a", "b" becomes "a", "b", "b" and then "a", "b".
    std::vector<std::string> issues = node.header_issues;
    std::sort(issues.begin(), issues.end());
    issues.erase(std::unique(issues.begin(), issues.end()), issues.end());
    QW_TRY(py_dict_set_str_string_list(d, "header_issues", std::move(issues)));
    QW_TRY(set_opt_u64(d, "logical_row_span", s.logical_row_span));
    QW_TRY(py_dict_set_str_bool(d, "pagination_artifact", s.pagination_artifact));
    return dict;
}

// The command index and the kind are common to the samples; the other keys depend on the kind, so
// a reader has to look at "kind" before expecting a role, an mcid or a subtype.
BoundaryValue<PyRef> structure_sample_dict(const StructureSample& s) {
    PyRef dict = py_dict_new();
    PyObject* d = dict.get();
    QW_TRY(py_dict_set_str_u64(d, "command_index", s.command_index));
    switch (s.kind) {
        case StructureSample::Kind::BeginTagActualText:
            QW_TRY(py_dict_set_str_str(d, "kind", "begin_tag_actual_text"));
            QW_TRY(py_dict_set_str_str(d, "role", s.role));
            // A missing mcid is written as 0 here, whereas the plain begin_tag case writes None
            // for it.
            QW_TRY(py_dict_set_str_u64(d, "mcid", s.mcid.value_or(0)));
            QW_TRY(py_dict_set_str_bool(d, "actual_text_present", s.actual_text_present));
            break;
        case StructureSample::Kind::BeginTag:
            QW_TRY(py_dict_set_str_str(d, "kind", "begin_tag"));
            QW_TRY(py_dict_set_str_str(d, "role", s.role));
            QW_TRY(set_opt_u64(d, "mcid", s.mcid));
            QW_TRY(py_dict_set_str_bool(d, "alt_present", s.alt_present));
            QW_TRY(py_dict_set_str_opt_string(d, "scope", s.scope));
            QW_TRY(set_opt_u64(d, "column_span", s.column_span));
            QW_TRY(set_opt_u64(d, "row_span", s.row_span));
            // Tags without table data get no "table_semantics" key, unlike the optional numbers
            // above, which are written as None.
            if (s.table) {
                QW_TRY_ASSIGN(PyRef table, table_semantics_dict(s));
                QW_TRY(py_dict_set_str_object(d, "table_semantics", std::move(table)));
            }
            break;
        case StructureSample::Kind::BeginArtifact:
            QW_TRY(py_dict_set_str_str(d, "kind", "begin_artifact"));
            QW_TRY(py_dict_set_str_opt_string(d, "subtype", s.subtype));
            break;
    }
    return dict;
}

}  // namespace

// One scan of the pages gathers all counts and samples, and the rest of the function only copies
// them into dicts. The engine state is part of the common export signature but is not used, so the
// result depends on the document and the clock.
BoundaryResult export_structure_trace(const core::Document& document, const engine::EngineState&) {
    const engine::StructureScan scan = engine::scan_document_structure(document.pages);
    PyRef result = py_dict_new();
    QW_TRY(set_trace_head(result.get(), "quirewell.pdf.structure_trace.v1"));
    QW_TRY(py_dict_set_str_bool(result.get(), "seed_only", true));
    QW_TRY(py_dict_set_str_str(result.get(), "extractor", kRenderTimeExtractor));
    QW_TRY(py_dict_set_str_str(result.get(), "source", kRenderTimeSource));
    PyRef tokens = py_dict_new();
    for (const auto& [role, count] : scan.token_counts) QW_TRY(py_dict_set_str_u64(tokens.get(), role, count));
    PyRef pages = py_list_new();
    // The page entries follow the order of the scan's pages; page_index counts from 0 and page
    // from 1.
    for (std::size_t i = 0; i < scan.pages.size(); ++i) {
        const engine::StructurePage& p = scan.pages[i];
        PyRef samples = py_list_new();
        for (const StructureSample& s : p.samples) {
            QW_TRY_ASSIGN(PyRef sample, structure_sample_dict(s));
            QW_TRY(py_list_append(samples.get(), std::move(sample)));
        }
        PyRef page = py_dict_new();
        QW_TRY(py_dict_set_str_u64(page.get(), "page_index", i));
        QW_TRY(py_dict_set_str_u64(page.get(), "page", i + 1));
        QW_TRY(py_dict_set_str_u64(page.get(), "begin_tag_count", p.begin_tag_count));
        QW_TRY(py_dict_set_str_u64(page.get(), "text_draw_count", p.text_draw_count));
        QW_TRY(py_dict_set_str_u64(page.get(), "tagged_text_draw_count", p.tagged_text_draw_count));
        QW_TRY(py_dict_set_str_object(page.get(), "sample_events", std::move(samples)));
        QW_TRY(py_list_append(pages.get(), std::move(page)));
    }
    // The three presence flags below share this one test, so they agree with each other. They are
    // inferred from the page commands having at least one begin tag, not looked up in a written
    // PDF.
    const bool tagged = scan.begin_tag_count != 0;
    PyRef summary = py_dict_new();
    PyObject* s = summary.get();
    QW_TRY(py_dict_set_str_u64(s, "page_count", scan.pages.size()));
    QW_TRY(py_dict_set_str_bool(s, "struct_tree_root_present", tagged));
    QW_TRY(py_dict_set_str_bool(s, "mark_info_present", tagged));
    QW_TRY(py_dict_set_str_bool(s, "marked_true_present", tagged));
    // Language and title are not examined here, so both are None; false would read as a search
    // that found nothing.
    QW_TRY(py_dict_set_str_object(s, "lang_token_present", py_none()));
    QW_TRY(py_dict_set_str_object(s, "title_token_present", py_none()));
    QW_TRY(py_dict_set_str_u64(s, "begin_tag_count", scan.begin_tag_count));
    QW_TRY(py_dict_set_str_u64(s, "actual_text_count", scan.actual_text_count));
    QW_TRY(py_dict_set_str_u64(s, "end_tag_count", scan.end_tag_count));
    QW_TRY(py_dict_set_str_u64(s, "begin_artifact_count", scan.begin_artifact_count));
    QW_TRY(py_dict_set_str_u64(s, "end_marked_content_count", scan.end_marked_content_count));
    QW_TRY(py_dict_set_str_u64(s, "tagged_text_draw_count", scan.tagged_text_draw_count));
    QW_TRY(py_dict_set_str_u64(s, "untagged_text_draw_count", scan.untagged_text_draw_count));
    QW_TRY(py_dict_set_str_u64(s, "artifact_text_draw_count", scan.artifact_text_draw_count));
    QW_TRY(py_dict_set_str_u64(s, "tagged_pages", scan.tagged_pages));
    QW_TRY(py_dict_set_str_u64(s, "tag_balance_underflow_count", scan.tag_balance_underflow_count));
    QW_TRY(py_dict_set_str_u64(s, "explicit_table_header_cell_count", scan.explicit_table_header_cell_count));
    QW_TRY(py_dict_set_str_u64(s, "resolved_table_header_link_count", scan.resolved_table_header_link_count));
    PyRef issues = py_dict_new();
    for (const auto& [name, count] : scan.table_header_issue_counts) QW_TRY(py_dict_set_str_u64(issues.get(), name, count));
    QW_TRY(py_dict_set_str_object(s, "table_header_issue_counts", std::move(issues)));
    // The totals alone would miss an end tag that comes before its begin tag, so the underflow
    // count must be 0 as well. Tags left open do not clear the flag: 5 begins and 3 ends without
    // underflow give true, 5 begins and 6 ends give false.
    QW_TRY(py_dict_set_str_bool(s, "tag_balance_ok",
                                scan.tag_balance_underflow_count == 0 && scan.end_tag_count <= scan.begin_tag_count));
    // Constant, because a failure on the way leaves through QW_TRY and returns an error instead of
    // a dict with ok set to false.
    QW_TRY(py_dict_set_str_bool(result.get(), "ok", true));
    QW_TRY(py_dict_set_str_object(result.get(), "summary", std::move(summary)));
    QW_TRY(py_dict_set_str_object(result.get(), "token_counts", std::move(tokens)));
    QW_TRY(py_dict_set_str_object(result.get(), "pages", std::move(pages)));
    // The list is empty by design of this trace; the key is still written so that readers can
    // iterate over it without a test.
    QW_TRY(py_dict_set_str_object(result.get(), "warnings", py_list_new()));
    QW_TRY(py_dict_set_str_u64(result.get(), "generated_at_unix_ms", trace_unix_ms_now()));
    return result.release();
}

}  // namespace quirewell::python_abi
