// The SVG compiler and its readers, for tests against outside models:
//   svg-compile FILE [WIDTH HEIGHT]   the compiled document (load_svg_image) as one JSON object
//   svg-read [FILE]                   one "reader text" per line in, the reader's result per line out

#include <charconv>
#include <cmath>
#include <string>

#include "core/pt.h"
#include "core/stable_hash.h"
#include "probe.h"
#include "svg/svg_bounds.h"
#include "svg/svg_compile.h"
#include "svg/svg_paint.h"
#include "svg/svg_style_resolve.h"
#include "svg/svg_viewport.h"
#include "svg_path/path_data.h"
#include "svg_path/svg_numbers.h"

namespace {

namespace svg = quirewell::svg;
namespace sp = quirewell::svg_path;
namespace core = quirewell::core;

// Shortest text that reads back to the same float; NaN and infinities in the forms Python's json accepts.
void num(std::string& out, float v) {
    // std::to_chars would spell these values "nan" and "inf", so both cases are handled before it
    // is reached. The readers of svg-read print through the same function and so show the same
    // spellings.
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        out += v > 0 ? "Infinity" : "-Infinity";
        return;
    }
    // The shortest form of a float takes far fewer than 64 characters, so r.ec need not be
    // consulted. Whole values get no decimal point: 100 is written as "100" and 0.1f as "0.1".
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Writes a quoted JSON string. Only the quote, the backslash and bytes below 0x20 are escaped;
// bytes from 0x80 up pass through unchanged, so the output is valid UTF-8 only when the input is.
void str(std::string& out, std::string_view s) {
    out.push_back('"');
    for (const char c : s) {
        // Where char is signed, a byte such as 0xC3 is negative and would pass the "below 0x20"
        // test; the cast keeps the bytes of multi-byte characters out of the escape branch.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (u < 0x20) {
            char buf[8];
            const char* hex = "0123456789abcdef";
            buf[0] = '\\', buf[1] = 'u', buf[2] = '0', buf[3] = '0', buf[4] = hex[u >> 4], buf[5] = hex[u & 15];
            out.append(buf, 6);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

// Writes a flat array whose entries are known by position alone, so the order at each call is part
// of the output format that tests read.
void floats(std::string& out, std::initializer_list<float> values) {
    out.push_back('[');
    bool first = true;
    for (float v : values) {
        if (!first) out.push_back(',');
        first = false;
        num(out, v);
    }
    out.push_back(']');
}

// No colour is written as null, which keeps it apart from black, [0,0,0]. Alpha is not part of
// this form; the callers write opacity as a member of its own.
void color(std::string& out, const std::optional<core::Color>& c) {
    if (!c) {
        out += "null";
        return;
    }
    floats(out, {c->r, c->g, c->b});
}

// Each segment becomes an array led by its letter, and an empty list becomes []. Whatever is not a
// move, line or curve falls through to "Z", so a new segment type would need its own branch before
// the last one.
void segs(std::string& out, const std::vector<sp::SvgPathSeg>& list) {
    out.push_back('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out.push_back(',');
        const sp::SvgPathSeg& s = list[i];
        if (const auto* m = std::get_if<sp::MoveTo>(&s)) {
            out += "[\"M\",";
            num(out, m->x), out += ",", num(out, m->y), out += "]";
        } else if (const auto* l = std::get_if<sp::LineTo>(&s)) {
            out += "[\"L\",";
            num(out, l->x), out += ",", num(out, l->y), out += "]";
        } else if (const auto* c = std::get_if<sp::CurveTo>(&s)) {
            out += "[\"C\"";
            // Assignment binds tighter than the comma operator, so each turn appends a separator
            // and then a number. The control points come before the end point, which gives
            // ["C",x1,y1,x2,y2,x,y].
            for (float v : {c->x1, c->y1, c->x2, c->y2, c->x, c->y}) out += ",", num(out, v);
            out += "]";
        } else {
            out += "[\"Z\"]";
        }
    }
    out.push_back(']');
}

// Six numbers in the order a to f, the same order in which the "transform" and "aspect" readers of
// read_one print a matrix.
void matrix(std::string& out, const core::Matrix& m) { floats(out, {m.a, m.b, m.c, m.d, m.e, m.f}); }

// Each stop is [offset,r,g,b,alpha]; unlike in color(), alpha travels with the colour here.
void stops(std::string& out, const std::vector<core::ShadingStop>& list) {
    out.push_back('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out.push_back(',');
        floats(out, {list[i].offset, list[i].color.r, list[i].color.g, list[i].color.b, list[i].alpha});
    }
    out.push_back(']');
}

// Writes members only, without the enclosing braces and without a comma at either end. The caller
// must have opened the object and written the separator first, as node_json does for a path.
void style_json(std::string& out, const quirewell::xml::SvgStyle& s) {
    out += "\"fill\":", color(out, s.fill.color);
    out += ",\"fill_ref\":";
    // Both arms of the conditional must have the same type; str returns void, so the append is
    // cast to void to match. Colour and reference are written independently, so a paint that holds
    // both shows both.
    s.fill.gradient_id ? str(out, *s.fill.gradient_id) : void(out += "null");
    out += ",\"stroke\":", color(out, s.stroke.color);
    out += ",\"stroke_ref\":";
    s.stroke.gradient_id ? str(out, *s.stroke.gradient_id) : void(out += "null");
    out += ",\"stroke_width\":", num(out, s.stroke_width);
    out += ",\"line_cap\":" + std::to_string(s.line_cap) + ",\"line_join\":" + std::to_string(s.line_join);
    out += ",\"miter_limit\":", num(out, s.miter_limit);
    out += ",\"dash\":[";
    for (std::size_t i = 0; i < s.dash_pattern.size(); ++i) {
        if (i) out += ",";
        num(out, s.dash_pattern[i]);
    }
    out += "],\"dash_offset\":", num(out, s.dash_offset);
    out += std::string(",\"evenodd\":") + (s.fill_rule_evenodd ? "true" : "false");
    out += ",\"fill_opacity\":", num(out, s.fill_opacity);
    out += ",\"stroke_opacity\":", num(out, s.stroke_opacity);
    out += ",\"shading\":";
    // The coordinate order differs by kind: x0 y0 x1 y1 for axial, x0 y0 r0 x1 y1 r1 for radial.
    // Any other kind is reported as conic by name alone, so its geometry and stops cannot be
    // compared through this output.
    if (!s.fill_shading) {
        out += "null";
    } else if (const auto* a = std::get_if<core::Shading::Axial>(&s.fill_shading->value)) {
        out += "{\"kind\":\"axial\",\"coords\":", floats(out, {a->x0, a->y0, a->x1, a->y1});
        out += ",\"stops\":", stops(out, a->stops), out += "}";
    } else if (const auto* r = std::get_if<core::Shading::Radial>(&s.fill_shading->value)) {
        out += "{\"kind\":\"radial\",\"coords\":", floats(out, {r->x0, r->y0, r->r0, r->x1, r->y1, r->r1});
        out += ",\"stops\":", stops(out, r->stops), out += "}";
    } else {
        out += "{\"kind\":\"conic\"}";
    }
}

// Declared ahead because groups contain node lists: node_json and nodes_json call each other, one
// level of recursion for each nested group.
void nodes_json(std::string& out, const svg::SvgNodes& nodes);

// Writes one object whose "kind" tells the reader which other members to expect. Optional parts
// are written as null instead of being left out, so each kind has a fixed set of members.
void node_json(std::string& out, const svg::SvgNode& node) {
    if (const auto* p = std::get_if<svg::CompiledPath>(&node.value)) {
        out += "{\"kind\":\"path\",\"segs\":", segs(out, p->segs), out += ",";
        style_json(out, p->style);
        out += ",\"clip\":";
        // A clip without segments gives an object with "segs":[], while no clip gives null; the
        // two stay distinguishable.
        if (p->clip) {
            out += "{\"segs\":", segs(out, p->clip->segs);
            out += std::string(",\"evenodd\":") + (p->clip->evenodd ? "true" : "false") + "}";
        } else {
            out += "null";
        }
        out += "}";
    } else if (const auto* i = std::get_if<svg::CompiledImage>(&node.value)) {
        out += "{\"kind\":\"image\",\"rect\":", floats(out, {i->x, i->y, i->width, i->height});
        out += ",\"source\":", str(out, i->source);
        out += ",\"opacity\":", num(out, i->opacity);
        out += ",\"transform\":";
        i->transform ? matrix(out, *i->transform) : void(out += "null");
        out += "}";
    } else if (const auto* t = std::get_if<svg::CompiledText>(&node.value)) {
        out += "{\"kind\":\"text\",\"x\":", num(out, t->x), out += ",\"y\":", num(out, t->y);
        out += ",\"text\":", str(out, t->text), out += ",\"font_name\":", str(out, t->font_name);
        out += ",\"font_size\":", num(out, t->font_size), out += ",\"advance\":", num(out, t->advance_width);
        out += std::string(",\"synthetic_bold\":") + (t->synthetic_bold ? "true" : "false");
        out += ",\"italic_shear\":", num(out, t->italic_shear), out += ",\"fill\":", color(out, t->fill);
        out += ",\"opacity\":", num(out, t->opacity), out += ",\"transform\":", matrix(out, t->transform), out += "}";
    } else {
        // The group is the last alternative and is fetched without a test. If the variant gained
        // another type, std::get would throw std::bad_variant_access here until a branch was added
        // above.
        const auto& g = std::get<svg::CompiledGroup>(node.value);
        out += "{\"kind\":\"group\",\"items\":", nodes_json(out, g.items), out += ",\"filter\":";
        if (g.filter) {
            const core::PaintFilterSpec& f = *g.filter;
            // The blur radius and the shadow lengths are held as core lengths and need pt_to_f32;
            // saturate and hue_rotate are written without conversion.
            out += "{\"blur\":", num(out, core::pt_to_f32(f.blur_radius));
            out += ",\"saturate\":", num(out, f.saturate), out += ",\"hue_rotate\":", num(out, f.hue_rotate);
            out += ",\"shadows\":[";
            for (std::size_t k = 0; k < f.drop_shadows.size(); ++k) {
                const auto& s = f.drop_shadows[k];
                if (k) out += ",";
                // Seven numbers for each shadow: x offset, y offset, blur radius, red, green,
                // blue, opacity.
                floats(out, {core::pt_to_f32(s.offset_x), core::pt_to_f32(s.offset_y), core::pt_to_f32(s.blur_radius),
                             s.color.r, s.color.g, s.color.b, s.opacity});
            }
            out += "]}";
        } else {
            out += "null";
        }
        out += ",\"mask\":";
        if (g.mask) {
            out += "{\"segs\":", segs(out, g.mask->segs);
            out += std::string(",\"evenodd\":") + (g.mask->evenodd ? "true" : "false");
            out += std::string(",\"paints_anything\":") + (g.mask->paints_anything ? "true" : "false") + "}";
        } else {
            out += "null";
        }
        out += ",\"source_id\":";
        g.source_id ? str(out, *g.source_id) : void(out += "null");
        out += "}";
    }
}

// The nodes keep their order in the list, and an empty list gives [].
void nodes_json(std::string& out, const svg::SvgNodes& nodes) {
    out.push_back('[');
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i) out.push_back(',');
        node_json(out, nodes[i]);
    }
    out.push_back(']');
}

int run_svg_compile(quirewell::probe::Args args) {
    if (args.empty()) return quirewell::probe::fail("usage: svg-compile FILE [WIDTH HEIGHT]");
    auto text = quirewell::probe::read_text(args[0]);
    if (!text) return 1;
    float w = 100, h = 100;
    // The size is taken only when both WIDTH and HEIGHT are given; otherwise 100 by 100 stands. If
    // either one cannot be read the command fails, so a default is never mixed with a given value.
    if (args.size() >= 3) {
        auto pw = sp::parse_svg_number(args[1]), ph = sp::parse_svg_number(args[2]);
        if (!pw || !ph) return quirewell::probe::fail("WIDTH and HEIGHT must be numbers");
        w = *pw, h = *ph;
    }
    // The fallback is switched off for this call. Whether the source would need it is asked
    // separately of the text, for the "needs_raster_fallback" member at the end.
    const auto prepared = svg::load_svg_image(*text, core::pt_from_f32(w), core::pt_from_f32(h), nullptr,
                                              svg::RasterFallback::Off);
    std::string out = "{\"nodes\":";
    nodes_json(out, prepared->nodes);
    // The hash is quoted because bare hexadecimal digits are not a JSON number.
    out += ",\"text_hash\":\"" + core::hex16(prepared->text_hash) + "\",\"fragments\":[";
    for (std::size_t i = 0; i < prepared->fragments.size(); ++i) {
        const auto& f = prepared->fragments[i];
        if (i) out += ",";
        out += "{\"box\":", floats(out, {core::pt_to_f32(f.x), core::pt_to_f32(f.y), core::pt_to_f32(f.width),
                                         core::pt_to_f32(f.height)});
        out += ",\"source_id\":", str(out, f.source_id), out += "}";
    }
    out += std::string("],\"needs_raster_fallback\":") + (svg::svg_needs_raster_fallback(*text) ? "true" : "false");
    out += "}\n";
    return quirewell::probe::write_stdout(out) ? 0 : 1;
}

// A missing value prints "none", so it cannot be mistaken for a value of 0.
std::string opt(std::optional<float> v) {
    if (!v) return "none";
    std::string s;
    num(s, *v);
    return s;
}

// Values are separated by single spaces. An empty vector gives an empty string, so a list reader
// that finds nothing prints a blank line.
std::string list(const std::vector<float>& v) {
    std::string s;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) s += ' ';
        num(s, v[i]);
    }
    return s;
}

