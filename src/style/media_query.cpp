/*
 * Decides whether a media query list applies to a page environment, in three-valued logic where
 * Undecided stands for unreadable text or an unknown feature. media_query_list_matches splits the
 * list at commas, takes off the media type and hands the remaining condition to read_condition
 * together with a MediaConditionReader, whose feature tests end in compare_media_feature. Width,
 * height and what follows from them come from the environment; other features answer from fixed
 * values. The string views passed around point into the caller's text, which must outlive them. A
 * separate walk looks for print media rules in a rule tree.
 */
#include "style/media_query.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "css_syntax/css_scan.h"
#include "style/condition_list.h"

namespace quirewell::style {

using css_syntax::ascii_lower;
using css_syntax::decode_utf8;
using css_syntax::is_unicode_space;
using css_syntax::trim_unicode;
using css_syntax::trim_unicode_start;

// Gives the operator that holds when the operands swap sides, not the negated one: Ge becomes Le,
// not Lt. compare wants the environment value on the left, so in 400px <= width <= 700px the first
// operator becomes Ge, read as width >= 400px.
ComparisonOp reverse_op(ComparisonOp op) {
    switch (op) {
        case ComparisonOp::Eq: return ComparisonOp::Eq;
        case ComparisonOp::Gt: return ComparisonOp::Lt;
        case ComparisonOp::Ge: return ComparisonOp::Le;
        case ComparisonOp::Lt: return ComparisonOp::Gt;
        case ComparisonOp::Le: return ComparisonOp::Ge;
    }
    return op;
}

// Bytes from 0x80 up count as identifier bytes, so a UTF-8 character outside ASCII belongs to the
// word around it. Digits count at the start of a word as well.
bool is_query_ident_byte(char c) {
    return css_syntax::is_ascii_alpha(c) || css_syntax::is_ascii_digit(c) || c == '-' || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// A CSS pixel is 1/96 inch and a point 1/72 inch, hence 72/96 = 0.75: 400px gives 300pt.
core::Pt pt_from_css_px(float px) { return core::pt_from_f32(px * 0.75f); }

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx, so a position on one lies inside a character.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool all_ident(std::string_view text) {
    // Without this check the loop would accept empty text as an identifier.
    if (text.empty()) return false;
    for (char c : text)
        if (!is_query_ident_byte(c)) return false;
    return true;
}

// Query scanning: strings (a backslash skips the next byte inside them) and one shared nesting count for
// (, [ and {. `visit(pos)` is called at each top-level byte and returns how many bytes to skip (0 = normal step).
// Returns false for malformed text.
template <typename Visit>
bool scan_query(std::string_view text, Visit&& visit) {
    std::uint32_t depth = 0;
    char quote = 0;
    std::size_t p = 0;
    while (p < text.size()) {
        const char c = text[p];
        if (quote) {
            // A backslash as the last byte moves p to the end with the quote still open, so the
            // text is reported as malformed.
            if (c == '\\') p = std::min(p + 2, text.size());
            else {
                if (c == quote) quote = 0;
                ++p;
            }
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            ++p;
            continue;
        }
        if (c == '(' || c == '[' || c == '{') {
            // The count saturates; wrapping to 0 would make nested bytes look top-level.
            if (depth != UINT32_MAX) ++depth;
            ++p;
            continue;
        }
        if (c == ')' || c == ']' || c == '}') {
            if (depth == 0) return false;
            --depth;
            ++p;
            continue;
        }
        if (depth == 0) {
            const std::ptrdiff_t skip = visit(p);
            // A negative result is the visitor's way to reject the whole text.
            if (skip < 0) return false;
            if (skip > 0) {
                // Skipped bytes are not checked for quotes or brackets, so a visitor may only skip
                // text without them, such as a keyword or an operator.
                p += std::size_t(skip);
                continue;
            }
        }
        ++p;
    }
    return quote == 0 && depth == 0;
}

// The environment's value stands on the left: Ge asks whether it is at least the given one.
// Undecided cannot come from here, so callers must sort out unreadable values first.
template <typename T>
TriState compare(T env, ComparisonOp op, T given) {
    bool r = false;
    switch (op) {
        case ComparisonOp::Eq: r = env == given; break;
        case ComparisonOp::Gt: r = env > given; break;
        case ComparisonOp::Ge: r = env >= given; break;
        case ComparisonOp::Lt: r = env < given; break;
        case ComparisonOp::Le: r = env <= given; break;
    }
    return r ? TriState::True : TriState::False;
}

// Floats compare with a tolerance of 1e-4 for equality and directly otherwise.
TriState compare_float(float env, ComparisonOp op, float given) {
    // A quotient such as 16/9 has no exact float form, so exact equality would miss values that
    // differ only by rounding.
    if (op == ComparisonOp::Eq) return std::fabs(env - given) <= 9.9999997e-05f ? TriState::True : TriState::False;
    return compare(env, op, given);
}

std::optional<float> whole_float(std::string_view text) { return css_syntax::parse_css_float(trim_unicode(text)); }

enum class FeatureKind { Length, Ratio, Keyword, Resolution, Number, Integer, BooleanOnly };

// Describes how one feature name is answered: kind picks the way of comparing, and boolean is the
// answer when the name stands alone, as in (color).
struct Feature {
    FeatureKind kind;
    bool height = false;         // Length: height instead of width
    std::int32_t integer = 0;    // Integer
    std::string_view keyword;    // Keyword ("" for orientation: derived from the environment)
    TriState boolean = TriState::Undecided;
};

// Expects a trimmed, lower-cased name without min- or max-, which eval_media_feature strips
// beforehand. Apart from size, ratio and orientation, the entries describe one fixed device. An
// unknown name gives nothing, which the evaluating callers turn into Undecided.
std::optional<Feature> lookup_feature(std::string_view lower) {
    using K = FeatureKind;
    constexpr TriState T = TriState::True, F = TriState::False, U = TriState::Undecided;
    if (lower == "width" || lower == "device-width") return Feature{K::Length, false, 0, {}, U};
    if (lower == "height" || lower == "device-height") return Feature{K::Length, true, 0, {}, U};
    if (lower == "aspect-ratio" || lower == "device-aspect-ratio") return Feature{K::Ratio, false, 0, {}, U};
    if (lower == "orientation") return Feature{K::Keyword, false, 0, {}, U};
    if (lower == "resolution") return Feature{K::Resolution, false, 0, {}, T};
    if (lower == "-webkit-device-pixel-ratio" || lower == "-moz-device-pixel-ratio")
        return Feature{K::Number, false, 0, {}, T};
    // Eight bits per colour component: (min-color: 8) is True, (min-color: 10) is False.
    if (lower == "color") return Feature{K::Integer, false, 8, {}, T};
    if (lower == "color-index" || lower == "monochrome" || lower == "grid") return Feature{K::Integer, false, 0, {}, F};
    if (lower == "horizontal-viewport-segments" || lower == "vertical-viewport-segments")
        return Feature{K::Integer, false, 1, {}, T};
    // For these the bare name is False, while a comparison with none, as in (hover: none), is
    // True.
    static constexpr std::string_view kNone[] = {"hover", "any-hover", "pointer", "any-pointer", "update",
                                                 "scripting", "nav-controls", "overflow-inline", "forced-colors",
                                                 "inverted-colors"};
    for (auto n : kNone)
        if (lower == n) return Feature{K::Keyword, false, 0, "none", F};
    static constexpr std::string_view kNoPref[] = {"prefers-contrast", "prefers-reduced-motion",
                                                   "prefers-reduced-transparency", "prefers-reduced-data"};
    for (auto n : kNoPref)
        if (lower == n) return Feature{K::Keyword, false, 0, "no-preference", F};
    if (lower == "prefers-color-scheme") return Feature{K::Keyword, false, 0, "light", U};
    // Here the bare name is True, and the second string is the one keyword that compares equal:
    // (scan: progressive) is True.
    static constexpr std::pair<std::string_view, std::string_view> kTrueKeywords[] = {
        {"color-gamut", "srgb"},      {"video-color-gamut", "srgb"},  {"dynamic-range", "standard"},
        {"video-dynamic-range", "standard"}, {"overflow-block", "paged"}, {"scan", "progressive"},
        {"display-mode", "browser"},  {"device-posture", "continuous"}, {"environment-blending", "opaque"},
        {"shape", "rect"}};
    for (auto [n, k] : kTrueKeywords)
        if (lower == n) return Feature{K::Keyword, false, 0, k, T};
    // These are answered only as bare names; with a value attached, compare_media_feature gives
    // Undecided.
    if (lower == "-webkit-transform-2d") return Feature{K::BooleanOnly, false, 0, {}, T};
    if (lower == "-webkit-transform-3d" || lower == "-webkit-transition" || lower == "-webkit-animation")
        return Feature{K::BooleanOnly, false, 0, {}, F};
    return std::nullopt;
}

bool is_feature_name(std::string_view text) { return lookup_feature(ascii_lower(trim_unicode(text))).has_value(); }

}  // namespace

// Matches whole words only, in any ASCII case: "and" is found at the start of "and (color)" but
// not of "android" or "and-more". A parenthesis ends a word, so "not(" starts with the keyword
// not.
bool keyword_at(std::string_view text, std::size_t pos, std::string_view keyword) {
    // Testing pos first keeps the unsigned subtraction from wrapping around.
    if (pos > text.size() || keyword.size() > text.size() - pos) return false;
    if (pos < text.size() && is_continuation(text[pos])) return false;
    const std::size_t end = pos + keyword.size();
    if (end < text.size() && is_continuation(text[end])) return false;
    if (!css_syntax::ascii_iequals(text.substr(pos, keyword.size()), keyword)) return false;
    if (pos > 0 && is_query_ident_byte(text[pos - 1])) return false;
    if (end < text.size() && is_query_ident_byte(text[end])) return false;
    return true;
}

// The result is a view into the given text, not a copy; media_query_list_matches relies on that to
// find where the identifier ends.
std::optional<std::string_view> leading_ident(std::string_view text) {
    text = trim_unicode_start(text);
    std::size_t n = 0;
    while (n < text.size() && is_query_ident_byte(text[n])) ++n;
    if (n == 0) return std::nullopt;
    return text.substr(0, n);
}

bool starts_with_not(std::string_view text) { return keyword_at(trim_unicode_start(text), 0, "not"); }

// Gives the inside only when one pair encloses the whole text: "((a))" gives "(a)", while "(a) and
// (b)" gives nothing because the first group closes early. "()" gives an empty view, which is not
// the same as nothing.
std::optional<std::string_view> strip_outer_parens(std::string_view text) {
    text = trim_unicode(text);
    if (text.empty() || text[0] != '(') return std::nullopt;
    std::uint32_t depth = 0;
    std::optional<std::string_view> inner;
    css_syntax::for_each_unquoted_byte(text, [&](std::size_t p, char c) {
        if (c == '(') {
            if (depth != UINT32_MAX) ++depth;
        } else if (c == ')') {
            if (depth > 0) --depth;
            if (depth == 0) {
                // The parenthesis that closes the first one must end the text.
                if (p + 1 == text.size()) inner = text.substr(1, p - 1);
                return true;
            }
        }
        return false;
    });
    return inner;
}

// Splits at the keyword outside quotes and brackets, so "(a) and (b)" gives "(a)" and "(b)", and
// text without the keyword comes back as a single part. Malformed text, or a keyword that lacks an
// operand on either side, gives nothing.
std::optional<std::vector<std::string_view>> split_top_level_keyword(std::string_view text, std::string_view keyword) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    bool empty_part = false;
    const bool ok = scan_query(text, [&](std::size_t p) -> std::ptrdiff_t {
        if (!keyword_at(text, p, keyword)) return 0;
        const std::string_view part = trim_unicode(text.substr(start, p - start));
        if (part.empty()) empty_part = true;
        parts.push_back(part);
        start = p + keyword.size();
        return std::ptrdiff_t(keyword.size());
    });
    if (!ok) return std::nullopt;
    const std::string_view last = trim_unicode(text.substr(std::min(start, text.size())));
    // An empty last part is a missing operand only after a keyword was seen; wholly empty text
    // gives one empty part.
    if (!parts.empty() && last.empty()) empty_part = true;
    parts.push_back(last);
    if (empty_part) return std::nullopt;
    return parts;
}

