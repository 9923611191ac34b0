#pragma once

// A compiled SVG filter as a plain record: its primitives in order, the region its output is cut to (fractions of
// the painted content's box) and whether it works on linear-light RGB. The rasteriser runs it on the pixels of a
// filtered form; drawing commands carry it shared and never changed, as the Svg filter operation's program.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/paint_records.h"

namespace quirewell::core {

// Where an SVG filter primitive reads its image: the filtered painting, its alpha alone, the output of the node
// before (the painting for the first node), or a result stored under a name (transparent when none is).
struct SvgFilterInput {
    enum class Kind : std::uint8_t { SourceGraphic, SourceAlpha, Previous, Named };
    Kind kind = Kind::Previous;
    std::string name;  // for Named
    friend bool operator==(const SvgFilterInput&, const SvgFilterInput&) = default;
};

// One feFuncR/G/B/A function of a component transfer.
struct SvgTransferFunction {
    enum class Kind : std::uint8_t { Identity, Table, Discrete, Linear, Gamma };
    Kind kind = Kind::Identity;
    std::vector<float> values;  // Table and Discrete
    float slope = 1.0f, intercept = 0.0f;
    float amplitude = 1.0f, exponent = 1.0f, offset = 0.0f;
    friend bool operator==(const SvgTransferFunction&, const SvgTransferFunction&) = default;
};

enum class MorphologyOperator : std::uint8_t { Erode, Dilate };

// One filter primitive; lengths in points.
struct SvgFilterPrimitive {
    struct GaussianBlur {
        SvgFilterInput input;
        Pt std_deviation_x, std_deviation_y;
        friend bool operator==(const GaussianBlur&, const GaussianBlur&) = default;
    };
    struct Offset {
        SvgFilterInput input;
        Pt dx, dy;
        friend bool operator==(const Offset&, const Offset&) = default;
    };
    struct ColorMatrix {
        SvgFilterInput input;
        std::array<float, 20> matrix{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};  // rows R, G, B, A
        friend bool operator==(const ColorMatrix&, const ColorMatrix&) = default;
    };
    struct ComponentTransfer {
        SvgFilterInput input;
        std::array<SvgTransferFunction, 4> functions;  // R, G, B, A
        friend bool operator==(const ComponentTransfer&, const ComponentTransfer&) = default;
    };
    struct Flood {
        Color color;
        float opacity = 1.0f;
        friend bool operator==(const Flood&, const Flood&) = default;
    };
    struct CompositeIn {
        SvgFilterInput input, input2;
        friend bool operator==(const CompositeIn&, const CompositeIn&) = default;
    };
    struct Morphology {
        SvgFilterInput input;
        MorphologyOperator op = MorphologyOperator::Erode;
        Pt radius_x, radius_y;
        friend bool operator==(const Morphology&, const Morphology&) = default;
    };
    struct DropShadow {
        SvgFilterInput input;
        FilterDropShadowSpec shadow;
        friend bool operator==(const DropShadow&, const DropShadow&) = default;
    };
    struct Merge {
        std::vector<SvgFilterInput> inputs;
        friend bool operator==(const Merge&, const Merge&) = default;
    };
    struct Blend {
        SvgFilterInput input, input2;
        BlendMode mode = BlendMode::Normal;
        friend bool operator==(const Blend&, const Blend&) = default;
    };
    std::variant<GaussianBlur, Offset, ColorMatrix, ComponentTransfer, Flood, CompositeIn, Morphology, DropShadow,
                 Merge, Blend>
        value;
    friend bool operator==(const SvgFilterPrimitive&, const SvgFilterPrimitive&) = default;
};

struct SvgFilterNode {
    SvgFilterPrimitive primitive;
    std::optional<std::string> result;  // the name its output is stored under
    friend bool operator==(const SvgFilterNode&, const SvgFilterNode&) = default;
};

class SvgFilterGraph final : public SvgFilterProgram {
public:
    SvgFilterGraph() = default;
    SvgFilterGraph(std::vector<SvgFilterNode> nodes_, FilterRegion region_, bool linear_rgb_)
        : nodes(std::move(nodes_)), region(region_), linear_rgb(linear_rgb_) {}
    // Every field of every node, in order: two programs of the same text draw the same pixels.
    void append_debug(std::string& out) const override;

    std::vector<SvgFilterNode> nodes;
    FilterRegion region;
    bool linear_rgb = false;
};

// The filter graph an Svg operation carries, or nullptr (another operation, or another kind of program).
const SvgFilterGraph* filter_graph_of(const FilterOperation& op);

}  // namespace quirewell::core
