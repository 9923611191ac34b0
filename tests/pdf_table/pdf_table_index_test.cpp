/*
 * Builds flat lists of structure elements for a table, runs build_pdf_table_index over them and
 * checks the resulting list. A parent is a position in the list, so the order of the push_back
 * calls matters. Cells, rows and tables carry keys in a semantic node; repeated table and row
 * elements are folded together by them, and the header keys a cell names are resolved against the
 * header cells present.
 */
#include "pdf_table/pdf_table_index.h"

#include <gtest/gtest.h>

namespace quirewell::pdf_table {
namespace {

// The table and group keys are fixed, so all nodes belong to the same table, and the 7 shows up
// again in the expected ids. A Table element passes neither cell nor row, a TR only its row.
std::shared_ptr<const core::TableSemanticNode> node(std::optional<std::uint64_t> cell, std::optional<std::uint64_t> row,
                                                    std::optional<std::vector<std::uint64_t>> headers = std::nullopt,
                                                    std::optional<std::uint64_t> span_end = std::nullopt) {
    auto n = std::make_shared<core::TableSemanticNode>();
    n->table_key = 7;
    n->cell_key = cell;
    n->row_key = row;
    n->group_key = 1;
    n->row_span_end = span_end;
    n->header_cells = std::move(headers);
    return n;
}

// The parent is an index into the list under construction. Cells get an mcid, while Table and TR
// elements, which only group others, pass none.
StructElement element(std::string role, std::optional<std::uint32_t> parent,
                      std::shared_ptr<const core::TableSemanticNode> semantics, std::optional<std::uint32_t> mcid) {
    StructElement e;
    e.role = std::move(role);
    e.parent = parent;
    e.table_semantics = std::move(semantics);
    e.mcid = mcid;
    return e;
}

TEST(TableIndex, SplitFragmentsMergeAndHeadersResolve) {
    // Fragment 1: Table, TR(row 0) with TH cells 0 and 1, TR(row 3) with a TD spanning rows 3..6.
    // Fragment 2 (another page): Table, TR(row 3) again, TR(row 5), TR(row 6), a TD naming headers 0, 9 and 1.
    std::vector<StructElement> in;
    in.push_back(element("Table", std::nullopt, node(std::nullopt, std::nullopt), std::nullopt));  // 0
    in.push_back(element("TR", 0, node(std::nullopt, 0), std::nullopt));                           // 1
    in.push_back(element("TH", 1, node(0, 0), 0));                                                 // 2
    in.push_back(element("TH", 1, node(1, 0), 1));                                                 // 3
    in.push_back(element("TR", 0, node(std::nullopt, 3), std::nullopt));                           // 4
    // The span end is the last row covered, 6, and not the row after it.
    in.push_back(element("TD", 4, node(10, 3, std::vector<std::uint64_t>{0}, 6), 2));              // 5
    in.push_back(element("Table", std::nullopt, node(std::nullopt, std::nullopt), std::nullopt));  // 6 (merged)
    in.push_back(element("TR", 6, node(std::nullopt, 3), std::nullopt));                           // 7 (merged)
    // Its parent, element 6, is folded into element 0, so parent indices have to be rewritten
    // along with the merge.
    in.push_back(element("TR", 6, node(std::nullopt, 5), std::nullopt));                           // 8
    in.push_back(element("TR", 6, node(std::nullopt, 6), std::nullopt));                           // 9
    // Key 9 belongs to no TH in the list, so it cannot be resolved, while 0 and 1 sit in the first
    // fragment and must be found from the second.
    in.push_back(element("TD", 7, node(11, 3, std::vector<std::uint64_t>{0, 9, 1}), 3));           // 10
    const auto out = build_pdf_table_index(in);
    // Eleven elements go in, and the second Table and the second TR for row 3 disappear.
    ASSERT_EQ(out.size(), 9u);
    EXPECT_EQ(out[2].id, "qw-d0-t7-c0");
    EXPECT_EQ(out[3].id, "qw-d0-t7-c1");
    // Plain subtraction would give 6 - 3 + 1 = 4, but row 4 has no TR and must not be counted.
    EXPECT_EQ(out[5].row_span, 3u);  // rows 3, 5 and 6 exist between 3 and 6
    const StructElement& last = out.back();
    // Index 4 is the same in input and output, because both dropped elements come after it.
    EXPECT_EQ(last.parent, 4u);  // hangs under the first fragment's row 3
    ASSERT_TRUE(last.table_semantics->header_cells);
    // The unresolved 9 is taken out and recorded as an issue; the remaining keys keep their order.
    EXPECT_EQ(*last.table_semantics->header_cells, (std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(last.table_semantics->header_issues, std::vector<std::string>{"unemitted_header_target"});
    EXPECT_FALSE(in[10].table_semantics->header_issues.size());  // the shared node is never changed
}

TEST(TableIndex, DuplicateHeadersGetNoId) {
    std::vector<StructElement> in;
    in.push_back(element("TH", std::nullopt, node(4, 0), 0));
    in.push_back(element("TH", std::nullopt, node(4, 0), 1));
    // Two header cells share key 4, so neither can be the target. The key is named twice here, yet
    // the issue is expected only once.
    in.push_back(element("TD", std::nullopt, node(5, 1, std::vector<std::uint64_t>{4, 4}), 2));
    const auto out = build_pdf_table_index(in);
    EXPECT_FALSE(out[0].id);
    EXPECT_FALSE(out[1].id);
    EXPECT_TRUE(out[2].table_semantics->header_cells->empty());
    EXPECT_EQ(out[2].table_semantics->header_issues, std::vector<std::string>{"ambiguous_compiled_header_target"});
}

}  // namespace
}  // namespace quirewell::pdf_table