// The split yields one part more than there are keywords, so two parts or more prove its presence.
// A failed split is Undecided, not False.
TriState has_top_level_keyword(std::string_view text, std::string_view keyword) {
    auto parts = split_top_level_keyword(text, keyword);
    if (!parts) return TriState::Undecided;
    return parts->size() >= 2 ? TriState::True : TriState::False;
}

// Lists the top-level operators from left to right with byte position and length: "400px <= width
// <= 700px" gives Le at 6 and Le at 15, both of length 2.
std::optional<std::vector<ComparisonOperator>> find_comparison_operators(std::string_view text) {
    std::vector<ComparisonOperator> ops;
    const bool ok = scan_query(text, [&](std::size_t p) -> std::ptrdiff_t {
        const char c = text[p];
        const bool eq_next = p + 1 < text.size() && text[p + 1] == '=';
        if (c == '<' || c == '>') {
            const bool lt = c == '<';
            ComparisonOperator op{std::uint32_t(p), lt ? (eq_next ? ComparisonOp::Le : ComparisonOp::Lt)
                                                       : (eq_next ? ComparisonOp::Ge : ComparisonOp::Gt),
                                  eq_next ? 2u : 1u};
            ops.push_back(op);
            // Skipping the full length keeps the = of <= from being read again as an Eq.
            return op.length;
        }
        if (c == '=') {
            // CSS has no == operator, so the doubled sign rejects the whole text.
            if (eq_next) return -1;
            ops.push_back(ComparisonOperator{std::uint32_t(p), ComparisonOp::Eq, 1});
            return 1;
        }
        return 0;
    });
    if (!ok) return std::nullopt;
    return ops;
}

