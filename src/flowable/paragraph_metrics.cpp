// A paragraph's baselines, vertical metrics and intrinsic widths.

#include <algorithm>
#include <string>
#include <vector>

#include "core/text.h"
#include "flowable/line_layout.h"
#include "flowable/paragraph.h"
#include "flowable/paragraph_style_memo.h"
#include "flowable/text_run.h"
#include "flowable/word_width_memo.h"
#include "font/glyph_queries.h"
#include "font/metrics.h"

namespace quirewell::flowable {

namespace {

// Works out where a paragraph's baselines stand, its font's vertical extents, and how wide and how
// narrow its text can be set. Metrics that do not depend on the width come first from those stored
// on the paragraph; the first and inline baselines then try a memo found by style and registry,
// and only after that are they computed. Questions about the number of lines lay the text out at
// the given width. The width functions cut the text at newlines, then into words or characters,
// and keep the widest part. Rounded metrics move in steps of kPx thousandths of a point.
constexpr std::int64_t kPx = 750;

bool is_horizontal(const core::TextStyle& style) { return style.writing_mode == core::WritingMode::HorizontalTb; }

// The multiple of 750 nearest to v, halves toward positive infinity.
std::int64_t px_nearest_up(std::int64_t v) {
    // Adding half a step and then flooring gives the nearest multiple: 1125 becomes 1500 and then
    // 2 steps, while -376 becomes -1 and then -1 step, that is -750.
    const std::int64_t s = v + kPx / 2;
    std::int64_t q = s / kPx;
    // Integer division truncates toward zero, so a negative sum with a remainder needs one step
    // less to be a true floor.
    if (s % kPx != 0 && s < 0) --q;
    return q * kPx;
}

// The smallest multiple of 750 at or above v.
std::int64_t px_up(std::int64_t v) {
    std::int64_t q = v / kPx;
    // Only positive values need the extra step: 751 goes up to 1500, while truncation already
    // takes -800 up to -750.
    if (v % kPx != 0 && v > 0) ++q;
    return q * kPx;
}

// (ascent, descent) of the style's primary font at `size`, else 0.8 and 0.2 of the style's size.
std::pair<std::int64_t, std::int64_t> ascent_descent(const font::FontRegistry* registry, const core::TextStyle& style,
                                                     Pt size) {
    if (registry != nullptr) {
        if (const auto primary = primary_font_of_style(registry, style)) {
            if (auto found = font::font_ascent_descent_at_size(*registry, **primary, size)) {
                return {found->first.thousandths(), found->second.thousandths()};
            }
        }
    }
    // This fallback scales the style's own font size, not the size argument. Both callers pass a
    // size equal to the font size, so found and fallback metrics describe the same size; a caller
    // with another size would get a mismatch.
    const float f = core::pt_to_f32(style.font_size);
    return {core::pt_from_f32(f * 0.8f).thousandths(), core::pt_from_f32(f * 0.2f).thousandths()};
}

std::size_t line_count(const ParagraphText& content, Pt width) { return paragraph_lines(content, width).size(); }

// The remembered answers of a paragraph's style, or null for a paragraph with a first-line style (its baselines
// are its first line's).
StyleLineAnswers* baseline_memo(const Paragraph& paragraph) {
    if (paragraph.content.first_line_style) return nullptr;
    return &style_line_answers(paragraph.content.style, paragraph.registry());
}

}  // namespace

// Metrics follow the first-line style when there is one, but the writing-mode tests in the callers
// look at the paragraph's own style.
const core::TextStyle& paragraph_metric_style(const Paragraph& paragraph) {
    const ParagraphText& c = paragraph.content;
    return c.first_line_style ? c.first_line_style->style : c.style.get();
}

// ---- baselines ----

void Paragraph::memoise_style_metrics() {
    // The stored metrics must go first: the four methods called below return them whenever they
    // are present, so old values would simply be stored again.
    style_metrics.reset();
    const Pt any = Pt::from_int(1000);  // none of the four depends on the width
    StyleMetrics m{first_baseline(any), inline_baseline(any), x_height(any), font_ascent_descent(any)};
    style_metrics = CountedPtr<const StyleMetrics>::make(m);
}

namespace {

// The first baseline and the inline baseline as the style settles them (see Paragraph::first_baseline).
OptionalPt style_first_baseline(const Paragraph& paragraph) {
    const core::TextStyle& s = paragraph_metric_style(paragraph);
    if (!is_horizontal(paragraph.content.style)) return std::nullopt;
    const font::FontRegistry* reg = paragraph.registry();
    const Pt lh = line_height_for_style(reg, s);
    // The space the style puts above the line, plus the baseline's place inside a line box of the
    // style's line height.
    return text_style_vertical_metrics(reg, s).first + baseline_in_line_box(s, reg, lh);
}

// Moves the first baseline down by one step in a single case: a computed style whose line height
// equals its font size, where the rounded ascent and descent exceed the line by an odd number of
// steps.
OptionalPt style_inline_baseline(const Paragraph& paragraph, OptionalPt f) {
    if (!f) return std::nullopt;
    const core::TextStyle& s = paragraph_metric_style(paragraph);
    const Pt lh = line_height_for_style(paragraph.registry(), s);
    if (!s.from_computed_style || lh != s.font_size) return f;
    const auto [a, d] = ascent_descent(paragraph.registry(), s, lh);
    const std::int64_t a2 = px_nearest_up(a);
    const std::int64_t d2 = d > 0 ? px_up(d) : d;
    const std::int64_t D = a2 + d2 - lh.thousandths();
    // At 12000 with ascent 11000 and descent 2500, rounding gives 11250 and 3000, an excess of
    // 2250 or 3 steps, so the baseline moves by 750. A descent of 3100 rounds to 3750, the excess
    // is 4 steps, and the baseline stays.
    if (D > 0 && D % kPx == 0 && (D / kPx) % 2 == 1) return *f + core::pt_from_milli(kPx);
    return f;
}

}  // namespace

OptionalPt Paragraph::first_baseline(Pt) const {
    if (style_metrics) return style_metrics->first_baseline;
    StyleLineAnswers* memo = baseline_memo(*this);
    if (memo != nullptr && memo->first_baseline) return *memo->first_baseline;
    const OptionalPt first = style_first_baseline(*this);
    if (memo != nullptr) memo->first_baseline = first;
    return first;
}

OptionalPt Paragraph::last_baseline(Pt avail_w) const {
    const std::size_t n = line_count(content, avail_w);
    // Besides answering the one-line case, this return keeps n - 2 below from wrapping around, as
    // n is unsigned.
    if (n < 2) return first_baseline(avail_w);
    const core::TextStyle& own = content.style;
    const font::FontRegistry* reg = registry();
    const Pt lh = line_height_for_style(reg, own);
    const auto [above, below] = text_style_vertical_metrics(reg, own);
    const Pt b = baseline_in_line_box(own, reg, lh);
    const Pt first = paragraph_line_height(content, LineHeightStyle::FirstLineWhenSet);
    // The first line has its own height and the last adds only its baseline offset, so n - 2 full
    // pitches lie between them. With no space above or below, 4 lines, a first height of 20, a
    // line height of 14 and a baseline offset of 11 give 11 + 20 + 28 = 59. The wide product
    // avoids 64-bit overflow.
    const core::Int128 pitch = core::Int128((lh + above + below).thousandths()) * core::Int128(n - 2);
    return above + b + first + core::pt_from_milli(pitch);
}

OptionalPt Paragraph::inline_baseline(Pt avail_w) const {
    if (style_metrics) return style_metrics->inline_baseline;
    StyleLineAnswers* memo = baseline_memo(*this);
    if (memo != nullptr && memo->inline_baseline) return *memo->inline_baseline;
    // The first baseline finds the same entry: it is this style's from here on.
    const OptionalPt answer = style_inline_baseline(*this, first_baseline(avail_w));
    if (memo != nullptr) memo->inline_baseline = answer;
    return answer;
}

OptionalPt Paragraph::x_height(Pt) const {
    if (style_metrics) return style_metrics->x_height;
    if (!is_horizontal(content.style)) return std::nullopt;
    const core::TextStyle& s = paragraph_metric_style(*this);
    const std::int64_t size = s.font_size.thousandths();
    // Half the font size stands in when there is no registry, no primary font or no outline for
    // the letter x.
    std::int64_t x = half_milli(size);
    if (const font::FontRegistry* reg = registry()) {
        if (const auto primary = primary_font_of_style(reg, s)) {
            if (const auto glyph = font::char_outline(*reg, **primary, 'x')) {
                const std::int64_t top = std::max<std::int64_t>(glyph->y_max, 0);
                // At least one unit per em, so the division below cannot be by zero.
                const std::int64_t upm = std::max<std::int64_t>(glyph->units_per_em, 1);
                const core::Int128 p = core::Int128(size) * top;
                // Scales the top of the x to the font size, rounding halves away from zero: size
                // 12000, top 519 and 1000 units per em give 6228, which a computed style then
                // raises to 6750.
                x = std::int64_t(p >= 0 ? (p + upm / 2) / upm : -((-p + upm / 2) / upm));
            }
        }
    }
    if (s.from_computed_style && x != 0) x = px_up(x);
    return core::pt_from_milli(x);
}

OptionalPtPair Paragraph::font_ascent_descent(Pt) const {
    if (style_metrics) return style_metrics->font_ascent_descent;
    if (!is_horizontal(content.style)) return std::nullopt;
    const core::TextStyle& s = paragraph_metric_style(*this);
    auto [a, d] = ascent_descent(registry(), s, s.font_size);
    if (s.from_computed_style) {
        // The same rounding as in style_inline_baseline, ascent to the nearest step and descent
        // upward, so both work from the same font box.
        a = px_nearest_up(a);
        if (d > 0) d = px_up(d);
    }
    return PtPair{core::pt_from_milli(a), core::pt_from_milli(d)};
}

OptionalPt Paragraph::last_line_baseline() const {
    if (content.text.empty() || !is_horizontal(content.style)) return std::nullopt;
    // The value is the letter spacing of the first-line style, or else of the paragraph's own
    // style, so callers receive a spacing and not a position.
    return paragraph_metric_style(*this).letter_spacing;
}

OptionalPt Paragraph::first_line_extent(Pt avail_w) const {
    if (!is_horizontal(content.style)) return std::nullopt;
    if (line_count(content, avail_w) != 1) return std::nullopt;
    const core::TextStyle& s = paragraph_metric_style(*this);
    // What the line height adds to the font size, for a text of exactly one line: 14.4 over 12
    // gives 2.4, and a line height below the font size gives zero.
    return core::pt_max(Pt{}, line_height_for_style(registry(), s) - s.font_size);
}

bool Paragraph::is_multiline(Pt avail_w) const {
    // The two flags are tested first, so the lines are laid out only when the count can decide the
    // answer.
    return fractional_line_height && !content.first_line_style && line_count(content, avail_w) >= 2;
}

// ---- intrinsic widths ----

namespace {

// Empty pieces are kept: "a\n\nb" gives three pieces and an empty text gives one. The views point
// into the text, which must outlive them.
std::vector<std::string_view> split_pieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// The words of a piece: maximal runs without breaking white space (no-break spaces stay inside their word).
std::vector<std::string_view> piece_words(std::string_view piece, bool& lead, bool& trail) {
    // Runs of white space leave no empty words; lead and trail only tell whether the piece starts
    // or ends with one. " ab  c" gives two words with lead set, a piece of spaces gives no words
    // with both set, and an empty piece sets neither.
    std::vector<std::string_view> words;
    lead = trail = false;
    std::size_t start = 0;
    bool in_word = false;
    for (std::size_t pos = 0; pos < piece.size();) {
        const core::DecodedChar d = core::decode_utf8_at(piece, pos);
        const bool space = is_breaking_white_space(d.code_point);
        if (pos == 0) lead = space;
        if (pos + d.length >= piece.size()) trail = space;
        if (space && in_word) {
            words.push_back(piece.substr(start, pos - start));
            in_word = false;
        } else if (!space && !in_word) {
            start = pos;
            in_word = true;
        }
        pos += d.length;
    }
    if (in_word) words.push_back(piece.substr(start));
    return words;
}

// Each character is measured alone, so nothing that depends on its neighbours enters the sum.
Pt per_character_sum(const ParagraphText& c, std::string_view piece) {
    Pt sum;
    for (std::size_t pos = 0; pos < piece.size();) {
        const std::size_t len = core::decode_utf8_at(piece, pos).length;
        sum = sum + text_run_width(c, piece.substr(pos, len));
        pos += len;
    }
    return sum;
}

}  // namespace

std::optional<Pt> single_word_natural_width(const ParagraphText& c, std::string_view text) {
    // An empty result means the text is not a plain single word, and natural_width_of goes on to
    // its general path.
    if (!is_horizontal(c.style) || c.no_wrap || c.preserve_spaces || c.first_line_style || text.empty()) {
        return std::nullopt;
    }
    for (std::size_t pos = 0; pos < text.size();) {
        // An ASCII byte is its own character: the breaking ones are tab to carriage return and the space.
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            // The range includes the newline, so a text of several pieces is never taken for one
            // word.
            if ((byte >= 0x09 && byte <= 0x0D) || byte == 0x20) return std::nullopt;
            ++pos;
            continue;
        }
        const core::DecodedChar d = core::decode_utf8_at(text, pos);
        if (is_breaking_white_space(d.code_point)) return std::nullopt;
        pos += d.length;
    }
    if (const std::shared_ptr<WordWidthContext>& memo = word_width_context(c)) {
        return remembered_word_width(*memo, c, text);
    }
    return text_run_width(c, text);
}

