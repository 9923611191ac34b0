#pragma once
// TableFlowable: one fragment of a table over the table's shared TableModel (table_model.h). The fragment keeps
// which rows it shows and the table box's own style values; the rows, cells and column records live in the model.
//
// Wrap, split and draw lay the fragment out from the model (through the model's once-filled layout cache when the
// table is eligible); split cuts between body rows, repeating header and footer rows as the fragment says.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/css_length.h"
#include "core/geometry.h"
#include "flowable/flowable_kind.h"
#include "flowable/table_model.h"

namespace quirewell::flowable {

class TableFlowable final : public FlowableKind<TableFlowable> {
public:
    static constexpr std::string_view kTypeName = "quirewell::flowable::TableFlowable";

    // A fragment over a new model holding `rows` (body rows, then footer rows): body rows [0, n), footer rows
    // [n, n), no marker lists, break records or keep ranges (every row has none, the default record and none),
    // a fresh table id.
    explicit TableFlowable(std::vector<TableRowData> rows = {});

    // The shared model, read-only; never null.
    const TableModel& model() const { return *model_; }
    const std::shared_ptr<TableModel>& shared_model() const { return model_; }
    // table_column_count and has_row_spans of the model, worked out once per model.
    std::uint32_t columns() const;
    bool spans_rows() const;

    // Copy-on-write setters: each replaces one list of the model (cloning the model first when another fragment
    // shares it) and empties the model's layout cache.
    TableFlowable& with_header_rows(std::vector<TableRowData> rows);
    // Made exactly as long as the model's rows first (empty lists appended, surplus dropped).
    TableFlowable& with_row_markers(std::vector<RowMarkers> markers);
    TableFlowable& with_column_widths(std::vector<ColumnWidthHint> widths);
    TableFlowable& with_column_borders(std::vector<std::optional<BorderSpec>> borders);
    TableFlowable& with_column_group_borders(std::vector<std::optional<ColumnGroupBorder>> borders);
    TableFlowable& with_collapsed_columns(std::vector<bool> collapsed);
    // The builder's two replacements, resized to the model's row count (defaults appended, surplus cut); a list
    // of defaults only is kept as an empty one (a row past a list's end has the default).
    TableFlowable& with_row_breaks(std::vector<BreakProperties> breaks);
    TableFlowable& with_row_keep_ranges(std::vector<std::optional<RowRange>> ranges);

    // Sets the structure role to "Table".
    TableFlowable& set_table_role();

    // Empties the model's whole-table layout when this fragment alone holds the model (no other fragment or copy
    // can ask for it): for a parent that has drawn the table and will not place it again. The next layout fills
    // it again. A model shared with other fragments keeps it, so a table cut over many pages is laid out once.
    void release_layout_cache() const;

    // The max-content width: every line of every cell unwrapped, spanning cells shared over their columns,
    // column hints as minimums, collapsed columns left out, plus the separate model's spacing or the collapsed
    // model's outer border halves. Always present.
    OptionalPt natural_width() const override;
    // The min-content width in auto layout: the column minimums of the width pass (each cell's widest word or
    // nested min-content width, raised to width hints) with the same edges, never above natural_width; in fixed
    // layout natural_width. Always present; the containing width plays no part.
    OptionalPt min_content_width(Pt) const override;
    OptionalPt max_content_width(Pt) const override { return natural_width(); }
    // Exactly one shown row counts (a row counts unless its first cell is a collapsed-row cell).
    bool is_monolithic() const override;
    BreakProperties break_properties() const override { return table_break_properties; }

