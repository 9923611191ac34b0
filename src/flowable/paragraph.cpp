// The paragraph record, its copies and flag operations, wrap and split, and the drawing frame.

#include "flowable/paragraph.h"

#include <array>
#include <string>

#include "core/meta_keys.h"
#include "flowable/drop_cap_paint.h"
#include "flowable/kind_glue.h"
#include "flowable/layout_span.h"
#include "flowable/line_layout.h"
#include "flowable/paragraph_paint.h"
#include "flowable/paragraph_style_memo.h"
#include "flowable/text_run.h"
#include "flowable/vertical_text.h"

namespace quirewell::flowable {

static_assert(kind_matches_table<Paragraph>());

namespace {

bool is_horizontal(const core::TextStyle& style) { return style.writing_mode == core::WritingMode::HorizontalTb; }

std::unique_ptr<Paragraph> boxed(Paragraph p) { return std::make_unique<Paragraph>(std::move(p)); }

// Baseline snapping of the drawing frame, on whole thousandths.
enum class Snap : std::uint8_t { None, Down, Nearest, Up };

std::int64_t snap_baseline(std::int64_t b, Snap mode) {
    switch (mode) {
        case Snap::Down:
            return px_floor_milli(b);
        case Snap::Nearest:
            return px_nearest_milli(b);
        case Snap::Up:
            return b > 0 ? px_ceil_milli(b) : b;
        case Snap::None:
            break;
    }
    return b;
}

}  // namespace

// ---- the record ----

const BreakProperties& default_break_properties() {
    static const BreakProperties breaks;
    return breaks;
}

Paragraph::Paragraph(std::string text)
    : content(ParagraphText::make(std::move(text), core::TextStyle::default_style(), nullptr)) {}

StructureRole common_structure_role(std::string_view text) {
    static constexpr std::string_view kNames[] = {"P",  "Span", "H1", "H2", "H3",  "H4",      "H5",         "H6",
                                                  "L",  "LI",   "LBody", "Lbl", "TR", "TD", "Caption", "BlockQuote",
                                                  "Code"};
    static const std::array<StructureRole, std::size(kNames)> kCommon = [] {
        std::array<StructureRole, std::size(kNames)> out;
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = StructureRole(kNames[i]);
        return out;
    }();
    for (std::size_t i = 0; i < kCommon.size(); ++i)
        if (kNames[i] == text) return kCommon[i];
    return StructureRole(text);
}

Paragraph::Paragraph(const Paragraph& other, ParagraphText text_core)
    : FlowableKind<Paragraph>(other),
      breaks(other.breaks),
      content(std::move(text_core)),
      snap_baseline_down(other.snap_baseline_down),
      fractional_line_height(other.fractional_line_height),
      snap_baseline_up(other.snap_baseline_up),
      text_align(other.text_align),
      text_align_last(other.text_align_last),
      offsets(other.offsets),
      structure_role(other.structure_role),
      placed_pieces(other.placed_pieces),
      style_metrics(other.style_metrics) {}

Paragraph Paragraph::set_structure_role(std::string_view role) && {
    structure_role = common_structure_role(role);
    return std::move(*this);
}

Paragraph Paragraph::set_font_registry(SharedFontRegistry registry) && {
    content.font_registry = std::move(registry);
    return std::move(*this);
}

void Paragraph::set_drop_cap(std::optional<DropCap> cap) {
    content.drop_cap = cap ? std::optional<DropCapInset>(DropCapInset{cap->inset, cap->line_count}) : std::nullopt;
    std::shared_ptr<const DropCap> shared = cap ? std::make_shared<const DropCap>(std::move(*cap)) : nullptr;
    if (shared || offsets->drop_cap) offsets.edit().drop_cap = std::move(shared);
}

Paragraph Paragraph::with_text_and_style(ParagraphString new_text, core::TextStyle new_style, bool continuation) const {
    Paragraph copy(*this);
    copy.content = content.with_text_and_style(std::move(new_text), std::move(new_style), continuation);
    if (copy.offsets->drop_cap) copy.offsets.edit().drop_cap.reset();
    copy.structure_role.reset();
    copy.style_metrics.reset();
    return copy;
}

bool Paragraph::has_complex_layout() const { return !is_horizontal(content.style); }

bool Paragraph::has_text_decoration() const {
    const core::TextStyle& s = content.style;
    return s.decoration_propagated &&
           (s.text_decoration_underline || s.text_decoration_overline || s.text_decoration_line_through);
}

FlowablePtr Paragraph::without_text_decoration() const {
    Paragraph copy(*this);
    if (content.style->decoration_propagated) {
        core::TextStyle& s = copy.content.style.edit();
        s.text_decoration_underline = false;
        s.text_decoration_overline = false;
        s.text_decoration_line_through = false;
        s.decoration_propagated = false;
        ParagraphOffsets shifted = copy.offsets;
        shifted.decoration = Pt{};
        copy.offsets = shifted;
    }
    return boxed(std::move(copy));
}

FlowablePtr Paragraph::derived_copy_73(Pt length) const {
    Paragraph copy(*this);
    if (content.style->decoration_propagated) {
        ParagraphOffsets shifted = offsets;
        shifted.decoration = offsets->decoration + length;
        copy.offsets = shifted;
    }
    return boxed(std::move(copy));
}

FlowablePtr Paragraph::derived_copy_72() const {
    Paragraph copy(*this);
    if (is_horizontal(content.style)) {
        ParagraphOffsets shifted = offsets;
        shifted.draw_y = core::pt_from_milli(750);
        copy.offsets = shifted;
    }
    return boxed(std::move(copy));
}

FlowablePtr Paragraph::derived_copy_70() const {
    Paragraph copy(*this);
    copy.snap_baseline_down = false;
    copy.fractional_line_height = true;
    return boxed(std::move(copy));
}

// ---- wrap and split ----

Size Paragraph::wrap(Pt avail_w, Pt avail_h) const {
    const LayoutSpanStart start = start_layout_span();
    Pt width;
    Pt height;
    if (is_horizontal(content.style)) {
        const LineSpan lines = paragraph_lines(content, avail_w);
        // Asked once: a long rest is wrapped on every page, and the line height resolves the style's fonts.
        const Pt first = paragraph_line_height(content, LineHeightStyle::FirstLineWhenSet);
        const Pt base = lines.size() > 1 ? paragraph_line_height(content, LineHeightStyle::Base) : first;
        if (lines.tail()) {
            // A rest's lines have no drops: the first line's height and one base height for every other.
            const core::Int128 rest = core::Int128(base.thousandths()) * core::Int128(lines.size() - 1);
            height = core::pt_from_milli(core::Int128((Pt{} + first).thousandths()) + rest);
            width = lines.widest_extent();
        } else {
            for (std::size_t i = 0; i < lines.size(); ++i) {
                height = height + lines[i].drop + (i == 0 ? first : base);
                width = core::pt_max(width, lines[i].extent);
            }
        }
    } else {
        // One laid-out line is one column; a column is as long as its upright advances and sideways runs.
        const std::vector<std::string> columns = paragraph_line_texts(content, avail_h);
        Pt column = line_height_for_style(content.font_registry.get(), content.style);
        if (column < Pt::from_int(1)) column = Pt::from_int(1);
        for (const std::string& text : columns) height = core::pt_max(height, vertical_column_length(content, text));
        width = core::pt_from_milli(core::Int128(column.thousandths()) * core::Int128(columns.size()));
    }
    record_layout_span(kSpanTextWrap, start);
    return {core::pt_min(width, avail_w), height};
}

SplitResult Paragraph::split(Pt avail_w, Pt avail_h) const {
    if (!is_horizontal(content.style)) return std::nullopt;
    const LineSpan lines = paragraph_lines(content, avail_w);
    const std::size_t count = lines.size();
    const std::int64_t available = avail_h.thousandths();
    if (available < 1) return std::nullopt;
    std::size_t fit = 0;
    std::int64_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t h =
            (lines[i].drop +
             paragraph_line_height(content, i == 0 ? LineHeightStyle::FirstLineWhenSet : LineHeightStyle::Base))
                .thousandths();
        if (h < 1) break;
        total = h > INT64_MAX - total ? INT64_MAX : total + h;
        if (total > available) break;
        ++fit;
    }
    if (fit == 0 || fit == count) return std::nullopt;

