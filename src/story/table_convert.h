#pragma once
// Table element conversion: a `table` element (convert_table_tag) or an element displayed as a table with
// table-internal children (convert_table_sections) becomes one wrapper box holding the top captions, the
// TableFlowable and the bottom captions; stray cells of an element become a one-row table (convert_stray_cells).
#include <optional>
#include <vector>

#include "flowable/table_flowable.h"
#include "story/story.h"
#include "story/table_build.h"

namespace quirewell::story {

// The caption's block box with role "Caption": one paragraph of its collapsed, trimmed, transformed text, or an
// empty box; nothing when the caption would show nothing.
flowable::FlowablePtr convert_table_caption(const html_dom::DomNode& caption, const style::ComputedStyle& style,
                                            const flowable::SharedFontRegistry& fonts);

// The table's settings from its style and attributes, applied to a built table: border-collapse, spacing
// (cellspacing, or 2 px with a positive border attribute and no spacing), borders (the border attribute's bevel
// when the style sets none), font sizes, height, layout mode (fixed only with a definite width), direction.
// `html_attributes` reads border and cellspacing (the `table` tag only).
void apply_table_settings(flowable::TableFlowable& table, const html_dom::DomNode& element,
                          const style::ComputedStyle& style, bool html_attributes);

// The `table` element: captions, the table and the wrapper box. One block item.
std::vector<StoryItem> convert_table_tag(const html_dom::DomNode& element, const style::ElementStyle& style,
                                         const TableBuildInputs& inputs);

// An element displayed as table or inline-table with at least one table-internal child and no generated content;
// nothing when it has none (the caller then converts its children as rows of flex boxes). Text directly inside
// the element is wrapped in anonymous cells instead of being dropped.
std::optional<std::vector<StoryItem>> convert_table_sections(const html_dom::DomNode& element,
                                                             const style::ElementStyle& style,
                                                             const TableBuildInputs& inputs);

// The wrapped TableFlowable inside a wrapper made by the two converters above, or null.
const flowable::TableFlowable* wrapped_table(const flowable::Flowable& wrapper);

// A one-row table of `cells` (already built), its box values from the parent style, in a box of its natural
// width: the anonymous row of stray cells.
flowable::FlowablePtr make_anonymous_row_table(std::vector<flowable::TableCellData> cells,
                                               const style::ComputedStyle& parent);

// The stray cells of `parent` (its element children are only table cells with plain text, inline images and
// hidden elements) as one table row built like the rows of a table, cell borders, paddings, backgrounds and tags
// included, in a box of the table's natural width; images and hidden children are left out.
flowable::FlowablePtr convert_stray_cells(const html_dom::DomNode& parent, const style::ElementStyle& style,
                                          const TableBuildInputs& inputs);

}  // namespace quirewell::story
