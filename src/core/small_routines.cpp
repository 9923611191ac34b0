/*
 * Holds three stateless routines over plain values: a scan of an element's attributes for the
 * even-odd clip rule, a split of a selector at its leading combinator and an overflow-checked sum.
 * The selector split returns a view into the caller's text, so that text must outlive the result.
 */
#include "core/small_routines.h"

#include <limits>
#include <string>

#include "core/text_utils.h"

namespace quirewell::core {

bool clip_rule_evenodd(std::optional<std::string_view> clip_rule_attribute,
                       std::optional<std::string_view> style_attribute) {
    if (clip_rule_attribute && ascii_iequals(trim_unicode_white_space(*clip_rule_attribute), "evenodd")) return true;
    if (!style_attribute) return false;
    std::string lowered(*style_attribute);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    std::string_view rest = lowered;
    while (true) {
        const std::size_t semi = rest.find(';');
        const std::string_view piece = rest.substr(0, semi);
        const std::size_t colon = piece.find(':');
        if (colon != std::string_view::npos && trim_unicode_white_space(piece.substr(0, colon)) == "clip-rule" &&
            trim_unicode_white_space(piece.substr(colon + 1)) == "evenodd") {
            return true;
        }
        // Without a ";" the piece just tested was the last; npos + 1 would wrap to 0 and the loop
        // would test the same text for ever.
        if (semi == std::string_view::npos) break;
        rest.remove_prefix(semi + 1);
    }
    return false;
}

std::optional<RelativeSelectorText> split_relative_selector(std::string_view text) {
    text = trim_unicode_white_space(text);
    if (text.empty()) return std::nullopt;
    RelativeCombinator combinator = RelativeCombinator::Descendant;
    switch (text.front()) {
        case '>': combinator = RelativeCombinator::Child; break;
        case '+': combinator = RelativeCombinator::NextSibling; break;
        case '~': combinator = RelativeCombinator::SubsequentSibling; break;
        default: return RelativeSelectorText{combinator, text};
    }
    // A lone ">" gives Child with an empty selector, not nothing.
    return RelativeSelectorText{combinator, trim_unicode_white_space(text.substr(1))};
}

std::optional<std::size_t> sum_xref_field_widths(std::span<const std::size_t> widths) {
    std::size_t sum = 0;
    for (const std::size_t w : widths) {
        // Compares with the room left before adding, because sum + w could already have wrapped.
        if (w > std::numeric_limits<std::size_t>::max() - sum) return std::nullopt;
        sum += w;
    }
    return sum;
}

}  // namespace quirewell::core
