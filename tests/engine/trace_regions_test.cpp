#include "engine/trace_regions.h"

#include <gtest/gtest.h>

#include <vector>

namespace quirewell::engine {
namespace {

TextDrawRecord cell(float x0, float y0, float height, float font_size, const char* role = "TD") {
    TextDrawRecord r;
    r.top_role = role;
    r.tag_path = {"Table", "TR", role};
    r.bbox = {x0, y0, x0 + 20, y0 + height};
    r.font_size = font_size;
    r.text = "x";
    return r;
}

std::vector<std::vector<float>> row_lefts(const std::vector<TextRow>& rows) {
    std::vector<std::vector<float>> out;
    for (const TextRow& row : rows) {
        out.emplace_back();
        for (const TextDrawRecord* r : row.cells) out.back().push_back(r->bbox.x0);
    }
    return out;
}

TEST(TraceRegions, RowsGroupWithinTheTolerance) {
    struct Case {
        const char* name;
        std::vector<TextDrawRecord> records;
        std::vector<std::vector<float>> rows;  // left edges per row
    };
    const Case cases[] = {
        // Font size 10: a tolerance of 8 pt; centres 105 and 113 share a row, 105 and 113.5 do not.
        {"exactly the tolerance", {cell(0, 100, 10, 10), cell(30, 108, 10, 10)}, {{0, 30}}},
        {"a little more", {cell(0, 100, 10, 10), cell(30, 108.5f, 10, 10)}, {{0}, {30}}},
        // Font size 5: 4 pt scaled, the 6 pt floor holds.
        {"small text keeps the floor", {cell(0, 100, 5, 5), cell(30, 106, 5, 5)}, {{0, 30}}},
        // Sorted bottom first, then left to right.
        {"sorted", {cell(50, 300, 10, 10), cell(30, 100, 10, 10), cell(0, 100, 10, 10)}, {{0, 30}, {50}}},
        // Only the last row is tried: the third record fits the first row's centre but not the second's.
        {"last row only", {cell(0, 100, 10, 10), cell(0, 120, 10, 10), cell(30, 104, 10, 10)}, {{0, 30}, {0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(row_lefts(group_table_text_rows(c.records)), c.rows);
    }
}

TEST(TraceRegions, OnlyTableTextAndTheRowBox) {
    std::vector<TextDrawRecord> records = {cell(0, 100, 10, 10), cell(40, 102, 12, 10, "TH"), cell(0, 100, 10, 10)};
    records[2].top_role = "P";
    records[2].tag_path = {"Sect", "P"};
    const std::vector<TextRow> rows = group_table_text_rows(records);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].cells.size(), 2u);
    EXPECT_EQ(rows[0].box, (TraceBox{0, 100, 60, 114}));
    EXPECT_TRUE(group_table_text_rows({}).empty());
}

}  // namespace
}  // namespace quirewell::engine
