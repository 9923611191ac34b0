/*
 * Places emphasis marks over or under a line in one pass over its UTF-8 text. The mark's size and
 * vertical offset are worked out first, in integer thousandths of a point. The mark is then handed
 * to the line before its width is read, and a pen walks the text, adding up advances and centring
 * a mark on each character that takes one.
 */
#include "paint/emphasis_marks.h"


#include "core/text.h"

namespace quirewell::paint {

using core::Pt;

namespace {

constexpr std::string_view kMark = "\u2022";

std::int64_t half_away(std::int64_t v) { return v >= 0 ? (v + 1) / 2 : -((-v + 1) / 2); }

// Rounds v / d to nearest, halves away from zero, for a positive d. The sign comes off first, so
// -857 / 2 gives -429 just as 857 / 2 gives 429.
std::int64_t div_round_away(std::int64_t v, std::int64_t d) {
    const std::int64_t a = v < 0 ? -v : v;
    const std::int64_t q = (a * 2 + d) / (d * 2);
    return v < 0 ? -q : q;
}

}  // namespace

bool skips_emphasis_mark(char32_t c) {
    return c <= 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// At 12 pt the mark is 6000; dy is 8571 + 6000 = 14571 below, -6750 above in CSS pixels and -(6000
// + 429) above otherwise.
EmphasisGeometry emphasis_geometry(Pt font_size, bool under, bool css_pixels) {
    const std::int64_t s = font_size.thousandths();
    EmphasisGeometry g;
    g.mark_size = half_away(s);
    if (under) {
        g.dy = (5 * s + 3) / 7 + s / 2;
    } else if (css_pixels) {
        g.dy = -(g.mark_size + 750);
    } else {
        g.dy = -(g.mark_size + div_round_away(g.mark_size, 14));
    }
    return g;
}

void draw_emphasis_marks(EmphasisText& line, const core::TextStyle& style, core::Canvas& canvas, Pt aligned_x,
                         Pt text_y, std::string_view text) {
    if (!style.text_emphasis) return;
    const bool css = style.from_computed_style;
    const EmphasisGeometry g = emphasis_geometry(style.font_size, style.text_emphasis_under, css);
    const Pt mark_size = core::pt_from_milli(g.mark_size);

    core::TextStyle mark_style = style;
    mark_style.font_size = mark_size;
    mark_style.line_height = mark_size;
    mark_style.line_height_normal = false;
    mark_style.color = style.text_emphasis_color;
    mark_style.text_decoration_underline = mark_style.text_decoration_overline = false;
    mark_style.text_decoration_line_through = false;
    mark_style.text_shadow.clear();
    line.set_mark(kMark, std::move(mark_style));
    // Computed styles use 9/14 of the mark size, not the measured width: 6000 gives 3857.
    const std::int64_t mark_width = css ? (9 * g.mark_size + 7) / 14 : line.mark_width().thousandths();

    canvas.save_state();
    canvas.set_fill_color(style.text_emphasis_color);
    canvas.set_font_size(mark_size);
    const Pt mark_y = text_y + core::pt_from_milli(g.dy);
    Pt pen = aligned_x;
    for (std::size_t pos = 0; pos < text.size();) {
        const core::DecodedChar d = core::decode_utf8_at(text, pos);
        const std::string_view ch = text.substr(pos, d.length);
        pos += d.length;
        const Pt w = line.advance(ch);
        if (!skips_emphasis_mark(d.code_point)) {
            // Negative when the mark is the wider one, which then starts left of the pen.
            const Pt centred = pen + core::pt_from_milli(div_round_away(w.thousandths() - mark_width, 2));
            line.draw_mark(canvas, centred, mark_y);
        }
        // Unmarked characters advance the pen too, or later marks would slip left.
        pen = pen + w;
    }
    canvas.restore_state();
}

}  // namespace quirewell::paint
