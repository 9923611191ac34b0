/*
 * Reads transform values into ordered lists of TransformFunction. The list parser cuts the text
 * into names and argument texts and hands each pair to convert(), which chooses the splitter and
 * the length, angle or number reader for that name. The parsers of the individual properties use
 * the same argument helpers. parse_transform_property sits above them: it handles the CSS-wide
 * keywords, runs the parser of the property and defers the text only when that fails. Failure
 * travels up as an empty optional, so one bad argument drops the whole value.
 */
#include "style/transform_value.h"

#include <cmath>

#include "css_syntax/css_scan.h"
#include "style/angle.h"
#include "style/css_math.h"
#include "style/value_text.h"

namespace quirewell::style {

using core::CssLength;
using css_syntax::ascii_iequals;
using css_syntax::trim_unicode;
using TF = TransformFunction;

namespace {

// Percentage parts up to this size count as zero when a length is tested for percentages.
constexpr float kGuard = 1.1920929e-07f;  // 2^-23

bool is_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Separation rule A: top-level commas when there are two or more pieces, else white-space components.
std::vector<std::string> split_arguments(std::string_view raw) {
    const std::string_view text = trim_unicode(raw);
    if (text.empty()) return {};
    // Commas inside nested parentheses do not split. "10px, 20px" gives two comma pieces, while
    // "10px 20px" is a single one and goes on to the white-space split.
    const auto pieces = split_top_level_on(text, ',');
    if (pieces.size() >= 2) return {pieces.begin(), pieces.end()};
    return split_css_components(text);
}

// Separation rule B: comma pieces when there are exactly `count`, else white-space components.
std::optional<std::vector<std::string>> split_exact(std::string_view raw, std::size_t count) {
    const std::string_view text = trim_unicode(raw);
    if (text.empty()) return std::nullopt;
    const auto pieces = split_top_level_on(text, ',');
    // The comma split counts only when it gives the wanted number of pieces; "1 2 3" is one piece,
    // so its three components come from the white-space split.
    if (pieces.size() == count) return std::vector<std::string>(pieces.begin(), pieces.end());
    auto parts = split_css_components(text);
    if (parts.size() != count) return std::nullopt;
    return parts;
}

std::optional<float> number(std::string_view text) { return parse_decimal(text); }

// Looks inside calculated, font-relative and clamped lengths too, since a percentage can be mixed
// into them. A mixed length whose percentage part is practically zero passes as free of
// percentages.
bool has_percentage(const CssLength& l) {
    if (l.is<CssLength::Percent>()) return true;
    if (const auto* c = l.get_if<CssLength::Calc>()) return std::fabs(c->value.percent) > kGuard;
    if (const auto* f = l.get_if<CssLength::FontRelative>()) return std::fabs(f->value.base.percent) > kGuard;
    if (const auto* c = l.get_if<CssLength::Clamped>()) return std::fabs(c->value.value.percent) > kGuard;
    return false;
}

// For depths and perspective distances, where the box offers no size that a percentage could refer
// to.
std::optional<CssLength> length_no_percentage(std::string_view text) {
    auto l = parse_length_or_zero(text);
    if (!l || has_percentage(*l)) return std::nullopt;
    return l;
}

CssLength zero() { return CssLength::absolute(core::Pt{}); }

// The first three texts read as scale factors.
std::optional<std::array<float, 3>> three_factors(const std::vector<std::string>& parts) {
    std::array<float, 3> v;
    // The caller must pass at least three texts, as no size is checked here. Further ones are
    // ignored, which lets rotate3d pass its angle along as the fourth.
    for (std::size_t i = 0; i < 3; ++i) {
        const auto f = parse_scale_factor(parts[i]);
        if (!f) return std::nullopt;
        v[i] = *f;
    }
    return v;
}

// Builds one function from its name and the text between its parentheses. Names are compared
// exactly, so they must arrive in lower case, as parse_transform_list provides. An unknown name
// gives nothing, which makes the whole list invalid.
std::optional<TF> convert(std::string_view name, std::string_view args) {
    if (name == "translate") {
        const auto t = parse_translate_arguments(args);
        if (!t) return std::nullopt;
        return TF{TF::Translate{t->first, t->second}};
    }
    if (name == "translatex" || name == "translatey") {
        const auto l = parse_length_or_zero(args);
        if (!l) return std::nullopt;
        // One-axis moves along x or y become the 2D form with the other axis at zero, so they
        // compare equal to a translate() written that way.
        return name == "translatex" ? TF{TF::Translate{*l, zero()}} : TF{TF::Translate{zero(), *l}};
    }
    if (name == "translatez") {
        const auto l = length_no_percentage(args);
        if (!l) return std::nullopt;
        return TF{TF::Translate3d{zero(), zero(), *l}};
    }
    if (name == "translate3d") {
        const auto parts = split_arguments(args);
        if (parts.size() != 3) return std::nullopt;
        const auto x = parse_length_or_zero(parts[0]), y = parse_length_or_zero(parts[1]);
        // Percentages are accepted for x and y but not for z.
        const auto z = length_no_percentage(parts[2]);
        if (!x || !y || !z) return std::nullopt;
        return TF{TF::Translate3d{*x, *y, *z}};
    }
    if (name == "scale") {
        const auto s = parse_scale_arguments(args);
        if (!s) return std::nullopt;
        return TF{TF::Scale{s->first, s->second}};
    }
    if (name == "scalex" || name == "scaley" || name == "scalez") {
        const auto f = parse_scale_factor(args);
        if (!f) return std::nullopt;
        if (name == "scalex") return TF{TF::Scale{*f, 1}};
        if (name == "scaley") return TF{TF::Scale{1, *f}};
        // The z factor has no place in the 2D form, so this one is always three-dimensional.
        return TF{TF::Scale3d{1, 1, *f}};
    }
    if (name == "scale3d") {
        const auto parts = split_exact(args, 3);
        if (!parts) return std::nullopt;
        const auto v = three_factors(*parts);
        if (!v) return std::nullopt;
        return TF{TF::Scale3d{(*v)[0], (*v)[1], (*v)[2]}};
    }
    if (name == "rotate" || name == "rotatez" || name == "rotatex" || name == "rotatey" || name == "skewx" ||
        name == "skewy") {
        // These names all take a single angle and differ only in what is built from it. rotate and
        // rotatez both reach the last return, since a 2D rotation is a turn about the z axis.
        const auto a = parse_angle(args);
        if (!a) return std::nullopt;
        if (name == "rotatex") return TF{TF::Rotate3d{1, 0, 0, *a}};
        if (name == "rotatey") return TF{TF::Rotate3d{0, 1, 0, *a}};
        if (name == "skewx") return TF{TF::Skew{*a, 0}};
        if (name == "skewy") return TF{TF::Skew{0, *a}};
        return TF{TF::Rotate{*a}};
    }
    if (name == "rotate3d") {
        const auto parts = split_exact(args, 4);
        if (!parts) return std::nullopt;
        const auto v = three_factors(*parts);
        if (!v) return std::nullopt;
        // The first three parts are the axis and the fourth is the angle.
        const auto a = parse_angle((*parts)[3]);
        if (!a) return std::nullopt;
        return TF{TF::Rotate3d{(*v)[0], (*v)[1], (*v)[2], *a}};
    }
    if (name == "skew") {
        const auto parts = split_arguments(args);
        if (parts.empty() || parts.size() > 2) return std::nullopt;
        const auto x = parse_angle(parts[0]);
        if (!x) return std::nullopt;
        // A missing second angle means no skew along y, unlike scale, where the second factor
        // copies the first.
        float y = 0;
        if (parts.size() == 2) {
            const auto a = parse_angle(parts[1]);
            if (!a) return std::nullopt;
            y = *a;
        }
        return TF{TF::Skew{*x, y}};
    }
    if (name == "matrix") {
        const auto v = parse_number_list(args, 6);
        if (!v) return std::nullopt;
        return matrix_from_six((*v)[0], (*v)[1], (*v)[2], (*v)[3], (*v)[4], (*v)[5]);
    }
    if (name == "matrix3d") {
        const auto v = parse_number_list(args, 16);
        if (!v) return std::nullopt;
        const auto& m = *v;  // m[0] is m1
        auto small = [](float x) { return std::fabs(x) <= 1e-6f; };
        // The matrix is flat when the entries that involve z or perspective match the identity
        // within the tolerance. It is then stored as a 2D matrix. In column-major order m[12] and
        // m[13] are the x and y translation: an identity with 8 and 4 there becomes a Matrix with
        // e at 6pt and f at 3pt.
        const bool flat = small(m[2]) && small(m[3]) && small(m[6]) && small(m[7]) && small(m[8]) && small(m[9]) &&
                          small(m[11]) && small(m[14]) && small(m[10] - 1.0f) && small(m[15] - 1.0f);
        if (flat) return matrix_from_six(m[0], m[1], m[4], m[5], m[12], m[13]);
        TF::Matrix3d out;
        for (std::size_t i = 0; i < 16; ++i) out.values[i] = m[i];
        return TF{out};
    }
    if (name == "perspective") {
        const auto l = length_no_percentage(args);
        if (!l) return std::nullopt;
        return TF{TF::Perspective{*l}};
    }
    return std::nullopt;
}

}  // namespace

std::optional<TransformList> parse_transform_list(std::string_view raw) {
    const std::string_view text = trim_unicode(raw);
    if (text.empty()) return std::nullopt;
    // Only valid as the entire value. Inside a list "none" has no parenthesis after it and is
    // rejected below.
    if (ascii_iequals(text, "none")) return TransformList{};
    TransformList out;
    std::size_t p = 0;
    // Each round begins at the start of a function or in the space before it. Space between
    // functions is optional, while a comma there makes the name empty and ends in failure.
    while (true) {
        while (p < text.size() && is_space(text[p])) ++p;
        if (p >= text.size()) return out;
        const std::size_t start = p;
        while (p < text.size() && (css_syntax::is_ascii_alpha(text[p]) || css_syntax::is_ascii_digit(text[p]) ||
                                   text[p] == '-'))
            ++p;
        // The parenthesis must follow the name directly, so "scale (2)" is invalid.
        if (p == start || p >= text.size() || text[p] != '(') return std::nullopt;
        const std::string name = css_syntax::ascii_lower(text.substr(start, p - start));
        const std::size_t open = p + 1;
        // The opening parenthesis is already counted. In "translate(calc(1px + 2px))" the depth
        // goes from 1 to 2 and back to 1 at the inner close, and the outer close brings it to 0
        // and ends the arguments.
        std::size_t depth = 1;
        for (++p; p < text.size(); ++p) {
            if (text[p] == '(') ++depth;
            else if (text[p] == ')' && --depth == 0) break;
        }
        // The text ran out before the parenthesis was closed.
        if (p >= text.size()) return std::nullopt;
        auto fn = convert(name, text.substr(open, p - open));
        if (!fn) return std::nullopt;
        out.push_back(std::move(*fn));
        // Steps over the closing parenthesis, where the scan stopped.
        ++p;
    }
}

std::optional<std::pair<CssLength, CssLength>> parse_translate_arguments(std::string_view text) {
    const auto parts = split_arguments(text);
    if (parts.empty() || parts.size() > 2) return std::nullopt;
    const auto x = parse_length_or_zero(parts[0]);
    if (!x) return std::nullopt;
    // A single length moves along x only.
    if (parts.size() == 1) return std::pair{*x, zero()};
    const auto y = parse_length_or_zero(parts[1]);
    if (!y) return std::nullopt;
    return std::pair{*x, *y};
}

std::optional<std::pair<float, float>> parse_scale_arguments(std::string_view text) {
    const auto parts = split_arguments(text);
    if (parts.empty() || parts.size() > 2) return std::nullopt;
    const auto x = parse_scale_factor(parts[0]);
    if (!x) return std::nullopt;
    if (parts.size() == 1) return std::pair{*x, *x};
    const auto y = parse_scale_factor(parts[1]);
    if (!y) return std::nullopt;
    return std::pair{*x, *y};
}

std::optional<float> parse_scale_factor(std::string_view raw) {
    const std::string_view text = trim_unicode(raw);
    if (text.empty()) return std::nullopt;
    // The sign is cut off before the number is read, so "150%" gives 1.5.
    if (text.back() == '%') {
        const auto n = number(text.substr(0, text.size() - 1));
        if (!n) return std::nullopt;
        return *n / 100.0f;
    }
    return number(text);
}

std::optional<std::vector<float>> parse_number_list(std::string_view text, std::size_t count) {
    const auto parts = split_arguments(text);
    // Too many numbers fail just like too few, so callers can index the result up to count without
    // checking.
    if (parts.size() != count) return std::nullopt;
    std::vector<float> out;
    out.reserve(count);
    for (const auto& p : parts) {
        const auto n = number(p);
        if (!n) return std::nullopt;
        out.push_back(*n);
    }
    return out;
}

std::optional<TransformFunction> matrix_from_six(float a, float b, float c, float d, float e, float f) {
    // Tested before the conversion to points, so NaN and infinity never reach a Matrix from here.
    for (float v : {a, b, c, d, e, f})
        if (!std::isfinite(v)) return std::nullopt;
    // A CSS pixel is three quarters of a point. Only the translation is a length; a to d are plain
    // factors and stay as they are.
    return TF{TF::Matrix{a, b, c, d, core::pt_from_f32(e * 0.75f), core::pt_from_f32(f * 0.75f)}};
}

std::optional<TransformList> parse_translate_property(std::string_view raw) {
    const std::string_view text = trim_unicode(raw);
    if (text.empty()) return std::nullopt;
    if (ascii_iequals(text, "none")) return TransformList{};
    const auto parts = split_css_components(text);
    // Three components give the 3D form even when z is zero. One or two go on to the reader that
    // the translate() function uses.
    if (parts.size() == 3) {
        const auto x = parse_length_or_zero(parts[0]), y = parse_length_or_zero(parts[1]);
        const auto z = length_no_percentage(parts[2]);
        if (!x || !y || !z) return std::nullopt;
        return TransformList{TF{TF::Translate3d{*x, *y, *z}}};
    }
    const auto t = parse_translate_arguments(text);
    if (!t) return std::nullopt;
    return TransformList{TF{TF::Translate{t->first, t->second}}};
}

std::optional<TransformList> parse_rotate_property(std::string_view raw) {
    const std::string_view text = trim_unicode(raw);
    if (text.empty()) return std::nullopt;
    if (ascii_iequals(text, "none")) return TransformList{};
    // The value is read as one angle and gives the same Rotate as the rotate() function.
    const auto a = parse_angle(text);
    if (!a) return std::nullopt;
    return TransformList{TF{TF::Rotate{*a}}};
}

std::optional<TransformList> parse_scale_property(std::string_view raw) {
    const std::string_view text = trim_unicode(raw);
    if (text.empty()) return std::nullopt;
    if (ascii_iequals(text, "none")) return TransformList{};
    const auto parts = split_css_components(text);
    // As with translate, a third component selects the 3D form, here even when its factor is 1.
    if (parts.size() == 3) {
        const auto v = three_factors(parts);
        if (!v) return std::nullopt;
        return TransformList{TF{TF::Scale3d{(*v)[0], (*v)[1], (*v)[2]}}};
    }
    const auto s = parse_scale_arguments(text);
    if (!s) return std::nullopt;
    return TransformList{TF{TF::Scale{s->first, s->second}}};
}

std::optional<TransformDeclaration> parse_transform_property(std::string_view property, std::string_view value) {
    // The four parsers share one signature, so the property name only selects which one runs.
    // Another property returns before its value is looked at.
    std::optional<TransformList> (*parser)(std::string_view) = nullptr;
    if (property == "transform") parser = parse_transform_list;
    else if (property == "translate") parser = parse_translate_property;
    else if (property == "rotate") parser = parse_rotate_property;
    else if (property == "scale") parser = parse_scale_property;
    else return std::nullopt;
    // The lower-case copy serves the keyword tests and the deferred text; the parser below gets
    // the value as written.
    const std::string folded = css_syntax::ascii_lower(trim_unicode(value));
    TransformDeclaration out;
    // A fresh declaration is already a List with no functions, which is how "none" is stored.
    if (folded == "none") return out;
    if (folded == "inherit") {
        out.kind = TransformDeclaration::Kind::Inherit;
        return out;
    }
    // These properties are not inherited, so unset means the same as initial for them.
    if (folded == "initial" || folded == "unset" || folded == "revert" || folded == "revert-layer") {
        out.kind = TransformDeclaration::Kind::Initial;
        return out;
    }
    // Parsing comes before the search for var(), so only a value that cannot be read yet is
    // deferred. Any other failure makes the declaration invalid.
    if (auto list = parser(value)) {
        out.list = std::move(*list);
        return out;
    }
    if (folded.find("var(") != std::string::npos) {
        out.kind = TransformDeclaration::Kind::Deferred;
        out.deferred_text = folded;
        return out;
    }
    return std::nullopt;
}

}  // namespace quirewell::style
