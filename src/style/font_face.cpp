/*
 * Reads the descriptors of an @font-face rule into a FontFaceRule. parse_font_face_rule takes the
 * declarations, looks up each descriptor by name and passes its text to the small readers above
 * it. Family and sources are required, and without them there is no rule; a bad value in any other
 * descriptor leaves the rule's default or is skipped. Sources are reduced to bare names: the
 * argument of local(), or the file name of a url() without folder and extension. The readers keep
 * no state between calls.
 */
#include "style/font_face.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "css_syntax/css_scan.h"
#include "css_syntax/value_tokens.h"

namespace quirewell::style {

using css_syntax::ascii_iequals;
using css_syntax::ascii_lower;
using css_syntax::decode_utf8;
using css_syntax::is_unicode_space;
using css_syntax::tokenize_value_components;
using css_syntax::split_unicode_words;
using css_syntax::trim_unicode;

namespace {

// Strips double quotes first and single ones after, whether or not they pair up. The order shows
// on nested quotes: "'Foo'" loses both kinds, while '"Foo"' keeps its inner double quotes.
std::string_view strip_quotes(std::string_view text) {
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    while (!text.empty() && text.front() == '\'') text.remove_prefix(1);
    while (!text.empty() && text.back() == '\'') text.remove_suffix(1);
    return text;
}

// The last declaration of a name wins, because the search runs on after a match. The result points
// into the list, which must outlive it; null means the descriptor is absent.
const css_syntax::CssDeclaration* descriptor(const std::vector<css_syntax::CssDeclaration>& list,
                                             std::string_view name) {
    const css_syntax::CssDeclaration* found = nullptr;
    for (const auto& d : list)
        if (ascii_iequals(d.name, name)) found = &d;
    return found;
}

bool all_hex(std::string_view text, std::size_t min, std::size_t max) {
    if (text.size() < min || text.size() > max) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return css_syntax::is_hex_digit(c); });
}

std::uint32_t hex_value(std::string_view text, char wildcard_digit) {
    std::uint32_t v = 0;
    for (char c : text) {
        const char d = c == '?' ? wildcard_digit : c;
        v = v * 16 + std::uint32_t(d <= '9' ? d - '0' : (css_syntax::ascii_lower(d) - 'a' + 10));
    }
    return v;
}

// Gives nothing for functions other than local() and url(), such as format(), so the caller can
// pass over them. For a url() the result is the file's base name: "fonts/Foo.Bold.woff2?v=1" gives
// "Foo.Bold".
std::optional<std::string> source_name(const css_syntax::ValueComponent& f) {
    const std::string name = ascii_lower(f.text);
    if (name == "local") return read_font_name_argument(f.args);
    if (name != "url") return std::nullopt;
    auto url = read_font_name_argument(f.args);
    if (!url) return std::nullopt;
    std::string_view u = css_syntax::trim_unicode_start(*url);
    if (css_syntax::ascii_istarts_with(u, "data:")) return std::nullopt;
    // A missing mark is npos, the largest value, so the minimum is the first mark present, or the
    // whole text when there is neither.
    u = u.substr(0, std::min(u.find('?'), u.find('#')));
    std::string path(u);
    std::replace(path.begin(), path.end(), '\\', '/');
    std::string_view file = path;
    if (auto slash = file.rfind('/'); slash != std::string_view::npos) file = file.substr(slash + 1);
    file = trim_unicode(file);
    if (file.empty()) return std::nullopt;
    // Only the last extension goes. A name that is nothing but an extension, such as ".woff", ends
    // up empty and is refused below.
    if (auto dot = file.rfind('.'); dot != std::string_view::npos) file = file.substr(0, dot);
    file = trim_unicode(file);
    if (file.empty()) return std::nullopt;
    return std::string(file);
}

}  // namespace

std::string normalize_font_name(std::string_view name) { return ascii_lower(strip_quotes(trim_unicode(name))); }