// Needs exactly two numbers around a slash: 16/9 gives about 1.778.
std::optional<float> parse_ratio(std::string_view text) {
    auto pieces = css_syntax::split_css_top_level(text, '/');
    if (!pieces.ok() || pieces.value().size() != 2) return std::nullopt;
    auto num = whole_float(pieces.value()[0]);
    auto den = whole_float(pieces.value()[1]);
    // A denominator at or near zero is refused before the division, which could otherwise give
    // infinity or NaN.
    if (!num || !den || std::fabs(*den) <= FLT_EPSILON) return std::nullopt;
    const float r = *num / *den;
    return r;
}

// Accepts an optional sign and then digits only, so 8.0 and 8px are Undecided.
TriState compare_integer_feature(std::int32_t env_value, ComparisonOp op, std::string_view raw) {
    std::string_view text = trim_unicode(raw);
    if (text.empty() || text == "+" || text == "-") return TriState::Undecided;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    std::int64_t v = 0;
    for (char c : text) {
        if (!css_syntax::is_ascii_digit(c)) return TriState::Undecided;
        v = v * 10 + (c - '0');
        // Stopping once the value passes 2147483648 keeps the 64-bit sum from overflowing on long
        // digit runs. The bound is one above INT32_MAX so that -2147483648 gets through; the range
        // check after the sign is applied refuses +2147483648.
        if (v > std::int64_t(INT32_MAX) + 1) return TriState::Undecided;
    }
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return TriState::Undecided;
    return compare<std::int64_t>(env_value, op, v);
}

