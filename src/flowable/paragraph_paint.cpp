// Painting the text of a paragraph: inline runs with font fallback, and the three line variants.

#include "flowable/paragraph_paint.h"

#include <algorithm>
#include <vector>

#include "core/text.h"
#include "paint/emphasis_marks.h"
#include "flowable/glyph_run.h"
#include "flowable/layout_text_fonts.h"
#include "flowable/small_caps.h"
#include "flowable/text_run.h"
#include "paint/text_decoration.h"
#include "flowable/text_shadow.h"
#include "font/fallback.h"
#include "font/registry.h"
#include "font/standard_fonts.h"

namespace quirewell::flowable {

using paint::DecorationPhase;
using paint::draw_text_decorations;
using paint::has_decoration_lines;

namespace {

constexpr std::string_view kLeftToRightOverride = "\u202D";
constexpr std::string_view kRightToLeftOverride = "\u202E";
constexpr std::string_view kPopDirectional = "\u202C";

std::size_t count_chars(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += core::decode_utf8_at(text, pos).length) ++n;
    return n;
}

// The text handed to drawing: wrapped in override characters when the run has a direction.
std::string display_text(std::string_view text, std::optional<bool> rtl) {
    if (!rtl) return std::string(text);
    std::string out;
    out.reserve(text.size() + 6);
    out += *rtl ? kRightToLeftOverride : kLeftToRightOverride;
    out += text;
    out += kPopDirectional;
    return out;
}

// The UTF-8 slices of each character of `text`.
std::vector<std::string_view> char_slices(std::string_view text) {
    std::vector<std::string_view> out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t len = core::decode_utf8_at(text, pos).length;
        out.push_back(text.substr(pos, len));
        pos += len;
    }
    return out;
}

