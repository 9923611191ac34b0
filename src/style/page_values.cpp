// The value rules of @page, footnote-area and margin-box declarations.
#include "style/page_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "css_syntax/css_scan.h"
#include "css_syntax/value_tokens.h"
#include "style/basic_values.h"
#include "style/content_values.h"
#include "style/property_dispatch.h"
#include "style/property_font.h"

namespace quirewell::style {

using css_syntax::ascii_lower;
using css_syntax::decode_utf8;
using css_syntax::is_unicode_space;
using css_syntax::split_unicode_words;
using css_syntax::trim_unicode;
using core::Pt;

namespace {

// Relative units and percentages give none, just as text that does not parse does, so callers
// can't tell the two apart. Those that assign the result straight to a field clear it on such
// input; those that test it first keep the earlier value.
std::optional<Pt> absolute_length(std::string_view text) {
    auto len = parse_length_percentage(text);
    if (!len) return std::nullopt;
    if (auto a = len->get_if<core::CssLength::Absolute>()) return a->value;
    return std::nullopt;
}

// An unset value passes through unset; only a negative one is raised to zero, so -3pt becomes 0pt
// rather than being refused.
std::optional<Pt> non_negative(std::optional<Pt> v) {
    if (v && *v < Pt{}) return Pt{};
    return v;
}

// Keeps just the colour member of the parsed value. The background setters store the whole parse
// result instead.
std::optional<core::Color> rgb_of(std::string_view value) {
    auto c = parse_css_color(value);
    if (!c) return std::nullopt;
    return c->color;
}

// The whole text must be digits after at most one sign; white space, a fraction or a unit refuses
// it.
std::optional<std::int32_t> signed_int(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // Reached with empty text and with a lone sign; without this a bare "+" would read as 0.
    if (text.empty()) return std::nullopt;
    std::int64_t v = 0;
    for (char c : text) {
        if (!css_syntax::is_ascii_digit(c)) return std::nullopt;
        v = v * 10 + (c - '0');
        // The bound is one above the int32 maximum, so the digits of -2147483648 get through.
        // Testing after each digit also keeps the 64-bit total from overflowing, however long the
        // text is.
        if (v > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1) return std::nullopt;
    }
    if (negative) v = -v;
    // Once the sign is known, +2147483648 is refused here while -2147483648 is kept.
    if (v > std::numeric_limits<std::int32_t>::max() || v < std::numeric_limits<std::int32_t>::min())
        return std::nullopt;
    return std::int32_t(v);
}

// line-height: a plain non-negative number, or an absolute length; anything else is unset.
LineHeightValue line_height_of(std::string_view raw) {
    const std::string_view text = trim_unicode(raw);
    LineHeightValue out;
    auto end = css_syntax::scan_number_prefix(text);
    // Only a number that fills the whole text counts as a multiplier: "1.5" is taken here, while
    // "12pt" stops short of the end and goes on to the length branch.
    if (end && *end == text.size()) {
        // strtof needs a terminated string, which a view does not promise, hence the copy.
        std::string s(text);
        if (s[0] == '+') s.erase(0, 1);
        const float v = std::strtof(s.c_str(), nullptr);
        // An overflowing number such as 1e99 comes back as infinity and stays unset, as a negative
        // one does.
        if (std::isfinite(v) && v >= 0) {
            out.kind = LineHeightValue::Kind::Number;
            out.number = v;
        }
        // Returns even when the number was refused, so a bare number is never tried as a length.
        return out;
    }
    if (auto len = absolute_length(text)) {
        out.kind = LineHeightValue::Kind::Length;
        out.length = *len;
    }
    return out;
}

// The whole font-family list as written (trimmed): margin boxes expand it with apply_font_family_list, so a
// generic family reaches every candidate and a list such as "'Noto Serif', serif" is kept, not dropped.
std::optional<std::string> family_of(std::string_view value) {
    const std::string_view trimmed = trim_unicode(value);
    // The parse serves only as a check; its result is dropped and the text itself is stored.
    if (!parse_font_family_list(trimmed)) return std::nullopt;
    return std::string(trimmed);
}

// Turns the flag-and-value pair into an optional, so the setters that assign it clear the weight
// when the word is invalid.
std::optional<std::uint16_t> weight_of(std::string_view value) {
    auto [ok, weight] = parse_font_weight_keyword(value);
    if (!ok) return std::nullopt;
    return weight;
}

// The drawn line of a visible border style word: 0 solid, 1 dotted, 2 dashed, 3 double; the others draw solid.
std::uint8_t footnote_rule_line(std::string_view lower) {
    if (lower == "dotted") return 1;
    if (lower == "dashed") return 2;
    if (lower == "double") return 3;
    return 0;
}

// Expects a lower-case word. Unset means "not a style word at all", which the border-top shorthand
// relies on to go on and try the word as a width or a colour.
BorderTopPresence border_style_word(std::string_view lower) {
    if (lower == "none" || lower == "hidden") return BorderTopPresence::Hidden;
    static constexpr std::string_view kVisible[] = {"solid", "dotted", "dashed", "double",
                                                    "groove", "ridge", "inset", "outset"};
    for (auto v : kVisible)
        if (lower == v) return BorderTopPresence::Visible;
    return BorderTopPresence::Unset;
}

std::optional<PageMarginValue> margin_value(const core::CssLength& len) {
    PageMarginValue m;
    if (auto a = len.get_if<core::CssLength::Absolute>()) {
        m.kind = PageMarginValue::Kind::Length;
        m.length = a->value;
        return m;
    }
    // A percentage that is not finite is refused here, so no infinity or NaN reaches the page
    // margins.
    if (auto p = len.get_if<core::CssLength::Percent>(); p && std::isfinite(p->value)) {
        m.kind = PageMarginValue::Kind::Percent;
        m.percent = p->value;
        return m;
    }
    return std::nullopt;
}

// None means the value was refused, while an empty list means the box was explicitly given no
// content. One component that can't be read refuses the whole value; items already collected are
// dropped with it.
std::optional<std::vector<MarginContentItem>> margin_content(std::string_view value) {
    const std::string lower = ascii_lower(trim_unicode(value));
    if (lower == "none" || lower == "normal") return std::vector<MarginContentItem>{};
    // Tokenizes the value as written, not the lower-case copy, so literal strings, references and
    // names keep their case.
    auto comps = css_syntax::tokenize_value_components(value);
    if (!comps) return std::nullopt;
    std::vector<MarginContentItem> items;
    for (const auto& c : *comps) {
        if (c.is_string()) {
            items.push_back({MarginContentItem::Kind::Literal, c.text});
            continue;
        }
        if (!c.is_function()) return std::nullopt;
        const std::string name = ascii_lower(c.text);
        if (name == "counter") {
            // counter(page) or counter(pages), with a counter style after a comma (front matter numbered in
            // lower-roman); a style that does not parse refuses the content, as another counter name does.
            const std::string_view args = c.args;
            // Without a comma, find gives npos and substr then takes the whole argument. For
            // "page, lower-roman" the name is "page" and the item's text becomes "lower-roman".
            const std::size_t comma = args.find(',');
            const std::string arg = ascii_lower(trim_unicode(args.substr(0, comma)));
            MarginContentItem item;
            if (arg == "page") item.kind = MarginContentItem::Kind::PageCounter;
            else if (arg == "pages") item.kind = MarginContentItem::Kind::PagesCounter;
            else return std::nullopt;
            if (comma != std::string_view::npos) {
                // Kept as written in the item's text, read again where the number is written.
                item.text = trim_unicode(args.substr(comma + 1));
                if (!parse_counter_style_argument(item.text)) return std::nullopt;
            }
            items.push_back(std::move(item));
            continue;
        }
        if (name == "url") {
            std::optional<std::string> reference = read_url_argument(c.args);
            if (!reference || reference->empty()) return std::nullopt;
            items.push_back({MarginContentItem::Kind::Image, std::move(*reference)});
            continue;
        }
        if (name == "string" || name == "element") {
            auto args = css_syntax::tokenize_value_components(c.args);
            if (!args) return std::nullopt;
            std::vector<std::string> parts;
            // Commas are left out, so string(title, last) yields the two parts "title" and "last".
            for (const auto& a : *args)
                if (!a.is_delim(',')) parts.emplace_back(trim_unicode(a.text));
            if (parts.empty() || parts.size() > 2) return std::nullopt;
            for (const auto& p : parts)
                if (p.empty()) return std::nullopt;
            // Holds for a single argument and also for an explicit "first", which passes the
            // checks below without changing it.
            MarginContentItem::Position position = MarginContentItem::Position::First;
            if (parts.size() == 2) {
                // Only the position keyword is matched without regard to case; the name in
                // parts[0] is stored as written.
                const std::string which = ascii_lower(parts[1]);
                if (which == "start") position = MarginContentItem::Position::Start;
                else if (which == "last") position = MarginContentItem::Position::Last;
                else if (which == "first-except") position = MarginContentItem::Position::FirstExcept;
                else if (which != "first") return std::nullopt;
            }
            items.push_back({name == "string" ? MarginContentItem::Kind::NamedString
                                              : MarginContentItem::Kind::RunningElement,
                             parts[0], position});
            continue;
        }
        return std::nullopt;
    }
    return items;
}

}  // namespace

// One inch is 72 points, so 8.5 by 11 gives 612 by 792.
std::pair<Pt, Pt> page_size_from_inches(float width, float height) {
    return {core::pt_from_f32(width * 72.0f), core::pt_from_f32(height * 72.0f)};
}

// The name must already be in lower case. Sizes are in thousandths of a point, so 595'276 is
// 595.276pt. Each entry is portrait, width first; turning it is left to the orientation step of
// the size declaration.
std::optional<std::pair<Pt, Pt>> page_size_keyword(std::string_view lower) {
    auto milli = [](std::int64_t w, std::int64_t h) {
        return std::pair{core::pt_from_milli(w), core::pt_from_milli(h)};
    };
    if (lower == "a5") return milli(419'528, 595'276);
    if (lower == "a4") return milli(595'276, 841'890);
    if (lower == "a3") return milli(841'890, 1'190'551);
    if (lower == "jis-b4") return milli(729'000, 1'032'000);
    if (lower == "letter") return page_size_from_inches(8.5f, 11.0f);
    if (lower == "legal") return milli(612'000, 1'008'000);
    if (lower == "ledger" || lower == "tabloid") return milli(792'000, 1'224'000);
    return std::nullopt;
}

// Words that do not parse are skipped rather than failing the list, so the result can be shorter
// than the number of words and may be empty.
std::vector<core::CssLength> parse_length_list(std::string_view text) {
    std::vector<core::CssLength> out;
    for (auto word : split_unicode_words(text))
        if (auto len = parse_length_percentage(word)) out.push_back(std::move(*len));
    return out;
}

// The first member tells whether the text was valid; the weight is 0 when it was not. Relative
// words such as "lighter" are refused, since only bold, normal and whole numbers are read.
std::pair<bool, std::uint16_t> parse_font_weight_keyword(std::string_view raw) {
    const std::string text = ascii_lower(trim_unicode(raw));
    if (text.empty()) return {false, 0};
    if (text == "bold") return {true, 700};
    if (text == "normal") return {true, 400};
    std::string_view digits = text;
    if (digits[0] == '+') digits.remove_prefix(1);
    if (digits.empty()) return {false, 0};
    std::uint32_t v = 0;
    for (char c : digits) {
        if (!css_syntax::is_ascii_digit(c)) return {false, 0};
        v = v * 10 + std::uint32_t(c - '0');
        // Stopping above 65535 keeps the next multiplication well inside 32 bits. The real range,
        // 1 to 1000, is checked after the loop, so leading zeros do no harm: "0700" is 700.
        if (v > 65535) return {false, 0};
    }
    if (v < 1 || v > 1000) return {false, 0};
    return {true, std::uint16_t(v)};
}

// Finds the value given to the counter named page: "chapter 2 page 5" gives 5. The fallback is
// returned when page is named without an integer right after it, and none when page is not named,
// so other counters alone give no value.
std::optional<std::int32_t> parse_page_counter_value(std::string_view text, std::int32_t fallback) {
    // Every white-space character and every comma separates; consecutive separators give empty words.
    std::vector<std::string_view> words;
    std::size_t start = 0, p = 0;
    while (p < text.size()) {
        auto [cp, len] = decode_utf8(text, p);
        if (is_unicode_space(cp) || cp == ',') {
            words.push_back(text.substr(start, p - start));
            // A Unicode space can take several bytes, so the next word starts after the full
            // decoded length, not one byte on.
            start = p + len;
        }
        p += len;
    }
    // The last word has no separator behind it to push it. After a trailing separator start equals
    // the size and nothing is added.
    if (start < text.size()) words.push_back(text.substr(start));
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!css_syntax::ascii_iequals(words[i], "page")) continue;
        if (i + 1 < words.size())
            if (auto v = signed_int(words[i + 1])) return *v;
        // The first "page" decides; later ones are not looked at.
        return fallback;
    }
    return std::nullopt;
}

void append_box_declaration(std::vector<BoxDeclaration>& list, const BoxDeclaration& added) {
    // Only known property names are kept, each once per importance at its latest place, so the list never holds
    // more than twice the number of background, border and padding properties however long the rules are.
    if (!find_property(added.name)) return;
    const auto same = std::find_if(list.begin(), list.end(), [&](const BoxDeclaration& d) {
        return d.name == added.name && d.important == added.important;
    });
    // Erasing and appending, rather than overwriting in place, keeps the list in the order last
    // written, which matters between a shorthand and its longhands: adding border-top to
    // [border-top, border] gives [border, border-top]. The added declaration must not be an
    // element of this list, as the erase would destroy or shift it before the copy.
    if (same != list.end()) list.erase(same);
    list.push_back(added);
}

// Applies one declaration on top of what earlier calls left in the style. Importance is recorded
// only in the box declarations; the other fields are simply overwritten, so the order of calls
// decides which value wins. Malformed size, bleed, marks and margin values keep the earlier value,
// while fields assigned straight from a parser are cleared.
void apply_page_declaration(const css_syntax::CssDeclaration& d, PageRuleStyle& s) {
    const std::string name = ascii_lower(trim_unicode(d.name));
    const std::string_view value = d.value;
    // Stands apart from the chain below, so a background is both kept as text here and read as a
    // colour there.
    if (name.starts_with("background") || name.starts_with("border") || name.starts_with("padding"))
        append_box_declaration(s.box_declarations, BoxDeclaration{name, std::string(value), d.important});
    if (name == "size") {
        // The size words are views into this copy, so it has to outlive them.
        std::string copy(value);
        for (char& c : copy)
            if (c == ',' || c == '\n' || c == '\r') c = ' ';
        std::optional<bool> landscape;
        std::vector<std::string_view> size_words;
        // Orientation words may stand before or after the size; if both occur, the last one holds.
        for (auto w : split_unicode_words(copy)) {
            const std::string lower = ascii_lower(w);
            if (lower == "portrait") landscape = false;
            else if (lower == "landscape") landscape = true;
            else size_words.push_back(w);
        }
        // An orientation alone drops any size set earlier and is stored by itself, to be applied
        // to whatever page size is used.
        if (size_words.empty() && landscape) {
            s.size.reset();
            s.size_landscape = landscape;
            return;
        }
        std::optional<std::pair<Pt, Pt>> size;
        if (size_words.size() == 2) {
            auto w = absolute_length(size_words[0]);
            auto h = absolute_length(size_words[1]);
            // Both sides must be absolute lengths; with one bad side the size stays unset and the
            // declaration is ignored below.
            if (w && h) size = std::pair{*w, *h};
        } else if (size_words.size() == 1) {
            size = page_size_keyword(ascii_lower(size_words[0]));
            // One length is both sides: a square page.
            if (!size) {
                if (auto side = absolute_length(size_words[0])) size = std::pair{*side, *side};
            }
        }
        // Nothing has been written to the style yet, so a size or orientation from an earlier rule
        // survives an invalid value.
        if (!size) return;
        if (landscape) {
            const bool wide = *landscape;
            // Swaps only when the sides disagree with the orientation: "a4 landscape" turns
            // 595.276 by 841.890 into 841.890 by 595.276, while "11in 8.5in landscape" is already
            // wide and stays. A square never changes.
            if (wide ? size->first < size->second : size->first > size->second) std::swap(size->first, size->second);
        }
        s.size = size;
        // The orientation is now built into the size, so one left by an earlier rule must not
        // remain beside it.
        s.size_landscape.reset();
    } else if (name == "bleed") {
        if (css_syntax::ascii_iequals(trim_unicode(value), "auto")) s.bleed = Pt{};
        else if (auto len = absolute_length(value)) s.bleed = non_negative(len);
    } else if (name == "marks") {
        bool none = false, crop = false, cross = false;
        const std::string lower = ascii_lower(value);  // the words view into it
        for (auto w : split_unicode_words(lower)) {
            none = none || w == "none";
            crop = crop || w == "crop";
            cross = cross || w == "cross";
        }
        // "none" wins wherever it stands, so "crop none" turns both marks off. With no known word
        // the earlier marks stay.
        if (none) s.marks = std::pair{false, false};
        else if (crop || cross) s.marks = std::pair{crop, cross};
    } else if (name == "margin") {
        std::vector<PageMarginValue> sides;
        for (const auto& len : parse_length_list(value))
            if (auto m = margin_value(len)) sides.push_back(*m);
        // Sides follow the CSS order top, right, bottom, left, and a missing one is taken from its
        // opposite: "1in 2in 3in" gives top 1in, right and left 2in, bottom 3in.
        switch (sides.size()) {
            case 0: break;
            case 1: s.margin_top = s.margin_right = s.margin_bottom = s.margin_left = sides[0]; break;
            case 2:
                s.margin_top = s.margin_bottom = sides[0];
                s.margin_right = s.margin_left = sides[1];
                break;
            case 3:
                s.margin_top = sides[0];
                s.margin_right = s.margin_left = sides[1];
                s.margin_bottom = sides[2];
                break;
            // Four or more values; those after the fourth are not used.
            default:
                s.margin_top = sides[0];
                s.margin_right = sides[1];
                s.margin_bottom = sides[2];
                s.margin_left = sides[3];
        }
    } else if (name == "margin-top" || name == "margin-right" || name == "margin-bottom" || name == "margin-left") {
        auto len = parse_length_percentage(value);
        if (!len) return;
        auto m = margin_value(*len);
        if (!m) return;
        (name == "margin-top" ? s.margin_top
         : name == "margin-right" ? s.margin_right
         : name == "margin-bottom" ? s.margin_bottom
                                   : s.margin_left) = *m;
    } else if (name == "page-orientation") {
        const std::string lower = ascii_lower(trim_unicode(value));
        // Any word other than the two rotations resets the orientation, undoing one set earlier.
        s.page_orientation = lower == "rotate-left"    ? PageOrientation::RotateLeft
                             : lower == "rotate-right" ? PageOrientation::RotateRight
                                                       : PageOrientation::Unset;
    } else if (name == "font-size") {
        s.font_size = absolute_length(value);
    } else if (name == "color") {
        s.color = rgb_of(value);
    } else if (name == "background" || name == "background-color") {
        s.background = parse_css_color(value);
    } else if (name == "font-family") {
        s.font_family = family_of(value);
    } else if (name == "font-weight") {
        s.font_weight = weight_of(value);
    } else if (name == "line-height") {
        s.line_height = line_height_of(value);
    } else if (name == "counter-reset") {
        // The fallbacks differ because a bare "page" means reset to 0 here but increment by 1
        // below.
        s.counter_reset_page = parse_page_counter_value(value, 0);
    } else if (name == "counter-increment") {
        s.counter_increment_page = parse_page_counter_value(value, 1);
    }
}

// Works on the footnote area as the page version does on the page: a longhand assigns its parse
// result, so an invalid width, padding, height or colour clears the field, and negative lengths
// become zero.
void apply_footnote_declaration(const css_syntax::CssDeclaration& d, FootnoteAreaStyle& s) {
    const std::string name = ascii_lower(trim_unicode(d.name));
    if (name == "border-top-width") s.border_top_width = non_negative(absolute_length(d.value));
    else if (name == "padding-top") s.padding_top = non_negative(absolute_length(d.value));
    else if (name == "max-height") s.max_height = non_negative(absolute_length(d.value));
    else if (name == "border-top-color") s.border_top_color = rgb_of(d.value);
    else if (name == "border-top-style") {
        const std::string word = ascii_lower(trim_unicode(d.value));
        s.border_top_style = border_style_word(word);
        // The line kind changes only with a visible style, so "none" or "hidden" leaves the
        // earlier one in place.
        if (s.border_top_style == BorderTopPresence::Visible) s.border_top_line = footnote_rule_line(word);
    } else if (name == "border-top") {
        // Each word is tried as a style, then a length, then a colour, in any order: "2pt dashed
        // red" sets width 2pt, a visible line of kind 2 and red. Parts not named keep their
        // earlier values, and unknown words are passed over.
        for (auto w : split_unicode_words(d.value)) {
            const std::string word = ascii_lower(w);
            const BorderTopPresence style = border_style_word(word);
            if (style != BorderTopPresence::Unset) {
                s.border_top_style = style;
                if (style == BorderTopPresence::Visible) s.border_top_line = footnote_rule_line(word);
            } else if (auto len = absolute_length(w)) {
                s.border_top_width = non_negative(len);
            } else if (auto color = rgb_of(w)) {
                s.border_top_color = color;
            }
        }
    }
}

namespace {

// A font-style value as the text style keeps it: normal, italic, or oblique with its angle; `otherwise` when
// the value is invalid.
std::optional<core::FontStyle> margin_font_style(const FontStyle& style, std::optional<core::FontStyle> otherwise) {
    // The test for codes above 2 also guards the cast below. The shorthand passes a default style
    // as the alternative, while the longhand passes the box's current one, so an invalid
    // font-style changes nothing.
    if (style.is_unset() || style.code > 2) return otherwise;
    return core::FontStyle{core::FontStyleKind(style.code), style.code == 2 ? style.angle : std::int16_t(0)};
}

// font: a margin box takes the shorthand's style, size, weight, line height and family, the parts it reads as
// longhands; a style, weight or line height the shorthand leaves out goes back to normal. Keywords (inherit,
// caption, ...) and sizes that are not absolute lengths leave the box's values as they were, as the longhands do.
void apply_margin_box_font(std::string_view value, MarginBoxStyle& s) {
    const std::optional<FontShorthand> font = parse_font_shorthand(value);
    // Returning before the first assignment keeps a refused shorthand from changing part of the
    // box.
    if (!font || font->family_text.empty()) return;
    s.font_style = margin_font_style(font->style, core::FontStyle{});
    if (font->size.kind == FontSize::Kind::Absolute) s.font_size = font->size.value;
    // Other kinds of weight match neither branch and leave the box's weight alone.
    if (font->weight.kind == FontWeight::Kind::Absolute) s.font_weight = font->weight.weight;
    else if (font->weight.kind == FontWeight::Kind::Initial) s.font_weight = 400;
    // Starts unset and is assigned whatever happens below, so "12pt serif" removes a line height
    // set earlier.
    LineHeightValue line_height;
    if (font->line_height.kind == LineHeight::Kind::Number) {
        line_height.kind = LineHeightValue::Kind::Number;
        line_height.number = font->line_height.number;
    } else if (font->line_height.kind == LineHeight::Kind::Absolute) {
        line_height.kind = LineHeightValue::Kind::Length;
        line_height.length = font->line_height.value;
    }
    s.line_height = line_height;
    s.font_family = family_of(font->family_text);
}

}  // namespace

// Later calls overwrite earlier ones, as for the page. Width, size, colours, family, weight and
// content are assigned straight from their parsers, so an invalid value clears them.
void apply_margin_box_declaration(const css_syntax::CssDeclaration& d, MarginBoxStyle& s) {
    const std::string name = ascii_lower(trim_unicode(d.name));
    // Background and border text is kept with its importance, in addition to the colour that the
    // chain below reads from a background.
    if (name.starts_with("background") || name.starts_with("border"))
        append_box_declaration(s.box_declarations, BoxDeclaration{name, std::string(d.value), d.important});
    if (name == "width") s.width = absolute_length(d.value);
    else if (name == "font-size") s.font_size = absolute_length(d.value);
    else if (name == "color") s.color = rgb_of(d.value);
    else if (name == "background" || name == "background-color") s.background = parse_css_color(d.value);
    else if (name == "font-family") s.font_family = family_of(d.value);
    else if (name == "font-weight") s.font_weight = weight_of(d.value);
    else if (name == "font-style") s.font_style = margin_font_style(parse_font_style(d.value), s.font_style);
    else if (name == "line-height") s.line_height = line_height_of(d.value);
    else if (name == "content") s.content = margin_content(d.value);
    else if (name == "font") apply_margin_box_font(d.value, s);
}

}  // namespace quirewell::style
