/*
 * Writes a filter graph as text and finds the graph behind a filter operation. append_debug goes
 * through the region, the colour flag and the nodes in order; a node gives its primitive's variant
 * index, then its inputs, its parameters and, after an arrow, its result name. The inputs that
 * several primitives have alike are written ahead of the per-type branches, so those branches add
 * only what is particular to each type.
 */
#include <array>
#include <span>
#include <string>
#include <type_traits>

#include "core/debug_text.h"
#include "core/svg_filter_graph.h"

namespace quirewell::core {
namespace {

void put_input(std::string& out, const SvgFilterInput& in) {
    // Indexed by Kind, so the names must keep the enum's order.
    static constexpr const char* kNames[] = {"SourceGraphic", "SourceAlpha", "Previous", "Named"};
    out += kNames[std::size_t(in.kind)];
    if (in.kind == SvgFilterInput::Kind::Named) {
        out += ' ';
        append_debug_str(out, in.name);
    }
}

void put_floats(std::string& out, std::span<const float> values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ' ';
        append_debug_f32(out, values[i]);
    }
}

}  // namespace

void SvgFilterGraph::append_debug(std::string& out) const {
    out += "SvgFilterGraph { region: ";
    put_floats(out, std::array<float, 4>{region.x, region.y, region.width, region.height});
    out += ", linear_rgb: ";
    append_debug_bool(out, linear_rgb);
    out += ", nodes: [";
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i) out += ", ";
        const SvgFilterNode& node = nodes[i];
        // The index tells apart primitives with alike fields: a blur and an offset both write an
        // input and two lengths, but begin with 0 and 1. Reordering the variant's alternatives
        // therefore changes the text.
        out += std::to_string(node.primitive.value.index());
        out += '(';
        std::visit(
            [&](const auto& p) {
                using P = std::decay_t<decltype(p)>;
                // Tests for the member, not the type: Flood and Merge have no `input` and pass by.
                // CompositeIn holds nothing but its two inputs, so it needs no branch below and
                // reads, for example, "5(SourceGraphic Previous)".
                if constexpr (requires { p.input; }) put_input(out, p.input);
                if constexpr (requires { p.input2; }) {
                    out += ' ';
                    put_input(out, p.input2);
                }
                if constexpr (std::is_same_v<P, SvgFilterPrimitive::GaussianBlur>) {
                    // The core:: is needed: inside this class the plain name finds the member
                    // append_debug, which hides the free overloads.
                    out += ' ', core::append_debug(out, p.std_deviation_x), out += ' ', core::append_debug(out, p.std_deviation_y);
                } else if constexpr (std::is_same_v<P, SvgFilterPrimitive::Offset>) {
                    out += ' ', core::append_debug(out, p.dx), out += ' ', core::append_debug(out, p.dy);
                } else if constexpr (std::is_same_v<P, SvgFilterPrimitive::ColorMatrix>) {
                    out += ' ', put_floats(out, p.matrix);
                } else if constexpr (std::is_same_v<P, SvgFilterPrimitive::ComponentTransfer>) {
                    for (const SvgTransferFunction& f : p.functions) {
                        out += " [" + std::to_string(int(f.kind)) + ' ';
                        put_floats(out, f.values);
                        // The number of values varies, so the ";" marks where the five fixed
                        // numbers begin.
                        out += ';';
                        put_floats(out, std::array<float, 5>{f.slope, f.intercept, f.amplitude, f.exponent, f.offset});
                        out += ']';
                    }
                } else if constexpr (std::is_same_v<P, SvgFilterPrimitive::Flood>) {
                    core::append_debug(out, p.color), out += ' ', append_debug_f32(out, p.opacity);
                } else if constexpr (std::is_same_v<P, SvgFilterPrimitive::Morphology>) {
                    out += p.op == MorphologyOperator::Dilate ? " dilate " : " erode ";
                    core::append_debug(out, p.radius_x), out += ' ', core::append_debug(out, p.radius_y);
                } else if constexpr (std::is_same_v<P, SvgFilterPrimitive::DropShadow>) {
                    out += ' ', core::append_debug(out, p.shadow.offset_x), out += ' ', core::append_debug(out, p.shadow.offset_y);
                    out += ' ', core::append_debug(out, p.shadow.blur_radius), out += ' ', core::append_debug(out, p.shadow.color);
                    out += ' ', append_debug_f32(out, p.shadow.opacity);
                } else if constexpr (std::is_same_v<P, SvgFilterPrimitive::Merge>) {
                    for (const SvgFilterInput& in : p.inputs) out += ' ', put_input(out, in);
                } else if constexpr (std::is_same_v<P, SvgFilterPrimitive::Blend>) {
                    out += ' ' + std::to_string(int(p.mode));
                }
            },
            node.primitive.value);
        out += ')';
        // No result writes nothing, while an empty name still writes the arrow, so the two stay
        // distinct.
        if (node.result) out += " -> ", append_debug_str(out, *node.result);
    }
    out += "] }";
}

const SvgFilterGraph* filter_graph_of(const FilterOperation& op) {
    const auto* svg = std::get_if<FilterOperation::Svg>(&op.value);
    // dynamic_cast turns a null program into nullptr too. The pointer is borrowed and valid only
    // while the operation's program lives.
    return svg == nullptr ? nullptr : dynamic_cast<const SvgFilterGraph*>(svg->program.get());
}

}  // namespace quirewell::core
