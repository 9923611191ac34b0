// Every value parser over mutated copies of valid values: nothing may crash, and whatever parses keeps the value
// invariants (colour components and alphas in 0..1, every stored number finite, gradients with two stops or more).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/pt.h"
#include "style/angle.h"
#include "style/background_value.h"
#include "style/basic_shape.h"
#include "style/color.h"
#include "style/css_math.h"
#include "style/css_position.h"
#include "style/css_string.h"
#include "style/filter_value.h"
#include "style/image_value.h"
#include "svg_path/path_data.h"
#include "style/transform_value.h"
#include "style/value_text.h"

namespace st = quirewell::style;

namespace {

// One valid value per kind of syntax. Each string goes to every parser in the test, so a colour
// also reaches the path and background parsers, where refusal is the normal outcome. The generator
// is shared by all seeds, so a seed inserted in the middle changes the mutations of those after
// it, while one added at the end leaves the earlier ones as they were.
const char* const kSeeds[] = {
    "#ff8800cc", "rgb(from #336699 calc(r / 2) g b / 50%)", "hsl(120deg 100% 50% / .5)", "hwb(200 10% 20%)",
    "lab(50 20 -30)", "oklch(0.7 0.12 250 / 0.4)", "color(display-p3 1 0.5 0 / 50%)",
    "color-mix(in oklch longer hue, red 30%, color-mix(in srgb, blue, white))", "lch(from red l c calc(h + 180))",
    "calc(10px + 2em * 3 - min(5%, 2rem))", "clamp(1px, 50%, 10px)", "round(up, 7px, 2px)", "90deg", "0.25turn",
    "linear-gradient(to right top, red 10%, 30%, blue 2em 80%)", "repeating-radial-gradient(circle at 10px 20px, red 0px, blue 20px)",
    "conic-gradient(from 45deg at left top, red 0 25%, 0.5, blue 90deg)", "image-set(url(a.png) 1x, 'b.png' 2dppx)",
    "translate(10px, 5%) rotate(45deg) scale(1.5, 2) matrix3d(1,0,0,0,0,1,0,0,0,0,1,0,8,4,0,1) skew(10deg 2deg)",
    "blur(2px) drop-shadow(2px 3px 4px rgba(0,0,0,.4)) grayscale(50%) hue-rotate(90deg) url(#F)",
    "url(a.png) no-repeat center / cover red, linear-gradient(red, blue) 10px 20px / 50% auto border-box",
    "url(m.svg) luminance subtract no-repeat left 10px top 5px / 10px 20px",
    "inset(10px round 1px 2px / 3px) content-box", "circle(farthest-side at right 10px bottom 20%)",
    "polygon(evenodd, 0 0, 100% 0, 50% calc(100% - 5px))", "path(evenodd, 'M0 0 L10 0 A5 5 0 1 1 0 10 Q 5 5 0 0 Z')",
    "shape(evenodd from 10px 10px, line to 50% 0, curve by 1px 1px with 5px 5px / 1px 1px from end, arc to 0 0 of 5px 3px large cw rotate 45deg, close)",
    "rect(10px auto 50% auto round 5px)", "xywh(0 0 100% 50% round 2px)", "right 10px bottom 20%", "'a\\'b' x",
};

// Mostly characters that carry meaning in the grammars: brackets, separators, signs, quotes, the
// escape and the exponent letter. The array ends in a NUL, which is why the draws below use sizeof
// minus one.
const char kAlphabet[] = "()/,% -+.e0129abcdefxz#'\"\\";

// Takes the seed by value and applies one to four random edits in sequence, each on the result of
// the one before. An edit may change nothing, so the result can equal the seed.
std::string mutate(std::string s, std::mt19937& rng) {
    const int edits = 1 + int(rng() % 4);
    // The empty check has to come before the draw below, where a modulo by a size of zero would be
    // undefined.
    for (int e = 0; e < edits && !s.empty(); ++e) {
        const std::size_t at = rng() % s.size();
        switch (rng() % 5) {
            case 0: s.erase(at, 1); break;
            case 1: s.insert(at, 1, kAlphabet[rng() % (sizeof kAlphabet - 1)]); break;
            // Repeats 0 to 11 characters in place, fewer near the end because substr stops there.
            // With "90deg", position 2 and length 3 the result is "90degdeg".
            case 2: s.insert(at, s.substr(at, rng() % 12)); break;
            // Cuts the tail, which leaves brackets and quotes open. Position 0 empties the string
            // and ends the loop, so the parsers also meet empty input.
            case 3: s.resize(at); break;
            default: s[at] = kAlphabet[rng() % (sizeof kAlphabet - 1)]; break;
        }
    }
    return s;
}

// ASSERT returns from this helper alone. The test is marked as failed, but its body goes on with
// the next parser.
void check_color(const quirewell::core::CssColor& c) {
    for (float v : {c.color.r, c.color.g, c.color.b, c.alpha}) {
        ASSERT_TRUE(std::isfinite(v));
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
    }
}

void check_gradient(const st::CssGradient& g) {
    const std::vector<st::ShadingStop>* stops = nullptr;
    if (const auto* l = std::get_if<st::CssGradient::LinearGradient>(&g.value)) {
        ASSERT_TRUE(std::isfinite(l->angle_deg));
        stops = &l->stops;
    } else if (const auto* r = std::get_if<st::CssGradient::RadialGradient>(&g.value)) {
        stops = &r->stops;
    } else if (const auto* c = std::get_if<st::CssGradient::ConicGradient>(&g.value)) {
        ASSERT_TRUE(std::isfinite(c->start_angle_deg));
        stops = &c->stops;
    }
    // Still null when the value holds none of the three gradient kinds; such a value passes
    // unchecked.
    if (!stops) return;
    ASSERT_GE(stops->size(), 2u);
    for (const auto& s : *stops) {
        ASSERT_TRUE(std::isfinite(s.offset));
        // A stop keeps its colour and alpha apart, so they are joined here to share the range
        // check.
        check_color(quirewell::core::CssColor{s.color, s.alpha});
    }
}

// Checks the numbers of rotate, scale, skew and matrix3d; other functions in the list pass through
// unchecked.
void check_transforms(const st::TransformList& list) {
    using TF = st::TransformFunction;
    for (const auto& f : list) {
        if (const auto* r = std::get_if<TF::Rotate>(&f.value)) {
            ASSERT_TRUE(std::isfinite(r->angle));
        } else if (const auto* sc = std::get_if<TF::Scale>(&f.value)) {
            ASSERT_TRUE(std::isfinite(sc->x) && std::isfinite(sc->y));
        } else if (const auto* sk = std::get_if<TF::Skew>(&f.value)) {
            ASSERT_TRUE(std::isfinite(sk->x) && std::isfinite(sk->y));
        } else if (const auto* m = std::get_if<TF::Matrix3d>(&f.value)) {
            for (float x : m->values) {
                ASSERT_TRUE(std::isfinite(x));
            }
        }
    }
}

}  // namespace

