#pragma once

// CssGradient: the image value of one background, mask, border-image or list-marker layer: none, a reference to
// an image, or a linear, radial or conic gradient whose colour stops are already resolved to ShadingStop offsets.
// Gradient angles are degrees, 0 pointing up and growing clockwise, stored as written. Every gradient that parsing
// produces has at least two stops. Stops interpolate component by component on non-premultiplied sRGB.
//
// The gradient functions are found anywhere in the text (so -webkit- prefixed forms parse with the same grammar);
// only a text that starts with "repeating-...-gradient(" repeats.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/css_length.h"
#include "core/image_asset.h"
#include "core/paint_records.h"
#include "core/pt.h"
#include "core/text_style.h"

namespace quirewell::style {

using core::ShadingStop;

// How a gradient repeats: not at all, with a period that is a fraction of the gradient line, or with a period in
// points (stop offsets are then fractions of the period measured from the first stop).
struct GradientRepeat {
    struct None {
        friend bool operator==(None, None) = default;
    };
    struct Fraction {
        float value = 0;
        friend bool operator==(Fraction, Fraction) = default;
    };
    struct Length {
        core::Pt value;
        friend bool operator==(Length, Length) = default;
    };
    using Value = std::variant<None, Fraction, Length>;
    Value value;
    friend bool operator==(const GradientRepeat&, const GradientRepeat&) = default;
};

enum class RadialShape : std::uint8_t { Circle, Ellipse };

struct RadialExtent {
    struct ClosestSide { friend bool operator==(ClosestSide, ClosestSide) = default; };
    struct ClosestCorner { friend bool operator==(ClosestCorner, ClosestCorner) = default; };
    struct FarthestSide { friend bool operator==(FarthestSide, FarthestSide) = default; };
    struct FarthestCorner { friend bool operator==(FarthestCorner, FarthestCorner) = default; };
    // One radius: a circle; two: an ellipse (horizontal, vertical).
    struct Explicit {
        core::Pt radius;
        std::optional<core::Pt> second;
        friend bool operator==(const Explicit&, const Explicit&) = default;
    };
    using Value = std::variant<ClosestSide, ClosestCorner, FarthestSide, FarthestCorner, Explicit>;
    Value value;
    friend bool operator==(const RadialExtent&, const RadialExtent&) = default;
};

// One axis of a gradient centre: a fraction of the box, a distance from the left/top edge, or from the
// right/bottom edge.
struct GradientCenter {
    struct Percent {
        float value;
        friend bool operator==(Percent, Percent) = default;
    };
    struct Length {
        core::Pt value;
        friend bool operator==(Length, Length) = default;
    };
    struct EndLength {
        core::Pt value;
        friend bool operator==(EndLength, EndLength) = default;
    };
    using Value = std::variant<Percent, Length, EndLength>;
    Value value = Percent{0.5f};
    friend bool operator==(const GradientCenter&, const GradientCenter&) = default;
};

// A stop position on the gradient line: fraction x line length + length.
struct GradientStopPosition {
    float fraction = 0;
    core::Pt length;
    friend bool operator==(const GradientStopPosition&, const GradientStopPosition&) = default;
};

// The text of an image reference, held once and shared by every copy: the stylesheet's parsed value, each
// element's computed style and each box that shows it hold the same buffer (a data: URI runs to megabytes), and
// the image registry recognises a text it has seen by that buffer without reading it again. Compared by content.
class ImageSourceText {
public:
    ImageSourceText() = default;
    ImageSourceText(std::string text) : text_(std::move(text)) {}
    ImageSourceText(std::string_view text) : text_(std::string(text)) {}
    ImageSourceText(const char* text) : text_(std::string(text)) {}

    const std::string& str() const { return text_.str(); }
    std::string_view view() const { return text_.view(); }
    operator const std::string&() const { return text_.str(); }
    operator std::string_view() const { return text_.view(); }
    bool empty() const { return text_.view().empty(); }
    std::size_t size() const { return text_.view().size(); }
    // The shared buffer: equal pointers hold equal text.
    const std::shared_ptr<const std::string>& shared() const { return text_.shared(); }

