#include "flowable/line_layout.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <unordered_map>

#include "core/css_length.h"
#include "core/string_key_hash.h"
#include "core/text.h"
#include "core/utf8.h"
#include "flowable/layout_span.h"
#include "flowable/word_width_memo.h"
#include "unicode_data/unicode_data.h"

namespace quirewell::flowable {

namespace {

constexpr std::string_view kLineCounts = "layout.text.counts";
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
constexpr std::string_view kSoftHyphen = "\xC2\xAD";

bool is_cjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x2FFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0x3040 && c <= 0x30FF) ||
           (c >= 0x3100 && c <= 0x312F) || (c >= 0x31A0 && c <= 0x31BF) || (c >= 0x31F0 && c <= 0x31FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) ||
           (c >= 0x20000 && c <= 0x2FA1F) || (c >= 0x30000 && c <= 0x3134F);
}

template <std::size_t N>
bool listed(const char32_t (&list)[N], char32_t c) {
    return std::find(std::begin(list), std::end(list), c) != std::end(list);
}

constexpr char32_t kNoEnd[] = {0x3008, 0x300A, 0x300C, 0x300E, 0x3010, 0x3014, 0x3016, 0x3018, 0x301A,
                               0x301D, 0x2018, 0x201C, 0xFF08, 0xFF3B, 0xFF5B, 0xFF5F, 0xFF62};
constexpr char32_t kNoStart[] = {0x3001, 0x3002, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x3017, 0x3019,
                                 0x301B, 0x301E, 0x301F, 0x2019, 0x201D, 0xFF01, 0xFF09, 0xFF0C, 0xFF0E, 0xFF1A,
                                 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF60, 0xFF61, 0xFF63, 0xFF64};
constexpr char32_t kStrictNoStart[] = {0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087,
                                       0x308E, 0x3095, 0x3096, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3,
                                       0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30F5, 0x30F6, 0x30FC, 0x30FD, 0x30FE};

bool fits(core::Pt width, core::Pt available) { return width <= available; }

// How often the preserved-space filler measures one line whole to see whether a character still fits it.
constexpr std::uint32_t kMaxWholeMeasures = 16;

bool break_long_words(const core::TextStyle& style) {
    return style.word_break == core::WordBreak::BreakWord || style.word_break == core::WordBreak::BreakAll ||
           style.word_break == core::WordBreak::Anywhere || style.overflow_wrap != core::OverflowWrap::Normal ||
           style.line_break == core::LineBreak::Anywhere;
}

// Splits at every occurrence of `sep`, keeping empty pieces.
std::vector<std::string_view> split_keep_empty(std::string_view text, std::string_view sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(sep, start)) != std::string_view::npos; start = at + sep.size()) {
        out.push_back(text.substr(start, at - start));
    }
    out.push_back(text.substr(start));
    return out;
}

// The runs of characters that are not breaking white space, into `words` (emptied first).
void split_words_into(std::string_view text, std::vector<std::string_view>& words) {
    words.clear();
    std::size_t pos = 0, start = std::string_view::npos;
    while (pos < text.size()) {
        // An ASCII byte is its own character: the breaking ones are tab to carriage return and the space.
        const auto byte = static_cast<unsigned char>(text[pos]);
        const core::DecodedChar d =
            byte < 0x80 ? core::DecodedChar{char32_t(byte), 1} : core::decode_utf8_at(text, pos);
        const bool white = byte < 0x80 ? (byte >= 0x09 && byte <= 0x0D) || byte == 0x20
                                       : is_breaking_white_space(d.code_point);
        if (white) {
            if (start != std::string_view::npos) words.push_back(text.substr(start, pos - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = pos;
        }
        pos += d.length;
    }
    if (start != std::string_view::npos) words.push_back(text.substr(start));
}

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    split_words_into(text, words);
    return words;
}

// The word views of the segment being filled, a buffer this thread's line fillers reuse: a filler takes it while
// it fills and gives it back after, so a layout nested inside another gets an empty one of its own.
thread_local std::vector<std::string_view> t_word_views;

// Greedy lines over pieces; a candidate is pieces s..k followed by `suffix` except after the word's last piece.
std::optional<std::vector<std::string>> greedy_pieces(const ParagraphText& paragraph,
                                                      const std::vector<std::string_view>& pieces,
                                                      std::string_view suffix, core::Pt available) {
    std::vector<std::string> lines;
    const std::size_t n = pieces.size();
    std::size_t s = 0;
    while (s < n) {
        std::string joined;
        std::optional<std::string> remembered;
        std::size_t k = s;
        for (; k < n; ++k) {
            joined.append(pieces[k]);
            std::string candidate = joined;
            if (k + 1 < n) candidate.append(suffix);
            if (fits(text_run_width(paragraph, candidate), available)) {
                remembered = std::move(candidate);
                continue;
            }
            if (k != s) break;
            if (k + 1 == n && !lines.empty()) {
                remembered = std::move(candidate);
                k = n;
                break;
            }
            return std::nullopt;
        }
        lines.push_back(std::move(*remembered));
        s = k;
    }
    if (lines.empty()) return std::nullopt;
    return lines;
}

// Pieces of a word cut after every "-" and after a "?" where a line may break, each keeping its mark; an empty
// last piece is dropped.
std::vector<std::string_view> hyphen_pieces(std::string_view word) {
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0, end; start < word.size(); start = end) {
        end = word_piece_end(word, start);
        pieces.push_back(word.substr(start, end - start));
    }
    return pieces;
}

std::string join(const std::vector<std::string_view>& pieces, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) out.append(pieces[i]);
    return out;
}

// a + b, held at the ends of the 64-bit range as the shaper's own sums are.
std::int64_t add_units(std::int64_t a, std::int64_t b) {
    if (b > 0 && a > INT64_MAX - b) return INT64_MAX;
    if (b < 0 && a < INT64_MIN - b) return INT64_MIN;
    return a + b;
}

struct RawLine {
    std::string text;
    bool after_forced_break = false;
    // Whether the text is remembered words joined by single spaces, whose shaped advances add up to `units`: its
    // width is then summed from them rather than measured (see summed_line_width).
    bool summed = false;
    bool any_glyph = false;
    std::int64_t units = 0;
    // The width text_run_width gives the text, when the filler measured the text whole already (a line of one
    // word placed on an empty line): the record takes it instead of asking the width cache again.
    std::optional<core::Pt> measured = std::nullopt;
};

