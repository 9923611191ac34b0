/*
 * Checks how @font-face rules and the requested weight, stretch and style lead to registered font
 * faces, and what the computed style keeps of that choice. The fixture first loads real font files
 * into a registry; its tests then either ask for the faces directly or build a styled document
 * that holds a pointer to the registry. The styled documents are read through their family list
 * and the resolution cache beside it, which have to agree index by index. The font-size-adjust
 * tests compare a null registry, where the x-height is taken as half the size, with metrics read
 * from a real font. Tests on the fixture are skipped where the font files are not installed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "computed_test_util.h"
#include "font/metrics.h"
#include "font/registry.h"
#include "style/computed_fonts.h"

namespace st = quirewell::style;
namespace core = quirewell::core;
namespace qf = quirewell::font;
using computed_test::StyledDocument;

namespace {

const char* kDir = "/usr/share/fonts/truetype/dejavu/";

// Four DejaVu faces registered under their file names: regular, bold, oblique and condensed.
class FontFaceChoice : public ::testing::Test {
protected:
    // A skip or a failed assertion in SetUp keeps the test body from running, so the tests can use
    // the four faces without checking that they are there. The existence check comes before the
    // bytes are read, so a machine without the package skips instead of failing.
    void SetUp() override {
        for (const char* name : {"DejaVuSans", "DejaVuSans-Bold", "DejaVuSans-Oblique", "DejaVuSansCondensed"}) {
            const std::string path = std::string(kDir) + name + ".ttf";
            if (!std::filesystem::exists(path)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
            ASSERT_TRUE(fonts_.register_font_bytes(computed_test::font_file_bytes(path), std::string(name) + ".ttf",
                                                   qf::FontOrigin::BundleAsset)
                            .ok());
        }
    }
    // Returns the name as the registry holds it, so expectations do not depend on how the registry
    // spells it. The lookup result is dereferenced unchecked: call it only for a file that SetUp
    // registered. The extension is left out here although the faces were registered with ".ttf".
    std::string registered(const char* file) const { return fonts_.lookup(qf::normalize_font_name(file))->name; }

    qf::FontRegistry fonts_;
};

// Brand: regular 400 and bold 700, plus a face whose only source is not registered.
constexpr const char* kBrand =
    "@font-face { font-family: Brand; src: url(fonts/DejaVuSans.ttf) }"
    "@font-face { font-family: Brand; src: local(DejaVuSans-Bold); font-weight: 700 }"
    "@font-face { font-family: Brand; src: url(missing.woff2); font-weight: 600 }";

TEST_F(FontFaceChoice, DistancesByStretchThenStyleThenWeight) {
    StyledDocument d("<p>x</p>",
                     std::string(kBrand) +
                         "@font-face { font-family: Mixed; src: local(DejaVuSans) }"
                         "@font-face { font-family: Mixed; src: local(DejaVuSans-Oblique); font-style: italic }"
                         "@font-face { font-family: Mixed; src: local(DejaVuSansCondensed); font-stretch: 87.5% }"
                         // The first source is unknown, the second one is used.
                         "@font-face { font-family: Second; src: local(Nope), local('DejaVuSans-Bold') }"
                         "@font-face { font-family: Ghost; src: local(Nope) }"
                         // Two faces of one weight and style: equally near to every request.
                         "@font-face { font-family: Twice; src: local(DejaVuSans) }"
                         "@font-face { font-family: Twice; src: local(DejaVuSans-Bold) }");
    using K = core::FontStyleKind;
    // Fetched once, so that the table below can compare whole names with what the chosen faces
    // report.
    const std::string regular = registered("DejaVuSans"), bold = registered("DejaVuSans-Bold"),
                      oblique = registered("DejaVuSans-Oblique"), condensed = registered("DejaVuSansCondensed");
    struct Case {
        const char* family;
        // Stretch counts tenths of a percent: 1000 is the normal width and 875 is the 87.5% that
        // the condensed Mixed face declares.
        std::uint16_t weight, stretch;
        K style;
        std::vector<std::string> expected;  // empty: nothing found
    };
    // Families are given in lower case although the rules write Brand or Mixed. The first row asks
    // for 600, which a Brand rule declares exactly, but that rule's only source is not registered;
    // the face drops out and 700 answers. In the row with stretch 875, both the italic face and
    // the regular one are at 1000, so the condensed face wins on stretch alone, although it is
    // neither italic nor bold.
    const std::vector<Case> cases{
        // Weights in the CSS matching order: above 500 bolder faces first, then lighter ones.
        {"brand", 600, 1000, K::Normal, {bold}},
        {"brand", 550, 1000, K::Normal, {bold}},  // 400 is nearer, but a bolder face comes first
        {"brand", 500, 1000, K::Normal, {regular}},  // 400 to 500: up to 500 first, then lighter
        {"brand", 300, 1000, K::Normal, {regular}},  // lighter first; none, so the nearest heavier
        {"twice", 550, 1000, K::Normal, {regular, bold}},  // a tie: both stay, in rule order
        {"brand", 400, 1000, K::Normal, {regular}},
        {"brand", 900, 1000, K::Normal, {bold}},
        {"brand", 400, 1000, K::Italic, {regular}},  // no italic face: the weight decides
        {"mixed", 400, 1000, K::Italic, {oblique}},
        {"mixed", 400, 1000, K::Oblique, {oblique}},         // italic is nearer than normal for oblique
        {"mixed", 700, 875, K::Italic, {condensed}},         // stretch decides before style
        {"mixed", 400, 1000, K::Normal, {regular}},
        {"second", 400, 1000, K::Normal, {bold}},
        {"ghost", 400, 1000, K::Normal, {}},
        {"unknown", 400, 1000, K::Normal, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.weight) + " " + std::to_string(c.stretch));
        auto got = st::collect_font_faces(d.sheet.font_faces, fonts_, c.family, c.weight, c.stretch, c.style);
        // Finding nothing has to come back as an empty optional, not as an empty list. The
        // continue is needed because the code below dereferences the result.
        if (c.expected.empty()) {
            EXPECT_FALSE(got);
            continue;
        }
        ASSERT_TRUE(got);
        std::vector<std::string> names;
        // The names are collected in the order returned and compared as a whole, so a tie such as
        // regular and bold for "twice" also fixes the order of the rules.
        for (const auto& f : *got) names.push_back(f.font_name.str());
        EXPECT_EQ(names, c.expected);
    }
}

// The first `count` names of the family list (generic families expand and a default family may follow).
std::vector<std::string> family_names(const st::ComputedStyle& s, std::size_t count) {
    std::vector<std::string> out;
    // Both bounds matter: a count larger than the list returns the whole list, which is how a call
    // with 9 compares two complete lists.
    for (std::size_t i = 0; i < count && i < s.font_families.size(); ++i) out.push_back(s.font_families[i].str());
    return out;
}

TEST_F(FontFaceChoice, StyleFamiliesReplacedByChosenFaces) {
    StyledDocument d(
        R"(<div id=a><b id=b>x</b><i id=c>y</i><span id=d>z</span></div><p id=e>w</p><p id=f>v</p>)",
        std::string(kBrand) +
            "@font-face { font-family: Back; src: local(DejaVuSans-Oblique); font-style: italic }"
            "@font-face { font-family: Ghost; src: local(Nope) }"
            "div { font-family: Brand, Back, Plain; font-weight: 550 } b { font-weight: 700 } i { font-weight: 400 }"
            "#e { font-family: Ghost, Plain } #f { font-family: Plain } #f::before { content: 'a'; "
            "font-family: Back; font-style: italic }",
        {}, &fonts_);
    // The condensed face is not needed here, because no rule in this document names it.
    const std::string regular = registered("DejaVuSans"), bold = registered("DejaVuSans-Bold"),
                      oblique = registered("DejaVuSans-Oblique");

    const st::ComputedStyle& div = d.style("a");
    // 550 looks bolder first: the 700 face.
    EXPECT_EQ(family_names(div, 3), (std::vector<std::string>{bold, oblique, "Plain"}));
    // The single font name follows the first entry of the replaced list, not the family written in
    // the CSS.
    EXPECT_EQ(div.font_name.str(), bold);
    const auto& cache = div.font_resolution_cache;
    ASSERT_TRUE(cache.resolved_family);
    // The cache remembers which written family supplied the first face, in lower case. The list
    // itself no longer says so, since Brand has been replaced by a face name.
    EXPECT_EQ(cache.resolved_family->str(), "brand");
    EXPECT_EQ(cache.face_word, 1u);
    // The faces run parallel to the families: entry i belongs to family i. This is an assertion
    // because the next lines index the vector.
    ASSERT_EQ(cache.family_faces.size(), div.font_families.size());
    EXPECT_EQ(cache.family_faces[0], fonts_.lookup(qf::normalize_font_name(bold))->data);
    EXPECT_EQ(cache.family_faces[1], fonts_.lookup(qf::normalize_font_name(oblique))->data);
    // Plain has no @font-face rule and is not registered, so its slot stays in place but empty.
    EXPECT_FALSE(cache.family_faces[2]);
    // True although the Back entry is an oblique face declared without a weight, so the flag does
    // not speak for every family in the list.
    EXPECT_TRUE(cache.faces_all_bold);

    // Children inheriting the choice choose again for their own weight; the parent's faces give way.
    const st::ComputedStyle& b = d.style("b");
    EXPECT_EQ(family_names(b, 3), (std::vector<std::string>{bold, oblique, "Plain"}));
    EXPECT_TRUE(b.font_resolution_cache.faces_all_bold);
    EXPECT_EQ(b.font_resolution_cache.face_word, 1u);
    // Going back from bold to regular works only if the choice starts again from the Brand rules.
    // The list inherited from the div already names the bold face, and matching on that name could
    // not lead to the regular one.
    EXPECT_EQ(family_names(d.style("c"), 3), (std::vector<std::string>{regular, oblique, "Plain"}));
    EXPECT_EQ(family_names(d.style("d"), 9), family_names(div, 9));

    // No face of Ghost resolves: the list stays as written.
    EXPECT_EQ(family_names(d.style("e"), 2), (std::vector<std::string>{"Ghost", "Plain"}));
    EXPECT_FALSE(d.style("e").font_resolution_cache.resolved_family);

    auto before = d.derived("f", st::PseudoElement::Before);
    ASSERT_TRUE(before);
    // The pseudo-element declares a family of its own, so the choice runs for generated boxes too
    // and not just for elements.
    EXPECT_EQ(family_names(*before->style, 1), (std::vector<std::string>{oblique}));
    EXPECT_TRUE(before->style->font_resolution_cache.faces_all_italic);
}

// Either half of the input can be absent. The first document has a registry but no @font-face
// rules, and DejaVuSans stays as written even though a font of that name is registered. The second
// has the rules but is given no registry, so Brand stays. In both cases the cached family is
// unset.
TEST_F(FontFaceChoice, WithoutRulesOrFontsNothingChanges) {
    StyledDocument plain("<p id=a>x</p>", "p { font-family: DejaVuSans, Plain }", {}, &fonts_);
    EXPECT_EQ(family_names(plain.style("a"), 2), (std::vector<std::string>{"DejaVuSans", "Plain"}));
    EXPECT_FALSE(plain.style("a").font_resolution_cache.resolved_family);
    StyledDocument no_fonts("<p id=a>x</p>", std::string(kBrand) + "p { font-family: Brand }");
    EXPECT_EQ(family_names(no_fonts.style("a"), 1), (std::vector<std::string>{"Brand"}));
    EXPECT_FALSE(no_fonts.style("a").font_resolution_cache.resolved_family);
}

// The factor is number times size, divided by the x-height, which without a font is half the
// scaled size. For 0.25 at 12 pt that is 3 / 6 = 0.5. With scale 0.5 the x-height falls to 3 while
// the adjusted height stays 6, giving 2. For 5000 the quotient would be 10000, so the limit of
// 1024 applies. A scale of 0 leaves no x-height to divide by, and the factor is 1.
TEST(FontSizeAdjust, FactorWithoutFontMetrics) {
    using core::Pt;
    struct Case {
        const char* name;
        // Tag 0 stands for none and ignores the number beside it; tag 1 makes the number count.
        std::uint8_t tag;
        double number, size, scale;
        double factor;
    };
    const std::vector<Case> cases{
        {"none", 0, 0.5, 12, 1, 1},
        {"0.5 at 12 pt: x-height 6 pt", 1, 0.5, 12, 1, 1},
        {"0.25", 1, 0.25, 12, 1, 0.5},
        {"zero is accepted", 1, 0, 12, 1, 0},
        {"tiny x-height: at most 1024", 1, 5000, 12, 1, 1024},
        {"scaled to nothing", 1, 0.5, 12, 0, 1},
        {"the scale shrinks the x-height, not the adjusted size", 1, 0.5, 12, 0.5, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        st::ComputedStyle s;
        s.font_size = core::pt_from_f64(c.size);
        s.font_size_adjust = {c.tag, core::pt_from_f64(c.number)};
        s.font_resolution_cache.font_scale = core::pt_from_f64(c.scale);
        // The factor starts at a value that no row expects, so a call that returns without writing
        // it fails even where the answer is 1.
        s.font_size_adjust_factor = Pt::from_int(7);
        st::apply_font_size_adjust(s, nullptr);
        EXPECT_DOUBLE_EQ(core::pt_to_f64(s.font_size_adjust_factor), c.factor);
    }
}

TEST_F(FontFaceChoice, FontSizeAdjustUsesTheFontsXHeight) {
    StyledDocument d("<p id=a>x</p><p id=b>y</p>",
                     "p { font-family: DejaVuSans; font-size: 10pt; font-size-adjust: 0.5 } #b { font-family: Nope }",
                     {}, &fonts_);
    const auto metrics = qf::font_metrics_for_units(fonts_, "DejaVuSans", core::pt_from_f64(10));
    ASSERT_TRUE(metrics);
    // The wanted height is 0.5 times 10 pt, so 5 pt over the font's real x-height at that size.
    const double expected = 5.0 / double(core::pt_to_f32(metrics->x_height));
    EXPECT_NEAR(core::pt_to_f64(d.style("a").font_size_adjust_factor), expected, 1e-6);
    // With the fallback x-height of 5 pt the factor would be exactly 1. This line therefore proves
    // that the font's metrics were read, and the next one that an unregistered family uses the
    // fallback.
    EXPECT_NE(core::pt_to_f64(d.style("a").font_size_adjust_factor), 1.0);
    EXPECT_EQ(d.style("b").font_size_adjust_factor, core::Pt::from_int(1));
}

}  // namespace
