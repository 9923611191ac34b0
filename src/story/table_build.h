#pragma once
// HTML table building: one table element (a `table`, or an element displayed as a table) turned into a
// TableFlowable over a new TableModel: row groups sorted into header, body and footer rows, cells placed on the
// grid with column and row spans (placeholders standing for cells spanning down), styles of groups, rows and
// cells computed (with small per-group caches when no selector can tell sibling rows or cells apart), cell text
// or nested content, and the per-column records of col and colgroup elements.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "flowable/table_flowable.h"
#include "html_dom/dom.h"
#include "story/element_styler.h"
#include "story/table_headers.h"
#include "style/computed_cascade.h"
#include "style/stylesheet.h"

namespace quirewell::story {

// Converts a cell element with element children into one flowable (its children's content), or nothing, in
// which case the cell's text is used.
using CellContentConverter = std::function<flowable::FlowablePtr(
    const html_dom::DomNode& cell, const style::ElementStyle& cell_style, style::AncestorRecords& ancestors)>;

// What the builder reads besides the table; all borrowed for the call.
struct TableBuildInputs {
    const ElementStyler* styler = nullptr;        // required
    style::AncestorRecords* ancestors = nullptr;  // required; unchanged on return
    const TableSemanticMap* semantics = nullptr;
    flowable::SharedFontRegistry fonts;
    bool style_caches_off = false;                      // see selectors_tell_siblings_apart
    std::function<void(std::string_view)> debug_line;   // receives the "table.rows" and "table.row" records
    CellContentConverter cell_content;                  // none: every cell takes its text
    bool wrap_stray_text = false;  // text and non-table elements directly in the table become cells (CSS tables)
};

// Builds the table; never fails (elements it cannot use are skipped).
flowable::TableFlowable build_html_table_flowable(const html_dom::DomNode& table, const style::ElementStyle& style,
                                                  const TableBuildInputs& inputs);

// Whether a selector of the sheet can tell sibling rows or cells apart (structural pseudo-classes, sibling
// combinators, attribute selectors other than id and class, :has(), also inside :not(), :is() and :where()):
// the builder's style caches must then be off.
bool selectors_tell_siblings_apart(const style::Stylesheet& sheet);

// A counting attribute value (span, colspan, rowspan): trimmed, one optional leading "+", decimal digits that fit
// in 32 bits; nothing otherwise.
std::optional<std::uint32_t> parse_table_count(std::string_view value);
// The "span" attribute of a col or colgroup: 1 when missing, invalid or 0; at most 1000.
std::uint32_t span_attribute(const html_dom::DomNode& element);
// The scope of a th: "Column", "Row", "ColGroup", "RowGroup", "Both", or the lowered text; "Column" without one.
std::string scope_of(std::optional<std::string_view> value);
// The border record of a style; none when no side has a width and no side is hidden.
std::optional<flowable::BorderSpec> border_spec_from_style(const style::ComputedStyle& style);
// A width or padding that counts as zero (keywords, and lengths of 0 or less).
bool is_zero_length(const core::CssLength& length);

}  // namespace quirewell::story
