// The lines a paragraph was cut at and the rests cut from them: each rest is a tail of the cut's lines, so a long
// paragraph cut on every page costs each page what it prints.

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/css_length.h"
#include "flowable/line_layout.h"

namespace quirewell::flowable {

namespace {

constexpr std::string_view kCutSoftHyphen = "\xC2\xAD";

// Whether laying the rest's text out again at the cut's width gives the cut's own lines: each line of the rest's
// text fitted its room from the start of a line and fits it again. A first-line style, a drop cap, floats, a clamp
// or an ellipsis can give a line of the rest other room or other text, and an indent on every line after a forced
// break indents every line of the rest (each follows one), so those lay the rest out again.
bool rests_keep_lines(const ParagraphText& paragraph, std::int64_t width_key) {
    const core::TextStyle& style = paragraph.style;
    if (paragraph.first_line_style || paragraph.drop_cap || paragraph.float_bands || style.line_clamp ||
        (paragraph.no_wrap && style.text_overflow == core::TextOverflow::Ellipsis))
        return false;
    if (style.writing_mode != core::WritingMode::HorizontalTb) return false;
    if (!style.text_indent_each_line) return true;
    const core::Pt width = core::pt_from_milli(width_key);
    return core::resolve_length(style.text_indent, width, style.font_size, style.root_font_size) == core::Pt{};
}

bool plain_line(const LineRecord& line) {
    return line.offset == core::Pt{} && line.right_inset == core::Pt{} && line.drop == core::Pt{};
}

}  // namespace

std::shared_ptr<const CutLines> cut_lines(const ParagraphText& paragraph, const SharedLineLayout& lines,
                                          std::int64_t width_key) {
    auto cut = std::make_shared<CutLines>();
    cut->width_key = width_key;
    cut->lines = lines;
    const std::size_t n = lines->size();
    std::size_t bytes = 0;
    for (const LineRecord& line : *lines) bytes += line.text.size() + 1;
    std::string text;
    text.reserve(bytes);
    cut->text_begin.reserve(n + 1);
    cut->kinds.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) text.push_back('\n');
        cut->text_begin.push_back(text.size());
        text += (*lines)[i].text;
        cut->kinds.push_back(std::uint8_t((*lines)[i].break_kind));
    }
    cut->text_begin.push_back(text.size() + 1);
    cut->text = std::make_shared<const std::string>(std::move(text));
    cut->widest_from.assign(n + 1, core::Pt{});
    cut->soft_hyphen_from.assign(n + 1, 0);
    cut->plain_from = n;
    bool plain = true;
    for (std::size_t i = n; i-- > 0;) {
        const LineRecord& line = (*lines)[i];
        cut->widest_from[i] = core::pt_max(cut->widest_from[i + 1], line.extent);
        cut->soft_hyphen_from[i] =
            cut->soft_hyphen_from[i + 1] || line.text.find(kCutSoftHyphen) != std::string::npos ? 1 : 0;
        plain = plain && plain_line(line);
        if (plain) cut->plain_from = i;
    }
    // The paragraph cut here is the cut's first line on: its own text (not only its lines' texts, which lose the
    // soft hyphens the lines broke at) tells whether its rests wrap again.
    if (paragraph.text.find(kCutSoftHyphen) != std::string::npos) cut->soft_hyphen_from[0] = 1;
    cut->keeps = rests_keep_lines(paragraph, width_key);
    cut->rewraps = !paragraph.no_wrap && !paragraph.style->line_clamp;
    cut->hyphenates = paragraph.style->hyphens != core::Hyphens::None;
    return cut;
}

bool cut_keeps_lines(const CutLines& cut, std::size_t first) {
    return cut.keeps && first >= cut.plain_from && first < cut.kinds.size();
}

bool cut_rewraps(const CutLines& cut, std::size_t cut_from) {
    return cut.rewraps && !(cut.hyphenates && cut.soft_hyphen_from[cut_from] != 0);
}

