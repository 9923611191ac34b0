#pragma once

// Tagged tables of the structure tree. Page content records one StructElement per opened tag; a table split over
// frames or pages records its Table, row-group and row elements once per fragment. The tagged-table index joins
// those into one element each, counts the rows the document really holds to fix row spans, gives header cells
// that occur exactly once a structure ID, and reduces every cell's header list to the cells that can be
// referenced, recording why a header was dropped.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/paint_records.h"

namespace quirewell::pdf_table {

// Marked content of an element beyond its own: a piece of the element drawn on another page (or form).
struct MarkedContentPiece {
    std::uint32_t mcid = 0;
    std::uint32_t page_index = 0;
    std::optional<std::uint32_t> form_object;  // as StructElement::form_object
    std::uint32_t form_struct_parents = 0;
};

// One recorded structure element; its index in the writer's list identifies it.
struct StructElement {
    std::optional<std::uint32_t> mcid;
    std::optional<std::uint32_t> parent;
    std::optional<std::uint32_t> column_span;
    std::optional<std::uint32_t> row_span;
    std::string role;
    std::optional<std::string> alt;
    std::optional<std::string> actual_text;
    std::optional<std::string> scope;
    std::optional<std::string> id;  // the structure ID; set only by the index
    std::uint32_t page_index = 0;
    std::shared_ptr<const core::TableSemanticNode> table_semantics;
    std::uint32_t document_start = 0;  // the first element index of the document it belongs to
    // Set when the mcid marks content inside a form XObject (a transparency group drawn on the page): the form's
    // object number and the key of its /StructParents entry in the parent tree.
    std::optional<std::uint32_t> form_object;
    std::uint32_t form_struct_parents = 0;
    // Set on the pieces of one element drawn in several places (a tag of a sliced surface's drawing, and its
    // copies around the text of each slice): the drawing's identity in the writer (0 for none) and the tag's
    // position in it. The pieces of one document with equal keys are joined into the first of them.
    std::uintptr_t piece_source = 0;
    std::uint32_t piece_position = 0;
    // The marked content of the pieces joined into this element after its own, in drawing order.
    std::vector<MarkedContentPiece> more_content;
};

// The elements in order with each one whose key_of(element) (a std::optional<Key>) equals an earlier element's
// merged into that first one: merge(first, element) is called and the element dropped. Parents are pointed into
// the returned list (a merged element's children become the first one's); a parent that does not come before its
// child is dropped. Linear in the elements, plus the ordered map of keys.
template <class Key, class KeyOf, class Merge>
std::vector<StructElement> merge_struct_elements(std::vector<StructElement> elements, KeyOf&& key_of, Merge&& merge) {
    std::vector<StructElement> out;
    out.reserve(elements.size());
    std::vector<std::uint32_t> new_index(elements.size(), 0);
    std::map<Key, std::uint32_t> first;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        StructElement e = std::move(elements[i]);
        if (e.parent && *e.parent < i) {
            e.parent = new_index[*e.parent];
        } else {
            e.parent.reset();
        }
        if (std::optional<Key> key = key_of(e)) {
            const auto [it, added] = first.try_emplace(std::move(*key), std::uint32_t(out.size()));
            if (!added) {
                merge(out[it->second], e);
                new_index[i] = it->second;
                continue;
            }
        }
        new_index[i] = std::uint32_t(out.size());
        out.push_back(std::move(e));
    }
    return out;
}

// The elements merged, with recomputed row spans, header IDs ("qw-d{doc}-t{table}-c{cell}") and reduced header
// lists; parents point into the returned list. Shared table nodes are replaced by copies, never changed.
std::vector<StructElement> build_pdf_table_index(std::vector<StructElement> elements);

// "qw-d{document_start}-t{table_key}-c{cell_key}".
std::string header_cell_id(std::uint32_t document_start, std::uint64_t table_key, std::uint64_t cell_key);

}  // namespace quirewell::pdf_table
