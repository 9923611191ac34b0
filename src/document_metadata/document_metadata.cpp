/*
 * Looks up the first html element and the first title in a head by CSS selector and copies their
 * trimmed texts into a plain struct; a failed or empty lookup leaves the field unset.
 */
#include "document_metadata/document_metadata.h"

#include "html_dom/html_parser.h"
#include "html_dom/query.h"

namespace quirewell::document_metadata {

DocumentMetadata read_document_metadata(const html_dom::DomHandle& root) {
    DocumentMetadata metadata;
    auto html = html_dom::query_selector_all(root, "html");
    if (html.ok() && !html.value().empty()) {
        if (auto lang = html.value().front()->attribute("lang")) {
            metadata.lang = std::string(html_dom::trim_unicode_whitespace(*lang));
        }
    }
    auto title = html_dom::query_selector_all(root, "html > head > title");
    if (title.ok() && !title.value().empty()) {
        std::string text = html_dom::text_content(*title.value().front());
        // A title element without text still sets the title, to an empty string.
        metadata.title = std::string(html_dom::trim_unicode_whitespace(text));
    }
    return metadata;
}

}  // namespace quirewell::document_metadata
