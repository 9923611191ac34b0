/*
 * Reads a computed style, or one attribute's text, and reduces it to a small answer; nothing is
 * changed or kept between calls, so the functions may be called in any order. The two box tests
 * return at the first field that decides them, and they treat a length as zero only when it equals
 * an absolute 0. The viewBox parser splits its text into pieces and leaves each one to a number
 * reader that either takes the whole piece or refuses it.
 */
#include "story/convert_predicates.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace quirewell::story {

using core::CssLength;
using core::Pt;
using style::ComputedStyle;

// An explicit text-align-last wins over text-align. Start and end become physical sides here: with
// right-to-left text, Start gives Right and End gives Left.
std::optional<LastLineAlign> last_line_alignment(const ComputedStyle& style) {
    const bool rtl = style.direction == core::Direction::Rtl;
    const LastLineAlign start = rtl ? LastLineAlign::Right : LastLineAlign::Left;
    const LastLineAlign end = rtl ? LastLineAlign::Left : LastLineAlign::Right;
    switch (style.text_align_last) {
        case style::TextAlignLast::Start:
            return start;
        case style::TextAlignLast::End:
            return end;
        case style::TextAlignLast::Left:
            return LastLineAlign::Left;
        case style::TextAlignLast::Center:
            return LastLineAlign::Center;
        case style::TextAlignLast::Right:
            return LastLineAlign::Right;
        case style::TextAlignLast::Justify:
            return LastLineAlign::Justify;
        case style::TextAlignLast::Auto:
            // Leaves the switch instead of returning, so that text-align decides below.
            break;
    }
    // Justified text does not stretch its last line, which goes to the start side; JustifyAll
    // stretches that line too.
    if (style.text_align == core::TextAlign::Justify) return start;
    if (style.text_align == core::TextAlign::JustifyAll) return LastLineAlign::Justify;
    return std::nullopt;
}

namespace {

// Whether one individual transform list (translate, rotate or scale) moves anything.
bool moves_anything(const std::vector<style::TransformFunction>& list) {
    using F = style::TransformFunction;
    // The functions are judged one at a time and never combined, so a translation followed by its
    // opposite still counts as moving.
    for (const F& f : list) {
        if (const auto* t = std::get_if<F::Translate>(&f.value)) {
            if (!(t->x == CssLength::absolute(Pt{})) || !(t->y == CssLength::absolute(Pt{}))) return true;
        } else if (const auto* t3 = std::get_if<F::Translate3d>(&f.value)) {
            const CssLength zero = CssLength::absolute(Pt{});
            if (!(t3->x == zero) || !(t3->y == zero) || !(t3->z == zero)) return true;
        } else if (const auto* r = std::get_if<F::Rotate>(&f.value)) {
            // The angle is not reduced to one turn: a rotation by a full turn counts as moving.
            if (r->angle != 0.0f) return true;
        } else if (const auto* r3 = std::get_if<F::Rotate3d>(&f.value)) {
            if (r3->angle != 0.0f) return true;
        } else if (const auto* s = std::get_if<F::Scale>(&f.value)) {
            if (s->x != 1.0f || s->y != 1.0f) return true;
        } else if (const auto* s3 = std::get_if<F::Scale3d>(&f.value)) {
            if (s3->x != 1.0f || s3->y != 1.0f || s3->z != 1.0f) return true;
        } else {
            // A function of another kind counts as moving without a look at its values.
            return true;
        }
    }
    return false;
}

}  // namespace

bool is_absolute_zero(const CssLength& length) { return length == CssLength::absolute(Pt{}); }

bool establishes_stacking_context(const ComputedStyle& style) {
    using style::Position;
    if (style.position == Position::Sticky || style.position == Position::Fixed) return true;
    // Sticky and fixed boxes have already returned, so z-index matters only for the other
    // positioned boxes.
    if (style.position != Position::Static && !style.z_index_auto) return true;
    if (style.opacity < 0.999999f) return true;
    // The individual lists must differ from identity to count, while the transform list further
    // down counts as soon as it is not empty.
    if (moves_anything(style.rare().translate_list) || moves_anything(style.rare().rotate_list) ||
        moves_anything(style.rare().scale_list))
        return true;
    if (style.rare().backdrop_filter) return true;
    if (!style.rare().transform_list.empty()) return true;
    if (style.rare().perspective) return true;
    if (style.isolation) return true;
    if (style.mix_blend_mode != core::BlendMode::Normal) return true;
    if (style.mask_backdrop_root || style.will_change_backdrop_root) return true;
    return style.rare().clip_path.has_value();
}

