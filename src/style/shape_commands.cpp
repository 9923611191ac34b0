/*
 * Turns the text of a CSS shape() value into a ShapeFunction in one pass, without resolving
 * lengths. parse_shape_function cuts the arguments at top-level commas, reads an optional fill
 * rule and the "from" point out of the first piece, and hands each later piece to parse_command.
 * That function picks a command by its first word and relies on parse_by_or_to,
 * parse_shape_end_point and parse_control_point for the shared parts. Failure travels upward as an
 * empty optional, so a single bad command voids the whole shape.
 */
#include "style/shape_commands.h"

#include "css_syntax/css_scan.h"
#include "style/angle.h"
#include "style/css_math.h"
#include "style/css_string.h"
#include "style/value_text.h"

namespace quirewell::style {

using core::CssLength;
using css_syntax::ascii_iequals;
using css_syntax::ascii_lower;
using css_syntax::trim_unicode;
using Components = std::span<const std::string_view>;

namespace {

std::optional<ShapePoint> position_point(Components c) {
    const auto p = parse_position(c);
    if (!p) return std::nullopt;
    return ShapePoint{p->x, p->y};
}

// Compares whole components, ignoring ASCII case, and returns an index into the full span even
// when the search starts at a later position.
std::optional<std::size_t> index_of(Components c, std::string_view word, std::size_t from) {
    for (std::size_t i = from; i < c.size(); ++i)
        if (ascii_iequals(c[i], word)) return i;
    return std::nullopt;
}

std::optional<ShapeCommand> parse_command(std::string_view piece) {
    const std::vector<std::string_view> c = split_css_components_unicode(piece);
    if (c.empty()) return std::nullopt;
    const std::string name = ascii_lower(c[0]);
    // "close" is settled before the size test below, because it is the one command that takes
    // neither by/to nor a coordinate.
    if (name == "close") {
        if (c.size() != 1) return std::nullopt;
        return ShapeCommand{ShapeCommand::Close{}};
    }
    // The shortest other command has three components, such as "hline to 10px", so c[1] and c[2]
    // can be read from here on.
    if (c.size() < 3) return std::nullopt;
    const auto mode = parse_by_or_to(c[1]);
    if (!mode) return std::nullopt;
    const bool relative = *mode == ByOrTo::By;
    const Components all(c);
    if (name == "move" || name == "line") {
        const auto end = parse_shape_end_point(all.subspan(2), *mode);
        if (!end) return std::nullopt;
        if (name == "move") return ShapeCommand{ShapeCommand::Move{*end, relative}};
        return ShapeCommand{ShapeCommand::Line{*end, relative}};
    }
    if (name == "hline" || name == "vline") {
        if (c.size() != 3) return std::nullopt;
        std::optional<CssLength> v;
        // An offset can only be a length or percentage. An absolute coordinate goes through the
        // position parsers instead, with hline on the inline axis and vline on the block axis.
        if (relative) v = parse_length_or_percentage(c[2]);
        else v = name == "hline" ? parse_inline_position_component(c[2]) : parse_block_position_component(c[2]);
        if (!v) return std::nullopt;
        if (name == "hline") return ShapeCommand{ShapeCommand::HLine{*v, relative}};
        return ShapeCommand{ShapeCommand::VLine{*v, relative}};
    }
    if (name == "curve" || name == "smooth") {
        TextCursor cursor{all, 0};
        const auto with = find_with_keyword(cursor);
        // A curve must have control points, so "with" is required. Six components is the minimum,
        // as in "curve to center with 10px 20px". For smooth the control point is optional.
        if (name == "curve" && (c.size() < 6 || !with)) return std::nullopt;
        // "with" at index 2 would leave no end point. From index 3 on, the count end_stop - 2
        // below is at least 1 and cannot wrap around.
        if (with && *with < 3) return std::nullopt;
        const std::size_t end_stop = with ? *with : c.size();
        const auto end = parse_shape_end_point(all.subspan(2, end_stop - 2), *mode);
        if (!end) return std::nullopt;
        if (name == "smooth") {
            ShapeCommand::Smooth s{*end, std::nullopt, relative};
            if (with) {
                const auto control = parse_control_point(all.subspan(*with + 1));
                if (!control) return std::nullopt;
                s.control = *control;
            }
            return ShapeCommand{s};
        }
        // The words after "with" are joined again and then cut at "/", so the slash is found
        // whether it stands alone or touches a value. In "curve to 90px 10px with 20px 30px / 40px
        // 50px", "with" is at 4 and the joined text yields two parts. The parts are views, so the
        // joined string must stay unchanged while they are read.
        std::string joined;
        for (std::size_t i = *with + 1; i < c.size(); ++i) {
            if (!joined.empty()) joined += ' ';
            joined += c[i];
        }
        const auto parts = split_top_level_on(joined, '/');
        if (parts.empty() || parts.size() > 2) return std::nullopt;
        std::optional<ControlPoint> controls[2];
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const auto words = split_css_components_unicode(parts[i]);
            controls[i] = parse_control_point(words);
            if (!controls[i]) return std::nullopt;
        }
        // With a single part controls[1] was never filled, and the empty optional tells the reader
        // that the curve has one control point.
        return ShapeCommand{ShapeCommand::Curve{*end, *controls[0], controls[1], relative}};
    }
    if (name == "arc") {
        const auto of = index_of(all, "of", 0);
        // Needs an end point between by/to and "of", and at least one radius after it, which makes
        // the first c[i++] below valid.
        if (!of || *of < 3 || *of + 1 >= c.size()) return std::nullopt;
        const auto end = parse_shape_end_point(all.subspan(2, *of - 2), *mode);
        if (!end) return std::nullopt;
        ShapeCommand::Arc arc;
        arc.end = *end;
        arc.relative = relative;
        std::size_t i = *of + 1;
        const auto rx = parse_length_or_percentage(c[i++]);
        if (!rx) return std::nullopt;
        arc.rx = *rx;
        // A lone radius serves both axes; a second one replaces ry below.
        arc.ry = *rx;
        auto is_option = [](std::string_view w) {
            const std::string k = ascii_lower(w);
            return k == "cw" || k == "ccw" || k == "small" || k == "large" || k == "rotate";
        };
        // The second radius is optional, so the next word is taken as a radius unless it is an
        // option keyword. In "of 5px cw" the word "cw" ends the radii, while "of 5px 8px cw" gives
        // rx 5px and ry 8px.
        if (i < c.size() && !is_option(c[i])) {
            const auto ry = parse_length_or_percentage(c[i++]);
            if (!ry) return std::nullopt;
            arc.ry = *ry;
        }
        // Options may come in any order, but each kind only once: "cw ccw" fails just as "cw cw"
        // does. Left out, they keep the defaults of Arc: not cw, not large, no rotation.
        bool direction = false, size = false, rotation = false;
        while (i < c.size()) {
            const std::string k = ascii_lower(c[i++]);
            if (k == "cw" || k == "ccw") {
                if (direction) return std::nullopt;
                direction = true;
                arc.cw = k == "cw";
            } else if (k == "small" || k == "large") {
                if (size) return std::nullopt;
                size = true;
                arc.large = k == "large";
            } else if (k == "rotate") {
                if (rotation || i >= c.size()) return std::nullopt;
                rotation = true;
                const auto a = parse_angle(c[i++]);
                if (!a) return std::nullopt;
                // Converts radians to degrees, the unit of Arc::rotation: a quarter turn of 1.5708
                // becomes about 90.
                arc.rotation = *a * 57.29578f;
            } else {
                return std::nullopt;
            }
        }
        return ShapeCommand{arc};
    }
    return std::nullopt;
}

}  // namespace

