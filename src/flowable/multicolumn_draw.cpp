// Drawing a multi-column box: the column rules first, then every piece at the top of its column below the pieces
// before it. Pieces come from the balanced layout when there is one, else from the box's own children assigned
// to columns; an uncut column-fill auto box longer than its columns is drawn as overflow columns in one row.

#include <algorithm>
#include <utility>

#include "core/result.h"
#include "flowable/multicolumn_flowable.h"

namespace quirewell::flowable {

using paint::BorderStyle;
using paint::emit_paint_settings;

namespace {

using core::pt_from_milli;
using core::pt_max;
using core::pt_to_milli;

Pt non_negative(Pt v) { return pt_max(v, Pt{}); }

// n x length, exact on thousandths and saturating.
Pt times(Pt length, std::int64_t n) { return pt_from_milli(core::Int128(pt_to_milli(length)) * n); }

// Half of a length in thousandths, rounded half away from zero.
Pt half(Pt v) {
    const std::int64_t m = pt_to_milli(v);
    return pt_from_milli(m >= 0 ? (m + 1) / 2 : -((-m + 1) / 2));
}

Pt third(Pt v) {
    const std::int64_t m = pt_to_milli(v);
    return pt_from_milli(m >= 0 ? (m * 2 + 3) / 6 : -((-m * 2 + 3) / 6));
}

// The nearest multiple of one CSS pixel (750 thousandths), halves away from zero.
Pt snap_css_pixel(Pt v) {
    const std::int64_t m = pt_to_milli(v);
    if (m >= 0) return pt_from_milli((m + 375) - (m + 375) % 750);
    const std::int64_t a = -m;
    return pt_from_milli(-((a + 375) - (a + 375) % 750));
}

void draw_pieces(const MultiColumnFlowable& box, Canvas& canvas, Pt x, Pt y, const ColumnGeometry& g, Pt column_h,
                 const std::vector<ColumnPiece>& pieces, std::int64_t first_column) {
    const std::uint32_t n = g.column_count;
    const Pt step = g.column_width + g.gap;
    std::vector<Pt> offsets(n);
    for (const ColumnPiece& p : pieces) {
        QW_CHECK(p.column < n);
        const std::int64_t global = first_column + p.column;
        const std::int64_t position =
            box.style().direction == core::Direction::Rtl ? std::int64_t(n) - 1 - global : global;
        const Pt px = x + times(step, position);
        const Pt py = y + offsets[p.column];
        const Pt ph = p.piece->has_complex_layout() ? column_h : p.size.height;
        p.piece->draw(canvas, px, py, g.column_width, ph);
        offsets[p.column] += non_negative(p.size.height);
    }
}

std::vector<ColumnPiece> measured_children(const MultiColumnFlowable& box, const ColumnGeometry& g, Pt h) {
    std::vector<Size> sizes;
    sizes.reserve(box.children().size());
    for (const FlowablePtr& child : box.children()) sizes.push_back(child->wrap(g.column_width, h));
    const std::vector<std::uint32_t> columns = assign_column_fragments(box, sizes, g.column_count);
    std::vector<ColumnPiece> pieces(sizes.size());
    for (std::size_t j = 0; j < sizes.size(); ++j) pieces[j] = {box.children()[j].get(), sizes[j], columns[j]};
    return pieces;
}

// A stroked centre line from (x0, y0) to (x1, y1) in the rule's dot or dash pattern, its state bracketed.
void stroke_rule(Canvas& canvas, const Color& color, BorderStyle style, Pt rw, Pt x0, Pt y0, Pt x1, Pt y1) {
    canvas.save_state();
    canvas.set_stroke_color(color);
    canvas.set_line_width(rw);
    if (style == BorderStyle::Dotted) {
        canvas.set_line_cap(1);
        canvas.set_dash({Pt{}, times(rw, 2)}, Pt{});
    } else {
        emit_paint_settings(canvas, BorderStyle::Dashed, rw);
    }
    canvas.move_to(x0, y0);
    canvas.line_to(x1, y1);
    canvas.stroke();
    canvas.restore_state();
}

}  // namespace

void draw_column_rules(const MultiColumnFlowable& box, Canvas& canvas, RuleOrientation orientation, Pt x, Pt y, Pt w,
                       Pt h, const ColumnGeometry& g, const std::vector<ColumnPiece>& pieces) {
    const MultiColumnStyle& s = box.style();
    if (box.contains_replaced_static()) {
        const bool one_column = std::all_of(pieces.begin(), pieces.end(), [&](const ColumnPiece& p) {
            return p.column == pieces.front().column;
        });
        if (one_column && std::none_of(pieces.begin(), pieces.end(),
                                       [](const ColumnPiece& p) { return p.piece->contains_out_of_flow(); }))
            return;
    }
    const bool horizontal = orientation == RuleOrientation::Horizontal;
    if (!((horizontal ? h : w) > Pt{}) || g.column_count < 2 || !s.has_column_rule) return;
    if (horizontal) {
        if (const auto& stored = box.stored_assignment(); stored && !stored->empty() &&
            std::all_of(stored->begin(), stored->end(), [&](std::uint32_t c) { return c == stored->front(); }))
            return;
    }
    const Pt rw = non_negative(core::resolve_length(s.column_rule_width, g.gap, s.font_size, s.root_font_size));
    if (!(rw > Pt{})) return;
    canvas.set_fill_color(s.column_rule_color);
    const Pt origin = horizontal ? x : y;
    const Pt centring = half(g.gap - rw);
    // A rule stands only in a gap between two columns that both hold content, as browsers draw them: the last
    // page of a long text whose rest fills one column or two gets no rules beside its empty columns.
    std::vector<bool> filled;
    if (horizontal) {
        filled.assign(g.column_count, false);
        for (const ColumnPiece& p : pieces) {
            if (p.column < g.column_count && p.size.height > Pt{}) filled[p.column] = true;
        }
    }
    for (std::uint32_t i = 1; i < g.column_count; ++i) {
        if (horizontal && !(filled[i - 1] && filled[i])) continue;
        const Pt e = origin + times(g.column_width, i) + times(g.gap, std::int64_t(i) - 1) + centring;
        switch (s.column_rule_style) {
            case BorderStyle::Dotted:
                if (horizontal) stroke_rule(canvas, s.column_rule_color, BorderStyle::Dotted, rw, e + half(rw), y,
                                            e + half(rw), y + h);
                else stroke_rule(canvas, s.column_rule_color, BorderStyle::Dotted, rw, x, e + half(rw), x + w,
                                 e + half(rw));
                break;
            case BorderStyle::Dashed:
                if (!horizontal) {
                    stroke_rule(canvas, s.column_rule_color, BorderStyle::Dashed, rw, x, e + half(rw), x + w,
                                e + half(rw));
                    break;
                } else {
                    // Whole CSS pixels across, dashes of twice the width spread evenly from top to bottom.
                    const Pt left = snap_css_pixel(e);
                    const Pt width = snap_css_pixel(e + rw) - left;
                    const Pt dash = times(rw, 2);
                    const std::int64_t count = std::clamp<std::int64_t>(
                        pt_to_milli(h + rw) / std::max<std::int64_t>(pt_to_milli(times(rw, 3)), 1), 1, 4096);
                    if (count == 1) {
                        canvas.fill_rect(left, y, width, core::pt_min(dash, h));
                        break;
                    }
                    const std::int64_t spread = pt_to_milli(h - dash);
                    for (std::int64_t k = 0; k < count; ++k) {
                        const core::Int128 num = core::Int128(spread) * k;
                        const core::Int128 den = count - 1;
                        const core::Int128 q = num >= 0 ? (num * 2 + den) / (den * 2) : -((-num * 2 + den) / (den * 2));
                        canvas.fill_rect(left, y + pt_from_milli(q), width, dash);
                    }
                }
                break;
            case BorderStyle::Double:
                if (pt_to_milli(rw) >= 3) {
                    const Pt t = third(rw);
                    if (horizontal) {
                        canvas.fill_rect(e, y, t, h);
                        canvas.fill_rect(e + times(t, 2), y, t, h);
                    } else {
                        canvas.fill_rect(x, e, w, t);
                        canvas.fill_rect(x, e + times(t, 2), w, t);
                    }
                    break;
                }
                [[fallthrough]];
            default:
                if (horizontal) canvas.fill_rect(e, y, rw, h);
                else canvas.fill_rect(x, e, w, rw);
                break;
        }
    }
}

void MultiColumnFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt w, Pt h) const {
    if (!horizontal()) {
        draw_vertical(canvas, x, y, w, h);
        return;
    }
    const ColumnGeometry g = column_geometry(*this, w);
    const std::uint32_t n = g.column_count;
    if (!stored_assignment_ && !pending_remainder_ && style_.column_fill == ColumnFill::Auto) {
        std::vector<FlowablePtr> clones;
        clones.reserve(children().size());
        for (const FlowablePtr& child : children()) clones.push_back(child->clone_box());
        if (std::unique_ptr<MultiColumnFlowable> chain =
                build_column_fragment_chain(*this, std::move(clones), n, g.column_width, h)) {
            if (!chain->pending_remainder_) {
                chain->draw(canvas, x, y, w, h);
                return;
            }
            // Overflow columns: each further link takes the next n columns of the same row, tops at y.
            std::int64_t k = 0;
            for (const MultiColumnFlowable* link = chain.get(); link != nullptr; link = link->pending_remainder(), ++k)
                draw_pieces(*this, canvas, x, y, g, h, measured_children(*link, g, h), k * n);
            return;
        }
    }
    SharedBalanceCandidate balanced = balance_columns(*this, n, g.column_width, h);
    if (!balanced && h < kUnboundedHeight) {
        // A container draws a box at the height it measured, which leaves out the trailing margins at the column
        // ends; the balanced layout of that measurement is taller than this height by those margins. The layout
        // without a height limit is the same search: take it when the columns it measures fit the height.
        SharedBalanceCandidate unbounded = balance_columns(*this, n, g.column_width, kUnboundedHeight);
        if (unbounded) {
            std::vector<const Flowable*> pieces;
            for (const FlowablePtr& f : unbounded->fragments) pieces.push_back(f.get());
            if (column_content_height(*this, pieces, unbounded->sizes, unbounded->assignments, g, true) <= h)
                balanced = std::move(unbounded);
        }
    }
    std::vector<ColumnPiece> pieces;
    Pt column_h = h;
    if (balanced) {
        const std::size_t count = std::min(balanced->fragments.size(), balanced->sizes.size());
        pieces.reserve(count);
        for (std::size_t j = 0; j < count; ++j)
            pieces.push_back({balanced->fragments[j].get(), balanced->sizes[j], balanced->assignments[j]});
        column_h = balanced->height;
    } else {
        pieces = measured_children(*this, g, h);
    }
    // The rules run down the box's own height: a container draws a box with complex layout at its whole content
    // height, which may include content after this box (an element spanning all columns).
    Pt rule_h = h;
    if (h > Pt{}) {
        Pt tallest;
        std::vector<Pt> heights(n);
        for (const ColumnPiece& p : pieces) {
            heights[p.column] += non_negative(p.size.height);
            tallest = pt_max(tallest, heights[p.column]);
        }
        rule_h = core::pt_min(h, balanced ? pt_max(tallest, Pt{}) : tallest);
    }
    draw_column_rules(*this, canvas, RuleOrientation::Horizontal, x, y, w, rule_h, g, pieces);
    draw_pieces(*this, canvas, x, y, g, column_h, pieces, 0);
}