// The state of one layout: the indent, the raw lines and the break kinds recorded so far.
class LineFiller {
public:
    LineFiller(const ParagraphText& paragraph, core::Pt width)
        : p_(paragraph),
          width_(width),
          indent_(core::resolve_length(paragraph.style->text_indent, width, paragraph.style->font_size,
                                       paragraph.style->root_font_size)),
          break_long_(break_long_words(paragraph.style)),
          memo_(word_width_context(paragraph)) {
        if (paragraph.float_bands && !paragraph.float_bands->empty()) {
            first_height_ = paragraph_line_height(paragraph, LineHeightStyle::FirstLineWhenSet);
            line_height_ = paragraph_line_height(paragraph, LineHeightStyle::Base);
        }
    }

    // The widths the floats take from the left and the right of line i: the line spans the first line's height
    // and then one line height per line (every line after the first is set in the paragraph's own style).
    std::pair<core::Pt, core::Pt> float_insets(std::size_t i) const {
        if (!p_.float_bands || p_.float_bands->empty()) return {};
        const auto [top, bottom] = line_span(i);
        return float_insets_between(*p_.float_bands, top, bottom);
    }
    // The vertical span of line i from the paragraph's top, below the drops of the lines up to it.
    std::pair<core::Pt, core::Pt> line_span(std::size_t i) const {
        core::Pt top =
            i == 0 ? core::Pt{}
                   : first_height_ + core::pt_from_milli(core::Int128(line_height_.thousandths()) * core::Int128(i - 1));
        top = top + dropped_before(i + 1);
        return {top, top + (i == 0 ? first_height_ : line_height_)};
    }
    // The drops of the lines before line `end`, summed.
    core::Pt dropped_before(std::size_t end) const {
        core::Pt sum;
        for (const auto& [line, drop] : drops_) {
            if (line >= end) break;
            sum = sum + drop;
        }
        return sum;
    }
    core::Pt drop_of(std::size_t i) const {
        const auto it = drops_.find(i);
        return it == drops_.end() ? core::Pt{} : it->second;
    }
    // Moves the line being started down below the floats beside it while `width` does not fit the room they
    // leave it; each move passes the end of one float band, so a line moves at most once per band.
    void drop_below_floats(core::Pt width, bool after_forced_break) {
        if (!p_.float_bands || p_.float_bands->empty()) return;
        const std::size_t i = raw_.size();
        for (std::size_t guard = 0; guard <= kMaxFloatBands; ++guard) {
            const auto [left, right] = float_insets(i);
            if ((left == core::Pt{} && right == core::Pt{}) || fits(width, available(i, after_forced_break))) return;
            const auto [top, bottom] = line_span(i);
            std::optional<core::Pt> next;
            for (const FloatBand& b : *p_.float_bands) {
                if (!(b.top < bottom && top < b.bottom)) continue;
                next = next ? core::pt_min(*next, b.bottom) : b.bottom;
            }
            if (!next || !(*next > top)) return;
            drops_[i] = drop_of(i) + (*next - top);
        }
    }

    core::Pt offset(std::size_t i, bool after_forced_break) const {
        const core::TextStyle& s = p_.style;
        core::Pt share;
        if (i == 0 && !p_.continuation) {
            share = s.text_indent_hanging ? core::Pt{} : indent_;
        } else if (s.text_indent_each_line) {
            share = after_forced_break != s.text_indent_hanging ? indent_ : core::Pt{};
        } else {
            share = s.text_indent_hanging ? indent_ : core::Pt{};
        }
        const core::Pt inset = p_.drop_cap && i < p_.drop_cap->line_count ? p_.drop_cap->inset : core::Pt{};
        return share + inset + float_insets(i).first;
    }
    core::Pt available(std::size_t i, bool after_forced_break) const {
        const core::Pt a = width_ - offset(i, after_forced_break) - float_insets(i).second;
        return a < core::Pt::from_int(1) ? core::Pt::from_int(1) : a;
    }
    BreakKind segment_kind(std::size_t s) const {
        const std::span<const std::uint8_t> kinds = p_.segment_break_kinds();
        if (kinds.size() > s) return BreakKind(kinds[s]);
        return s == 0 ? BreakKind::None : BreakKind::Newline;
    }
    LineRecord record(std::string text, std::size_t i, bool after_forced_break, BreakKind kind,
                      const RawLine* summed = nullptr) const {
        LineRecord r;
        if (!text.empty()) {
            std::optional<core::Pt> width;
            if (summed && summed->measured) {
                width = summed->measured;
            } else if (summed && summed->summed && memo_) {
                width = summed_line_width(*memo_, p_, text, summed->units, summed->any_glyph);
            }
            r.width = width ? *width : text_run_width(p_, text);
        }
        r.offset = offset(i, after_forced_break);
        r.right_inset = float_insets(i).second;
        r.drop = drop_of(i);
        const core::Pt extent = r.offset >= core::Pt{} ? r.width + r.offset : r.width;
        r.extent = core::pt_max(extent, core::Pt{});
        r.text = std::move(text);
        r.after_forced_break = after_forced_break;
        r.break_kind = kind;
        return r;
    }

    LineLayout no_wrap() const {
        LineLayout out;
        const auto segments = split_keep_empty(p_.text, "\n");
        for (std::size_t s = 0; s < segments.size(); ++s) {
            std::string text(segments[s]);
            if (p_.style->text_overflow == core::TextOverflow::Ellipsis) {
                text = fit_with_ellipsis(p_, text, available(s, s > 0));
            }
            out.push_back(record(std::move(text), s, s > 0, segment_kind(s)));
        }
        return out;
    }

