#pragma once

// CSS lengths kept unresolved until the length they refer to is known, and their resolution to points.
//
// resolve_length(length, reference, font_size, root_font_size): the reference is what percentages refer to (say
// the containing block's width), font_size one em, root_font_size one rem. Keyword variants resolve to 0, so
// callers that give auto, content sizes or CSS-wide keywords a meaning test for them first. All resolutions are
// pure, allocate nothing and never fail: non-finite coefficients contribute 0 and results saturate.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "core/paint_records.h"
#include "core/pt.h"

namespace quirewell::core {

// A calc() sum of points, a fraction of the reference (25% is 0.25), ems and rems.
struct CalcLength {
    Pt abs;
    float percent = 0.0f;
    float em = 0.0f;
    float rem = 0.0f;
    friend bool operator==(const CalcLength&, const CalcLength&) = default;
};

// The parts of a clamp bound that scale with the reference and the font sizes: clamp(1rem, 5vw, 3rem) has bounds
// of 0 pt plus 1 rem and 0 pt plus 3 rem. All zero for bounds written in absolute units.
struct BoundParts {
    float percent = 0.0f;
    float em = 0.0f;
    float rem = 0.0f;
    bool is_zero() const { return percent == 0.0f && em == 0.0f && rem == 0.0f; }
    friend bool operator==(const BoundParts&, const BoundParts&) = default;
};

// A calc() sum limited by an optional minimum and maximum; min wins when min > max. A present bound is its points
// plus its BoundParts resolved like the value.
struct ClampedLength {
    CalcLength value;
    std::optional<Pt> min;
    std::optional<Pt> max;
    BoundParts min_parts{};
    BoundParts max_parts{};
    friend bool operator==(const ClampedLength&, const ClampedLength&) = default;
};

// A calc() sum that also uses font-relative units. Resolved without font metrics, ex and ch are 0.5 em, cap is
// 0.7 em, lh 1.2 em and rlh 1.2 rem. Coefficients may be negative.
struct FontRelativeLength {
    CalcLength base;
    float ex = 0.0f;
    float ch = 0.0f;
    float cap = 0.0f;
    float lh = 0.0f;
    float rlh = 0.0f;
    friend bool operator==(const FontRelativeLength&, const FontRelativeLength&) = default;
};

// A calc() length with viewport terms, every coefficient fixed point (1.5 is 1.5 pt's raw value).
struct ViewportCalcLength {
    Pt abs;
    Pt em;
    Pt rem;
    Pt vw;
    Pt vh;
    Pt vmin;
    Pt vmax;
    friend bool operator==(const ViewportCalcLength&, const ViewportCalcLength&) = default;
};

// A CSS length, alternatives in their designed order (which is also the order of their names in diagnostics).
// Equality compares floats as numbers (a NaN payload never equals anything) and points by raw value.
struct CssLength {
    struct Auto {
        friend bool operator==(Auto, Auto) = default;
    };
    struct Content {
        friend bool operator==(Content, Content) = default;
    };
    struct MinContent {
        friend bool operator==(MinContent, MinContent) = default;
    };
    struct MaxContent {
        friend bool operator==(MaxContent, MaxContent) = default;
    };
    struct FitContent {
        friend bool operator==(FitContent, FitContent) = default;
    };
    struct Absolute {
        Pt value;
        friend bool operator==(Absolute, Absolute) = default;
    };
    struct Percent {
        float value = 0.0f;  // a fraction: 50% is 0.5
        friend bool operator==(Percent, Percent) = default;
    };
    struct Em {
        float value = 0.0f;
        friend bool operator==(Em, Em) = default;
    };
    struct Rem {
        float value = 0.0f;
        friend bool operator==(Rem, Rem) = default;
    };
    struct Calc {
        CalcLength value;
        friend bool operator==(const Calc&, const Calc&) = default;
    };
    struct Clamped {
        ClampedLength value;
        friend bool operator==(const Clamped&, const Clamped&) = default;
    };
    struct FontRelative {
        FontRelativeLength value;
        friend bool operator==(const FontRelative&, const FontRelative&) = default;
    };
    struct Inherit {
        friend bool operator==(Inherit, Inherit) = default;
    };
    struct Initial {
        friend bool operator==(Initial, Initial) = default;
    };

    // Calc, Clamped and FontRelative are rare and larger than a point: held on the heap, they leave every length
    // the size of a point and a tag (16 bytes, where a calc() sum inline made it 32), and a container's box style
    // holds about twenty. is<>, get_if<> and the constructors see through the box; a visit over `value` meets
    // Boxed<Calc>, Boxed<Clamped> and Boxed<FontRelative> (visit_length unwraps them).
    template <typename V>
    static constexpr bool kBoxed =
        std::is_same_v<V, Calc> || std::is_same_v<V, Clamped> || std::is_same_v<V, FontRelative>;
    template <typename V>
    using Stored = std::conditional_t<kBoxed<V>, Boxed<V>, V>;
    using Value = std::variant<Auto, Content, MinContent, MaxContent, FitContent, Absolute, Percent, Em, Rem,
                               Boxed<Calc>, Boxed<Clamped>, Boxed<FontRelative>, Inherit, Initial>;
    Value value;