// Keywords have no order, so an operator other than Eq does not match. compare_media_feature turns
// a mismatch into False, not Undecided, so "not print and (hover: hover)" holds.
bool match_keyword_feature(std::string_view keyword, ComparisonOp op, std::string_view text) {
    return op == ComparisonOp::Eq && css_syntax::ascii_iequals(trim_unicode(text), keyword);
}

// Undecided covers an unknown name and an unreadable value, which keeps both apart from a
// comparison that was made and failed.
TriState compare_media_feature(ComparisonOp op, std::string_view raw_name, std::string_view value,
                               const MediaEnvironment& env) {
    const std::string name = ascii_lower(trim_unicode(raw_name));
    if (name.empty()) return TriState::Undecided;
    auto feature = lookup_feature(name);
    if (!feature) return TriState::Undecided;
    switch (feature->kind) {
        case FeatureKind::Length: {
            auto px = css_syntax::parse_css_dimension(value);
            if (!px) return TriState::Undecided;
            // Both sides are in points: (min-width: 400px) asks whether the page is at least 300pt
            // wide.
            return compare(feature->height ? env.height : env.width, op, pt_from_css_px(*px));
        }
        case FeatureKind::Ratio: {
            // Guards the division below: a page without height has no ratio.
            if (env.height == core::Pt{}) return TriState::Undecided;
            const float w = float(core::pt_to_f64(env.width));
            const float h = float(core::pt_to_f64(env.height));
            const float ratio = w / h;
            auto given = parse_ratio(value);
            if (!given) return TriState::Undecided;
            return compare_float(ratio, op, *given);
        }
        case FeatureKind::Resolution: {
            const std::string_view text = trim_unicode(value);
            auto end = css_syntax::scan_number_prefix(text);
            if (!end) return TriState::Undecided;
            // strtof needs a terminated string, which a view into the value is not.
            std::string number(text.substr(0, *end));
            if (!number.empty() && number[0] == '+') number.erase(0, 1);
            const float v = std::strtof(number.c_str(), nullptr);
            if (!std::isfinite(v)) return TriState::Undecided;
            const std::string unit = ascii_lower(trim_unicode(text.substr(*end)));
            // Units are brought to dots per inch: an inch is 2.54 cm or 96 CSS pixels. 2dppx gives
            // 192, so (min-resolution: 2dppx) is False against the fixed 96.
            float factor = 0;
            if (unit == "dpi") factor = 1;
            else if (unit == "dpcm") factor = 2.54f;
            else if (unit == "dppx" || unit == "x") factor = 96;
            else return TriState::Undecided;
            const float dpi = v * factor;
            // The product can overflow to infinity although v itself was finite.
            if (!std::isfinite(dpi)) return TriState::Undecided;
            return compare_float(96.0f, op, dpi);
        }
        case FeatureKind::Number: {
            auto v = whole_float(value);
            if (!v) return TriState::Undecided;
            // The device pixel ratio is fixed at 1, which agrees with the 96 dpi used for
            // resolution.
            return compare_float(1.0f, op, *v);
        }
        case FeatureKind::Integer:
            return compare_integer_feature(feature->integer, op, value);
        case FeatureKind::Keyword: {
            std::string_view keyword = feature->keyword;
            // Only orientation has an empty keyword. A square page counts as portrait, since the
            // height must be strictly smaller for landscape.
            if (keyword.empty()) keyword = env.height < env.width ? "landscape" : "portrait";
            return match_keyword_feature(keyword, op, value) ? TriState::True : TriState::False;
        }
        case FeatureKind::BooleanOnly:
            return TriState::Undecided;
    }
    return TriState::Undecided;
}

