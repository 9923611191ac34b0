/*
 * Parses the text of grid, flex, alignment and gap properties into typed values, and for the
 * shorthands writes several longhands of a SpecifiedStyle at once. Grid text is first cut into
 * pieces by split_grid_track_list; the pieces then go to the track-size parser, the repeat()
 * expander or the line-name collector, so sizes and names come from separate passes over the same
 * text. Bad input is reported as an empty optional, false, kUnsetKeyword or a default GridLine,
 * depending on the parser. A value put off because of var() is kept as lower-case text in a
 * deferred field while its parsed field is emptied. Shorthands finish parsing before they store,
 * so a rejected one leaves the style as it was. Many helpers return views, so the folded string
 * behind them has to stay alive while they are used.
 */
#include "style/property_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "css_syntax/css_scan.h"
#include "css_syntax/value_tokens.h"
#include "style/basic_values.h"
#include "style/limits.h"

namespace quirewell::style {

using core::CssLength;
using css_syntax::trim_unicode;

namespace {

// The size test keeps a lone "[" from counting as a group, and guarantees append_bracket_names two
// characters to strip.
bool is_bracketed(std::string_view p) { return p.size() >= 2 && p.front() == '[' && p.back() == ']'; }

// The first "," outside parentheses and brackets, with non-empty trimmed parts on both sides.
std::optional<std::pair<std::string_view, std::string_view>> split_once_comma(std::string_view t) {
    // Depths are clamped at zero below, so a stray closing bracket cannot push them negative and
    // hide later commas.
    int paren = 0, bracket = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '(') ++paren;
        else if (c == ')') paren = std::max(0, paren - 1);
        else if (c == '[') ++bracket;
        else if (c == ']') bracket = std::max(0, bracket - 1);
        else if (c == ',' && paren == 0 && bracket == 0) {
            const auto a = trim_unicode(t.substr(0, i));
            const auto b = trim_unicode(t.substr(i + 1));
            // An empty side ends the search at once; no later comma is tried, so ", 1fr, 2fr"
            // gives nothing.
            if (a.empty() || b.empty()) return std::nullopt;
            return std::pair{a, b};
        }
    }
    return std::nullopt;
}

// One or more ASCII digits after one optional "+", fitting in 32 bits unsigned.
std::optional<std::uint32_t> unsigned_number(std::string_view t) {
    // A lone "+" becomes empty here and is rejected by the next test.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    // Ten digits hold the largest 32-bit value, 4294967295, and even 9999999999 fits the 64-bit
    // accumulator, so the loop cannot overflow. Leading zeros count towards the ten.
    if (t.empty() || t.size() > 10) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : t) {
        if (!css_syntax::is_ascii_digit(c)) return std::nullopt;
        v = v * 10 + std::uint64_t(c - '0');
    }
    if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return std::uint32_t(v);
}

// The words of a bracketed name group, cut at ASCII white space.
void append_bracket_names(std::string_view piece, std::vector<std::string>& out) {
    // Requires a piece that passed is_bracketed; on a shorter one the size subtraction would wrap.
    const std::string_view inner = piece.substr(1, piece.size() - 2);
    std::size_t p = 0;
    while (p < inner.size()) {
        while (p < inner.size() && css_syntax::is_css_space(inner[p])) ++p;
        std::size_t q = p;
        while (q < inner.size() && !css_syntax::is_css_space(inner[q])) ++q;
        // Trailing white space, or a group such as "[ ]", leaves q equal to p, and no empty name
        // is added.
        if (q > p) out.emplace_back(inner.substr(p, q - p));
        p = q;
    }
}

// Both members are views into the piece that was split, so a RepeatPiece must not outlive that
// string.
struct RepeatPiece {
    std::string_view count;
    std::string_view tracks;
};

// A piece of the form repeat(count, tracks); nothing for any other piece; `bad` set when it is a repeat() without
// a usable comma.
std::optional<RepeatPiece> repeat_piece(std::string_view piece, bool& bad) {
    bad = false;
    // The comparison is case-sensitive, so callers pass text that has already been lowered.
    if (!piece.starts_with("repeat(") || !piece.ends_with(")")) return std::nullopt;
    // Strips the seven characters of "repeat(" and the final ")": "repeat(2, 1fr)" has 14
    // characters, leaving the six of "2, 1fr", which split into "2" and "1fr".
    auto parts = split_once_comma(piece.substr(7, piece.size() - 8));
    if (!parts) {
        bad = true;
        return std::nullopt;
    }
    return RepeatPiece{parts->first, parts->second};
}

}  // namespace

// Cuts a track list at white space outside parentheses and brackets, so "[a b] minmax(10px, 1fr)
// auto" gives three pieces. The pieces are copies, which lets callers pass a temporary folded
// string. An opening bracket that is not closed makes the rest of the text one piece.
std::vector<std::string> split_grid_track_list(std::string_view text) {
    std::vector<std::string> out;
    int paren = 0, bracket = 0;
    std::size_t start = 0, p = 0;
    auto finish = [&](std::size_t end) {
        const std::string_view piece = trim_unicode(text.substr(start, end - start));
        if (!piece.empty()) out.emplace_back(piece);
    };
    while (p < text.size()) {
        const char c = text[p];
        if (c == '(') ++paren;
        else if (c == ')') paren = std::max(0, paren - 1);
        else if (c == '[') ++bracket;
        else if (c == ']') bracket = std::max(0, bracket - 1);
        auto [cp, len] = css_syntax::decode_utf8(text, p);
        // A zero length would stop the scan from advancing and loop for good, so at least one byte
        // is consumed.
        if (len == 0) len = 1;
        // Vertical tab is tested by itself, next to the Unicode white space test, and separates
        // pieces too.
        if (paren == 0 && bracket == 0 && (cp == 0x0B || css_syntax::is_unicode_space(cp))) {
            finish(p);
            start = p + len;
        }
        p += len;
    }
    // The last piece has no separator after it and must be flushed here; trailing white space
    // yields nothing because finish drops empty pieces.
    finish(text.size());
    return out;
}

