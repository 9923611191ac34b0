// Box painting units for the model tests: dash fitting, corner lengths, double-line insets, 3D tones, colour
// filters and rounded-box paths, driven line by line so that pytest can compare many generated cases with an
// exact model of their single-precision and thousandths arithmetic.

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/canvas.h"
#include "paint/border_paint.h"
#include "paint/colour_filter.h"
#include "paint/rounded_path.h"
#include "probe.h"

namespace {

namespace core = quirewell::core;
namespace paint = quirewell::paint;
using core::Pt;
using Words = std::vector<std::string_view>;

bool read_int64(std::string_view w, std::int64_t& out) {
    const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), out);
    return ec == std::errc() && end == w.data() + w.size();
}

bool read_float(std::string_view w, float& out) {
    const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), out);
    return ec == std::errc() && end == w.data() + w.size();
}

// Lengths in thousandths of a point.
bool read_pts(const Words& w, std::size_t from, std::size_t count, std::vector<Pt>& out) {
    if (w.size() < from + count) return false;
    for (std::size_t i = 0; i < count; ++i) {
        std::int64_t m = 0;
        if (!read_int64(w[from + i], m)) return false;
        out.push_back(core::pt_from_milli(m));
    }
    return true;
}

// A float as the shortest text that reads back to it.
std::string f32(float v) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, result.ptr);
}

// "L a b" -> gap
std::string fit_line(const Words& w) {
    std::vector<Pt> v;
    if (w.size() != 3 || !read_pts(w, 0, 3, v)) return "error";
    return std::to_string(paint::fit_dash_gap(v[0], v[1], v[2]).thousandths());
}

// "rx ry" -> length
std::string corner_line(const Words& w) {
    std::vector<Pt> v;
    if (w.size() != 2 || !read_pts(w, 0, 2, v)) return "error";
    return f32(paint::quarter_ellipse_length(v[0], v[1]));
}

// "width factor" -> inset
std::string inset_line(const Words& w) {
    std::vector<Pt> v;
    float factor = 0;
    if (w.size() != 2 || !read_pts(w, 0, 1, v) || !read_float(w[1], factor)) return "error";
    return std::to_string(paint::double_line_insets({v[0], v[0], v[0], v[0]}, factor).top.thousandths());
}

// "r g b" -> Groove's first and second tones
std::string shade_line(const Words& w) {
    float c[3];
    if (w.size() != 3) return "error";
    for (int i = 0; i < 3; ++i)
        if (!read_float(w[std::size_t(i)], c[i])) return "error";
    const paint::BorderShades s = paint::shade_border_color(paint::BorderStyle::Groove, {c[0], c[1], c[2]});
    return f32(s.first.r) + " " + f32(s.first.g) + " " + f32(s.first.b) + " " + f32(s.second.r) + " " +
           f32(s.second.g) + " " + f32(s.second.b);
}

// "saturate brightness contrast invert sepia hue r g b" -> filtered colour
std::string filter_line(const Words& w) {
    float v[9];
    if (w.size() != 9) return "error";
    for (int i = 0; i < 9; ++i)
        if (!read_float(w[std::size_t(i)], v[i])) return "error";
    core::PaintFilterSpec f;
    f.saturate = v[0];
    f.brightness = v[1];
    f.contrast = v[2];
    f.invert = v[3];
    f.sepia = v[4];
    f.hue_rotate = v[5];
    const core::Color c = paint::apply_filter_to_color(&f, {v[6], v[7], v[8]});
    return f32(c.r) + " " + f32(c.g) + " " + f32(c.b);
}

// "plain|fine x y w h r0 .. r7" -> every coordinate of the path in thousandths, commands as M L C Z
std::string path_line(const Words& w) {
    std::vector<Pt> v;
    if (w.size() != 13 || !read_pts(w, 1, 12, v)) return "error";
    const paint::CornerRadii r{v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]};
    core::Canvas canvas(Pt::from_int(100), Pt::from_int(100));
    paint::build_rounded_box_path(canvas, v[0], v[1], v[2], v[3], r,
                               w[0] == "fine" ? paint::CornerForm::Fine : paint::CornerForm::Plain);
    std::string out;
    auto add = [&out](Pt p) { out += " " + std::to_string(p.thousandths()); };
    for (const core::DrawCommand& c : canvas.commands()) {
        if (const auto* m = c.get_if<core::cmd::MoveTo>()) {
            out += " M";
            add(m->x);
            add(m->y);
        } else if (const auto* l = c.get_if<core::cmd::LineTo>()) {
            out += " L";
            add(l->x);
            add(l->y);
        } else if (const auto* k = c.get_if<core::cmd::CurveTo>()) {
            out += " C";
            for (Pt p : {k->x1, k->y1, k->x2, k->y2, k->x, k->y}) add(p);
        } else {
            out += " Z";
        }
    }
    return out.substr(1);
}

int run_fit(quirewell::probe::Args a) { return quirewell::probe::map_lines(a, fit_line); }
int run_corner(quirewell::probe::Args a) { return quirewell::probe::map_lines(a, corner_line); }
int run_inset(quirewell::probe::Args a) { return quirewell::probe::map_lines(a, inset_line); }
int run_shade(quirewell::probe::Args a) { return quirewell::probe::map_lines(a, shade_line); }
int run_filter(quirewell::probe::Args a) { return quirewell::probe::map_lines(a, filter_line); }
int run_path(quirewell::probe::Args a) { return quirewell::probe::map_lines(a, path_line); }

}  // namespace

QW_PROBE_COMMAND("box-fit-dash", "box-fit-dash [FILE|-]   lines 'L dash gap' (thousandths) -> gap", run_fit);
QW_PROBE_COMMAND("box-corner-length", "box-corner-length [FILE|-]   lines 'rx ry' (thousandths) -> float", run_corner);
QW_PROBE_COMMAND("box-double-inset", "box-double-inset [FILE|-]   lines 'width factor' -> inset", run_inset);
QW_PROBE_COMMAND("box-shade", "box-shade [FILE|-]   lines 'r g b' -> groove's two tones", run_shade);
QW_PROBE_COMMAND("box-filter", "box-filter [FILE|-]   lines 's k c i p h r g b' -> filtered colour", run_filter);
QW_PROBE_COMMAND("box-path", "box-path [FILE|-]   lines 'plain|fine x y w h r0..r7' -> path", run_path);
