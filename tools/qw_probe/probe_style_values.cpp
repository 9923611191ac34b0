// Value-type probes: each reads one value per line from standard input (or the file named) and prints one line per
// value, so a test can judge many values in one run.

#include <charconv>
#include <string>
#include <string_view>

#include "probe.h"
#include "style/color.h"
#include "style/css_math.h"
#include "svg_path/path_data.h"

namespace {

namespace probe = quirewell::probe;
namespace style = quirewell::style;

void append_float(std::string& out, float v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

template <typename Fn>
int for_each_line(probe::Args args, std::string_view usage, Fn&& fn) {
    if (args.size() > 1) return probe::fail(usage);
    const auto text = probe::read_text(args.empty() ? "-" : args[0]);
    if (!text) return 1;
    std::string out;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        fn(line, out);
        out += '\n';
    }
    return probe::write_stdout(out) ? 0 : 1;
}

// css-color [FILE]: "r g b a" (shortest round-trip floats) or "none" per value line.
int run_css_color(probe::Args args) {
    return for_each_line(args, "usage: css-color [FILE] (one colour per line)", [](std::string_view line, std::string& out) {
        const auto c = style::parse_css_color(line);
        if (!c) {
            out += "none";
            return;
        }
        append_float(out, c->color.r);
        out += ' ';
        append_float(out, c->color.g);
        out += ' ';
        append_float(out, c->color.b);
        out += ' ';
        append_float(out, c->alpha);
    });
}

// css-math [FILE]: per expression line, "number V" for a plain number, "sum abs percent em rem" for a length sum
// (abs in points), "other" for clamped and typed values, or "none".
int run_css_math(probe::Args args) {
    return for_each_line(args, "usage: css-math [FILE] (one expression per line)", [](std::string_view line,
                                                                                       std::string& out) {
        const auto v = style::parse_math_text(line);
        if (!v) {
            out += "none";
            return;
        }
        if (const auto* n = std::get_if<style::MathNumber>(&*v)) {
            out += "number ";
            append_float(out, n->value);
        } else if (const auto* s = std::get_if<style::MathLengthSum>(&*v)) {
            out += "sum";
            for (float c : {s->abs, s->percent, s->em, s->rem}) {
                out += ' ';
                append_float(out, c);
            }
        } else {
            out += "other";
        }
    });
}

// svg-path-data [FILE]: per path line, its segments separated by ";": "M x y", "L x y", "C x1 y1 x2 y2 x y", "Z".
int run_svg_path_data(probe::Args args) {
    return for_each_line(args, "usage: svg-path-data [FILE] (one path per line)", [](std::string_view line,
                                                                                     std::string& out) {
        bool first = true;
        for (const auto& s : quirewell::svg_path::parse_svg_path_data(line)) {
            if (!first) out += ';';
            first = false;
            std::vector<float> v;
            if (const auto* m = std::get_if<quirewell::svg_path::MoveTo>(&s)) {
                out += 'M';
                v = {m->x, m->y};
            } else if (const auto* l = std::get_if<quirewell::svg_path::LineTo>(&s)) {
                out += 'L';
                v = {l->x, l->y};
            } else if (const auto* c = std::get_if<quirewell::svg_path::CurveTo>(&s)) {
                out += 'C';
                v = {c->x1, c->y1, c->x2, c->y2, c->x, c->y};
            } else {
                out += 'Z';
            }
            for (float x : v) {
                out += ' ';
                append_float(out, x);
            }
        }
    });
}

}  // namespace

QW_PROBE_COMMAND("svg-path-data", "svg-path-data [FILE]: one SVG path per line in, its segments per line out",
                 run_svg_path_data);
QW_PROBE_COMMAND("css-math", "css-math [FILE]: one math expression per line in, its value per line out",
                 run_css_math);
QW_PROBE_COMMAND("css-color", "css-color [FILE]: one colour per line in, \"r g b a\" or \"none\" per line out",
                 run_css_color);