// Tries the forms from strict to loose: one identifier or string is taken as its text, several
// identifiers are joined by single spaces, and anything else, such as an unquoted path with
// slashes, is used raw without outer quotes. A quoted empty string gives an empty text and not
// nothing, so callers check for that themselves.
std::optional<std::string> read_font_name_argument(std::string_view args) {
    if (auto comps = tokenize_value_components(args)) {
        if (comps->size() == 1 && ((*comps)[0].is_ident() || (*comps)[0].is_string())) return (*comps)[0].text;
        if (!comps->empty() && std::all_of(comps->begin(), comps->end(), [](const auto& c) { return c.is_ident(); })) {
            std::string joined;
            for (const auto& c : *comps) {
                if (!joined.empty()) joined.push_back(' ');
                joined += c.text;
            }
            return joined;
        }
    }
    const std::string_view rest = trim_unicode(strip_quotes(trim_unicode(args)));
    if (rest.empty()) return std::nullopt;
    return std::string(rest);
}

// Collects every readable weight in order and drops other words without failing the list. Numbers
// are clamped to 1..1000, so "0" gives 1 and "1200" gives 1000, but "400.5" and "-400" are
// dropped.
std::vector<std::uint16_t> font_weights(std::string_view value) {
    std::vector<std::uint16_t> out;
    for (auto word : split_unicode_words(value)) {
        const std::string w = ascii_lower(word);
        if (w == "+" || w == "-") continue;
        if (w == "bold") { out.push_back(700); continue; }
        if (w == "normal") { out.push_back(400); continue; }
        std::string_view digits = w;
        if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
        if (digits.empty()) continue;
        std::uint32_t v = 0;
        bool ok = true;
        for (char c : digits) {
            if (!css_syntax::is_ascii_digit(c)) { ok = false; break; }
            v = v * 10 + std::uint32_t(c - '0');
            // Checked after each digit so that a long run of digits can't wrap around; "70000" is
            // dropped here and not clamped.
            if (v > 65535) { ok = false; break; }
        }
        if (!ok) continue;
        out.push_back(std::uint16_t(std::clamp<std::uint32_t>(v, 1, 1000)));
    }
    return out;
}

// Widths are in tenths of a percent, so that 62.5% is the whole number 625; "normal" is 1000.
std::optional<std::uint16_t> parse_font_stretch_keyword(std::string_view text) {
    const std::string lower = ascii_lower(trim_unicode(text));
    if (lower.empty()) return std::nullopt;
    static constexpr std::pair<std::string_view, std::uint16_t> kKeywords[] = {
        {"normal", 1000}, {"ultra-condensed", 500}, {"extra-condensed", 625}, {"condensed", 750},
        {"semi-condensed", 875}, {"expanded", 1250}, {"semi-expanded", 1125}, {"extra-expanded", 1500},
        {"ultra-expanded", 2000}};
    for (auto [k, v] : kKeywords)
        if (lower == k) return v;
    if (lower.back() != '%') return std::nullopt;
    const std::string number(trim_unicode(std::string_view(lower).substr(0, lower.size() - 1)));
    // The number must fill the whole text before the percent sign, so trailing characters make the
    // value unreadable.
    auto end = css_syntax::scan_number_prefix(number);
    if (!end || *end != number.size()) return std::nullopt;
    const float v = std::strtof(number[0] == '+' ? number.c_str() + 1 : number.c_str(), nullptr);
    if (!std::isfinite(v) || v <= 0) return std::nullopt;
    // A tiny positive width such as 0.01% rounds to 0 and is raised to 1. The upper clamp of 10000
    // also keeps the value within 16 bits.
    const double scaled = std::round(double(v) * 10.0);
    return std::uint16_t(std::clamp(scaled, 1.0, 10000.0));
}