    friend bool operator==(const ImageSourceText& a, const ImageSourceText& b) { return a.text_ == b.text_; }
    friend bool operator==(const ImageSourceText& a, std::string_view b) { return a.view() == b; }

private:
    core::SharedText text_;
};

struct CssGradient {
    struct None {
        friend bool operator==(None, None) = default;
    };
    // The reference text as written inside url() or as an image-set() candidate (quotes stripped, case kept).
    struct Image {
        ImageSourceText source;
        // The registered image of the reference, set while the story is built; null: it resolved to nothing.
        core::ImageHandle image = {};
        friend bool operator==(const Image&, const Image&) = default;
    };
    struct LinearGradient {
        float angle_deg = 180;
        GradientRepeat repeat;
        std::vector<ShadingStop> stops;
        // Kept only for a non-repeating gradient without hints whose stops have length parts; `stops` then carries
        // provisional, evenly spaced offsets and the painter places the stops from these positions.
        std::optional<std::vector<std::optional<GradientStopPosition>>> stop_positions;
        friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
    };
    struct RadialGradient {
        RadialShape shape = RadialShape::Ellipse;
        RadialExtent size{RadialExtent::FarthestCorner{}};
        GradientCenter center_x;
        GradientCenter center_y;
        GradientRepeat repeat;
        std::vector<ShadingStop> stops;
        std::optional<std::vector<std::optional<GradientStopPosition>>> stop_positions;
        friend bool operator==(const RadialGradient&, const RadialGradient&) = default;
    };
    struct ConicGradient {
        float start_angle_deg = 0;
        GradientCenter center_x;
        GradientCenter center_y;
        GradientRepeat repeat;
        std::vector<ShadingStop> stops;
        friend bool operator==(const ConicGradient&, const ConicGradient&) = default;
    };
    using Value = std::variant<None, Image, LinearGradient, RadialGradient, ConicGradient>;
    Value value;
    friend bool operator==(const CssGradient&, const CssGradient&) = default;
};

// Whether the text mentions a linear, radial or conic gradient function anywhere (any case, any prefix).
bool is_gradient_function(std::string_view text);
// Whether the text mentions "conic-gradient(" anywhere (any case).
bool detect_conic_gradient(std::string_view text);
// "0", or a non-negative "<n>px" / "<n>pt" (white space allowed before the unit), in points.
std::optional<core::Pt> parse_px_pt_length(std::string_view text);

std::optional<CssGradient> parse_linear_gradient(std::string_view text);
std::optional<CssGradient> parse_radial_gradient(std::string_view text);
std::optional<CssGradient> parse_conic_gradient(std::string_view text);

// The direction argument of a linear gradient ("<angle>", "<n> deg", "to <side> [<side>]") in degrees.
std::optional<float> parse_linear_direction(std::string_view argument);

struct RadialPrelude {
    RadialShape shape = RadialShape::Ellipse;
    RadialExtent size{RadialExtent::FarthestCorner{}};
    GradientCenter center_x;
    GradientCenter center_y;
};
// The first argument of a radial gradient: shape, size and "at <centre>".
std::optional<RadialPrelude> parse_radial_shape_extent(std::string_view argument);
// A gradient centre ("left 10px", "30% 20px", "right", ...): x then y.
std::optional<std::pair<GradientCenter, GradientCenter>> parse_gradient_center(std::string_view text);

struct ConicPrelude {
    float start_angle_deg = 0;
    GradientCenter center_x;
    GradientCenter center_y;
};
// "from <angle>" and/or "at <centre>".
std::optional<ConicPrelude> parse_conic_prelude(std::string_view argument);
// A conic stop position: a percentage (clamped), an angle (a fraction of a turn), or a plain fraction 0..1.
std::optional<float> parse_conic_stop_position(std::string_view text);
// The fraction of the second position of a conic stop argument ("red 10% 20%").
std::optional<float> parse_conic_second_position(std::string_view argument);

// --- colour stops -------------------------------------------------------------------------------------------

struct ParsedStop {
    core::CssColor color;
    std::optional<GradientStopPosition> position;
};
struct ResolvableStop {
    core::CssColor color;
    std::optional<float> position;
};
struct LengthStop {
    core::CssColor color;
    core::Pt position;
};

// "<colour> [<position> [<position>]]" with em and rem at 12 pt; one or two stops.
std::optional<std::vector<ParsedStop>> parse_color_stop(std::string_view argument);
// "<colour> <px/pt>..." for repeating gradients measured in lengths.
std::optional<std::vector<LengthStop>> parse_length_color_stops(std::string_view argument);
// A stop position from a length: Absolute, Percent, Em, Rem or Calc.
std::optional<GradientStopPosition> length_to_stop_position(const core::CssLength& length, core::Pt font_size,
                                                            core::Pt root_font_size);

struct ResolvedStops {
    std::vector<ShadingStop> stops;
    GradientRepeat repeat;
};
ResolvedStops resolve_gradient_stops(const std::vector<ResolvableStop>& stops, const std::vector<float>& hints,
                                     const std::vector<LengthStop>& length_stops, bool repeating);
std::vector<ShadingStop> fix_up_stop_positions(const std::vector<ResolvableStop>& stops);
std::vector<ShadingStop> apply_transition_hints(const std::vector<ShadingStop>& stops, const std::vector<float>& hints);

}  // namespace quirewell::style
