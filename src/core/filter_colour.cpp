/*
 * Recolours opaque colours through the matrix and transfer steps carried by a filter list.
 * apply_colour_programs walks the list, skips operations without a FilterColourProgram and feeds
 * each program's result into the next. Within a program, apply_filter_colour_steps tracks whether
 * the components are linear-light, converts only when a step wants the other space, and ends in
 * sRGB, so programs hand sRGB colours to each other.
 */
#include "core/filter_colour.h"
#include "core/unit_interval.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <variant>

namespace quirewell::core {

namespace {

// The sRGB transfer function and its inverse, per channel.
float to_linear(float v) { return v <= 0.04045f ? v / 12.92f : float(std::pow((double(v) + 0.055) / 1.055, 2.4)); }
float to_srgb(float v) { return v <= 0.0031308f ? v * 12.92f : float(1.055 * std::pow(double(v), 1.0 / 2.4) - 0.055); }

void append_float(std::string& out, float v) {
    char buffer[32];
    // Without a precision argument, to_chars writes the shortest text that reads back as the same
    // float, whatever the locale; 32 characters hold the longest such text.
    const auto done = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, done.ptr);
}

}  // namespace

void FilterColourProgram::append_debug(std::string& out) const {
    out += "FilterColourProgram [";
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        const FilterColourStep& step = steps_[i];
        if (i) out += ", ";
        out += step.linear_rgb ? "linear " : "srgb ";
        if (!step.transfer) {
            out += "matrix(";
            for (std::size_t k = 0; k < step.matrix.size(); ++k) {
                if (k) out += ' ';
                append_float(out, step.matrix[k]);
            }
            out += ')';
            continue;
        }
        out += "transfer(";
        for (std::size_t c = 0; c < 4; ++c) {
            const FilterTransferFunction& f = (*step.transfer)[c];
            if (c) out += "; ";
            out += std::to_string(int(f.kind));
            // All five parameters are printed whatever the kind, so functions differing only in a
            // parameter their kind ignores still print differently. The values come last because
            // their number varies.
            for (const float v : {f.slope, f.intercept, f.amplitude, f.exponent, f.offset}) {
                out += ' ';
                append_float(out, v);
            }
            for (const float v : f.values) {
                out += ' ';
                append_float(out, v);
            }
        }
        out += ')';
    }
    out += ']';
}

const FilterColourProgram* colour_program_of(const FilterOperation& op) {
    const auto* svg = std::get_if<FilterOperation::Svg>(&op.value);
    // An Svg operation with a null program also gives nullptr, since dynamic_cast passes a null
    // pointer through.
    return svg != nullptr ? dynamic_cast<const FilterColourProgram*>(svg->program.get()) : nullptr;
}

Color apply_colour_programs(std::span<const FilterOperation> operations, const Color& color) {
    Color out = color;
    for (const FilterOperation& op : operations) {
        if (const FilterColourProgram* program = colour_program_of(op)) out = apply_filter_colour_steps(program->steps(), out);
    }
    return out;
}

float apply_transfer_function(const FilterTransferFunction& f, float v) {
    using Kind = FilterTransferFunction::Kind;
    v = core::clamp01(v);
    switch (f.kind) {
        case Kind::Identity: return v;
        case Kind::Table: {
            const std::size_t n = f.values.size();
            if (n == 0) return v;
            // A single value is a constant function; it must leave here because n - 2 below would
            // wrap round.
            if (n == 1) return core::clamp01(f.values[0]);
            // n - 1 intervals; v = 1 lands on the last value.
            const float scaled = v * float(n - 1);
            // The cap keeps k + 1 inside the table. With values 0, 0.5, 1 and v = 1, scaled is 2,
            // k is held at 1 and the fraction is 1, giving 0.5 + 1 * 0.5 = 1.
            const std::size_t k = std::min(std::size_t(scaled), n - 2);
            return core::clamp01(f.values[k] + (scaled - float(k)) * (f.values[k + 1] - f.values[k]));
        }
        case Kind::Discrete: {
            const std::size_t n = f.values.size();
            if (n == 0) return v;
            // Splits [0, 1] into n equal bands. With four values, v = 0.5 picks index 2, and v = 1
            // would give index 4, so it is cut to 3.
            const std::size_t k = std::min(std::size_t(v * float(n)), n - 1);
            return core::clamp01(f.values[k]);
        }
        case Kind::Linear: return core::clamp01(f.slope * v + f.intercept);
        case Kind::Gamma: return core::clamp01(f.amplitude * float(std::pow(double(v), double(f.exponent))) + f.offset);
    }
    return v;
}

Color apply_filter_colour_steps(std::span<const FilterColourStep> steps, const Color& color) {
    if (steps.empty()) return color;
    float r = core::clamp01(color.r), g = core::clamp01(color.g), b = core::clamp01(color.b);
    bool linear = false;  // whether r, g, b are linear-light now
    for (const FilterColourStep& step : steps) {
        // Neighbouring steps in the same space share one conversion, which saves pow calls and
        // rounding. The way back to sRGB is clamped because rounding can land just outside [0, 1].
        if (step.linear_rgb != linear) {
            if (step.linear_rgb) {
                r = to_linear(r), g = to_linear(g), b = to_linear(b);
            } else {
                r = core::clamp01(to_srgb(r)), g = core::clamp01(to_srgb(g)), b = core::clamp01(to_srgb(b));
            }
            linear = step.linear_rgb;
        }
        if (step.transfer) {
            const auto& f = *step.transfer;
            r = apply_transfer_function(f[0], r);
            g = apply_transfer_function(f[1], g);
            b = apply_transfer_function(f[2], b);
            continue;
        }
        const auto& m = step.matrix;  // alpha in is 1, so the fourth column joins the constant
        // The three sums go into new variables because each row needs the old r, g and b. An alpha
        // weight of 0.25 and a constant of 0.1 together add 0.35.
        const float nr = m[0] * r + m[1] * g + m[2] * b + m[3] + m[4];
        const float ng = m[5] * r + m[6] * g + m[7] * b + m[8] + m[9];
        const float nb = m[10] * r + m[11] * g + m[12] * b + m[13] + m[14];
        r = core::clamp01(nr), g = core::clamp01(ng), b = core::clamp01(nb);
    }
    if (linear) r = core::clamp01(to_srgb(r)), g = core::clamp01(to_srgb(g)), b = core::clamp01(to_srgb(b));
    return Color{r, g, b};
}

}  // namespace quirewell::core
