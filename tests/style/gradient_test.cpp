/*
 * Runs gradient and image text through the style parsers and compares stops, geometry and repeat
 * periods with expected values. The helpers at the top take a parsed gradient apart: stops_of
 * finds the stop list, describe turns it into a short string, and linear, radial and conic pick
 * one alternative. Early tests call the parsers without an element, so em has a fixed size and
 * var() has no source. The last test passes a FakeElement as context, which supplies the current
 * colour, variables and font size.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/pt.h"
#include "style/gradient.h"
#include "style/image_value.h"

namespace st = quirewell::style;
using quirewell::core::CssColor;
using quirewell::core::CssLength;
using quirewell::core::Pt;
using quirewell::core::pt_from_f32;
using G = st::CssGradient;

namespace {

// "offset:rgba" per stop, rounded to 3 decimals, e.g. "0:1,0,0,1 1:0,0,1,1".
std::string describe(const std::vector<st::ShadingStop>& stops) {
    std::string out;
    auto num = [](float v) {
        char buf[32];
        // Magnitudes under 0.0005 print as 0, so rounding residue cannot show up as "-0" or in
        // exponent form. %.3g also drops trailing zeros: 128/255 prints as 0.502 and one half as
        // 0.5.
        std::snprintf(buf, sizeof buf, "%.3g", std::fabs(v) < 5e-4f ? 0.0f : v);
        return std::string(buf);
    };
    for (const auto& s : stops) {
        if (!out.empty()) out += ' ';
        out += num(s.offset) + ":" + num(s.color.r) + "," + num(s.color.g) + "," + num(s.color.b) + "," + num(s.alpha);
    }
    return out;
}

// The pointer refers into the optional that was passed in, so that optional must outlive its use.
// Null stands for a failed parse as well as for a value that is not a gradient, such as a plain
// image.
const std::vector<st::ShadingStop>* stops_of(const std::optional<G>& g) {
    if (!g) return nullptr;
    if (const auto* l = std::get_if<G::LinearGradient>(&g->value)) return &l->stops;
    if (const auto* r = std::get_if<G::RadialGradient>(&g->value)) return &r->stops;
    if (const auto* c = std::get_if<G::ConicGradient>(&g->value)) return &c->stops;
    return nullptr;
}

std::string stops(std::string_view text) {
    // Held in a local because the stop pointer taken from it must stay valid until describe has
    // run.
    const auto g = st::parse_image_function(text);
    const auto* s = stops_of(g);
    return s ? describe(*s) : "none";
}

// An empty optional or the wrong alternative throws here, so a failed parse fails the test rather
// than reading garbage. The reference points into the argument; with a temporary it is good only
// until the end of the full expression.
const G::LinearGradient& linear(const std::optional<G>& g) { return std::get<G::LinearGradient>(g.value().value); }
const G::RadialGradient& radial(const std::optional<G>& g) { return std::get<G::RadialGradient>(g.value().value); }
const G::ConicGradient& conic(const std::optional<G>& g) { return std::get<G::ConicGradient>(g.value().value); }

// Takes a fraction, so 0.5 is the middle and 1 the far edge.
st::GradientCenter pct(float v) { return st::GradientCenter{st::GradientCenter::Percent{v}}; }
st::GradientCenter len(float p) { return st::GradientCenter{st::GradientCenter::Length{pt_from_f32(p)}}; }
// The distance counts from the right or bottom edge, unlike len, which counts from the left or
// top.
st::GradientCenter end_len(float p) { return st::GradientCenter{st::GradientCenter::EndLength{pt_from_f32(p)}}; }

}  // namespace

TEST(Gradient, Helpers) {
    EXPECT_TRUE(st::is_gradient_function("Linear-Gradient(red, blue)"));
    EXPECT_FALSE(st::is_gradient_function("url(a.png)"));
    EXPECT_FALSE(st::is_gradient_function(""));
    // The name is found in the middle of the text too, not just at its start.
    EXPECT_TRUE(st::detect_conic_gradient("a b repeating-conic-gradient(red, blue)"));
    struct PxCase { std::string_view text; std::optional<float> pt; };
    // Pixels scale by 0.75, so 8px is 6 pt. A space before the unit and capital letters are
    // accepted. The only unitless value accepted here is the exact text "0"; "0.0" and "12" are
    // refused, as are negative and infinite lengths.
    for (const PxCase& c : std::initializer_list<PxCase>{{"0", 0}, {"0px", 0}, {"8px", 6}, {"10 PT", 10}, {"10 px", 7.5f},
                                                         {"-1px", std::nullopt}, {"50%", std::nullopt},
                                                         {"1em", std::nullopt}, {"0.0", std::nullopt},
                                                         {"12", std::nullopt}, {"infpx", std::nullopt}}) {
        SCOPED_TRACE(std::string(c.text));
        const auto got = st::parse_px_pt_length(c.text);
        // The expected float becomes an optional Pt so that a refusal and a length go through the
        // same comparison.
        EXPECT_EQ(got, c.pt ? std::optional<Pt>(pt_from_f32(*c.pt)) : std::nullopt);
    }
}

TEST(Gradient, Linear) {
    // The text around the function is ignored.
    EXPECT_EQ(stops("foo linear-gradient(red, blue) bar"), "0:1,0,0,1 1:0,0,1,1");
    EXPECT_EQ(linear(st::parse_linear_gradient("linear-gradient(red, blue)")).angle_deg, 180.0f);
    struct Dir { std::string_view first; std::optional<float> deg; };
    // Angles are kept as written rather than brought into 0 to 360, so -90deg stays -90. A corner
    // gives a fixed diagonal whichever side is named first: "to top right" and "to right top" are
    // both 45.
    for (const Dir& d : std::initializer_list<Dir>{{"45deg", 45}, {"0.5turn", 180}, {"-90deg", -90}, {"45 deg", 45},
                                                   {"to right", 90}, {"to top right", 45}, {"to right top", 45},
                                                   {"to bottom left", 225}, {"to left", 270}, {"to top", 0},
                                                   {"to bottom", 180}, {"To Right", 90}, {"to center", std::nullopt},
                                                   {"to left left", 180}, {"to\tright", std::nullopt},
                                                   {"to right 45deg", std::nullopt}, {"0", std::nullopt},
                                                   {"left", std::nullopt}}) {
        SCOPED_TRACE(std::string(d.first));
        EXPECT_EQ(st::parse_linear_direction(d.first), d.deg);
    }
    // A first argument that is neither a direction nor a stop is skipped.
    EXPECT_EQ(linear(st::parse_linear_gradient("linear-gradient(to right 45deg, red, blue)")).angle_deg, 180.0f);
    EXPECT_EQ(stops("linear-gradient(0, red, blue)"), "0:1,0,0,1 1:0,0,1,1");
    EXPECT_EQ(stops("-webkit-linear-gradient(left, red, blue)"), "0:1,0,0,1 1:0,0,1,1");
    // The direction uses up the first argument, which leaves one stop, and a gradient needs two.
    EXPECT_EQ(stops("linear-gradient(to right, red)"), "none");
    EXPECT_EQ(stops("linear-gradient(red)"), "none");
    const auto rep = st::parse_linear_gradient("repeating-linear-gradient(red 0px, blue 10px)");
    // The stops span 0px to 10px, so the period is 7.5 pt. It stays a length because the size of
    // the gradient line is not known while parsing.
    EXPECT_EQ(linear(rep).repeat.value, st::GradientRepeat::Value{st::GradientRepeat::Length{pt_from_f32(7.5f)}});
    // With this prefixed name the result does not repeat, so the last colour is carried on to
    // offset 1. The unprefixed name below stops at 0.2 and takes that as its period.
    const auto webkit = st::parse_linear_gradient("-webkit-repeating-linear-gradient(red, blue 20%)");
    EXPECT_EQ(describe(linear(webkit).stops), "0:1,0,0,1 0.2:0,0,1,1 1:0,0,1,1");
    EXPECT_EQ(linear(webkit).repeat.value, st::GradientRepeat::Value{st::GradientRepeat::None{}});
    const auto repeating = st::parse_linear_gradient("repeating-linear-gradient(red, blue 20%)");
    EXPECT_EQ(describe(linear(repeating).stops), "0:1,0,0,1 0.2:0,0,1,1");
    EXPECT_EQ(linear(repeating).repeat.value, st::GradientRepeat::Value{st::GradientRepeat::Fraction{0.2f}});
}

TEST(Gradient, StopResolution) {
    // The middle stop has no position and lands halfway between its neighbours.
    EXPECT_EQ(stops("linear-gradient(red, green, blue)"), "0:1,0,0,1 0.5:0,0.502,0,1 1:0,0,1,1");
    // A stop may not lie before an earlier one, so blue is raised from 10% to 20%. That puts two
    // stops at 0.2, a hard edge, and the end colours are extended to 0 and 1.
    EXPECT_EQ(stops("linear-gradient(red 20%, blue 10%)"), "0:1,0,0,1 0.2:1,0,0,1 0.2:0,0,1,1 1:0,0,1,1");
    // The stops are cut to the range 0 to 1 with the colour they have there. The span is 2 wide,
    // so offset 0 is 0.5 / 2 = 25% of the way to blue, and offset 1 is 75%.
    EXPECT_EQ(stops("linear-gradient(red -50%, blue 150%)"), "0:0.75,0,0.25,1 1:0.25,0,0.75,1");
    EXPECT_EQ(stops("linear-gradient(red 50%, blue 50%)"), "0:1,0,0,1 0.5:1,0,0,1 0.5:0,0,1,1 1:0,0,1,1");
    // Two positions on one colour make two stops of that colour.
    EXPECT_EQ(stops("linear-gradient(red 25% 75%, blue)"), "0:1,0,0,1 0.25:1,0,0,1 0.75:1,0,0,1 1:0,0,1,1");
    // A hint in the exact middle is plain linear blending, so no extra stops are inserted.
    EXPECT_EQ(stops("linear-gradient(red, 50%, blue)"), "0:1,0,0,1 1:0,0,1,1");
    EXPECT_EQ(stops("linear-gradient(red, 10px, blue)"), "0:1,0,0,1 1:0,0,1,1");
    // Three positions make the red stop invalid. It is dropped, and the other two spread over the
    // whole line.
    EXPECT_EQ(stops("linear-gradient(red 10% 20% 30%, blue, green)"), "0:0,0,1,1 1:0,0.502,0,1");
    // A hint at 30%: nine stops inserted, the one at 0.3 exactly halfway.
    const auto hinted = st::parse_linear_gradient("linear-gradient(red, 30%, blue)");
    const auto& h = linear(hinted).stops;
    // Two written stops plus the nine inserted ones. The check must stop the test here, since h[3]
    // is read next.
    ASSERT_EQ(h.size(), 11u);
    EXPECT_NEAR(h[3].offset, 0.3f, 1e-6f);
    EXPECT_NEAR(h[3].color.r, 0.5f, 1e-5f);
    EXPECT_NEAR(h[3].color.b, 0.5f, 1e-5f);
    // Equal neighbours are allowed, as a hard edge needs them; only a step backwards fails.
    for (std::size_t i = 1; i < h.size(); ++i) EXPECT_LE(h[i - 1].offset, h[i].offset);
    // Positions with length parts are kept for the painter.
    const auto kept = st::parse_linear_gradient("linear-gradient(red 10px, blue)");
    ASSERT_TRUE(linear(kept).stop_positions);
    // A position is a fraction plus a length, here 0 and 10px = 7.5 pt. The list runs parallel to
    // the stops, with an empty entry where the author gave no position.
    EXPECT_EQ((*linear(kept).stop_positions)[0], (st::GradientStopPosition{0, pt_from_f32(7.5f)}));
    EXPECT_EQ((*linear(kept).stop_positions)[1], std::nullopt);
    // The plain stops cannot use the length yet, so red is placed as if it had no position.
    EXPECT_EQ(describe(linear(kept).stops), "0:1,0,0,1 1:0,0,1,1");
    const auto with_hint = st::parse_linear_gradient("linear-gradient(red 10px, 50%, blue)");
    // Once a hint is present, the separate position list is not kept, even though red has a
    // length.
    EXPECT_FALSE(linear(with_hint).stop_positions);
    // 2em in a plain stop is 24 pt whatever the element.
    const auto em = st::parse_linear_gradient("linear-gradient(red 2em, blue)");
    EXPECT_EQ((*linear(em).stop_positions)[0], (st::GradientStopPosition{0, Pt::from_int(24)}));
    const auto rep = st::parse_linear_gradient("repeating-linear-gradient(red 0px, blue 20px)");
    EXPECT_EQ(describe(linear(rep).stops), "0:1,0,0,1 1:0,0,1,1");
    EXPECT_EQ(linear(rep).repeat.value, st::GradientRepeat::Value{st::GradientRepeat::Length{Pt::from_int(15)}});
    const auto backwards = st::parse_linear_gradient("repeating-linear-gradient(red 20px, blue 10px)");
    // The lengths run from 20px back to 10px, so no Length period comes out. Only the kind of
    // period is checked here, not its value.
    EXPECT_TRUE(std::holds_alternative<st::GradientRepeat::Fraction>(linear(backwards).repeat.value));
    const auto frac = st::parse_linear_gradient("repeating-linear-gradient(red 10%, blue 30%)");
    // A repeating gradient is not extended to 0 and 1, because the span between its first and last
    // stop is what repeats: 0.3 - 0.1 = 0.2.
    EXPECT_EQ(describe(linear(frac).stops), "0.1:1,0,0,1 0.3:0,0,1,1");
    EXPECT_NEAR(std::get<st::GradientRepeat::Fraction>(linear(frac).repeat.value).value, 0.2f, 1e-6f);

    // Gaps are filled from the written values before the order is enforced. The fourth stop is
    // halfway between 0.2 and 1.0, which is 0.6; raising 0.2 to 0.5 first would have made it 0.75.
    // The second stop starts at 0.35 and is then raised to 0.5, like the third.
    std::vector<st::ResolvableStop> written;
    for (std::optional<float> p : {std::optional<float>(0.5f), std::optional<float>(), std::optional<float>(0.2f),
                                   std::optional<float>(), std::optional<float>(1.0f)})
        written.push_back({CssColor{}, p});
    std::vector<float> offsets;
    for (const auto& s : st::fix_up_stop_positions(written)) offsets.push_back(s.offset);
    EXPECT_EQ(offsets, (std::vector<float>{0.5f, 0.5f, 0.5f, 0.6f, 1.0f}));
}

TEST(Gradient, ManyHintsStayFast) {
    // Hostile: thousands of stops and hints; the hint search is n log n, not stops x hints.
    std::string text = "linear-gradient(red";
    // Alternates hints at 99% and 1%, so the positions keep jumping backwards and have to be
    // raised. A round adds one hint and one blue stop.
    for (int i = 0; i < 20000; ++i) text += ", " + std::to_string(i % 2 ? 1 : 99) + "%, blue";
    text += ")";
    const auto g = st::parse_linear_gradient(text);
    ASSERT_TRUE(g);
    // There are 20001 written stops, so this shows that none were lost. Nothing measures time; a
    // slow search would show only as a long run.
    EXPECT_GT(linear(g).stops.size(), 20000u);
}

TEST(Gradient, Radial) {
    const auto plain = st::parse_radial_gradient("radial-gradient(red, blue)");
    // Without a prelude the shape is an ellipse that reaches the farthest corner from the centre
    // of the box.
    EXPECT_EQ(radial(plain).shape, st::RadialShape::Ellipse);
    EXPECT_EQ(radial(plain).size, st::RadialExtent{st::RadialExtent::FarthestCorner{}});
    EXPECT_EQ(radial(plain).center_x, pct(0.5f));
    EXPECT_EQ(describe(radial(plain).stops), "0:1,0,0,1 1:0,0,1,1");
    struct Case {
        std::string_view first;
        std::optional<st::RadialPrelude> want;
    };
    using E = st::RadialExtent;
    // An empty want means the text is no prelude at all. A single length gives a circle even after
    // "ellipse", with the second radius left empty. "right 10px" counts from the right edge, while
    // a bare "10px" counts from the left. Percentage sizes, em and calc() are refused.
    const Case cases[] = {
        {"circle", st::RadialPrelude{st::RadialShape::Circle, E{E::FarthestCorner{}}, pct(0.5f), pct(0.5f)}},
        {"closest-side", st::RadialPrelude{st::RadialShape::Ellipse, E{E::ClosestSide{}}, pct(0.5f), pct(0.5f)}},
        {"circle farthest-side at top left",
         st::RadialPrelude{st::RadialShape::Circle, E{E::FarthestSide{}}, pct(0), pct(0)}},
        {"10px", st::RadialPrelude{st::RadialShape::Circle, E{E::Explicit{pt_from_f32(7.5f), std::nullopt}}, pct(0.5f),
                                   pct(0.5f)}},
        {"ellipse 10px 20px", st::RadialPrelude{st::RadialShape::Ellipse,
                                                E{E::Explicit{pt_from_f32(7.5f), pt_from_f32(15)}}, pct(0.5f), pct(0.5f)}},
        {"ellipse 10px", st::RadialPrelude{st::RadialShape::Circle, E{E::Explicit{pt_from_f32(7.5f), std::nullopt}},
                                           pct(0.5f), pct(0.5f)}},
        {"50% 25%", std::nullopt},
        {"at 10px 20px", st::RadialPrelude{st::RadialShape::Ellipse, E{E::FarthestCorner{}}, len(7.5f), len(15)}},
        {"at right 10px bottom 20px",
         st::RadialPrelude{st::RadialShape::Ellipse, E{E::FarthestCorner{}}, end_len(7.5f), end_len(15)}},
        {"at right", st::RadialPrelude{st::RadialShape::Ellipse, E{E::FarthestCorner{}}, pct(1), pct(0.5f)}},
        {"at top 10px", st::RadialPrelude{st::RadialShape::Ellipse, E{E::FarthestCorner{}}, pct(0.5f), len(7.5f)}},
        {"at 10px top", st::RadialPrelude{st::RadialShape::Ellipse, E{E::FarthestCorner{}}, len(7.5f), pct(0)}},
        {"circle at", st::RadialPrelude{st::RadialShape::Circle, E{E::FarthestCorner{}}, pct(0.5f), pct(0.5f)}},
        {"at 1em", std::nullopt},
        {"at calc(10px)", std::nullopt},
        {"foo", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first));
        const auto got = st::parse_radial_shape_extent(c.first);
        // Both sides must agree on presence before either is read; after this, an empty got means
        // an empty want as well.
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (!got) continue;
        EXPECT_EQ(got->shape, c.want->shape);
        EXPECT_EQ(got->size, c.want->size);
        EXPECT_EQ(got->center_x, c.want->center_x);
        EXPECT_EQ(got->center_y, c.want->center_y);
    }
    // A first argument that is not a prelude is skipped, and the remaining colours still make a
    // gradient.
    EXPECT_EQ(stops("radial-gradient(foo, red, blue)"), "0:1,0,0,1 1:0,0,1,1");
    EXPECT_EQ(stops("radial-gradient(50% 25%, red, blue)"), "0:1,0,0,1 1:0,0,1,1");
}

TEST(Gradient, Conic) {
    const auto plain = st::parse_conic_gradient("conic-gradient(red, blue)");
    EXPECT_EQ(conic(plain).start_angle_deg, 0.0f);
    EXPECT_EQ(describe(conic(plain).stops), "0:1,0,0,1 1:0,0,1,1");
    EXPECT_EQ(conic(st::parse_conic_gradient("conic-gradient(from 90deg, red, blue)")).start_angle_deg, 90.0f);
    const auto at = st::parse_conic_gradient("conic-gradient(from 0.25turn at 10px 20px, red, blue)");
    // A quarter turn is 90 degrees; angles are stored in degrees whatever unit was written.
    EXPECT_EQ(conic(at).start_angle_deg, 90.0f);
    EXPECT_EQ(conic(at).center_x, len(7.5f));
    EXPECT_EQ(conic(at).center_y, len(15));
    const auto corner = st::parse_conic_gradient("conic-gradient(at top left, red, blue)");
    EXPECT_EQ(conic(corner).center_x, pct(0));
    EXPECT_EQ(conic(corner).center_y, pct(0));
    // The angle needs a unit.
    EXPECT_FALSE(st::parse_conic_prelude("from 45"));
    // The "from" part has to come before "at".
    EXPECT_FALSE(st::parse_conic_prelude("at center from 45deg"));
    struct Pos { std::string_view text; std::optional<float> want; };
    // Results are fractions of a full turn, so 90deg is 90 / 360 = 0.25. Angles past a full turn
    // are held at 1 and do not wrap to 0, while negative ones wrap: -90deg becomes 0.75.
    // Percentages above 100% are held at 1 too, but a bare number above 1 is refused.
    for (const Pos& p : std::initializer_list<Pos>{{"25%", 0.25f}, {"150%", 1}, {"90deg", 0.25f}, {"360deg", 1},
                                                   {"720deg", 1}, {"0deg", 0}, {"-90deg", 0.75f}, {"0.5", 0.5f},
                                                   {"2", std::nullopt}}) {
        SCOPED_TRACE(std::string(p.text));
        EXPECT_EQ(st::parse_conic_stop_position(p.text), p.want);
    }
    // The spaces inside rgb() do not split the stop, so 10% and 20% are still read as its two
    // positions.
    EXPECT_EQ(stops("conic-gradient(rgb(255 0 0) 10% 20%, blue)"), "0:1,0,0,1 0.1:1,0,0,1 0.2:1,0,0,1 1:0,0,1,1");
    // A length has no place on a circle. The stop survives without its position; had it been
    // dropped, a single stop would have given "none".
    EXPECT_EQ(stops("conic-gradient(red 10px, blue)"), "0:1,0,0,1 1:0,0,1,1");
    EXPECT_EQ(stops("conic-gradient(red, 0.5, blue)"), "0:1,0,0,1 1:0,0,1,1");
    // Compares the whole gradients, which shows that a bare 0.3 and 30% mean the same hint.
    EXPECT_EQ(st::parse_conic_gradient("conic-gradient(red, 0.3, blue)"),
              st::parse_conic_gradient("conic-gradient(red, 30%, blue)"));
    const auto rep = st::parse_conic_gradient("repeating-conic-gradient(red 0%, blue 25%)");
    EXPECT_EQ(describe(conic(rep).stops), "0:1,0,0,1 0.25:0,0,1,1");
    EXPECT_EQ(conic(rep).repeat.value, st::GradientRepeat::Value{st::GradientRepeat::Fraction{0.25f}});
    EXPECT_EQ(stops("conic-gradient(red)"), "none");
}

TEST(ImageValue, UrlsAndImageSets) {
    // Keeps a failed parse apart from an explicit none. A gradient would throw at the last line,
    // so it suits url and image-set results only.
    auto source = [](const std::optional<G>& g) -> std::string {
        if (!g) return "(nothing)";
        if (std::holds_alternative<G::None>(g->value)) return "(none)";
        return std::get<G::Image>(g->value).source;
    };
    struct Case { std::string_view text, want; };
    // Quotes are removed only as a pair, so the unclosed one stays in the source. Spaces are
    // trimmed inside quotes too, a backslash escape is kept as written, and text after the closing
    // parenthesis rejects the value. The keyword none gives nothing here, unlike in
    // parse_image_function.
    const Case urls[] = {
        {"URL(a.png)", "a.png"}, {"url( a.png )", "a.png"}, {"url('a.png')", "a.png"}, {"url( ' a.png ' )", "a.png"},
        {"url()", "(nothing)"}, {"url('')", "(nothing)"}, {"url('a.png)", "'a.png"}, {"url(a b.png)", "a b.png"},
        {"url(a\\)b)", "a\\)b"}, {"url(a.png) repeat", "(nothing)"}, {" NONE ", "(nothing)"},
        {"url(Hero.PNG)", "Hero.PNG"}, {"url(#MyFilter)", "#MyFilter"},
    };
    for (const Case& c : urls) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(source(st::parse_url_or_none(c.text)), c.want);
    }
    EXPECT_EQ(source(st::parse_image_function(" NoNe ")), "(none)");
    // The 12px item is no image and is left out, while the others keep their order.
    const auto list = st::parse_image_value("url(a.png), 12px, none");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(source(list[0]), "a.png");
    EXPECT_EQ(source(list[1]), "(none)");
    // In each pair the candidate nearer to 1x wins: 0.6x is 0.4 away and beats 1.5x, which is 0.5
    // away. 96dpi equals 1x, 37.8dpcm is almost 1x, and a missing resolution counts as 1x. On a
    // tie the first one stays.
    const Case sets[] = {
        {"image-set(url(a.png) 1x, url(b.png) 2x)", "a.png"},
        {"image-set(url(a.png) 2x, url(b.png) 1dppx)", "b.png"},
        {"image-set(url(a.png) 1.5x, url(b.png) 0.6x)", "b.png"},
        {"image-set(url(b.png) 2x, url(a.png) 96dpi)", "a.png"},
        {"image-set(url(b.png) 2x, url(a.png) 37.8dpcm)", "a.png"},
        {"image-set(url(a.png) 2x, url(b.png))", "b.png"},
        {"image-set(url(a.png), url(b.png))", "a.png"},
        {"image-set(url(a.png) 0x 2x, url(b.png) 1.5x)", "b.png"},
        {"image-set(url(a.png) 3x, 'b.png' 2x)", "b.png"},
        {"image-set('b c.png' 1x)", "(nothing)"},
        {"image-set(linear-gradient(red, blue) 1x)", "(nothing)"},
        {"-WEBKIT-IMAGE-SET(url(a.png) 1x)", "a.png"},
        {"image-set()", "(nothing)"},
    };
    for (const Case& c : sets) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(source(st::parse_image_set(c.text)), c.want);
    }
}

namespace {

// An element whose colour is green, with --c: red, --p: 25% and a 20 pt font.
class FakeElement : public st::GradientContext {
public:
    // Differs slightly from the CSS keyword green, which prints as 0.502, so mixing up the two
    // would show in the expected strings.
    quirewell::core::Color current_color() const override { return {0, 0.5f, 0}; }
    std::optional<CssColor> resolve_color(std::string_view text) const override {
        if (text == "var(--c)") return CssColor{{1, 0, 0}, 1};
        // Named colours get nothing here either, so red and blue in the tests are resolved by the
        // parser itself.
        return std::nullopt;
    }
    std::optional<CssLength> resolve_var_length(std::string_view text) const override {
        if (text == "var(--p)") return CssLength::percent(0.25f);
        return std::nullopt;
    }
    std::optional<float> resolve_number(std::string_view) const override { return std::nullopt; }
    // Unlike both the root size and the 12 pt em used without a context, so a mix-up changes the
    // result.
    Pt font_size() const override { return Pt::from_int(20); }
    Pt root_font_size() const override { return Pt::from_int(16); }
};

}  // namespace

TEST(ImageValue, ContextResolvedGradients) {
    const FakeElement element;
    auto resolved = [&](std::string_view item) {
        const auto g = st::parse_gradient(item, element);
        const auto* s = stops_of(g);
        // Tells a parsed value without stops, such as none, from a failed parse.
        return s ? describe(*s) : (g ? "image" : "none");
    };
    EXPECT_EQ(resolved("linear-gradient(currentcolor, blue)"), "0:0,0.5,0,1 1:0,0,1,1");
    EXPECT_EQ(resolved("linear-gradient(var(--c), blue)"), "0:1,0,0,1 1:0,0,1,1");
    // The unresolved stop is dropped and one is left, which is too few. With two other colours, as
    // in the next check, the gradient survives.
    EXPECT_EQ(resolved("linear-gradient(var(--undefined), blue)"), "none");
    EXPECT_EQ(resolved("linear-gradient(var(--undefined), red, blue)"), "0:1,0,0,1 1:0,0,1,1");
    EXPECT_EQ(resolved("conic-gradient(currentcolor 25%, blue)"), "0:0,0.5,0,1 0.25:0,0.5,0,1 1:0,0,1,1");
    // The variable supplies the position, 25%, not the colour.
    EXPECT_EQ(resolved("conic-gradient(red var(--p), blue)"), "0:1,0,0,1 0.25:1,0,0,1 1:0,0,1,1");
    EXPECT_EQ(resolved("color-mix(in srgb, red, blue)"), "none");
    EXPECT_EQ(resolved("red"), "none");
    EXPECT_EQ(resolved(" NONE "), "image");
    const auto em = st::parse_gradient("linear-gradient(currentcolor 2em, blue)", element);
    // 2em at the element's 20 pt is 40 pt; the parser without a context gives 24 pt for the same
    // text.
    EXPECT_EQ((*linear(em).stop_positions)[0], (st::GradientStopPosition{0, Pt::from_int(40)}));
}
