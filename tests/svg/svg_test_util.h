#pragma once

// Helpers of the SVG compiler tests: compile a source, pick nodes, print paths compactly.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/pt.h"
#include "svg/svg_compile.h"

namespace quirewell::svg::testing {

inline SvgNodes compile(std::string_view source, float width = 100, float height = 100) {
    return parse_svg_document(source, core::pt_from_f32(width), core::pt_from_f32(height), nullptr);
}

// "<svg ...>" + body + "</svg>" with a 100 x 100 user space mapped 1:1 onto a 100 x 100 drawing.
inline std::string doc(std::string_view body) {
    return "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>" + std::string(body) + "</svg>";
}

inline std::string seg_text(const std::vector<SvgPathSeg>& segs) {
    std::string out;
    char buf[48];
    const auto add = [&](float v) {
        std::snprintf(buf, sizeof buf, " %g", double(v));
        out += buf;
    };
    for (const SvgPathSeg& s : segs) {
        if (!out.empty()) out += ';';
        if (const auto* m = std::get_if<svg_path::MoveTo>(&s)) {
            out += 'M', add(m->x), add(m->y);
        } else if (const auto* l = std::get_if<svg_path::LineTo>(&s)) {
            out += 'L', add(l->x), add(l->y);
        } else if (const auto* c = std::get_if<svg_path::CurveTo>(&s)) {
            out += 'C';
            for (float v : {c->x1, c->y1, c->x2, c->y2, c->x, c->y}) add(v);
        } else {
            out += 'Z';
        }
    }
    return out;
}

template <typename T>
const T* as(const SvgNode& node) {
    return std::get_if<T>(&node.value);
}

// The node kinds of a list, groups opened: "path", "group[path,text]".
inline std::string shape_of(const SvgNodes& nodes) {
    std::string out;
    for (const SvgNode& n : nodes) {
        if (!out.empty()) out += ',';
        if (as<CompiledPath>(n)) out += "path";
        if (as<CompiledImage>(n)) out += "image";
        if (as<CompiledText>(n)) out += "text";
        if (const auto* g = as<CompiledGroup>(n)) out += "group[" + shape_of(g->items) + "]";
    }
    return out;
}

// Every node of the tree, depth first.
inline void flatten(const SvgNodes& nodes, std::vector<const SvgNode*>& out) {
    for (const SvgNode& n : nodes) {
        out.push_back(&n);
        if (const auto* g = as<CompiledGroup>(n)) flatten(g->items, out);
    }
}

inline std::size_t count_nodes(const SvgNodes& nodes) {
    std::vector<const SvgNode*> all;
    flatten(nodes, all);
    return all.size();
}

}  // namespace quirewell::svg::testing