// One reader per line: the first word names it, the rest of the line (after one space) is its text.
std::string read_one(std::string_view line) {
    const std::size_t space = line.find(' ');
    const std::string_view reader = line.substr(0, space);
    // A line without a space still reaches its reader, with an empty text. Just one space is
    // dropped: after "number  5" with two spaces the reader gets " 5".
    const std::string_view text = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    if (reader == "number") return opt(sp::parse_svg_number(text));
    if (reader == "length") return opt(sp::parse_svg_length(text));
    if (reader == "first-length") return opt(sp::first_svg_length(text));
    if (reader == "opacity") return opt(sp::parse_svg_opacity(text));
    if (reader == "number-list") return list(sp::parse_svg_number_list(text));
    if (reader == "length-list") return list(sp::parse_svg_length_list(text));
    // Text that is not a number is quantized as 0 here, where the "number" reader would print
    // "none".
    if (reader == "quantize") return opt(sp::quantize_svg_coordinate(sp::parse_svg_number(text).value_or(0)));
    if (reader == "viewbox") {
        const auto vb = sp::parse_view_box(text);
        return vb ? list({vb->min_x, vb->min_y, vb->width, vb->height}) : "none";
    }
    if (reader == "transform") {
        const core::Matrix m = sp::parse_svg_transform(text);
        return list({m.a, m.b, m.c, m.d, m.e, m.f});
    }
    if (reader == "scan") {  // every number scan_path_number finds, "none" where it finds none and steps on
        std::string out;
        std::size_t cursor = 0;
        while (cursor < text.size()) {
            const std::size_t before = cursor;
            const auto v = sp::scan_path_number(text, cursor);
            if (!out.empty()) out += ' ';
            out += opt(v);
            // scan_path_number moves the cursor itself. When it leaves it in place, this step
            // passes over one character; without it the loop would never end. The test is on the
            // cursor, not on whether a value came back.
            if (cursor == before) ++cursor;
        }
        return out;
    }
    if (reader == "arc") {  // large sweep x0 y0 rx ry angle x1 y1: the segments, "L x y" or "C x1 .. y" each
        const std::vector<float> v = sp::parse_svg_number_list(text);
        // The count guards the indexing below. As an example, "0 1 0 0 5 5 0 10 0" means large
        // off, sweep on, start (0,0), radii 5 and 5, angle 0, end (10,0); any nonzero flag counts
        // as on.
        if (v.size() != 9) return "error: arc takes 9 numbers";
        const auto out = sp::arc_to_cubics(v[0] != 0, v[1] != 0, {v[2], v[3]}, v[4], v[5], v[6], {v[7], v[8]});
        std::string s;
        for (const auto& seg : out) {
            if (!s.empty()) s += ';';
            if (const auto* l = std::get_if<sp::LineTo>(&seg)) {
                s += "L " + list({l->x, l->y});
            } else if (const auto* c = std::get_if<sp::CurveTo>(&seg)) {
                s += "C " + list({c->x1, c->y1, c->x2, c->y2, c->x, c->y});
            }
        }
        return s;
    }
    if (reader == "color") {
        const auto c = svg::parse_svg_color(text);
        return c ? list({c->r, c->g, c->b}) : "none";
    }
    if (reader == "paint") {
        quirewell::xml::Paint paint{core::Color{0.25f, 0.25f, 0.25f}, std::nullopt};  // a marker value to see changes
        // The paint is printed whether or not the text was recognised, so a result of
        // "unrecognised color 0.25 0.25 0.25 ref none" shows that the marker was left as it was.
        const auto alpha = svg::parse_svg_paint(text, paint);
        std::string s = alpha ? "alpha " + opt(*alpha) : std::string("unrecognised");
        s += paint.color ? " color " + list({paint.color->r, paint.color->g, paint.color->b}) : " color none";
        s += paint.gradient_id ? " ref " + *paint.gradient_id : " ref none";
        return s;
    }
    if (reader == "url") {
        const auto id = svg::parse_url_reference(text);
        return id ? "id " + *id : "none";
    }
    if (reader == "font-size") {  // PARENT VALUE
        const std::size_t sp2 = text.find(' ');
        // The first word is the parent size, with 16 standing in when it cannot be read. "20
        // 1.5em" is split into parent 20 and value "1.5em"; with no second word the value is
        // empty.
        const auto parent = sp::parse_svg_number(text.substr(0, sp2)).value_or(16);
        return opt(svg::parse_svg_font_size(sp2 == std::string_view::npos ? "" : text.substr(sp2 + 1), parent));
    }
    if (reader == "aspect") {  // MINX MINY W H TW TH [VALUE...]
        const std::vector<std::string_view> words = quirewell::probe::split_words(text);
        if (words.size() < 6) return "error: aspect takes a view box and a size";
        float v[6];
        // The first four numbers are the view box and the last two the target size; an unreadable
        // word counts as 0 instead of ending the line with an error.
        for (int i = 0; i < 6; ++i) v[i] = sp::parse_svg_number(words[std::size_t(i)]).value_or(0);
        // The value is the rest of the line after the sixth word (words are views into the line).
        std::optional<std::string_view> value;
        // Taking the rest of the line keeps a value of several words whole. In "0 0 10 10 100 50
        // xMidYMid slice" the seventh word starts at offset 17, so value is "xMidYMid slice". With
        // six words it stays nullopt, which is distinct from an empty value.
        if (words.size() > 6) value = text.substr(std::size_t(words[6].data() - text.data()));
        const core::Matrix m = svg::parse_preserve_aspect_ratio(sp::SvgViewBox{v[0], v[1], v[2], v[3]}, v[4], v[5], value);
        return list({m.a, m.b, m.c, m.d, m.e, m.f});
    }
    // Errors from read_one are ordinary result lines: the run goes on with the next line and the
    // exit status does not change.
    return "error: unknown reader";
}

int run_svg_read(quirewell::probe::Args args) {
    auto text = quirewell::probe::read_text(args.empty() ? "-" : args[0]);
    if (!text) return 1;
    std::string out;
    std::string_view rest = *text;
    // Each input line yields one output line, so results can be matched by position. A blank line
    // in between yields the "unknown reader" text, and a newline at the very end does not start
    // another line.
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        out += read_one(line);
        out += '\n';
        // The last line may lack a newline. Without this exit, npos + 1 would wrap to 0, nothing
        // would be removed from rest and the loop would repeat the line forever.
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    return quirewell::probe::write_stdout(out) ? 0 : 1;
}

}  // namespace

// The run functions sit in an unnamed namespace, so they can be named only within this source; the
// registrations therefore have to stand here.
QW_PROBE_COMMAND("svg-compile", "svg-compile FILE [WIDTH HEIGHT]: the compiled SVG document as JSON", run_svg_compile);
QW_PROBE_COMMAND("svg-read", "svg-read [FILE]: one \"reader text\" per line in, the SVG reader's result per line out",
                 run_svg_read);
