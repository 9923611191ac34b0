/*
 * Replaces the five markup characters in one pass over the input, so the ampersand of a reference
 * just written is not escaped again.
 */
#include "core/markup_escape.h"

namespace quirewell::core {

std::string escape_markup(std::string_view text, Apostrophe apostrophe) {
    const std::string_view apos = apostrophe == Apostrophe::Decimal ? "&#39;"
                                  : apostrophe == Apostrophe::Hex   ? "&#x27;"
                                                                    : "&apos;";
    std::string out;
    // A lower bound only: each replacement is longer than its character, so the string may still
    // grow.
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += apos; break;
            default: out.push_back(c);
        }
    }
    return out;
}

}  // namespace quirewell::core
