/*
 * Picks a joining form for each letter by running a state machine over the buffer in text order,
 * where a later letter can still revise the form of the one before it.
 */
#include <algorithm>

#include "shaping/shaping_internal.h"
#include "unicode_data/unicode_data.h"

namespace quirewell::shaping {

namespace {

constexpr std::uint8_t N = 7;  // no action
struct Cell {
    std::uint8_t prev, cur, next;
};
// Rows: states 0..6; columns: non-joining, left, right, dual, ALAPH, DALATH RISH.
constexpr Cell kJoining[7][6] = {
    {{N, N, 0}, {N, 0, 2}, {N, 0, 1}, {N, 0, 2}, {N, 0, 1}, {N, 0, 6}},
    {{N, N, 0}, {N, 0, 2}, {N, 0, 1}, {N, 0, 2}, {N, 2, 5}, {N, 0, 6}},
    {{N, N, 0}, {N, 0, 2}, {6, 1, 1}, {6, 1, 3}, {6, 1, 4}, {6, 1, 6}},
    {{N, N, 0}, {N, 0, 2}, {4, 1, 1}, {4, 1, 3}, {4, 1, 4}, {4, 1, 6}},
    {{N, N, 0}, {N, 0, 2}, {5, 0, 1}, {5, 0, 2}, {5, 2, 5}, {5, 0, 6}},
    {{N, N, 0}, {N, 0, 2}, {0, 0, 1}, {0, 0, 2}, {0, 2, 5}, {0, 0, 6}},
    {{N, N, 0}, {N, 0, 2}, {N, 0, 1}, {N, 0, 2}, {N, 3, 5}, {N, 0, 6}},
};

}  // namespace

void assign_arabic_forms(GlyphBuffer& buffer) {
    std::uint8_t state = 0;
    std::optional<std::size_t> prev;
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        ShapingGlyph& g = buffer[i];
        // Forms 0 to 6 index kForms in apply_gsub_stages; 7 matches none, so skipped glyphs get no
        // positional feature.
        g.arabic_form = 7;
        auto type = unicode_data::joining_type(g.codepoint);
        std::uint8_t column;
        if (!type) {
            // Skipping leaves state and prev untouched, so letters join across a mark.
            if (unicode_data::is_transparent(g.codepoint)) continue;
            column = 0;
        } else if (*type == 7) {
            continue;
        } else {
            column = *type;
        }
        const Cell cell = kJoining[state][column];
        // Two dual letters: the first gets 0 (isol) and state 2; the second reads {6, 1, 3},
        // turning the first into init and itself into fina.
        if (prev && cell.prev != N) buffer[*prev].arabic_form = cell.prev;
        g.arabic_form = cell.cur;
        prev = i;
        state = cell.next;
    }
}

}  // namespace quirewell::shaping
