#pragma once

// The plain part of the region text alignment trace: a page's table text (drawn inside TH, TD, TR or TABLE
// tags) grouped into visual rows by vertical position, bottom of the page first, as a PDF reader would read the
// table back.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/trace_walk.h"

namespace quirewell::engine {

struct TextRow {
    std::vector<const TextDrawRecord*> cells;  // in the order they joined the row
    TraceBox box;                              // the union of the cells' boxes
};

// The table-text records sorted by the bottom of their boxes (then their left edge; a coordinate that is not a
// number sorts first) and grouped: a record joins the last row when its vertical centre lies within
// max(0.8 x its font size, 6 pt) of the mean centre of that row's members, else it starts a new row.
std::vector<TextRow> group_table_text_rows(std::span<const TextDrawRecord> records);

}  // namespace quirewell::engine
