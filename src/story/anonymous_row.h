#pragma once
// Stray table cells: an element whose element children are only table cells holding plain text (optionally
// followed by inline images) gets an anonymous one-row table around them instead of a column of blocks.
#include <optional>
#include <utility>
#include <vector>

#include "html_dom/dom.h"
#include "story/element_styler.h"
#include "style/computed_cascade.h"

namespace quirewell::story {

struct AnonymousRow {
    struct Cell {
        const html_dom::DomNode* node = nullptr;
        style::ElementStyle style;
    };
    std::vector<Cell> cells;                                // in document order, at least one
    std::vector<const html_dom::DomNode*> trailing_images;  // img elements after the last cell, in order
};

// The anonymous row of `element` (styled `element_style`; `ancestors` are the records its children are styled
// under, the element's own last), or none when its children take the ordinary road: a text child with anything
// but white space, no element child, a child that is neither a table cell, an inline img nor hidden (display
// none), an image before or between cells, or a cell with an element child of its own. Hidden children are left
// out; nothing is changed (counters are the row builder's). The styles computed for children the ordinary road
// then converts are appended to `styled`, so that the walk does not compute them again.
std::optional<AnonymousRow> find_anonymous_row(const html_dom::DomNode& element, const ElementStyler& styler,
                                               const style::ElementStyle& element_style,
                                               const style::AncestorRecords& ancestors,
                                               std::vector<std::pair<const html_dom::DomNode*, style::ElementStyle>>& styled);

}  // namespace quirewell::story