    void preserved() {
        const auto segments = split_keep_empty(p_.text, "\n");
        for (std::size_t s = 0; s < segments.size(); ++s) {
            set_kind(raw_.size(), segment_kind(s));
            RawLine cur{{}, s > 0};
            if (segments[s].empty()) {
                raw_.push_back(std::move(cur));
                continue;
            }
            core::Pt cur_w;
            constexpr std::size_t kNoOpportunity = std::string::npos;
            std::size_t opportunity = kNoOpportunity;
            bool hanging = false;  // the last line ended in a space that did not fit, and nothing followed yet
            std::size_t measured_line = SIZE_MAX;  // the line the count below is of
            std::uint32_t whole_measures = 0;
            const std::string_view seg = segments[s];
            for (std::size_t pos = 0; pos < seg.size();) {
                const core::DecodedChar d = core::decode_utf8_at(seg, pos);
                const std::string_view c = seg.substr(pos, d.length);
                pos += d.length;
                const core::Pt w = text_run_width(p_, c);
                const core::Pt a = available(raw_.size(), cur.after_forced_break);
                const bool white = is_breaking_white_space(d.code_point);
                // Characters measured one by one miss the kerning between them, so their sum runs wider than the
                // line set as one run (Chromium measures the run): where the sum says `c` does not fit and the
                // line would break, the line with `c` is measured whole, and when that fits, `c` stays and the
                // whole width goes on. A line whose run cannot break overflows without being measured again, and
                // a line is measured whole at most kMaxWholeMeasures times (marks that take no room once joined
                // would otherwise have it measured again at every character): past that the sum decides.
                const auto fits_whole = [&] {
                    if (measured_line != raw_.size()) {
                        measured_line = raw_.size();
                        whole_measures = 0;
                    }
                    if (++whole_measures > kMaxWholeMeasures) return false;
                    probe_.assign(cur.text);
                    probe_.append(c);
                    const core::Pt whole = text_run_width(p_, probe_);
                    if (!fits(whole, a)) return false;
                    cur_w = whole - w;
                    return true;
                };
                // The spaces after the one that ended a line hang with it: browsers start no line with the rest
                // of the run of spaces the line broke in.
                if (white && !p_.break_spaces && hanging) {
                    raw_.back().text.append(c);
                    continue;
                }
                hanging = false;
                if (white && !p_.break_spaces && !cur.text.empty() && !fits(cur_w + w, a) && !fits_whole()) {
                    cur.text.append(c);
                    raw_.push_back(std::move(cur));
                    cur = RawLine{};
                    cur_w = core::Pt{};
                    opportunity = kNoOpportunity;
                    hanging = true;
                    continue;
                }
                if (!white || p_.break_spaces) {
                    if (!cur.text.empty() && !fits(cur_w + w, a) &&
                        ((opportunity == kNoOpportunity && !break_long_) || !fits_whole())) {
                        if (opportunity != kNoOpportunity) {
                            std::string rest = cur.text.substr(opportunity);
                            cur.text.resize(opportunity);
                            raw_.push_back(std::move(cur));
                            cur = RawLine{std::move(rest), false};
                            cur_w = core::Pt{};
                            for (std::size_t q = 0; q < cur.text.size();) {
                                const std::size_t len = core::decode_utf8_at(cur.text, q).length;
                                cur_w = cur_w + text_run_width(p_, std::string_view(cur.text).substr(q, len));
                                q += len;
                            }
                            opportunity = kNoOpportunity;
                        } else if (break_long_) {
                            raw_.push_back(std::move(cur));
                            cur = RawLine{};
                            cur_w = core::Pt{};
                        }
                    }
                }
                cur.text.append(c);
                cur_w = cur_w + w;
                // A line may break after a space, and after a hyphen or a URL's "?" as between words.
                if (white || c == "-" ||
                    (c == "?" && pos < seg.size() &&
                     may_break_after_question_mark(core::decode_utf8_at(seg, pos).code_point))) {
                    opportunity = cur.text.size();
                }
            }
            if (!cur.text.empty()) raw_.push_back(std::move(cur));
        }
    }

    void words() {
        // The space between words is measured like a word: remembered across paragraphs where words are. It is
        // measured when a line is offered a second word: a paragraph of one word (a run of short paragraphs) never
        // asks for it.
        std::optional<RememberedWord> space_width;
        auto space = [&]() -> const RememberedWord& {
            if (!space_width) {
                space_width = memo_ ? remembered_word(*memo_, p_, " ") : RememberedWord{text_run_width(p_, " ")};
            }
            return *space_width;
        };
        std::vector<std::string_view> words = std::move(t_word_views);
        // The segments between newlines, in order, empty ones included.
        const std::string_view text = p_.text;
        std::size_t segment_start = 0;
        for (std::size_t s = 0; segment_start <= text.size(); ++s) {
            const std::size_t newline = text.find('\n', segment_start);
            const std::size_t segment_end = newline == std::string_view::npos ? text.size() : newline;
            const std::string_view segment = text.substr(segment_start, segment_end - segment_start);
            segment_start = segment_end + 1;
            set_kind(raw_.size(), segment_kind(s));
            if (segment.empty()) {
                raw_.push_back(RawLine{{}, s > 0});
                continue;
            }
            cur_ = RawLine{{}, s > 0};
            cur_w_ = core::Pt{};
            split_words_into(segment, words);
            // A text of one word measures it once: there is nothing for the word widths to answer again.
            remember_words_ = !(s == 0 && segment_end == text.size() && words.size() == 1);
            // The room of the line being filled, asked again only when another line is started.
            std::size_t room_line = SIZE_MAX;
            bool room_forced = false;
            core::Pt a;
            for (std::size_t j = 0; j < words.size(); ++j) {
                const std::string_view word = words[j];
                if (raw_.size() != room_line || cur_.after_forced_break != room_forced) {
                    room_line = raw_.size();
                    room_forced = cur_.after_forced_break;
                    a = available(room_line, room_forced);
                }
                const RememberedWord ww = remembered(word);
                if (cur_.text.empty()) {
                    if (j > 0) set_kind(raw_.size(), BreakKind::Space);
                    place_on_empty(word, SplitOrder::Full, &ww);
                    room_line = SIZE_MAX;  // the line may have moved down below a float
                    continue;
                }
                const RememberedWord& sp = space();
                if (fits(cur_w_ + sp.width + ww.width, a)) {
                    cur_.text.push_back(' ');
                    cur_.text.append(word);
                    cur_.measured.reset();
                    cur_w_ = cur_w_ + sp.width + ww.width;
                    cur_.summed = cur_.summed && sp.summable && ww.summable;
                    cur_.units = add_units(add_units(cur_.units, sp.units), ww.units);
                    cur_.any_glyph = cur_.any_glyph || sp.any_glyph || ww.any_glyph;
                    continue;
                }
                if (hyphen_fill(word, a - (cur_w_ + sp.width))) continue;
                push_current();
                set_kind(raw_.size(), BreakKind::Space);
                place_on_empty(word, SplitOrder::Full, &ww);
                room_line = SIZE_MAX;
            }
            if (!cur_.text.empty()) raw_.push_back(std::move(cur_));
        }
        t_word_views = std::move(words);
    }

