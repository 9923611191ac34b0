#pragma once

// Five presence facts of a file's tagging, read from its catalog and Info dictionary: the seed of the structure
// trace and of the PDF/UA seed check. Nothing is validated; each fact says only whether an entry is there.

#include <cstdint>
#include <span>

#include "pdf_reader/pdf_document.h"

namespace quirewell::pdf_reader {

struct StructureSeedFacts {
    bool struct_tree_root_present = false;  // the catalog has StructTreeRoot
    bool mark_info_present = false;         // the catalog's MarkInfo resolves
    bool marked_true = false;               // MarkInfo is a dictionary whose Marked is, directly, true
    bool lang_present = false;              // the catalog has Lang
    bool title_present = false;             // the trailer's Info is a dictionary with Title
};

// Parses `bytes` with PdfDocument::load. Fails with the load's error, or when Root, MarkInfo or Info is a
// reference that does not resolve (a dangling one, or a chain that loops past the reader's hop bound).
PdfResult<StructureSeedFacts> read_structure_seed_facts(std::span<const std::uint8_t> bytes);

}  // namespace quirewell::pdf_reader
