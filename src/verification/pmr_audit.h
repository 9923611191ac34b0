#pragma once

// The checking half of the PMR verification: thirteen checks over a document's emitted HTML (its accessibility
// facts), the engine's expected metadata and the counts the caller supplies, each appending one PmrAuditRecord in
// a fixed order; the list is then scored and gated into a PmrReport. The CSS is not examined, only its length.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "verification/pmr_records.h"
#include "verification/pmr_score.h"

namespace quirewell::verification {

// What the caller hands in beside the HTML; counts are signed and kept as given.
struct PmrDocumentInputs {
    std::string_view html;
    std::string_view profile;  // any text; compared after ASCII lower-casing, untrimmed
    std::string_view mode;     // read only by the scoring
    std::optional<std::int64_t> component_validation_overflow_count;
    std::optional<std::int64_t> component_validation_known_loss_count;
    std::optional<std::int64_t> source_page_count;
    std::optional<std::int64_t> runtime_render_page_count;
    std::optional<std::int64_t> review_queue_count;
    std::uint64_t html_byte_count = 0;
    std::uint64_t css_byte_count = 0;
    std::optional<PaginationTraceSummary> pagination_trace_summary;
};

// The metadata the engine is configured to write (its document_lang and document_title options).
struct PmrExpectedMetadata {
    std::optional<std::string> document_lang;
    std::optional<std::string> document_title;
};

// The ids of the thirteen checks, in the order they run.
inline constexpr std::string_view kPmrAuditOrder[] = {
    "pmr.doc.lang_present_valid",          "pmr.doc.title_present_nonempty",
    "pmr.doc.metadata_engine_persistence", "pmr.layout.overflow_none",
    "pmr.layout.known_loss_none_critical", "pmr.layout.page_count_target",
    "pmr.forms.id_ref_integrity",          "pmr.tables.semantic_table_headers",
    "pmr.signatures.text_semantics_present", "pmr.cav.document_only_content",
    "pmr.artifacts.html_emitted",          "pmr.artifacts.css_emitted",
    "pmr.artifacts.linked_css_reference",
};

// Runs the checks and scores them. Never fails: every check has an outcome for absent inputs, and HTML that does
// not parse cleanly still yields facts.
PmrReport audit_pmr_document(const PmrExpectedMetadata& expected, const PmrDocumentInputs& inputs);

}  // namespace quirewell::verification
