#pragma once

// Records that drawing commands carry: blend modes, gradients, image crops, mask layers, CSS filter lists and
// table header semantics. They are plain values owned by their command (deep-copied with it), except the table
// semantics and compiled SVG filter programs, which are immutable and shared by reference count.

#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <string>
#include <variant>
#include <vector>

#include "core/geometry.h"
#include "core/pt.h"

namespace quirewell::core {

// The first sixteen are the PDF blend modes of the same names.
enum class BlendMode : std::uint8_t {
    Normal,
    Multiply,
    Screen,
    Overlay,
    Darken,
    Lighten,
    ColorDodge,
    ColorBurn,
    HardLight,
    SoftLight,
    Difference,
    Exclusion,
    Hue,
    Saturation,
    Color,
    Luminosity,
    PlusLighter,
    PlusDarker,
};
const char* blend_mode_name(BlendMode mode);

struct ShadingStop {
    float offset = 0.0f;  // 0 to 1 along the gradient
    Color color;
    float alpha = 1.0f;
    friend bool operator==(const ShadingStop&, const ShadingStop&) = default;
};

// A gradient painted over the current clip; coordinates, radii and angles are floats in page coordinates.
struct Shading {
    struct Axial {
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        std::vector<ShadingStop> stops;
        friend bool operator==(const Axial&, const Axial&) = default;
    };
    struct Radial {
        float x0 = 0, y0 = 0, r0 = 0, x1 = 0, y1 = 0, r1 = 0;
        std::vector<ShadingStop> stops;
        bool hard_stops = false;
        friend bool operator==(const Radial&, const Radial&) = default;
    };
    struct Conic {
        float center_x = 0, center_y = 0, radius = 0, start_angle_deg = 0;
        std::vector<ShadingStop> stops;
        bool hard_stops = false;
        friend bool operator==(const Conic&, const Conic&) = default;
    };
    std::variant<Axial, Radial, Conic> value;
    friend bool operator==(const Shading&, const Shading&) = default;
};

// The part of an image source that is shown.
struct ImageSourceClip {
    Pt left;
    Pt top;
    Pt right;
    Pt bottom;
    bool snap_target_origin_to_css_pixel = false;
    friend bool operator==(const ImageSourceClip&, const ImageSourceClip&) = default;
};

enum class MaskMode : std::uint8_t { MatchSource, Alpha, Luminance };
enum class MaskComposite : std::uint8_t { Add, Subtract, DestinationOut, Intersect, Exclude };

// One CSS mask-image layer: a defined form used as the mask.
struct CompiledMaskLayer {
    std::string resource_id;
    MaskMode mode = MaskMode::MatchSource;
    MaskComposite composite = MaskComposite::Add;
    friend bool operator==(const CompiledMaskLayer&, const CompiledMaskLayer&) = default;
};

struct FilterDropShadowSpec {
    Pt offset_x;
    Pt offset_y;
    Pt blur_radius;
    Color color;
    float opacity = 1.0f;
    bool color_is_current_color = false;
    friend bool operator==(const FilterDropShadowSpec&, const FilterDropShadowSpec&) = default;
};

// The filter region of an SVG filter element: what its output is cut to, as fractions of the filtered box.
struct FilterRegion {
    float x = -0.1f;
    float y = -0.1f;
    float width = 1.2f;
    float height = 1.2f;
    friend bool operator==(const FilterRegion&, const FilterRegion&) = default;
};

// A compiled SVG filter program. The SVG module implements it; drawing commands only carry it (shared, never
// changed) and print it in their text form.
class SvgFilterProgram {
public:
    virtual ~SvgFilterProgram() = default;
    // Appends the program's structural text form (for the hashed text form of command lists).
    virtual void append_debug(std::string& out) const = 0;
};

// One CSS filter function, in source order.
struct FilterOperation {
    struct Saturate {
        float amount = 1.0f;
        friend bool operator==(Saturate, Saturate) = default;
    };
    struct Brightness {
        float amount = 1.0f;
        friend bool operator==(Brightness, Brightness) = default;
    };
    struct Contrast {
        float amount = 1.0f;
        friend bool operator==(Contrast, Contrast) = default;
    };
    struct Invert {
        float amount = 0.0f;
        friend bool operator==(Invert, Invert) = default;
    };
    struct Sepia {
        float amount = 0.0f;
        friend bool operator==(Sepia, Sepia) = default;
    };
    struct HueRotate {
        float radians = 0.0f;
        friend bool operator==(HueRotate, HueRotate) = default;
    };
    struct Opacity {
        float amount = 1.0f;
        friend bool operator==(Opacity, Opacity) = default;
    };
    struct Blur {
        Pt radius;
        friend bool operator==(Blur, Blur) = default;
    };
    struct DropShadow {
        FilterDropShadowSpec shadow;
        friend bool operator==(const DropShadow&, const DropShadow&) = default;
    };
    struct Svg {
        std::shared_ptr<const SvgFilterProgram> program;
        friend bool operator==(const Svg&, const Svg&) = default;  // the same program object
    };
    struct Url {
        std::string reference;
        friend bool operator==(const Url&, const Url&) = default;
    };
    std::variant<Saturate, Brightness, Contrast, Invert, Sepia, HueRotate, Opacity, Blur, DropShadow, Svg, Url> value;
    friend bool operator==(const FilterOperation&, const FilterOperation&) = default;
};

// A resolved CSS filter list: the colour functions folded into factors, blurs summed, drop shadows collected, and
// every function in source order. The defaults are the identity.
struct PaintFilterSpec {
    float saturate = 1.0f;
    float brightness = 1.0f;
    float contrast = 1.0f;
    float invert = 0.0f;
    float sepia = 0.0f;
    float hue_rotate = 0.0f;  // radians
    float opacity = 1.0f;
    Pt blur_radius;
    std::vector<FilterDropShadowSpec> drop_shadows;
    std::vector<FilterOperation> operations;
    // Set from SVG filter references: the region the filtered painting is cut to, and whether the colour factors
    // act on linear-light RGB (the references' color-interpolation-filters) instead of sRGB.
    std::optional<FilterRegion> region;
    bool linear_rgb = false;
    friend bool operator==(const PaintFilterSpec&, const PaintFilterSpec&) = default;
};

// The header semantics of one table cell, shared by reference count into the tagged output; never changed after
// it is built (a changed copy is a new node).
struct TableSemanticNode {
    std::uint64_t table_key = 0;
    std::optional<std::uint64_t> cell_key;
    std::optional<std::uint64_t> row_key;
    std::optional<std::uint64_t> group_key;
    std::optional<std::uint64_t> row_span_end;
    std::optional<std::vector<std::uint64_t>> header_cells;
    std::vector<std::string> header_issues;
    friend bool operator==(const TableSemanticNode&, const TableSemanticNode&) = default;
};

// A heap-held value with value semantics (deep copy, compare by content). Keeps rarely used, large payloads out
// of the command union so every command stays small.
template <typename T>
class Boxed {
public:
    Boxed() : p_(std::make_unique<T>()) {}
    Boxed(T value) : p_(std::make_unique<T>(std::move(value))) {}
    Boxed(const Boxed& other) : p_(other.p_ ? std::make_unique<T>(*other.p_) : std::make_unique<T>()) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& other) {
        if (this != &other) p_ = other.p_ ? std::make_unique<T>(*other.p_) : std::make_unique<T>();
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;

    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }

    friend bool operator==(const Boxed& a, const Boxed& b) {
        if (!a.p_ || !b.p_) return a.p_ == b.p_;
        return *a.p_ == *b.p_;
    }

private:
    std::unique_ptr<T> p_;  // null only in a moved-from value
};

// An optional value held on the heap: the interface of std::optional (has_value, *, ->, = nullopt, = value,
// comparison with nullopt) at the size of one pointer. For rarely present fields of hot records.
template <typename T>
class OptionalBox {
public:
    OptionalBox() = default;
    OptionalBox(std::nullopt_t) {}
    OptionalBox(T value) : p_(std::make_unique<T>(std::move(value))) {}
    OptionalBox(std::optional<T> value) : p_(value ? std::make_unique<T>(std::move(*value)) : nullptr) {}
    template <typename U>
        requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, OptionalBox> &&
                 !std::is_same_v<std::decay_t<U>, T> && !std::is_same_v<std::decay_t<U>, std::nullopt_t> &&
                 !std::is_same_v<std::decay_t<U>, std::optional<T>>)
    OptionalBox(U&& value) : p_(std::make_unique<T>(std::forward<U>(value))) {}
    OptionalBox(const OptionalBox& other) : p_(other.p_ ? std::make_unique<T>(*other.p_) : nullptr) {}
    OptionalBox(OptionalBox&&) noexcept = default;
    OptionalBox& operator=(const OptionalBox& other) {
        if (this != &other) p_ = other.p_ ? std::make_unique<T>(*other.p_) : nullptr;
        return *this;
    }
    OptionalBox& operator=(OptionalBox&&) noexcept = default;

    bool has_value() const { return p_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }
    const T& value() const { return *p_; }
    void reset() { p_.reset(); }
    std::optional<T> to_optional() const { return p_ ? std::optional<T>(*p_) : std::nullopt; }

    friend bool operator==(const OptionalBox& a, const OptionalBox& b) {
        if (!a.p_ || !b.p_) return !a.p_ && !b.p_;
        return *a.p_ == *b.p_;
    }
    friend bool operator==(const OptionalBox& a, std::nullopt_t) { return !a.p_; }

private:
    std::unique_ptr<T> p_;
};

}  // namespace quirewell::core