    // The available width and the fragment's height: rows, border-spacing, the collapsed border allowance and
    // one available height per forced break between the fragment's body rows (so that split cuts there).
    Size wrap(Pt avail_w, Pt avail_h) const override;
    QW_FLOWABLE_WRAP_VARIANTS_FROM_WRAP
    // Divides between body rows: forced breaks and row-span groups move the cut; absent when all fits, when
    // nothing but rows shown again would move, or when the first body row does not fit and nothing else shows.
    // A fragment of a single body row taller than the frame, shown alone, is cut inside the row instead: the
    // parts are two windows onto one rendering of it (compiled_fragment_surface_flowable.h).
    SplitResult split(Pt avail_w, Pt avail_h) const override;
    GridRowSplitResult split_grid_row(Pt avail_w, Pt avail_h) const override;
    // Draws the fragment's rows with their tags; repeated header and footer rows are artifacts.
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    QW_FLOWABLE_DRAW_VARIANTS_FROM_DRAW
    // The footnotes of nested cell content in the rows the fragment shows, in row and cell order.
    FootnoteList footnotes() const override;

    // Fragment fields, written directly by the builders. The break properties and the border are each one
    // shared record (SharedValue): fragments and the tables of one style share them, and held in place they were
    // 170 bytes of every fragment of every table, a few per level of tables nested thousands deep.
    SharedBreakProperties table_break_properties;
    core::CssLength border_spacing_h = core::CssLength::absolute(Pt{});
    core::CssLength border_spacing_v = core::CssLength::absolute(Pt{});
    // The table box's own border: widths (unresolved), colours, hidden flags and style bytes, top, right, bottom,
    // left; read through the accessors, changed through border.edit().
    SharedValue<BorderSides, &no_border_sides> border;
    const FourLengths4& border_widths() const { return border->widths; }
    const std::array<core::Color, 4>& border_colors() const { return border->colors; }
    const std::array<bool, 4>& border_hidden() const { return border->hidden; }
    const std::array<std::uint8_t, 4>& border_styles() const { return border->styles; }
    Pt font_size = Pt::from_int(12);
    Pt root_font_size = Pt::from_int(12);
    Pt specified_height;
    RowRange body_rows;
    RowRange footer_rows;
    core::SharedText structure_role;  // empty: none
    SharedTableSemanticNode semantics;
    std::uint32_t table_id = 0;
    bool include_header = true;
    // The header is not shown on this fragment, which goes on right below rows of the same table cut across
    // pages, but on the fragments after it when they begin a page.
    bool header_follows = false;
    bool repeat_header = false;
    bool include_footer = true;
    bool repeat_footer = false;
    bool row_shading = false;
    bool header_is_original = true;
    bool footer_is_original = true;
    bool separate_borders = true;
    TableLayout layout = TableLayout::Auto;
    bool rtl = false;

private:
    // The model, made unshared (cloned when another fragment holds it) with its layout cache emptied.
    TableModel& own_model();
    // A fragment of one body row taller than `avail_h`: that row rendered once at its full height on a surface,
    // cut at `avail_h`. None when a header or body row spans rows or `avail_h` is not inside the row's height.
    SplitResult split_one_row_surface(Pt avail_w, Pt avail_h) const;
    // A row (with the rows its cells span) that could never fit whole on a page, starting at or spanning over
    // body row `k`, cut below the rows before it: split_leading_rows_surface through the end of its group. None
    // when the rows ask to stay whole (break-inside: avoid on a row or its row group), when no page
    // frame is being filled, or when the rows would fit on an empty page below the repeated header.
    SplitResult split_rows_in_place(Pt avail_w, Pt avail_h, std::size_t k) const;
    // Body rows [body_rows.start, end) (with the header when shown) taller than `avail_h`: those rows rendered
    // once on a surface and cut at `avail_h`. The rest (a SlicedRowsFlowable) holds their remaining slices, each
    // below the header again when the header repeats, then a fragment of the rows after them, if any. None when a
    // header row spans rows, the first row continues a span from an earlier row, or `avail_h` is not inside their
    // height.
    SplitResult split_leading_rows_surface(Pt avail_w, Pt avail_h, std::size_t end) const;

    std::shared_ptr<TableModel> model_;
};

// A visible row of a fragment: header rows (with include_header), the body range, the footer range (with
// include_footer), ranges clamped to the model's rows. Returns the model row of visible index `i`, or null.
const TableRowData* visible_row(const TableFlowable& table, std::size_t i);
// The number of visible rows, ranges clamped.
std::size_t visible_row_count(const TableFlowable& table);

}  // namespace quirewell::flowable
