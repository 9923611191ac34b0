// Cell text widths and lines. Both caches live on the cell and are shared by every copy of it, so the fragments
// of a split table and the workers of the parallel width pass hit the same entries; a lock is held only for one
// lookup or one insertion, never while measuring. A cell without caches (one built without text) measures
// directly.
#include <array>
#include <cmath>
#include <unordered_map>

#include "core/text.h"
#include "flowable/layout_span.h"
#include "flowable/line_layout.h"
#include "flowable/table_layout.h"
#include "font/registry.h"

namespace quirewell::flowable {

namespace {

void count_width(bool hit) {
    if (!layout_trace_active()) return;
    record_layout_counts("layout.tablecell.width", {{hit ? "cache_hit" : "cache_miss", 1}});
}

std::int64_t milli_half_up(Pt p) { return p.thousandths(); }

// Without a registry: 0.6 em per character, at least 1 pt.
Pt estimate_width(const core::TextStyle& style, std::string_view text) {
    float size = float(double(style.font_size.raw()) / 4294967296.0);
    float advance_f = size * 0.6f;
    std::int64_t advance = std::isfinite(advance_f) ? core::pt_from_f32(advance_f).thousandths() : 1000;
    if (advance < 1000) advance = 1000;
    std::int64_t chars = 0;
    for (std::size_t i = 0; i < text.size(); i += core::decode_utf8_at(text, i).length) ++chars;
    return core::pt_from_milli(core::Int128(chars) * advance);
}

Pt measure_without_tabs(const TableCellData& cell, std::string_view text) {
    const core::TextStyle& style = *cell.text_style;
    Pt width;
    if (cell.font_registry) {
        const font::FontRegistry& registry = *cell.font_registry;
        const FontChain chain = resolve_font_chain(&registry, style);
        bool any_ranges = false;
        for (const auto& r : chain.ranges) any_ranges = any_ranges || r.has_value();
        if (any_ranges) {
            width = measure_fallback_runs_with_ranges(registry, chain.primary, chain.fallbacks, chain.ranges,
                                                      style.font_size, text, style.kerning, style.standard_ligatures);
        } else if (chain.fallbacks.empty()) {
            width = measure_text_width_with_flags(registry, *chain.primary, style.font_size, text, style.kerning,
                                                  style.standard_ligatures);
        } else {
            width = measure_fallback_runs(registry, chain.primary, chain.fallbacks, style.font_size, text,
                                          style.kerning, style.standard_ligatures);
        }
    } else {
        width = estimate_width(style, text);
    }
    return apply_letter_spacing(style, width, text);
}

// Advances a position in thousandths to the next tab stop of width `tab` (a position on a stop moves a whole tab).
std::int64_t next_tab_stop(std::int64_t position, std::int64_t tab) {
    if (tab <= 0) return position;
    const std::uint64_t p = position < 0 ? 0 : std::uint64_t(position);
    return position + std::int64_t(std::uint64_t(tab) - p % std::uint64_t(tab));
}

}  // namespace

Pt measure_cell_text_width(const TableCellData& cell, std::string_view text) {
    std::optional<Pt> cached;
    if (cell.caches)
        cell.caches->held.with([&](const TableCellCaches::Held& held) { cached = held.widths.find(text); });
    if (cached) {
        count_width(true);
        return *cached;
    }
    Pt width;
    if (text.find('\t') != std::string_view::npos) {
        const Pt space = measure_cell_text_width(cell, " ");
        const std::int64_t tab = milli_half_up(resolve_tab_size(*cell.text_style, space));
        std::int64_t position = 0;
        std::size_t start = 0;
        bool first = true;
        while (true) {
            const std::size_t end = text.find('\t', start);
            const std::string_view piece = text.substr(start, end == std::string_view::npos ? end : end - start);
            if (!first) position = next_tab_stop(position, tab);
            first = false;
            if (!piece.empty()) position = core::pt_add(core::pt_from_milli(position),
                                                        measure_cell_text_width(cell, piece)).thousandths();
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
        width = core::pt_from_milli(position);
    } else {
        width = measure_without_tabs(cell, text);
    }
    if (cell.caches) cell.caches->held.with([&](TableCellCaches::Held& held) { held.widths.insert(text, width); });
    count_width(false);
    return width;
}

Pt max_line_width(const TableCellData& cell) {
    if (cell.content) {
        // Content sized against its container has no natural width; its max-content width stands in for it.
        if (const OptionalPt natural = cell.content->natural_width()) return *natural;
        return cell.content->max_content_width(Pt{}).value_or(Pt{});
    }
    Pt widest;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = cell.text.find('\n', start);
        const std::string_view piece =
            std::string_view(cell.text).substr(start, end == std::string::npos ? end : end - start);
        widest = std::max(widest, measure_cell_text_width(cell, piece));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return widest;
}

namespace {

// Per-call memo of single-character widths: a table for ASCII, a map for the rest.
class CharWidths {
public:
    explicit CharWidths(const TableCellData& cell) : cell_(cell) {}
    Pt width(std::string_view ch, char32_t cp) {
        if (cp < 128) {
            if (!ascii_[cp]) ascii_[cp] = measure_cell_text_width(cell_, ch);
            return *ascii_[cp];
        }
        const auto found = other_.find(cp);
        if (found != other_.end()) return found->second;
        const Pt w = measure_cell_text_width(cell_, ch);
        other_.emplace(cp, w);
        return w;
    }

private:
    const TableCellData& cell_;
    std::array<std::optional<Pt>, 128> ascii_{};
    std::unordered_map<char32_t, Pt> other_;
};

struct PendingLine {
    std::string text;
    Pt width;
};

// Breaks `piece` between any two characters: a character that would make a non-empty line wider than `avail`
// starts the next line. Every finished line goes to `lines`.
void break_anywhere_into(std::vector<std::string>& lines, std::string_view piece, Pt avail, CharWidths& widths) {
    PendingLine current;
    for (std::size_t i = 0; i < piece.size();) {
        const core::DecodedChar d = core::decode_utf8_at(piece, i);
        const std::string_view ch = piece.substr(i, d.length);
        i += d.length;
        const Pt w = widths.width(ch, d.code_point);
        const Pt candidate = core::pt_add(current.width, w);
        if (!current.text.empty() && candidate > avail) {
            lines.push_back(std::move(current.text));
            current.text.assign(ch);
            current.width = w;
        } else {
            current.text.append(ch);
            current.width = candidate;
        }
    }
    if (!current.text.empty()) lines.push_back(std::move(current.text));
}

// The length of the longest start of `word` made of whole pieces (cut after a "-" and after a query's "?", as a
// paragraph's lines break) that measures at most `room`; 0 when the word is one piece or its first piece is wider.
// Prefixes are measured until one is too wide, so the work is bounded by what fits on a line.
std::size_t fitting_piece_prefix(const TableCellData& cell, std::string_view word, Pt room) {
    std::size_t taken = 0;
    for (std::size_t end = word_piece_end(word, 0); end < word.size(); end = word_piece_end(word, end)) {
        if (measure_cell_text_width(cell, word.substr(0, end)) > room) break;
        taken = end;
    }
    return taken;
}

// Starts a line with `word` (of width `word_width`): the word alone when it fits `width`; else as many of its
// pieces as fit end each line, and a piece wider than the line is broken between characters.
void place_word_on_empty_line(std::vector<std::string>& lines, PendingLine& current, std::string_view word,
                              Pt word_width, Pt width, const TableCellData& cell, CharWidths& widths) {
    while (word_width > width) {
        const std::size_t cut = fitting_piece_prefix(cell, word, width);
        if (cut == 0) {
            break_anywhere_into(lines, word, width, widths);
            return;
        }
        lines.emplace_back(word.substr(0, cut));
        word.remove_prefix(cut);
        word_width = measure_cell_text_width(cell, word);
    }
    current.text.assign(word);
    current.width = word_width;
}

bool is_breaking_space(char c) { return c == ' ' || c == '\t'; }

// Wraps a piece whose spaces are kept (pre-wrap, break-spaces): a line breaks after a run of spaces, never inside
// a word unless the word alone is wider than the line, which then goes by character. The spaces where a line
// wraps hang past its end and are left out of it; spaces that open the piece stay at the start of its first line
// (alone on it when the first word does not fit after them). `words` memoises word widths for the call.
void wrap_kept_spaces_into(std::vector<std::string>& lines, std::string_view piece, Pt avail, CharWidths& widths,
                           const TableCellData& cell, std::unordered_map<std::string_view, Pt>& words) {
    PendingLine current;
    bool started = false;  // something (spaces included) is on the current line
    auto finish_wrapped = [&] {
        while (!current.text.empty() && is_breaking_space(current.text.back())) current.text.pop_back();
        lines.push_back(std::move(current.text));
        current = {};
        started = false;
    };
    std::size_t i = 0;
    while (i < piece.size()) {
        // ' ' and '\t' are ASCII, so a byte scan never stops inside a multi-byte character.
        const std::size_t word_start = i;
        while (i < piece.size() && !is_breaking_space(piece[i])) ++i;
        const std::string_view word = piece.substr(word_start, i - word_start);
        const std::size_t space_start = i;
        while (i < piece.size() && is_breaking_space(piece[i])) ++i;
        const std::string_view spaces = piece.substr(space_start, i - space_start);
        Pt word_width;
        if (!word.empty()) {
            auto found = words.find(word);
            if (found == words.end()) found = words.emplace(word, measure_cell_text_width(cell, word)).first;
            word_width = found->second;
            if (started && core::pt_add(current.width, word_width) > avail) finish_wrapped();
            if (!started && word_width > avail) {
                // The spaces after a word broken by character hang at the end of its last piece.
                break_anywhere_into(lines, word, avail, widths);
                continue;
            }
        }
        current.text.append(word);
        current.width = core::pt_add(current.width, word_width);
        for (std::size_t k = 0; k < spaces.size(); ++k)
            current.width = core::pt_add(current.width, widths.width(spaces.substr(k, 1), char32_t(spaces[k])));
        current.text.append(spaces);
        started = true;
    }
    if (started) lines.push_back(std::move(current.text));
}

template <typename Fn>
void for_each_line_feed_piece(std::string_view text, Fn&& fn) {
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        fn(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

}  // namespace

const SharedLineLayout& no_cell_lines() {
    static const SharedLineLayout none = std::make_shared<const LineLayout>();
    return none;
}

SharedLineLayout layout_cell_lines(const TableCellData& cell, Pt width) {
    const LayoutSpanStart span = start_layout_span();
    if (width < Pt::from_int(1)) width = Pt::from_int(1);
    const std::int64_t key = width.thousandths();
    // A line may overshoot the width by a hundredth of a point. The column was sized to the text's max-content
    // width measured as one run and held to thousandths of a point, while the breaker adds up words and spaces
    // measured one by one: the sums differ in the last digit, and a cell as wide as its text then broke its last
    // word onto a line of its own.
    width = core::pt_add(width, core::pt_from_milli(10));
    if (cell.text.empty()) {
        record_layout_span(kSpanTableCellLines, span);
        // Every cell of nested content asks for lines: a fresh empty list each time would be kept by the table's
        // layout cache for every such cell.
        return no_cell_lines();
    }
    SharedLineLayout hit;
    if (cell.caches) cell.caches->held.with([&](const TableCellCaches::Held& held) { hit = held.lines.find(key); });
    if (hit) {
        if (layout_trace_active())
            record_layout_counts("layout.tablecell.counts",
                                 {{"bytes", cell.text.size()}, {"lines", hit->size()}, {"cache_hit", 1}});
        record_layout_span(kSpanTableCellLines, span);
        return hit;
    }
    std::vector<std::string> texts;
    if (cell.no_wrap) {
        for_each_line_feed_piece(cell.text, [&](std::string_view piece) { texts.emplace_back(piece); });
    } else if (cell.break_anywhere) {
        CharWidths widths(cell);
        std::unordered_map<std::string_view, Pt> words;
        for_each_line_feed_piece(cell.text, [&](std::string_view piece) {
            if (piece.empty()) {
                texts.emplace_back();
                return;
            }
            wrap_kept_spaces_into(texts, piece, width, widths, cell, words);
        });
    } else {
        const Pt space = measure_cell_text_width(cell, " ");
        CharWidths widths(cell);
        std::unordered_map<std::string_view, Pt> words;
        for_each_line_feed_piece(cell.text, [&](std::string_view piece) {
            if (piece.empty()) {
                texts.emplace_back();
                return;
            }
            PendingLine current;
            std::size_t i = 0;
            while (i < piece.size()) {
                // The next word: the characters up to the next Unicode white space.
                while (i < piece.size()) {
                    const core::DecodedChar d = core::decode_utf8_at(piece, i);
                    if (!core::is_unicode_white_space(d.code_point)) break;
                    i += d.length;
                }
                const std::size_t word_start = i;
                while (i < piece.size()) {
                    const core::DecodedChar d = core::decode_utf8_at(piece, i);
                    if (core::is_unicode_white_space(d.code_point)) break;
                    i += d.length;
                }
                if (i == word_start) break;
                const std::string_view word = piece.substr(word_start, i - word_start);
                auto found = words.find(word);
                if (found == words.end()) found = words.emplace(word, measure_cell_text_width(cell, word)).first;
                const Pt word_width = found->second;
                if (!current.text.empty()) {
                    const Pt candidate = core::pt_add(core::pt_add(current.width, space), word_width);
                    if (candidate <= width) {
                        current.text += ' ';
                        current.text.append(word);
                        current.width = candidate;
                        continue;
                    }
                    // A word that breaks after a hyphen or a query's "?" ends the line with the pieces that fit.
                    const Pt before = core::pt_add(current.width, space);
                    const std::size_t cut =
                        before < width ? fitting_piece_prefix(cell, word, core::pt_sub(width, before)) : 0;
                    if (cut > 0) {
                        current.text += ' ';
                        current.text.append(word.substr(0, cut));
                        texts.push_back(std::move(current.text));
                        current = {};
                        const std::string_view rest = word.substr(cut);
                        place_word_on_empty_line(texts, current, rest, measure_cell_text_width(cell, rest), width,
                                                 cell, widths);
                        continue;
                    }
                    texts.push_back(std::move(current.text));
                    current = {};
                }
                place_word_on_empty_line(texts, current, word, word_width, width, cell, widths);
            }
            if (!current.text.empty()) texts.push_back(std::move(current.text));
        });
    }
    if (!cell.no_wrap && texts.empty()) texts.emplace_back();
    auto layout = std::make_shared<LineLayout>();
    layout->reserve(texts.size());
    for (std::string& text : texts) {
        const Pt w = text.empty() ? Pt{} : measure_cell_text_width(cell, text);
        layout->push_back(LineRecord{w, w, Pt{}, std::move(text), false, BreakKind::None, Pt{}, Pt{}});
    }
    SharedLineLayout shared = std::move(layout);
    if (cell.caches) cell.caches->held.with([&](TableCellCaches::Held& held) { held.lines.insert(key, shared); });
    if (layout_trace_active())
        record_layout_counts("layout.tablecell.counts",
                             {{"bytes", cell.text.size()}, {"lines", shared->size()}, {"cache_miss", 1}});
    record_layout_span(kSpanTableCellLines, span);
    return shared;
}

}  // namespace quirewell::flowable
