#pragma once

// Transform values: the functions of the transform property (translate, scale, rotate, skew, matrix and their
// 3D forms, perspective) and the individual translate, rotate and scale properties, all read into ordered lists of
// TransformFunction. Lengths stay unresolved CssLengths (percentages are resolved against the box later), angles
// are radians, factors and matrix entries finite floats. An empty list is "none". A value is either read whole or
// absent; no partial list survives.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/css_length.h"
#include "core/pt.h"

namespace quirewell::style {

struct TransformFunction {
    struct Translate {
        core::CssLength x, y;
        friend bool operator==(const Translate&, const Translate&) = default;
    };
    struct Scale {
        float x = 1, y = 1;
        friend bool operator==(const Scale&, const Scale&) = default;
    };
    struct Rotate {
        float angle = 0;  // radians
        friend bool operator==(const Rotate&, const Rotate&) = default;
    };
    struct Skew {
        float x = 0, y = 0;  // radians
        friend bool operator==(const Skew&, const Skew&) = default;
    };
    // e and f are points (converted from CSS pixels).
    struct Matrix {
        float a = 1, b = 0, c = 0, d = 1;
        core::Pt e, f;
        friend bool operator==(const Matrix&, const Matrix&) = default;
    };
    struct Translate3d {
        core::CssLength x, y, z;
        friend bool operator==(const Translate3d&, const Translate3d&) = default;
    };
    struct Scale3d {
        float x = 1, y = 1, z = 1;
        friend bool operator==(const Scale3d&, const Scale3d&) = default;
    };
    // The axis as written (not normalised) and the angle in radians.
    struct Rotate3d {
        float x = 0, y = 0, z = 1, angle = 0;
        friend bool operator==(const Rotate3d&, const Rotate3d&) = default;
    };
    struct Perspective {
        core::CssLength distance;
        friend bool operator==(const Perspective&, const Perspective&) = default;
    };
    // The sixteen values in the order written (column-major), without unit conversion.
    struct Matrix3d {
        std::array<float, 16> values{};
        friend bool operator==(const Matrix3d&, const Matrix3d&) = default;
    };

    using Value = std::variant<Translate, Scale, Rotate, Skew, Matrix, Translate3d, Scale3d, Rotate3d, Perspective,
                               Matrix3d>;
    Value value;
    friend bool operator==(const TransformFunction&, const TransformFunction&) = default;
};

using TransformList = std::vector<TransformFunction>;

// "none" (the empty list) or a sequence of transform functions; nothing when any part is invalid.
std::optional<TransformList> parse_transform_list(std::string_view text);

// One or two lengths-or-zero (comma or white space separated); the second defaults to 0pt.
std::optional<std::pair<core::CssLength, core::CssLength>> parse_translate_arguments(std::string_view text);
// One or two factors; the second defaults to the first.
std::optional<std::pair<float, float>> parse_scale_arguments(std::string_view text);
// A finite number, or a percentage divided by 100.
std::optional<float> parse_scale_factor(std::string_view text);
// Exactly `count` finite numbers (comma or white space separated).
std::optional<std::vector<float>> parse_number_list(std::string_view text, std::size_t count);
// A 2D matrix; e and f are CSS pixels converted to points. Nothing unless all six are finite.
std::optional<TransformFunction> matrix_from_six(float a, float b, float c, float d, float e, float f);

// The individual properties: one-element lists (or the empty list for "none").
std::optional<TransformList> parse_translate_property(std::string_view text);
std::optional<TransformList> parse_rotate_property(std::string_view text);
std::optional<TransformList> parse_scale_property(std::string_view text);

// What a declaration of transform, translate, rotate or scale stores: a list (empty for none), inherit, initial
// (also for unset, revert and revert-layer), or the lower-cased value deferred until var() is substituted.
struct TransformDeclaration {
    enum class Kind : std::uint8_t { List, Inherit, Initial, Deferred };
    Kind kind = Kind::List;
    TransformList list;
    std::string deferred_text;
};

// The declaration of `property` ("transform", "translate", "rotate" or "scale", exact); nothing when the property is
// another one or the value is invalid and holds no var().
std::optional<TransformDeclaration> parse_transform_property(std::string_view property, std::string_view text);

}  // namespace quirewell::style
