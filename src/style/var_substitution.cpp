/*
 * Text is copied from left to right into an output string, and each var( outside quotes is swapped
 * for its value as it is met. Looked-up values are spliced in without being scanned again; only a
 * fallback goes back through the same function, one depth further. A failure in a fallback that is
 * needed fails the whole text, so a caller never gets a half-substituted result.
 */
#include "style/var_substitution.h"

#include "css_syntax/css_scan.h"

namespace quirewell::style {

namespace {

bool is_identifier_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Whether a var( starts at `i` and is not the tail of a longer identifier ("somevar(" is another function).
bool var_call_at(std::string_view text, std::size_t i) {
    if (i + 4 > text.size() || !css_syntax::ascii_iequals(text.substr(i, 4), "var(")) return false;
    return i == 0 || !is_identifier_byte(text[i - 1]);
}

}  // namespace

// Looser than var_call_at: "somevar(" and a quoted var( also answer true, so true means only that
// a substitution may change something.
bool holds_var_reference(std::string_view text) {
    for (std::size_t i = 0; i + 4 <= text.size(); ++i)
        if (css_syntax::ascii_iequals(text.substr(i, 4), "var(")) return true;
    return false;
}

std::optional<std::string> substitute_var_references(std::string_view text, const VarLookup& lookup,
                                                     std::uint32_t depth) {
    if (depth > kMaxVarDepth) return std::nullopt;
    std::string out;
    out.reserve(text.size());
    char quote = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (quote) {
            out += c;
            if (c == '\\' && i + 1 < text.size()) {
                out += text[i + 1];
                i += 2;
                continue;
            }
            if (c == quote) quote = 0;
            ++i;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            out += c;
            ++i;
            continue;
        }
        // An escape is copied whole: \" opens no string, and \var( is no reference because the v
        // is gone with its backslash.
        if (c == '\\' && i + 1 < text.size()) {
            out.append(text.substr(i, 2));
            i += 2;
            continue;
        }
        if (!var_call_at(text, i)) {
            out += c;
            ++i;
            continue;
        }
        // The matching ")" of this var( and its first top-level comma; quotes protect both.
        std::size_t j = i + 4, comma = std::string_view::npos;
        // Starts at 1 for the parenthesis of var( itself: in var(--a, f(1, 2)) the comma after --a
        // is seen at 1 and taken, the one inside f( at 2 and passed over.
        std::uint32_t nesting = 1;
        char inner_quote = 0;
        for (; j < text.size(); ++j) {
            const char d = text[j];
            if (inner_quote) {
                if (d == '\\') ++j;
                else if (d == inner_quote) inner_quote = 0;
                continue;
            }
            if (d == '"' || d == '\'') inner_quote = d;
            else if (d == '\\') ++j;
            else if (d == '(') ++nesting;
            else if (d == ')' && --nesting == 0) break;
            else if (d == ',' && nesting == 1 && comma == std::string_view::npos) comma = j;
        }
        // An escape at the very end moves j past size(), hence >= and not ==.
        if (j >= text.size()) return std::nullopt;
        const std::size_t name_end = comma == std::string_view::npos ? j : comma;
        const std::string_view name = css_syntax::trim_unicode(text.substr(i + 4, name_end - (i + 4)));
        if (name.size() < 3 || name[0] != '-' || name[1] != '-') return std::nullopt;
        if (auto value = lookup(name)) {
            out.append(*value);
        } else if (comma != std::string_view::npos) {
            // Run only when the name has no value, so a broken reference in an unused fallback
            // does not fail the text.
            auto fallback = substitute_var_references(text.substr(comma + 1, j - comma - 1), lookup, depth + 1);
            if (!fallback) return std::nullopt;
            out.append(css_syntax::trim_unicode(*fallback));
        } else {
            return std::nullopt;
        }
        if (out.size() > kMaxVarSubstitutionBytes) return std::nullopt;
        i = j + 1;
    }
    // Catches plain text after the last reference, which the check in the loop has not measured.
    if (out.size() > kMaxVarSubstitutionBytes) return std::nullopt;
    return out;
}

}  // namespace quirewell::style