namespace {

Pt natural_width_of(const Paragraph& p) {
    const ParagraphText& c = p.content;
    if (!is_horizontal(c.style)) {
        const Pt lh = line_height_for_style(c.font_registry.get(), c.style);
        // Vertical text is as wide as one line is high, and never narrower than one point.
        return lh < Pt::from_int(1) ? Pt::from_int(1) : lh;
    }
    // One word alone (the words of a text among inline elements): its width, without cutting anything.
    if (const std::optional<Pt> word = single_word_natural_width(c, c.text)) return *word;
    Pt m;
    const Pt space = text_run_width(c, " ");
    for (std::string_view piece : split_pieces(c.text)) {
        Pt w;
        if (c.no_wrap) {
            w = text_run_width(c, piece);
        } else if (c.preserve_spaces) {
            w = per_character_sum(c, piece);
        } else if (!piece.empty()) {
            bool lead = false;
            bool trail = false;
            const std::vector<std::string_view> words = piece_words(piece, lead, trail);
            if (words.empty()) {
                // A piece of nothing but white space counts as one space, however long it is.
                w = lead || trail ? space : Pt{};
            } else {
                w = text_run_width(c, words.front());
                // Each gap counts as one space whatever its length, so " a  b" measures a, b and
                // two spaces, one of them for the lead.
                for (std::size_t i = 1; i < words.size(); ++i) w = w + space + text_run_width(c, words[i]);
                if (lead) w = w + space;
                if (trail) w = w + space;
            }
        }
        m = core::pt_max(m, w);
    }
    // The whole text is measured again in the first-line style, after its transform, and the wider
    // result is kept.
    if (c.first_line_style) {
        const Paragraph first = p.with_text_and_style(apply_text_transform(c.text, c.first_line_style->transform),
                                                      c.first_line_style->style, false);
        m = core::pt_max(m, natural_width_of(first));
    }
    return m;
}

}  // namespace