void layout_with_tabs(const ParagraphText& paragraph, core::Canvas& canvas, Pt x, Pt y, std::string_view text,
                      std::optional<bool> rtl) {
    const Pt space = text_run_width(paragraph, " ");
    const std::int64_t tab = resolve_tab_size(paragraph.style, space).thousandths();
    const Pt x0 = x;
    Pt pos = x;
    std::size_t start = 0;
    bool first = true;
    while (true) {
        const std::size_t end = text.find('\t', start);
        const std::string_view piece =
            text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
        if (!first && tab > 0) {
            const std::int64_t r = std::max<std::int64_t>((pos - x0).thousandths(), 0) % tab;
            pos = pos + core::pt_from_milli(tab - r);
        }
        first = false;
        if (!piece.empty()) {
            layout_inline_runs(paragraph, canvas, pos, y, piece, rtl);
            pos = pos + text_run_width(paragraph, piece);
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

// Synthesized small caps: the upper-cased lowercase letters at the reduced size, lowered so that every run
// shares the baseline; the canvas is left at the paragraph's size.
void layout_small_caps(const ParagraphText& paragraph, core::Canvas& canvas, Pt x, Pt y, std::string_view text,
                       std::optional<bool> rtl) {
    const Pt size = paragraph.style->font_size;
    for (SmallCapsRun& run : split_small_caps_runs(text)) {
        core::TextStyle style = paragraph.style;
        style.small_caps = false;
        if (run.reduced) style.font_size = small_caps_font_size(size);
        const ParagraphText part = paragraph.with_text_and_style(run.text, std::move(style), true);
        canvas.set_font_size(part.style->font_size);  // records only a change
        layout_inline_runs(part, canvas, x, y + size - part.style->font_size, run.text, rtl);
        x = x + text_run_width(part, run.text);
    }
    canvas.set_font_size(size);
}

// Draws `text` over the style's font chain, resolved by the caller (once for many pieces of one line).
void layout_with_chain(const ParagraphText& paragraph, const font::FontRegistry& registry, const FontChain& chain,
                       core::Canvas& canvas, Pt x, Pt y, std::string_view text, std::optional<bool> rtl) {
    const core::TextStyle& style = paragraph.style;
    const std::vector<font::FontRun> runs = chain_font_runs(registry, chain, text);
    const bool spaced = style.letter_spacing != Pt{} || style.word_spacing != Pt{};
    std::size_t remaining = spaced ? count_chars(text) : 0;
    // The runs are in the text's order. A right-to-left text is drawn from its end: its last font run stands
    // leftmost, so the fallback font's characters (punctuation a script font lacks) keep their place among the
    // words instead of swapping the stretches between them.
    const bool from_end = rtl.value_or(false) && runs.size() >= 2;
    for (std::size_t drawn = 0; drawn < runs.size(); ++drawn) {
        const std::size_t r = from_end ? runs.size() - 1 - drawn : drawn;
        const font::FontRun& run = runs[r];
        font::record_font_fallback_reason(canvas, registry, style.font_family.view(), *run.font, *chain.primary);
        canvas.set_font_name(*run.font);
        const bool per_char = spaced && registry.lookup(*run.font) != nullptr;
        if (!per_char) {
            draw_font_run(canvas, &registry, style, *run.font, *chain.primary, x, y, display_text(run.text, rtl),
                          paragraph.synthetic_bold_stroke);
            // Only a run that another follows needs its width: the pen after the last one is not used.
            if (drawn + 1 < runs.size()) {
                x = x + measure_text_width_with_flags(registry, *run.font, style.font_size, run.text, style.kerning,
                                                      style.standard_ligatures);
            }
            if (spaced) remaining -= std::min(remaining, count_chars(run.text));
            continue;
        }
        std::vector<std::string_view> chars = char_slices(run.text);
        if (rtl.value_or(false) && chars.size() >= 2) std::reverse(chars.begin(), chars.end());
        for (std::string_view c : chars) {
            const bool gets_spacing = remaining >= 2;
            if (gets_spacing) --remaining;
            draw_font_run(canvas, &registry, style, *run.font, *chain.primary, x, y, display_text(c, rtl),
                          paragraph.synthetic_bold_stroke);
            x = x + measure_text_width_with_flags(registry, *run.font, style.font_size, c, style.kerning,
                                                  style.standard_ligatures);
            if (gets_spacing) {
                x = x + style.letter_spacing;
                if (c == " ") x = x + style.word_spacing;
            }
        }
    }
}

// The words of a run among inline elements (placed pieces) share the run's style, so its font chain and what
// its primary face settles are worked out once for all of them. A word wholly in the registered primary face is
// drawn as layout_with_chain draws a text of one font run in that face, without splitting the chain, looking the
// face up by name again or measuring a pen that no later run uses; any other word takes layout_with_chain.
class PlacedWordsPainter {
public:
    PlacedWordsPainter(const ParagraphText& paragraph, const font::FontRegistry& registry)
        : paragraph_(paragraph), registry_(registry), chain_(resolve_font_chain(&registry, paragraph.style)) {
        const core::TextStyle& style = paragraph.style;
        bool any_range = false;
        for (const auto& r : chain_.ranges) any_range = any_range || r.has_value();
        // Letter and word spacing draw a registered face's text one character at a time: layout_with_chain.
        const bool spaced = style.letter_spacing != Pt{} || style.word_spacing != Pt{};
        if (!any_range && !spaced && chain_.primary && chain_.primary_face) {
            primary_ = &registry.fonts()[*chain_.primary_face];
            // The fallback record names the requested family only when it differs from the face that drew it.
            silent_ = style.font_family.view() == std::string_view(*chain_.primary);
        }
    }

    void draw(core::Canvas& canvas, Pt x, Pt y, std::string_view text) const {
        if (primary_ == nullptr || !font::registered_font_covers_text(*primary_, text)) {
            layout_with_chain(paragraph_, registry_, chain_, canvas, x, y, text, std::nullopt);
            return;
        }
        const std::string_view face_name = *chain_.primary;
        if (!silent_) {
            font::record_font_fallback_reason(canvas, registry_, paragraph_.style->font_family.view(), face_name,
                                              face_name);
        }
        canvas.set_font_name(face_name);
        draw_registered_text_run(canvas, registry_, *chain_.primary_face, paragraph_.style.get(), face_name, x, y,
                                 std::string(text), paragraph_.synthetic_bold_stroke);
    }

private:
    const ParagraphText& paragraph_;
    const font::FontRegistry& registry_;
    const FontChain chain_;
    const font::RegisteredFont* primary_ = nullptr;  // null: every word takes layout_with_chain
    bool silent_ = false;
};

void layout_with_registry(const ParagraphText& paragraph, const font::FontRegistry& registry, core::Canvas& canvas,
                          Pt x, Pt y, std::string_view text, std::optional<bool> rtl) {
    layout_with_chain(paragraph, registry, resolve_font_chain(&registry, paragraph.style), canvas, x, y, text, rtl);
}

// The decoration lines of one painted line: the line's style at its decoration y over a width.
struct LineDecorations {
    const ParagraphText& paragraph;
    Pt y;      // the line's text y plus the paragraph's decoration offset
    Pt width;  // the length of every line

    void paint(core::Canvas& canvas, Pt x, std::optional<std::string_view> text, DecorationPhase phase) const {
        const LayoutTextFonts fonts(paragraph.font_registry.get());
        draw_text_decorations(canvas, paragraph.style.get(), fonts.if_any(), x, y, width, text, phase);
    }
};

// The justified variants: each returns false without painting when its entry test fails.
// Whether a justified line under text-justify auto is spread between its characters: a line of Chinese or
// Japanese text without a space, which has no word gaps to widen (as browsers justify it; it was left ragged).
bool spreads_between_ideographs(std::string_view text) {
    bool ideograph = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const core::DecodedChar d = core::decode_utf8_at(text, pos);
        const char32_t c = d.code_point;
        if (is_breaking_white_space(c)) return false;
        ideograph = ideograph || (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
                    (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3134F);
        pos += std::max<std::size_t>(d.length, 1);
    }
    return ideograph;
}

bool paint_inter_character(const ShadowedText& shadowed, core::Canvas& canvas, const PaintedLine& line, Pt x0,
                           Pt free, const LineDecorations& decorations) {
    const ParagraphText& p = shadowed.paragraph;
    const std::vector<std::string_view> chars = char_slices(line.record->text);
    const std::size_t n = chars.size();
    if (n < 2 || free.thousandths() <= 10) return false;
    const std::uint64_t r = std::uint64_t(free.thousandths());
    const Pt gap = core::pt_from_milli((r + (n - 1) / 2) / (n - 1));
    decorations.paint(canvas, x0, std::nullopt, DecorationPhase::BeforeText);
    Pt pen = x0;
    for (std::size_t i = 0; i < n; ++i) {
        const Pt w = text_run_width(p, chars[i]);
        draw_text_shadows(shadowed, canvas, pen, line.text_y, chars[i], w);
        analyze_bidi_paragraph(p, canvas, pen, line.text_y, chars[i]);
        pen = pen + w;
        if (i + 1 < n) {
            if (p.style->letter_spacing != Pt{}) pen = pen + p.style->letter_spacing;
            if (chars[i] == " " && p.style->word_spacing != Pt{}) pen = pen + p.style->word_spacing;
            pen = pen + gap;
        }
    }
    decorations.paint(canvas, x0, std::nullopt, DecorationPhase::AfterText);
    return true;
}

bool paint_inter_word(const ShadowedText& shadowed, core::Canvas& canvas, const PaintedLine& line, Pt x0, Pt free,
                      const LineDecorations& decorations) {
    const ParagraphText& p = shadowed.paragraph;
    const std::string_view text = line.record->text;
    std::vector<std::string_view> words;
    std::size_t spaces = 0;
    std::size_t start = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const core::DecodedChar d = core::decode_utf8_at(text, pos);
        if (d.code_point == U' ') ++spaces;
        // No-break spaces belong to their word: they neither separate words nor stretch.
        if (is_breaking_white_space(d.code_point)) {
            if (pos > start) words.push_back(text.substr(start, pos - start));
            start = pos + d.length;
        }
        pos += d.length;
    }
    if (text.size() > start) words.push_back(text.substr(start));
    const std::size_t k = words.size();
    if (k < 2 || k != spaces + 1 || free.thousandths() <= 10) return false;
    std::vector<Pt> widths;
    widths.reserve(k);
    Pt sum;
    for (std::string_view w : words) {
        widths.push_back(text_run_width(p, w));
        sum = sum + widths.back();
    }
    const Pt stretch = free + core::pt_max(Pt{}, line.record->width - sum);
    const std::uint64_t v = std::uint64_t(std::max<std::int64_t>(stretch.thousandths(), 0));
    const Pt gap = core::pt_from_milli((v + (k - 1) / 2) / (k - 1));
    decorations.paint(canvas, x0, std::nullopt, DecorationPhase::BeforeText);
    Pt pen = x0;
    for (std::size_t j = 0; j < k; ++j) {
        draw_text_shadows(shadowed, canvas, pen, line.text_y, words[j], widths[j]);
        analyze_bidi_paragraph(p, canvas, pen, line.text_y, words[j]);
        pen = pen + widths[j] + gap;
    }
    decorations.paint(canvas, x0, std::nullopt, DecorationPhase::AfterText);
    return true;
}

}  // namespace

void layout_inline_runs(const ParagraphText& paragraph, core::Canvas& canvas, Pt x, Pt y, std::string_view text,
                        std::optional<bool> rtl) {
    if (std::optional<std::string> stripped = strip_soft_hyphens(text)) {
        layout_inline_runs(paragraph, canvas, x, y, *stripped, rtl);
        return;
    }
    if (!text.empty() && text.find('\t') != std::string_view::npos) {
        layout_with_tabs(paragraph, canvas, x, y, text, rtl);
        return;
    }
    if (paragraph.style->small_caps && has_small_caps_lowercase(text)) {
        layout_small_caps(paragraph, canvas, x, y, text, rtl);
        return;
    }
    if (const font::FontRegistry* registry = paragraph.font_registry.get()) {
        layout_with_registry(paragraph, *registry, canvas, x, y, text, rtl);
        return;
    }
    const core::TextStyle& style = paragraph.style;
    const font::SharedName name = font::resolve_font_variant(nullptr, style.font_family.shared(), style.font_weight,
                                                             style.font_style.kind != core::FontStyleKind::Normal);
    canvas.set_font_name(*name);
    canvas.draw_string(x, y + style.font_size, display_text(text, rtl));
}

void analyze_bidi_paragraph(const ParagraphText& paragraph, core::Canvas& canvas, Pt x, Pt y,
                            std::string_view text) {
    draw_line_in_visual_order(paragraph, canvas, x, y, text);
}

void paint_paragraph_line(const Paragraph& line_paragraph, core::Canvas& canvas, const PaintedLine& line) {
    const ParagraphText& p = line_paragraph.content;
    const LineRecord& record = *line.record;
    const ShadowedText shadowed{p, line_paragraph.offsets->decoration};
    const Pt decoration_y = line.text_y + line_paragraph.offsets->decoration;
    // A line painted whole is decorated over its measured width and the letter-spacing after its last character.
    const Pt whole_width =
        has_decoration_lines(p.style.get()) ? core::pt_max(Pt{}, record.width + p.style->letter_spacing) : record.width;
    if (line_paragraph.placed_pieces && record.text == p.text) {
        // The words of a run among inline elements: shadows and decorations once over the run's whole extent
        // (through the spaces between its words), the words where the inline layout placed them.
        const LineDecorations decorations{p, decoration_y, whole_width};
        draw_placed_text_shadows(shadowed, canvas, line.aligned_x, line.text_y, record.text,
                                 *line_paragraph.placed_pieces, whole_width);
        decorations.paint(canvas, line.aligned_x, record.text, DecorationPhase::BeforeText);
        const std::string_view text = record.text;
        const font::FontRegistry* registry = p.font_registry.get();
        // One font chain for every piece: they share the paragraph's style.
        std::optional<PlacedWordsPainter> painter;
        if (registry != nullptr) painter.emplace(p, *registry);
        for (const PlacedPiece& piece : *line_paragraph.placed_pieces) {
            if (piece.begin >= piece.end || piece.end > text.size()) continue;
            const std::string_view part = text.substr(piece.begin, piece.end - piece.begin);
            const Pt at = line.aligned_x + piece.x;
            if (painter && part.find('\t') == std::string_view::npos && !strip_soft_hyphens(part) &&
                !line_takes_bidi_path(p.style, part) && !(p.style->small_caps && has_small_caps_lowercase(part))) {
                // The space after a word is drawn with it (it paints nothing, the next word keeps its own place):
                // the page's text, and a tagged paragraph's structure text, then read with their spaces.
                const bool spaced = piece.end < text.size() && text[piece.end] == ' ';
                const std::string_view drawn = spaced ? text.substr(piece.begin, part.size() + 1) : part;
                painter->draw(canvas, at, line.text_y, drawn);
            } else {
                analyze_bidi_paragraph(p, canvas, at, line.text_y, part);
            }
        }
        draw_emphasis_marks(p, canvas, line.aligned_x, line.text_y, record.text);
        decorations.paint(canvas, line.aligned_x, record.text, DecorationPhase::AfterText);
        return;
    }
    if (line.align == std::uint8_t(LineAlign::Justify) && p.style->text_justify != core::TextJustify::None &&
        !p.preserve_spaces && !record.text.empty() && record.text.find('\t') == std::string::npos) {
        const Pt x0 = line.x + record.offset;
        const Pt available = core::pt_max(Pt{}, line.available - record.offset);
        const Pt free = available - record.width;
        const LineDecorations decorations{p, decoration_y, available};
        const bool painted =
            p.style->text_justify == core::TextJustify::InterCharacter ||
                    (p.style->text_justify == core::TextJustify::Auto && spreads_between_ideographs(record.text))
                ? paint_inter_character(shadowed, canvas, line, x0, free, decorations)
                : paint_inter_word(shadowed, canvas, line, x0, free, decorations);
        if (painted) return;
    }
    const LineDecorations decorations{p, decoration_y, whole_width};
    draw_text_shadows(shadowed, canvas, line.aligned_x, line.text_y, record.text, whole_width);
    decorations.paint(canvas, line.aligned_x, record.text, DecorationPhase::BeforeText);
    // A line painted whole may be re-fitted by a compiled flow program: it records the line start before
    // alignment (the program re-aligns from there), the draw width and the line's extent and width.
    record_compiled_text_constraint(canvas, line.x + record.offset, line.available, record.extent, record.width,
                                    p.style->letter_spacing, p.style->word_spacing, p.style->from_computed_style,
                                    line.align);
    analyze_bidi_paragraph(p, canvas, line.aligned_x, line.text_y, record.text);
    draw_emphasis_marks(p, canvas, line.aligned_x, line.text_y, record.text);
    decorations.paint(canvas, line.aligned_x, record.text, DecorationPhase::AfterText);
}

namespace {

// A line's characters and its emphasis mark, measured and drawn by the paragraph text road.
class ParagraphEmphasisText final : public paint::EmphasisText {
public:
    explicit ParagraphEmphasisText(const ParagraphText& line) : line_(line) {}
    Pt advance(std::string_view character) const override { return text_run_width(line_, character); }
    void set_mark(std::string_view mark, core::TextStyle mark_style) override {
        mark_text_ = mark;
        mark_.emplace(line_.with_text_and_style(std::string(mark), std::move(mark_style), false));
    }
    Pt mark_width() const override { return text_run_width(*mark_, mark_text_); }
    void draw_mark(core::Canvas& canvas, Pt x, Pt y) const override {
        analyze_bidi_paragraph(*mark_, canvas, x, y, mark_text_);
    }

private:
    const ParagraphText& line_;
    std::string mark_text_;
    std::optional<ParagraphText> mark_;
};

}  // namespace

void draw_emphasis_marks(const ParagraphText& line_paragraph, core::Canvas& canvas, Pt aligned_x, Pt text_y,
                         std::string_view text) {
    if (!line_paragraph.style->text_emphasis) return;
    ParagraphEmphasisText line(line_paragraph);
    paint::draw_emphasis_marks(line, line_paragraph.style.get(), canvas, aligned_x, text_y, text);
}

}  // namespace quirewell::flowable
