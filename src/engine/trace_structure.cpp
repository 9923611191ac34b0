/*
 * Summarises the tags, artifacts, marked content and table header links in a document's page
 * commands. A first pass over the table tags of all pages builds an index of emitted header cells
 * and rows; a second resolves each table node against it and counts links and issues; a third
 * walks the pages again for counters and a limited set of samples. The index has to be complete
 * before anything is resolved, because a target may be emitted on a later page than the cell that
 * names it. Marked content is tracked afresh on each page.
 */
#include "engine/trace_structure.h"

#include <algorithm>
#include <unordered_map>

#include "engine/trace_walk.h"

namespace quirewell::engine {

namespace {

namespace cmd = core::cmd;

// Open marked content, as the PDF writer tracks it: an end closes the innermost section, and only closing an
// artifact lowers the artifact depth.
struct MarkedContent {
    // The innermost open section is last. An end with nothing open is ignored.
    std::vector<bool> kinds;  // true for an artifact
    std::uint32_t artifact_depth = 0;

    // The depth stays above zero while an enclosing section is an artifact, so optional content
    // opened inside an artifact still counts as inside it.
    void step(const core::DrawCommand& c) {
        if (c.is<cmd::BeginArtifact>()) {
            kinds.push_back(true);
            ++artifact_depth;
        } else if (c.is<cmd::BeginOptionalContent>()) {
            kinds.push_back(false);
        } else if (c.is<cmd::EndMarkedContent>() && !kinds.empty()) {
            if (kinds.back() && artifact_depth > 0) --artifact_depth;
            kinds.pop_back();
        }
    }
};

// Calls visit(tag, node) for every BeginTag with table semantics outside artifacts, page by page.
template <class Visit>
void for_each_emitted_table_tag(std::span<const core::Page> pages, Visit&& visit) {
    for (const core::Page& page : pages) {
        // A section left open at the end of one page does not reach into the next.
        MarkedContent marked;
        core::for_each_page_command(page, [&](const core::DrawCommand& c) {
            marked.step(c);
            const auto* tag = c.get_if<cmd::BeginTag>();
            if (tag != nullptr && tag->table_semantics != nullptr && marked.artifact_depth == 0) {
                visit(*tag, *tag->table_semantics);
            }
        });
    }
}

}  // namespace

EmittedTableIndex build_emitted_table_index(std::span<const core::Page> pages) {
    EmittedTableIndex index;
    for_each_emitted_table_tag(pages, [&](const cmd::BeginTag& tag, const core::TableSemanticNode& node) {
        // The count matters, not just the presence: a header cell emitted twice is an ambiguous
        // target for resolve_emitted_header_cells.
        if (tag.role == "TH" && node.cell_key) saturating_add(index.header_cell_counts[{node.table_key, *node.cell_key}]);
        if (tag.role == "TR" && node.row_key) index.row_keys_by_group[{node.table_key, node.group_key}].push_back(*node.row_key);
    });
    // Rows are pushed once per emitted TR, so a row emitted twice appears twice.
    // compute_logical_row_span needs each list sorted for its binary searches and free of
    // duplicates for its count.
    for (auto& [key, rows] : index.row_keys_by_group) {
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    }
    return index;
}

// Works on a copy and leaves the node in the page untouched. A list whose targets all fail stays
// present but empty, which keeps it distinct from a node that names no headers.
core::TableSemanticNode resolve_emitted_header_cells(const EmittedTableIndex& index, const core::TableSemanticNode& node) {
    core::TableSemanticNode out = node;
    if (out.header_cells) {
        std::vector<std::uint64_t> kept;
        for (const std::uint64_t key : *node.header_cells) {
            const auto it = index.header_cell_counts.find({node.table_key, key});
            // Only a target emitted exactly once is kept. For keys 5, 7 and 9 with counts 1, 2 and
            // none, the list becomes just 5, and one issue of each kind is added.
            if (it != index.header_cell_counts.end() && it->second == 1) {
                kept.push_back(key);
            } else {
                out.header_issues.emplace_back(it != index.header_cell_counts.end() ? "ambiguous_compiled_header_target"
                                                                                     : "unemitted_header_target");
            }
        }
        out.header_cells = std::move(kept);
    }
    // Merges the new issues with those the node already had, so each issue text appears once per
    // node however many targets share it.
    if (out.header_issues.size() >= 2) {
        std::sort(out.header_issues.begin(), out.header_issues.end());
        out.header_issues.erase(std::unique(out.header_issues.begin(), out.header_issues.end()), out.header_issues.end());
    }
    return out;
}

// Counts the distinct emitted rows of the node's group from row_key to row_span_end, both
// included. With rows 10, 12, 15 and 20, a span from 10 to 15 gives 3.
std::optional<std::uint64_t> compute_logical_row_span(const EmittedTableIndex& index, const core::TableSemanticNode& node) {
    // A reversed range is refused here; the difference below could otherwise go negative and wrap
    // to a huge unsigned number.
    if (!node.row_key || !node.row_span_end || *node.row_span_end < *node.row_key) return std::nullopt;
    const auto it = index.row_keys_by_group.find({node.table_key, node.group_key});
    // A group with no emitted rows gives no answer rather than 1, which lets the scan fall back on
    // the tag's own row span.
    if (it == index.row_keys_by_group.end()) return std::nullopt;
    const std::vector<std::uint64_t>& rows = it->second;
    if (rows.empty()) return 1;
    const auto upto = std::upper_bound(rows.begin(), rows.end(), *node.row_span_end);
    const auto from = std::lower_bound(rows.begin(), rows.end(), *node.row_key);
    const std::uint64_t n = std::uint64_t(upto - from);
    // A range that falls between emitted rows still spans one row.
    return n == 0 ? 1 : n;
}

StructureScan scan_document_structure(std::span<const core::Page> pages) {
    StructureScan scan;
    const EmittedTableIndex index = build_emitted_table_index(pages);
    for_each_emitted_table_tag(pages, [&](const cmd::BeginTag&, const core::TableSemanticNode& node) {
        const core::TableSemanticNode resolved = resolve_emitted_header_cells(index, node);
        if (resolved.header_cells) {
            // Counts each node that names headers, even when none of its targets resolved; the
            // links are added separately.
            saturating_add(scan.explicit_table_header_cell_count);
            saturating_add(scan.resolved_table_header_link_count, resolved.header_cells->size());
        }
        for (const std::string& issue : resolved.header_issues) saturating_add(scan.table_header_issue_counts[issue]);
    });

    // Maps a role to its place in token_counts, which keeps the roles in the order first met.
    // Positions are stored because growing the vector would invalidate pointers into it.
    std::unordered_map<std::string, std::size_t> token_slots;
    auto count_token = [&](const std::string& role) {
        auto [it, fresh] = token_slots.emplace(role, scan.token_counts.size());
        if (fresh) scan.token_counts.emplace_back(role, 0);
        saturating_add(scan.token_counts[it->second].second);
    };
    for (const core::Page& page : pages) {
        StructurePage out;
        std::size_t open_tags = 0;  // only the depth of the tag stack matters here
        MarkedContent marked;
        std::uint32_t command_index = 0;
        core::for_each_page_command(page, [&](const core::DrawCommand& c) {
            const std::uint32_t position = command_index;
            // Stops at the largest value instead of wrapping, so late commands share one index
            // rather than repeating early ones.
            if (command_index != 0xFFFFFFFFu) ++command_index;
            // Limits the samples only; the counters below run on to the end of the page.
            const bool room = out.samples.size() < kStructureSamplesPerPage;
            if (c.is<cmd::DrawString>() || c.is<cmd::DrawStringTransformed>()) {
                saturating_add(out.text_draw_count);
                // Artifact depth is tested before open tags, so text in an artifact inside a tag
                // counts as artifact text, and each draw lands in exactly one of the three
                // document totals.
                if (marked.artifact_depth != 0) {
                    saturating_add(scan.artifact_text_draw_count);
                } else if (open_tags != 0) {
                    saturating_add(scan.tagged_text_draw_count);
                    saturating_add(out.tagged_text_draw_count);
                } else {
                    saturating_add(scan.untagged_text_draw_count);
                }
            } else if (const auto* actual = c.get_if<cmd::BeginTagActualText>()) {
                saturating_add(scan.begin_tag_count);
                saturating_add(scan.actual_text_count);
                saturating_add(out.begin_tag_count);
                count_token(actual->role);
                ++open_tags;
                if (room) {
                    StructureSample s;
                    s.kind = StructureSample::Kind::BeginTagActualText;
                    s.command_index = position;
                    s.role = actual->role;
                    s.mcid = actual->mcid;
                    // Replacement text that is present but empty is reported as absent.
                    s.actual_text_present = !actual->actual_text.empty();
                    out.samples.push_back(std::move(s));
                }
            } else if (const auto* tag = c.get_if<cmd::BeginTag>()) {
                saturating_add(scan.begin_tag_count);
                saturating_add(out.begin_tag_count);
                count_token(tag->role.str());
                ++open_tags;
                if (room) {
                    StructureSample s;
                    s.kind = StructureSample::Kind::BeginTag;
                    s.command_index = position;
                    s.role = tag->role.str();
                    s.mcid = tag->mcid;
                    s.alt_present = tag->alt.has_value();
                    if (tag->scope) s.scope = *tag->scope;
                    s.column_span = tag->column_span;
                    s.row_span = tag->row_span;
                    if (tag->table_semantics != nullptr) {
                        s.table = resolve_emitted_header_cells(index, *tag->table_semantics);
                        s.logical_row_span = compute_logical_row_span(index, *tag->table_semantics);
                        // When the emitted rows give no span, the one declared on the tag stands
                        // in.
                        if (!s.logical_row_span && tag->row_span) s.logical_row_span = *tag->row_span;
                        // Tags inside artifacts are left out of the index and the header totals
                        // but are still sampled, and this flag tells them apart.
                        s.pagination_artifact = marked.artifact_depth != 0;
                    }
                    out.samples.push_back(std::move(s));
                }
            } else if (c.is<cmd::EndTag>()) {
                saturating_add(scan.end_tag_count);
                // An end without an open tag is recorded and the depth stays at 0, since
                // decrementing would wrap the unsigned value. End, begin, end gives one underflow
                // and a final depth of 0.
                if (open_tags == 0) {
                    saturating_add(scan.tag_balance_underflow_count);
                } else {
                    --open_tags;
                }
            } else if (const auto* artifact = c.get_if<cmd::BeginArtifact>()) {
                saturating_add(scan.begin_artifact_count);
                if (room) {
                    StructureSample s;
                    s.kind = StructureSample::Kind::BeginArtifact;
                    s.command_index = position;
                    s.subtype = artifact->subtype;
                    out.samples.push_back(std::move(s));
                }
            } else if (c.is<cmd::EndMarkedContent>()) {
                // Counted even when no section is open, although the tracker ignores such an end.
                saturating_add(scan.end_marked_content_count);
            }
            marked.step(c);
        });
        // One begin tag is enough for a page to count as tagged, even if it lies inside an
        // artifact.
        if (out.begin_tag_count != 0) saturating_add(scan.tagged_pages);
        scan.pages.push_back(std::move(out));
    }
    return scan;
}

}  // namespace quirewell::engine
