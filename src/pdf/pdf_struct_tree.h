#pragma once

// The logical structure tree of tagged profiles, written by the finish from the elements page content recorded:
// table index, tree order with list repair, header-issue records, then the element objects, the parent tree,
// the PDF 2.0 namespace where the profile uses it, the ID tree and the StructTreeRoot. Also the name-tree writer.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "pdf/pdf_writer.h"

namespace quirewell::pdf {

// The pieces of one element drawn in several places (equal piece keys within a document) joined into the first:
// the later pieces' marked content is added to its `more_content`, their children become its children, and they
// are left out. The list as recorded when no element has a piece key; parents point into the returned list.
std::vector<StructElement> join_element_pieces(std::vector<StructElement> elements);

// The elements in depth-first order with parents rewritten to output indices; stray "Lbl"/"LBody" runs are
// wrapped into new "L" and "LI" elements. An element whose parent index is not below the list size is a root.
std::vector<StructElement> order_struct_elements(std::vector<StructElement> elements);

// " /A << /O /Table ... >>" for TH and TD elements with scope, spans or headers; nothing otherwise.
std::optional<std::string> write_struct_attributes(const StructElement& element);

// Writes the tree (the elements already indexed and ordered); returns the StructTreeRoot's number.
core::Result<ObjectId> write_structure_tree(PdfWriter& writer, const std::vector<StructElement>& elements);

// The whole structure step of the finish: index, order, issue records, objects. Returns the root's number.
core::Result<ObjectId> write_tagged_structure(PdfWriter& writer);

// A name tree of at most 64 entries or kids per node, written bottom up; the root goes under `root`.
core::Result<void> write_name_tree(PdfWriter& writer, ObjectId root, const std::map<std::string, ObjectId>& entries);

}  // namespace quirewell::pdf
