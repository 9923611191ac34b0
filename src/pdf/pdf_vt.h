#pragma once

// PDF/VT document parts: every rendered document written under pdfvt1 becomes a leaf of a three-level tree (job,
// records, documents) whose nodes carry document part metadata; pages point to their leaf with /DPart and the
// catalog to the root with /DPartRoot.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"
#include "pdf/pdf_writer.h"

namespace quirewell::pdf {

// Registers one rendered document of `page_count` pages before its pages are written (pdfvt1 only; success at
// once under every other profile). Fails, changing nothing, for a document without pages or beyond the job.
core::Result<void> write_pdfvt_documents(PdfWriter& writer, std::uint32_t page_count);

// The DPart objects of the finish after the coverage and count checks; true when they were written.
core::Result<bool> write_dpart_tree(PdfWriter& writer);

// " /DPM << /Quirewell << /ID {text string} /Metadata {dictionary} >> >>".
std::string format_dpm_entry(std::string_view id, const DpmMap& metadata);
// "<< /key value ... >>" in key order; "<<  >>" when empty.
std::string format_metadata_dictionary(const DpmMap& metadata);
std::string format_metadata_value(const DpmValue& value);

}  // namespace quirewell::pdf
