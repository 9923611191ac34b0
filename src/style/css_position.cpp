/*
 * Turns split position components into an x and a y length, both measured from the start edge. The
 * number of components picks the grammar; with two or four, the pairing of x first is tried, then
 * the swapped one, and a pairing counts only if both axes accept their part. Plain keywords become
 * fractions of the axis, while a side keyword with an offset keeps the offset or mirrors it from
 * the far edge. Nothing is shared between calls, and failure is an absent result.
 */
#include "style/css_position.h"

#include <cmath>
#include <vector>

#include "css_syntax/css_scan.h"
#include "style/css_math.h"

namespace quirewell::style {

using core::CalcLength;
using core::CssLength;
using core::Pt;

namespace {

// Applied to fractions and to em and rem coefficients, so 0.000001 here means 0.0001%. It absorbs
// the rounding that float subtraction such as 1 - percent can leave where the exact result is
// zero.
constexpr float kNearZero = 1e-6f;
bool near_zero(float v) { return std::fabs(v) <= kNearZero; }

enum class Axis { Inline, Block };

// Matches exactly, so callers must pass lower-case text; component and position_of lower it first.
// The words before the axis test fit both axes, which is why "center" can stand in either place of
// a pair.
std::optional<CssLength> keyword_fraction(Axis axis, std::string_view k) {
    if (k == "center") return CssLength::percent(0.5f);
    if (k == "start") return CssLength::percent(0.0f);
    if (k == "end") return CssLength::percent(1.0f);
    if (axis == Axis::Inline) {
        if (k == "left" || k == "x-start" || k == "inline-start") return CssLength::percent(0.0f);
        if (k == "right" || k == "x-end" || k == "inline-end") return CssLength::percent(1.0f);
    } else {
        if (k == "top" || k == "y-start" || k == "block-start") return CssLength::percent(0.0f);
        if (k == "bottom" || k == "y-end" || k == "block-end") return CssLength::percent(1.0f);
    }
    return std::nullopt;
}

// Lowers the keyword itself, unlike keyword_fraction. A start-side word returns the offset
// untouched and an end-side word mirrors it: "right" with 20% gives 0.8. "center" has no side to
// measure from and falls through to nothing.
std::optional<CssLength> side_keyword(Axis axis, std::string_view raw, const CssLength& offset) {
    if (raw.empty()) return std::nullopt;
    const std::string k = css_syntax::ascii_lower(raw);
    const bool horizontal = axis == Axis::Inline;
    if (k == "start" || k == (horizontal ? "left" : "top") || k == (horizontal ? "x-start" : "y-start") ||
        k == (horizontal ? "inline-start" : "block-start"))
        return offset;
    if (k == "end" || k == (horizontal ? "right" : "bottom") || k == (horizontal ? "x-end" : "y-end") ||
        k == (horizontal ? "inline-end" : "block-end"))
        return mirror_position_offset(offset);
    return std::nullopt;
}

std::optional<CssLength> component(Axis axis, std::string_view text) {
    if (auto l = parse_length_or_percentage(text)) return l;
    if (text.empty()) return std::nullopt;
    return keyword_fraction(axis, css_syntax::ascii_lower(text));
}

// Picks the plainest variant for a mirrored sum. A term that isn't near zero must survive, so a
// single remaining unit gets its own variant and two or more stay a Calc. When all three relative
// terms vanish the result is Absolute, even for zero points.
CssLength simplify_mirrored(const CalcLength& c) {
    const bool p = !near_zero(c.percent), e = !near_zero(c.em), r = !near_zero(c.rem);
    const bool a = c.abs.raw() != 0;
    if (!p && !e && !r) return CssLength::absolute(c.abs);
    if (a) return CssLength(CssLength::Calc{c});
    if (!e && !r) return CssLength::percent(c.percent);
    if (p) return CssLength(CssLength::Calc{c});
    if (e && !r) return CssLength::em(c.em);
    if (r && !e) return CssLength::rem(c.rem);
    return CssLength(CssLength::Calc{c});
}

Pt negate(Pt a) { return core::pt_sub(Pt{}, a); }

// A template because a span of strings doesn't convert to a span of views; each element is read as
// a view, so both public overloads share this body.
template <typename Text>
std::optional<CssPosition> position_of(std::span<const Text> c) {
    const CssLength half = CssLength::percent(0.5f);
    if (c.size() == 1) {
        const std::string_view a = c[0];
        if (auto l = parse_length_or_percentage(a)) return CssPosition{*l, half};
        const std::string k = css_syntax::ascii_lower(a);
        if (k == "center") return CssPosition{half, half};
        // The inline axis goes first, so the axis-neutral "start" and "end" set x and leave y
        // centred. "top" fails here, matches the block axis next and gives x 0.5, y 0.
        if (auto x = keyword_fraction(Axis::Inline, k)) return CssPosition{*x, half};
        if (auto y = keyword_fraction(Axis::Block, k)) return CssPosition{half, *y};
        return std::nullopt;
    }
    if (c.size() == 2) {
        const std::string_view a = c[0], b = c[1];
        const auto la = parse_length_or_percentage(a), lb = parse_length_or_percentage(b);
        if (la && lb) return CssPosition{*la, *lb};
        {
            const auto x = component(Axis::Inline, a), y = component(Axis::Block, b);
            if (x && y) return CssPosition{*x, *y};
        }
        // Reached when the written order doesn't fit, as in "top left": "top" is no inline
        // keyword, so the second component is read as x and the first as y.
        const auto x = component(Axis::Inline, b), y = component(Axis::Block, a);
        if (x && y) return CssPosition{*x, *y};
        return std::nullopt;
    }
    if (c.size() == 4) {
        // Offsets sit at the odd indexes, each belonging to the keyword before it. Both must parse
        // before any keyword is looked at.
        const auto ob = parse_length_or_percentage(c[1]), od = parse_length_or_percentage(c[3]);
        if (!ob || !od) return std::nullopt;
        {
            const auto x = side_keyword(Axis::Inline, c[0], *ob), y = side_keyword(Axis::Block, c[2], *od);
            if (x && y) return CssPosition{*x, *y};
        }
        // The offsets swap together with their keywords: "top 10% right 20%" gives x 0.8 from the
        // second pair and y 0.1 from the first.
        const auto x = side_keyword(Axis::Inline, c[2], *od), y = side_keyword(Axis::Block, c[0], *ob);
        if (x && y) return CssPosition{*x, *y};
    }
    return std::nullopt;
}

}  // namespace

std::optional<CssPosition> parse_position(std::span<const std::string_view> components) {
    return position_of(components);
}
std::optional<CssPosition> parse_position(std::span<const std::string> components) { return position_of(components); }

std::optional<CssLength> parse_inline_position_component(std::string_view text) {
    return component(Axis::Inline, text);
}
std::optional<CssLength> parse_block_position_component(std::string_view text) {
    return component(Axis::Block, text);
}
std::optional<CssLength> inline_position_keyword_fraction(std::string_view keyword) {
    return keyword_fraction(Axis::Inline, keyword);
}
std::optional<CssLength> block_position_keyword_fraction(std::string_view keyword) {
    return keyword_fraction(Axis::Block, keyword);
}
std::optional<CssLength> parse_inline_position_keyword(std::string_view keyword, const CssLength& offset) {
    return side_keyword(Axis::Inline, keyword, offset);
}
std::optional<CssLength> parse_block_position_keyword(std::string_view keyword, const CssLength& offset) {
    return side_keyword(Axis::Block, keyword, offset);
}

// Negates every term and adds 1 to the percentage, one variant at a time. Zero offsets become a
// plain 100% instead of a Calc with an empty term.
CssLength mirror_position_offset(const CssLength& offset) {
    if (const auto* a = offset.get_if<CssLength::Absolute>()) {
        if (a->value.raw() == 0) return CssLength::percent(1.0f);
        return CssLength(CssLength::Calc{CalcLength{negate(a->value), 1.0f, 0, 0}});
    }
    if (const auto* p = offset.get_if<CssLength::Percent>()) return CssLength::percent(1.0f - p->value);
    if (const auto* e = offset.get_if<CssLength::Em>()) {
        if (near_zero(e->value)) return CssLength::percent(1.0f);
        return CssLength(CssLength::Calc{CalcLength{Pt{}, 1.0f, -e->value, 0}});
    }
    if (const auto* r = offset.get_if<CssLength::Rem>()) {
        if (near_zero(r->value)) return CssLength::percent(1.0f);
        return CssLength(CssLength::Calc{CalcLength{Pt{}, 1.0f, 0, -r->value}});
    }
    if (const auto* c = offset.get_if<CssLength::Calc>()) {
        const CalcLength& v = c->value;
        // Mirroring can cancel the percentage, hence the simplification: -10 points plus 100%
        // becomes 10 points plus 0%, which is returned as Absolute.
        return simplify_mirrored(CalcLength{negate(v.abs), 1.0f - v.percent, -v.em, -v.rem});
    }
    if (const auto* f = offset.get_if<CssLength::FontRelative>()) {
        core::FontRelativeLength m = f->value;
        // The 100% goes into the base sum, and the font-relative terms only change sign. The
        // result stays FontRelative whatever the terms come to.
        m.base = CalcLength{negate(m.base.abs), 1.0f - m.base.percent, -m.base.em, -m.base.rem};
        m.ex = -m.ex;
        m.ch = -m.ch;
        m.cap = -m.cap;
        m.lh = -m.lh;
        m.rlh = -m.rlh;
        return CssLength(CssLength::FontRelative{m});
    }
    return offset;
}

}  // namespace quirewell::style