OptionalPt Paragraph::natural_width() const { return natural_width_of(*this); }

OptionalPt Paragraph::min_content_width(Pt) const {
    const ParagraphText& c = content;
    const core::TextStyle& s = c.style;
    // Neither case is narrowed by line breaks here, so the least width is the natural width.
    if (!is_horizontal(s) || c.no_wrap) return natural_width();
    if (s.word_break == core::WordBreak::BreakAll || s.word_break == core::WordBreak::Anywhere ||
        s.overflow_wrap == core::OverflowWrap::Anywhere || s.line_break == core::LineBreak::Anywhere) {
        Pt m;
        for (std::size_t pos = 0; pos < c.text.size();) {
            const core::DecodedChar d = core::decode_utf8_at(c.text, pos);
            // Where a line may break at any character, the widest single character is the limit;
            // newlines are skipped because they end lines and take no width.
            if (d.code_point != U'\n') m = core::pt_max(m, text_run_width(c, std::string_view(c.text).substr(pos, d.length)));
            pos += d.length;
        }
        return m;
    }
    Pt m;
    if (c.preserve_spaces) {
        // Preserved spaces still let the lines wrap after them (pre-wrap, break-spaces): the narrowest the text
        // can be set is its widest run without a breaking space, measured character by character as the filler
        // measures it. Taking its whole line as the least width made a code block in a table cell, a grid or a
        // flex item as wide as its longest line, and a page that could not hold it shrank whole.
        for (std::string_view piece : split_pieces(c.text)) {
            bool lead = false;
            bool trail = false;
            for (std::string_view word : piece_words(piece, lead, trail)) m = core::pt_max(m, per_character_sum(c, word));
        }
        // piece_words drops the spaces, so with break_spaces the width of a space must be added as
        // a lower bound; it decides for a text made only of spaces.
        if (c.break_spaces && c.text.find(' ') != std::string::npos) m = core::pt_max(m, text_run_width(c, " "));
        return m;
    }
    for (std::string_view piece : split_pieces(c.text)) {
        bool lead = false;
        bool trail = false;
        for (std::string_view word : piece_words(piece, lead, trail)) {
            std::size_t start = 0;
            while (start < word.size()) {
                // A word may still break inside, so only its widest unbreakable part counts. The
                // loop relies on word_piece_end returning an end past start; otherwise it would
                // not finish.
                const std::size_t end = word_piece_end(word, start);
                m = core::pt_max(m, text_run_width(c, word.substr(start, end - start)));
                start = end;
            }
        }
    }
    return m;
}

}  // namespace quirewell::flowable
