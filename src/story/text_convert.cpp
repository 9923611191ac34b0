#include "story/text_convert.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "core/text.h"
#include "core/utf8.h"
#include "flowable/line_layout.h"
#include "flowable/missing_glyphs.h"
#include "unicode_data/unicode_data.h"

namespace quirewell::story {

using style::WhiteSpace;

core::TextStyle text_style_from_computed(const style::ComputedStyle& style) {
    core::TextStyleSource s;
    s.font_families = style.font_families;
    s.family_unicode_ranges.assign(style.font_families.size(), std::nullopt);
    const auto& face_ranges = style.font_resolution_cache.family_ranges;  // the chosen @font-face faces' ranges
    std::copy_n(face_ranges.begin(), std::min(face_ranges.size(), s.family_unicode_ranges.size()),
                s.family_unicode_ranges.begin());
    s.font_size = style.font_size;
    s.root_font_size = style.root_font_size;
    s.size_adjust_factor = style.font_size_adjust_factor;
    s.face_size_factor = style.font_resolution_cache.font_scale;
    s.line_height = style.line_height;
    s.letter_spacing = style.letter_spacing;
    s.word_spacing = style.word_spacing;
    s.font_weight = style.font_weight;
    s.font_style = style.font_style;
    s.kerning = style.font_kerning;
    s.standard_ligatures = style.font_ligatures;
    s.small_caps = style.font_small_caps;
    s.font_synthesis = style.font_synthesis != 0;
    s.color = style.color;
    if (style.color_translucent) {
        // Drawn with its own alpha over the page, not as the colour composited over white.
        s.color = style.color_translucent->color;
        s.color_alpha = style.color_translucent->alpha;
    }
    s.text_decoration_color = style.text_decoration_color_is_current ? style.color : style.text_decoration_color;
    s.text_emphasis_color = style.text_emphasis_color_is_current ? style.color : style.text_emphasis_color;
    s.tab_size = style.tab_size;
    s.text_indent = style.text_indent;
    s.text_indent_hanging = style.text_indent_hanging;
    s.text_indent_each_line = style.text_indent_each_line;
    s.text_underline_offset = style.rare_inherited().text_underline_offset;
    s.text_decoration_thickness = style.text_decoration_thickness;
    s.text_decoration_underline = style.text_decoration.underline;
    s.text_decoration_overline = style.text_decoration.overline;
    s.text_decoration_line_through = style.text_decoration.line_through;
    s.decoration_propagated = style.text_decoration.propagated;
    s.text_decoration_style = style.text_decoration_style;
    s.text_decoration_skip_ink = style.text_decoration_skip_ink;
    s.text_underline_position_vertical = style.text_underline_position_vertical;
    s.text_underline_position_side = style.text_underline_position_side;
    s.text_emphasis = style.text_emphasis_style != 0;
    s.text_emphasis_under = style.text_emphasis_position == 1;
    s.text_shadow = style.rare_inherited().text_shadow;
    s.text_overflow = style.text_overflow;
    s.hyphens = style.hyphens;
    s.hyphenate_character = style.rare_inherited().hyphenate_character;
    s.overflow_wrap = style.overflow_wrap;
    s.word_break = style.word_break;
    s.line_break = style.line_break;
    s.text_align = style.text_align;
    s.text_justify = style.text_justify;
    s.direction = style.direction;
    s.unicode_bidi = style.unicode_bidi;
    s.writing_mode = style.writing_mode;
    s.text_orientation = style.text_orientation;
    s.visibility = style.visibility;
    s.line_clamp = style.line_clamp;
    return core::text_style_from(s);
}

core::TextStyle element_text_style(const style::ComputedStyle& style) {
    core::TextStyle ts = text_style_from_computed(style);
    if (style.overflow == style::Overflow::Visible) ts.text_overflow = core::TextOverflow::Clip;
    return ts;
}

bool preserves_spaces(WhiteSpace mode) {
    return mode == WhiteSpace::Pre || mode == WhiteSpace::PreWrap || mode == WhiteSpace::BreakSpaces ||
           mode == WhiteSpace::PreserveSpaces;
}

namespace {

constexpr char32_t kLineSeparator = 0x2028;

// CR LF and lone CR become LF.
std::string unify_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out.push_back(text[i]);
        } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
            out.push_back('\n');
        }
    }
    return out;
}

