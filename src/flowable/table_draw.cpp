// Table fragment drawing: section tags, repeated rows as artifacts, row shading, then each row's cells (box,
// background, borders in the three border models, nested content or text lines with vertical alignment) and the
// collapsed table border ring.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "flowable/bidi_line.h"
#include "flowable/layout_text_fonts.h"
#include "paint/border_paint.h"
#include "paint/box_shadow.h"
#include "flowable/table_fragment_internal.h"
#include "paint/text_decoration.h"
#include "flowable/text_run.h"
#include "flowable/text_shadow.h"

namespace quirewell::flowable {

using paint::DecorationPhase;
using paint::draw_text_decorations;
using paint::has_decoration_lines;

using paint::BorderSide;
using paint::box_shadow_blur_layers;
using paint::BorderStyle;
using paint::BorderStyles;
using paint::HorizontalSides;
using paint::SideColors;
using paint::SideWidths;
using paint::border_style_from_code;
using paint::is_no_color;
using paint::paint_border_side_simple;
using paint::paint_borders_general;
using paint::paint_box_borders;

using core::Int128;
using core::pt_add;
using core::pt_from_milli;
using core::pt_max;
using core::pt_sub;
using namespace table_detail;

namespace {

// Works on thousandths of a point; an odd value loses its half toward zero, so 5 gives 11/4 = 2
// and -5 gives -11/4 = -2. The wide integer keeps the doubling from overflowing.
Pt half(Pt a) { return pt_from_milli((Int128(a.thousandths()) * 2 + (a.thousandths() >= 0 ? 1 : -1)) / 4); }
Pt pos(Pt a) { return std::max(a, Pt{}); }
// The product is formed in Int128, so a large count cannot overflow it before pt_from_milli
// converts it back.
Pt times(Pt a, std::int64_t n) { return pt_from_milli(Int128(a.thousandths()) * n); }

// Which border model a table paints in.
enum class BorderModel : std::uint8_t { Separated, CollapsedWhole, CollapsedCentred };
// Separate borders win over the layout mode; the layout only decides which of the two collapsed
// models applies.
BorderModel border_model(const TableFlowable& t) {
    if (t.separate_borders) return BorderModel::Separated;
    // In CollapsedWhole a cell's right and bottom lines lie wholly outside its box. In
    // CollapsedCentred each line straddles the box edge, half on either side.
    return t.layout == TableLayout::Fixed ? BorderModel::CollapsedWhole : BorderModel::CollapsedCentred;
}

// A copy of a semantic record reduced to the table and group (and, for rows, the row) it belongs to.
SharedTableSemanticNode copy_semantics_for_group(const SharedTableSemanticNode& node, bool keep_row) {
    // A missing record stays missing, so callers may pass the result of a search that found
    // nothing.
    if (!node) return nullptr;
    // The record is shared and const, so the fields are cleared on a private copy and the cells
    // that hold the original keep their full data.
    TableSemanticNode copy = *node;
    copy.cell_key.reset();
    // TR tags keep the row key. THead, TBody and TFoot tags cover several rows, so the key of the
    // row the record came from would be wrong for them.
    if (!keep_row) copy.row_key.reset();
    copy.header_cells.reset();
    copy.row_span_end.reset();
    copy.header_issues.clear();
    return std::make_shared<const TableSemanticNode>(std::move(copy));
}

// Call this directly after begin_tag: it edits the last recorded command, and does nothing when
// that command is not a BeginTag.
void set_last_tag_semantics(Canvas& canvas, SharedTableSemanticNode node) {
    if (canvas.commands().empty()) return;
    if (auto* tag = std::get_if<core::cmd::BeginTag>(&canvas.commands().back())) tag->table_semantics = std::move(node);
}

// Takes the record of the first cell that has one, since leading cells may carry none. Null means
// that no cell in the row has semantics.
SharedTableSemanticNode first_semantics(const TableRowData& row) {
    for (const TableCellData& cell : row)
        if (cell.semantics) return cell.semantics;
    return nullptr;
}

// Paints a box's four borders: one call for a uniform solid box, else side by side, top, bottom, left, right.
void paint_cell_borders(Canvas& canvas, const Rect& box, const std::array<Pt, 4>& widths,
                        const std::array<core::Color, 4>& colors, const std::array<float, 4>& alphas,
                        const std::array<std::uint8_t, 4>& styles, bool force_box) {
    // All the side arrays run top, right, bottom, left, the order in which callers fill them and
    // in which the side numbers 0 to 3 are read below.
    BorderStyles st{};
    for (int i = 0; i < 4; ++i) st[i] = border_style_from_code(styles[i]);
    SideWidths w{widths[0], widths[1], widths[2], widths[3]};
    SideColors c{colors[0], colors[1], colors[2], colors[3]};
    // Uniform means one colour, one alpha within a millionth, and solid on all four sides. Widths
    // are not compared, so a box with sides of 1 and 3 points still takes the single call.
    bool uniform = true;
    for (int i = 1; i < 4; ++i)
        uniform = uniform && colors[i].r == colors[0].r && colors[i].g == colors[0].g && colors[i].b == colors[0].b &&
                  std::abs(alphas[i] - alphas[0]) <= 1e-6f;
    for (int i = 0; i < 4; ++i) uniform = uniform && st[i] == BorderStyle::Solid;
    // The separated model forces the box painter even for mixed colours and styles, so only
    // collapsed lines can reach the side-by-side loop below.
    if (force_box || uniform) {
        paint_box_borders(canvas, box, w, c, alphas, st, std::nullopt);
        return;
    }
    // Reached only when the sides differ in colour, alpha or style. A shared alpha below 1 still
    // goes to the box painter; opaque or mixed alphas go on to the loop.
    bool shared_alpha = true;
    for (int i = 1; i < 4; ++i) shared_alpha = shared_alpha && std::abs(alphas[i] - alphas[0]) <= 1e-6f;
    if (shared_alpha && alphas[0] < 1.0f) {
        // One translucency for all sides: the box painter draws them opaque in one group at that alpha, so the
        // corners where two sides overlap are not blended twice.
        paint_box_borders(canvas, box, w, c, alphas, st, std::nullopt);
        return;
    }
    // The order matters where sides meet: left and right come last and so cover the ends of the
    // top and bottom lines. draw_cell relies on this when it repaints wide horizontal lines.
    for (std::uint8_t side : {0, 2, 3, 1}) {
        if (!(alphas[side] > 0.0f) || widths[side] <= Pt{} || is_no_color(colors[side])) continue;
        // Each side gets its own saved state, so the opacity set for a translucent side does not
        // carry over to the next one.
        canvas.save_state();
        if (alphas[side] < 1.0f) canvas.set_opacity(alphas[side], alphas[side]);
        const BorderSide record{colors[side], alphas[side], side, st[side]};
        if (st[side] == BorderStyle::Solid)
            paint_border_side_simple(canvas, side, box, widths[side], colors[side]);
        else
            paint_borders_general(canvas, side, box, w, record, st[side], HorizontalSides{}, std::nullopt);
        canvas.restore_state();
    }
}

// One drawn row's context, shared by its cells.
struct RowContext {
    // The references and spans point into data owned by the drawing call, so a context must not
    // outlive the row it was made for.
    const TableFlowable& table;
    std::span<const Pt> widths;
    Pt spacing_h;
    // Read by draw_cell only to choose the small vertical correction for middle-aligned text.
    Pt spacing_v;
    // Position among the rows of this drawing, header rows first and zero-height rows included; it
    // is not an index into the model's body rows.
    std::size_t row_index;
    // One entry per cell by cell index. The span may be shorter than the row and entries may be
    // null; draw_cell then lays the text out itself.
    std::span<const SharedLineLayout> lines;
    std::span<const Pt> row_heights;  // may be empty: then spanning cells take only their own row height
    BorderModel model;
    // The whole row, kept so that a cell can find the one to its left when a shared line has to be
    // restored.
    const TableRowData& cells;
};

// In the collapsed models a later cell's background covers part of the line its left neighbour painted: the
// neighbour's right line is painted again at this cell's left edge, and this cell's top and bottom lines over it
// where they are wider.
void repaint_left_neighbour_line(Canvas& canvas, const RowContext& row, std::uint32_t start, const Rect& box,
                                 const Rect& border_box, const std::array<Pt, 4>& painted,
                                 const std::array<core::Color, 4>& colors, const std::array<std::uint8_t, 4>& styles) {
    // A cell in the first column has no left neighbour, and this return also keeps start - 1 below
    // from wrapping around.
    if (start == 0) return;
    const std::uint32_t C = std::max<std::uint32_t>(std::uint32_t(row.widths.size()), 1);
    std::uint32_t column = 0;
    const TableCellData* neighbour = nullptr;
    std::uint32_t n_start = 0, n_span = 1;
    // Walks the row with the same span rules as draw_table_rows to find the cell covering column
    // start - 1. With spans 2, 1, 1 and start 2, the first cell covers columns 0 and 1 and is the
    // match.
    for (const TableCellData& cell : row.cells) {
        const std::uint32_t left = column < C ? C - column : 0;
        // A span of 0 counts as 1 and a span past the grid is cut to the columns left: in 4
        // columns, a span of 5 at column 2 becomes 2.
        const std::uint32_t span = std::min(std::max<std::uint32_t>(cell.col_span, 1), std::max<std::uint32_t>(left, 1));
        if (column <= start - 1 && start - 1 < column + span) {
            neighbour = &cell, n_start = column, n_span = span;
            break;
        }
        // Saturates instead of wrapping, so an extreme span cannot send the walk back to low
        // columns.
        column = column > UINT32_MAX - span ? UINT32_MAX : column + span;
        if (column > start - 1) break;
    }
    if (neighbour == nullptr) return;
    // The neighbour's lines are resolved again with its own start and span, so the repainted line
    // has the width, colour and style it had when that cell was drawn.
    const CollapsedCellBorders n =
        cell_collapsed_border_widths(row.table, row.row_index, n_start, n_span, row.widths, *neighbour);
    const Pt W = n.widths[1];
    if (W <= Pt{} || n.styles[1] == kBorderStyleNone || n.styles[1] == kBorderStyleHidden) return;
    // The strip covers exactly the neighbour's right line. In the centred model a 2 point line
    // starts 1 point left of the box, and its height grows by half the neighbour's top and bottom
    // lines. In the whole model it starts at the box edge.
    const Rect strip = row.model == BorderModel::CollapsedCentred
                           ? Rect{pt_sub(box.x, half_border_width(W)), pt_sub(box.y, half_border_width(n.widths[0])), W,
                                  pt_add(pt_add(box.height, half_border_width(n.widths[0])), half_border_width(n.widths[2]))}
                           : Rect{box.x, box.y, W, pt_add(box.height, n.widths[2])};
    const std::uint8_t st = n.styles[1] <= 7 ? n.styles[1] : 0;
    // The line is drawn as the left side of a strip of its own width, with the other three widths
    // zero. Repeating colour and style on all sides lets a solid line pass the uniform test.
    paint_cell_borders(canvas, strip, {Pt{}, Pt{}, Pt{}, W}, {n.colors[1], n.colors[1], n.colors[1], n.colors[1]},
                       {1.0f, 1.0f, 1.0f, 1.0f}, {st, st, st, st}, false);
    const SideWidths w{painted[0], painted[1], painted[2], painted[3]};
    for (std::uint8_t side : {std::uint8_t(0), std::uint8_t(2)}) {
        // Only strictly wider lines go back on top. With a 1 point neighbour line, a 2 point top
        // line is repainted and a 1 point bottom line is not.
        if (!(W < painted[side])) continue;
        const BorderStyle style = border_style_from_code(styles[side]);
        paint_borders_general(canvas, side, border_box, w, BorderSide{colors[side], 1.0f, side, style}, style,
                              HorizontalSides{}, std::nullopt);
    }
}

// Text lines of a cell: aligned per line, the first line at the larger of the text top and the content top.
void draw_cell_text(Canvas& canvas, const TableCellData& cell, const LineLayout& lines, const Rect& content,
                    Pt text_top, bool quarter_lift) {
    // The style is dereferenced without a test, so a cell must have a text style by the time it is
    // drawn.
    const core::TextStyle& style = *cell.text_style;
    canvas.set_fill_color(style.color);
    canvas.set_font_size(style.font_size);
    const font::FontRegistry* registry = cell.font_registry.get();
    // Distance from the top of a line box to its baseline, the same for all lines of the cell
    // because they share one style and line height.
    Pt b = baseline_in_line_box(style, registry, cell.line_height);
    // Cells that meet the table text metrics test sit 0.375 points higher. The lift below takes
    // off another 0.25, so both together raise the baseline by 0.625 points.
    if (table_cell_text_metrics(style, registry, cell.line_height)) b = pt_sub(b, pt_from_milli(375));
    if (quarter_lift) b = pt_sub(b, pt_from_milli(250));
    // Text taller than its box runs out at the bottom, not the top: centring 14 points of text in
    // 10 gives a start 2 points above the content box, which is moved back to its top.
    Pt y = std::max(text_top, content.y);
    // Shadows, and lines holding right-to-left text, are drawn by the paragraph painter from one paragraph text in
    // the cell's style, made when a line first needs it.
    std::optional<ParagraphText> paragraph_text;
    auto paragraph = [&]() -> const ParagraphText& {
        if (!paragraph_text) paragraph_text = ParagraphText::make(std::string(), style, cell.font_registry);
        return *paragraph_text;
    };
    const bool decorated = has_decoration_lines(style);
    for (const LineRecord& line : lines) {
        // Capping the width at the content width keeps the slack for alignment from going negative
        // when a line is too wide.
        const Pt w = std::min(line.width, content.width);
        // Centred lines take the extra thousandth of an odd slack on the left, as paragraph lines do.
        const Pt offset = text_run_geometry(cell.h_align, content.width, w);
        const Pt baseline = pt_add(y, b);
        const Pt x = pt_add(content.x, offset);
        // The painters below are given a y one font size above the baseline, not the baseline
        // itself.
        const Pt draw_y = pt_sub(baseline, style.font_size);
        // Decoration lines run on past the last letter's spacing, as they do in paragraphs.
        const Pt extent = decorated ? std::max(pt_add(w, style.letter_spacing), Pt{}) : w;
        // Shadows under the overline and underline, these under the text, the line-through over it.
        if (!style.text_shadow.empty())
            draw_text_shadows(ShadowedText{paragraph(), Pt{}}, canvas, x, draw_y, line.text, extent);
        const LayoutTextFonts fonts(registry);
        draw_text_decorations(canvas, style, fonts.if_any(), x, draw_y, extent, line.text, DecorationPhase::BeforeText);
        // A compiled flow program may re-fit this line: it records the content box's left edge and width, before
        // alignment, with the line's clamped and natural widths.
        record_compiled_text_constraint(canvas, content.x, content.width, w, line.width, style.letter_spacing,
                                        style.word_spacing, style.from_computed_style, cell.h_align);
        // Lines on the bidi path are drawn by the paragraph painter in visual order; the others go
        // through the cell's own inline drawing. Both start at the same x and draw_y, so the
        // decorations fit either.
        if (line_takes_bidi_path(style, line.text))
            draw_line_in_visual_order(paragraph(), canvas, x, draw_y, line.text);
        else
            draw_cell_inline_content(cell, canvas, x, draw_y, line.text);
        draw_text_decorations(canvas, style, fonts.if_any(), x, draw_y, extent, line.text, DecorationPhase::AfterText);
        // Advances by the fixed line height whatever the line holds, which matches the text height
        // draw_cell used for vertical alignment.
        y = pt_add(y, cell.line_height);
    }
}

// Paints one cell from back to front: background, inset shadow, borders, the left neighbour's
// restored line, then nested content or text. Later steps cover earlier ones, so the order must
// hold.
void draw_cell(Canvas& canvas, const RowContext& row, const TableCellData& cell, std::size_t cell_index,
               std::uint32_t start, std::uint32_t span, const Rect& box) {
    const TableFlowable& t = row.table;
    const Pt em = cell.text_style->font_size;
    // inset is the room the borders take from the content, painted is the width actually drawn.
    // They differ for hidden borders and in the collapsed models, so keep them apart.
    std::array<Pt, 4> pad{}, inset{}, painted{};
    // All four paddings resolve against the box width, top and bottom included.
    for (int i = 0; i < 4; ++i) pad[i] = core::resolve_length(cell.padding()[i], box.width, em, cell.root_font_size);
    std::array<core::Color, 4> colors = cell.border_colors();
    std::array<float, 4> alphas = cell.border_alphas();
    std::array<std::uint8_t, 4> styles = cell.border_styles();
    if (row.model == BorderModel::Separated) {
        for (int i = 0; i < 4; ++i)
            inset[i] = painted[i] = core::resolve_length(cell.border_widths()[i], box.width, em, cell.root_font_size);
    } else {
        // Shared edges are settled by the helper, which gives the widths, colours and styles to
        // draw. These lines are painted opaque, so the cell's own alphas are replaced by 1.
        const CollapsedCellBorders r = cell_collapsed_border_widths(t, row.row_index, start, span, row.widths, cell);
        painted = r.widths;
        colors = r.colors;
        styles = r.styles;
        alphas = {1.0f, 1.0f, 1.0f, 1.0f};
        inset = cell_border_insets(t, row.row_index, start, span, row.widths, r.widths);
    }
    // Hidden and none borders paint nothing but may still take room.
    for (int i = 0; i < 4; ++i)
        if (styles[i] == kBorderStyleNone || styles[i] == kBorderStyleHidden) painted[i] = Pt{};
    // Only separated borders can hide an empty cell. The return drops its background and borders
    // too, but draw_table_rows still writes its tag and moves past its width.
    const bool empty_hidden = t.separate_borders && !cell.empty_cells && !cell.content && cell.text.empty();
    if (empty_hidden) return;
    // Without this flag the cell loses its box and also its plain text further down; nested
    // content is still drawn.
    if (cell.paints_box) {
        if (cell.background) {
            Rect fill = box;
            if (row.model != BorderModel::Separated) {
                // The first value is the line width at the left edge and the second the one at the
                // top, as their use on x and y below shows.
                const std::array<Pt, 2> adj = adjacent_cell_border_widths(t, row.row_index, start, span, row.widths);
                if (row.model == BorderModel::CollapsedWhole) {
                    // Lines of the cells to the left and above lie inside this box, so the fill
                    // starts after them: with a 1 point line at the left, a box 100 wide is filled
                    // from 1 point in, 99 wide.
                    fill = Rect{pt_add(box.x, adj[0]), pt_add(box.y, adj[1]), pt_sub(box.width, adj[0]),
                                pt_sub(box.height, adj[1])};
                } else {
                    // The fill is trimmed by half a line at top and bottom but not at the sides,
                    // so it covers half of the left neighbour's line. The first drawn row has no
                    // row above and uses its own top line.
                    const Pt u = half_border_width(row.row_index == 0 ? painted[0] : adj[1]);
                    fill = Rect{box.x, pt_add(box.y, u), box.width,
                                pt_sub(pt_sub(box.height, u), half_border_width(painted[2]))};
                }
            }
            canvas.set_fill_color(*cell.background);
            canvas.fill_rect(fill.x, fill.y, fill.width, fill.height);
        }
        // The cell's inset shadow: the layered band inside the cell rectangle (rectangle fills only).
        if (const core::BoxShadow* shadow = cell.box_shadow.get(); shadow && shadow->inset && shadow->color.alpha > 0.0f) {
            // Shadow lengths use the cell's font sizes. The vertical offset resolves against the
            // box height, the others against its width.
            auto len = [&](const core::CssLength& l, Pt reference) {
                return core::resolve_length(l, reference, em, cell.root_font_size);
            };
            // The clip keeps the shadow layers inside the cell, and the restore must come before
            // the borders, which may reach outside the box.
            canvas.save_state();
            canvas.clip_rect(box.x, box.y, box.width, box.height);
            box_shadow_blur_layers(canvas, box.x, box.y, box.width, box.height, len(shadow->offset_x, box.width),
                                   len(shadow->offset_y, box.height), pt_max(len(shadow->spread, box.width), Pt{}),
                                   pt_max(len(shadow->blur, box.width), Pt{}), shadow->color.color,
                                   std::min(shadow->color.alpha, 1.0f));
            canvas.restore_state();
        }
        if (painted[0] > Pt{} || painted[1] > Pt{} || painted[2] > Pt{} || painted[3] > Pt{}) {
            // The separated model paints within the box itself; the collapsed models enlarge the
            // rectangle so that the lines fall on or beyond its edges.
            Rect border_box = box;
            const Pt T = painted[0], R = painted[1], B = painted[2], L = painted[3];
            if (row.model == BorderModel::CollapsedWhole)
                border_box = Rect{box.x, box.y, pt_add(box.width, R), pt_add(box.height, B)};
            if (row.model == BorderModel::CollapsedCentred)
                border_box = Rect{pt_sub(box.x, half_border_width(L)), pt_sub(box.y, half_border_width(T)),
                                  pt_add(pt_add(box.width, half_border_width(L)), half_border_width(R)),
                                  pt_add(pt_add(box.height, half_border_width(T)), half_border_width(B))};
            // Style codes above 7 are mapped to 0 before they reach the border painters.
            std::array<std::uint8_t, 4> codes = styles;
            for (auto& c : codes) c = c <= 7 ? c : 0;
            paint_cell_borders(canvas, border_box, painted, colors, alphas, codes,
                               row.model == BorderModel::Separated);
            if (row.model == BorderModel::CollapsedCentred) {
                // Lines wider than both side lines are painted once more over the corners.
                const Pt m = std::max(R, L);
                const SideWidths w{T, R, B, L};
                // Side-by-side painting ends with the left and right lines, which then cover the
                // corners. With side lines of 1 and 2 points, a 3 point top line is painted again
                // and a 2 point one is not.
                for (std::uint8_t side : {std::uint8_t(0), std::uint8_t(2)}) {
                    if (!(m < painted[side])) continue;
                    const BorderStyle style = border_style_from_code(codes[side]);
                    paint_borders_general(canvas, side, border_box, w, BorderSide{colors[side], 1.0f, side, style},
                                          style, HorizontalSides{}, std::nullopt);
                }
            }
        }
        // Kept outside the test for painted borders, because a cell without lines of its own can
        // still have covered its neighbour's line with its background.
        if (row.model != BorderModel::Separated) {
            Rect border_box = row.model == BorderModel::CollapsedWhole
                                  ? Rect{box.x, box.y, pt_add(box.width, painted[1]), pt_add(box.height, painted[2])}
                                  : Rect{pt_sub(box.x, half_border_width(painted[3])),
                                         pt_sub(box.y, half_border_width(painted[0])),
                                         pt_add(pt_add(box.width, half_border_width(painted[3])),
                                                half_border_width(painted[1])),
                                         pt_add(pt_add(box.height, half_border_width(painted[0])),
                                                half_border_width(painted[2]))};
            std::array<std::uint8_t, 4> codes = styles;
            for (auto& c : codes) c = c <= 7 ? c : 0;
            repaint_left_neighbour_line(canvas, row, start, box, border_box, painted, colors, codes);
        }
    }
    // Content box and vertical placement.
    const Rect content{pt_add(box.x, pt_add(inset[3], pad[3])), pt_add(box.y, pt_add(inset[0], pad[0])),
                       pos(pt_sub(pt_sub(box.width, pt_add(inset[3], pad[3])), pt_add(inset[1], pad[1]))),
                       pos(pt_sub(pt_sub(box.height, pt_add(inset[0], pad[0])), pt_add(inset[2], pad[2])))};
    // Measured up from the box, not from the content box, whose height is floored at zero. With a
    // box of 10 and 6 taken at each end, this lies 2 points above content.y.
    const Pt content_bottom = pt_sub(pt_add(box.y, box.height), pt_add(inset[2], pad[2]));
    using VA = InlineVerticalAlign::Kind;
    const VA va = cell.vertical_align.kind;
    // The clip follows the inner edge of the borders, so content may run into the padding but not
    // over the lines. The matching restore is at the end, so no return may be added in between.
    if (cell.overflow_clip) {
        canvas.save_state();
        canvas.clip_rect(pt_add(box.x, inset[3]), pt_add(box.y, inset[0]),
                         pos(pt_sub(pt_sub(box.width, inset[3]), inset[1])),
                         pos(pt_sub(pt_sub(box.height, inset[0]), inset[2])));
    }
    if (cell.content) {
        // The content is wrapped at the final width before it is drawn, and its height is limited
        // to the room available.
        const Pt h = pos(std::min(cell.content->wrap(content.width, content.height).height, content.height));
        Pt y = content.y;
        // Nested content with baseline alignment is centred like middle, whereas baseline text
        // further down stays at the top of the content box.
        if (va == VA::Baseline || va == VA::BaselineShift || va == VA::Middle)
            y = pt_add(content.y, half(pt_sub(content.height, h)));
        else if (va == VA::TextBottom || va == VA::Bottom)
            y = pt_sub(content_bottom, h);
        if (cell.half_point_lift) y = pt_sub(y, pt_from_milli(500));
        cell.content->draw(canvas, content.x, y, content.width, h);
    } else if (cell.paints_box) {
        // Uses the lines from the row layout when this cell has an entry, else breaks the text now
        // at the content width.
        SharedLineLayout lines = cell_index < row.lines.size() && row.lines[cell_index]
                                     ? row.lines[cell_index]
                                     : layout_cell_lines(cell, content.width);
        const Pt text_height = pt_from_milli(Int128(cell.line_height.thousandths()) * Int128(lines->size()));
        // True when the text leaves free height in the cell; it only steers the corrections for
        // middle alignment.
        const bool has_slack = text_height < content.height;
        const bool odd = table_cell_text_metrics(*cell.text_style, cell.font_registry.get(), cell.line_height);
        Pt text_top = content.y;
        if (va == VA::TextBottom || va == VA::Bottom) {
            text_top = pt_sub(content_bottom, text_height);
        } else if (va == VA::Middle) {
            // Starts at zero. Centred collapsed tables push the text down 0.5 points, except for
            // cells with the table text metrics that have slack or do not wrap. Tables with row
            // spacing raise tight no-wrap text by 0.25 points.
            Pt bias;
            if (row.model == BorderModel::CollapsedCentred) {
                if (!(odd && (has_slack || cell.no_wrap))) bias = pt_from_milli(500);
            } else if (row.spacing_v > Pt{} && cell.no_wrap && !has_slack) {
                bias = pt_from_milli(-250);
            }
            // Example: a content height of 20 and 12 points of text leave 8, so the text starts 4
            // points down, or 4.5 with the 0.5 point bias.
            text_top = pt_add(pt_add(content.y, half(pt_sub(content.height, text_height))), bias);
        }
        const bool lift = row.model != BorderModel::Separated && cell.no_wrap &&
                          (va == VA::Baseline || va == VA::BaselineShift || va == VA::Top);
        // An empty cell may be laid out as one empty line; it is skipped so that no colour, font
        // or decoration commands are written for it.
        if (!lines->empty() && !(lines->size() == 1 && lines->front().text.empty()))
            draw_cell_text(canvas, cell, *lines, content, text_top, lift);
    }
    if (cell.overflow_clip) canvas.restore_state();
}

// The row's cells, placed over the grid columns (right to left for rtl tables), each with its tags and markers.
void draw_table_rows(Canvas& canvas, const TableFlowable& t, Pt grid_x, Pt row_y, std::span<const Pt> widths,
                     Pt spacing_h, const TableRowData& cells, Pt row_height, std::size_t row_index,
                     std::span<const SharedLineLayout> lines, std::span<const Pt> row_heights, Pt spacing_v) {
    const TableModel& m = t.model();
    // Judged by the first cell alone. Such a row gets no TR tag and no cell tags, but its cells
    // still go through the drawing loop.
    const bool placeholder_row = !cells.empty() && cells.front().row_collapsed;
    const bool tagged = !t.structure_role.view().empty();
    bool row_tag = false;
    if (tagged && !placeholder_row) {
        canvas.begin_tag("TR", std::nullopt, std::nullopt, t.table_id, std::nullopt, true);
        set_last_tag_semantics(canvas, copy_semantics_for_group(first_semantics(cells), true));
        row_tag = true;
    }
    const std::uint32_t C = std::max<std::uint32_t>(std::uint32_t(widths.size()), 1);
    // Columns beyond the end of the collapsed list count as visible, so the list may be shorter
    // than the grid.
    auto visible = [&](std::uint32_t j) { return !(j < m.collapsed_columns.size() && m.collapsed_columns[j]); };
    Pt content_width;
    std::int64_t visible_count = 0;
    for (std::uint32_t j = 0; j < C; ++j)
        if (visible(j)) {
            ++visible_count;
            if (j < widths.size()) content_width = pt_add(content_width, widths[j]);
        }
    // Only gaps between visible columns count: widths 50, 0 and 40 with the middle column
    // collapsed and a spacing of 2 give 92.
    content_width = pt_add(content_width, times(spacing_h, std::max<std::int64_t>(visible_count - 1, 0)));
    const RowContext row{t, widths, spacing_h, spacing_v, row_index, lines, row_heights, border_model(t), cells};
    std::uint32_t column = 0;
    // x is the leading edge of the next cell. It starts one spacing in from the left, or for rtl
    // tables at the right end of the columns, and then moves left.
    Pt x = pt_add(grid_x, spacing_h);
    if (t.rtl) x = pt_add(x, content_width);
    const std::size_t header_count = t.include_header ? m.header_rows.size() : 0;
    for (std::size_t ci = 0; ci < cells.size(); ++ci) {
        const TableCellData& cell = cells[ci];
        const std::uint32_t start = column;
        // Falls back to 1 past the end of the grid so that the span is never 0. Such a cell then
        // covers no column and is dropped by the width test below.
        const std::uint32_t remaining = start < C ? C - start : 1;
        const std::uint32_t span = std::min(std::max<std::uint32_t>(cell.col_span, 1), remaining);
        column = start > UINT32_MAX - span ? UINT32_MAX : start + span;
        const std::uint32_t end = std::min(column, C);
        std::uint32_t vis = 0;
        Pt width;
        for (std::uint32_t j = start; j < end; ++j) {
            vis += visible(j);
            if (j < widths.size()) width = pt_add(width, widths[j]);
        }
        // A spanning cell also takes in the gaps it bridges: two visible columns of 50 and 60 with
        // a spacing of 2 make a box 112 wide.
        if (vis >= 2) width = pt_add(width, times(spacing_h, vis - 1));
        // Cells with no visible width are dropped without moving x, though their columns have
        // already been counted.
        if (width <= Pt{} || vis == 0) continue;
        const Pt step = pt_add(width, spacing_h);
        // A skipped cell draws nothing but keeps its place, so the cells after it stay in their
        // columns.
        if (cell.skip) {
            x = t.rtl ? pt_sub(x, step) : pt_add(x, step);
            continue;
        }
        Pt height = row_height;
        std::uint32_t logical_span = 1;
        if (cell.row_span > 1 && row_index < row_heights.size()) {
            // The box height is the sum of the spanned rows plus the spacing between them, cut off
            // at the last known row. Rows of 10 and 12 with a spacing of 2 give 24.
            const std::size_t last = std::min<std::size_t>(row_index + cell.row_span, row_heights.size());
            height = Pt{};
            for (std::size_t r = row_index; r < last; ++r) height = pt_add(height, row_heights[r]);
            height = pt_add(height, times(spacing_v, std::int64_t(last - row_index) - 1));
            const std::size_t B = t.body_rows.end > t.body_rows.start ? t.body_rows.end - t.body_rows.start : 0;
            // The row span written to the tag ends with its own section. With 1 header row and 3
            // body rows, a span of 5 at row 2 stops at row 4 and counts 2.
            const std::size_t bound = row_index < header_count ? header_count
                                      : row_index < header_count + B ? header_count + B
                                                                     : row_heights.size();
            const std::size_t stop = std::min({row_index + cell.row_span, bound, row_heights.size()});
            std::uint32_t counted = 0;
            // Rows without height are left out of the tagged span, as they are not drawn; the
            // result is still at least 1.
            for (std::size_t r = row_index; r < stop; ++r) counted += row_heights[r] > Pt{};
            logical_span = std::max<std::uint32_t>(counted, 1);
        }
        const Rect box{t.rtl ? pt_sub(x, width) : x, row_y, width, height};
        const bool scope = cell.owner_id.has_value();
        // The begin and end markers must stay paired around everything the cell writes, its tag
        // included.
        if (scope) {
            canvas.meta("__qw_diag_scope_begin", "table-cell");
            canvas.meta_value("qw.owner.source_id", cell.owner_id->str());
            canvas.mark_bbox(box);
        }
        const bool cell_tag = !cell.structure_role.view().empty() && !placeholder_row;
        if (cell_tag) {
            // The column index is stored in 16 bits, so columns from 65536 on are tagged without
            // one.
            canvas.begin_tag(cell.structure_role.view(), std::nullopt, cell.scope.to_optional(), t.table_id,
                             start < 65536 ? std::optional<std::uint16_t>(std::uint16_t(start)) : std::nullopt,
                             false);
            if (auto* tag = std::get_if<core::cmd::BeginTag>(&canvas.commands().back())) {
                // The tag carries the number of visible columns rather than the declared span, so
                // it matches what is drawn.
                tag->column_span = vis;
                tag->row_span = logical_span;
                tag->table_semantics = cell.semantics;
            }
        }
        draw_cell(canvas, row, cell, ci, start, span, box);
        if (cell_tag) canvas.end_tag();
        if (scope) canvas.meta("__qw_diag_scope_end", "table-cell");
        x = t.rtl ? pt_sub(x, step) : pt_add(x, step);
    }
    if (row_tag) canvas.end_tag();
}

}  // namespace

// Draws one fragment from top to bottom: header, body, footer, then the outer ring. A cursor for
// the y position and the row counter k run through all three sections, so rows must be drawn in
// this order.
void TableFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    const TableModel& m = model();
    const bool tagged = !structure_role.view().empty();
    if (tagged) {
        canvas.begin_tag(structure_role.view(), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                         true);
        set_last_tag_semantics(canvas, semantics);
    }
    const FragmentFrame f = fragment_frame(*this, avail_w);
    std::vector<Pt> widths, heights;
    // With a cached frame the widths come from the cache and heights stays empty; draw_one then
    // reads the row heights and lines from the cache as well.
    if (f.cache) {
        widths = f.cache->column_widths;
    } else {
        widths = *fragment_column_widths(*this, f);
        heights = layout_table_rows(*this, widths, f.spacing_v);
    }
    const BorderModel model_kind = border_model(*this);
    std::array<Pt, 4> ob{};
    // Left at zero in the other models, so the half-width shifts of x0 and the cursor vanish
    // there.
    if (model_kind == BorderModel::CollapsedCentred) ob = table_outer_border_widths(*this, widths);
    const Pt x0 = pt_add(x, half_border_width(ob[3]));
    if (table_debug_enabled()) {
        std::string cols;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%s%.3f", i ? "," : "", double(core::pt_to_f32(widths[i])));
            cols += buf;
        }
        std::fprintf(stderr,
                     "[table.debug.draw] id=%u data_ptr=%p cols=%u avail_width_pt=%.3f col_widths_pt=[%s] "
                     "body_rows=%u include_header=%s x_pt=%.3f y_pt=%.3f\n",
                     table_id, static_cast<const void*>(&m), f.columns, double(core::pt_to_f32(avail_w)),
                     cols.c_str(), body_rows.end > body_rows.start ? body_rows.end - body_rows.start : 0u,
                     include_header ? "true" : "false", double(core::pt_to_f32(x)), double(core::pt_to_f32(y)));
    }
    // The top spacing and half the outer line are added only if something is visible, so a table
    // without visible cells starts and ends at y.
    Pt cursor = table_has_visible_cells(*this) ? pt_add(pt_add(y, f.spacing_v), half_border_width(ob[0])) : y;
    // Counts the drawn rows across header, body and footer. It indexes heights, serves as the
    // cells' row index and sets the shading stripes.
    std::size_t k = 0;
    // The ranges are cut to the model's rows so that the loops below cannot read past the end.
    const std::size_t body_end = std::min<std::size_t>(body_rows.end, m.rows.size());
    const std::size_t footer_end = std::min<std::size_t>(footer_rows.end, m.rows.size());
    auto any_real = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            if (is_real_row(m.rows[i])) return true;
        return false;
    };
    // Later real rows after a header row / a body row decide whether spacing follows.
    std::vector<bool> later_header(m.header_rows.size() + 1, false);
    for (std::size_t i = m.header_rows.size(); i-- > 0;)
        later_header[i] = later_header[i + 1] || is_real_row(m.header_rows[i]);
    const bool footer_real = include_footer && any_real(footer_rows.start, footer_end);
    const bool body_real = any_real(body_rows.start, body_end);
    std::size_t next_real_body = body_end;  // recomputed as rows are drawn
    // Draws a row at the cursor and moves the cursor and k on. The cache index is passed apart
    // from k because k counts from the fragment's first row, while the cache is indexed over the
    // whole table.
    auto draw_one = [&](const TableRowData& cells, std::size_t cache_index, bool has_later_real, double shade) {
        Pt height;
        std::vector<SharedLineLayout> own_lines;
        std::span<const SharedLineLayout> lines;
        if (f.cache && cache_index < f.cache->row_heights.size()) {
            height = f.cache->row_heights[cache_index];
            lines = f.cache->cell_lines[cache_index];
        } else {
            RowDrawLayout laid = layout_table_cells_for_draw(*this, k, cells, widths);
            height = k < heights.size() ? heights[k] : laid.height;
            // The lines are moved into a local that lives until the row is drawn, since the span
            // only points at them.
            own_lines = std::move(laid.cell_lines);
            lines = own_lines;
        }
        // A row without height draws nothing and adds no spacing, but k still advances so that
        // heights stays aligned with the rows.
        if (height <= Pt{}) {
            ++k;
            return;
        }
        // The shade spans the whole table width, not just the cells, and goes down first so that
        // cell backgrounds cover it.
        if (shade > 0) {
            canvas.set_fill_color(core::Color{float(shade), float(shade), float(shade)});
            canvas.fill_rect(x, cursor, avail_w, height);
        }
        draw_table_rows(canvas, *this, x0, cursor, widths, f.spacing_h, cells, height, k, lines, heights, f.spacing_v);
        cursor = pt_add(cursor, height);
        // Spacing follows a real row only if another one comes later, so there is no gap after the
        // last row of the fragment.
        if (is_real_row(cells) && has_later_real) cursor = pt_add(cursor, f.spacing_v);
        ++k;
    };
    if (include_header && !m.header_rows.empty()) {
        // A repeated header in a table with semantics is wrapped as an artifact, so that its
        // content does not count twice in the document structure.
        const bool artifact = semantics && !header_is_original;
        if (artifact) canvas.push(core::cmd::BeginArtifact{});
        if (tagged) {
            canvas.begin_tag("THead", std::nullopt, std::nullopt, table_id, std::nullopt, true);
            // Uses the first header row that has a record. If none has one, s stays null and so
            // does the group's record.
            SharedTableSemanticNode s;
            for (const TableRowData& row : m.header_rows)
                if ((s = first_semantics(row))) break;
            set_last_tag_semantics(canvas, copy_semantics_for_group(s, false));
        }
        for (std::size_t i = 0; i < m.header_rows.size(); ++i)
            draw_one(m.header_rows[i], i, later_header[i + 1] || body_real || footer_real, row_shading ? 0.9 : 0);
        if (tagged) canvas.end_tag();
        if (artifact) canvas.push(core::cmd::EndMarkedContent{});
    }
    // Body and footer rows follow the header rows in the cache, so this is the offset from a model
    // row index to a cache index.
    const std::size_t header_count = f.cache ? f.cache->header_count : m.header_rows.size();
    bool group_pending = true, tbody_open = false;
    for (std::size_t i = body_rows.start; i < body_end; ++i) {
        const TableRowData& cells = m.rows[i];
        // The flag is remembered even when the row that starts the group is not a real one; the
        // TBody tag then opens at the next real row.
        if (!cells.empty() && cells.front().first_row_in_group) group_pending = true;
        // A result is kept until its row is reached. With real rows 0 and 3, the search at row 0
        // finds 3, rows 1 and 2 reuse it, and row 3 searches again.
        if (next_real_body <= i || next_real_body == body_end) {
            next_real_body = body_end;
            for (std::size_t j = i + 1; j < body_end; ++j)
                if (is_real_row(m.rows[j])) {
                    next_real_body = j;
                    break;
                }
        }
        if (tagged && group_pending && is_real_row(cells)) {
            // Body groups are siblings, so the open one is closed before the next starts; the last
            // is closed after the loop.
            if (tbody_open) canvas.end_tag();
            canvas.begin_tag("TBody", std::nullopt, std::nullopt, table_id, std::nullopt, true);
            set_last_tag_semantics(canvas, copy_semantics_for_group(first_semantics(cells), false));
            group_pending = false;
            tbody_open = true;
        }
        // Markers are written before the row and outside its TR tag, also for rows that turn out
        // to have no height.
        if (i < m.row_markers.size())
            for (const auto& [key, value] : m.row_markers[i]) canvas.meta(key, value);
        // The stripes follow k, not the body index: after one header row the first body row has k
        // = 1 and stays unshaded, and the next is shaded.
        draw_one(cells, header_count + i, next_real_body < body_end || footer_real,
                 row_shading && k % 2 == 0 ? 0.95 : 0);
    }
    if (tbody_open) canvas.end_tag();
    if (include_footer && footer_rows.start < footer_rows.end) {
        const bool artifact = semantics && !footer_is_original;
        if (artifact) canvas.push(core::cmd::BeginArtifact{});
        if (tagged) {
            canvas.begin_tag("TFoot", std::nullopt, std::nullopt, table_id, std::nullopt, true);
            SharedTableSemanticNode s;
            for (std::size_t i = footer_rows.start; i < footer_end && !s; ++i) s = first_semantics(m.rows[i]);
            set_last_tag_semantics(canvas, copy_semantics_for_group(s, false));
        }
        for (std::size_t i = footer_rows.start; i < footer_end; ++i) {
            // A footer repeated on an earlier page is a copy: its rows' values count where the table ends.
            if (i < m.row_markers.size() && footer_is_original)
                for (const auto& [key, value] : m.row_markers[i]) canvas.meta(key, value);
            // Only footer rows can follow here, so the spacing depends on the remaining footer
            // rows alone.
            draw_one(m.rows[i], header_count + i, any_real(i + 1, footer_end), row_shading && k % 2 == 0 ? 0.95 : 0);
        }
        // The tag closes before the artifact because it was opened inside it; swapping the two
        // would break the nesting.
        if (tagged) canvas.end_tag();
        if (artifact) canvas.push(core::cmd::EndMarkedContent{});
    }
    if (model_kind == BorderModel::CollapsedCentred) {
        std::array<Pt, 4> own{}, widest{};
        for (int s = 0; s < 4; ++s)
            own[s] = core::resolve_length(border_widths()[s], avail_w, font_size, root_font_size);
        // Collects the widest border any cell declares on each side, wherever the cell stands in
        // the table.
        auto scan = [&](const TableRowData& row) {
            for (const TableCellData& cell : row)
                for (int s = 0; s < 4; ++s)
                    widest[s] = std::max(widest[s], core::resolve_length(cell.border_widths()[s], avail_w,
                                                                         cell.text_style->font_size,
                                                                         cell.root_font_size));
        };
        for (const TableRowData& row : m.header_rows) scan(row);
        for (std::size_t i = body_rows.start; i < body_end; ++i) scan(m.rows[i]);
        if (include_footer)
            for (std::size_t i = footer_rows.start; i < footer_end; ++i) scan(m.rows[i]);
        std::array<Pt, 4> paint{};
        bool any = false;
        for (int s = 0; s < 4; ++s) {
            // The table's own line is drawn only where it set the outer width and is strictly
            // wider than every cell's. With 2 points against 1 it is painted; at 2 against 2 the
            // cells' lines stand.
            if (ob[s] == own[s] && widest[s] < own[s]) paint[s] = ob[s];
            any = any || paint[s] > Pt{};
        }
        if (any) {
            std::array<std::uint8_t, 4> st = border_styles();
            // The ring replaces code 6 by 5 and 7 by 4, and codes above 7 by 0; the rest pass
            // unchanged.
            for (auto& c : st) c = c == 6 ? 5 : c == 7 ? 4 : c <= 7 ? c : 0;
            // The cursor now stands below the last row, so the ring reaches from the top of the
            // table to half a bottom line past that point.
            const Pt h = pos(pt_add(pt_sub(cursor, y), half_border_width(ob[2])));
            paint_cell_borders(canvas, Rect{x, y, avail_w, h}, paint, border_colors(), {1.0f, 1.0f, 1.0f, 1.0f}, st,
                               false);
        }
    }
    // Closed last, so the ring also falls inside the table's tag.
    if (tagged) canvas.end_tag();
}

}  // namespace quirewell::flowable
