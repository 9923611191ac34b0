/*
 * Turns the recorded structure elements into one consistent table tree. It first joins the
 * fragments of tables, row groups and rows, then collects header counts and row keys per document,
 * and finally rewrites the elements that carry table semantics. The collecting pass must finish
 * before the rewriting starts, because a cell may refer to a header that comes later in the list.
 * Counting after the join also means that the parents and positions used are those of the returned
 * list.
 */
#include "pdf_table/pdf_table_index.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace quirewell::pdf_table {
namespace {

struct DocumentState {
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint32_t> header_counts;  // (table, cell) -> TH count
    // Keyed by (table, row group); rows without a group share the nullopt entry of their table.
    std::map<std::pair<std::uint64_t, std::optional<std::uint64_t>>, std::vector<std::uint64_t>> rows;
};

// Needs a non-null table_semantics. The constant 0 is enough for a Table because the caller's key
// also holds the table key and the role. Cells get nullopt, so repeated TH elements stay separate
// and can be counted.
std::optional<std::uint64_t> merge_key(const StructElement& e) {
    const core::TableSemanticNode& node = *e.table_semantics;
    if (e.role == "Table") return std::uint64_t{0};
    if (e.role == "TR") return node.row_key;
    if (e.role == "THead" || e.role == "TBody" || e.role == "TFoot") return node.group_key;
    return std::nullopt;
}

}  // namespace

std::string header_cell_id(std::uint32_t document_start, std::uint64_t table_key, std::uint64_t cell_key) {
    return "qw-d" + std::to_string(document_start) + "-t" + std::to_string(table_key) + "-c" + std::to_string(cell_key);
}

std::vector<StructElement> build_pdf_table_index(std::vector<StructElement> elements) {
    // A table's, a row group's and a row's elements of every fragment are one element: the first one.
    using Key = std::tuple<std::uint32_t, std::uint64_t, std::string, std::uint64_t>;
    std::vector<StructElement> out = merge_struct_elements<Key>(
        std::move(elements),
        [](const StructElement& e) -> std::optional<Key> {
            // The merge callback below keeps nothing of the dropped element, so one with its own
            // marked content must not be joined.
            if (e.mcid || !e.table_semantics) return std::nullopt;
            const std::optional<std::uint64_t> k = merge_key(e);
            if (!k) return std::nullopt;
            return Key{e.document_start, e.table_semantics->table_key, e.role, *k};
        },
        [](StructElement&, const StructElement&) {});
    std::map<std::uint32_t, DocumentState> states;
    for (const StructElement& e : out) {
        if (!e.table_semantics) continue;
        const core::TableSemanticNode& node = *e.table_semantics;
        DocumentState& state = states[e.document_start];
        if (e.role == "TH" && node.cell_key) ++state.header_counts[{node.table_key, *node.cell_key}];
        if (e.role == "TR" && node.row_key) state.rows[{node.table_key, node.group_key}].push_back(*node.row_key);
    }
    for (auto& [document, state] : states) {
        for (auto& [key, rows] : state.rows) {
            std::sort(rows.begin(), rows.end());
            // Rows that were not joined can repeat a key, and a repeat would inflate the spans: 3,
            // 3, 4 would count as three rows.
            rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        }
    }
    for (StructElement& e : out) {
        if (!e.table_semantics) continue;
        const core::TableSemanticNode& node = *e.table_semantics;
        const DocumentState& state = states[e.document_start];
        if (node.row_key && node.row_span_end && *node.row_key <= *node.row_span_end) {
            if (auto it = state.rows.find({node.table_key, node.group_key}); it != state.rows.end()) {
                const auto lo = std::lower_bound(it->second.begin(), it->second.end(), *node.row_key);
                const auto hi = std::upper_bound(it->second.begin(), it->second.end(), *node.row_span_end);
                // With row keys 2, 5, 6, 9 and a cell from 5 to 8 inclusive, lo points at 5 and hi
                // at 9, giving a span of 2.
                e.row_span = std::uint32_t(hi - lo);
            }
        }
        auto count_of = [&state, &node](std::uint64_t cell) -> std::uint32_t {
            auto it = state.header_counts.find({node.table_key, cell});
            return it == state.header_counts.end() ? 0 : it->second;
        };
        if (e.role == "TH" && node.cell_key && count_of(*node.cell_key) == 1) {
            e.id = header_cell_id(e.document_start, node.table_key, *node.cell_key);
        }
        // The node is shared and const, so edits go to a copy; `node` stays valid until the
        // assignment at the end of the loop.
        auto copy = std::make_shared<core::TableSemanticNode>(node);
        if (copy->header_cells) {
            std::vector<std::uint64_t> kept;
            for (std::uint64_t cell : *copy->header_cells) {
                const std::uint32_t count = count_of(cell);
                if (count == 1) {
                    kept.push_back(cell);
                } else {
                    copy->header_issues.push_back(count == 0 ? "unemitted_header_target"
                                                             : "ambiguous_compiled_header_target");
                }
            }
            // A list whose targets were all dropped stays present but empty, distinct from no
            // list.
            copy->header_cells = std::move(kept);
        }
        // Sorting brings equal issues together for unique, so two missing headers leave one entry.
        std::sort(copy->header_issues.begin(), copy->header_issues.end());
        copy->header_issues.erase(std::unique(copy->header_issues.begin(), copy->header_issues.end()),
                                  copy->header_issues.end());
        e.table_semantics = std::move(copy);
    }
    return out;
}

}  // namespace quirewell::pdf_table
