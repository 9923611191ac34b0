/*
 * Checks how font declarations are parsed and stored, from the single properties to the font
 * shorthand. The tables run through check_cases like those of the other properties, while some
 * shorthand tests call parse_font_shorthand directly to read its parts. Relative sizes are kept as
 * factors, oblique angles in hundredths of a degree and widths in tenths of a percent. A shorthand
 * sets five longhands and resets the rest, unless it contains var(), in which case its whole text
 * is stored in the deferred fields of those five.
 */
#include <gtest/gtest.h>

#include <string>

#include "property_test_util.h"
#include "style/property_font.h"
#include "style/specified_style.h"

namespace st = quirewell::style;
using property_test::check_cases;
using property_test::declare;

namespace {

// The font-family listing of a family value.
std::string families(const st::FontFamily& f) {
    // Joins the names with bars, as in Arial|Helvetica. Each entry is dereferenced to reach its
    // text, so none may be null.
    std::string out;
    for (const auto& n : f.names) out += (out.empty() ? "" : "|") + *n;
    return out;
}

// The fields the font shorthand resets besides the five it names.
const std::string kResetInitial =
    "font-stretch=initial\nfont-size-adjust=initial\nfont-kerning=3\nfont-variant-ligatures=3\nfont-variant-caps=3";

}  // namespace

// A list that ends in neither a generic family nor Helvetica gets Helvetica appended, so there is
// a last resort. An unquoted serif expands to four concrete families, while a quoted one is a
// plain family name, and the same goes for inherit. Commas inside brackets do not split, and empty
// entries are skipped. Deferred family text keeps its case, unlike deferred font-size text.
TEST(PropertyFont, FamilyLists) {
    check_cases({
        {"font-family", "Arial", "font-family=Arial|Helvetica"},
        {"font-family", "arial, helvetica", "font-family=arial|helvetica"},
        {"font-family", "serif", "font-family=Liberation Serif|Times New Roman|DejaVu Serif|Times-Roman"},
        {"font-family", "\"serif\"", "font-family=serif|Helvetica"},
        {"font-family", "Mono, monospace",
         "font-family=Mono|DejaVu Sans Mono|Liberation Mono|Courier New|Courier"},
        {"font-family", "'Times New Roman', Georgia", "font-family=Times New Roman|Georgia|Helvetica"},
        {"font-family", "\"inherit\"", "font-family=inherit|Helvetica"},
        {"font-family", "INHERIT", "font-family=inherit"},
        {"font-family", "initial", "font-family=initial"},
        {"font-family", "'', \"\"", "rejected"},
        {"font-family", "Foo, , Bar", "font-family=Foo|Bar|Helvetica"},
        {"font-family", "Foo(1, 2), Bar", "font-family=Foo(1, 2)|Bar|Helvetica"},
        {"font-family", "var(--Main), serif", "font-family=deferred:var(--Main), serif"},
    });
}

// Percentages and em become factors, so 150% and 1.5em are the same. The long decimals are
// single-precision values printed with more digits: 0.8 for smaller, 0.02 for 2vw. A negative
// literal is rejected, but calc(-12px) is kept as -9pt. For line-height, 1.5 and 150% must stay
// distinct, because CSS inherits the number itself but the computed length of a percentage.
TEST(PropertyFont, SizesAndLineHeights) {
    check_cases({
        {"font-size", "medium", "font-size=12pt"},
        {"font-size", "XX-Small", "font-size=6.75pt"},
        {"font-size", "12px", "font-size=9pt"},
        {"font-size", "+0", "font-size=0pt"},
        {"font-size", "0px", "font-size=0pt"},
        {"font-size", "12", "rejected"},
        {"font-size", "150%", "font-size=factor 1.5"},
        {"font-size", "1.5em", "font-size=factor 1.5"},
        {"font-size", "smaller", "font-size=factor 0.800000011920929"},
        {"font-size", "2rem", "font-size=mixed(0pt em=0 rem=2 vw=0 vh=0 vmin=0 vmax=0)"},
        {"font-size", "2vw", "font-size=mixed(0pt em=0 rem=0 vw=0.019999999552965164 vh=0 vmin=0 vmax=0)"},
        {"font-size", "2ex", "font-size=font-relative(0pt + 0% + 0em + 0rem + 2ex + 0ch + 0cap + 0lh + 0rlh)"},
        {"font-size", "calc(10px + 2em)", "font-size=mixed(7.5pt em=2 rem=0 vw=0 vh=0 vmin=0 vmax=0)"},
        {"font-size", "calc(1ex + 2px)",
         "font-size=font-relative(1.5pt + 0% + 0em + 0rem + 1ex + 0ch + 0cap + 0lh + 0rlh)"},
        {"font-size", "-12px", "rejected"},
        {"font-size", "calc(-12px)", "font-size=mixed(-9pt em=0 rem=0 vw=0 vh=0 vmin=0 vmax=0)"},
        {"font-size", "10deg", "rejected"},
        {"font-size", "revert-layer", "font-size=inherit"},
        {"font-size", "VAR(--S)", "font-size=deferred:var(--s)"},
        {"line-height", "1.5", "line-height=number 1.5"},
        {"line-height", "-1", "rejected"},
        {"line-height", "150%", "line-height=factor 1.5"},
        {"line-height", "12px", "line-height=9pt"},
        {"line-height", "2ex", "rejected"},
        {"line-height", "calc(2ex)", "rejected"},
        {"line-height", "10deg", "rejected"},
        {"line-height", "normal", "line-height=normal"},
        {"font-size-adjust", "0.5", "font-size-adjust=0.5"},
        {"font-size-adjust", "-0.5", "rejected"},
        {"font-size-adjust", "inf", "rejected"},
        {"font-size-adjust", "none", "font-size-adjust=none"},
        {"font-size-adjust", "revert-layer", ""},
    });
}