// Reads a feature in one of three forms: a name with a value, a comparison, or a bare name. The
// colon is looked for first, so text with a top-level colon does not reach the other two forms.
TriState eval_media_feature(std::string_view text, const MediaEnvironment& env) {
    std::optional<std::size_t> colon;
    const bool ok = scan_query(text, [&](std::size_t p) -> std::ptrdiff_t {
        if (!colon && text[p] == ':') colon = p;
        return 0;
    });
    if (!ok) return TriState::Undecided;
    if (colon) {
        std::string name = ascii_lower(trim_unicode(text.substr(0, *colon)));
        const std::string_view value = trim_unicode(text.substr(*colon + 1));
        ComparisonOp op = ComparisonOp::Eq;
        // The prefixes are another spelling of a comparison: "min-width: 400px" becomes width >=
        // 400px. Stripping them here lets the lookup hold base names only.
        if (name.starts_with("min-")) {
            name.erase(0, 4);
            op = ComparisonOp::Ge;
        } else if (name.starts_with("max-")) {
            name.erase(0, 4);
            op = ComparisonOp::Le;
        }
        return compare_media_feature(op, name, value, env);
    }
    auto ops = find_comparison_operators(text);
    if (!ops) return TriState::Undecided;
    if (ops->empty()) {
        const std::string name = ascii_lower(trim_unicode(text));
        if (name.empty()) return TriState::Undecided;
        auto feature = lookup_feature(name);
        // A bare min-width is Undecided, because the lookup does not know prefixed names.
        return feature ? feature->boolean : TriState::Undecided;
    }
    if (ops->size() == 1) {
        const auto& op = (*ops)[0];
        const std::string_view left = trim_unicode(text.substr(0, op.position));
        const std::string_view right = trim_unicode(text.substr(op.position + op.length));
        // The feature already stands on the left, so the operator is used as written.
        if (is_feature_name(left)) return compare_media_feature(op.op, left, right, env);
        if (left.empty() || !all_ident(left)) {
            if (!all_ident(right)) return TriState::Undecided;
            return compare_media_feature(reverse_op(op.op), right, left, env);
        }
        // An identifier-only left operand that names no feature: read as the (unknown) feature name.
        return TriState::Undecided;
    }
    if (ops->size() == 2) {
        const auto& a = (*ops)[0];
        const auto& b = (*ops)[1];
        const std::string_view first = trim_unicode(text.substr(0, a.position));
        // In "400px <= width <= 700px" the operators sit at 6 and 15, so the middle starts at 8,
        // spans 7 bytes and trims to width. The two tests are then width >= 400px and width <=
        // 700px.
        const std::size_t middle_start = a.position + a.length;
        const std::string_view middle = trim_unicode(text.substr(middle_start, b.position - middle_start));
        const std::string_view second = trim_unicode(text.substr(b.position + b.length));
        if (!all_ident(middle)) return TriState::Undecided;
        const TriState r1 = compare_media_feature(reverse_op(a.op), middle, first, env);
        const TriState r2 = compare_media_feature(b.op, middle, second, env);
        // One unreadable bound makes the range Undecided even when the other bound already fails.
        if (r1 == TriState::Undecided || r2 == TriState::Undecided) return TriState::Undecided;
        return (r1 == TriState::True && r2 == TriState::True) ? TriState::True : TriState::False;
    }
    // Three or more operators do not form a media feature.
    return TriState::Undecided;
}