// U+2028 (a collected br) as a line feed; with `spaces_for_breaks`, tabs and line feeds as spaces.
std::string map_preserved(std::string_view text, bool spaces_for_breaks) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const core::DecodedChar c = core::decode_utf8_at(text, i);
        if (c.code_point == kLineSeparator) {
            out.push_back('\n');
        } else if (spaces_for_breaks && (c.code_point == '\t' || c.code_point == '\n')) {
            out.push_back(' ');
        } else {
            out.append(text.substr(i, c.length));
        }
        i += c.length;
    }
    return out;
}

// The no-break spaces (U+00A0, the figure space U+2007, the narrow U+202F) are text, as in browsers: they neither
// collapse nor trim, so `10&nbsp;km` keeps its space and `<p>&nbsp;</p>` keeps its line. Lines never break at them,
// so they are measured inside their word.
bool is_no_break_space(char32_t c) { return c == 0x00A0 || c == 0x2007 || c == 0x202F; }

// The ideographic space (U+3000) is text too, as in browsers: a full-width space one em wide that Japanese and
// Chinese text sets on purpose (between a company's name and its honorific, at the head of a paragraph as its
// indent). Collapsed, it printed as a Latin space a quarter as wide, and at a paragraph's head it was trimmed away.
bool is_ideographic_space(char32_t c) { return c == 0x3000; }

// Collapsible white space: the Unicode White_Space characters (U+000B to U+000D, U+0085 and the em and thin
// spaces included) but the no-break spaces, the ideographic space, and U+2028, which stands for a br and is
// handled apart.
bool collapsible_white_space(char32_t c) {
    return c != kLineSeparator && !is_no_break_space(c) && !is_ideographic_space(c) && core::is_unicode_white_space(c);
}

bool trims_at_edge(char c) { return c == '\t' || c == '\n' || c == ' '; }

}  // namespace

std::string normalize_whitespace(std::string_view text, WhiteSpace mode, Trim trim) {
    if (mode == WhiteSpace::Pre || mode == WhiteSpace::PreWrap || mode == WhiteSpace::BreakSpaces)
        return map_preserved(unify_line_ends(text), false);
    if (mode == WhiteSpace::PreserveSpaces) return map_preserved(unify_line_ends(text), true);

    // Collapsing modes (normal, nowrap, pre-line). Carriage returns are not unified first: CR LF is two white
    // space characters, which collapse with each other (or, in pre-line, leave the line feed alone).
    const bool keep_line_feeds = mode == WhiteSpace::PreLine;
    std::string out;
    out.reserve(text.size());
    bool after_space = false;  // the last thing written is a collapsed space
    std::size_t i = 0;
    while (i < text.size()) {
        // A run of ASCII characters other than white space is copied as it is, in one piece.
        std::size_t plain = i;
        while (plain < text.size()) {
            const auto byte = static_cast<unsigned char>(text[plain]);
            if (byte >= 0x80 || byte == 0x20 || (byte >= 0x09 && byte <= 0x0D)) break;
            ++plain;
        }
        if (plain > i) {
            out.append(text.substr(i, plain - i));
            after_space = false;
            i = plain;
            continue;
        }
        const core::DecodedChar c = core::decode_utf8_at(text, i);
        if (c.code_point == kLineSeparator) {
            while (!out.empty() && out.back() == ' ') out.pop_back();
            out.push_back('\n');
            after_space = false;
        } else if (c.code_point == '\n' && keep_line_feeds) {
            // Blank lines fold into one line break; the space before the break goes, one after it stays.
            if (!out.empty() && out.back() == ' ') out.pop_back();
            if (out.empty() || out.back() != '\n') out.push_back('\n');
            after_space = false;
        } else if (collapsible_white_space(c.code_point)) {
            if (!after_space) out.push_back(' ');
            after_space = true;
        } else {
            out.append(text.substr(i, c.length));
            after_space = false;
        }
        i += c.length;
    }
    if (trim == Trim::Ends) {
        std::size_t first = 0;
        while (first < out.size() && trims_at_edge(out[first])) ++first;
        std::size_t last = out.size();
        while (last > first && trims_at_edge(out[last - 1])) --last;
        out = out.substr(first, last - first);
    }
    return out;
}

namespace {

// A letter with case: one that upper- or lower-casing changes.
bool is_cased(std::uint32_t c) {
    const auto upper = unicode_data::case_mapping(c, unicode_data::CaseMap::Upper);
    const auto lower = unicode_data::case_mapping(c, unicode_data::CaseMap::Lower);
    return upper.length != 1 || upper.code_points[0] != c || lower.length != 1 || lower.code_points[0] != c;
}

}  // namespace