// Weights are whole numbers from 1 to 1000. Plain oblique means 14 degrees, stored as 1400, and
// angles are limited to 90 degrees: -0.5turn is -180 degrees but is stored as -9000. An angle
// needs a unit unless it is 0. Widths count tenths of a percent, so 50% is 500.
TEST(PropertyFont, WeightStyleStretch) {
    check_cases({
        {"font-weight", " Bold ", "font-weight=700"},
        {"font-weight", "+700", "font-weight=700"},
        {"font-weight", "0", "rejected"},
        {"font-weight", "1001", "rejected"},
        {"font-weight", "-100", "rejected"},
        {"font-weight", "400.5", "rejected"},
        {"font-weight", "1000", "font-weight=1000"},
        {"font-weight", "bolder", "font-weight=bolder"},
        {"font-weight", "revert-layer", "font-weight=inherit"},
        {"font-weight", "Bo ld", "rejected"},
        {"font-weight", "boldx", "rejected"},
        {"font-style", "Oblique", "font-style=oblique 1400"},
        {"font-style", "oblique 10deg", "font-style=oblique 1000"},
        {"font-style", "oblique -0.5turn", "font-style=oblique -9000"},
        {"font-style", "oblique 0", "font-style=oblique 0"},
        {"font-style", "oblique  10deg", "font-style=oblique 1000"},
        {"font-style", "oblique10deg", "rejected"},
        {"font-style", "oblique 10", "rejected"},
        {"font-style", "inherit", ""},
        {"font-style", "revert-layer", ""},
        {"font-style", "initial", "font-style=normal"},
        {"font-stretch", "Condensed", "font-stretch=750"},
        {"font-stretch", "50%", "font-stretch=500"},
        {"font-stretch", "0%", "rejected"},
        {"font-stretch", "-10%", "rejected"},
        {"font-stretch", "inherit", "font-stretch=inherit"},
        {"font-stretch", "var(--w)", "rejected"},
    });
    st::SpecifiedStyle s;
    ASSERT_TRUE(st::dispatch_property("font-stretch", "condensed", s));
    ASSERT_TRUE(st::dispatch_property("font-stretch", "revert-layer", s));
    // 750 is the 75% of condensed: revert-layer is accepted here but leaves the stored width as it
    // was.
    EXPECT_EQ(s.font_stretch->width, 750);
}

// The liga entry of font-feature-settings writes the same field as font-variant-ligatures, so
// whichever is declared later wins. Other features are passed over, and a list without liga is
// rejected. For font-kerning, auto and normal store the same 1.
TEST(PropertyFont, VariantsKerningSynthesisFeatures) {
    check_cases({
        {"font-kerning", "NORMAL", "font-kerning=1"},
        {"font-kerning", "auto", "font-kerning=1"},
        {"font-kerning", "none", "font-kerning=0"},
        {"font-kerning", "inherit", "font-kerning=2"},
        {"font-kerning", "var(--k)", "rejected"},
        {"font-variant-ligatures", "common-ligatures discretionary-ligatures", "font-variant-ligatures=1"},
        {"font-variant-ligatures", "no-common-ligatures contextual", "rejected"},
        {"font-variant-ligatures", "no-common-ligatures", "font-variant-ligatures=0"},
        {"font-variant", "small-caps oldstyle-nums", "rejected"},
        {"font-variant", "initial", "font-variant-ligatures=3\nfont-variant-caps=3"},
        {"font-feature-settings", "'liga' 0", "font-variant-ligatures=0"},
        {"font-feature-settings", "\"liga\" off", "font-variant-ligatures=0"},
        {"font-feature-settings", "\"liga\" 1", "font-variant-ligatures=1"},
        {"font-feature-settings", "\"liga\"", "font-variant-ligatures=1"},
        {"font-feature-settings", "'LIGA' on", "font-variant-ligatures=1"},
        {"font-feature-settings", "\"kern\" 1", "rejected"},
        {"font-feature-settings", "\"kern\" 0, \"liga\" 0", "font-variant-ligatures=0"},
        {"font-synthesis", "style", "font-synthesis=1"},
        {"font-synthesis", "style small-caps", "font-synthesis=0"},
        {"font-synthesis", "style weight", "font-synthesis=1"},
        {"font-synthesis", "weight bold", "rejected"},
        {"font-synthesis", "initial", "font-synthesis=1"},
        {"font-synthesis", "inherit", ""},
    });
    // After both declarations the ligature field still reads 1, so small-caps does not put it back
    // to unset.
    st::SpecifiedStyle s;
    ASSERT_TRUE(st::dispatch_property("font-variant", "normal", s));
    ASSERT_TRUE(st::dispatch_property("font-variant", "small-caps", s));
    EXPECT_EQ(s.font_variant_ligatures, 1);
    EXPECT_EQ(s.font_variant_caps, 1);
}

