/*
 * Turns SVG geometry into canvas terms in three independent steps that share no state. A view box
 * and its aspect-ratio text become a matrix, a node's matrix is concatenated on the canvas around
 * the page height, and compiled segments are replayed as path commands. Matrix work stays in
 * floats and is converted to Pt on the way into the canvas.
 */
#include "svg/svg_viewport.h"

#include <cmath>
#include <string>

#include "core/canvas.h"
#include "svg/svg_xml.h"

namespace quirewell::svg {
namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

core::Matrix parse_preserve_aspect_ratio(const std::optional<svg_path::SvgViewBox>& view_box, float width,
                                         float height, std::optional<std::string_view> value) {
    if (!view_box) return core::Matrix::identity();
    const svg_path::SvgViewBox& vb = *view_box;
    // A zero, negative or NaN view box side fails the test and scales by 1, so nothing is divided
    // by zero.
    const float sx = vb.width > 0.0f ? width / vb.width : 1.0f;
    const float sy = vb.height > 0.0f ? height / vb.height : 1.0f;
    const std::string_view text = value ? *value : std::string_view("xMidYMid meet");
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_ascii_space(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_ascii_space(text[i])) ++i;
        if (i > start) {
            const std::string_view token = text.substr(start, i - start);
            if (token != "defer") tokens.push_back(token);
        }
    }
    const std::string_view align = tokens.empty() ? std::string_view("xMidYMid") : tokens[0];
    if (svg_equals_ignore_case(align, "none")) {
        return core::Matrix{sx, 0, 0, sy, -vb.min_x * sx, -vb.min_y * sy};
    }
    const bool slice = tokens.size() >= 2 && svg_equals_ignore_case(tokens[1], "slice");
    float s = slice ? (sx > sy ? sx : sy) : (sx < sy ? sx : sy);
    // A NaN on either side makes the comparison false and selects sy, so it is a NaN sy that needs
    // replacing here.
    if (std::isnan(s)) s = sx;
    float ax = 0.5f, ay = 0.5f;
    // The length test keeps size() - 4 from wrapping below zero. An axis whose keyword is not
    // recognised stays centred at 0.5.
    if (align.size() >= 4) {
        if (align.substr(0, 4) == "xMin") ax = 0.0f;
        if (align.substr(0, 4) == "xMax") ax = 1.0f;
        if (align.substr(align.size() - 4) == "YMin") ay = 0.0f;
        if (align.substr(align.size() - 4) == "YMax") ay = 1.0f;
    }
    // The spare space, negative under slice, is shared out by ax and ay. View box 0 0 100 50 in
    // 200 x 200 has sx 2 and sy 4: meet takes 2 and shifts y by 0.5 * (200 - 100) = 50, slice
    // takes 4 and shifts x by 0.5 * (200 - 400) = -100.
    return core::Matrix{s, 0, 0, s, ax * (width - vb.width * s) - vb.min_x * s,
                        ay * (height - vb.height * s) - vb.min_y * s};
}

void svg_viewport_transform(core::Canvas& canvas, const core::Matrix& m, core::Pt origin_x, core::Pt origin_y) {
    const float p = core::pt_to_f32(canvas.page_size().height);
    const float ox = core::pt_to_f32(origin_x);
    const float oy = core::pt_to_f32(origin_y);
    // These are the e and f of the three matrices multiplied out. With an identity `m` the page
    // height cancels and only the origin is left.
    const float tx = m.c * p + (m.e + ox);
    const float ty = (m.f + oy) - (1.0f - m.d) * p;
    canvas.concat_matrix(m.a, m.b, m.c, m.d, core::pt_from_f32(tx), core::pt_from_f32(ty));
}

void emit_svg_path(core::Canvas& canvas, const std::vector<svg_path::SvgPathSeg>& segs, core::Pt origin_x,
                   core::Pt origin_y) {
    const auto x = [&](float v) { return core::pt_add(core::pt_from_f32(v), origin_x); };
    const auto y = [&](float v) { return core::pt_add(core::pt_from_f32(v), origin_y); };
    for (const svg_path::SvgPathSeg& seg : segs) {
        if (const auto* m = std::get_if<svg_path::MoveTo>(&seg)) {
            canvas.move_to(x(m->x), y(m->y));
        } else if (const auto* l = std::get_if<svg_path::LineTo>(&seg)) {
            canvas.line_to(x(l->x), y(l->y));
        } else if (const auto* c = std::get_if<svg_path::CurveTo>(&seg)) {
            canvas.curve_to(x(c->x1), y(c->y1), x(c->x2), y(c->y2), x(c->x), y(c->y));
        } else {
            canvas.close_path();
        }
    }
}

}  // namespace quirewell::svg
