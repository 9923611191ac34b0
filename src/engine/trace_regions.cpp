/*
 * Rebuilds the visual rows of a page's table text. Table records are picked out and sorted by
 * bottom and left edge, then one pass either adds each record to the last row or opens a new one;
 * earlier rows are never revisited, so the result depends on that sort. Rows point into the
 * caller's records, which must outlive them.
 */
#include "engine/trace_regions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quirewell::engine {

namespace {

// A coordinate for sorting: a NaN sorts first, so the order stays a strict weak one.
float sort_key(float v) { return std::isnan(v) ? -std::numeric_limits<float>::infinity() : v; }

float centre(const TraceBox& b) { return (b.y0 + b.y1) * 0.5f; }

// A NaN side yields the other value, so one bad box does not spoil a row's union.
float lower(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
float upper(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

}  // namespace

std::vector<TextRow> group_table_text_rows(std::span<const TextDrawRecord> records) {
    std::vector<const TextDrawRecord*> table;
    std::size_t position = 0;
    while (const TextDrawRecord* r = next_table_text_record(records, position)) table.push_back(r);
    std::stable_sort(table.begin(), table.end(), [](const TextDrawRecord* a, const TextDrawRecord* b) {
        const float ay = sort_key(a->bbox.y0), by = sort_key(b->bbox.y0);
        if (ay != by) return ay < by;
        return sort_key(a->bbox.x0) < sort_key(b->bbox.x0);
    });
    std::vector<TextRow> rows;
    float centre_sum = 0;  // of the last row's members
    for (const TextDrawRecord* r : table) {
        const float c = centre(r->bbox);
        bool joins = false;
        if (!rows.empty()) {
            const float mean = centre_sum / float(rows.back().cells.size());
            const float scaled = r->font_size * 0.8f;
            // A 10 pt font allows 8 pt, a 5 pt font the minimum of 6. With one member centred at
            // 100, a 10 pt record at 107 joins and moves the mean to 103.5.
            const float tolerance = std::isnan(scaled) ? 6.0f : std::max(scaled, 6.0f);
            joins = std::fabs(c - mean) <= tolerance;  // false for a NaN difference
        }
        // A record with a NaN centre gets a row of its own, and its NaN sum keeps later records
        // out.
        if (!joins) {
            rows.push_back(TextRow{{r}, r->bbox});
            centre_sum = c;
            continue;
        }
        TextRow& row = rows.back();
        row.cells.push_back(r);
        centre_sum += c;
        row.box.x0 = lower(row.box.x0, r->bbox.x0);
        row.box.y0 = lower(row.box.y0, r->bbox.y0);
        row.box.x1 = upper(row.box.x1, r->bbox.x1);
        row.box.y1 = upper(row.box.y1, r->bbox.y1);
    }
    return rows;
}

}  // namespace quirewell::engine