namespace {

// A media condition: an "or" list gives its first item that is not False, a bare feature is read as a feature.
struct MediaConditionReader {
    using Value = TriState;
    // Held by reference, so a reader must not outlive the environment; eval_media_condition builds
    // one per call on its own stack.
    const MediaEnvironment& env;

    TriState fail() { return TriState::Undecided; }
    TriState any_of(const std::vector<std::string_view>& items, std::uint32_t depth) {
        for (std::string_view item : items) {
            const TriState r = read_condition(item, depth, *this);
            // Order matters: an Undecided item ahead of a True one settles the list as Undecided.
            if (r != TriState::False) return r;
        }
        return TriState::False;
    }
    TriState all_of(const std::vector<std::string_view>& items, std::uint32_t depth) {
        return all_true(items, depth, *this);
    }
    TriState negate(std::string_view rest, std::uint32_t depth) { return negated(rest, depth, *this); }
    std::optional<TriState> function(std::string_view) { return std::nullopt; }
    TriState bare(std::string_view text) { return eval_media_feature(text, env); }
    bool nests(std::string_view) { return false; }
    TriState leaf(std::string_view inner) { return eval_media_feature(inner, env); }
};

}  // namespace

// depth is the nesting level already reached; media_query_list_matches starts at 0.
TriState eval_media_condition(std::string_view raw, const MediaEnvironment& env, std::uint32_t depth) {
    MediaConditionReader reader{env};
    return read_condition(raw, depth, reader);
}