    const std::size_t o = breaks->orphans;
    const std::size_t w = std::max<std::uint32_t>(breaks->widows, 1);
    const std::size_t o1 = std::max<std::uint32_t>(breaks->orphans, 1);
    std::size_t k = fit >= o ? fit : 0;
    if (count - k < w) {
        if (fit < o) return std::nullopt;
        k = std::max(count >= w ? count - w : 0, o1);
    }
    if (k == 0 || k >= count) return std::nullopt;
    if (count - k < w && k >= 2) {
        if (count < w) return std::nullopt;
        k = count - w == 0 ? 1 : count - w;
    }
    if (k >= count) return std::nullopt;

    // A part's text holds its lines one a segment, with each line's break kind. The rest's text, kinds and flow
    // are slices of the lines cut here, worked out once for every rest cut from them: a rest cut again at the
    // same width is a tail of the same cut.
    const std::int64_t key = (avail_w < Pt::from_int(1) ? Pt::from_int(1) : avail_w).thousandths();
    const CutTail* own = lines.tail();
    const CutTail at{own ? own->cut : cut_lines(content, lines.layout(), key),
                     (own ? own->first : 0) + k};
    std::string text;
    ParagraphTextRare rare;
    rare.segment_break_kinds.reserve(k);
    for (std::size_t i = 0; i < k; ++i) {
        if (i > 0) text.push_back('\n');
        text += lines[i].text;
        rare.segment_break_kinds.push_back(std::uint8_t(lines[i].break_kind));
    }
    Paragraph fits(*this, content.with_text_and_style(std::move(text), content.style, content.continuation));
    fits.content.rare = SharedParagraphTextRare::make(std::move(rare));
    fits.content.first_line_style = content.first_line_style;
    fits.content.drop_cap =
        drop_cap() ? std::optional<DropCapInset>(DropCapInset{drop_cap()->inset, drop_cap()->line_count})
                   : std::nullopt;
    // fits was copied from this paragraph, so its offsets record (and the cap in it) is this one's, shared: the
    // cap is never changed once set.
    BreakProperties fits_breaks = fits.breaks;
    fits_breaks.break_before = BreakCode::Auto;
    fits_breaks.break_after = BreakCode::Auto;
    fits.breaks = fits_breaks;
    // The rest has no first-line style and no drop cap: both belong to the paragraph's first line. At the cut's
    // width its text lays out to the cut's lines from its first on, so it keeps those lines (where it can) instead
    // of laying them out again on every page; at another width it wraps its flow afresh.
    ParagraphTextRare rest_rare;
    rest_rare.cut_kinds = at;
    if (cut_rewraps(*at.cut, own ? own->first : 0)) rest_rare.rewrap = RewrapText{key, at};
    if (cut_keeps_lines(*at.cut, at.first)) rest_rare.kept = at;
    Paragraph rest(*this, content.with_text_and_style(cut_rest_text(*at.cut, at.first), content.style, true));
    rest.content.rare = SharedParagraphTextRare::make(std::move(rest_rare));
    rest.set_drop_cap(std::nullopt);
    // Both parts keep the floats beside them: the first part as it was, the rest seen from its first line.
    if (content.float_bands) {
        fits.content.float_bands = content.float_bands;
        Pt above;
        for (std::size_t i = 0; i < k; ++i) {
            above = above + lines[i].drop +
                    paragraph_line_height(content, i == 0 ? LineHeightStyle::FirstLineWhenSet : LineHeightStyle::Base);
        }
        FloatBands shifted = shift_float_bands(*content.float_bands, above, Pt{}, Pt{});
        if (!shifted.empty()) rest.content.float_bands = SharedFloatBands::make(std::move(shifted));
    }
    BreakProperties rest_breaks = rest.breaks;
    rest_breaks.break_before = BreakCode::Auto;
    rest.breaks = rest_breaks;
    return SplitParts{boxed(std::move(fits)), boxed(std::move(rest))};
}