    std::vector<RawLine>& raw() { return raw_; }
    BreakKind kind_of(std::size_t i) const { return i < kinds_.size() ? kinds_[i] : BreakKind::None; }

private:
    enum class SplitOrder { Full, Reduced };

    void set_kind(std::size_t line, BreakKind kind) {
        if (line >= kinds_.size()) kinds_.resize(line + 1, BreakKind::None);
        kinds_[line] = kind;
    }

    RememberedWord remembered(std::string_view word) {
        if (memo_) return remembered_word(*memo_, p_, word);
        return RememberedWord{word_width(word)};
    }

    core::Pt word_width(std::string_view word) {
        if (memo_) return remembered_word_width(*memo_, p_, word);
        if (!remember_words_) return text_run_width(p_, word);
        const auto it = word_widths_.find(word);
        if (it != word_widths_.end()) return it->second;
        const core::Pt w = text_run_width(p_, word);
        word_widths_.emplace(std::string(word), w);
        return w;
    }

    void push_current() {
        raw_.push_back(std::move(cur_));
        cur_ = RawLine{};
        cur_w_ = core::Pt{};
    }

    // Ends the line with the longest hyphen-cut prefix of `word` that fits `room`, and starts the next line with
    // the rest; false when no prefix fits.
    bool hyphen_fill(std::string_view word, core::Pt room) {
        if (room <= core::Pt{}) return false;
        const auto pieces = hyphen_pieces(word);
        if (pieces.size() < 2) return false;
        std::size_t taken = 0;
        std::string prefix;
        for (std::size_t k = 0; k + 1 < pieces.size(); ++k) {
            std::string candidate = prefix;
            candidate.append(pieces[k]);
            if (!fits(text_run_width(p_, candidate), room)) break;
            prefix = std::move(candidate);
            taken = k + 1;
        }
        if (taken == 0) return false;
        cur_.text.push_back(' ');
        cur_.text.append(prefix);
        cur_.summed = false;
        cur_.measured.reset();
        push_current();
        const std::string rest = join(pieces, taken, pieces.size());
        const core::Pt rest_w = text_run_width(p_, rest);
        if (fits(rest_w, available(raw_.size(), false))) {
            cur_.text = rest;
            cur_w_ = rest_w;
        } else {
            place_on_empty(rest, SplitOrder::Reduced);
        }
        return true;
    }

    // `known`: the word's remembered width and advance, when the caller has them.
    void place_on_empty(std::string_view word, SplitOrder order, const RememberedWord* known = nullptr) {
        const RememberedWord given = known ? *known : RememberedWord{word_width(word)};
        const core::Pt ww = given.width;
        drop_below_floats(ww, cur_.after_forced_break);
        const core::Pt a = available(raw_.size(), cur_.after_forced_break);
        cur_.summed = false;
        cur_.measured.reset();
        if (fits(ww, a)) {
            cur_.text.assign(word);
            cur_w_ = ww;
            cur_.summed = given.summable;
            cur_.units = given.units;
            cur_.any_glyph = given.any_glyph;
            // Without a memo the word's width is text_run_width's own answer for it (with one, the line's width
            // is summed from the shaped advances as before).
            if (!memo_) cur_.measured = ww;
            return;
        }
        std::optional<std::vector<std::string>> pieces;
        if (order == SplitOrder::Full) pieces = split_at_soft_hyphens(p_, word, a);
        if (!pieces) pieces = split_at_hyphens(p_, word, a);
        if (!pieces && word_may_break_between_characters(p_.style->word_break, word, break_long_)) {
            // Each piece is cut to the room of the line it goes on: the first line's may be narrowed by the
            // text indent (the lines after it are not), by floats or a drop cap.
            const std::size_t line = raw_.size();
            pieces = split_at_characters(p_, word, [&](std::size_t k) {
                return k == 0 ? a : available(line + k, false);
            });
        }
        if (!pieces) {
            cur_.text.assign(word);
            push_current();
            return;
        }
        for (std::size_t i = 0; i + 1 < pieces->size(); ++i) {
            cur_.text = std::move((*pieces)[i]);
            push_current();
        }
        cur_.text = std::move(pieces->back());
        cur_w_ = text_run_width(p_, cur_.text);
    }

    const ParagraphText& p_;
    core::Pt width_;
    core::Pt indent_;
    bool break_long_;
    std::vector<RawLine> raw_;
    std::string probe_;  // a preserved-space line with its next character, measured whole
    std::vector<BreakKind> kinds_;  // by line; lines past the end have none
    RawLine cur_;
    core::Pt cur_w_;
    core::StringKeyMap<core::Pt> word_widths_;  // without a memo
    bool remember_words_ = true;  // whether word_widths_ keeps what it measures
    std::shared_ptr<WordWidthContext> memo_;
    core::Pt first_height_;  // with float bands: the first line's height and every later line's
    core::Pt line_height_;
    std::map<std::size_t, core::Pt> drops_;  // by line: the room left empty above it (LineRecord::drop)
};

// Whether the first line is laid out in its own style.
bool specialises_first_line(const ParagraphText& p) {
    return p.first_line_style && p.style->writing_mode == core::WritingMode::HorizontalTb;
}

LineLayout layout_first_line_specialised(const ParagraphText& p, core::Pt width) {
    const FirstLineStyle& first = *p.first_line_style;
    ParagraphText p1 = p.with_text_and_style(apply_text_transform(p.text, first.transform), first.style,
                                             p.continuation);
    // A drop cap narrows the first line and as many of the following lines as it spans.
    p1.drop_cap = p.drop_cap;
    p1.float_bands = p.float_bands;
    const SharedLineLayout l1 = layout_paragraph_text(p1, width);
    LineLayout out;
    out.push_back(l1->front());
    const std::span<const std::uint8_t> kinds = p.segment_break_kinds();
    out.front().break_kind = kinds.empty() ? BreakKind::None : BreakKind(kinds.front());
    const std::size_t k = split_words(out.front().text).size();
    if (p.no_wrap && p.text.find('\n') == std::string::npos) return out;
    const auto words = split_words(p.text);
    std::string rest;
    for (std::size_t i = k; i < words.size(); ++i) {
        if (!rest.empty()) rest.push_back(' ');
        rest.append(words[i]);
    }
    if (rest.empty()) return out;
    ParagraphText p2 = p.with_text_and_style(std::move(rest), p.style, true);
    // The rest's first line follows the first line at a space; one record serves every such rest.
    static const SharedParagraphTextRare after_space = [] {
        ParagraphTextRare rare;
        rare.segment_break_kinds.push_back(std::uint8_t(BreakKind::Space));
        return SharedParagraphTextRare::make(std::move(rare));
    }();
    p2.rare = after_space;
    if (p.drop_cap && p.drop_cap->line_count > 1)
        p2.drop_cap = DropCapInset{p.drop_cap->inset, p.drop_cap->line_count - 1};
    // The rest starts below the first line: the floats beside it are seen from there.
    if (p.float_bands) {
        const core::Pt first = paragraph_line_height(p, LineHeightStyle::FirstLineWhenSet);
        p2.float_bands = SharedFloatBands::make(shift_float_bands(*p.float_bands, first, {}, {}));
    }
    const SharedLineLayout l2 = layout_paragraph_text(p2, width);
    out.insert(out.end(), l2->begin(), l2->end());
    return out;
}

}  // namespace