// A size followed by a family is required, with weight and style in front of the size. Fields the
// value does not mention are reset, which is what kResetInitial lists, so earlier longhands can't
// leak through.
TEST(PropertyFont, Shorthand) {
    check_cases({
        {"font", "12px Arial",
         "font-family=Arial|Helvetica\nfont-size=9pt\nline-height=normal\nfont-weight=initial\nfont-style=normal\n" +
             kResetInitial},
        {"font", "Menu",
         "font-family=initial\nfont-size=initial\nline-height=initial\nfont-weight=initial\nfont-style=normal\n" +
             kResetInitial},
        {"font", "revert-layer",
         "font-family=inherit\nfont-size=inherit\nline-height=inherit\nfont-weight=inherit\nfont-stretch=inherit\n"
         "font-size-adjust=inherit\nfont-kerning=2\nfont-variant-ligatures=2\nfont-variant-caps=2"},
        {"font", "12px / Arial", "rejected"},
        {"font", "12px /", "rejected"},
        {"font", "12px", "rejected"},
        {"font", "bold Arial", "rejected"},
        {"font", "700 Arial", "rejected"},
    });
    // System font words such as status-bar and menu carry no font of their own here and act like
    // initial.
    EXPECT_EQ(declare("font", "STATUS-BAR"), declare("font", "initial"));
    // The slash may touch either neighbour, both or neither, so splitting at blanks alone would
    // not find the line height.
    for (std::string_view v : {"12px / 1.5 Arial", "12px /1.5 Arial", "12px/ 1.5 Arial", "12px/1.5 Arial"}) {
        SCOPED_TRACE(std::string(v));
        auto f = st::parse_font_shorthand(v);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->line_height.kind, st::LineHeight::Kind::Number);
        EXPECT_EQ(f->line_height.number, 1.5f);
        EXPECT_EQ(families(f->family), "Arial|Helvetica");
    }
    // A second weight replaces the first, so bold wins over 100. Times New Roman appears twice
    // because expanding serif does not drop duplicates.
    auto f = st::parse_font_shorthand("italic 100 bold 12px/1.5 'Times New Roman', serif");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->style.code, 1);
    EXPECT_EQ(f->weight.weight, 700);
    EXPECT_EQ(families(f->family), "Times New Roman|Liberation Serif|Times New Roman|DejaVu Serif|Times-Roman");
    // The word after oblique is taken as its angle only if it reads as one: 10deg does, while 12px
    // is left to be the size and the angle falls back to 14 degrees.
    EXPECT_EQ(st::parse_font_shorthand("oblique 10deg 12px serif")->style.angle, 1000);
    EXPECT_EQ(st::parse_font_shorthand("oblique 12px serif")->style.angle, 1400);
    EXPECT_TRUE(st::parse_font_shorthand("condensed small-caps 12px serif"));
    // Quoted text must survive splitting with its double space and brackets intact.
    EXPECT_EQ(families(st::parse_font_shorthand("12px 'A  (b c)'")->family), "A  (b c)|Helvetica");
}

TEST(PropertyFont, ShorthandWithVarIsDeferredWhole) {
    // Any var() defers the whole value, the family part included, behind the marker, as written.
    for (std::string_view v : {"12px var(--F)", "var(--f)", "bold VAR(--s) serif"}) {
        SCOPED_TRACE(std::string(v));
        st::SpecifiedStyle s;
        // Sets a weight first, so the check on font_weight below proves that deferring the
        // shorthand clears older parsed values.
        ASSERT_TRUE(st::dispatch_property("font-weight", "bold", s));
        ASSERT_TRUE(st::dispatch_property("font", v, s));
        // The marker separates a deferred shorthand from a longhand's own deferred text. All five
        // fields hold the same full string, so each can be resolved without the others.
        const std::string want = std::string(st::kFontShorthandMarker) + std::string(v);
        EXPECT_EQ(s.font_style_deferred, want);
        EXPECT_EQ(s.font_weight_deferred, want);
        EXPECT_EQ(s.font_size_deferred, want);
        EXPECT_EQ(s.line_height_deferred, want);
        EXPECT_EQ(s.font_family_deferred, want);
        EXPECT_FALSE(s.font_weight);
        EXPECT_FALSE(s.font_family);
        EXPECT_FALSE(s.font_stretch);  // only the five named longhands change
    }
}
