#pragma once

// The HTML parser: one text in, one DOM out. It never fails and reports nothing; every text gives a tree
// whose document holds html, which holds head and body (plus whatever the text adds).

#include <string_view>

#include "core/text.h"
#include "html_dom/dom.h"

namespace quirewell::html_dom {

// Parses `text` (UTF-8) and returns the Document node. Linear in the text; the tree's depth is bounded by
// kMaxOpenElements (html_dom/limits.h).
DomHandle parse_html_document(std::string_view text);

// Whether the lower-cased name is one of the void elements (area, base, br, col, embed, frame, hr, img, input,
// link, meta, param, source, track, wbr).
bool is_void_element_name(std::string_view name);
// Whether the lower-cased name is a formatting element (a, b, big, code, em, font, i, nobr, s, small, strike,
// strong, tt, u).
bool is_formatting_tag_name(std::string_view name);

// Unicode White_Space at both ends removed (text read strictly as UTF-8); borrowed from `text`.
inline std::string_view trim_unicode_whitespace(std::string_view text) { return core::trim_unicode_white_space(text); }
inline bool is_whitespace_only(std::string_view text) {
    if (!text.empty()) {
        const auto first = static_cast<unsigned char>(text[0]);
        // An ASCII first byte that is not white space settles it (the common case) without the trimming walk.
        if (first < 0x80 && first != ' ' && (first < 0x09 || first > 0x0D)) return false;
    }
    return trim_unicode_whitespace(text).empty();
}

}  // namespace quirewell::html_dom
