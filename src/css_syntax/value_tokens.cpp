/*
 * Breaks the text of a CSS value into pieces that value readers can match on: typed components,
 * comma-separated parts or white-space separated parts. At each position the tokenizer tries a
 * string, a number, an identifier or function and then a single delimiter, and it gives up on the
 * whole value when a string or parenthesis does not close. The two splitters are lenient: they
 * copy raw text, ignore a closing parenthesis without an opener and report no errors. Nothing is
 * kept between calls.
 */
#include "css_syntax/value_tokens.h"

#include "css_syntax/css_scan.h"

namespace quirewell::css_syntax {

namespace {

// The cast matters where char is signed: a byte such as 0xC3 would be negative there and fail the
// test, ending a name in the middle of a word.
bool is_name_byte(char c) {
    return is_ascii_alpha(c) || is_ascii_digit(c) || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// Reads identifier characters (escapes decoded) from `p`.
std::string read_name(std::string_view text, std::size_t& p) {
    std::string out;
    while (p < text.size()) {
        if (text[p] == '\\') {
            // A backslash before a line break is no escape in a name, so the name ends with p
            // still on the backslash.
            if (p + 1 < text.size() && (text[p + 1] == '\n' || text[p + 1] == '\r' || text[p + 1] == '\f')) break;
            if (auto cp = consume_css_escape(text, p)) append_utf8(out, *cp);
            continue;
        }
        if (!is_name_byte(text[p])) break;
        out.push_back(text[p++]);
    }
    return out;
}

// Looks at most two bytes past p: "+.5" counts because a digit follows the sign and the point,
// while "-a" and a lone "." do not.
bool starts_number(std::string_view text, std::size_t p) {
    auto digit_at = [&](std::size_t q) { return q < text.size() && is_ascii_digit(text[q]); };
    if (digit_at(p)) return true;
    if (p < text.size() && text[p] == '.') return digit_at(p + 1);
    if (p < text.size() && (text[p] == '+' || text[p] == '-'))
        return digit_at(p + 1) || (p + 1 < text.size() && text[p + 1] == '.' && digit_at(p + 2));
    return false;
}

}  // namespace

std::optional<std::vector<ValueComponent>> tokenize_value_components(std::string_view text) {
    std::vector<ValueComponent> out;
    std::size_t p = 0;
    while (true) {
        while (p < text.size() && is_css_space(text[p])) ++p;
        if (p >= text.size()) return out;
        const char c = text[p];
        ValueComponent comp;
        if (c == '"' || c == '\'') {
            comp.kind = ValueComponent::Kind::String;
            ++p;
            bool closed = false;
            while (p < text.size()) {
                const char d = text[p];
                if (d == c) {
                    ++p;
                    closed = true;
                    break;
                }
                if (d == '\n' || d == '\r' || d == '\f') return std::nullopt;
                if (d == '\\') {
                    // An escaped line break yields no character, so the string goes on without it;
                    // p moves past the escape either way.
                    if (auto cp = consume_css_escape(text, p)) append_utf8(comp.text, *cp);
                    continue;
                }
                comp.text.push_back(d);
                ++p;
            }
            if (!closed) return std::nullopt;
        } else if (starts_number(text, p)) {
            comp.kind = ValueComponent::Kind::Number;
            const std::size_t start = p;
            p += *scan_number_prefix(text.substr(p));
            if (p < text.size() && text[p] == '%') {
                ++p;
            } else if (starts_css_identifier(text, p)) {
                // Only the move of p is wanted here. The text is cut from start, so "12px" is kept
                // as written with p at 4.
                read_name(text, p);
            }
            comp.text = std::string(text.substr(start, p - start));
        } else if (starts_css_identifier(text, p)) {
            comp.text = read_name(text, p);
            if (p < text.size() && text[p] == '(') {
                comp.kind = ValueComponent::Kind::Function;
                const std::size_t open = p;
                std::uint32_t depth = 0;
                char quote = 0;
                std::size_t q = p;
                // The scan starts on the opening parenthesis, so depth is 1 before any argument
                // byte. For "f(a(b))" it runs 1, 2, 1, 0 and stops at q = 6, which gives "a(b)" as
                // args. Parentheses in strings or after a backslash do not count.
                for (; q < text.size(); ++q) {
                    const char d = text[q];
                    if (quote) {
                        if (d == '\\') ++q;
                        else if (d == quote) quote = 0;
                        continue;
                    }
                    if (d == '"' || d == '\'') quote = d;
                    else if (d == '\\') ++q;
                    else if (d == '(') ++depth;
                    else if (d == ')' && --depth == 0) break;
                }
                if (q >= text.size()) return std::nullopt;
                comp.args = std::string(text.substr(open + 1, q - open - 1));
                p = q + 1;
            } else {
                comp.kind = ValueComponent::Kind::Ident;
                if (comp.text.empty()) return std::nullopt;
            }
        } else if (c == '(' || c == ')') {
            return std::nullopt;
        } else {
            comp.kind = ValueComponent::Kind::Delim;
            auto [cp, len] = decode_utf8(text, p);
            (void)cp;
            len = std::min(len, text.size() - p);
            comp.text = std::string(text.substr(p, len));
            p += len;
        }
        out.push_back(std::move(comp));
    }
}

std::vector<std::string> split_top_level_commas(std::string_view text) {
    std::vector<std::string> pieces;
    std::uint32_t depth = 0;
    std::size_t start = 0;
    auto push = [&](std::size_t end) {
        const std::string_view piece = trim_unicode(text.substr(start, end - start));
        // Blank pieces are dropped here, so "a, ,b" gives two pieces and blank text gives none.
        if (!piece.empty()) pieces.emplace_back(piece);
    };
    for_each_unquoted_byte(text, [&](std::size_t p, char c) {
        if (c == '(') ++depth;
        else if (c == ')') { if (depth) --depth; }
        else if (c == ',' && depth == 0) {
            push(p);
            start = p + 1;
        }
        return false;
    });
    push(text.size());
    return pieces;
}

std::vector<std::string> split_css_components(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    std::uint32_t depth = 0;
    char quote = 0;
    for (std::size_t p = 0; p < text.size(); ++p) {
        const char c = text[p];
        if (quote) {
            current.push_back(c);
            // The escaped byte is copied together with its backslash, so an escaped quote does not
            // end the string.
            if (c == '\\' && p + 1 < text.size()) current.push_back(text[++p]);
            else if (c == quote) quote = 0;
            continue;
        }
        if (depth == 0 && is_css_space(c)) {
            if (!current.empty()) out.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next
            // component.
            current.clear();
            continue;
        }
        if (c == '"' || c == '\'') quote = c;
        else if (c == '(') ++depth;
        else if (c == ')') { if (depth) --depth; }
        current.push_back(c);
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

// Nested calls are found by the same loop: after a name that does not match, the scan goes on at
// its "(" and so into the arguments.
bool value_calls_function(std::string_view text, std::string_view name) {
    std::size_t p = 0;
    while (p < text.size()) {
        const char c = text[p];
        if (c == '"' || c == '\'') {
            for (++p; p < text.size() && text[p] != c; ++p)
                if (text[p] == '\\') ++p;
            ++p;
        } else if (starts_css_identifier(text, p)) {
            const std::size_t start = p;
            const std::string word = read_name(text, p);
            if (p < text.size() && text[p] == '(' && ascii_iequals(word, name)) return true;
            // If read_name took nothing, this step keeps the loop from staying on one byte.
            if (p == start) ++p;
        } else if (is_name_byte(c)) {
            // A number with its unit ("3em"): no name starts inside it.
            while (p < text.size() && is_name_byte(text[p])) ++p;
        } else {
            ++p;
        }
    }
    return false;
}

}  // namespace quirewell::css_syntax