std::string apply_text_transform(std::string_view text, style::TextTransform transform) {
    if (transform == style::TextTransform::None) return std::string(text);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    bool word_start = true;
    std::uint32_t previous = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const core::DecodedChar d = core::decode_utf8_at(text, pos);
        const std::uint32_t c = d.code_point;
        std::optional<unicode_data::CaseMap> map;
        switch (transform) {
            case style::TextTransform::Uppercase: map = unicode_data::CaseMap::Upper; break;
            case style::TextTransform::Lowercase: map = unicode_data::CaseMap::Lower; break;
            case style::TextTransform::Capitalize:
                if (unicode_data::is_white_space(c)) {
                    word_start = true;
                } else if (c == U'(' && word_start) {
                    // An opening parenthesis keeps the word start for itself: the letter after it stays.
                    word_start = false;
                } else {
                    // Titlecase, not uppercase: a word starting with the digraph dz (U+01C6) becomes Dz.
                    if (word_start) map = unicode_data::CaseMap::Title;
                    word_start = false;
                }
                break;
            case style::TextTransform::None: break;
        }
        unicode_data::CaseMapped mapped =
            map ? unicode_data::case_mapping(c, *map) : unicode_data::CaseMapped{{c, 0, 0}, 1};
        if (c == 0x3A3 && map == unicode_data::CaseMap::Lower && pos > 0 && is_cased(previous) &&
            (pos + d.length >= text.size() || !is_cased(core::decode_utf8_at(text, pos + d.length).code_point))) {
            mapped.code_points[0] = 0x3C2;  // a capital sigma ending a word lower-cases to the final form
        }
        previous = c;
        if (mapped.length == 1 && mapped.code_points[0] == c) {
            out.append(text.substr(pos, d.length));  // unchanged, invalid bytes included
        } else {
            for (std::uint8_t i = 0; i < mapped.length; ++i) core::append_utf8(out, mapped.code_points[i]);
        }
        pos += d.length;
    }
    return out;
}

namespace {

std::uint8_t line_align(core::TextAlign align, core::Direction direction) {
    const bool rtl = direction == core::Direction::Rtl;
    switch (align) {
        case core::TextAlign::Center:
            return std::uint8_t(flowable::LineAlign::Center);
        case core::TextAlign::Right:
            return std::uint8_t(flowable::LineAlign::Right);
        case core::TextAlign::Left:
            return std::uint8_t(flowable::LineAlign::Left);
        case core::TextAlign::Justify:
        case core::TextAlign::JustifyAll:
            return std::uint8_t(flowable::LineAlign::Justify);
        case core::TextAlign::End:
            return std::uint8_t(rtl ? flowable::LineAlign::Left : flowable::LineAlign::Right);
        default:
            return std::uint8_t(rtl ? flowable::LineAlign::Right : flowable::LineAlign::Left);
    }
}

}  // namespace

flowable::InlineLineAlignment line_alignment_of(const style::ComputedStyle& style) {
    using style::TextAlignLast;
    const bool rtl = style.direction == core::Direction::Rtl;
    const auto start = std::uint8_t(rtl ? flowable::LineAlign::Right : flowable::LineAlign::Left);
    const auto end = std::uint8_t(rtl ? flowable::LineAlign::Left : flowable::LineAlign::Right);
    flowable::InlineLineAlignment a;
    a.align = line_align(style.text_align, style.direction);
    a.start = start;
    switch (style.text_align_last) {
        case TextAlignLast::Auto:
            if (style.text_align == core::TextAlign::Justify) a.last = start;
            if (style.text_align == core::TextAlign::JustifyAll) a.last = std::uint8_t(flowable::LineAlign::Justify);
            break;
        case TextAlignLast::Start: a.last = start; break;
        case TextAlignLast::End: a.last = end; break;
        case TextAlignLast::Left: a.last = std::uint8_t(flowable::LineAlign::Left); break;
        case TextAlignLast::Center: a.last = std::uint8_t(flowable::LineAlign::Center); break;
        case TextAlignLast::Right: a.last = std::uint8_t(flowable::LineAlign::Right); break;
        case TextAlignLast::Justify: a.last = std::uint8_t(flowable::LineAlign::Justify); break;
    }
    return a;
}

void share_text_style(flowable::SharedTextStyle& style) {
    // A few entries per thread, replaced in turn: body text, its bold and italic words and a heading alternate.
    constexpr std::size_t kRecentStyles = 8;
    thread_local std::array<std::optional<flowable::SharedTextStyle>, kRecentStyles> recent;
    thread_local std::size_t next = 0;
    for (const std::optional<flowable::SharedTextStyle>& held : recent) {
        if (!held) break;
        if (&held->get() == &style.get()) return;
        if (held->get() == style.get()) {
            style = *held;
            return;
        }
    }
    recent[next] = style;
    next = (next + 1) % kRecentStyles;
}

