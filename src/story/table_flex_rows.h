#pragma once

// An element displayed as a table that the table model does not take (it has ::before or ::after content, or
// no table-internal children): its rows become flex rows, one item per cell, cells of automatic width sharing
// the row equally and cells of a set width keeping it; row groups become boxes tagged "THead", "TBody" or
// "TFoot", captions go above or below by caption-side, and everything sits in one box tagged "Table".

#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "flowable/flowable.h"
#include "html_dom/dom.h"
#include "story/story.h"
#include "style/computed_cascade.h"

namespace quirewell::story {

// What the conversion needs from the element walk.
struct TableFlexRowHooks {
    // The style of an element child with `parent` as its parent style; nothing when it gets none.
    std::function<std::optional<style::ElementStyle>(const html_dom::DomNode&, const style::ElementStyle& parent)>
        style_of;
    // The element walk over a child with `parent` as its parent style (its counters, generated content and
    // wrappers included).
    std::function<std::vector<StoryItem>(const html_dom::DomNode&, const style::ElementStyle& parent)> convert;
    // Entering an element the walk does not convert itself (a row, row group, column or caption): its counter
    // properties apply and it becomes the nearest ancestor of what is styled next. Returns what `leave` undoes.
    std::function<std::vector<std::string>(const html_dom::DomNode&, const style::ElementStyle&)> enter;
    std::function<void(const std::vector<std::string>&)> leave;
    // The inline items of a text child with `parent` as its parent style.
    std::function<std::vector<StoryItem>(std::string_view, const style::ElementStyle& parent)> text;
    // A run of content outside the table parts (text, inline elements, generated content) as the lines of one
    // anonymous cell: spaces at its edges dropped, its inline items in lines of `parent`; nothing when only
    // spaces remain.
    std::function<std::vector<flowable::FlowablePtr>(std::vector<StoryItem>, const style::ElementStyle& parent)>
        anonymous_cell;
    flowable::SharedFontRegistry fonts;
};

using TableFlexCell = std::pair<const html_dom::DomNode*, style::ElementStyle>;

// One row of cells as a flex row in a box tagged "TR": a cell of automatic width has the basis 1/n of the row (n
// counting every cell) and grows unless a cell stands in a collapsed column; a cell of set width keeps it as
// its basis and does not grow. Cells at collapsed column positions are left out. Nothing without cells.
flowable::FlowablePtr convert_table_row_flex(std::vector<TableFlexCell> cells, const style::ElementStyle& row_style,
                                             const std::vector<bool>& column_collapsed, const TableFlexRowHooks& hooks);

// The table element's one block item (nothing when its box would show nothing), `before` being its converted
// ::before items and `after` converting its ::after (called once, after the children, so its counters follow
// theirs). Text, inline elements and generated content between the table parts are kept, each run of them as
// one anonymous cell's lines.
std::vector<StoryItem> convert_table_flex_rows(const html_dom::DomNode& element, const style::ElementStyle& style,
                                               std::vector<StoryItem> before,
                                               const std::function<std::vector<StoryItem>()>& after,
                                               const TableFlexRowHooks& hooks);

}  // namespace quirewell::story