// The style's own width and height are not read; the caller's used lengths stand in for them.
bool is_bare_image_box(const ComputedStyle& style, const CssLength& width, const CssLength& height) {
    if (!width.is<CssLength::Absolute>() || !height.is<CssLength::Absolute>()) return false;
    // A limit other than auto disqualifies the box even if it would not change the size.
    for (const CssLength* limit : {&style.min_width, &style.max_width, &style.min_height, &style.max_height})
        if (!limit->is<CssLength::Auto>()) return false;
    for (std::size_t i = 0; i < 4; ++i) {
        if (!is_absolute_zero(style.margin[i]) || !is_absolute_zero(style.padding[i]) ||
            !is_absolute_zero(style.border_width[i]))
            return false;
    }
    if (style.rare().border_image.source) return false;
    for (const CssLength& radius : style.rare().border_radius)
        if (!is_absolute_zero(radius)) return false;
    // A specified background colour is enough to fail, whatever the colour is.
    if (style.background || style.background_color_specified || style.rare().background_paint ||
        !style.rare().background_paints.empty())
        return false;
    if (style.rare().clip_path || style.rare().clip_rect || style.rare().clip_path_inset) return false;
    if (!style.rare().box_shadows.empty() || style.outline_visible || !style.rare().transform.empty() ||
        style.isolation)
        return false;
    return std::fabs(style.opacity - 1.0f) <= 1e-6f;
}

namespace {

// One viewBox piece as a 32-bit float (an optional leading "+", then what from_chars reads, nothing left over);
// values beyond a float's range become infinity, subnormal numbers or zero.
std::optional<float> viewbox_number(std::string_view piece) {
    // from_chars does not accept a leading plus, so one is removed. It stays before a second sign,
    // so "+5" reads as 5 but "+-5" is refused.
    if (piece.size() > 1 && piece.front() == '+' && piece[1] != '-' && piece[1] != '+') piece.remove_prefix(1);
    float value = 0.0f;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // Refuses trailing text such as "100px", and also pieces without a number, where from_chars
    // stops at the first character.
    if (end != piece.data() + piece.size()) return std::nullopt;
    // On this error from_chars leaves `value` untouched, so returning it would turn "1e50" into 0
    // instead of infinity.
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for from_chars: strtof gives infinity, a subnormal number or zero.
        const std::string copy(piece);
        // strtof needs a terminated string, which a view into the attribute does not provide.
        return std::strtof(copy.c_str(), nullptr);
    }
    if (ec != std::errc()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::pair<Pt, Pt>> parse_viewbox(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    float numbers[4] = {};
    std::size_t count = 0;
    std::size_t i = 0;
    const std::string_view s = *text;
    auto separator = [](char c) {
        return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == ',';
    };
    // The count limit also keeps writes inside `numbers`; text after the fourth number is ignored.
    while (i < s.size() && count < 4) {
        while (i < s.size() && separator(s[i])) ++i;
        const std::size_t start = i;
        while (i < s.size() && !separator(s[i])) ++i;
        if (i == start) continue;
        // A refused piece takes no slot, so later numbers move up: "0 0 x 200 100" still gives 200
        // by 100.
        if (std::optional<float> v = viewbox_number(s.substr(start, i - start))) numbers[count++] = *v;
    }
    if (count < 4) return std::nullopt;
    const float width = numbers[2];
    const float height = numbers[3];
    // The first two numbers only hold their places and are not checked.
    if (!std::isfinite(width) || !std::isfinite(height) || !(width > 0.0f) || !(height > 0.0f)) return std::nullopt;
    // A CSS pixel is 0.75 pt, so "0 0 200 100" gives 150 pt by 75 pt.
    return std::pair{core::pt_from_f32(width * 0.75f), core::pt_from_f32(height * 0.75f)};
}

}  // namespace quirewell::story