GridRowSplitResult Paragraph::split_grid_row(Pt avail_w, Pt avail_h) const {
    return grid_row_split_from(split(avail_w, avail_h));
}

// ---- drawing ----

void Paragraph::draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    const LayoutSpanStart start = start_layout_span();
    const core::TextStyle& style = content.style;
    if (!style.visible) {
        record_layout_span(kSpanTextDraw, start);
        return;
    }
    const Pt y0 = y + offsets->draw_y;
    if (structure_role) canvas.begin_tag(*structure_role, std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt, false);
    const bool horizontal = is_horizontal(style);
    const LineSpan lines = paragraph_lines(content, horizontal ? avail_w : avail_h);

    std::string reading = drop_cap() ? drop_cap()->text : std::string();
    for (const LineRecord& line : lines) {
        if (line.break_kind == BreakKind::Space) reading.push_back(' ');
        if (line.break_kind == BreakKind::Newline) reading.push_back('\n');
        reading += line.text;
    }
    canvas.meta_value(core::kReadingTextBeginKey, std::move(reading));
    canvas.set_fill_color(style.color);
    canvas.set_font_size(style.font_size);

    // A vertical paragraph is drawn as columns after the horizontal branch.
    if (horizontal) {
        draw_drop_cap(*this, canvas, x, y0);
        const font::FontRegistry* registry = content.font_registry.get();
        std::optional<Paragraph> first_line;
        Snap snap = Snap::None;
        if (fractional_line_height && !content.first_line_style) {
            if (lines.size() >= 2) snap = Snap::Nearest;
        } else if (content.first_line_style) {
            first_line = with_text_and_style(std::string(), content.first_line_style->style, content.continuation);
        }
        if (snap_baseline_down) {
            snap = Snap::Down;
        } else if (snap == Snap::None && snap_baseline_up) {
            snap = Snap::Up;
        }
        const std::uint8_t direction = style.direction == core::Direction::Rtl ? 1 : 0;
        Pt line_top = y0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const LineRecord& record = lines[i];
            line_top = line_top + record.drop;
            const Paragraph& line_paragraph = i == 0 && first_line ? *first_line : *this;
            const core::TextStyle& line_style = line_paragraph.content.style;
            // The paragraph's own style answers from the thread's memo; a first line's style is made per draw.
            const bool own_style = &line_paragraph == this;
            const Pt lh = own_style ? remembered_line_height(content.style, registry)
                                    : line_height_for_style(registry, line_style);
            const auto [above, below] = text_style_vertical_metrics(registry, line_style);

            // A line is last before the end and before a forced break. Lines of a split part are rejoined at
            // newlines but keep the break kind they had in the whole paragraph, so a line that continued after
            // a space is not taken for a forced break.
            const bool last = i + 1 == lines.size() ||
                              (lines.after_forced_break(i + 1) && lines[i + 1].break_kind != BreakKind::Space);
            std::uint8_t align = 0;
            if (text_align_last != kNoAlignLast && last) {
                align = text_align_last;
            } else if (style.unicode_bidi == 5 && style.text_align == core::TextAlign::Start) {
                align = std::uint8_t(2 * direction);
            } else if (style.unicode_bidi == 5 && style.text_align == core::TextAlign::End) {
                align = std::uint8_t((2 * direction) ^ 2);
            } else {
                align = text_align;
                if (align == std::uint8_t(LineAlign::Justify) && last) align = std::uint8_t(2 * direction);
            }
            if (align == std::uint8_t(LineAlign::Justify) && justified_line_painted_whole(line_style, record.text)) {
                align = std::uint8_t(2 * direction);
            }

            const Pt bl = own_style ? remembered_line_box_baseline(content.style, registry)
                                    : baseline_in_line_box(line_style, registry, lh);
            const Pt baseline =
                core::pt_from_milli(snap_baseline((line_top + above + bl).thousandths(), snap));
            const Pt text_y = baseline - line_style.font_size;
            // A float on the right shortens the line: it is aligned and justified within what is left.
            const Pt line_w = avail_w - record.right_inset;
            const Pt line_x = x + text_run_geometry(align, line_w, record.extent) + record.offset;

            if (i == 0 && first_line && content.first_line_style->background) {
                const auto [ascent, descent] = paragraph_line_metrics(line_style, registry);
                canvas.save_state();
                canvas.set_fill_color(*content.first_line_style->background);
                const float opacity = content.first_line_style->opacity;
                if (opacity < 1.0f) canvas.set_opacity(std::max(opacity, 0.0f), std::max(opacity, 0.0f));
                canvas.fill_rect(line_x, baseline - ascent, record.width, ascent + descent);
                canvas.restore_state();
            }
            // Translucent text keeps its alpha: the line is drawn with a constant alpha (PDF ca), as backgrounds are.
            const bool translucent = line_style.color_alpha < 1.0f;
            if (translucent) {
                canvas.save_state();
                const float alpha = std::max(line_style.color_alpha, 0.0f);
                canvas.set_opacity(alpha, alpha);
            }
            canvas.set_fill_color(line_style.color);
            canvas.set_font_size(line_style.font_size);
            paint_paragraph_line(line_paragraph, canvas,
                                 PaintedLine{&record, x, line_w, line_x, text_y, align});
            if (translucent) canvas.restore_state();
            line_top = line_top + lh + above + below;
        }
    }
    if (!horizontal) {
        std::vector<std::string> columns;
        columns.reserve(lines.size());
        for (const LineRecord& line : lines) columns.push_back(line.text);
        draw_vertical_columns(content, canvas, x, y0, avail_w, avail_h, columns, offsets->decoration);
    }

    canvas.meta_value(core::kReadingTextEndKey, std::string());
    if (structure_role) canvas.end_tag();
    record_layout_span(kSpanTextDraw, start);
}

}  // namespace quirewell::flowable
