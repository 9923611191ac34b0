#pragma once

// Page placeholders: texts written once for a document and drawn on every page (watermarks, header and footer
// texts) may hold "{page}" and "{pages}", and the page-data forms {count:name}, {sum:name}, {every:name} (the
// page's values) and {total_count:name}, {total:name}, {total_every:name} (the document's).

#include <cstdint>
#include <string>
#include <string_view>

#include "page_data/page_data.h"

namespace quirewell::page_data {

// How an inserted page-data value is written: as it is, or HTML-escaped for a text that is parsed as HTML
// afterwards (a document value must not add markup to a watermark or header fragment).
enum class ValueEscaping : std::uint8_t { None, Html };

// `text` for page `page` (from 1) of `pages`: every "{page}" and "{pages}" replaced first, then each page-data
// placeholder whose key is one of the six (blanks around key and name ignored), whose name is not empty and whose
// value of the right kind exists (a per-page key needs page >= 1 and a non-empty map for the page). Anything else
// stays as written; inserted values are never scanned again. Never fails.
std::string fill_page_placeholders(std::string_view text, std::uint32_t page, std::uint32_t pages, const PageData* data,
                                   ValueEscaping escaping = ValueEscaping::None);

// `text` with &, <, >, " and ' written as character references.
std::string html_escape(std::string_view text);

}  // namespace quirewell::page_data