TEST(ValueMutation, ParsersSurviveAndKeepInvariants) {
    // The fixed seed makes each run draw the same sequence, so a failing text comes back on the
    // next run.
    std::mt19937 rng(20261217);
    const quirewell::core::Pt font = quirewell::core::Pt::from_int(12);
    for (const char* seed : kSeeds) {
        for (int round = 0; round < 400; ++round) {
            // Round 0 takes the seed unchanged and draws nothing from the generator.
            const std::string text = round == 0 ? std::string(seed) : mutate(seed, rng);
            // Attaches the input to failures reported inside the helpers, which do not receive the
            // text themselves.
            SCOPED_TRACE(text);
            if (auto c = st::parse_css_color(text)) check_color(*c);
            // A result cast to void has no invariant checked here; the call only has to return.
            if (auto m = st::parse_math_text(text)) (void)st::math_value_as_number(*m);
            (void)st::parse_length_or_percentage(text);
            if (auto a = st::parse_angle(text)) {
                // Unlike a failure in a helper, this one leaves the whole test, since it stands in
                // the test body.
                ASSERT_TRUE(std::isfinite(*a));
            }
            if (auto a = st::parse_gradient_angle(text)) {
                ASSERT_TRUE(std::isfinite(*a));
            }
            for (const auto& g : st::parse_image_value(text)) check_gradient(g);
            if (auto t = st::parse_transform_list(text)) check_transforms(*t);
            (void)st::parse_transform_property("scale", text);
            if (auto f = st::parse_filter_list(text, font, font)) {
                for (float v : {f->saturate, f->brightness, f->contrast, f->invert, f->sepia, f->hue_rotate, f->opacity})
                    ASSERT_TRUE(std::isfinite(v));
            }
            const auto bg = st::parse_background_shorthand(text);
            for (const auto& g : bg.images) check_gradient(g);
            (void)st::parse_mask_shorthand(text);
            (void)st::parse_background_position(text);
            (void)st::parse_background_size(text);
            (void)st::parse_basic_shape(text);
            (void)st::parse_shape_function(text);
            for (const auto& s : quirewell::svg_path::parse_svg_path_data(text)) {
                std::visit(
                    [](const auto& seg) {
                        // Decided at compile time for each segment type, so segments without an
                        // end point are skipped. Infinity is accepted here; only NaN fails.
                        if constexpr (requires { seg.x; }) {
                            ASSERT_FALSE(std::isnan(seg.x) || std::isnan(seg.y));
                        }
                    },
                    s);
            }
            // Needs a name because the span below does not own the words it points to.
            const auto words = st::split_css_components(text);
            (void)st::parse_position(std::span<const std::string>(words));
            (void)st::parse_number_or_absolute_length(text);
            (void)st::parse_auto_or_string(text);
        }
    }
}
