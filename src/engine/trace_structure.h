#pragma once

// The plain part of the render-time structure trace: the structure tagging the PDF writer emits for a laid-out
// document, read from its page commands: tag, actual-text and artifact counts, balance, which text draws are
// tagged, per-page samples of the tagging commands, and how the header-cell references of tagged table cells
// resolve against the header cells really emitted (not those inside artifacts, such as repeated headers).

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/document.h"

namespace quirewell::engine {

// Emitted table cells and rows: header cells by (table, cell) and row keys by (table, group), sorted, unique.
struct EmittedTableIndex {
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint32_t> header_cell_counts;
    std::map<std::pair<std::uint64_t, std::optional<std::uint64_t>>, std::vector<std::uint64_t>> row_keys_by_group;
};
EmittedTableIndex build_emitted_table_index(std::span<const core::Page> pages);
// The node with only the header cells that name exactly one emitted header cell; each dropped key adds
// "ambiguous_compiled_header_target" (two or more) or "unemitted_header_target" (none); issues sorted, unique.
core::TableSemanticNode resolve_emitted_header_cells(const EmittedTableIndex& index, const core::TableSemanticNode& node);
// The rows from the node's row to its span's end among the emitted rows of its group (at least 1); nothing when
// the node has no span, the span ends before its row, or the group has no emitted rows listed.
std::optional<std::uint64_t> compute_logical_row_span(const EmittedTableIndex& index, const core::TableSemanticNode& node);

// One sampled tagging command.
struct StructureSample {
    enum class Kind : std::uint8_t { BeginTag, BeginTagActualText, BeginArtifact } kind = Kind::BeginTag;
    std::uint32_t command_index = 0;
    std::string role;
    std::optional<std::uint32_t> mcid;
    bool alt_present = false;
    std::optional<std::string> scope;
    std::optional<std::uint32_t> column_span, row_span;
    bool actual_text_present = false;
    std::optional<std::string> subtype;
    // Table semantics, when the tag carries them: the resolved node, its logical row span (or the tag's own
    // row_span) and whether the tag lies inside an artifact.
    std::optional<core::TableSemanticNode> table;
    std::optional<std::uint64_t> logical_row_span;
    bool pagination_artifact = false;
};

struct StructurePage {
    std::uint64_t begin_tag_count = 0, text_draw_count = 0, tagged_text_draw_count = 0;
    std::vector<StructureSample> samples;  // at most kStructureSamplesPerPage
};
inline constexpr std::size_t kStructureSamplesPerPage = 32;

struct StructureScan {
    std::uint64_t begin_tag_count = 0, actual_text_count = 0, end_tag_count = 0, begin_artifact_count = 0;
    std::uint64_t end_marked_content_count = 0, tagged_text_draw_count = 0, untagged_text_draw_count = 0;
    std::uint64_t artifact_text_draw_count = 0, tagged_pages = 0, tag_balance_underflow_count = 0;
    std::uint64_t explicit_table_header_cell_count = 0, resolved_table_header_link_count = 0;
    std::map<std::string, std::uint64_t> table_header_issue_counts;
    std::vector<std::pair<std::string, std::uint64_t>> token_counts;  // roles in first-seen order
    std::vector<StructurePage> pages;
};
StructureScan scan_document_structure(std::span<const core::Page> pages);

}  // namespace quirewell::engine