// Gives nothing when the value can't be split or has no words.
std::optional<std::string> first_value_word(std::string_view value) {
    auto words = css_syntax::split_words_and_strings(value, css_syntax::Strings::Allowed);
    if (!words || words->empty()) return std::nullopt;
    return (*words)[0];
}

std::optional<FontFaceRule> parse_font_face_rule(const std::vector<css_syntax::CssDeclaration>& declarations) {
    FontFaceRule rule;
    const auto* family = descriptor(declarations, "font-family");
    if (!family) return std::nullopt;
    {
        // A family is either one string or a run of identifiers joined by single spaces. Any other
        // component, a number for instance, rejects the whole rule.
        auto comps = tokenize_value_components(trim_unicode(family->value));
        if (!comps) return std::nullopt;
        std::string name;
        if (comps->size() == 1 && (*comps)[0].is_string()) {
            name = (*comps)[0].text;
        } else {
            for (const auto& c : *comps) {
                if (!c.is_ident()) return std::nullopt;
                if (!name.empty()) name.push_back(' ');
                name += c.text;
            }
        }
        if (trim_unicode(name).empty()) return std::nullopt;
        rule.family = normalize_font_name(name);
        // Checked again because normalizing strips quote characters that belong to the text
        // itself, which can leave nothing.
        if (rule.family.empty()) return std::nullopt;
    }
    const auto* src = descriptor(declarations, "src");
    if (!src) return std::nullopt;
    {
        const std::string_view value = trim_unicode(src->value);
        std::vector<std::string> items;
        // A value that can't be split at its commas is tried as a single item.
        if (auto split = css_syntax::split_css_top_level(value, ','); split.ok()) items = std::move(split).value();
        else items.emplace_back(value);
        for (const auto& item : items) {
            auto comps = tokenize_value_components(item);
            if (!comps) continue;
            // Each item gives at most one source, from its first function with a usable name; the
            // break then skips what follows, such as format(). An item that can't be tokenized is
            // passed over.
            for (const auto& c : *comps) {
                if (!c.is_function()) continue;
                auto name = source_name(c);
                if (!name) continue;
                const std::string_view trimmed = trim_unicode(*name);
                if (trimmed.empty()) break;
                // Names that differ only in ASCII letter case count as one source; the first
                // spelling and its place in the order are kept.
                const bool duplicate = std::any_of(rule.sources.begin(), rule.sources.end(),
                                                   [&](const auto& s) { return ascii_iequals(*s, trimmed); });
                if (!duplicate) rule.sources.push_back(std::make_shared<const std::string>(trimmed));
                break;
            }
        }
    }
    if (const auto* weight = descriptor(declarations, "font-weight")) {
        const auto w = font_weights(trim_unicode(weight->value));
        // One weight sets both ends of the range. With more, the first two are put in order, so
        // "700 400" gives 400 to 700, and the rest are ignored. The width range below follows the
        // same rule.
        if (w.size() == 1) rule.weight_min = rule.weight_max = w[0];
        else if (w.size() >= 2) std::tie(rule.weight_min, rule.weight_max) = std::minmax(w[0], w[1]);
    }
    if (const auto* stretch = descriptor(declarations, "font-stretch")) {
        std::vector<std::uint16_t> s;
        for (auto word : split_unicode_words(stretch->value))
            if (auto v = parse_font_stretch_keyword(word)) s.push_back(*v);
        if (s.size() == 1) rule.stretch_min = rule.stretch_max = s[0];
        else if (s.size() >= 2) std::tie(rule.stretch_min, rule.stretch_max) = std::minmax(s[0], s[1]);
    }
    if (const auto* style = descriptor(declarations, "font-style")) {
        const auto words = split_unicode_words(style->value);
        if (!words.empty()) {
            // Only the first word counts, so an angle after "oblique" is ignored, and an unknown
            // word leaves the default style.
            const std::string w = ascii_lower(words[0]);
            if (w == "italic") rule.style = FontFaceStyle::Italic;
            else if (w == "oblique") rule.style = FontFaceStyle::Oblique;
        }
    }
    if (const auto* adjust = descriptor(declarations, "size-adjust")) {
        const std::string_view v = trim_unicode(adjust->value);
        if (!v.empty() && v.back() == '%') {
            const std::string number(trim_unicode(v.substr(0, v.size() - 1)));
            auto end = css_syntax::scan_number_prefix(number);
            if (end && *end == number.size()) {
                const float f = std::strtof(number[0] == '+' ? number.c_str() + 1 : number.c_str(), nullptr) / 100.0f;
                if (std::isfinite(f) && f >= 0) {
                    // The factor is stored as fixed point with 32 fraction bits: 100% gives 1.0
                    // and so 4294967296. Values from 2^63 up are capped before the cast, since
                    // converting an out-of-range double to an integer is undefined.
                    const double fixed = std::round(double(f) * 4294967296.0);
                    rule.size_adjust = fixed >= 9.2233720368547758e18 ? std::numeric_limits<std::int64_t>::max()
                                                                      : std::int64_t(fixed);
                }
            }
        }
    }
    if (const auto* range = descriptor(declarations, "unicode-range")) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
        bool abandoned = false;
        std::string_view value = range->value;
        std::size_t start = 0;
        while (start <= value.size() && !abandoned) {
            std::size_t comma = value.find(',', start);
            if (comma == std::string_view::npos) comma = value.size();
            const std::string_view item = trim_unicode(value.substr(start, comma - start));
            // Moves on before the checks, so each continue below goes to the next item. After the
            // last item start lies past the end, which stops the loop.
            start = comma + 1;
            if (item.size() < 2 || (item[0] != 'u' && item[0] != 'U') || item[1] != '+') continue;
            const std::string_view rest = trim_unicode(item.substr(2));
            std::uint32_t first = 0, last = 0;
            if (rest.find('?') != std::string_view::npos) {
                if (rest.size() > 6 || rest.empty() ||
                    !std::all_of(rest.begin(), rest.end(),
                                 [](char c) { return c == '?' || css_syntax::is_hex_digit(c); }))
                    continue;
                first = hex_value(rest, '0');
                last = hex_value(rest, 'F');
            } else if (auto dash = rest.find('-'); dash != std::string_view::npos) {
                const std::string_view a = rest.substr(0, dash), b = rest.substr(dash + 1);
                if (!all_hex(a, 1, 6) || !all_hex(b, 1, 6)) {
                    // A malformed range with a dash drops the whole descriptor, including ranges
                    // already read, whereas other malformed items are only skipped.
                    abandoned = true;
                    break;
                }
                first = hex_value(a, '0');
                last = hex_value(b, '0');
            } else {
                if (!all_hex(rest, 1, 6)) continue;
                first = last = hex_value(rest, '0');
            }
            // Ranges that start past the last code point or run backwards are skipped; one that
            // merely ends past it is cut, so 0-FFFFFF becomes 0 to 0x10FFFF.
            if (first >= 0x110000 || last < first) continue;
            pairs.emplace_back(first, std::min<std::uint32_t>(last, 0x10FFFF));
        }
        if (!abandoned && !pairs.empty()) {
            std::vector<core::UnicodeRange> ranges;
            ranges.reserve(pairs.size());
            // The same ranges are stored in two forms. This copy must be made first, because the
            // pairs are moved away afterwards.
            for (const auto& [first, last] : pairs) ranges.push_back(core::UnicodeRange{first, last});
            rule.text_ranges = core::SharedUnicodeRanges(std::move(ranges));
            rule.unicode_ranges =
                std::make_shared<const std::vector<std::pair<std::uint32_t, std::uint32_t>>>(std::move(pairs));
        }
    }
    // A src descriptor may be present and still yield no usable name; such a rule is dropped.
    if (rule.sources.empty()) return std::nullopt;
    return rule;
}

}  // namespace quirewell::style