    CssLength() = default;
    template <typename V>
        requires std::is_constructible_v<Value, V&&>
    CssLength(V&& v) : value(std::forward<V>(v)) {}

    static CssLength absolute(Pt p) { return Absolute{p}; }
    static CssLength percent(float fraction) { return Percent{fraction}; }
    static CssLength em(float k) { return Em{k}; }
    static CssLength rem(float k) { return Rem{k}; }

    template <typename V>
    bool is() const { return std::holds_alternative<Stored<V>>(value); }
    template <typename V>
    const V* get_if() const {
        if constexpr (std::is_same_v<Stored<V>, V>) {
            return std::get_if<V>(&value);
        } else {
            const Stored<V>* boxed = std::get_if<Stored<V>>(&value);
            return boxed ? &**boxed : nullptr;
        }
    }
    template <typename V>
    V* get_if() {
        if constexpr (std::is_same_v<Stored<V>, V>) {
            return std::get_if<V>(&value);
        } else {
            Stored<V>* boxed = std::get_if<Stored<V>>(&value);
            return boxed ? &**boxed : nullptr;
        }
    }

    friend bool operator==(const CssLength&, const CssLength&) = default;
};

// std::visit over a length's alternatives with the boxed ones unwrapped: `f` sees Calc, Clamped and FontRelative.
template <typename F>
decltype(auto) visit_length(F&& f, const CssLength& length) {
    return std::visit(
        [&](const auto& v) -> decltype(auto) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Boxed<CssLength::Calc>> || std::is_same_v<T, Boxed<CssLength::Clamped>> ||
                          std::is_same_v<T, Boxed<CssLength::FontRelative>>) {
                return f(*v);
            } else {
                return f(v);
            }
        },
        length.value);
}

// The computed line-height, alternatives in their designed order. Percent holds a fixed-point fraction (150% is
// 1.5); Calc holds a sum with viewport terms.
struct LineHeight {
    struct Normal {
        friend bool operator==(Normal, Normal) = default;
    };
    struct Number {
        float value = 0.0f;
        friend bool operator==(Number, Number) = default;
    };
    struct Length {
        Pt value;
        friend bool operator==(Length, Length) = default;
    };
    struct Percent {
        Pt fraction;
        friend bool operator==(Percent, Percent) = default;
    };
    struct Calc {
        ViewportCalcLength value;
        friend bool operator==(const Calc&, const Calc&) = default;
    };
    struct Inherit {
        friend bool operator==(Inherit, Inherit) = default;
    };
    struct Initial {
        friend bool operator==(Initial, Initial) = default;
    };

    using Value = std::variant<Normal, Number, Length, Percent, Calc, Inherit, Initial>;
    Value value;

    LineHeight() = default;
    template <typename V>
        requires std::is_constructible_v<Value, V&&>
    LineHeight(V&& v) : value(std::forward<V>(v)) {}

    friend bool operator==(const LineHeight&, const LineHeight&) = default;
};

Pt resolve_length(const CssLength& length, Pt reference, Pt font_size, Pt root_font_size);

// abs + percent x reference + em x font_size + rem x root_font_size, each term by pt_mul_f32 and each addition
// by pt_add, in that order (a saturated partial sum enters the next addition unchanged).
Pt resolve_calc_length(const CalcLength& calc, Pt reference, Pt font_size, Pt root_font_size);

// The base sum, then the ex, ch, cap, lh and rlh terms at their fixed ratios, in that order.
Pt resolve_font_relative_length(const FontRelativeLength& length, Pt reference, Pt font_size, Pt root_font_size);

// abs + em x F + rem x R + vw x A + vh x B + vmin x min(A, B) + vmax x max(A, B), the products by pt_mul, the sums
// by pt_add in that order.
Pt resolve_viewport_calc_length(const ViewportCalcLength& length, Pt font_size, Pt root_font_size, Pt viewport_a,
                                Pt viewport_b);

// The used line height for font size f: Normal/Inherit/Initial 1.2 f on the thousandths grid, Number n x f,
// Length as is, Percent by pt_mul, Calc with em and rem both taken as f and no viewport.
Pt resolve_line_height(const LineHeight& value, Pt font_size);

// 1.2 x f as the line-height normal rule computes it: f's thousandths x 6 / 5, rounded half away from zero.
inline Pt line_height_normal(Pt font_size) { return pt_mul_div(font_size, 6, 5); }

// Diagnostic text: the variant name, then the payload in parentheses (Absolute(Pt(I32F32(..))), Percent(0.5),
// Calc(CalcLength { abs: .., percent: .., em: .., rem: .. }), Clamped(ClampedLength { value: .., min: None, max:
// Some(..) })).
void append_debug(std::string& out, const CssLength& length);
void append_debug(std::string& out, const CalcLength& calc);
std::string debug_text(const CssLength& length);

}  // namespace quirewell::core
