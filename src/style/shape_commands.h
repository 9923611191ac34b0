#pragma once

// The CSS shape() function: a start point and a list of drawing commands (move, line, hline, vline, curve,
// smooth, arc, close) with unresolved CssLength coordinates. "to" points are positions in the reference box,
// "by" points offsets from the current point; the clip-path painter resolves them against the box.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/css_length.h"
#include "style/css_position.h"

namespace quirewell::style {

struct ShapePoint {
    core::CssLength x;
    core::CssLength y;
    friend bool operator==(const ShapePoint&, const ShapePoint&) = default;
};

enum class ControlAnchor : std::uint8_t { Start = 0, End = 1, Origin = 2 };
struct ControlPoint {
    core::CssLength x;
    core::CssLength y;
    ControlAnchor anchor = ControlAnchor::Start;
    friend bool operator==(const ControlPoint&, const ControlPoint&) = default;
};

struct ShapeCommand {
    struct Move {
        ShapePoint end;
        bool relative = false;
        friend bool operator==(const Move&, const Move&) = default;
    };
    struct Line {
        ShapePoint end;
        bool relative = false;
        friend bool operator==(const Line&, const Line&) = default;
    };
    struct HLine {
        core::CssLength x;
        bool relative = false;
        friend bool operator==(const HLine&, const HLine&) = default;
    };
    struct VLine {
        core::CssLength y;
        bool relative = false;
        friend bool operator==(const VLine&, const VLine&) = default;
    };
    struct Curve {
        ShapePoint end;
        ControlPoint control1;
        std::optional<ControlPoint> control2;
        bool relative = false;
        friend bool operator==(const Curve&, const Curve&) = default;
    };
    struct Smooth {
        ShapePoint end;
        std::optional<ControlPoint> control;
        bool relative = false;
        friend bool operator==(const Smooth&, const Smooth&) = default;
    };
    struct Arc {
        ShapePoint end;
        core::CssLength rx;
        core::CssLength ry;
        float rotation = 0;  // degrees
        bool relative = false;
        bool large = false;
        bool cw = false;
        friend bool operator==(const Arc&, const Arc&) = default;
    };
    struct Close {
        friend bool operator==(Close, Close) = default;
    };
    using Value = std::variant<Move, Line, HLine, VLine, Curve, Smooth, Arc, Close>;
    Value value;
    friend bool operator==(const ShapeCommand&, const ShapeCommand&) = default;
};

struct ShapeFunction {
    ShapePoint from;
    std::vector<ShapeCommand> commands;  // at least one
    bool evenodd = false;
    bool fill_rule_explicit = false;
    friend bool operator==(const ShapeFunction&, const ShapeFunction&) = default;
};

// shape(...) found anywhere in the text; nothing when any part is invalid.
std::optional<ShapeFunction> parse_shape_function(std::string_view text);

enum class ByOrTo : std::uint8_t { To, By };
std::optional<ByOrTo> parse_by_or_to(std::string_view text);
// "by": exactly two length-percentages; "to": a position.
std::optional<ShapePoint> parse_shape_end_point(std::span<const std::string_view> components, ByOrTo mode);
std::optional<ControlPoint> parse_control_point(std::span<const std::string_view> components);

}  // namespace quirewell::style
