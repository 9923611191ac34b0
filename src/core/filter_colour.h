#pragma once

// The colour primitives of SVG filters (feColorMatrix of every type, feComponentTransfer) as steps that every
// colour a filtered box paints passes through, in document order, before the CSS colour factors. A step works on
// an opaque colour: its alpha row or function is never read (the box's own opacity stays what it was). The steps
// of one filter reference travel in its filter list as an Svg operation whose program is a FilterColourProgram,
// which recolours like the colour functions do and needs no filter group. Pure functions in single precision.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "core/paint_records.h"

namespace quirewell::core {

// One feFuncR/G/B/A function.
struct FilterTransferFunction {
    enum class Kind : std::uint8_t { Identity = 0, Table = 1, Discrete = 2, Linear = 3, Gamma = 4 };
    Kind kind = Kind::Identity;
    std::vector<float> values;  // tableValues of Table and Discrete; empty: identity
    float slope = 1.0f, intercept = 0.0f;
    float amplitude = 1.0f, exponent = 1.0f, offset = 0.0f;
    friend bool operator==(const FilterTransferFunction&, const FilterTransferFunction&) = default;
};

struct FilterColourStep {
    // Rows R, G, B, A; columns R, G, B, A and the constant, in 0..1 units.
    std::array<float, 20> matrix{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    // Set for a component transfer (functions R, G, B, A); the matrix is then the identity and unused.
    std::optional<std::array<FilterTransferFunction, 4>> transfer;
    bool linear_rgb = true;  // works on linear-light RGB (color-interpolation-filters other than sRGB)
    friend bool operator==(const FilterColourStep&, const FilterColourStep&) = default;
};

// The colour steps of one SVG filter reference, shared by every box and command that carries it; never changed
// after it is built.
class FilterColourProgram final : public SvgFilterProgram {
public:
    explicit FilterColourProgram(std::vector<FilterColourStep> steps) : steps_(std::move(steps)) {}
    const std::vector<FilterColourStep>& steps() const { return steps_; }
    void append_debug(std::string& out) const override;

private:
    std::vector<FilterColourStep> steps_;
};

// The colour program an Svg operation carries, or nullptr (another operation, or another kind of program).
const FilterColourProgram* colour_program_of(const FilterOperation& op);

// `color` through the colour programs of `operations`, in order (none: unchanged, bit for bit).
Color apply_colour_programs(std::span<const FilterOperation> operations, const Color& color);

// One transfer function at v (in [0, 1]), the result clamped to [0, 1].
float apply_transfer_function(const FilterTransferFunction& f, float v);

// `color` (components clamped to [0, 1] first) through every step in order; each step's result is clamped to
// [0, 1]. No steps: the colour comes back unchanged, bit for bit.
Color apply_filter_colour_steps(std::span<const FilterColourStep> steps, const Color& color);

}  // namespace quirewell::core
