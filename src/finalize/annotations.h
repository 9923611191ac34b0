#pragma once

// Carrying a template page's link (and on request widget) annotations onto a composed page.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "finalize/finalize_input.h"

namespace quirewell::finalize {

enum class AnnotationMode : std::uint8_t { None, LinkOnly, CarryWidgets };

// "none", "link_only" or "carry_widgets".
std::string_view annotation_mode_name(AnnotationMode mode);

// The message of an unrecognised mode text.
inline constexpr std::string_view kAnnotationModeMessage = "annotation_mode must be one of: link_only, none, carry_widgets";

// Reads the mode's text, trimmed of white space and compared without ASCII case; absent or empty is LinkOnly.
// An unknown text gives nothing.
std::optional<AnnotationMode> parse_annotation_mode(const std::optional<std::string>& text);

// `value` followed through references: a missing object fails with pdf_compose_error of the missing-object error,
// a chain that loops or runs beyond the reader's hop limit with that of its parse error.
FinalizeResult<const pr::PdfObject*> resolve_reference_chain(const pr::PdfObjectMap& objects,
                                                             const pr::PdfObject& value);

// True when `value`, followed through references, is the name `name` (also when its text is "/" + name).
bool name_value_is(const pr::PdfObjectMap& objects, const pr::PdfObject& value, std::string_view name);

// Copies the kept annotations of `page` (a template page dictionary) as new objects of `document` whose P names
// `new_page`; the array of references to them, or nothing when none is kept.
FinalizeResult<std::optional<pr::PdfArray>> copy_page_annotations(pr::PdfDocument& document,
                                                                  const pr::PdfDictionary& page,
                                                                  std::uint32_t new_page, AnnotationMode mode);

}  // namespace quirewell::finalize