// Keywords and the "fr" unit are matched in lower case, so the text should be folded beforehand.
// The "fr" suffix is tested ahead of the length parser, which then sees what is left.
std::optional<GridTrackBreadth> parse_grid_track_breadth(std::string_view text) {
    text = trim_unicode(text);
    using K = GridTrackBreadth::Kind;
    if (text == "min-content") return GridTrackBreadth{K::MinContent, {}, 0};
    if (text == "max-content") return GridTrackBreadth{K::MaxContent, {}, 0};
    if (text == "auto") return GridTrackBreadth{K::Auto, {}, 0};
    if (text.ends_with("fr")) {
        auto n = parse_decimal(text.substr(0, text.size() - 2));
        // Finiteness is tested after narrowing to float, so a number too large for the stored type
        // is refused as well.
        if (!n || *n < 0 || !std::isfinite(float(*n))) return std::nullopt;
        // Comparing with zero turns a negative zero, as in "-0fr", into plain 0, since -0 passes
        // the "less than zero" test above.
        return GridTrackBreadth{K::Flex, {}, float(*n) == 0.0f ? 0.0f : float(*n)};
    }
    auto l = parse_length_or_percentage(text);
    if (!l) return std::nullopt;
    return GridTrackBreadth{K::Length, std::move(*l), 0};
}

// Gives each track as a pair of breadths, the first and second argument of minmax(). The other
// forms are mapped onto the same pair, so users of the result handle one shape.
std::optional<GridTrackSize> parse_grid_track_size(std::string_view text) {
    text = trim_unicode(text);
    using K = GridTrackBreadth::Kind;
    if (text.starts_with("minmax(") && text.ends_with(")")) {
        // "minmax(" is seven characters and the closing ")" one, hence the offsets 7 and 8. The
        // split ignores commas nested in parentheses, so a function with its own commas can be an
        // argument.
        auto parts = split_once_comma(text.substr(7, text.size() - 8));
        if (!parts) return std::nullopt;
        auto a = parse_grid_track_breadth(parts->first);
        auto b = parse_grid_track_breadth(parts->second);
        if (!a || !b) return std::nullopt;
        return GridTrackSize{std::move(*a), std::move(*b)};
    }
    if (text.starts_with("fit-content(") && text.ends_with(")")) {
        auto l = parse_length_or_percentage(trim_unicode(text.substr(12, text.size() - 13)));
        if (!l) return std::nullopt;
        // fit-content(200px) becomes the pair Auto and FitContent with 200px; the argument must be
        // a length or percentage, not a keyword.
        return GridTrackSize{GridTrackBreadth{K::Auto, {}, 0}, GridTrackBreadth{K::FitContent, std::move(*l), 0}};
    }
    auto b = parse_grid_track_breadth(text);
    if (!b) return std::nullopt;
    // A lone auto or fr value gets Auto as its first breadth, so "1fr" becomes Auto and Flex 1.
    // Other single breadths fill both places, so "100px" becomes 100px and 100px.
    if (b->kind == K::Auto || b->kind == K::Flex) return GridTrackSize{GridTrackBreadth{K::Auto, {}, 0}, *b};
    return GridTrackSize{*b, *b};
}

// Appends the tracks of a folded list to the given one, calling itself for each repeat() with
// depth one higher. On failure the tracks added so far stay in the list, so callers must discard
// it. Bracketed line names are skipped here and gathered by collect_grid_line_names.
bool parse_grid_repeat(std::string_view text, std::uint32_t depth, std::vector<GridTrackSize>& list) {
    // The depth limit bounds recursion, so deeply nested repeat() text cannot exhaust the stack.
    if (depth > kMaxGridRepeatDepth) return false;
    for (const auto& piece : split_grid_track_list(text)) {
        if (piece.empty() || is_bracketed(piece)) continue;
        bool bad = false;
        if (auto rep = repeat_piece(piece, bad)) {
            const std::string_view count_text = trim_unicode(rep->count);
            if (auto count = unsigned_number(count_text)) {
                if (count_text == "+" || *count < 1 || *count > 4096) return false;
                std::vector<GridTrackSize> inner;
                // The pattern is parsed into its own list first because it must be complete, and
                // its size known, before it can be bounded and copied. A pattern holding nothing
                // but line names is refused.
                if (!parse_grid_repeat(trim_unicode(rep->tracks), depth + 1, inner) || inner.empty()) return false;
                // The expansion is checked before it is made, so hostile counts cannot blow up memory.
                if (inner.size() > (kMaxGridTracks - list.size()) / *count) return false;
                // The bound above divides the room left instead of multiplying sizes, so it cannot
                // overflow; it relies on the list never exceeding kMaxGridTracks, which each
                // append keeps true. For repeat(3, 10px 1fr) two inner tracks are copied three
                // times and the list grows by six.
                list.reserve(list.size() + inner.size() * *count);
                for (std::uint32_t i = 0; i < *count; ++i) list.insert(list.end(), inner.begin(), inner.end());
                continue;
            }
            if (count_text != "auto-fill" && count_text != "auto-fit") return false;
            // The number of automatic repetitions is not known from the text, so the pattern is
            // added once. parse_grid_auto_repeat extracts the same pattern separately for callers
            // that need to repeat it.
            if (!parse_grid_repeat(trim_unicode(rep->tracks), depth + 1, list)) return false;
            continue;
        }
        // Without this flag a malformed repeat() would look like an ordinary piece and fall
        // through to the track-size parser.
        if (bad) return false;
        auto track = parse_grid_track_size(piece);
        if (!track || list.size() >= kMaxGridTracks) return false;
        list.push_back(std::move(*track));
    }
    return true;
}

// Separates two kinds of "no tracks": "none" gives an engaged, empty list, while invalid text, or
// a list with line names alone, gives an empty optional. Folding happens here, so
// parse_grid_repeat can compare in lower case.
std::optional<std::vector<GridTrackSize>> parse_grid_track_list(std::string_view value) {
    const std::string f = lower_trimmed(value);
    if (f == "none") return std::vector<GridTrackSize>{};
    std::vector<GridTrackSize> list;
    if (!parse_grid_repeat(f, 0, list) || list.empty()) return std::nullopt;
    return list;
}

