#pragma once

// The document language and title, read from a parsed HTML document.

#include <optional>
#include <string>

#include "html_dom/dom.h"

namespace quirewell::document_metadata {

struct DocumentMetadata {
    std::optional<std::string> title;
    std::optional<std::string> lang;
};

// lang: the trimmed lang attribute of the first html element (absent when there is none or it has no lang);
// title: the trimmed text of the first "html > head > title" (absent without one). Never fails.
DocumentMetadata read_document_metadata(const html_dom::DomHandle& root);

}  // namespace quirewell::document_metadata