std::optional<ByOrTo> parse_by_or_to(std::string_view text) {
    if (ascii_iequals(text, "to")) return ByOrTo::To;
    if (ascii_iequals(text, "by")) return ByOrTo::By;
    return std::nullopt;
}

std::optional<ShapePoint> parse_shape_end_point(Components c, ByOrTo mode) {
    if (mode == ByOrTo::By) {
        if (c.size() != 2) return std::nullopt;
        const auto x = parse_length_or_percentage(c[0]), y = parse_length_or_percentage(c[1]);
        if (!x || !y) return std::nullopt;
        return ShapePoint{*x, *y};
    }
    return position_point(c);
}

std::optional<ControlPoint> parse_control_point(Components c) {
    if (c.size() == 2) {
        const auto x = parse_length_or_percentage(c[0]), y = parse_length_or_percentage(c[1]);
        // Two plain lengths are measured from the start of the segment. A pair with a keyword,
        // such as "left 10px", fails this test and falls through to the position parser, which
        // anchors it at the origin.
        if (x && y) return ControlPoint{*x, *y, ControlAnchor::Start};
    } else if (c.size() == 4 && ascii_iequals(c[2], "from")) {
        const auto x = parse_length_or_percentage(c[0]), y = parse_length_or_percentage(c[1]);
        if (!x || !y) return std::nullopt;
        const std::string anchor = ascii_lower(c[3]);
        if (anchor == "start") return ControlPoint{*x, *y, ControlAnchor::Start};
        if (anchor == "end") return ControlPoint{*x, *y, ControlAnchor::End};
        if (anchor == "origin") return ControlPoint{*x, *y, ControlAnchor::Origin};
        return std::nullopt;
    }
    const auto p = parse_position(c);
    if (!p) return std::nullopt;
    return ControlPoint{p->x, p->y, ControlAnchor::Origin};
}

std::optional<ShapeFunction> parse_shape_function(std::string_view text) {
    const auto args = extract_function_arguments(trim_unicode(text), "shape(");
    if (!args) return std::nullopt;
    std::vector<std::string_view> pieces;
    for (std::string_view p : split_top_level_on(*args, ','))
        if (!p.empty()) pieces.push_back(p);
    // One piece for the start point and at least one command, which upholds the rule that commands
    // is never empty.
    if (pieces.size() < 2) return std::nullopt;
    ShapeFunction out;
    std::vector<std::string_view> prelude = split_css_components_unicode(pieces[0]);
    std::size_t i = 0;
    if (!prelude.empty()) {
        const std::string first = ascii_lower(prelude[0]);
        if (first == "evenodd" || first == "nonzero") {
            out.evenodd = first == "evenodd";
            // Records that a rule was written, since "nonzero" otherwise leaves the same evenodd
            // value as no rule at all.
            out.fill_rule_explicit = true;
            i = 1;
            if (prelude.size() == 1) return std::nullopt;
        }
    }
    // i is 1 after a fill rule and 0 without one. For "evenodd from 0 0" the keyword is found at 1
    // and the position starts at 2.
    if (i >= prelude.size() || !ascii_iequals(prelude[i], "from")) return std::nullopt;
    const auto from = position_point(Components(prelude).subspan(i + 1));
    if (!from) return std::nullopt;
    out.from = *from;
    for (std::size_t k = 1; k < pieces.size(); ++k) {
        auto command = parse_command(pieces[k]);
        if (!command) return std::nullopt;
        out.commands.push_back(std::move(*command));
    }
    return out;
}

}  // namespace quirewell::style