namespace {

// Builds one name list per grid line: it starts with the first line, a bracket group adds to the
// current last line, and a track opens the next one. "[a] 10px [b] 1fr" therefore gives {a}, {b}
// and {}, one entry more than the number of tracks.
bool collect_grid_line_names(std::string_view text, std::uint32_t depth, GridLineNames& out) {
    if (depth > kMaxGridRepeatDepth) return false;
    out.assign(1, {});
    for (const auto& piece : split_grid_track_list(text)) {
        if (is_bracketed(piece)) {
            append_bracket_names(piece, out.back());
            continue;
        }
        bool bad = false;
        if (auto rep = repeat_piece(piece, bad)) {
            auto count = unsigned_number(trim_unicode(rep->count));
            // auto-fill and auto-fit are no numbers and count as one repetition, which matches the
            // single copy of the pattern that parse_grid_repeat adds.
            const std::uint64_t times = count && *count > 0 ? *count : 1;
            GridLineNames inner;
            if (!collect_grid_line_names(trim_unicode(rep->tracks), depth + 1, inner)) return false;
            // Names multiply with repeat() counts: the expansion is bounded before it is made, like the tracks.
            std::uint64_t inner_names = inner.size();
            // Lines are counted along with names, because a repeat without names still creates one
            // list per line.
            for (const auto& list : inner) inner_names += list.size();
            if (inner_names * times > kMaxGridLineNames) return false;
            for (std::uint64_t t = 0; t < times; ++t) {
                // The last line of one repetition is also the first line of the next, so the names
                // of inner[0] join the current line instead of opening one. repeat(2, [a] 10px
                // [b]) has the inner lists {a} and {b} and expands to {a}, {b, a} and {b}.
                out.back().insert(out.back().end(), inner[0].begin(), inner[0].end());
                for (std::size_t i = 1; i < inner.size(); ++i) out.push_back(inner[i]);
            }
            // The test before the loop covers a single repeat(); this one adds up what is already
            // collected, so several large repeats side by side are bounded too.
            std::uint64_t total = out.size();
            for (const auto& list : out) total += list.size();
            if (total > kMaxGridLineNames) return false;
            continue;
        }
        if (bad) return false;
        // A piece that is no track size opens no line; validating sizes is left to
        // parse_grid_track_list.
        if (parse_grid_track_size(piece)) out.emplace_back();
    }
    return true;
}

}  // namespace

// A result with no lists at all signals failure, since a successful pass yields at least the first
// line.
GridLineNames parse_grid_line_names(std::string_view value) {
    GridLineNames out;
    if (!collect_grid_line_names(lower_trimmed(value), 0, out)) return {};
    return out;
}

// Here each bracket group is a line of its own, as there are no tracks to separate them: "subgrid
// [a b] [c]" gives {a, b} and {c}, and an empty "[]" keeps its place as an unnamed line. Plain
// "subgrid" gives an engaged, empty list; a piece without brackets makes the value no subgrid.
std::optional<GridLineNames> parse_grid_subgrid(std::string_view value) {
    const auto pieces = split_grid_track_list(lower_trimmed(value));
    if (pieces.empty() || pieces[0] != "subgrid") return std::nullopt;
    GridLineNames out;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        if (!is_bracketed(pieces[i])) return std::nullopt;
        out.emplace_back();
        append_bracket_names(pieces[i], out.back());
    }
    return out;
}

std::optional<GridAutoRepeat> parse_grid_auto_repeat(std::string_view value) {
    // The repeat must be the only track piece; line names around it ([start] repeat(…) [end]) may stand beside it.
    const auto all = split_grid_track_list(lower_trimmed(value));
    // These views point into the strings of the list above, which must live until the end of the
    // function.
    std::vector<std::string_view> pieces;
    for (const auto& piece : all)
        if (!piece.empty() && !is_bracketed(piece)) pieces.push_back(piece);
    // "10px repeat(auto-fill, 1fr)" has two track pieces and gives nothing here, although
    // parse_grid_track_list accepts it.
    if (pieces.size() != 1) return std::nullopt;
    bool bad = false;
    auto rep = repeat_piece(pieces[0], bad);
    if (!rep) return std::nullopt;
    const std::string_view count = trim_unicode(rep->count);
    if (count != "auto-fill" && count != "auto-fit") return std::nullopt;
    GridAutoRepeat out;
    out.auto_fit = count == "auto-fit";
    // Parsing starts at depth 1 because the pattern already sits inside one repeat(); nesting is
    // thus limited just as in parse_grid_repeat.
    if (!parse_grid_repeat(trim_unicode(rep->tracks), 1, out.tracks) || out.tracks.empty()) return std::nullopt;
    return out;
}

// ---- placement and areas

