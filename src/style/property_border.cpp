/*
 * Reads the border, outline, corner radius and column rule properties into a SpecifiedStyle. Each
 * value is parsed in full before anything is stored, so a property function that returns false has
 * left the style as it was. Accepted border values pass through small setters, which update the
 * slots of a side and also append to an ordered log; reverts go to a second list that remembers
 * its place in that log. Replaying both lists runs the same setters again, which rebuilds the side
 * slots in declaration order. Values holding var() are kept as text where a slot for such text
 * exists, and are refused elsewhere.
 */
#include "style/property_border.h"

#include <algorithm>

#include "css_syntax/css_scan.h"
#include "css_syntax/value_tokens.h"
#include "style/property_color.h"

namespace quirewell::style {

using core::CssLength;
using css_syntax::trim_unicode;

namespace {

// This table and the two after it are indexed by side code minus one, in the order
// side_code_of_part numbers the sides: top, right, bottom, left, inline-start, inline-end,
// block-start, block-end. A change of order in one place must be made in all of them, and in the
// s.border slots, which share the index.
constexpr RevertFlag kWidthFlags[] = {
    RevertFlag::BorderTopWidth,         RevertFlag::BorderRightWidth,     RevertFlag::BorderBottomWidth,
    RevertFlag::BorderLeftWidth,        RevertFlag::BorderInlineStartWidth, RevertFlag::BorderInlineEndWidth,
    RevertFlag::BorderBlockStartWidth,  RevertFlag::BorderBlockEndWidth};
constexpr RevertFlag kStyleFlags[] = {
    RevertFlag::BorderTopStyle,         RevertFlag::BorderRightStyle,     RevertFlag::BorderBottomStyle,
    RevertFlag::BorderLeftStyle,        RevertFlag::BorderInlineStartStyle, RevertFlag::BorderInlineEndStyle,
    RevertFlag::BorderBlockStartStyle,  RevertFlag::BorderBlockEndStyle};
constexpr RevertFlag kColorFlags[] = {
    RevertFlag::BorderTopColor,         RevertFlag::BorderRightColor,     RevertFlag::BorderBottomColor,
    RevertFlag::BorderLeftColor,        RevertFlag::BorderInlineStartColor, RevertFlag::BorderInlineEndColor,
    RevertFlag::BorderBlockStartColor,  RevertFlag::BorderBlockEndColor};

// 2250 thousandths of a point is 2.25pt, which is 3px at 96 pixels to the inch.
CssLength medium_width() { return CssLength::absolute(core::pt_from_milli(2250)); }

// The side codes a code stands for: 0 is the four physical sides.
template <typename F>
void for_sides(std::uint8_t code, F&& f) {
    // The callback receives a zero-based slot index, not a side code. Code 0 visits slots 0 to 3
    // and leaves the four flow-relative slots alone; code 5 (inline-start) visits slot 4.
    if (code == 0) {
        for (int i = 0; i < 4; ++i) f(i);
    } else {
        f(code - 1);
    }
}

// A deferred shorthand colour goes to the physical sides that have none of their own, once.
void distribute_shorthand_color(SpecifiedStyle& s) {
    // Sides that already hold a colour keep it, and the shorthand is then cleared so that a second
    // call cannot spread it again over a side reset in the meantime. The parsed and the text form
    // are handled separately, each filling its own slot.
    if (s.border_color_shorthand) {
        for (int i = 0; i < 4; ++i)
            if (!s.border[i].color) s.border[i].color = s.border_color_shorthand;
        s.border_color_shorthand.reset();
    }
    if (s.border_color_shorthand_deferred) {
        for (int i = 0; i < 4; ++i)
            if (!s.border[i].color_deferred) s.border[i].color_deferred = s.border_color_shorthand_deferred;
        s.border_color_shorthand_deferred.reset();
    }
}

using WidthValue = std::variant<CssLength, std::string>;
using ColorValue = std::variant<BorderColorValue, std::string>;

// Appends the declaration to the log, then updates the slots. A side holds either a parsed width
// or deferred text: both are cleared first, so the earlier form cannot outlive the new one.
// Clearing the revert flag makes a later declaration win over an earlier revert-layer.
void set_width(SpecifiedStyle& s, std::uint8_t code, const WidthValue& v) {
    BorderEntry e{BorderEntry::Kind::Width, code, {}, 0xFF, {}, {}};
    if (v.index() == 0) e.width = std::get<0>(v);
    else e.text = std::get<1>(v);
    s.border_declarations.push_back(std::move(e));
    for_sides(code, [&](int i) {
        auto& side = s.border[i];
        side.width.reset();
        side.width_deferred.reset();
        if (v.index() == 0) side.width = std::get<0>(v);
        else side.width_deferred = DeferredSideText{std::get<1>(v), 1.0f};
        s.set_flag(kWidthFlags[i], false);
    });
}

// The style is stored as the bare code from border_style_keyword. There is no text form for it, so
// a style that depends on var() can reach a side only through set_deferred_side.
void set_style(SpecifiedStyle& s, std::uint8_t code, std::uint8_t style) {
    s.border_declarations.push_back(BorderEntry{BorderEntry::Kind::Style, code, {}, style, {}, {}});
    for_sides(code, [&](int i) {
        s.border[i].style = style;
        s.set_flag(kStyleFlags[i], false);
    });
}

// Unlike a width, a colour set for code 0 is held twice: in each physical side and in the
// shorthand slot.
void set_color(SpecifiedStyle& s, std::uint8_t code, const ColorValue& v) {
    BorderEntry e{BorderEntry::Kind::Color, code, {}, 0xFF, {}, {}};
    if (v.index() == 0) e.color = std::get<0>(v);
    else e.text = std::get<1>(v);
    s.border_declarations.push_back(std::move(e));
    // This has to run before the sides are cleared. After "border: 1px solid red", a
    // border-top-color with var() text must leave the top side with that text alone; spreading the
    // shorthand after the reset would put red back beside it.
    distribute_shorthand_color(s);
    for_sides(code, [&](int i) {
        s.border[i].color.reset();
        s.border[i].color_deferred.reset();
    });
    // Stored after the older shorthand has been handed out and cleared above, so at most one of
    // the two shorthand slots is filled when this ends.
    if (code == 0) {
        if (v.index() == 0) s.border_color_shorthand = std::get<0>(v);
        else s.border_color_shorthand_deferred = std::get<1>(v);
    }
    for_sides(code, [&](int i) {
        if (v.index() == 0) s.border[i].color = std::get<0>(v);
        else s.border[i].color_deferred = std::get<1>(v);
        s.set_flag(kColorFlags[i], false);
    });
}

// Records how many entries the log held when the revert was met. With two entries logged the count
// is 2, so the replay applies the revert after entries 0 and 1 and before entry 2.
void note_revert(SpecifiedStyle& s, BorderRevert::Family family, std::uint8_t code) {
    s.border_reverts.push_back(BorderRevert{family, code, std::uint32_t(s.border_declarations.size())});
}

// Empties both width forms and raises the flag, so an empty slot that was reverted can be told
// from one that was never declared. The revert is noted in its own list and adds no log entry.
void revert_width(SpecifiedStyle& s, std::uint8_t code) {
    note_revert(s, BorderRevert::Family::Width, code);
    for_sides(code, [&](int i) {
        s.border[i].width.reset();
        s.border[i].width_deferred.reset();
        s.set_flag(kWidthFlags[i], true);
    });
}

void revert_style(SpecifiedStyle& s, std::uint8_t code) {
    note_revert(s, BorderRevert::Family::Style, code);
    for_sides(code, [&](int i) {
        s.border[i].style = kUnsetKeyword;
        s.set_flag(kStyleFlags[i], true);
    });
}

void revert_color(SpecifiedStyle& s, std::uint8_t code) {
    note_revert(s, BorderRevert::Family::Color, code);
    // Codes 0 to 4 touch physical sides, so a pending shorthand colour is first settled on them
    // and cleared; otherwise it could later refill the side being reverted. The flow-relative
    // codes 5 to 8 use other slots and leave the shorthand pending.
    if (code <= 4) distribute_shorthand_color(s);
    for_sides(code, [&](int i) {
        s.border[i].color.reset();
        s.border[i].color_deferred.reset();
        s.set_flag(kColorFlags[i], true);
    });
}

// A side value that held var(): one Shorthand entry, read again after substitution.
void set_deferred_side(SpecifiedStyle& s, std::uint8_t code, const std::string& folded) {
    s.border_declarations.push_back(BorderEntry{BorderEntry::Kind::Shorthand, code, {}, 0xFF, {}, folded});
    // The whole side text goes into both the width and the colour slot, because which part the
    // var() supplies is unknown until substitution. The style has no text slot and is left unset.
    for_sides(code, [&](int i) {
        s.border[i].width.reset();
        s.border[i].color.reset();
        s.border[i].style = kUnsetKeyword;
        s.border[i].width_deferred = DeferredSideText{folded, 1.0f};
        s.border[i].color_deferred = folded;
        s.set_flag(kWidthFlags[i], false);
        s.set_flag(kStyleFlags[i], false);
        s.set_flag(kColorFlags[i], false);
    });
    // Code 0 replaces all four physical colours, so an older shorthand colour must not survive to
    // be spread over them later.
    if (code == 0) {
        s.border_color_shorthand.reset();
        s.border_color_shorthand_deferred.reset();
    }
}

// Returns 0 for a name that is not a side. Callers test for that before using the code, so it is
// not mistaken for the 0 that stands for all four physical sides.
std::uint8_t side_code_of_part(std::string_view part) {
    if (part == "top") return 1;
    if (part == "right") return 2;
    if (part == "bottom") return 3;
    if (part == "left") return 4;
    if (part == "inline-start") return 5;
    if (part == "inline-end") return 6;
    if (part == "block-start") return 7;
    if (part == "block-end") return 8;
    return 0;
}

// The sides of a width, colour or style property ("border-width", "border-inline-color", "border-top-style").
std::optional<std::vector<std::uint8_t>> sides_for_suffix(std::string_view name, std::string_view suffix) {
    // The length test keeps the subtraction below from wrapping round. For "border-top-width" the
    // middle is "top-", which loses its dash and gives code 1; for "border-width" the middle is
    // empty.
    if (!name.starts_with("border-") || !name.ends_with(suffix) || name.size() < 7 + suffix.size()) return std::nullopt;
    std::string_view middle = name.substr(7, name.size() - 7 - suffix.size());
    // Four separate codes rather than 0, since these properties can give each side its own value.
    // Code 0 comes from the "border" shorthand, which has one value for all sides.
    if (middle.empty()) return std::vector<std::uint8_t>{1, 2, 3, 4};
    // Without the dash test, a name such as "border-topwidth" would lose its last letter and be
    // matched on what remains.
    if (middle.back() != '-') return std::nullopt;
    middle.remove_suffix(1);
    if (middle == "inline") return std::vector<std::uint8_t>{5, 6};
    if (middle == "block") return std::vector<std::uint8_t>{7, 8};
    if (const std::uint8_t code = side_code_of_part(middle)) return std::vector<std::uint8_t>{code};
    return std::nullopt;
}

// The properties that set width, style and colour together. "border" gives the single code 0, so
// it logs one entry per part instead of one per side; "border-inline" and "border-block" give two
// codes that receive the same value.
std::optional<std::vector<std::uint8_t>> shorthand_sides(std::string_view name) {
    if (name == "border") return std::vector<std::uint8_t>{0};
    if (!name.starts_with("border-")) return std::nullopt;
    const std::string_view part = name.substr(7);
    if (part == "inline") return std::vector<std::uint8_t>{5, 6};
    if (part == "block") return std::vector<std::uint8_t>{7, 8};
    if (const std::uint8_t code = side_code_of_part(part)) return std::vector<std::uint8_t>{code};
    return std::nullopt;
}

// Fills in omitted values by the CSS rule for top, right, bottom, left: two values a b become a b
// a b, and three values a b c become a b c b. The caller has checked that there are between one
// and `sides` values, so the result has exactly one value per side.
template <typename T>
std::vector<T> expand(const std::vector<T>& v, std::size_t sides) {
    if (sides == 4) {
        switch (v.size()) {
            case 1: return {v[0], v[0], v[0], v[0]};
            case 2: return {v[0], v[1], v[0], v[1]};
            case 3: return {v[0], v[1], v[2], v[1]};
            default: return v;
        }
    }
    if (sides == 2 && v.size() == 1) return {v[0], v[0]};
    return v;
}

}  // namespace

// The code is the position in the table: solid is 0, outset 7, none 8 and hidden 9. Other
// functions here write 8 for none and treat codes up to 7 as visible styles, so the order must not
// change. The input must already be trimmed and in lower case.
std::uint8_t border_style_keyword(std::string_view f) {
    static constexpr std::string_view kStyles[] = {"solid", "dotted", "dashed", "double", "groove",
                                                   "ridge", "inset",  "outset", "none",   "hidden"};
    for (std::size_t i = 0; i < std::size(kStyles); ++i)
        if (kStyles[i] == f) return std::uint8_t(i);
    return kUnsetKeyword;
}

std::uint8_t parse_border_style(std::string_view text) {
    const std::string f = lower_trimmed(text);
    // These keywords all come down to the initial border style, none, which is code 8.
    if (f == "initial" || f == "unset" || f == "revert") return 8;
    if (f == "inherit" || f == "revert-layer") return kUnsetKeyword;
    return border_style_keyword(f);
}

// Gives either a parsed length or, when the value holds var(), the folded text to be read after
// substitution. Nothing means the declaration is to be refused.
std::optional<WidthValue> parse_border_width(std::string_view text) {
    const std::string f = lower_trimmed(text);
    if (f.empty() || f == "revert-layer") return std::nullopt;
    // 0.75pt is 1px; thick, at 3.75pt, is 5px.
    if (f == "thin") return WidthValue{CssLength::absolute(core::pt_from_milli(750))};
    if (f == "medium" || f == "initial" || f == "unset" || f == "revert") return WidthValue{medium_width()};
    if (f == "thick") return WidthValue{CssLength::absolute(core::pt_from_milli(3750))};
    if (f == "inherit") return WidthValue{CssLength{CssLength::Inherit{}}};
    if (has_var(f)) return WidthValue{f};
    auto l = parse_length_or_percentage(f);
    if (!l) return std::nullopt;
    // Border widths cannot be negative. The floating-point kinds are tested as "not at least zero"
    // rather than "below zero", so that a NaN is refused too.
    if (auto a = l->get_if<CssLength::Absolute>(); a && a->value < core::Pt{}) return std::nullopt;
    if (auto p = l->get_if<CssLength::Percent>(); p && !(p->value >= 0)) return std::nullopt;
    if (auto e = l->get_if<CssLength::Em>(); e && !(e->value >= 0)) return std::nullopt;
    if (auto r = l->get_if<CssLength::Rem>(); r && !(r->value >= 0)) return std::nullopt;
    return WidthValue{std::move(*l)};
}

BorderColorValue border_color_from(const core::CssColor& c) {
    using K = BorderColorValue::Kind;
    // Clamping comes before the choice of kind: an alpha of 1.7 becomes 1 and counts as opaque,
    // while 0.5 stays and counts as translucent.
    const float alpha = std::clamp(c.alpha, 0.0f, 1.0f);
    return BorderColorValue{alpha < 1.0f ? K::Translucent : K::Opaque, c.color.r, c.color.g, c.color.b, alpha};
}

std::optional<ColorValue> parse_border_color(std::string_view text) {
    const std::string f = lower_trimmed(text);
    using K = BorderColorValue::Kind;
    if (f.empty() || f == "revert-layer") return std::nullopt;
    if (f == "inherit") return ColorValue{BorderColorValue{K::Inherit}};
    if (f == "initial" || f == "unset" || f == "revert") return ColorValue{BorderColorValue{K::Initial}};
    if (f == "currentcolor") return ColorValue{BorderColorValue{K::CurrentColor}};
    // A direct parse is tried before the text form, so a value that can be resolved now is stored
    // as a colour, and text is kept only for var() or color-mix() that the parser could not read.
    if (auto c = parse_css_color(f)) return ColorValue{border_color_from(*c)};
    if (has_var_or_color_mix(f)) return ColorValue{f};
    return std::nullopt;
}

// Reads width, style and colour in any order, each component going to the first part that accepts
// it. In "solid 2px red", solid is taken as the style, 2px as the width, and red, being neither,
// as the colour.
std::optional<BorderSideValue> parse_border_side_value(std::string_view text) {
    const std::string f = lower_trimmed(text);
    using K = BorderColorValue::Kind;
    if (f.empty()) return std::nullopt;
    if (f == "inherit") return BorderSideValue{CssLength{CssLength::Inherit{}}, 8, BorderColorValue{K::Inherit}};
    if (f == "initial" || f == "unset" || f == "revert")
        return BorderSideValue{medium_width(), 8, BorderColorValue{K::Initial}};
    std::optional<WidthValue> width;
    std::optional<ColorValue> color;
    std::uint8_t style = kUnsetKeyword;
    for (const auto& c : css_syntax::split_css_components(f)) {
        // After one style has been found, a second style word is no longer tried here. It falls
        // through to the colour parse, which does not know it, so "solid dotted" is refused.
        if (style == kUnsetKeyword) {
            const std::uint8_t k = border_style_keyword(c);
            if (k != kUnsetKeyword) {
                style = k;
                continue;
            }
        }
        const bool var = has_var(c);
        if (!width && !var) {
            if (auto w = parse_border_width(c)) {
                width = std::move(*w);
                continue;
            }
        }
        // A var() component could supply any part, so its text is put in the colour slot, and in
        // the width slot if that is still free. The border shorthands take out values with var()
        // before calling this function; column-rule refuses the text forms afterwards.
        if (var) {
            if (!width) width = WidthValue{c};
            color = ColorValue{c};
            continue;
        }
        if (color) return std::nullopt;
        color = parse_border_color(c);
        if (!color) return std::nullopt;
    }
    // Omitted parts take their initial values, so "border: 2px" resets the style to none and the
    // colour to currentcolor.
    return BorderSideValue{width ? std::move(*width) : WidthValue{medium_width()}, static_cast<std::uint8_t>(style == kUnsetKeyword ? 8 : style),
                           color ? std::move(*color) : ColorValue{BorderColorValue{K::CurrentColor}}};
}

// The name is compared in lower case as given. False covers both a name that is not a border
// property of this kind and a value that cannot be read; the caller cannot tell the two apart.
bool parse_border_property(std::string_view name, std::string_view value, SpecifiedStyle& s) {
    enum class Family { Width, Color, Style };
    std::optional<std::vector<std::uint8_t>> sides;
    Family family = Family::Width;
    if ((sides = sides_for_suffix(name, "width"))) family = Family::Width;
    else if ((sides = sides_for_suffix(name, "color"))) family = Family::Color;
    else if ((sides = sides_for_suffix(name, "style"))) family = Family::Style;

    if (sides) {
        // Tested before the value is split, because revert-layer is no width, colour or style and
        // the parsers below would refuse it.
        if (is_revert_layer(value)) {
            for (auto code : *sides) {
                if (family == Family::Width) revert_width(s, code);
                else if (family == Family::Color) revert_color(s, code);
                else revert_style(s, code);
            }
            return true;
        }
        const auto comps = css_syntax::split_css_components(value);
        // No more values than sides: border-width takes up to four, border-inline-width two, and
        // border-top-width one.
        if (comps.empty() || comps.size() > sides->size()) return false;
        // A CSS-wide keyword is valid only as the entire value, so "inherit 2px" is refused
        // although each component would parse alone.
        if (comps.size() > 1)
            for (const auto& c : comps)
                if (is_css_wide_keyword(lower_trimmed(c))) return false;
        if (family == Family::Width) {
            // All components are parsed into a list before the first setter runs. Setting sides as
            // they are read would leave earlier sides changed when a later component turns out to
            // be invalid.
            std::vector<WidthValue> values;
            for (const auto& c : comps) {
                auto v = parse_border_width(c);
                if (!v) return false;
                values.push_back(std::move(*v));
            }
            values = expand(values, sides->size());
            for (std::size_t i = 0; i < sides->size(); ++i) set_width(s, (*sides)[i], values[i]);
        } else if (family == Family::Color) {
            std::vector<ColorValue> values;
            for (const auto& c : comps) {
                auto v = parse_border_color(c);
                if (!v) return false;
                values.push_back(std::move(*v));
            }
            values = expand(values, sides->size());
            for (std::size_t i = 0; i < sides->size(); ++i) set_color(s, (*sides)[i], values[i]);
        } else {
            std::vector<std::uint8_t> values;
            for (const auto& c : comps) {
                const std::uint8_t v = parse_border_style(c);
                if (v == kUnsetKeyword) return false;
                values.push_back(v);
            }
            values = expand(values, sides->size());
            for (std::size_t i = 0; i < sides->size(); ++i) set_style(s, (*sides)[i], values[i]);
        }
        return true;
    }

    sides = shorthand_sides(name);
    if (!sides) return false;
    if (is_revert_layer(value)) {
        for (auto code : *sides) {
            revert_style(s, code);
            revert_color(s, code);
            revert_width(s, code);
        }
        return true;
    }
    const std::string folded = lower_trimmed(value);
    if (has_var(folded)) {
        // A var() anywhere defers the whole side value: once substituted, its width, style and colour all apply
        // together, as one declaration would.
        for (auto code : *sides) set_deferred_side(s, code, folded);
        return true;
    }
    auto side = parse_border_side_value(value);
    if (!side) return false;
    // Three log entries per code, so "border" adds three in all and "border-inline" six.
    for (auto code : *sides) {
        set_width(s, code, side->width);
        set_style(s, code, side->style);
        set_color(s, code, side->color);
    }
    return true;
}

// Runs the saved lists through the setters that first produced them, so later entries override
// earlier ones by the same rules. The setters also append to the lists of `s`, so the arguments
// must not be those same lists: they would grow while being read. The reverts must be in ascending
// order of after_entries, as note_revert leaves them.
void replay_border_declarations(const std::vector<BorderEntry>& entries, const std::vector<BorderRevert>& reverts,
                                SpecifiedStyle& s) {
    std::size_t next_revert = 0;
    auto reverts_up_to = [&](std::size_t entry_count) {
        for (; next_revert < reverts.size() && reverts[next_revert].after_entries <= entry_count; ++next_revert) {
            const BorderRevert& r = reverts[next_revert];
            switch (r.family) {
                case BorderRevert::Family::Width: revert_width(s, r.side); break;
                case BorderRevert::Family::Style: revert_style(s, r.side); break;
                case BorderRevert::Family::Color: revert_color(s, r.side); break;
            }
        }
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Applies the reverts that were met before this entry. A revert recorded at 2 is passed
        // over at i = 0 and 1 and applied at i = 2, ahead of entry 2.
        reverts_up_to(i);
        const BorderEntry& e = entries[i];
        switch (e.kind) {
            case BorderEntry::Kind::Width:
                set_width(s, e.side, e.width ? WidthValue{*e.width} : WidthValue{e.text.value_or(std::string())});
                break;
            case BorderEntry::Kind::Style: set_style(s, e.side, e.style); break;
            case BorderEntry::Kind::Color:
                set_color(s, e.side, e.color ? ColorValue{*e.color} : ColorValue{e.text.value_or(std::string())});
                break;
            case BorderEntry::Kind::Shorthand: set_deferred_side(s, e.side, e.text.value_or(std::string())); break;
        }
    }
    // Picks up reverts that came after the last entry, and all of them when there are no entries.
    reverts_up_to(entries.size());
}

// Outline codes differ from border codes: none is 0xFF, 0xFE means the word is no outline style,
// and auto shares code 0 with solid. Of the border codes only 0 to 7 pass, so hidden (9) is
// refused.
std::uint8_t outline_style_keyword(std::string_view f) {
    if (f == "auto") return 0;
    if (f == "none") return 0xFF;
    const std::uint8_t code = border_style_keyword(f);
    return code <= 7 ? code : 0xFE;
}

bool parse_outline_property(std::string_view name, std::string_view value, SpecifiedStyle& s) {
    const bool revert_layer = is_revert_layer(value);
    const std::string f = lower_trimmed(value);
    // Keeps the code, the marker for a visible style (0 for none, 1 otherwise) and the revert flag
    // in step; the longhand and the shorthand both store through here.
    auto store_style = [&](std::uint8_t code) {
        s.outline_style = code;
        s.outline_style_given = code == 0xFF ? 0 : 1;
        s.set_flag(RevertFlag::OutlineStyle, false);
    };
    if (name == "outline-width") {
        if (revert_layer) {
            s.outline_width.reset();
            s.set_flag(RevertFlag::OutlineWidth, true);
            return true;
        }
        auto w = parse_border_width(f);
        // outline_width has no slot for deferred text, so a width holding var() is refused here.
        if (!w || w->index() != 0) return false;
        s.outline_width = std::get<0>(*w);
        s.set_flag(RevertFlag::OutlineWidth, false);
        return true;
    }
    if (name == "outline-style") {
        if (revert_layer) {
            s.outline_style = kUnsetKeyword;
            s.outline_style_given = kUnsetThreeState;
            s.set_flag(RevertFlag::OutlineStyle, true);
            return true;
        }
        if (f.empty() || f == "inherit") return false;
        if (f == "initial" || f == "unset" || f == "revert") {
            store_style(0xFF);
            return true;
        }
        const std::uint8_t code = outline_style_keyword(f);
        if (code == 0xFE) return false;
        store_style(code);
        return true;
    }
    if (name == "outline-color") {
        if (revert_layer) {
            s.outline_color.reset();
            s.set_flag(RevertFlag::OutlineColor, true);
            return true;
        }
        auto c = parse_border_color(f);
        if (!c || c->index() != 0) return false;
        s.outline_color = std::get<0>(*c);
        s.set_flag(RevertFlag::OutlineColor, false);
        return true;
    }
    if (name == "outline-offset") {
        if (revert_layer) {
            s.outline_offset = {};
            s.set_flag(RevertFlag::OutlineOffset, true);
            return true;
        }
        auto v = parse_length_value(f, AllowAuto::No, AllowNegative::Yes);
        if (!v) return false;
        // Empties both forms first, so a plain offset does not leave older deferred text behind,
        // or the other way round.
        s.outline_offset = {};
        if (v->is_deferred()) s.outline_offset.deferred = std::move(std::get<1>(v->value));
        else s.outline_offset.value = std::move(std::get<0>(v->value));
        s.set_flag(RevertFlag::OutlineOffset, false);
        return true;
    }
    if (name != "outline") return false;
    // The shorthand covers width, style and colour; outline-offset is a separate property and
    // keeps its value.
    if (revert_layer) {
        s.outline_width.reset();
        s.outline_style = kUnsetKeyword;
        s.outline_style_given = kUnsetThreeState;
        s.outline_color.reset();
        s.set_flag(RevertFlag::OutlineWidth, true);
        s.set_flag(RevertFlag::OutlineStyle, true);
        s.set_flag(RevertFlag::OutlineColor, true);
        return true;
    }
    if (f.empty()) return false;
    using K = BorderColorValue::Kind;
    // Starting values for parts the shorthand omits. "outline: red 2px" sets the colour and the
    // width but leaves the style at 0xFF, none.
    CssLength width = medium_width();
    std::uint8_t style = 0xFF;
    BorderColorValue color{K::CurrentColor};
    if (f == "initial" || f == "unset" || f == "revert") {
        color = BorderColorValue{K::Initial};
    } else {
        // The outline colour has no deferred form, so a var() anywhere leaves the whole declaration out rather
        // than storing the width and style without their colour.
        if (has_var(f)) return false;
        bool have_style = false, have_width = false, have_color = false;
        for (const auto& c : css_syntax::split_css_components(f)) {
            if (!have_style) {
                const std::uint8_t code = outline_style_keyword(c);
                if (code != 0xFE) {
                    style = code;
                    have_style = true;
                    continue;
                }
            }
            if (!have_width) {
                if (auto w = parse_border_width(c); w && w->index() == 0) {
                    width = std::get<0>(*w);
                    have_width = true;
                    continue;
                }
            }
            // A component reaches this point when it was taken neither as style nor as width, so
            // it has to be the one colour; a second such component refuses the whole declaration.
            if (have_color) return false;
            auto col = parse_border_color(c);
            if (!col || col->index() != 0) return false;
            color = std::get<0>(*col);
            have_color = true;
        }
    }
    // Reached only after every component was accepted, so a refused shorthand leaves the older
    // outline untouched.
    s.outline_width = width;
    s.set_flag(RevertFlag::OutlineWidth, false);
    store_style(style);
    s.outline_color = color;
    s.set_flag(RevertFlag::OutlineColor, false);
    return true;
}

// ---- corner radii ----

std::optional<CssLength> parse_radius_length(std::string_view component) {
    auto l = parse_length_or_zero(component);
    if (!l) return std::nullopt;
    // The length parser also accepts sizing and CSS-wide keywords, which are no corner radius, so
    // they are sorted out here.
    const bool keyword = l->get_if<CssLength::Auto>() || l->get_if<CssLength::Content>() ||
                         l->get_if<CssLength::MinContent>() || l->get_if<CssLength::MaxContent>() ||
                         l->get_if<CssLength::FitContent>() || l->get_if<CssLength::Inherit>() ||
                         l->get_if<CssLength::Initial>();
    if (keyword) return std::nullopt;
    if (auto a = l->get_if<CssLength::Absolute>(); a && a->value < core::Pt{}) return std::nullopt;
    if (auto p = l->get_if<CssLength::Percent>(); p && !(p->value >= 0)) return std::nullopt;
    if (auto e = l->get_if<CssLength::Em>(); e && !(e->value >= 0)) return std::nullopt;
    if (auto r = l->get_if<CssLength::Rem>(); r && !(r->value >= 0)) return std::nullopt;
    return l;
}

// Takes one to four radii for one axis and fills the list up to four corners. A single bad
// component refuses the list.
std::optional<std::array<CssLength, 4>> parse_radius_list(std::string_view part) {
    const auto parts = css_syntax::split_css_components(part);
    if (parts.empty() || parts.size() > 4) return std::nullopt;
    std::vector<CssLength> radii;
    for (const auto& p : parts) {
        auto l = parse_radius_length(p);
        if (!l) return std::nullopt;
        radii.push_back(std::move(*l));
    }
    return expand_four_values(radii);
}

std::optional<BorderRadiusValue> parse_border_radius(std::string_view value) {
    // A slash needs radii on both sides; the splitter drops a trailing empty part, so test for it first.
    const std::string_view trimmed = trim_unicode(value);
    if (!trimmed.empty() && trimmed.back() == '/') return std::nullopt;
    const auto parts = split_top_level_on(trimmed, '/');
    if (parts.empty() || parts.size() > 2) return std::nullopt;
    auto h = parse_radius_list(parts[0]);
    if (!h) return std::nullopt;
    // Without a slash the horizontal radii serve for both axes, which gives circular corners for
    // plain lengths.
    auto v = parts.size() == 2 ? parse_radius_list(parts[1]) : h;
    if (!v) return std::nullopt;
    BorderRadiusValue out;
    // Slots 0 to 3 hold the horizontal radii and 4 to 7 the vertical ones of the same corners.
    // "10px / 5px" puts 10px in slots 0 to 3 and 5px in 4 to 7.
    for (int i = 0; i < 4; ++i) {
        out[i] = (*h)[i];
        out[4 + i] = (*v)[i];
    }
    return out;
}

// A readable value replaces the stored radii and is also added to corner_radii, where its order
// relative to the single-corner properties is kept. A value that cannot be read is kept as text if
// it holds var(), and refused otherwise.
bool apply_border_radius(std::string_view value, SpecifiedStyle& s) {
    if (auto r = parse_border_radius(value)) {
        s.border_radius = *r;
        s.border_radius_deferred.reset();
        CornerRadiusEntry entry;
        entry.kind = CornerRadiusEntry::Kind::All;
        // The move comes last because border_radius was copied from the same value above.
        entry.all = std::move(*r);
        s.corner_radii.push_back(std::move(entry));
        return true;
    }
    std::string f = lower_trimmed(value);
    if (!has_var(f)) return false;
    s.border_radius.reset();
    s.border_radius_deferred = std::move(f);
    return true;
}

bool parse_corner_radius_property(std::string_view folded_name, std::string_view value, SpecifiedStyle& s) {
    // The position in this table is stored as the corner number: 0 to 3 are the physical corners
    // clockwise from top left, and 4 to 7 the flow-relative ones. Reordering the names would
    // change the meaning of stored entries.
    static constexpr std::string_view kCorners[] = {
        "border-top-left-radius",    "border-top-right-radius", "border-bottom-right-radius",
        "border-bottom-left-radius", "border-start-start-radius", "border-start-end-radius",
        "border-end-start-radius",   "border-end-end-radius"};
    const auto it = std::find(std::begin(kCorners), std::end(kCorners), folded_name);
    if (it == std::end(kCorners)) return false;
    const auto parts = css_syntax::split_css_components(value);
    if (parts.empty() || parts.size() > 2) return false;
    auto h = parse_radius_length(parts[0]);
    if (!h) return false;
    // One radius serves both axes; with two, as in "10px 5px", the first is horizontal and the
    // second vertical. There is no slash in the single-corner properties.
    auto v = parts.size() == 2 ? parse_radius_length(parts[1]) : h;
    if (!v) return false;
    s.border_radius_deferred.reset();
    CornerRadiusEntry entry;
    entry.kind = CornerRadiusEntry::Kind::One;
    entry.corner = std::uint8_t(it - std::begin(kCorners));
    entry.horizontal = std::move(*h);
    entry.vertical = std::move(*v);
    s.corner_radii.push_back(std::move(entry));
    return true;
}

// ---- column rule ----

bool parse_column_rule_property(std::string_view folded_name, std::string_view value, SpecifiedStyle& s) {
    if (folded_name == "column-rule") {
        auto side = parse_border_side_value(value);
        // The column rule slots hold parsed values only, so text kept for var() or color-mix()
        // refuses the declaration before any of the three parts is stored. Omitted parts arrive
        // already filled in: "column-rule: solid" gives a medium width and currentcolor.
        if (!side || side->width.index() != 0 || side->color.index() != 0) return false;
        s.column_rule_width = std::get<0>(side->width);
        s.column_rule_style = side->style;
        s.column_rule_color = std::get<0>(side->color);
        return true;
    }
    if (folded_name == "column-rule-width") {
        auto w = parse_border_width(value);
        if (!w || w->index() != 0) return false;
        s.column_rule_width = std::get<0>(*w);
        return true;
    }
    if (folded_name == "column-rule-style") {
        const std::uint8_t code = parse_border_style(value);
        if (code == 0xFF) return false;
        s.column_rule_style = code;
        return true;
    }
    if (folded_name == "column-rule-color") {
        auto c = parse_border_color(value);
        if (!c || c->index() != 0) return false;
        s.column_rule_color = std::get<0>(*c);
        return true;
    }
    return false;
}

}  // namespace quirewell::style
