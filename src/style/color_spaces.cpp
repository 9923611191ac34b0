// The Lab family (lab(), lch(), oklab(), oklch()), color() with the predefined spaces, and every conversion
// between those spaces and sRGB. Matrices are those of CSS Color Module Level 4 and of the OKLab definition,
// rounded to single precision; powers, sines, cosines and arc tangents run in double precision and are rounded
// back, everything else is single precision.

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>

#include "css_syntax/css_scan.h"
#include "style/alpha.h"
#include "style/color.h"
#include "style/color_internal.h"
#include "style/limits.h"
#include "style/value_text.h"

namespace quirewell::style {

using namespace color_detail;
using css_syntax::ascii_iequals;
using css_syntax::ascii_lower;
using css_syntax::trim_unicode;

namespace {

using Vec3 = std::array<float, 3>;
using Mat3 = std::array<std::array<float, 3>, 3>;

// Takes the matrix row by row against a column vector, and builds the result in a separate array.
// That is why callers can write xyz = mul(m, xyz) without a component being overwritten before it
// has been read.
Vec3 mul(const Mat3& m, const Vec3& v) {
    Vec3 out;
    for (std::size_t i = 0; i < 3; ++i) out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    return out;
}

// std::pow gives NaN for a negative base with a fractional exponent. The magnitude is raised
// instead and the sign put back, so with exponent 0.5 an input of -0.25 gives -0.5. Channels
// outside the gamut can be negative, and they pass through here.
float signed_pow(float v, double exponent) {
    const float p = float(std::pow(double(std::fabs(v)), exponent));
    return v < 0 ? -p : p;
}

// The rows give X, Y and Z in that order. The middle row adds up to 1, so linear white (1, 1, 1)
// has a Y of 1.
constexpr Mat3 kLinSrgbToXyz = {{{0.41239079926595934f, 0.357584339383878f, 0.1804807884018343f},
                                 {0.21263900587151027f, 0.715168678767756f, 0.07219231536073371f},
                                 {0.01933081871559182f, 0.11919477979462598f, 0.9505321522496607f}}};
constexpr Mat3 kXyzToLinSrgb = {{{3.2409699419045226f, -1.537383177570094f, -0.4986107602930034f},
                                 {-0.9692436362808796f, 1.8759675015077202f, 0.04155505740717559f},
                                 {0.05563007969699366f, -0.20397695888897652f, 1.0569715142428786f}}};
// Changes the reference white of XYZ values. Lab and the rows of kSpaces marked d50 need it on the
// way out of sRGB, and kD50ToD65 undoes it on the way back.
constexpr Mat3 kD65ToD50 = {{{1.0479298208405488f, 0.022946793341019088f, -0.05019222954313557f},
                             {0.029627815688159344f, 0.990434484573249f, -0.01707382502938514f},
                             {-0.009243058152591178f, 0.015055144896577895f, 0.7518742899580008f}}};
constexpr Mat3 kD50ToD65 = {{{0.9554734527042182f, -0.023098536874261423f, 0.0632593086610217f},
                             {-0.028369706963208136f, 1.0099954580058226f, 0.021041398966943008f},
                             {0.012314001688319899f, -0.020507696433477912f, 1.3303659366080753f}}};
constexpr Mat3 kLinP3ToXyz = {{{0.4865709486482162f, 0.26566769316909306f, 0.1982172852343625f},
                               {0.2289745640697488f, 0.6917385218365064f, 0.079286914093745f},
                               {0.0f, 0.04511338185890264f, 1.043944368900976f}}};
constexpr Mat3 kXyzToLinP3 = {{{2.493496911941425f, -0.9313836179191239f, -0.40271078445071684f},
                               {-0.8294889695615747f, 1.7626640603183463f, 0.023624685841943577f},
                               {0.03584583024378447f, -0.07617238926804182f, 0.9568845240076872f}}};
constexpr Mat3 kLinA98ToXyz = {{{0.5767309f, 0.1855540f, 0.1881852f},
                                {0.2973769f, 0.6273491f, 0.0752741f},
                                {0.0270343f, 0.0706872f, 0.9911085f}}};
constexpr Mat3 kXyzToLinA98 = {{{2.041369f, -0.5649464f, -0.3446944f},
                                {-0.969266f, 1.8760108f, 0.041556f},
                                {0.0134474f, -0.1183897f, 1.0154096f}}};
// Gives XYZ relative to D50, unlike the other RGB matrices here, which is why the prophoto-rgb row
// sets d50. Without that flag the result would skip the change of white before sRGB.
constexpr Mat3 kLinProphotoToXyz = {{{0.7977666f, 0.1351813f, 0.0313477f},
                                     {0.2880748f, 0.7118352f, 0.0f},
                                     {0.0f, 0.0f, 0.8251046f}}};
constexpr Mat3 kXyzToLinProphoto = {{{1.3459433f, -0.2556075f, -0.0511118f},
                                     {-0.5445989f, 1.5081673f, 0.0205351f},
                                     {0.0f, 0.0f, 1.2118129f}}};
constexpr Mat3 kLinRec2020ToXyz = {{{0.6369580483012914f, 0.14461690358620832f, 0.1688809751641721f},
                                    {0.2627002120112671f, 0.6779980715188708f, 0.05930171646986196f},
                                    {0.0f, 0.028072693049087428f, 1.060985057710791f}}};
constexpr Mat3 kXyzToLinRec2020 = {{{1.716651187971268f, -0.355670783776392f, -0.253366281373660f},
                                    {-0.666684351832489f, 1.616481236634939f, 0.0157685458139111f},
                                    {0.017639857445311f, -0.042770613257809f, 0.942103121235474f}}};
// Leads straight from linear sRGB to the cone responses, so the OKLab route has no XYZ step. Its
// rows add up to 1, which turns white into (1, 1, 1) and then, through kLmsToOklab, into L 1 with
// a and b near 0.
constexpr Mat3 kLinSrgbToLms = {{{0.4122214708f, 0.5363325363f, 0.0514459929f},
                                 {0.2119034982f, 0.6806995451f, 0.1073969566f},
                                 {0.0883024619f, 0.2817188376f, 0.6299787005f}}};
constexpr Mat3 kLmsToOklab = {{{0.2104542553f, 0.7936177850f, -0.0040720468f},
                               {1.9779984951f, -2.4285922050f, 0.4505937099f},
                               {0.0259040371f, 0.7827717662f, -0.8086757660f}}};
constexpr Mat3 kOklabToLms = {{{1.0f, 0.3963377774f, 0.2158037573f},
                               {1.0f, -0.1055613458f, -0.0638541728f},
                               {1.0f, -0.0894841775f, -1.2914855480f}}};
constexpr Mat3 kLmsToLinSrgb = {{{4.0767416621f, -3.3077115913f, 0.2309699292f},
                                 {-1.2684380046f, 2.6097574011f, -0.3413193965f},
                                 {-0.0041960863f, -0.7034186147f, 1.7076147010f}}};

// The D50 white of CIE Lab as CSS uses it (not the chromaticity-derived 0.9642957 and 0.8251046).
constexpr Vec3 kD50White = {0.96422f, 1.0f, 0.82521f};
// The point where the Lab curve changes from a cube root to a straight line. Both branches agree
// there: kKappa * kEpsilon is 8, and (8 + 16) / 116 equals 6/29, the cube root of 216/24389.
// Changing one constant alone would leave a jump.
constexpr float kEpsilon = 216.0f / 24389.0f;
constexpr float kKappa = 24389.0f / 27.0f;

// Near zero the curve is a straight line, beyond it a power. The test and the power use the
// magnitude, so the curve is odd: 0.5 gives about 0.214 and -0.5 about -0.214.
float srgb_decode(float v) {
    if (std::fabs(v) <= 0.04045f) return v / 12.92f;
    const float d = float(std::pow(double((std::fabs(v) + 0.055f) / 1.055f), 2.4));
    return v < 0 ? -d : d;
}
// The inverse of srgb_decode. The two thresholds belong together, since 12.92 * 0.0031308 is about
// 0.04045, so a change to one needs the matching change to the other.
float srgb_encode(float v) {
    if (std::fabs(v) <= 0.0031308f) return 12.92f * v;
    const float e = 1.055f * float(std::pow(double(std::fabs(v)), 1.0 / 2.4)) - 0.055f;
    return v < 0 ? -e : e;
}
float a98_decode(float v) { return signed_pow(v, 563.0 / 256.0); }
float a98_encode(float v) { return signed_pow(v, 256.0 / 563.0); }
// The straight part ends at 1/32 on the encoded side. Divided by 16 that is 1/512, the threshold
// prophoto_encode tests on the linear side.
float prophoto_decode(float v) { return std::fabs(v) <= 1.0f / 32.0f ? v / 16.0f : signed_pow(v, 1.8); }
float prophoto_encode(float v) { return std::fabs(v) <= 1.0f / 512.0f ? 16.0f * v : signed_pow(v, 1.0 / 1.8); }
// The thresholds of this pair match as well: 4.5 * 0.0181 is 0.08145. A value exactly on the
// threshold takes the power branch, because the comparison is strict in both directions.
float rec2020_decode(float v) {
    if (std::fabs(v) < 0.08145f) return v / 4.5f;
    const float d = float(std::pow(double((std::fabs(v) + 0.0993f) / 1.0993f), 1.0 / 0.45));
    return v < 0 ? -d : d;
}
float rec2020_encode(float v) {
    if (std::fabs(v) < 0.0181f) return 4.5f * v;
    const float e = 1.0993f * float(std::pow(double(std::fabs(v)), 0.45)) - 0.0993f;
    return v < 0 ? -e : e;
}

Vec3 map(const Vec3& v, float (*f)(float)) { return {f(v[0]), f(v[1]), f(v[2])}; }

// Cuts each channel to 0..1 on its own, so 1.2 becomes 1 and -0.1 becomes 0, and infinities end at
// the bounds. NaN is passed on unchanged, so a failed calculation does not turn into an ordinary
// channel value.
Color clamp_color(const Vec3& v) {
    auto c = [](float x) { return std::isnan(x) ? x : std::clamp(x, 0.0f, 1.0f); };
    return Color{c(v[0]), c(v[1]), c(v[2])};
}

Vec3 linear_srgb(const Color& c) { return map({c.r, c.g, c.b}, srgb_decode); }

// std::cbrt accepts negative values, where std::pow with an exponent of 1/3 would return NaN. No
// sign handling is needed around it.
float cube_root(float v) { return std::cbrt(v); }

// One predefined space as a recipe. Towards sRGB the order is decode, to_xyz, then the change of
// white if d50 is set. The way back runs the same steps in reverse with from_xyz and encode.
struct SpaceRow {
    std::string_view name;
    // map() calls this pointer without a null check, so a space with no transfer curve stores
    // identity here. The same holds for encode.
    float (*decode)(float);  // to linear; null for none
    float (*encode)(float);
    const Mat3* to_xyz;      // null for identity
    const Mat3* from_xyz;
    // True when the XYZ values of this space are relative to the D50 white. They then need
    // kD50ToD65 before the sRGB matrix, which expects D65.
    bool d50;
};

float identity(float v) { return v; }

// Names are compared exactly, so they must be written in lower case. Plain xyz means the same as
// xyz-d65. There is no row for srgb, because both converters answer that name before they look
// here.
constexpr SpaceRow kSpaces[] = {
    {"srgb-linear", identity, identity, &kLinSrgbToXyz, &kXyzToLinSrgb, false},
    {"display-p3", srgb_decode, srgb_encode, &kLinP3ToXyz, &kXyzToLinP3, false},
    {"a98-rgb", a98_decode, a98_encode, &kLinA98ToXyz, &kXyzToLinA98, false},
    {"prophoto-rgb", prophoto_decode, prophoto_encode, &kLinProphotoToXyz, &kXyzToLinProphoto, true},
    {"rec2020", rec2020_decode, rec2020_encode, &kLinRec2020ToXyz, &kXyzToLinRec2020, false},
    {"xyz", identity, identity, nullptr, nullptr, false},
    {"xyz-d65", identity, identity, nullptr, nullptr, false},
    {"xyz-d50", identity, identity, nullptr, nullptr, true},
};

// The caller must pass the name already in lower case. The pointer refers to the constant table,
// so it stays valid; an unknown name gives null, which both converters turn into an empty result.
const SpaceRow* find_space(std::string_view name) {
    for (const SpaceRow& row : kSpaces)
        if (row.name == name) return &row;
    return nullptr;
}

// Each component is first divided by the D50 white, so white itself gives 1 three times and ends
// as L 100, a 0, b 0. For black the straight branch gives 16/116, which the last line turns into L
// 0.
Vec3 lab_from_xyz_d50(const Vec3& xyz) {
    auto f = [](float t) { return t > kEpsilon ? cube_root(t) : (kKappa * t + 16.0f) / 116.0f; };
    const float fx = f(xyz[0] / kD50White[0]);
    const float fy = f(xyz[1] / kD50White[1]);
    const float fz = f(xyz[2] / kD50White[2]);
    return {116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

}  // namespace

// The last stage for Lab and for the spaces in kSpaces. Clamping comes after encoding, which works
// because srgb_encode accepts negative values and values above 1.
Color xyz_d65_to_srgb(float x, float y, float z) {
    return clamp_color(map(mul(kXyzToLinSrgb, {x, y, z}), srgb_encode));
}

// Runs lab_from_xyz_d50 backwards: fy comes from L alone, then a and b shift it to fx and fz. For
// L 50 with a and b 0 the three are 66/116, the cube is about 0.184 and the grey comes out near
// 0.466.
Color lab_to_srgb(float l, float a, float b) {
    const float fy = (l + 16.0f) / 116.0f;
    const float fx = a / 500.0f + fy;
    const float fz = fy - b / 200.0f;
    // Chooses the branch by comparing the cube with kEpsilon, the same border the forward curve
    // uses. A negative f has a negative cube and so takes the straight branch.
    auto inv = [](float f) {
        const float f3 = f * f * f;
        return f3 > kEpsilon ? f3 : (116.0f * f - 16.0f) / kKappa;
    };
    const Vec3 xyz50 = {inv(fx) * kD50White[0], inv(fy) * kD50White[1], inv(fz) * kD50White[2]};
    // Lab is relative to D50 but the sRGB matrix expects D65. Without this step a neutral Lab
    // colour would come out tinted.
    const Vec3 xyz65 = mul(kD50ToD65, xyz50);
    return xyz_d65_to_srgb(xyz65[0], xyz65[1], xyz65[2]);
}

// Read from the inside out: linear light, D65 XYZ, D50 XYZ, Lab. The matrices work on linear light
// only, so decoding has to come first.
std::array<float, 3> srgb_to_lab(const Color& c) {
    return lab_from_xyz_d50(mul(kD65ToD50, mul(kLinSrgbToXyz, linear_srgb(c))));
}

Color oklab_to_srgb(float l, float a, float b) {
    Vec3 lms = mul(kOklabToLms, {l, a, b});
    // Cubing undoes the cube root of srgb_to_oklab and keeps the sign. With L 0.5 and a and b 0
    // each response is 0.5, its cube 0.125, and the encoded grey about 0.389.
    for (float& v : lms) v = v * v * v;
    return clamp_color(map(mul(kLmsToLinSrgb, lms), srgb_encode));
}

std::array<float, 3> srgb_to_oklab(const Color& c) {
    Vec3 lms = mul(kLinSrgbToLms, linear_srgb(c));
    for (float& v : lms) v = cube_root(v);
    return mul(kLmsToOklab, lms);
}

// Expects the space name in lower case, and returns nothing for a name it does not know. Whatever
// the source space, the result is clamped to the sRGB range.
std::optional<Color> color_space_to_srgb(std::string_view space, float c1, float c2, float c3) {
    if (space == "srgb") return clamp_color({c1, c2, c3});
    // Shares its primaries and white with sRGB, so only the curve is applied. Going through XYZ
    // and back would add rounding errors.
    if (space == "srgb-linear") return clamp_color(map({c1, c2, c3}, srgb_encode));
    const SpaceRow* row = find_space(space);
    if (!row) return std::nullopt;
    // The order matters: the matrices expect linear light, and the change of white expects XYZ.
    Vec3 xyz = map({c1, c2, c3}, row->decode);
    if (row->to_xyz) xyz = mul(*row->to_xyz, xyz);
    if (row->d50) xyz = mul(kD50ToD65, xyz);
    return xyz_d65_to_srgb(xyz[0], xyz[1], xyz[2]);
}

// The reverse of color_space_to_srgb, used to give a relative colour its channel values. The
// result is not clamped.
std::optional<std::array<float, 3>> srgb_to_color_space(std::string_view space, const Color& c) {
    if (space == "srgb") return Vec3{c.r, c.g, c.b};
    if (space == "srgb-linear") return linear_srgb(c);
    const SpaceRow* row = find_space(space);
    if (!row) return std::nullopt;
    Vec3 xyz = mul(kLinSrgbToXyz, linear_srgb(c));
    if (row->d50) xyz = mul(kD65ToD50, xyz);
    if (row->from_xyz) xyz = mul(*row->from_xyz, xyz);
    return map(xyz, row->encode);
}

namespace {

// The reference values that differ between the CIE and the OK variants. For example, 50% of a is
// 62.5 in lab() but 0.2 in oklab().
struct LabRefs {
    float l_max;      // the clamp and the 100% of L
    float axis;       // 100% of a and b
    float chroma;     // 100% of C
};
constexpr LabRefs kCieRefs{100.0f, 125.0f, 150.0f};
constexpr LabRefs kOkRefs{1.0f, 0.4f, 0.4f};

bool is_none(std::string_view t) { return ascii_iequals(trim_unicode(t), "none"); }

// "none" 0, a percentage times `reference`, or a number.
std::optional<float> number_or_percent(std::string_view text, float reference) {
    // The keyword is tested first and counts as 0. A percentage is then scaled, so 50% with a
    // reference of 125 gives 62.5. Text that fits none of the forms ends as the empty result of
    // parse_decimal.
    if (is_none(text)) return 0.0f;
    if (auto p = parse_percentage_fraction(text)) return *p * reference;
    return parse_decimal(text);
}

// The colour of L, and (a, b) or (C, h) after clamping L and chroma.
Color lab_family_color(LabVariant variant, bool polar, float l, float second, float third) {
    const LabRefs& refs = variant == LabVariant::Ok ? kOkRefs : kCieRefs;
    // Out-of-range lightness is pulled in, not rejected: a lab() lightness of 150 is treated as
    // 100. The axes a and b are left unbounded here, and the conversion to sRGB clips what does
    // not fit.
    l = std::clamp(l, 0.0f, refs.l_max);
    float a = second, b = third;
    if (polar) {
        // Chroma is raised to 0 before the change to a and b, because a negative one would point
        // to the opposite hue.
        std::tie(a, b) = ab_from_chroma_hue(std::max(second, 0.0f), third);
    }
    return variant == LabVariant::Ok ? oklab_to_srgb(l, a, b) : lab_to_srgb(l, a, b);
}

// Converts the origin colour into the target space, offers its components as the keywords of that
// space, and resolves the three channels against them. The results then take the same route as
// directly written ones, through lab_family_color.
std::optional<CssColor> relative_lab(std::string_view args, LabVariant variant, bool polar, std::uint32_t depth) {
    const auto relative = relative_origin(args, depth);
    if (!relative) return std::nullopt;
    const CssColor* origin = &relative->first;
    const auto channels = split_relative_channels(relative->second);
    if (!channels) return std::nullopt;
    const LabRefs& refs = variant == LabVariant::Ok ? kOkRefs : kCieRefs;
    Vec3 comp = variant == LabVariant::Ok ? srgb_to_oklab(origin->color) : srgb_to_lab(origin->color);
    ChannelTable table;
    float refs3[3];
    if (polar) {
        const auto [c, h] = chroma_hue(comp[1], comp[2]);
        comp = {comp[0], c, h};
        table.entries = {{{"l", comp[0]}, {"c", comp[1]}, {"h", comp[2]}, {"alpha", origin->alpha}}};
        // The hue has no percentage reference. The loop below handles the third polar channel
        // before its percentage branch, so this 0 is not used.
        refs3[0] = refs.l_max, refs3[1] = refs.chroma, refs3[2] = 0;
    } else {
        table.entries = {{{"l", comp[0]}, {"a", comp[1]}, {"b", comp[2]}, {"alpha", origin->alpha}}};
        refs3[0] = refs.l_max, refs3[1] = refs.axis, refs3[2] = refs.axis;
    }
    float out[3];
    // The tests run from the plainest form to the most general. A channel naming itself copies the
    // component directly, while the name of another channel, such as b in the place of a, falls
    // through to the expression evaluator with the table.
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string text = ascii_lower(trim_unicode(channels->channels[i]));
        std::optional<float> v;
        if (text == "none") v = 0.0f;
        else if (text == table.entries[i].first) v = comp[i];
        else if (polar && i == 2) {
            // A hue is first read as an angle, and only text that is not one goes to the
            // evaluator.
            v = parse_color_hue(text);
            if (!v) v = evaluate_channel_expression(text, table);
        } else if (auto p = parse_percentage_fraction(text)) {
            v = *p * refs3[i];
        } else if (auto n = parse_decimal(text)) {
            v = n;
        } else {
            v = evaluate_channel_expression(text, table);
        }
        if (!v) return std::nullopt;
        out[i] = *v;
    }
    const auto alpha = relative_alpha(channels->alpha, origin->alpha, table);
    if (!alpha) return std::nullopt;
    return finite_color(CssColor{lab_family_color(variant, polar, out[0], out[1], out[2]), *alpha});
}

// Here the space name sits between the origin and the channels, so four parts are expected. The
// same name is used twice: to express the origin in that space and to bring the finished channels
// back to sRGB.
std::optional<CssColor> relative_color_function(std::string_view args, std::uint32_t depth) {
    const auto relative = relative_origin(args, depth);
    if (!relative) return std::nullopt;
    const CssColor* origin = &relative->first;
    const auto [channel_part, alpha_text] = split_alpha(relative->second);
    const auto parts = split_css_components(channel_part);
    if (parts.size() != 4) return std::nullopt;
    const std::string space = ascii_lower(parts[0]);
    const auto comp = srgb_to_color_space(space, origin->color);
    if (!comp) return std::nullopt;
    ChannelTable table;
    // The XYZ spaces name their channels x, y and z, the others r, g and b. A keyword of the wrong
    // family matches no table entry.
    if (std::string_view(space).starts_with("xyz"))
        table.entries = {{{"x", (*comp)[0]}, {"y", (*comp)[1]}, {"z", (*comp)[2]}, {"alpha", origin->alpha}}};
    else
        table.entries = {{{"r", (*comp)[0]}, {"g", (*comp)[1]}, {"b", (*comp)[2]}, {"alpha", origin->alpha}}};
    float out[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string text = ascii_lower(trim_unicode(parts[i + 1]));
        std::optional<float> v;
        if (text == table.entries[i].first) v = (*comp)[i];
        else if (text == "none") v = 0.0f;
        else if (auto p = parse_percentage_fraction(text)) v = p;
        else if (auto n = parse_decimal(text)) v = n;
        else v = evaluate_channel_expression(text, table);
        if (!v) return std::nullopt;
        out[i] = *v;
    }
    const auto alpha = relative_alpha(alpha_text, origin->alpha, table);
    if (!alpha) return std::nullopt;
    const auto color = color_space_to_srgb(space, out[0], out[1], out[2]);
    if (!color) return std::nullopt;
    return finite_color(CssColor{*color, *alpha});
}

}  // namespace

namespace color_detail {

std::optional<CssColor> parse_lab_family_color_at(std::string_view text, LabVariant variant, std::uint32_t depth) {
    // The depth guards against endless recursion, since the origin of a relative colour can itself
    // be a colour function.
    if (depth > kMaxValueNesting) return std::nullopt;
    // Six characters cover oklch(, the longest prefix tested, so only that much is folded to lower
    // case. The prefix only decides between polar and rectangular; extract_function_arguments then
    // checks the chosen name, and other text fails there.
    const std::string head = ascii_lower(text.substr(0, std::min<std::size_t>(text.size(), 6)));
    const std::string_view h = head;
    bool polar;
    std::optional<std::string_view> args;
    if (variant == LabVariant::Ok) {
        polar = h.starts_with("oklch(");
        args = extract_function_arguments(text, polar ? "oklch(" : "oklab(");
    } else {
        polar = h.starts_with("lch(");
        args = extract_function_arguments(text, polar ? "lch(" : "lab(");
    }
    if (!args) return std::nullopt;
    if (css_syntax::ascii_istarts_with(*args, "from ")) return relative_lab(*args, variant, polar, depth);
    const auto [channel_part, alpha_text] = split_alpha(*args);
    const auto parts = split_css_components(channel_part);
    if (parts.size() != 3) return std::nullopt;
    const LabRefs& refs = variant == LabVariant::Ok ? kOkRefs : kCieRefs;
    const auto l = number_or_percent(parts[0], refs.l_max);
    const auto second = number_or_percent(parts[1], polar ? refs.chroma : refs.axis);
    // The third component is a hue in the polar forms and an axis with the same reference as a in
    // the others.
    const auto third = polar ? parse_color_hue(parts[2]) : number_or_percent(parts[2], refs.axis);
    if (!l || !second || !third) return std::nullopt;
    const auto alpha = direct_alpha(alpha_text);
    if (!alpha) return std::nullopt;
    return finite_color(CssColor{lab_family_color(variant, polar, *l, *second, *third), *alpha});
}

std::optional<CssColor> parse_color_function_at(std::string_view text, std::uint32_t depth) {
    if (depth > kMaxValueNesting) return std::nullopt;
    const auto args = extract_function_arguments(text, "color(");
    if (!args) return std::nullopt;
    if (css_syntax::ascii_istarts_with(*args, "from ")) return relative_color_function(*args, depth);
    const auto [channel_part, alpha_text] = split_alpha(*args);
    const auto parts = split_css_components(channel_part);
    if (parts.size() != 4) return std::nullopt;
    float c[3];
    for (std::size_t i = 0; i < 3; ++i) {
        // A percentage is relative to 1 in all these spaces, so 50% is 0.5 for r as well as for x.
        const auto v = number_or_percent(parts[i + 1], 1.0f);
        if (!v) return std::nullopt;
        c[i] = *v;
    }
    const auto alpha = direct_alpha(alpha_text);
    if (!alpha) return std::nullopt;
    // The name must be folded first because the spaces are compared exactly. An unknown space is
    // noticed only here, after the channels and the alpha have been read.
    const auto color = color_space_to_srgb(ascii_lower(parts[0]), c[0], c[1], c[2]);
    if (!color) return std::nullopt;
    return finite_color(CssColor{*color, *alpha});
}

}  // namespace color_detail

std::optional<CssColor> parse_lab_family_color(std::string_view text, LabVariant variant) {
    return parse_lab_family_color_at(text, variant, 0);
}
std::optional<CssColor> parse_color_function(std::string_view text) { return parse_color_function_at(text, 0); }

}  // namespace quirewell::style