namespace {

// Zero is excluded because CSS grid lines are numbered from 1 forwards and from -1 backwards.
std::optional<std::int32_t> nonzero_integer(std::string_view t) {
    auto v = parse_plain_integer(t, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    if (!v || *v == 0) return std::nullopt;
    return std::int32_t(*v);
}

}  // namespace

// Reads one placement value and falls back to the default GridLine, the same result as "auto", for
// empty text and for rejected forms. "span 2" gives Span 2, "span header" gives SpanName with
// count 1, "3 foo" gives LineName 3 and "-1" gives Line -1. Names come out in lower case, as
// parse_grid_template_areas stores them.
GridLine parse_grid_line(std::string_view value) {
    using K = GridLine::Kind;
    const std::string f = lower_trimmed(value);
    if (f.empty() || f == "auto") return GridLine{};
    const auto pieces = split_grid_track_list(f);
    if (pieces.empty()) return GridLine{};
    if (pieces[0] == "span") {
        std::uint32_t count = 1;
        std::optional<std::string> name;
        for (std::size_t i = 1; i < pieces.size(); ++i) {
            const std::string_view p = pieces[i];
            if (auto n = unsigned_number(p); n && p != "+") {
                count = *n;
                continue;
            }
            // A second word after "span" that is no number makes the value ambiguous, so it drops
            // to the default.
            if (name) return GridLine{};
            name = std::string(p);
        }
        if (count == 0) return GridLine{};
        // unsigned_number accepts values up to 4294967295 but the count is stored signed; without
        // the clamp the conversion below could turn it negative.
        if (count > std::uint32_t(std::numeric_limits<std::int32_t>::max())) count = std::numeric_limits<std::int32_t>::max();
        return name ? GridLine{K::SpanName, std::int32_t(count), std::move(*name)} : GridLine{K::Span, std::int32_t(count), {}};
    }
    // The integer may stand before or after the name, so both orders are tried: "foo 3" and "3
    // foo" give the same line.
    if (pieces.size() == 2) {
        if (auto n = nonzero_integer(pieces[0])) return GridLine{K::LineName, *n, pieces[1]};
        if (auto n = nonzero_integer(pieces[1])) return GridLine{K::LineName, *n, pieces[0]};
    }
    if (pieces.size() == 1) {
        if (auto n = parse_plain_integer(f, std::numeric_limits<std::int32_t>::min(),
                                         std::numeric_limits<std::int32_t>::max())) {
            if (*n == 0) return GridLine{};
            return GridLine{K::Line, std::int32_t(*n), {}};
        }
    }
    return GridLine{K::Name, 0, f};
}

std::pair<GridLine, GridLine> parse_grid_line_pair(std::string_view value) {
    const std::size_t slash = value.find('/');
    if (slash == std::string_view::npos) return {parse_grid_line(value), GridLine{}};
    return {parse_grid_line(value.substr(0, slash)), parse_grid_line(value.substr(slash + 1))};
}

// Fills the lines in the written order, which apply_grid_area reads as row start, column start,
// row end, column end. Parts left out keep the default GridLine, so "1 / 2" sets the first two.
std::array<GridLine, 4> parse_grid_area_lines(std::string_view value) {
    std::array<GridLine, 4> out;
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        if (start > value.size()) break;
        const std::size_t slash = value.find('/', start);
        out[i] = parse_grid_line(value.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                                                     : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

// Works in three passes: it collects the quoted rows, cuts each into cells, then checks that every
// name covers a full rectangle. "none" gives an engaged, empty map, whereas text without any row
// gives nothing.
std::optional<GridAreaMap> parse_grid_template_areas(std::string_view value) {
    const std::string_view t = trim_unicode(value);
    if (t.size() == 4 && css_syntax::ascii_iequals(t, "none")) return GridAreaMap{};
    std::vector<std::string_view> rows;
    std::size_t p = 0;
    while (p < t.size()) {
        auto [cp, len] = css_syntax::decode_utf8(t, p);
        if (len == 0) len = 1;
        if (cp == 0x0B || css_syntax::is_unicode_space(cp)) {
            p += len;
            continue;
        }
        const char q = t[p];
        // Outside the strings, white space alone is permitted. Track sizes between rows have to be
        // removed first, as parse_grid_template does.
        if (q != '"' && q != '\'') return std::nullopt;
        const std::size_t end = t.find(q, p + 1);
        if (end == std::string_view::npos) return std::nullopt;
        rows.push_back(t.substr(p + 1, end - p - 1));
        p = end + 1;
    }
    if (rows.empty()) return std::nullopt;
    GridAreaMap map;
    map.reserve(rows.size());
    for (auto row : rows) {
        std::vector<GridAreaCell> cells;
        std::size_t i = 0;
        while (i < row.size()) {
            while (i < row.size() && css_syntax::is_css_space(row[i])) ++i;
            std::size_t j = i;
            while (j < row.size() && !css_syntax::is_css_space(row[j])) ++j;
            if (j == i) break;
            const std::string_view word = row.substr(i, j - i);
            // A run of dots of any length is a single unnamed cell, so "a ... b" has three cells,
            // the middle one null.
            if (word.find_first_not_of('.') == std::string_view::npos) cells.emplace_back(std::nullopt);
            else cells.emplace_back(css_syntax::ascii_lower(word));
            i = j;
        }
        // A blank row, or one whose cell count differs from the first row, would leave the grid
        // without a defined width, so either rejects the whole value.
        if (cells.empty()) return std::nullopt;
        if (!map.empty() && cells.size() != map[0].size()) return std::nullopt;
        map.push_back(std::move(cells));
    }
    // Bounding box of one area name, with inclusive row and column limits, plus the number of
    // cells that carry the name.
    struct Box {
        std::size_t r0, r1, c0, c1, count;
    };
    // The keys are views into the cell strings of map, so map must not change while boxes is in
    // use.
    std::unordered_map<std::string_view, Box> boxes;
    for (std::size_t r = 0; r < map.size(); ++r) {
        for (std::size_t c = 0; c < map[r].size(); ++c) {
            if (!map[r][c]) continue;
            // The box starts at this cell with a count of zero; the shared code below then counts
            // the first cell like every later one.
            auto [it, fresh] = boxes.try_emplace(*map[r][c], Box{r, r, c, c, 0});
            Box& b = it->second;
            b.r0 = std::min(b.r0, r);
            b.r1 = std::max(b.r1, r);
            b.c0 = std::min(b.c0, c);
            b.c1 = std::max(b.c1, c);
            ++b.count;
        }
    }
    // A name forms a rectangle exactly when its cells fill its bounding box. For the rows "a a"
    // and "a b", a has 3 cells but its box is 2 by 2, or 4, so the value is rejected.
    for (const auto& [name, b] : boxes)
        if (b.count != (b.r1 - b.r0 + 1) * (b.c1 - b.c0 + 1)) return std::nullopt;
    return map;
}

// ---- templates and the grid shorthand

std::optional<GridTemplateValue> parse_grid_template(std::string_view value) {
    // The text before the slash describes rows and the text after it columns. Columns are parsed
    // first since both row forms need them, the quoted form to compare its width.
    auto parts = split_once_top_level_slash(trim_unicode(value));
    if (!parts) return std::nullopt;
    GridTemplateValue out;
    auto columns = parse_grid_track_list(parts->second);
    if (!columns) return std::nullopt;
    out.columns = std::move(*columns);
    out.column_names = parse_grid_line_names(parts->second);
    const std::string_view rows = parts->first;
    // A quote anywhere in the rows selects the form with area strings; otherwise the rows are a
    // plain track list and the areas stay empty.
    if (rows.find('"') == std::string_view::npos && rows.find('\'') == std::string_view::npos) {
        auto r = parse_grid_track_list(rows);
        if (!r) return std::nullopt;
        out.rows = std::move(*r);
        out.row_names = parse_grid_line_names(rows);
        return out;
    }
    // One quoted row, with offsets into the rows text so that the size written after it can be cut
    // out later.
    struct Str {
        std::string_view content;
        std::size_t start, end;  // the opening quote and one past the closing quote
    };
    std::vector<Str> strings;
    for (std::size_t p = 0; p < rows.size(); ++p) {
        const char q = rows[p];
        if (q != '"' && q != '\'') continue;
        std::size_t i = p + 1;
        while (i < rows.size() && rows[i] != q) i += rows[i] == '\\' ? 2 : 1;
        // The scan steps two bytes over a backslash and may land past the end, hence the "greater
        // or equal" test; a string that is not closed rejects the value.
        if (i >= rows.size()) return std::nullopt;
        strings.push_back({rows.substr(p + 1, i - p - 1), p, i + 1});
        // Moves to the closing quote; the loop increment then steps past it, so it is not taken
        // for an opening one.
        p = i;
    }
    // Joins the strings alone, without the sizes between them, into text that
    // parse_grid_template_areas accepts.
    std::string area_text;
    for (const auto& s : strings) {
        if (!area_text.empty()) area_text.push_back(' ');
        area_text.push_back('"');
        area_text.append(s.content);
        area_text.push_back('"');
    }
    auto areas = parse_grid_template_areas(area_text);
    if (!areas) return std::nullopt;
    // Each area column needs a track, so the two widths must agree. The test is skipped when the
    // columns are "none", which gives an empty list.
    if (!out.columns.empty() && !areas->empty() && (*areas)[0].size() != out.columns.size()) return std::nullopt;
    for (std::size_t k = 0; k < strings.size(); ++k) {
        // A row's size is whatever stands between its string and the next one, or the end. In '"a
        // a" 40px "b b" / 1fr 1fr' the first row gets 40px and the second the default
        // GridTrackSize.
        const std::size_t from = strings[k].end;
        const std::size_t to = k + 1 < strings.size() ? strings[k + 1].start : rows.size();
        std::optional<GridTrackSize> size;
        for (const auto& piece : split_grid_track_list(trim_unicode(rows.substr(from, to - from)))) {
            if (is_bracketed(piece)) continue;
            auto t = parse_grid_track_size(piece);
            if (!t) continue;
            // One string describes one row, so a second size after it rejects the value.
            if (size) return std::nullopt;
            size = std::move(*t);
        }
        out.rows.push_back(size ? std::move(*size) : GridTrackSize{});
    }
    // Keeps the rule of one name list per line, one more than there are rows; in this form the
    // lists are left blank.
    out.row_names.assign(out.rows.size() + 1, {});
    out.areas = std::move(*areas);
    return out;
}

// Replaces both axes and the areas together, so nothing from an earlier declaration survives. The
// deferred texts are cleared because they would otherwise compete with the values just stored.
void store_grid_template(SpecifiedStyle& s, GridTemplateValue v) {
    s.grid_template_columns = GridTemplateAxis{std::move(v.columns), std::move(v.column_names), false, std::nullopt};
    s.grid_template_rows = GridTemplateAxis{std::move(v.rows), std::move(v.row_names), false, std::nullopt};
    s.grid_template_areas = std::move(v.areas);
    s.grid_template_columns_deferred.reset();
    s.grid_template_rows_deferred.reset();
}

// Packs the result into bits: 1 for column and 2 for dense, so "row" is 0, "column" 1, "dense" 2
// and "column dense" 3. The words may come in either order, but an unknown word, a second
// direction or a second "dense" gives kUnsetKeyword. apply_grid_shorthand writes the same codes
// directly.
std::uint8_t parse_grid_auto_flow(std::string_view value) {
    const std::string f = lower_trimmed(value);
    bool direction = false, dense = false, column = false;
    std::size_t p = 0;
    while (p < f.size()) {
        while (p < f.size() && css_syntax::is_css_space(f[p])) ++p;
        std::size_t q = p;
        while (q < f.size() && !css_syntax::is_css_space(f[q])) ++q;
        if (q == p) break;
        const std::string_view w = std::string_view(f).substr(p, q - p);
        if ((w == "row" || w == "column") && !direction) {
            direction = true;
            column = w == "column";
        } else if (w == "dense" && !dense) {
            dense = true;
        } else {
            return kUnsetKeyword;
        }
        p = q;
    }
    return std::uint8_t((column ? 1 : 0) | (dense ? 2 : 0));
}

// Tries subgrid, then a track list, then deferral because of var(). Exactly one of axis and
// deferred is filled on success; on failure the style is not touched.
bool parse_grid_template_axis_property(std::string_view value, bool columns, SpecifiedStyle& s) {
    auto& axis = columns ? s.grid_template_columns : s.grid_template_rows;
    auto& deferred = columns ? s.grid_template_columns_deferred : s.grid_template_rows_deferred;
    if (auto names = parse_grid_subgrid(value)) {
        axis = GridTemplateAxis{{}, std::move(*names), true, std::nullopt};
        deferred.reset();
        return true;
    }
    if (auto list = parse_grid_track_list(value)) {
        // The value is read three times, for sizes, names and the automatic repeat. The last is
        // empty unless an auto-fill or auto-fit repeat is the sole track piece.
        axis = GridTemplateAxis{std::move(*list), parse_grid_line_names(value), false, parse_grid_auto_repeat(value)};
        deferred.reset();
        return true;
    }
    const std::string f = lower_trimmed(value);
    if (!has_var(f)) return false;
    axis.reset();
    deferred = f;
    return true;
}

bool apply_grid_template(std::string_view value, SpecifiedStyle& s) {
    auto v = parse_grid_template(value);
    if (!v) return false;
    store_grid_template(s, std::move(*v));
    return true;
}

namespace {

// The side of the grid shorthand that holds "auto-flow": its dense flag and the sizes for
// implicitly created tracks.
struct AutoFlowPart {
    bool dense = false;
    std::vector<GridTrackSize> tracks;
};

// Nothing inside: not an auto-flow form; an empty outer optional: invalid.
std::optional<std::optional<AutoFlowPart>> parse_grid_auto_flow_part(std::string_view text) {
    // Picks the words "auto-flow" and "dense" out wherever they stand and rejoins the other pieces
    // as a track list. Case is ignored here because the text has not been folded yet.
    const auto pieces = split_grid_track_list(text);
    bool auto_flow = false;
    AutoFlowPart out;
    std::string rest;
    for (const auto& p : pieces) {
        if (css_syntax::ascii_iequals(p, "auto-flow")) {
            auto_flow = true;
        } else if (css_syntax::ascii_iequals(p, "dense")) {
            out.dense = true;
        } else {
            if (!rest.empty()) rest.push_back(' ');
            rest += p;
        }
    }
    // Leaves the rest unparsed when there is no "auto-flow", since that side is then an explicit
    // template and its validity is judged by the caller.
    if (!auto_flow) return std::optional<AutoFlowPart>{};
    if (rest.empty()) {
        // "auto-flow" with no sizes still needs one implicit track, so a default GridTrackSize is
        // supplied.
        out.tracks.push_back(GridTrackSize{});
    } else {
        auto list = parse_grid_track_list(rest);
        if (!list) return std::nullopt;
        out.tracks = std::move(*list);
    }
    return std::optional<AutoFlowPart>{std::move(out)};
}

}  // namespace

// Handles three forms: auto-flow before the slash, auto-flow after it, or a plain template. Each
// form also sets the longhands it does not mention, so earlier declarations cannot show through.
// For "auto-flow dense 50px / 1fr 1fr" the columns are two 1fr tracks, the flow is 2, the
// automatic rows are 50px and the automatic columns are empty.
bool apply_grid_shorthand(std::string_view value, SpecifiedStyle& s) {
    auto parts = split_once_top_level_slash(trim_unicode(value));
    if (!parts) return false;
    auto a = parse_grid_auto_flow_part(parts->first);
    auto b = parse_grid_auto_flow_part(parts->second);
    if (!a || !b) return false;
    // One side has to give the explicit tracks, so auto-flow on both is invalid.
    if (*a && *b) return false;
    if (*a) {
        auto columns = parse_grid_track_list(parts->second);
        if (!columns) return false;
        store_grid_template(s, GridTemplateValue{std::move(*columns), parse_grid_line_names(parts->second), {}, {}, {}});
        s.grid_auto_flow = (*a)->dense ? 2 : 0;
        s.grid_auto_rows = std::move((*a)->tracks);
        s.grid_auto_columns = std::vector<GridTrackSize>{};
        return true;
    }
    if (*b) {
        auto rows = parse_grid_track_list(parts->first);
        if (!rows) return false;
        store_grid_template(s, GridTemplateValue{{}, {}, std::move(*rows), parse_grid_line_names(parts->first), {}});
        // Rows are explicit here, so items flow by column: bit 1 is set, plus bit 2 for dense,
        // giving 3 or 1.
        s.grid_auto_flow = (*b)->dense ? 3 : 1;
        s.grid_auto_columns = std::move((*b)->tracks);
        s.grid_auto_rows = std::vector<GridTrackSize>{};
        return true;
    }
    auto t = parse_grid_template(value);
    if (!t) return false;
    store_grid_template(s, std::move(*t));
    s.grid_auto_flow = 0;
    s.grid_auto_columns = std::vector<GridTrackSize>{};
    s.grid_auto_rows = std::vector<GridTrackSize>{};
    return true;
}

// A slash selects the form with four lines, and anything else is an area name. The two forms write
// different fields, and neither resets those of the other.
bool apply_grid_area(std::string_view value, SpecifiedStyle& s) {
    if (value.find('/') != std::string_view::npos) {
        auto lines = parse_grid_area_lines(value);
        s.grid_row_start = std::move(lines[0]);
        s.grid_column_start = std::move(lines[1]);
        s.grid_row_end = std::move(lines[2]);
        s.grid_column_end = std::move(lines[3]);
        return true;
    }
    const std::string_view t = trim_unicode(value);
    // "auto" and blank text store an optional without a name; other text is trimmed and keeps its
    // letter case.
    if (t.empty() || css_syntax::ascii_iequals(t, "auto")) s.grid_area_name = std::optional<std::string>{};
    else s.grid_area_name = std::optional<std::string>{std::string(t)};
    return true;
}

// ---- flex

namespace {

// A usable flex number: finite and not negative; nothing for anything that is no number.
enum class NumberKind : std::uint8_t { NotNumber, Usable, Unusable };

// Writes to out when the result is Usable and leaves it alone otherwise. The words for infinity
// and NaN are caught, with or without a sign, before parse_decimal, so the outcome does not depend
// on whether that function reads them.
NumberKind flex_number(std::string_view text, float& out) {
    const std::string_view t = trim_unicode(text);
    std::string_view body = t;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
    if (css_syntax::ascii_iequals(body, "inf") || css_syntax::ascii_iequals(body, "infinity") ||
        css_syntax::ascii_iequals(body, "nan"))
        return NumberKind::Unusable;
    auto n = parse_decimal(t);
    if (!n) return NumberKind::NotNumber;
    const float f = float(*n);
    if (!std::isfinite(f) || f < 0) return NumberKind::Unusable;
    // Turns negative zero into plain zero; "-0" passes the sign test above because -0 is not less
    // than 0.
    out = f == 0.0f ? 0.0f : f;
    return NumberKind::Usable;
}

// Stores the three flex longhands together. The basis holds either a length (alternative 0) or
// deferred text (alternative 1), and the field that does not apply is cleared so a stale one
// cannot remain.
void set_flex_longhands(SpecifiedStyle& s, LengthValue basis, float grow, float shrink) {
    s.flex_grow = grow;
    s.flex_shrink = shrink;
    if (basis.is_deferred()) {
        s.flex_basis.value.reset();
        s.flex_basis.deferred = std::move(std::get<1>(basis.value));
    } else {
        s.flex_basis.value = std::move(std::get<0>(basis.value));
        s.flex_basis.deferred.reset();
    }
}

}  // namespace

std::optional<LengthValue> parse_flex_basis_value(std::string_view text) {
    const std::string f = lower_trimmed(text);
    if (f == "auto") return LengthValue{CssLength{CssLength::Auto{}}};
    if (f == "content") return LengthValue{CssLength{CssLength::Content{}}};
    if (f == "min-content") return LengthValue{CssLength{CssLength::MinContent{}}};
    if (f == "max-content") return LengthValue{CssLength{CssLength::MaxContent{}}};
    if (f == "fit-content") return LengthValue{CssLength{CssLength::FitContent{}}};
    // Tested before the number and length parsers, because text holding var() cannot be judged
    // until the variable is replaced.
    if (has_var(f)) return LengthValue{f};
    // A number without a unit is no length, so "5" is refused; zero goes on to the length parser.
    if (auto n = parse_decimal(f); n && *n != 0) return std::nullopt;
    auto l = parse_length_or_percentage(f);
    if (!l) return std::nullopt;
    // The sign is tested for absolute, percentage, em and rem values; a length of any other kind
    // is passed on without this test.
    bool below = false;
    if (auto a = l->get_if<CssLength::Absolute>()) below = a->value < core::Pt{};
    else if (auto p = l->get_if<CssLength::Percent>()) below = p->value < 0;
    else if (auto e = l->get_if<CssLength::Em>()) below = e->value < 0;
    else if (auto r = l->get_if<CssLength::Rem>()) below = r->value < 0;
    if (below) return std::nullopt;
    return LengthValue{std::move(*l)};
}

// Expands the shorthand with the CSS defaults for missing parts: "none" is 0 0 auto, "auto" is 1 1
// auto, "2" is 2 1 0% and "10px" is 1 1 10px. The helper takes the basis first, then grow and
// shrink, unlike the written order.
bool apply_flex_shorthand(std::string_view value, SpecifiedStyle& s) {
    const std::string f = lower_trimmed(value);
    const LengthValue auto_basis{CssLength{CssLength::Auto{}}};
    if (f == "none") return set_flex_longhands(s, auto_basis, 0, 0), true;
    if (f == "auto") return set_flex_longhands(s, auto_basis, 1, 1), true;
    if (f == "initial" || f == "unset" || f == "revert") return set_flex_longhands(s, auto_basis, 0, 1), true;
    const auto comps = css_syntax::split_css_components(value);
    if (comps.empty() || comps.size() > 3) return false;
    // The basis used when the value consists of numbers alone.
    const LengthValue zero_percent{CssLength::percent(0.0f)};
    float n[3] = {0, 0, 0};
    NumberKind k[3] = {NumberKind::NotNumber, NumberKind::NotNumber, NumberKind::NotNumber};
    // Every component is classified up front so the branches below can tell by position which one
    // must be the basis.
    for (std::size_t i = 0; i < comps.size(); ++i) k[i] = flex_number(comps[i], n[i]);
    auto usable = [&](std::size_t i) { return k[i] == NumberKind::Usable; };
    if (comps.size() == 1) {
        // The number test comes before the basis test, so a single "0" means a grow factor of 0,
        // not a basis of zero.
        if (usable(0)) return set_flex_longhands(s, zero_percent, n[0], 1), true;
        auto basis = parse_flex_basis_value(comps[0]);
        if (!basis) return false;
        return set_flex_longhands(s, std::move(*basis), 1, 1), true;
    }
    if (comps.size() == 2) {
        if (usable(0) && usable(1)) return set_flex_longhands(s, zero_percent, n[0], n[1]), true;
        if (usable(0)) {
            auto basis = parse_flex_basis_value(comps[1]);
            if (!basis) return false;
            return set_flex_longhands(s, std::move(*basis), n[0], 1), true;
        }
        // The basis may also come first: "10px 2" gives grow 2, shrink 1 and basis 10px, the same
        // as "2 10px".
        if (usable(1)) {
            auto basis = parse_flex_basis_value(comps[0]);
            if (!basis) return false;
            return set_flex_longhands(s, std::move(*basis), n[1], 1), true;
        }
        return false;
    }
    // Looks for the basis in the last place first, so in "1 1 0" the final zero is the basis and
    // not a factor. For each candidate b, g and h are the other two positions in written order.
    // "10px 2 3" fails with b = 2 because "10px" is no number, then succeeds with b = 0, giving
    // grow 2 and shrink 3.
    for (std::size_t b : {std::size_t(2), std::size_t(0), std::size_t(1)}) {
        const std::size_t g = b == 0 ? 1 : 0;
        const std::size_t h = b == 2 ? 1 : 2;
        if (!usable(g) || !usable(h)) continue;
        auto basis = parse_flex_basis_value(comps[b]);
        if (!basis) continue;
        return set_flex_longhands(s, std::move(*basis), n[g], n[h]), true;
    }
    return false;
}

// Unlike parse_flex_basis_value, the longhand also knows "inherit" and "initial" and stores them
// as marker lengths, to be resolved later.
bool apply_flex_basis(std::string_view value, SpecifiedStyle& s) {
    const std::string f = lower_trimmed(value);
    s.flex_basis.deferred.reset();
    std::optional<CssLength> v;
    if (f == "auto") v = CssLength{CssLength::Auto{}};
    else if (f == "content") v = CssLength{CssLength::Content{}};
    else if (f == "min-content") v = CssLength{CssLength::MinContent{}};
    else if (f == "max-content") v = CssLength{CssLength::MaxContent{}};
    else if (f == "fit-content") v = CssLength{CssLength::FitContent{}};
    else if (f == "inherit") v = CssLength{CssLength::Inherit{}};
    else if (f == "initial" || f == "unset" || f == "revert") v = CssLength{CssLength::Initial{}};
    else v = parse_length_or_percentage(f);
    if (v) {
        s.flex_basis.value = std::move(*v);
        return true;
    }
    if (!has_var(f)) return false;
    // The parsed value is dropped so that the deferred text is the one thing left to resolve.
    s.flex_basis.value.reset();
    s.flex_basis.deferred = f;
    return true;
}

// Accepts the direction and wrap words in either order and returns their codes, with 0 for the
// part left out: "column wrap" gives 2 and 1, "wrap" gives 0 and 1. An unknown word rejects the
// value.
std::optional<std::pair<std::uint8_t, std::uint8_t>> parse_flex_flow(std::string_view value) {
    std::uint8_t direction = 0, wrap = 0;
    bool any = false;
    const std::string f = css_syntax::ascii_lower(value);
    std::size_t p = 0;
    while (p < f.size()) {
        while (p < f.size() && css_syntax::is_css_space(f[p])) ++p;
        std::size_t q = p;
        while (q < f.size() && !css_syntax::is_css_space(f[q])) ++q;
        if (q == p) break;
        const std::string_view w = std::string_view(f).substr(p, q - p);
        if (w == "row") direction = 0;
        else if (w == "row-reverse") direction = 1;
        else if (w == "column") direction = 2;
        else if (w == "column-reverse") direction = 3;
        else if (w == "nowrap") wrap = 0;
        else if (w == "wrap") wrap = 1;
        else if (w == "wrap-reverse") wrap = 2;
        else return std::nullopt;
        any = true;
        p = q;
    }
    // Empty text would otherwise pass as "row nowrap".
    if (!any) return std::nullopt;
    return std::pair{direction, wrap};
}

// ---- alignment

namespace {

// Pairs a keyword with the code stored in the style; several keywords may share a code.
struct Word {
    std::string_view text;
    std::uint8_t code;
};

// The array size is deduced, so a table can grow without changes here. A word that is not listed,
// the empty one included, gives kUnsetKeyword.
template <std::size_t N>
std::uint8_t word_code(std::string_view w, const Word (&table)[N]) {
    for (const auto& e : table)
        if (e.text == w) return e.code;
    return kUnsetKeyword;
}

constexpr Word kAlignContentWords[] = {{"start", 0},  {"flex-start", 0},    {"end", 1},          {"flex-end", 1},
                                       {"center", 2}, {"normal", 3},        {"stretch", 3},      {"space-between", 4},
                                       {"space-around", 5}, {"space-evenly", 6}};
// Code 3 is absent on purpose from this table: parse_justify_content returns it for "safe center",
// whereas in the align-content table it stands for stretch. The two sets of codes must not be
// mixed.
constexpr Word kJustifyContentWords[] = {{"start", 0},  {"flex-start", 0}, {"normal", 0},        {"stretch", 0},
                                         {"end", 1},    {"flex-end", 1},   {"center", 2},        {"space-between", 4},
                                         {"space-around", 5}, {"space-evenly", 6}};
constexpr Word kAlignItemsWords[] = {{"start", 0}, {"flex-start", 0}, {"normal", 0}, {"end", 1},
                                     {"flex-end", 1}, {"center", 2}, {"stretch", 3}, {"baseline", 4}};
// Here 0 is taken by "auto", so the others sit one higher than in the align-items table: end is 2
// instead of 1, baseline 5 instead of 4.
constexpr Word kAlignSelfWords[] = {{"auto", 0},     {"normal", 0},   {"start", 1},    {"flex-start", 1},
                                    {"self-start", 1}, {"end", 2},    {"flex-end", 2}, {"self-end", 2},
                                    {"center", 3},   {"stretch", 4},  {"baseline", 5}};

// The ASCII-white-space separated words of a folded value.
std::vector<std::string_view> ascii_words(std::string_view f) {
    // The returned views point into the argument, so the folded string must outlive them.
    std::vector<std::string_view> out;
    std::size_t p = 0;
    while (p < f.size()) {
        while (p < f.size() && css_syntax::is_css_space(f[p])) ++p;
        std::size_t q = p;
        while (q < f.size() && !css_syntax::is_css_space(f[q])) ++q;
        if (q > p) out.push_back(f.substr(p, q - p));
        p = q;
    }
    return out;
}

// The last word that is not "safe" or "unsafe"; empty when there is none.
std::string_view last_alignment_word(std::string_view folded) {
    // Reads from the back so that "safe center" and "unsafe center" both give "center". An empty
    // result is then turned into kUnsetKeyword by word_code.
    const auto words = ascii_words(folded);
    for (auto it = words.rbegin(); it != words.rend(); ++it)
        if (*it != "safe" && *it != "unsafe") return *it;
    return {};
}

// Returns the align code and then the justify code. A single word serves both axes but is looked
// up in each axis's own table, so "stretch" in place-content gives 3 and 0. A word missing from
// its table rejects the pair.
template <std::size_t N>
std::optional<std::pair<std::uint8_t, std::uint8_t>> place_pair(std::string_view value, const Word (&first)[N],
                                                               const auto& second) {
    const std::string f = css_syntax::ascii_lower(value);
    const auto words = ascii_words(f);
    if (words.empty() || words.size() > 2) return std::nullopt;
    const std::uint8_t a = word_code(words[0], first);
    const std::uint8_t b = word_code(words.size() == 2 ? words[1] : words[0], second);
    if (a == kUnsetKeyword || b == kUnsetKeyword) return std::nullopt;
    return std::pair{a, b};
}

}  // namespace

std::uint8_t parse_align_content(std::string_view value) {
    // The lowered string is a temporary that lives until the end of this statement; keeping the
    // returned view in a variable would leave it dangling.
    return word_code(last_alignment_word(css_syntax::ascii_lower(value)), kAlignContentWords);
}

std::uint8_t parse_justify_content(std::string_view value) {
    const std::string f = lower_trimmed(value);
    // These two are compared before last_alignment_word, which would drop the first word and make
    // both plain "center". The unsafe form shares code 2 with "center", the safe one has its own
    // code 3.
    if (f == "unsafe center") return 2;
    if (f == "safe center") return 3;
    return word_code(last_alignment_word(f), kJustifyContentWords);
}

std::uint8_t parse_align_items(std::string_view value) {
    const std::string f = lower_trimmed(value);
    // Checked first because the last word alone would reduce both forms to "baseline", code 4, and
    // lose the distinction.
    if (f == "last baseline") return 5;
    if (f == "first baseline") return 4;
    return word_code(last_alignment_word(f), kAlignItemsWords);
}

std::uint8_t parse_align_self(std::string_view value) {
    const std::string f = lower_trimmed(value);
    // As in parse_align_items, but with this property's codes, 6 for last and 5 for first
    // baseline.
    if (f == "last baseline") return 6;
    if (f == "first baseline") return 5;
    return word_code(last_alignment_word(f), kAlignSelfWords);
}

std::optional<std::pair<std::uint8_t, std::uint8_t>> parse_place_content(std::string_view value) {
    return place_pair(value, kAlignContentWords, kJustifyContentWords);
}

// Both axes use the align-items table, so the second code follows that numbering and not the one
// of justify-content.
std::optional<std::pair<std::uint8_t, std::uint8_t>> parse_place_items(std::string_view value) {
    return place_pair(value, kAlignItemsWords, kAlignItemsWords);
}

std::optional<std::pair<std::uint8_t, std::uint8_t>> parse_place_self(std::string_view value) {
    return place_pair(value, kAlignSelfWords, kAlignSelfWords);
}

// ---- gaps

namespace {

// Must list the same words as the zero-length case of parse_gap_value; otherwise the flag and the
// stored length would disagree.
bool is_normal_gap_keyword(std::string_view text) {
    const std::string f = lower_trimmed(text);
    return f == "normal" || f == "unset" || f == "initial" || f == "revert";
}

// "normal" and the reset keywords become a zero length, which cannot be told from a written 0
// afterwards. apply_gap_property therefore records the difference for columns in
// column_gap_normal.
std::optional<LengthValue> parse_gap_value(std::string_view text) {
    const std::string f = lower_trimmed(text);
    if (f == "normal" || f == "unset" || f == "initial" || f == "revert")
        return LengthValue{CssLength::absolute(core::Pt{})};
    if (f == "inherit") return LengthValue{CssLength{CssLength::Inherit{}}};
    if (has_var(f)) return LengthValue{f};
    auto l = parse_length_or_percentage(f);
    if (!l) return std::nullopt;
    return LengthValue{std::move(*l)};
}

// Fills either the parsed value or the deferred text and clears the other, just as
// set_flex_longhands does for the basis.
void store_gap(LengthField& field, LengthValue v) {
    if (v.is_deferred()) {
        field.value.reset();
        field.deferred = std::move(std::get<1>(v.value));
    } else {
        field.value = std::move(std::get<0>(v.value));
        field.deferred.reset();
    }
}

}  // namespace

// Mode 0 is the gap shorthand, mode 1 the row gap, and any other mode the column gap.
bool apply_gap_property(std::string_view value, SpecifiedStyle& s, int mode) {
    const auto comps = css_syntax::split_css_components(value);
    if (comps.empty()) return false;
    if (mode == 0) {
        if (comps.size() > 2) return false;
        // With one component the same text serves rows and columns. For "10px normal" the row gap
        // is 10px, the column gap is zero and column_gap_normal is 1.
        const std::string& column_text = comps.size() == 2 ? comps[1] : comps[0];
        auto row = parse_gap_value(comps[0]);
        auto column = parse_gap_value(column_text);
        // Both parts are checked before either is stored, so a bad column part does not leave a
        // changed row gap behind.
        if (!row || !column) return false;
        store_gap(s.row_gap, std::move(*row));
        store_gap(s.column_gap, std::move(*column));
        s.column_gap_normal = is_normal_gap_keyword(column_text) ? 1 : 0;
        return true;
    }
    if (comps.size() != 1) return false;
    auto v = parse_gap_value(comps[0]);
    if (!v) return false;
    if (mode == 1) {
        store_gap(s.row_gap, std::move(*v));
    } else {
        store_gap(s.column_gap, std::move(*v));
        // Written on every column change, also back to 0, so a later "column-gap: 0" is not still
        // taken for normal.
        s.column_gap_normal = is_normal_gap_keyword(comps[0]) ? 1 : 0;
    }
    return true;
}

}  // namespace quirewell::style
