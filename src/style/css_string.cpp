/*
 * Small readers for property values that are strings, keywords, or a number or length. The
 * quoted-string reader returns the unread rest, so the auto-or-string reader builds on it by
 * demanding that nothing but white space follows. The readers keep no state, except that the
 * search for "with" advances the caller's cursor.
 */
#include "style/css_string.h"

#include <cmath>

#include "css_syntax/css_scan.h"
#include "style/css_math.h"
#include "style/value_text.h"

namespace quirewell::style {

using css_syntax::trim_unicode;

std::optional<CaptionSide> parse_caption_side(std::string_view text) {
    if (text == "top" || text == "initial") return CaptionSide::Top;
    if (text == "bottom") return CaptionSide::Bottom;
    return std::nullopt;
}

// The returned rest is a view into the caller's text, so it lives no longer than that text; the
// contents are a copy. A missing closing quote gives nothing.
std::optional<std::pair<std::string, std::string_view>> parse_quoted_string_prefix(std::string_view raw) {
    const std::string_view text = trim_unicode(raw);
    if (text.empty() || (text[0] != '"' && text[0] != '\'')) return std::nullopt;
    const char quote = text[0];
    std::string contents;
    for (std::size_t p = 1; p < text.size(); ++p) {
        const char c = text[p];
        if (c == '\\') {
            // Taking the next byte unexamined keeps an escaped quote from ending the string. A
            // backslash at the very end has nothing to escape and fails.
            if (++p >= text.size()) return std::nullopt;
            contents.push_back(text[p]);
        } else if (c == quote) {
            return std::pair{std::move(contents), text.substr(p + 1)};
        } else {
            contents.push_back(c);
        }
    }
    return std::nullopt;
}

AutoOrString parse_auto_or_string(std::string_view raw) {
    const std::string_view text = trim_unicode(raw);
    if (css_syntax::ascii_iequals(text, "auto")) return AutoOrString{AutoOrString::Auto{}};
    auto string = parse_quoted_string_prefix(text);
    if (!string || !trim_unicode(string->second).empty()) return AutoOrString{AutoOrString::Invalid{}};
    return AutoOrString{std::move(string->first)};
}

// Returns the distance from the starting position, not an index: starting at 2 with "with" at 4
// gives 2 and leaves the cursor at 5. Without a match the cursor ends past the last text, so a
// caller that wants to retry must save its position.
std::optional<std::size_t> find_with_keyword(TextCursor& cursor) {
    const std::size_t start = cursor.position;
    while (cursor.position < cursor.texts.size()) {
        const std::size_t at = cursor.position++;
        if (css_syntax::ascii_iequals(cursor.texts[at], "with")) return at - start;
    }
    return std::nullopt;
}

std::optional<NumberOrAbsoluteLength> parse_number_or_absolute_length(std::string_view raw) {
    const std::string_view text = trim_unicode(raw);
    if (text.empty()) return std::nullopt;
    // A text that reads as a number is decided here, finite or not, and never tried as a length.
    if (const auto end = css_syntax::scan_number_prefix(text); end && *end == text.size()) {
        const auto n = css_syntax::parse_css_float(text);
        // Written as a negated comparison so that NaN fails along with negative numbers.
        if (!n || !(*n >= 0)) return std::nullopt;
        return NumberOrAbsoluteLength{NumberOrAbsoluteLength::Number{*n}};
    }
    for (std::string_view word : {"inf", "infinity", "nan", "+inf", "-inf", "+infinity", "-infinity", "+nan", "-nan"})
        if (css_syntax::ascii_iequals(text, word)) return std::nullopt;
    const auto length = parse_length_or_percentage(text);
    if (!length) return std::nullopt;
    // Only a length that is already Absolute passes; "50%" or "2em" parses but depends on context,
    // so it gives nothing.
    if (const auto* a = length->get_if<core::CssLength::Absolute>())
        return NumberOrAbsoluteLength{NumberOrAbsoluteLength::Length{a->value}};
    return std::nullopt;
}

}  // namespace quirewell::style