std::string apply_text_transform(std::string_view text, TextTransform transform) {
    if (transform == TextTransform::None) return std::string(text);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    bool word_start = true;
    for (std::size_t pos = 0; pos < text.size();) {
        const core::DecodedChar d = core::decode_utf8_at(text, pos);
        const std::uint32_t c = d.code_point;
        std::optional<unicode_data::CaseMap> map;
        if (transform == TextTransform::Uppercase) map = unicode_data::CaseMap::Upper;
        if (transform == TextTransform::Lowercase) map = unicode_data::CaseMap::Lower;
        if (transform == TextTransform::Capitalize && word_start) map = unicode_data::CaseMap::Title;
        const unicode_data::CaseMapped mapped =
            map ? unicode_data::case_mapping(c, *map) : unicode_data::CaseMapped{{c, 0, 0}, 1};
        if (mapped.length == 1 && mapped.code_points[0] == c) {
            out.append(text.substr(pos, d.length));
        } else {
            for (std::uint8_t i = 0; i < mapped.length; ++i) core::append_utf8(out, mapped.code_points[i]);
        }
        word_start = c == U' ' || c == U'\t' || c == U'\n';
        pos += d.length;
    }
    return out;
}

std::optional<std::vector<std::string>> split_at_soft_hyphens(const ParagraphText& paragraph, std::string_view word,
                                                              core::Pt available_width) {
    if (paragraph.style->hyphens == core::Hyphens::None || word.find(kSoftHyphen) == std::string_view::npos) {
        return std::nullopt;
    }
    const auto pieces = split_keep_empty(word, kSoftHyphen);
    if (pieces.size() < 2) return std::nullopt;
    const std::string_view suffix =
        paragraph.style->hyphenate_character ? std::string_view(*paragraph.style->hyphenate_character) : "-";
    return greedy_pieces(paragraph, pieces, suffix, available_width);
}

std::optional<std::vector<std::string>> split_at_hyphens(const ParagraphText& paragraph, std::string_view word,
                                                         core::Pt available_width) {
    const auto pieces = hyphen_pieces(word);
    if (pieces.size() < 2) return std::nullopt;
    auto lines = greedy_pieces(paragraph, pieces, "", available_width);
    if (!lines || lines->size() < 2) return std::nullopt;
    return lines;
}

bool may_break_between_characters(const core::TextStyle& style, char32_t a, char32_t b) {
    if (style.word_break == core::WordBreak::BreakAll || style.word_break == core::WordBreak::Anywhere) return true;
    if (style.line_break == core::LineBreak::Anywhere) return true;
    if (style.word_break == core::WordBreak::KeepAll) return false;
    if (!is_cjk(a) && !is_cjk(b)) return false;
    if (listed(kNoEnd, a) || listed(kNoStart, b)) return false;
    return !(style.line_break == core::LineBreak::Strict && listed(kStrictNoStart, b));
}

bool may_break_after_question_mark(char32_t next) {
    if (next < 0x80) {
        static constexpr std::string_view kNoLineStart = "!\"'),./:;?]}-|";
        return next > 0x20 && next < 0x7F && kNoLineStart.find(char(next)) == std::string_view::npos;
    }
    return unicode_data::is_alphabetic(next) && !unicode_data::is_transparent(next) &&
           !unicode_data::is_spacing_mark(next);
}

std::size_t word_piece_end(std::string_view word, std::size_t start) {
    for (std::size_t at = start; at < word.size(); ++at) {
        if (word[at] == '-') return at + 1;
        if (word[at] == '?' && at + 1 < word.size() &&
            may_break_after_question_mark(core::decode_utf8_at(word, at + 1).code_point)) {
            return at + 1;
        }
    }
    return word.size();
}

bool word_may_break_between_characters(core::WordBreak word_break, std::string_view word, bool break_long_words) {
    if (break_long_words) return true;
    if (word_break == core::WordBreak::KeepAll) return false;
    for (std::size_t pos = 0; pos < word.size();) {
        const core::DecodedChar d = core::decode_utf8_at(word, pos);
        if (is_cjk(d.code_point)) return true;
        pos += d.length;
    }
    return false;
}

std::vector<std::string> split_at_characters(const ParagraphText& paragraph, std::string_view word,
                                             core::Pt available_width) {
    return split_at_characters(paragraph, word, [available_width](std::size_t) { return available_width; });
}

std::vector<std::string> split_at_characters(const ParagraphText& paragraph, std::string_view word,
                                             const std::function<core::Pt(std::size_t)>& width_of_piece) {
    struct Char {
        std::size_t start, length;
        char32_t c;
    };
    std::vector<Char> chars;
    for (std::size_t pos = 0; pos < word.size();) {
        const core::DecodedChar d = core::decode_utf8_at(word, pos);
        chars.push_back({pos, d.length, d.code_point});
        pos += d.length;
    }
    if (chars.empty()) return {std::string()};
    std::optional<core::Pt> ascii[128];
    std::unordered_map<char32_t, core::Pt> others;
    auto width_of = [&](const Char& ch) {
        if (ch.c < 128 && ascii[ch.c]) return *ascii[ch.c];
        if (ch.c >= 128) {
            const auto it = others.find(ch.c);
            if (it != others.end()) return it->second;
        }
        const core::Pt w = text_run_width(paragraph, word.substr(ch.start, ch.length));
        if (ch.c < 128) {
            ascii[ch.c] = w;
        } else {
            others.emplace(ch.c, w);
        }
        return w;
    };
    const core::TextStyle& style = paragraph.style;
    auto opportunity_after = [&](std::size_t i) { return may_break_between_characters(style, chars[i].c, chars[i + 1].c); };
    auto bytes = [&](std::size_t from, std::size_t to) {
        const std::size_t end = to < chars.size() ? chars[to].start : word.size();
        return std::string(word.substr(chars[from].start, end - chars[from].start));
    };
    std::vector<std::string> pieces;
    const std::size_t n = chars.size();
    std::size_t s = 0;
    while (s < n) {
        core::Pt width;
        std::size_t last_opportunity = 0;  // 0: none, since a cut is always after s
        std::size_t t = s;
        const core::Pt available_width = width_of_piece(pieces.size());
        for (; t < n; ++t) {
            const core::Pt w = width_of(chars[t]);
            if (t > s && !fits(width + w, available_width)) break;
            width = width + w;
            if (t + 1 < n && opportunity_after(t)) last_opportunity = t + 1;
        }
        if (t == n) {
            pieces.push_back(bytes(s, n));
            break;
        }
        const std::size_t cut = last_opportunity > s ? last_opportunity : t;
        pieces.push_back(bytes(s, cut));
        s = cut;
    }
    return pieces;
}

