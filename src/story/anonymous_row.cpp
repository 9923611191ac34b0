/*
 * Decides whether an element's children can be laid out as one anonymous table row. A first pass
 * looks only at text and node kinds, so unsuitable elements are turned away before any style is
 * computed. A second pass styles the element children in order and sorts them into cells and
 * images, giving up at the first misfit. That misfit's style is handed back through the caller's
 * list, while a successful row carries its cells' styles itself.
 */
#include "story/anonymous_row.h"

#include "core/text.h"

namespace quirewell::story {

std::optional<AnonymousRow> find_anonymous_row(const html_dom::DomNode& element, const ElementStyler& styler,
                                               const style::ElementStyle& element_style,
                                               const style::AncestorRecords& ancestors,
                                               std::vector<std::pair<const html_dom::DomNode*, style::ElementStyle>>& styled) {
    bool any_element = false;
    for (const html_dom::DomHandle& child : element.children()) {
        if (!child) continue;
        if (child->kind() == html_dom::DomNodeKind::Text && !core::trim_unicode_white_space(child->text()).empty())
            return std::nullopt;
        any_element = any_element || child->is_element();
    }
    if (!any_element) return std::nullopt;

    AnonymousRow row;
    std::size_t images_since_cell = 0;
    for (const html_dom::DomHandle& child : element.children()) {
        if (!child || !child->is_element()) continue;
        std::optional<style::ElementStyle> own = styler.style_of(*child, &element_style, ancestors);
        if (!own) return std::nullopt;
        const style::Display display = own->style->display;
        // Skipped before the image test, so a hidden img does not count as an image between cells.
        if (display == style::Display::None) continue;
        if (child->local_name() == "img" &&
            (display == style::Display::Inline || display == style::Display::InlineBlock)) {
            row.trailing_images.push_back(child.get());
            ++images_since_cell;
            continue;
        }
        // An image seen earlier disqualifies a later cell: for cell, image, cell the count is 1 at
        // the second cell. Trailing images therefore really do follow the last cell.
        bool cell = display == style::Display::TableCell && images_since_cell == 0;
        for (const html_dom::DomHandle& inner : child->children())
            cell = cell && !(inner && inner->is_element());
        if (!cell) {
            // The ordinary road starts with this child (the ones before it hold no style worth keeping).
            styled.emplace_back(child.get(), std::move(*own));
            return std::nullopt;
        }
        row.cells.push_back(AnonymousRow::Cell{child.get(), std::move(*own)});
        images_since_cell = 0;
    }
    // Reached when the element children were only images or hidden.
    if (row.cells.empty()) return std::nullopt;
    return row;
}

}  // namespace quirewell::story
