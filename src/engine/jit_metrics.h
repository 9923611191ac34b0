#pragma once

// The per-document "jit.metrics" record of the debug log, written once per rendered document by the render
// pipelines: stage times, output settings and ten counts read from the document's pages, its overlay pages, its
// document plan and its page data. One compact JSON object, members in a fixed order:
//
//   {"type":"jit.metrics","doc_id":N,"mode":"off|plan|replay","pdf_version":"1.7","pdf_profile":"none",
//    "timing_ms":{"story":x.xxx,"layout":x.xxx,"plan":x.xxx,"finalize":x.xxx|null},
//    "counts":{"pages":…,"commands":…,"overlay_commands":…,"form_defs":…,"form_draws":…,"svg_form_defs":…,
//              "svg_form_draws":…,"paintables":…,"placements":…,"page_data_entries":…}}
//
// Every count is an unsigned 32-bit sum that saturates at 2^32 - 1. Commands are counted at the top level of each
// page's command list, as the pages hold them; the commands nested inside a form definition are not counted again.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/document.h"
#include "engine/engine_error.h"
#include "engine/options.h"
#include "page_data/page_data.h"

namespace quirewell::engine {

class DebugLog;

// What the record reads of a document plan: its number of paintables and the number of placements of each of
// its pages. The plan stage fills it from its plan.
struct DocPlanCounts {
    std::uint64_t paintables = 0;
    std::vector<std::uint64_t> page_placements;
};

// The stage times of one document in milliseconds; the finalize time is absent when the pipeline did not time a
// finalize step (every replay run).
struct JitStageTimes {
    double story_ms = 0.0;
    double layout_ms = 0.0;
    double plan_ms = 0.0;
    std::optional<double> finalize_ms;
};

// The inputs of one record; everything is borrowed for the length of the call.
struct JitMetricsInput {
    std::uint32_t doc_index = 0;
    JitStageTimes times;
    JitMode mode = JitMode::Off;
    PdfVersion pdf_version = PdfVersion::V1_7;
    PdfProfile pdf_profile = PdfProfile::None;
    std::span<const core::Page> pages;
    std::optional<std::span<const core::CommandList>> overlay_pages;  // the overlay layer: one list per page
    const DocPlanCounts* plan = nullptr;              // absent: paintables and placements are 0
    const page_data::PageData* page_data = nullptr;  // absent: page_data_entries is 0
};

// The record's text, without a line end.
std::string jit_metrics_record(const JitMetricsInput& input);

// Formats the record and hands it to DebugLog::write_line (its lock, failure mark and ignored errors).
void write_jit_metrics(DebugLog& log, const JitMetricsInput& input);

}  // namespace quirewell::engine