std::string fit_with_ellipsis(const ParagraphText& paragraph, std::string_view text, core::Pt available_width) {
    if (text.empty()) return {};
    if (fits(text_run_width(paragraph, text), available_width)) return std::string(text);
    if (available_width <= core::Pt{}) return {};
    if (!(text_run_width(paragraph, kEllipsis) < available_width)) return std::string(kEllipsis);
    std::vector<std::size_t> bounds;
    for (std::size_t pos = 0; pos < text.size(); pos += core::decode_utf8_at(text, pos).length) bounds.push_back(pos);
    bounds.push_back(text.size());
    const std::size_t n = bounds.size() - 1;
    const bool rtl = paragraph.style->direction == core::Direction::Rtl;
    auto candidate = [&](std::size_t k) {
        std::string out(rtl ? text.substr(bounds[n - k]) : text.substr(0, bounds[k]));
        out.append(kEllipsis);
        return out;
    };
    std::size_t lo = 0, hi = n, best = 0;
    while (lo <= hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (fits(text_run_width(paragraph, candidate(mid)), available_width)) {
            best = mid;
            lo = mid + 1;
        } else {
            if (mid == 0) break;
            hi = mid - 1;
        }
    }
    return candidate(best);
}

namespace {

// The line layouts of paragraphs without a line cache of their own (the words of inline text), by the identity of
// their width cache, style and registry, their text and width, in a few slots per thread: the copies of one
// paragraph share those three and its flags, so equal texts at equal widths lay out alike. A slot holds what it
// compares by identity, so no other paragraph can take that identity over meanwhile.
struct WordLayoutSlot {
    std::shared_ptr<LockedCache<TextWidthCache>> width_cache;
    SharedTextStyle style;
    SharedFontRegistry registry;
    std::string text;
    std::int64_t key = 0;
    bool continuation = false;
    SharedLineLayout layout;
};
constexpr std::size_t kWordLayoutSlots = 1024;
thread_local std::array<WordLayoutSlot, kWordLayoutSlots> word_layouts;

// Only a plain copy qualifies: no first-line style, drop cap or segment kinds, which a width cache does not tell.
bool uses_word_slots(const ParagraphText& paragraph) {
    return !paragraph.line_cache && paragraph.width_cache && !paragraph.first_line_style && !paragraph.drop_cap &&
           !paragraph.rare && !paragraph.float_bands;
}

WordLayoutSlot& word_slot(const ParagraphText& paragraph, std::int64_t key) {
    const auto identity = std::uint64_t(reinterpret_cast<std::uintptr_t>(paragraph.width_cache.get()));
    std::uint64_t h = identity * 0x9E3779B97F4A7C15ull;
    h ^= std::uint64_t(key) + (h << 6) + (h >> 2);
    for (const char c : paragraph.text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    return word_layouts[h % kWordLayoutSlots];
}

// The paragraph layouts this thread stored last, oldest first, with their line counts. A paragraph's cache entry
// lives only while a reference holds it: pagination measures every paragraph of a box before it draws the first,
// and each kept its lines (a copy of its text, line by line) until it was drawn. The recent ones stay for the
// pages being laid out and for passes that lay the same paragraphs out again (column balancing); older ones are
// laid out again, to the same lines, when they are drawn. At most kRetainedLineLayouts layouts and
// kRetainedLines lines between them, except that the newest two always stay.
struct RetainedLineLayouts {
    std::deque<std::pair<SharedLineLayout, std::size_t>> recent;
    std::size_t lines = 0;
};
thread_local RetainedLineLayouts retained_line_layouts;

void retain_line_layout(const SharedLineLayout& layout) {
    RetainedLineLayouts& r = retained_line_layouts;
    r.recent.emplace_back(layout, layout->size());
    r.lines += layout->size();
    while (r.recent.size() > 2 && (r.recent.size() > kRetainedLineLayouts || r.lines > kRetainedLines)) {
        r.lines -= r.recent.front().second;
        r.recent.pop_front();
    }
}

SharedLineLayout find_cached(const ParagraphText& paragraph, std::int64_t key) {
    SharedLineLayout hit;
    if (paragraph.line_cache) {
        bool restored = false;
        paragraph.line_cache->with([&](LineLayoutCache& cache) {
            hit = cache.find(key);
            if (!hit) {
                hit = cache.restore(key, paragraph.text);
                restored = hit != nullptr;
            }
        });
        // Pagination measures every paragraph of a box before it draws the first, so by the time a page is
        // drawn its paragraphs' layouts have left the thread's recent ones: they come back from their compact
        // copies, without filling the lines again, and stay for the page.
        if (restored) retain_line_layout(hit);
    } else if (uses_word_slots(paragraph)) {
        const WordLayoutSlot& slot = word_slot(paragraph, key);
        if (slot.layout && slot.width_cache == paragraph.width_cache && slot.key == key &&
            &slot.style.get() == &paragraph.style.get() && slot.registry == paragraph.font_registry &&
            slot.continuation == paragraph.continuation && slot.text == paragraph.text)
            hit = slot.layout;
    }
    return hit;
}

void store_cached(const ParagraphText& paragraph, std::int64_t key, const SharedLineLayout& layout) {
    if (paragraph.line_cache) {
        retain_line_layout(layout);
        paragraph.line_cache->with([&](LineLayoutCache& cache) { cache.insert_unheld(key, layout, paragraph.text); });
    } else if (uses_word_slots(paragraph)) {
        WordLayoutSlot& slot = word_slot(paragraph, key);
        slot.width_cache = paragraph.width_cache;
        slot.style = paragraph.style;
        slot.registry = paragraph.font_registry;
        slot.text = paragraph.text;
        slot.key = key;
        slot.continuation = paragraph.continuation;
        slot.layout = layout;
    }
}

// The one-line layouts of short paragraphs that keep a line cache, by the identity of their style and registry,
// their text, width and white-space flags, in a few slots per thread: a paragraph past the first few hundred of
// its box gives its lines back once it is measured and is laid out again when its page places it, and a run of
// short paragraphs (list entries, table-like rows, the same label again and again) repeats a handful of texts.
// Only a plain text qualifies (no first-line style, drop cap, floats beside it, segment kinds or cut lines): what
// the key holds is then all that its lines depend on. A slot holds what it compares by identity.
struct OneLineSlot {
    SharedTextStyle style;
    SharedFontRegistry registry;
    std::string text;
    std::int64_t key = 0;
    core::Pt synthetic_bold_stroke;
    std::uint8_t flags = 0;
    SharedLineLayout layout;
};
constexpr std::size_t kOneLineSlots = 256;
constexpr std::size_t kOneLineTextBytes = 64;  // longer texts seldom repeat or fit one line
thread_local std::array<OneLineSlot, kOneLineSlots> one_line_layouts;

bool uses_one_line_slots(const ParagraphText& paragraph) {
    return paragraph.line_cache && !paragraph.first_line_style && !paragraph.drop_cap && !paragraph.rare &&
           !paragraph.float_bands && paragraph.text.size() <= kOneLineTextBytes;
}

std::uint8_t one_line_flags(const ParagraphText& paragraph) {
    return std::uint8_t((paragraph.preserve_spaces ? 1u : 0u) | (paragraph.break_spaces ? 2u : 0u) |
                        (paragraph.no_wrap ? 4u : 0u) | (paragraph.continuation ? 8u : 0u));
}

OneLineSlot& one_line_slot(const ParagraphText& paragraph, std::string_view text, std::int64_t key) {
    const auto identity = std::uint64_t(reinterpret_cast<std::uintptr_t>(&paragraph.style.get()));
    std::uint64_t h = identity * 0x9E3779B97F4A7C15ull;
    h ^= std::uint64_t(key) + (h << 6) + (h >> 2);
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    return one_line_layouts[(h ^ (h >> 29)) % kOneLineSlots];
}

SharedLineLayout find_one_line(const ParagraphText& paragraph, std::int64_t key) {
    const std::string_view text = paragraph.text;
    const OneLineSlot& slot = one_line_slot(paragraph, text, key);
    if (slot.layout && slot.key == key && &slot.style.get() == &paragraph.style.get() &&
        slot.registry == paragraph.font_registry && slot.flags == one_line_flags(paragraph) &&
        slot.synthetic_bold_stroke == paragraph.synthetic_bold_stroke && slot.text == text) {
        return slot.layout;
    }
    return nullptr;
}

void store_one_line(const ParagraphText& paragraph, std::int64_t key, const SharedLineLayout& layout) {
    if (layout->size() != 1) return;
    const std::string_view text = paragraph.text;
    OneLineSlot& slot = one_line_slot(paragraph, text, key);
    slot.style = paragraph.style;
    slot.registry = paragraph.font_registry;
    slot.text.assign(text);
    slot.key = key;
    slot.synthetic_bold_stroke = paragraph.synthetic_bold_stroke;
    slot.flags = one_line_flags(paragraph);
    slot.layout = layout;
}

}  // namespace

void release_word_line_layouts() {
    release_word_width_memo();
    for (WordLayoutSlot& slot : word_layouts) slot = WordLayoutSlot{};
    for (OneLineSlot& slot : one_line_layouts) slot = OneLineSlot{};
    retained_line_layouts.recent.clear();
    retained_line_layouts.lines = 0;
}

SharedLineLayout layout_paragraph_text(const ParagraphText& paragraph, core::Pt available_width) {
    const core::Pt width = available_width < core::Pt::from_int(1) ? core::Pt::from_int(1) : available_width;
    const std::int64_t key = width.thousandths();
    if (const RewrapText* rewrap = paragraph.rewrap(); rewrap && rewrap->width_key != key) {
        // A split part at a width other than its cut's: its words wrap afresh. The copy shares the part's caches
        // (its line cache keeps this width's lines, laid out from the flow, beside the cut's own).
        ParagraphText flow = paragraph;
        auto [text, kinds] = rewrap_flow(*rewrap);
        flow.text = std::move(text);
        flow.rare = std::move(kinds);
        return layout_paragraph_text(flow, width);
    }
    const LayoutSpanStart start = start_layout_span();
    SharedLineLayout hit = find_cached(paragraph, key);
    const std::uint64_t bytes = paragraph.text.size();
    if (hit) {
        record_layout_counts(kLineCounts, {{"bytes", bytes}, {"lines", hit->size()}, {"cache_hit", 1}});
        record_layout_span(kSpanTextLines, start);
        return hit;
    }
    // A rest that keeps its cut's lines here is answered with a copy of them (its own flowable reads them in place).
    if (SharedLineLayout kept = kept_line_layout(paragraph, key)) {
        store_cached(paragraph, key, kept);
        record_layout_span(kSpanTextLines, start);
        return kept;
    }
    const bool one_line_slots = uses_one_line_slots(paragraph);
    if (one_line_slots) {
        if (SharedLineLayout same = find_one_line(paragraph, key)) {
            store_cached(paragraph, key, same);
            record_layout_counts(kLineCounts, {{"bytes", bytes}, {"lines", same->size()}, {"cache_hit", 1}});
            record_layout_span(kSpanTextLines, start);
            return same;
        }
    }
    LineLayout lines;
    // A paragraph with a line cache gives its measured widths back once its lines are stored (below): they are
    // kept on this thread while the lines are filled instead of in its shared width cache.
    std::optional<LayoutWidthsScope> widths_scope;
    if (paragraph.line_cache) widths_scope.emplace(paragraph);
    const bool first_line = specialises_first_line(paragraph);
    if (first_line) {
        lines = layout_first_line_specialised(paragraph, width);
    } else {
        LineFiller filler(paragraph, width);
        if (paragraph.no_wrap) {
            lines = filler.no_wrap();
        } else {
            if (paragraph.preserve_spaces) {
                filler.preserved();
            } else {
                filler.words();
            }
            std::vector<RawLine>& raw = filler.raw();
            if (raw.empty()) raw.push_back(RawLine{});
            const std::optional<std::uint32_t> clamp = paragraph.style->line_clamp;
            if (clamp && *clamp != 0 && *clamp < raw.size()) {
                raw.resize(*clamp);
                RawLine& last = raw.back();
                last.summed = false;
                last.measured.reset();
                last.text.append(kEllipsis);
                last.text = fit_with_ellipsis(paragraph, last.text, filler.available(raw.size() - 1,
                                                                                        last.after_forced_break));
            }
            lines.reserve(raw.size());
            for (std::size_t i = 0; i < raw.size(); ++i) {
                lines.push_back(filler.record(std::move(raw[i].text), i, raw[i].after_forced_break, filler.kind_of(i),
                                              &raw[i]));
            }
        }
    }
    SharedLineLayout layout = std::make_shared<const LineLayout>(std::move(lines));
    store_cached(paragraph, key, layout);
    if (one_line_slots) store_one_line(paragraph, key, layout);
    // The texts measured while filling the lines (every prefix the line search tried) are not asked again once
    // the lines are cached, yet a paragraph keeps its width cache until it is drawn, and pagination measures
    // every paragraph of the document before drawing the first page: those the shared cache holds (measured by
    // other questions, such as its natural width) are given back here, and the filling's own went with its scope.
    // The words of inline text keep theirs, which every word of their text shares and asks again.
    if (paragraph.line_cache) {
        if (auto* widths = paragraph.width_cache.made()) widths->with([](TextWidthCache& cache) { cache.release(); });
    }
    if (first_line) {
        record_layout_counts(kLineCounts, {{"bytes", bytes},
                                           {"lines", layout->size()},
                                           {"cache_miss", 1},
                                           {"first_line_specialized", 1}});
    } else {
        record_layout_counts(kLineCounts, {{"bytes", bytes}, {"lines", layout->size()}, {"cache_miss", 1}});
    }
    record_layout_span(kSpanTextLines, start);
    return layout;
}

std::vector<std::string> paragraph_line_texts(const ParagraphText& paragraph, core::Pt width) {
    const SharedLineLayout layout = layout_paragraph_text(paragraph, width);
    std::vector<std::string> out;
    out.reserve(layout->size());
    for (const LineRecord& line : *layout) out.push_back(line.text);
    return out;
}

SharedLineLayout LineLayoutCache::find(std::int64_t key) const {
    for (const Entry& entry : entries_) {
        if (entry.key == key) return entry.held ? entry.held : entry.unheld.lock();
    }
    return nullptr;
}

void LineLayoutCache::insert(std::int64_t key, SharedLineLayout layout) {
    insert_entry(Entry{key, std::move(layout), {}, {}});
}

namespace {

// The thousandths of `value` when it lies exactly on the thousandths grid and fits 32 bits.
std::optional<std::int32_t> compact_length(core::Pt value) {
    const std::int64_t m = value.thousandths();
    if (m < INT32_MIN || m > INT32_MAX || core::pt_from_milli(m) != value) return std::nullopt;
    return std::int32_t(m);
}

// The compact copy of `layout`, each line a slice of `text`, or nothing when a line is not (a hyphen or an
// ellipsis added) or a length is off the grid. Each line is looked for where the one before it ended, past white
// space, so the search is linear in the text.
std::unique_ptr<const std::vector<LineLayoutCache::CompactLine>> compact_lines(const LineLayout& layout,
                                                                               std::string_view text) {
    std::vector<LineLayoutCache::CompactLine> out;
    if (layout.size() < 2 || text.size() > UINT32_MAX) return nullptr;
    out.reserve(layout.size());
    std::size_t pos = 0;
    for (const LineRecord& line : layout) {
        if (!line.text.empty()) {
            while (pos < text.size() && text.compare(pos, line.text.size(), line.text) != 0 &&
                   (text[pos] == ' ' || text[pos] == '\n' || text[pos] == '\t' || text[pos] == '\r' ||
                    text[pos] == '\f')) {
                ++pos;
            }
            if (text.compare(pos, line.text.size(), line.text) != 0) return nullptr;
        }
        const auto extent = compact_length(line.extent);
        const auto width = compact_length(line.width);
        const auto offset = compact_length(line.offset);
        const auto right_inset = compact_length(line.right_inset);
        const auto drop = compact_length(line.drop);
        if (!extent || !width || !offset || !right_inset || !drop) return nullptr;
        out.push_back(LineLayoutCache::CompactLine{std::uint32_t(pos), std::uint32_t(line.text.size()), *extent,
                                                   *width, *offset, *right_inset, *drop, line.after_forced_break,
                                                   line.break_kind});
        pos += line.text.size();
    }
    return std::make_unique<const std::vector<LineLayoutCache::CompactLine>>(std::move(out));
}

}  // namespace

void LineLayoutCache::insert_unheld(std::int64_t key, const SharedLineLayout& layout, std::string_view text) {
    insert_entry(Entry{key, nullptr, layout, compact_lines(*layout, text)});
}

SharedLineLayout LineLayoutCache::restore(std::int64_t key, std::string_view text) {
    for (Entry& entry : entries_) {
        if (entry.key != key || entry.held || !entry.compact) continue;
        LineLayout lines;
        lines.reserve(entry.compact->size());
        for (const CompactLine& c : *entry.compact) {
            if (std::size_t(c.begin) + c.length > text.size()) return nullptr;
            LineRecord r;
            r.extent = core::pt_from_milli(c.extent);
            r.width = core::pt_from_milli(c.width);
            r.offset = core::pt_from_milli(c.offset);
            r.text.assign(text.substr(c.begin, c.length));
            r.after_forced_break = c.after_forced_break;
            r.break_kind = c.break_kind;
            r.right_inset = core::pt_from_milli(c.right_inset);
            r.drop = core::pt_from_milli(c.drop);
            lines.push_back(std::move(r));
        }
        SharedLineLayout layout = std::make_shared<const LineLayout>(std::move(lines));
        entry.unheld = layout;
        return layout;
    }
    return nullptr;
}

void LineLayoutCache::insert_entry(Entry entry) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->key == entry.key) {
            entries_.erase(it);
            break;
        }
    }
    entries_.push_back(std::move(entry));
    if (entries_.size() > kLineLayoutCacheEntries) entries_.erase(entries_.begin());
}

}  // namespace quirewell::flowable
