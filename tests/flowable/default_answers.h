/*
 * Maps an operation number to one call on a flowable with fixed arguments and tells whether the
 * answer equals the expected default. Measuring calls are compared directly, while drawing calls
 * run on a scratch canvas through draws_nothing. The result speaks for that one call only: a kind
 * that overrides an operation but gives the same answer for these arguments still counts as
 * matching.
 */
#pragma once

// Whether a flowable answers one operation exactly as the shared default does, for the table tests of every
// kind: absent, false, 0, (0, 0), empty lists, the default break record, (x, y, w, h) for placed_rect, the first
// argument clamped at 0, clear code 255, spans 1, and draws that record nothing.

#include <functional>

#include "core/canvas.h"
#include "fake_flowables.h"
#include "flowable/flowable.h"

namespace quirewell::flowable::testing {

// Runs the draw on a new canvas, so nothing left from an earlier call can affect the result. The
// marked-content counter is checked along with the commands, so a draw that uses up an id without
// recording anything is noticed too.
inline bool draws_nothing(const std::function<void(Canvas&)>& draw) {
    Canvas canvas(pts(600), pts(800));
    draw(canvas);
    return canvas.commands().empty() && canvas.next_mcid() == 0;
}

// Operation numbers of the table; false for the operations without a shared default.
inline bool answers_with_default(const Flowable& f, int number) {
    // Three different values let swapped arguments show up in results that echo them, and the
    // negative one exercises the clamps. For example, placed_rect has to give (7, -3, 11, 7) and
    // ignore both 500s.
    const Pt a = pts(7), b = pts(-3), c = pts(11);
    switch (number) {
        case 1: return f.wrap(a, c) == Size{};
        case 2: return !f.split(a, c).has_value();
        case 3: return draws_nothing([&](Canvas& k) { f.draw(k, a, b, c, c); });
        case 4: return f.placed_rect(a, b, pts(500), pts(500), c, a) == Rect{a, b, c, a};
        case 5: return f.footnotes().empty();
        case 6: return !f.without_footnotes(a).has_value();
        case 7: return f.scaled_to_fit(a, c) == nullptr;
        case 8: return draws_nothing([&](Canvas& k) { f.draw_stretched(k, a, b, c, c); });
        case 9: return !f.has_auto_height();
        case 10: return !f.margins(a).has_value();
        case 11: return f.horizontal_extras(a) == Pt{};
        // The first call turns -3 into 0. The second keeps 7 although the other argument is 1,
        // which shows that the default takes that argument as no upper limit. The height clamp
        // below is asked in the same way.
        case 12: return f.clamp_width(b, c) == Pt{} && f.clamp_width(a, pts(1)) == a;
        case 13: return f.clamp_height(b, c, c) == Pt{} && f.clamp_height(a, pts(1), pts(1)) == a;
        case 14: return f.wrap_item(a, c) == Size{};
        case 15: return f.wrap_item_with_extent(a, c, c) == Size{};
        case 16: return draws_nothing([&](Canvas& k) { f.draw_with_stretch(k, a, b, c, c, true); });
        case 17: return draws_nothing([&](Canvas& k) { f.draw_with_extent_and_stretch(k, a, b, c, a, c, true); });
        case 18: return draws_nothing([&](Canvas& k) { f.draw_full_height(k, a, b, c, c); });
        // For the optional measures the default is no value at all, so a flowable that answers
        // with a present zero does not match.
        case 19: return !f.natural_width().has_value();
        case 20: return !f.is_leader();
        case 21: return draws_nothing([&](Canvas& k) { f.draw_in_box(k, a, b, c, c, a); });
        case 22: return !f.is_collapsible_space();
        case 23: return !f.min_content_width(a).has_value();
        case 24: return !f.max_content_width(a).has_value();
        case 25: return !f.min_content_contribution(a).has_value();
        case 26: return !f.max_content_contribution(a).has_value();
        case 27: return !f.min_content_height(a, c).has_value();
        case 28: return !f.max_content_height(a, c).has_value();
        case 29: return !f.first_baseline(a).has_value();
        case 30: return !f.last_baseline(a).has_value();
        case 31: return !f.is_multiline(a);
        case 32: return !f.inline_baseline(a).has_value();
        case 33: return !f.x_height(a).has_value();
        case 34: return !f.font_ascent_descent(a).has_value();
        case 35: return !f.last_line_baseline().has_value();
        case 36: return !f.box_extents(a).has_value();
        case 37: return !f.forced_break_line_height().has_value();
        case 38: return !f.is_out_of_flow();
        case 39: return !f.uses_local_containing_block();
        case 40: return !f.contains_out_of_flow();
        case 41: return !f.is_bottom_anchored();
        case 43: return !f.first_line_extent(a).has_value();
        case 44: return !f.contains_replaced();
        case 45: return !f.is_replaced();
        case 46: return !f.is_monolithic();
        case 47: return !f.content_fits_fixed_height(a, c);
        case 48: return !f.is_caption();
        case 49: return !f.max_unbreakable_width(a).has_value();
        case 50: return !f.positioned_size(a, c).has_value();
        case 51: return !f.is_positioned();
        case 52: return !f.float_placement(a, c).has_value();
        case 53: return f.clear_side() == 255;
        case 54: return f.z_index() == 0;
        case 55: {
            // The record is compared field by field. Orphans and widows default to 2, so a record
            // filled with zeros would not pass.
            const BreakProperties p = f.break_properties();
            return !p.page && p.orphans == 2 && p.widows == 2 && p.break_inside == BreakCode::Auto &&
                   p.break_before == BreakCode::Auto && p.break_after == BreakCode::Auto;
        }
        case 56: return !f.spans_all_columns();
        case 57: return !f.forces_break_after();
        case 58: return !f.has_percent_height();
        case 59: return !f.has_complex_layout();
        case 60: return !f.has_column_cursor();
        case 61: return !f.fragmented_flow_height(a, c).has_value();
        case 62: return f.grid_row_span() == 1;
        case 63: return f.grid_column_span() == 1;
        case 64: return !f.spanning_max_content_width(a).has_value();
        case 65: return !f.split_spanned_rows(a, c).has_value();
        case 67: return !f.split_grid_row(a, c).has_value();
        case 68: return !f.is_spacer();
        case 74: return !f.has_text_decoration();
        case 79: return !f.is_fixed_position();
        case 81: return f.meta_attributes().empty();
        case 82: return !f.is_running_element_marker();
        // Operations 42, 66, 69 to 73, 75 to 78 and 80 end up here, as does any number outside the
        // table. An operation that gains a shared default needs a case above, or it is reported as
        // different even when it behaves as the default does.
        default: return false;
    }
}

}  // namespace quirewell::flowable::testing