namespace {

// Everything of make_text_paragraph but the text style.
flowable::Paragraph text_paragraph_of_style(std::string text, const style::ComputedStyle& style, std::string_view role,
                                            const flowable::SharedFontRegistry& fonts) {
    flowable::Paragraph p = flowable::Paragraph(std::move(text)).set_font_registry(fonts).set_structure_role(role);
    p.content.preserve_spaces = preserves_spaces(style.white_space);
    p.content.break_spaces = style.white_space == WhiteSpace::BreakSpaces;
    p.content.no_wrap = style.white_space == WhiteSpace::Pre || style.white_space == WhiteSpace::NoWrap ||
                        style.text_wrap_mode == style::TextWrapMode::NoWrap;
    const flowable::InlineLineAlignment alignment = line_alignment_of(style);
    p.text_align = alignment.align;
    p.text_align_last = alignment.last;
    flowable::BreakProperties breaks = p.breaks;
    breaks.orphans = style.orphans;
    breaks.widows = style.widows;
    p.breaks = breaks;
    return p;
}

}  // namespace

flowable::Paragraph make_text_paragraph(std::string text, const style::ComputedStyle& style, std::string_view role,
                                        const flowable::SharedFontRegistry& fonts, GlyphRecording recording) {
    flowable::Paragraph p = text_paragraph_of_style(std::move(text), style, role, fonts);
    p.content.style = element_text_style(style);
    if (recording == GlyphRecording::Now) record_text_glyphs(fonts, p.content.style, p.content.text);
    share_text_style(p.content.style);
    return p;
}

flowable::Paragraph make_text_paragraph(std::string text, const style::ComputedStyle& style, std::string_view role,
                                        const flowable::SharedFontRegistry& fonts, GlyphRecording recording,
                                        const flowable::SharedTextStyle& text_style) {
    flowable::Paragraph p = text_paragraph_of_style(std::move(text), style, role, fonts);
    p.content.style = text_style;
    if (recording == GlyphRecording::Now) record_text_glyphs(fonts, p.content.style, p.content.text);
    return p;
}

const flowable::SharedTextStyle& TextStyleMemo::of(const style::SharedComputedStyle& style) {
    if (key_ != style) {
        flowable::SharedTextStyle made = element_text_style(*style);
        share_text_style(made);
        value_ = std::move(made);
        key_ = style;
    }
    return value_;
}

void record_text_glyphs(const flowable::SharedFontRegistry& fonts, const core::TextStyle& text_style,
                        std::string_view text) {
    flowable::record_missing_text_glyphs(fonts.get(), text_style, text);
    if (text_style.text_overflow == core::TextOverflow::Ellipsis)
        flowable::record_missing_text_glyphs(fonts.get(), text_style, "\u2026");
}

void record_paragraph_glyphs(const flowable::Paragraph& paragraph, std::string_view full) {
    const flowable::SharedFontRegistry& fonts = paragraph.content.font_registry;
    record_text_glyphs(fonts, paragraph.content.style, paragraph.content.text);
    if (const flowable::DropCap* cap = paragraph.drop_cap()) record_text_glyphs(fonts, cap->style, cap->text);
    const flowable::FirstLineStyle* line = paragraph.content.first_line_style.get();
    if (line == nullptr || line->transform == flowable::TextTransform::None) return;
    // Which words the first line holds is known only at layout: the whole text stands in for it. Characters the
    // text already holds were reported above; only those the transform brings in (an upper-case form no font
    // has) are new.
    const std::string transformed = flowable::apply_text_transform(full, line->transform);
    if (transformed == full) return;
    // The report ignores ASCII, so only the other characters of the text are looked up (sorted once).
    std::vector<char32_t> held;
    for (std::size_t i = 0; i < full.size();) {
        const core::DecodedChar c = core::decode_utf8_at(full, i);
        if (c.code_point >= 0x80) held.push_back(c.code_point);
        i += std::max<std::size_t>(c.length, 1);
    }
    std::sort(held.begin(), held.end());
    std::string added;
    for (std::size_t i = 0; i < transformed.size();) {
        const core::DecodedChar c = core::decode_utf8_at(transformed, i);
        const std::size_t length = std::max<std::size_t>(c.length, 1);
        if (c.code_point >= 0x80 && !std::binary_search(held.begin(), held.end(), c.code_point))
            added.append(transformed, i, length);
        i += length;
    }
    if (!added.empty()) flowable::record_missing_text_glyphs(fonts.get(), line->style, added);
}

}  // namespace quirewell::story