// Tries the queries in order and stops at the first that holds. An unreadable query is counted and
// skipped without spoiling the list, so "only (color), print" still matches through its second
// entry.
bool media_query_list_matches(std::string_view prelude, const MediaEnvironment& env, PreferPrint prefer_print,
                              StyleDebugSink* log) {
    std::uint64_t matched = 0, unmatched = 0, unsupported = 0;
    // The returns go through here so that the counters are reported once per call, whatever the
    // exit. log may be null.
    auto finish = [&](bool result) {
        if (log) {
            log->add_count("css.media.matched", matched);
            log->add_count("css.media.unmatched", unmatched);
            log->add_count("css.media.unsupported", unsupported);
        }
        return result;
    };
    // A page without any size has nothing to test against, so the list counts as matching and the
    // counters stay 0.
    if (env.width == core::Pt{} && env.height == core::Pt{}) return finish(true);
    auto pieces = css_syntax::split_css_top_level(prelude, ',');
    if (!pieces.ok()) {
        unsupported = 1;
        return finish(false);
    }
    // An empty prelude matches, as an empty media query list does in CSS. An empty entry beside
    // real ones is merely counted as unsupported in the loop below.
    bool all_empty = true;
    for (const auto& piece : pieces.value()) all_empty = all_empty && trim_unicode(piece).empty();
    if (all_empty) return finish(true);
    for (const auto& piece : pieces.value()) {
        const std::string_view q = trim_unicode(piece);
        if (q.empty()) {
            ++unsupported;
            continue;
        }
        bool negated = false, only = false;
        std::string_view rest = q;
        if (keyword_at(q, 0, "not")) {
            // A not ahead of a parenthesis belongs to the condition and stays in rest for the
            // condition reader. Only a not ahead of something else, such as a media type, sets
            // negated.
            const std::string_view after = trim_unicode_start(q.substr(3));
            if (after.empty() || after[0] != '(') {
                negated = true;
                rest = after;
            }
        } else if (keyword_at(q, 0, "only")) {
            only = true;
            rest = trim_unicode_start(q.substr(4));
        }
        std::string_view type;
        std::string_view condition;
        if (!rest.empty() && rest[0] == '(') {
            // only is a prefix for a media type, so it cannot stand before a bare condition.
            if (only) {
                ++unsupported;
                continue;
            }
            type = "all";
            condition = rest;
        } else if (starts_with_not(rest)) {
            if (only) {
                ++unsupported;
                continue;
            }
            type = "all";
            condition = rest;
        } else {
            auto ident = leading_ident(rest);
            if (!ident) {
                ++unsupported;
                continue;
            }
            type = *ident;
            // ident is a view into rest, so the pointer difference is its offset, and adding its
            // size lands just past the type. "print and (color)" leaves "and (color)".
            const std::string_view after_type =
                trim_unicode_start(rest.substr(std::size_t(ident->data() - rest.data()) + ident->size()));
            if (!after_type.empty()) {
                if (!keyword_at(after_type, 0, "and")) {
                    ++unsupported;
                    continue;
                }
                condition = trim_unicode_start(after_type.substr(3));
            }
        }
        const std::string lower_type = ascii_lower(type);
        // screen is taken along with all and print unless print is preferred.
        const bool applies = lower_type == "all" || lower_type == "print" ||
                             (lower_type == "screen" && prefer_print == PreferPrint::No);
        if (!applies) {
            ++unmatched;
            continue;
        }
        // A query such as "print" has no condition and holds by its type alone.
        const TriState r = condition.empty() ? TriState::True : eval_media_condition(condition, env, 0);
        // Undecided is dropped before the negation below, so not cannot turn an unreadable
        // condition into a match.
        if (r == TriState::Undecided) {
            ++unsupported;
            continue;
        }
        // The inequality works as an exclusive or: in "not print and (color)" the condition is
        // True and negated is set, so the query does not hold.
        const bool holds = (r == TriState::True) != negated;
        if (holds) {
            matched = 1;
            return finish(true);
        }
        ++unmatched;
    }
    return finish(false);
}

// Looks at media types only and evaluates no condition, so "print and (max-width: 1px)" counts as
// a print rule too.
bool has_print_media_rule(const std::vector<css_syntax::CssRule>& rules) {
    // Nested blocks are walked with an explicit stack of rule lists.
    std::vector<const std::vector<css_syntax::CssRule>*> stack{&rules};
    // The stack holds pointers into the caller's rule tree, which must stay unchanged during the
    // walk. The order of visits does not affect a yes or no answer.
    while (!stack.empty()) {
        const auto* list = stack.back();
        stack.pop_back();
        for (const auto& rule : *list) {
            if (rule.is_style()) continue;
            if (rule.name == "media") {
                auto pieces = css_syntax::split_css_top_level(rule.prelude, ',');
                if (pieces.ok()) {
                    for (const auto& piece : pieces.value()) {
                        const std::string_view q = trim_unicode(piece);
                        std::string_view examined = q;
                        // A negated query ("not print") excludes print, so it never marks the sheet as print.
                        if (keyword_at(q, 0, "not")) continue;
                        // A blank may remain after the cut, since leading_ident trims the start
                        // itself.
                        if (keyword_at(q, 0, "only")) examined = q.substr(4);
                        auto ident = leading_ident(examined);
                        if (ident && css_syntax::ascii_iequals(*ident, "print")) return true;
                    }
                }
            }
            // Descends into other at-rules that hold rules as well, so a print rule nested inside
            // one of them is found.
            if (rule.block_kind == css_syntax::AtRuleBlockKind::Rules) stack.push_back(&rule.rules);
        }
    }
    return false;
}

}  // namespace quirewell::style