ParagraphString cut_rest_text(const CutLines& cut, std::size_t first) {
    return ParagraphString::shared_tail(cut.text, cut.text_begin[first]);
}

std::span<const std::uint8_t> ParagraphText::segment_break_kinds() const {
    if (!rare) return {};
    if (rare->cut_kinds) {
        const std::vector<std::uint8_t>& kinds = rare->cut_kinds->cut->kinds;
        return std::span<const std::uint8_t>(kinds).subspan(std::min(rare->cut_kinds->first, kinds.size()));
    }
    return rare->segment_break_kinds;
}

std::pair<std::string, SharedParagraphTextRare> rewrap_flow(const RewrapText& rewrap) {
    const CutLines& cut = *rewrap.from.cut;
    const LineLayout& lines = *cut.lines;
    const std::size_t first = rewrap.from.first;
    std::string text;
    text.reserve(cut.text->size() - std::min(cut.text->size(), cut.text_begin[first]));
    ParagraphTextRare flow;
    flow.segment_break_kinds.push_back(std::uint8_t(lines[first].break_kind));
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (i > first) {
            if (lines[i].break_kind == BreakKind::Space) {
                text.push_back(' ');
            } else if (lines[i].break_kind == BreakKind::Newline) {
                text.push_back('\n');
                flow.segment_break_kinds.push_back(std::uint8_t(BreakKind::Newline));
            }
        }
        text += lines[i].text;
    }
    return {std::move(text), SharedParagraphTextRare::make(std::move(flow))};
}

LineSpan::LineSpan(SharedLineLayout layout) : owner_(std::move(layout)) {
    lines_ = owner_->data();
    count_ = owner_->size();
}

LineSpan::LineSpan(const CutTail& tail) : owner_(tail.cut->lines), tail_(tail) {
    lines_ = owner_->data() + tail.first;
    count_ = owner_->size() - tail.first;
}

core::Pt LineSpan::widest_extent() const {
    if (tail_.cut) return tail_.cut->widest_from[tail_.first];
    core::Pt widest;
    for (const LineRecord& line : *this) widest = core::pt_max(widest, line.extent);
    return widest;
}

LineLayout LineSpan::copy() const {
    LineLayout out(begin(), end());
    for (std::size_t i = 0; i < out.size(); ++i) out[i].after_forced_break = after_forced_break(i);
    return out;
}

namespace {

// The tail a paragraph keeps at `key`, or null. A copy given floats, a first-line style, a drop cap or a clamp
// after the cut, or another text, lays its lines out as its own.
const CutTail* kept_tail(const ParagraphText& paragraph, std::int64_t key) {
    if (!paragraph.rare || !paragraph.rare->kept) return nullptr;
    const CutTail& tail = *paragraph.rare->kept;
    if (tail.cut->width_key != key || paragraph.first_line_style || paragraph.drop_cap || paragraph.float_bands ||
        paragraph.style->line_clamp)
        return nullptr;
    if (paragraph.text.size() + tail.cut->text_begin[tail.first] != tail.cut->text->size()) return nullptr;
    return &tail;
}

}  // namespace

SharedLineLayout kept_line_layout(const ParagraphText& paragraph, std::int64_t key) {
    const CutTail* tail = kept_tail(paragraph, key);
    if (tail == nullptr) return nullptr;
    return std::make_shared<const LineLayout>(LineSpan(*tail).copy());
}

LineSpan paragraph_lines(const ParagraphText& paragraph, core::Pt available_width) {
    const core::Pt width = available_width < core::Pt::from_int(1) ? core::Pt::from_int(1) : available_width;
    if (const CutTail* tail = kept_tail(paragraph, width.thousandths())) return LineSpan(*tail);
    return LineSpan(layout_paragraph_text(paragraph, width));
}

}  // namespace quirewell::flowable
