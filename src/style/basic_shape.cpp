/*
 * Reads clip-path text into a BasicShape. parse_basic_shape settles the whole-value keywords,
 * takes out a reference box, then joins the remaining components and offers them to the url()
 * reader and to one parser per shape function in a fixed order; the first that returns a value
 * wins. The shape parsers share the helpers for length lists, the round clause and the circle and
 * ellipse arguments. No state is kept between calls, and unreadable input comes back as nullopt,
 * so a caller never receives a half-filled shape.
 */
#include "style/basic_shape.h"

#include "css_syntax/css_scan.h"
#include "style/css_math.h"
#include "style/css_position.h"
#include "style/css_string.h"
#include "style/image_value.h"
#include "svg_path/path_data.h"
#include "style/value_text.h"

namespace quirewell::style {

using core::CssLength;
using css_syntax::ascii_iequals;
using css_syntax::ascii_lower;
using css_syntax::trim_unicode;
using Kind = BasicShapeKind;

namespace {

// Compares exactly, so the caller must pass trimmed lower-case text. Nothing means the word
// belongs to the shape, not that the value is bad.
std::optional<ShapeBox> box_keyword(std::string_view lower) {
    if (lower == "margin-box") return ShapeBox::MarginBox;
    if (lower == "border-box") return ShapeBox::BorderBox;
    if (lower == "half-border-box") return ShapeBox::HalfBorderBox;
    if (lower == "padding-box") return ShapeBox::PaddingBox;
    if (lower == "content-box") return ShapeBox::ContentBox;
    return std::nullopt;
}


// All or nothing: one unreadable part fails the whole list. An empty input gives an empty list
// rather than a failure, so the number of values has to be checked elsewhere.
std::optional<std::vector<CssLength>> lengths(const std::vector<std::string_view>& parts) {
    std::vector<CssLength> out;
    for (std::string_view p : parts) {
        const auto l = parse_length_or_percentage(p);
        if (!l) return std::nullopt;
        out.push_back(*l);
    }
    return out;
}

// The components before "round" are expanded to four distances in the order top, right, bottom,
// left. The radii stay absent when no round clause is written.
std::optional<Kind::Inset> parse_inset(std::string_view text) {
    const auto args = extract_function_arguments(text, "inset(");
    if (!args) return std::nullopt;
    const auto split = split_round_clause(split_css_components_unicode(*args));
    if (!split) return std::nullopt;
    const auto values = lengths(split->first);
    if (!values) return std::nullopt;
    const auto four = expand_four_values(*values);
    if (!four) return std::nullopt;
    return Kind::Inset{(*four)[0], (*four)[1], (*four)[2], (*four)[3], split->second};
}

// The radius part and the centre of circle() and ellipse().
struct RoundArgs {
    // The components written before "at". Empty means no radius was given, which both callers read
    // as closest-side.
    std::vector<std::string_view> radii;
    // percent() takes a fraction, so 0.5 is 50%: the shape is centred unless a position is
    // written.
    CssLength center_x = CssLength::percent(0.5f);
    CssLength center_y = CssLength::percent(0.5f);
};

// Splits the arguments at the first "at". For circle(20px at left top) the components are 20px,
// at, left and top, so at is 1, radii holds 20px and rest holds the 4 - 1 - 1 = 2 words of the
// position. How many radii are allowed is left to the callers.
std::optional<RoundArgs> round_args(std::string_view text, std::string_view name) {
    const auto args = extract_function_arguments(text, name);
    if (!args) return std::nullopt;
    const auto components = split_css_components_unicode(*args);
    RoundArgs out;
    // Starting at the end makes a missing "at" mean that every component is a radius and that the
    // position step below is skipped.
    std::size_t at = components.size();
    for (std::size_t i = 0; i < components.size(); ++i)
        if (ascii_iequals(components[i], "at")) {
            at = i;
            break;
        }
    out.radii.assign(components.begin(), components.begin() + std::ptrdiff_t(at));
    if (at + 1 < components.size()) {
        const std::span<const std::string_view> rest(components.data() + at + 1, components.size() - at - 1);
        const auto p = parse_position(rest);
        if (!p) return std::nullopt;
        out.center_x = p->x;
        out.center_y = p->y;
    }
    return out;
}

// Takes at most one radius; a second one refuses the function.
std::optional<Kind::Circle> parse_circle(std::string_view text) {
    const auto a = round_args(text, "circle(");
    if (!a || a->radii.size() > 1) return std::nullopt;
    ShapeRadius radius{ShapeRadius::ClosestSide{}};
    if (a->radii.size() == 1) {
        const auto r = parse_radial_extent(a->radii[0]);
        if (!r) return std::nullopt;
        radius = *r;
    }
    return Kind::Circle{radius, a->center_x, a->center_y};
}

std::optional<Kind::Ellipse> parse_ellipse(std::string_view text) {
    const auto a = round_args(text, "ellipse(");
    if (!a || a->radii.size() > 2) return std::nullopt;
    ShapeRadius rx{ShapeRadius::ClosestSide{}}, ry{ShapeRadius::ClosestSide{}};
    if (!a->radii.empty()) {
        const auto r = parse_radial_extent(a->radii[0]);
        if (!r) return std::nullopt;
        // One radius serves both axes. With ellipse(10px 20px) both are first set to 10px, then
        // the second value replaces ry with 20px.
        rx = ry = *r;
    }
    if (a->radii.size() == 2) {
        const auto r = parse_radial_extent(a->radii[1]);
        if (!r) return std::nullopt;
        ry = *r;
    }
    return Kind::Ellipse{rx, ry, a->center_x, a->center_y};
}

// 96 CSS pixels and 72 points both make an inch, hence the factor 0.75: 16px becomes 12pt.
core::Pt pixels_to_pt(float px) { return core::pt_from_f32(px * 0.75f); }

}  // namespace

// Keywords are compared on a lower-cased copy, while a length is read from the trimmed original
// text. Unlike the list readers here, this takes exactly one value.
std::optional<ShapeRadius> parse_radial_extent(std::string_view raw) {
    const std::string_view text = trim_unicode(raw);
    if (text.empty()) return std::nullopt;
    const std::string k = ascii_lower(text);
    if (k == "closest-side") return ShapeRadius{ShapeRadius::ClosestSide{}};
    if (k == "farthest-side") return ShapeRadius{ShapeRadius::FarthestSide{}};
    if (k == "closest-corner") return ShapeRadius{ShapeRadius::ClosestCorner{}};
    if (k == "farthest-corner") return ShapeRadius{ShapeRadius::FarthestCorner{}};
    const auto l = parse_length_or_percentage(text);
    if (!l) return std::nullopt;
    return ShapeRadius{*l};
}

// Reads the radii on one side of the slash; split_round_clause calls it once for the horizontal
// and once for the vertical radii.
std::optional<std::array<CssLength, 4>> parse_corner_radius_list(std::string_view text) {
    const auto values = lengths(split_css_components_unicode(text));
    if (!values) return std::nullopt;
    return expand_four_values(*values);
}

// Has three outcomes: no "round" returns all components without radii, a readable clause returns
// the components before it with the radii, and a broken clause returns nothing. Callers must
// therefore test the outer optional before the inner one.
std::optional<std::pair<std::vector<std::string_view>, std::optional<ShapeCornerRadii>>> split_round_clause(
    const std::vector<std::string_view>& components) {
    std::size_t round = components.size();
    for (std::size_t i = 0; i < components.size(); ++i)
        if (ascii_iequals(components[i], "round")) {
            round = i;
            break;
        }
    if (round == components.size()) return std::pair{components, std::optional<ShapeCornerRadii>{}};
    // "round" as the last word has no radii to read.
    if (round + 1 == components.size()) return std::nullopt;
    // The components are joined again so that the slash is found in one text, whether it stands
    // alone as in "10px / 5px" or touches its neighbours.
    std::string joined;
    for (std::size_t i = round + 1; i < components.size(); ++i) {
        if (!joined.empty()) joined += ' ';
        joined += components[i];
    }
    const auto pieces = split_top_level_on(joined, '/');
    // More than one slash gives over two pieces and is refused.
    if (pieces.empty() || pieces.size() > 2) return std::nullopt;
    const auto horizontal = parse_corner_radius_list(pieces[0]);
    // With no slash, back() is the same piece as pieces[0], so the vertical radii equal the
    // horizontal ones. "10px / 5px" gives 10px for all four horizontal and 5px for all four
    // vertical radii.
    const auto vertical = parse_corner_radius_list(pieces.back());
    if (!horizontal || !vertical) return std::nullopt;
    return std::pair{std::vector<std::string_view>(components.begin(), components.begin() + std::ptrdiff_t(round)),
                     std::optional<ShapeCornerRadii>(ShapeCornerRadii{*horizontal, *vertical})};
}

std::optional<Kind::Polygon> parse_polygon_shape(std::string_view text) {
    const auto args = extract_function_arguments(text, "polygon(");
    if (!args) return std::nullopt;
    std::vector<std::string_view> parts;
    // Empty items between commas are dropped, so they count neither as a point nor as the fill
    // rule.
    for (std::string_view p : split_top_level_on(*args, ','))
        if (!p.empty()) parts.push_back(p);
    if (parts.empty()) return std::nullopt;
    Kind::Polygon out;
    const std::string first = ascii_lower(parts[0]);
    std::size_t begin = 0;
    if (first == "evenodd" || first == "nonzero") {
        out.evenodd = first == "evenodd";
        // nonzero leaves evenodd at its default, so this flag is what tells a written nonzero from
        // an omitted one.
        out.fill_rule_explicit = true;
        begin = 1;
    }
    // The fill rule does not count as a point: polygon(evenodd, 0 0, 10px 0) has three parts but
    // two points and is refused. The subtraction cannot wrap, because parts is not empty and begin
    // is at most 1.
    if (parts.size() - begin < 3) return std::nullopt;
    for (std::size_t i = begin; i < parts.size(); ++i) {
        const auto xy = split_css_components_unicode(parts[i]);
        // A point is exactly two values; a single value is not reused for y.
        if (xy.size() != 2) return std::nullopt;
        const auto x = parse_length_or_percentage(xy[0]), y = parse_length_or_percentage(xy[1]);
        if (!x || !y) return std::nullopt;
        out.points.emplace_back(*x, *y);
    }
    return out;
}

// Reads an optional fill rule, then quoted or bare path data. The data is kept as text and also
// converted to segments, and both must be usable for the shape to be returned.
std::optional<Kind::Path> parse_path_shape(std::string_view text) {
    const auto args = extract_function_arguments(text, "path(");
    if (!args) return std::nullopt;
    std::string_view rest = css_syntax::trim_unicode_start(*args);
    Kind::Path out;
    for (std::string_view rule : {"evenodd", "nonzero"}) {
        // Both keywords are seven letters long, which is why 7 serves as prefix length and as the
        // index of the next character.
        if (rest.size() < 7 || !ascii_iequals(rest.substr(0, 7), rule)) continue;
        if (rest.size() > 7) {
            const char next = rest[7];
            // The keyword must end here. In "nonzero2" it is only the start of a longer word, so
            // rest is left whole and the check for a leading move then refuses it.
            if (next == '-' || next == '_' || css_syntax::is_ascii_digit(next) || css_syntax::is_ascii_alpha(next))
                break;
        }
        out.fill_rule_explicit = true;
        out.evenodd = rule == "evenodd";
        rest = css_syntax::trim_unicode_start(rest.substr(7));
        // The comma after the fill rule is optional.
        if (!rest.empty() && rest[0] == ',') rest = css_syntax::trim_unicode_start(rest.substr(1));
        break;
    }
    if (auto quoted = parse_quoted_string_prefix(rest)) {
        // Only white space may follow the closing quote.
        if (!trim_unicode(quoted->second).empty()) return std::nullopt;
        out.data = std::move(quoted->first);
    } else {
        const std::string_view data = trim_unicode(rest);
        if (data.empty()) return std::nullopt;
        out.data = std::string(data);
    }
    // The SVG reader is lenient (data may begin without a move, stray letters are stepped over); path() data must
    // still begin with a move, so a misspelt fill rule before unquoted data does not read as a path.
    const std::string_view data = trim_unicode(out.data);
    // Applies to quoted and bare data alike, and also turns away a quoted string that is empty or
    // blank.
    if (data.empty() || (data[0] != 'M' && data[0] != 'm')) return std::nullopt;
    const auto segments = svg_path::parse_svg_path_data(out.data);
    if (segments.empty()) return std::nullopt;
    for (const svg_path::SvgPathSeg& s : segments) {
        // Path numbers carry no unit; they are read as CSS pixels and stored as points, so M 100
        // 40 becomes a move to 75, 30.
        const auto p = [&](float v) { return pixels_to_pt(v); };
        if (const auto* m = std::get_if<svg_path::MoveTo>(&s)) {
            out.segments.push_back({ShapePathSegment::MoveTo{p(m->x), p(m->y)}});
        } else if (const auto* l = std::get_if<svg_path::LineTo>(&s)) {
            out.segments.push_back({ShapePathSegment::LineTo{p(l->x), p(l->y)}});
        } else if (const auto* c = std::get_if<svg_path::CurveTo>(&s)) {
            out.segments.push_back({ShapePathSegment::CurveTo{p(c->x1), p(c->y1), p(c->x2), p(c->y2), p(c->x), p(c->y)}});
        } else {
            // Whatever is not a move, line or curve is stored as a close, so a new segment type in
            // svg_path needs its own branch above or it will close the path.
            out.segments.push_back({ShapePathSegment::Close{}});
        }
    }
    return out;
}

std::optional<Kind::Xywh> parse_xywh_shape(std::string_view text) {
    const auto args = extract_function_arguments(text, "xywh(");
    if (!args) return std::nullopt;
    const auto split = split_round_clause(split_css_components_unicode(*args));
    // All four values must be written; xywh() does not expand a shorter list as inset() does.
    if (!split || split->first.size() != 4) return std::nullopt;
    const auto v = lengths(split->first);
    if (!v) return std::nullopt;
    return Kind::Xywh{(*v)[0], (*v)[1], (*v)[2], (*v)[3], split->second};
}

// Accepts edges separated by commas or by spaces. The items are collected first in either form,
// after which both follow the same path.
std::optional<Kind::Rect> parse_rect_shape(std::string_view text) {
    const auto args = extract_function_arguments(text, "rect(");
    if (!args) return std::nullopt;
    const auto words = split_css_components_unicode(*args);
    const auto commas = split_top_level_on(*args, ',');
    bool has_round = false;
    // A round clause is recognised as a separate component, and splitting at commas would leave it
    // attached to the last edge. So its presence forces the split at spaces.
    for (std::string_view w : words) has_round = has_round || ascii_iequals(w, "round");
    std::vector<std::string_view> items;
    for (std::string_view i : (!has_round && commas.size() >= 2) ? commas : words) {
        const std::string_view t = trim_unicode(i);
        if (!t.empty()) items.push_back(t);
    }
    const auto split = split_round_clause(items);
    if (!split || split->first.size() != 4) return std::nullopt;
    CssLength v[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string_view item = trim_unicode(split->first[i]);
        if (ascii_iequals(item, "auto")) {
            // auto stays an Auto length here because the edge it stands for depends on the box.
            v[i] = CssLength(CssLength::Auto{});
            continue;
        }
        const auto l = parse_length_or_percentage(item);
        if (!l) return std::nullopt;
        v[i] = *l;
    }
    return Kind::Rect{v[0], v[1], v[2], v[3], split->second};
}

std::optional<BasicShape> parse_basic_shape(std::string_view raw) {
    const std::string_view text = trim_unicode(raw);
    if (text.empty()) return std::nullopt;
    const std::string lower = ascii_lower(text);
    if (lower == "none") return BasicShape{Kind{Kind::None{}}};
    if (lower == "inherit") return BasicShape{Kind{Kind::Inherit{}}};
    // clip-path is not inherited, so unset means the same as initial.
    if (lower == "initial" || lower == "unset") return BasicShape{Kind{Kind::Initial{}}};
    std::optional<ShapeBox> box;
    std::string shape_text;
    // Box keywords are lifted out wherever they stand, so "padding-box circle(10px)" and
    // "circle(10px) padding-box" give the same result. A second box refuses the whole value.
    for (std::string_view component : split_css_components_unicode(text)) {
        if (const auto b = box_keyword(lower_trimmed(component))) {
            if (box) return std::nullopt;
            box = b;
            continue;
        }
        if (!shape_text.empty()) shape_text += ' ';
        shape_text += component;
    }
    const ShapeBox reference = box.value_or(ShapeBox::BorderBox);
    // Only a box was written, so the box itself is the clip shape.
    if (shape_text.empty()) return BasicShape{Kind{Kind::BoxOnly{}}, reference};
    if (const auto url = parse_url_or_none(shape_text))
        return BasicShape{Kind{Kind::Url{std::get<CssGradient::Image>(url->value).source}}, reference};
    const std::string_view shape = trim_unicode(shape_text);
    // Each parser receives the same text, and the reference box is attached here because the shape
    // parsers know nothing of it.
    if (auto v = parse_inset(shape)) return BasicShape{Kind{std::move(*v)}, reference};
    if (auto v = parse_circle(shape)) return BasicShape{Kind{std::move(*v)}, reference};
    if (auto v = parse_ellipse(shape)) return BasicShape{Kind{std::move(*v)}, reference};
    if (auto v = parse_xywh_shape(shape)) return BasicShape{Kind{std::move(*v)}, reference};
    if (auto v = parse_rect_shape(shape)) return BasicShape{Kind{std::move(*v)}, reference};
    if (auto v = parse_polygon_shape(shape)) return BasicShape{Kind{std::move(*v)}, reference};
    if (auto v = parse_path_shape(shape)) return BasicShape{Kind{std::move(*v)}, reference};
    if (auto v = parse_shape_function(shape)) return BasicShape{Kind{Kind::Shape{std::move(*v)}}, reference};
    return std::nullopt;
}

}  // namespace quirewell::style
