/*
 * Checks what is read from the tag structure of finished pages: table header links, row spans, and
 * counts of tags, artifacts and text. The builders make tags with optional table data and wrap
 * command lists in pages. For tables, build_emitted_table_index must run over all the pages first,
 * and the resolving functions then look up keys in that index. scan_document_structure works from
 * the pages alone and reports totals along with a capped list of samples per page.
 */
#include "engine/trace_structure.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quirewell::engine {
namespace {

namespace cmd = core::cmd;
using core::DrawCommand;
using core::TableSemanticNode;

// Without a node the tag carries no table data, as for the plain P and Sect tags below.
DrawCommand tag(std::string role, std::shared_ptr<const TableSemanticNode> node = nullptr) {
    cmd::BeginTag t;
    t.role = quirewell::core::tag_role_text(role);
    t.table_semantics = std::move(node);
    return t;
}
DrawCommand text() { return cmd::DrawString{core::Pt{}, core::Pt{}, "x"}; }
// All nodes share one table key, so cells and rows made here belong to the same table. An absent
// header list and an empty one are different inputs, and HeaderResolution tests both.
std::shared_ptr<const TableSemanticNode> node(std::optional<std::uint64_t> cell, std::optional<std::uint64_t> row = {},
                                              std::optional<std::vector<std::uint64_t>> headers = {},
                                              std::optional<std::uint64_t> span_end = {}) {
    auto n = std::make_shared<TableSemanticNode>();
    n->table_key = 7;
    n->cell_key = cell;
    n->row_key = row;
    n->header_cells = std::move(headers);
    n->row_span_end = span_end;
    return n;
}
core::Page structure_page(std::vector<DrawCommand> commands) {
    core::Page p;
    p.commands = std::move(commands);
    return p;
}

// Header cells resolve against the header cells emitted outside artifacts: a key named by two emitted cells is
// ambiguous, one drawn only inside an artifact (a repeated header) or nowhere is unemitted.
TEST(TraceStructure, HeaderResolution) {
    const std::vector<core::Page> pages = {
        structure_page({tag("TH", node(1)), cmd::EndTag{}, tag("TH", node(2)), cmd::EndTag{}, tag("TH", node(2)), cmd::EndTag{},
                 cmd::BeginArtifact{}, tag("TH", node(3)), cmd::EndTag{}, cmd::EndMarkedContent{},
                 // optional content inside an artifact: the end closes only the optional content
                 cmd::BeginArtifact{}, cmd::BeginOptionalContent{"oc"}, cmd::EndMarkedContent{}, tag("TH", node(5)),
                 cmd::EndTag{}, cmd::EndMarkedContent{}}),
        structure_page({tag("TH", node(4)), cmd::EndTag{}}),
    };
    // Covers both pages, which lets a cell refer to header 4 on the second one. Keys 3 and 5 are
    // drawn inside artifacts and do not count as emitted.
    const EmittedTableIndex index = build_emitted_table_index(pages);
    struct Case {
        std::vector<std::uint64_t> headers;
        std::vector<std::uint64_t> kept;
        std::vector<std::string> issues;
    };
    // Kept headers stay in the order given, while issues are sorted and listed once each: {2, 3,
    // 1} keeps 1, reports 2 as ambiguous and 3 as unemitted.
    const Case cases[] = {
        {{1}, {1}, {}},
        {{1, 4}, {1, 4}, {}},  // across pages
        {{2}, {}, {"ambiguous_compiled_header_target"}},
        {{3, 5, 9}, {}, {"unemitted_header_target"}},  // three drops, one issue after sorting
        {{2, 3, 1}, {1}, {"ambiguous_compiled_header_target", "unemitted_header_target"}},
        {{}, {}, {}},
    };
    for (const Case& c : cases) {
        const TableSemanticNode resolved = resolve_emitted_header_cells(index, *node(10, {}, c.headers));
        // Even when every header is dropped the list stays present, so it can be dereferenced
        // below.
        ASSERT_TRUE(resolved.header_cells);
        EXPECT_EQ(*resolved.header_cells, c.kept);
        EXPECT_EQ(resolved.header_issues, c.issues);
    }
    // A cell that had no header list does not gain an empty one.
    EXPECT_FALSE(resolve_emitted_header_cells(index, *node(10)).header_cells);

    const StructureScan scan = scan_document_structure(pages);
    EXPECT_EQ(scan.explicit_table_header_cell_count, 0u);
    // The optional content block is not counted as an artifact.
    EXPECT_EQ(scan.begin_artifact_count, 2u);
}

// The span counts distinct row keys from the cell's own row to its end row, both included. Rows
// 10, 20 and 30 give 3: the repeated 20 counts once, and the order in which rows were emitted does
// not matter.
TEST(TraceStructure, LogicalRowSpan) {
    auto row = [](std::uint64_t key) { return tag("TR", node(std::nullopt, key)); };
    const std::vector<core::Page> pages = {structure_page({row(10), cmd::EndTag{}, row(30), cmd::EndTag{}, row(20),
                                                    cmd::EndTag{}, row(20), cmd::EndTag{}, row(50), cmd::EndTag{}})};
    const EmittedTableIndex index = build_emitted_table_index(pages);
    EXPECT_EQ(compute_logical_row_span(index, *node(1, 10, {}, 30)), 3u);
    EXPECT_EQ(compute_logical_row_span(index, *node(1, 11, {}, 19)), 1u);  // no row between: at least 1
    EXPECT_EQ(compute_logical_row_span(index, *node(1, 30, {}, 10)), std::nullopt);  // ends before it starts
    EXPECT_EQ(compute_logical_row_span(index, *node(1, 10)), std::nullopt);
    // A copy that differs in its group alone. The index holds no rows for group 3, so there is no
    // span, rather than the minimum of 1.
    auto other_group = std::make_shared<TableSemanticNode>(*node(1, 10, {}, 30));
    other_group->group_key = 3;
    EXPECT_EQ(compute_logical_row_span(index, *other_group), std::nullopt);
}

// Text inside an artifact counts as artifact text even under an open tag; otherwise an open tag
// makes it tagged, and without one it is untagged. The three counts, 2, 3 and 1, add up to the 6
// strings drawn.
TEST(TraceStructure, CountsBalanceAndSamples) {
    // The leading EndTag has nothing to close, which gives the one underflow, yet it is still
    // among the 2 end tags.
    std::vector<DrawCommand> first = {cmd::EndTag{}, text(), tag("P"), text(), cmd::BeginArtifact{"Pagination"},
                                      text(), cmd::DrawGlyphRun{}, cmd::EndMarkedContent{},
                                      cmd::BeginTagActualText{"Span", 4, "alt"}, text(), cmd::EndTag{}};
    // The artifact stays open across the optional content it encloses.
    std::vector<DrawCommand> second = {tag("Sect"), cmd::BeginArtifact{}, cmd::BeginOptionalContent{"oc"},
                                       cmd::EndMarkedContent{}, text(), cmd::EndMarkedContent{}, text()};
    // Gives the second page more tags than its sample list may hold. The counts go on past that
    // cap.
    for (int i = 0; i < 40; ++i) second.push_back(tag("P"));
    const StructureScan scan = scan_document_structure(std::vector<core::Page>{structure_page(first), structure_page(second)});
    EXPECT_EQ(scan.tag_balance_underflow_count, 1u);
    // P, Span and Sect make 3, and the loop adds 40.
    EXPECT_EQ(scan.begin_tag_count, 43u);
    EXPECT_EQ(scan.actual_text_count, 1u);
    EXPECT_EQ(scan.end_tag_count, 2u);
    EXPECT_EQ(scan.untagged_text_draw_count, 1u);
    EXPECT_EQ(scan.tagged_text_draw_count, 3u);  // the P on page one stays open; so does the Sect on page two
    EXPECT_EQ(scan.artifact_text_draw_count, 2u);
    EXPECT_EQ(scan.tagged_pages, 2u);
    ASSERT_EQ(scan.pages.size(), 2u);
    // The glyph run is left out of the text draws.
    EXPECT_EQ(scan.pages[0].text_draw_count, 4u);
    ASSERT_EQ(scan.pages[0].samples.size(), 3u);
    // The index is the place in the page's command list: P follows the stray end tag and the first
    // text.
    EXPECT_EQ(scan.pages[0].samples[0].command_index, 2u);
    EXPECT_EQ(scan.pages[0].samples[1].subtype, "Pagination");
    EXPECT_TRUE(scan.pages[0].samples[2].actual_text_present);
    EXPECT_EQ(scan.pages[1].samples.size(), kStructureSamplesPerPage);
    // Largest count first. Span and Sect tie at 1 and stand in the order they were first met.
    EXPECT_EQ(scan.token_counts,
              (std::vector<std::pair<std::string, std::uint64_t>>{{"P", 41}, {"Span", 1}, {"Sect", 1}}));
}

}  // namespace
}  // namespace quirewell::engine
