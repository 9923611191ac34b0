#pragma once

// What stamping and composing share: the finalize error, the admission check of an input file, and the box,
// resources, rotation and unit that a page's Form XObject and page dictionary take from the page.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pdf_inspect/pdf_facts.h"
#include "pdf_reader/pdf_document.h"

namespace quirewell::finalize {

namespace pr = pdf_reader;

// A finalize failure. Every one is a broken rule of the call's configuration; the engine shows it after
// "invalid configuration: ".
struct FinalizeError {
    std::string message;
};

template <typename T>
using FinalizeResult = core::Result<T, FinalizeError>;

// "pdf compose error: " and the reader's display text.
FinalizeError pdf_compose_error(const pr::PdfError& error);

// Inspects the file at `path` (read as a regular file) and admits it when it is neither encrypted nor empty.
// `label` is "template" or "overlay" and names the input in the messages.
FinalizeResult<pdf_inspect::PdfFacts> load_finalize_input(const std::string& path, std::string_view label);

// Reads and parses the file again for editing; a reader failure becomes pdf_compose_error.
FinalizeResult<pr::PdfDocument> load_finalize_document(const std::string& path);

// The page's effective CropBox, else its effective MediaBox, else 0 0 612 792: the array's elements, copied.
// Never fails: a broken or looping page tree falls back.
pr::PdfArray page_crop_box(const pr::PdfDocument& document, pr::PdfObjectId page);

// The page's (possibly inherited) resources as a value to put in a form: a copy of the dictionary, of the object
// a reference names, or an empty dictionary.
pr::PdfObject page_form_resources(const pr::PdfDocument& document, pr::PdfObjectId page);

// The page's effective /Rotate normalised to 0, 90, 180 or 270 when it is a multiple of 90 other than 0, and
// its /UserUnit when positive; absent otherwise.
std::optional<std::int64_t> page_rotation(const pr::PdfDocument& document, pr::PdfObjectId page);
std::optional<pr::PdfObject> page_user_unit(const pr::PdfDocument& document, pr::PdfObjectId page);

// The shortest decimal text that reads back as `value`, without exponent and without a fraction when integral
// (0, 12.5, -3, 0.1; negative zero as -0).
std::string offset_text(float value);

// The content stream text "q 1 0 0 1 {dx} {dy} cm /{form} Do Q" and a line feed.
std::string draw_form_text(std::string_view form, float dx, float dy);

// A Form XObject of a page: Type /XObject, Subtype /Form, FormType 1, the box, the resources, the content.
pr::PdfObject page_form(pr::PdfArray box, pr::PdfObject resources, std::vector<std::uint8_t> content);

// Prunes what the trailer no longer reaches, renumbers from 1, compresses and saves atomically to `path`.
FinalizeResult<void> finish_and_save(pr::PdfDocument& document, const std::string& path);

}  // namespace quirewell::finalize
