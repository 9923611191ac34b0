#pragma once

// clip-path values: a basic shape (inset(), circle(), ellipse(), xywh(), rect(), polygon(), path(), shape()), a
// url() reference, a reference box alone, or none/inherit/initial, with the reference box written beside the shape
// (border-box when none is written). Lengths stay unresolved CssLengths; the clip-path painter resolves them
// against the laid-out box. Each shape function is found anywhere in the text; a function whose arguments do not
// read passes the text on to the next parser.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/css_length.h"
#include "core/pt.h"
#include "style/shape_commands.h"

namespace quirewell::style {

enum class ShapeBox : std::uint8_t { MarginBox, BorderBox, HalfBorderBox, PaddingBox, ContentBox };

struct ShapeRadius {
    struct ClosestSide { friend bool operator==(ClosestSide, ClosestSide) = default; };
    struct FarthestSide { friend bool operator==(FarthestSide, FarthestSide) = default; };
    struct ClosestCorner { friend bool operator==(ClosestCorner, ClosestCorner) = default; };
    struct FarthestCorner { friend bool operator==(FarthestCorner, FarthestCorner) = default; };
    using Value = std::variant<core::CssLength, ClosestSide, FarthestSide, ClosestCorner, FarthestCorner>;
    Value value;
    friend bool operator==(const ShapeRadius&, const ShapeRadius&) = default;
};

// The rounding after "round": horizontal and vertical radii in the order top-left, top-right, bottom-right,
// bottom-left.
struct ShapeCornerRadii {
    std::array<core::CssLength, 4> horizontal;
    std::array<core::CssLength, 4> vertical;
    friend bool operator==(const ShapeCornerRadii&, const ShapeCornerRadii&) = default;
};

struct ShapePathSegment {
    struct MoveTo { core::Pt x, y; friend bool operator==(MoveTo, MoveTo) = default; };
    struct LineTo { core::Pt x, y; friend bool operator==(LineTo, LineTo) = default; };
    struct CurveTo {
        core::Pt x1, y1, x2, y2, x, y;
        friend bool operator==(CurveTo, CurveTo) = default;
    };
    struct Close { friend bool operator==(Close, Close) = default; };
    using Value = std::variant<MoveTo, LineTo, CurveTo, Close>;
    Value value;
    friend bool operator==(const ShapePathSegment&, const ShapePathSegment&) = default;
};

struct BasicShapeKind {
    struct Inset {
        core::CssLength top, right, bottom, left;
        std::optional<ShapeCornerRadii> radii;
        friend bool operator==(const Inset&, const Inset&) = default;
    };
    struct Circle {
        ShapeRadius radius;
        core::CssLength center_x, center_y;
        friend bool operator==(const Circle&, const Circle&) = default;
    };
    struct Ellipse {
        ShapeRadius radius_x, radius_y;
        core::CssLength center_x, center_y;
        friend bool operator==(const Ellipse&, const Ellipse&) = default;
    };
    struct Xywh {
        core::CssLength x, y, width, height;
        std::optional<ShapeCornerRadii> radii;
        friend bool operator==(const Xywh&, const Xywh&) = default;
    };
    struct Rect {
        core::CssLength top, right, bottom, left;  // each possibly Auto
        std::optional<ShapeCornerRadii> radii;
        friend bool operator==(const Rect&, const Rect&) = default;
    };
    struct Polygon {
        std::vector<std::pair<core::CssLength, core::CssLength>> points;  // at least three
        bool evenodd = false;
        bool fill_rule_explicit = false;
        friend bool operator==(const Polygon&, const Polygon&) = default;
    };
    struct Path {
        std::string data;                        // as read (quotes removed, escapes applied)
        std::vector<ShapePathSegment> segments;  // points, never empty
        bool evenodd = false;
        bool fill_rule_explicit = false;
        friend bool operator==(const Path&, const Path&) = default;
    };
    struct Shape {
        ShapeFunction function;
        friend bool operator==(const Shape&, const Shape&) = default;
    };
    struct Url {
        std::string source;  // letter case kept
        friend bool operator==(const Url&, const Url&) = default;
    };
    struct BoxOnly { friend bool operator==(BoxOnly, BoxOnly) = default; };
    struct None { friend bool operator==(None, None) = default; };
    struct Inherit { friend bool operator==(Inherit, Inherit) = default; };
    struct Initial { friend bool operator==(Initial, Initial) = default; };
    using Value = std::variant<Inset, Circle, Ellipse, Xywh, Rect, Polygon, Path, Shape, Url, BoxOnly, None, Inherit,
                               Initial>;
    Value value;
    friend bool operator==(const BasicShapeKind&, const BasicShapeKind&) = default;
};

struct BasicShape {
    BasicShapeKind kind;
    ShapeBox reference_box = ShapeBox::BorderBox;
    friend bool operator==(const BasicShape&, const BasicShape&) = default;
};

// A clip-path value; nothing when the text is none of its forms.
std::optional<BasicShape> parse_basic_shape(std::string_view text);

// One circle or ellipse radius: a closest-/farthest- keyword or a length-percentage.
std::optional<ShapeRadius> parse_radial_extent(std::string_view text);
// The components before "round" and the rounding after it (absent without "round"); nothing on a bad clause.
std::optional<std::pair<std::vector<std::string_view>, std::optional<ShapeCornerRadii>>> split_round_clause(
    const std::vector<std::string_view>& components);
// One to four lengths expanded to the four corners.
std::optional<std::array<core::CssLength, 4>> parse_corner_radius_list(std::string_view text);

std::optional<BasicShapeKind::Polygon> parse_polygon_shape(std::string_view text);
std::optional<BasicShapeKind::Path> parse_path_shape(std::string_view text);
std::optional<BasicShapeKind::Xywh> parse_xywh_shape(std::string_view text);
std::optional<BasicShapeKind::Rect> parse_rect_shape(std::string_view text);

}  // namespace quirewell::style