void MultiColumnFlowable::draw_vertical(Canvas& canvas, Pt x, Pt y, Pt w, Pt h) const {
    const ColumnGeometry g = column_geometry(*this, h);
    const std::uint32_t n = g.column_count;
    std::vector<Size> sizes;
    sizes.reserve(children().size());
    for (const FlowablePtr& child : children()) sizes.push_back(child->wrap(w, g.column_width));
    const std::vector<std::uint32_t> columns = assign_column_fragments_by_width(*this, sizes, n, w);
    std::vector<ColumnPiece> pieces(sizes.size());
    for (std::size_t j = 0; j < sizes.size(); ++j) pieces[j] = {children()[j].get(), sizes[j], columns[j]};
    draw_column_rules(*this, canvas, RuleOrientation::Vertical, x, y, w, h, g, pieces);
    const bool left_to_right =
        style_.writing_mode == core::WritingMode::VerticalLr || style_.writing_mode == core::WritingMode::SidewaysLr;
    std::vector<Pt> used(n);
    for (const ColumnPiece& p : pieces) {
        QW_CHECK(p.column < n);
        const std::int64_t position = style_.direction == core::Direction::Rtl ? std::int64_t(n) - 1 - p.column
                                                                                : std::int64_t(p.column);
        const Pt top = y + times(g.column_width + g.gap, position);
        const Pt e = non_negative(p.size.width);
        const Pt left = left_to_right ? x + used[p.column] : pt_max(x, x + w - used[p.column] - e);
        used[p.column] += e;
        const Pt ph = p.piece->has_complex_layout() ? g.column_width : p.size.height;
        p.piece->draw(canvas, left, top, w, ph);
    }
}

}  // namespace quirewell::flowable
