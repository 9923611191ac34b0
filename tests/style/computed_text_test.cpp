/*
 * Pins the exact text written for computed style values, from single lengths up to the JSON of a
 * whole style. The expected strings are compared character by character, so a change in decimals,
 * spacing, key order or the point at which a default is left out fails here. Values are built by
 * hand, except in the shape command test, which parses CSS, writes it out and parses the result
 * again to compare both shapes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "style/computed_style.h"
#include "style/basic_shape.h"
#include "style/computed_text.h"

namespace st = quirewell::style;
namespace core = quirewell::core;
using core::CssLength;
using core::Pt;

namespace {

CssLength text_abs_pt(double v) { return CssLength::absolute(core::pt_from_f64(v)); }

TEST(ComputedText, LengthTexts) {
    struct Case {
        CssLength length;
        const char* text;
    };
    // Numbers are rounded to three decimals, so 1.23456em gives 1.235em. Percentages are held as
    // fractions: 1.0 prints as 100.000%, and the 0.5 inside the clamp as 50.000%. The clamp's
    // second member is printed first, as the lower bound, and its empty third member becomes None.
    const Case cases[] = {
        {text_abs_pt(12.345), "12.345pt"},
        {CssLength::em(1.23456f), "1.235em"},
        {CssLength::em(-0.5f), "-0.500em"},
        {CssLength::percent(1.0f), "100.000%"},
        {CssLength{CssLength::Calc{core::CalcLength{Pt{}, 0, 1.5f, 0}}}, "calc(0.000pt + 0.000% + 1.500em + 0.000rem)"},
        {CssLength{CssLength::Clamped{core::ClampedLength{core::CalcLength{Pt{}, 0.5f, 0, 0}, Pt::from_int(10), {}}}},
         "clamp(Some(10.0), calc(0.000pt + 50.000% + 0.000em + 0.000rem), None)"},
        {CssLength{}, "auto"},
        {CssLength{CssLength::MinContent{}}, "min-content"},
        {CssLength{CssLength::Inherit{}}, "inherit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(st::css_length_text(c.length), c.text);
    }
}

TEST(ComputedText, SidesRadiiAndPositions) {
    // Sides run top, right, bottom, left, and trailing ones are dropped while they can be
    // inferred: 1 2 1 2 shrinks to two values, 1 2 3 2 loses only the left, and 1 2 3 4 keeps all
    // four.
    EXPECT_EQ(st::four_sides_shortest_text({text_abs_pt(1), text_abs_pt(2), text_abs_pt(1), text_abs_pt(2)}), "1.000pt 2.000pt");
    EXPECT_EQ(st::four_sides_shortest_text({text_abs_pt(1), text_abs_pt(2), text_abs_pt(3), text_abs_pt(2)}), "1.000pt 2.000pt 3.000pt");
    EXPECT_EQ(st::four_sides_shortest_text({text_abs_pt(1), text_abs_pt(2), text_abs_pt(3), text_abs_pt(4)}),
              "1.000pt 2.000pt 3.000pt 4.000pt");
    EXPECT_EQ(st::four_sides_shortest_text({text_abs_pt(1), text_abs_pt(1), text_abs_pt(1), text_abs_pt(1)}), "1.000pt");
    st::CornerRadii r;
    r.fill(text_abs_pt(2));
    EXPECT_EQ(st::border_radii_text(r), "2.000pt");
    // Entries 0 to 3 are the horizontal radii and 4 to 7 the vertical ones. The vertical set is
    // now 2 3 2 3, which shortens to 2 3, and because it differs from the horizontal set the slash
    // form appears.
    r[5] = text_abs_pt(3);
    r[7] = text_abs_pt(3);
    EXPECT_EQ(st::border_radii_text(r), "2.000pt / 2.000pt 3.000pt");
    using A = st::PositionAnchor;
    // An end anchor with a zero offset is the bare keyword, a start anchor prints only its offset,
    // and a centre anchor ignores the offset, here 3pt.
    EXPECT_EQ(st::position_component_text({A::End, text_abs_pt(0)}, "left", "right"), "right");
    EXPECT_EQ(st::position_component_text({A::End, text_abs_pt(10)}, "left", "right"), "right 10.000pt");
    EXPECT_EQ(st::position_component_text({A::Start, CssLength::percent(0)}, "left", "right"), "0.000%");
    EXPECT_EQ(st::position_component_text({A::Center, text_abs_pt(3)}, "top", "bottom"), "center");
    EXPECT_EQ(st::json_optional_string(std::nullopt), "null");
    // The quote gets a backslash and the control byte 1 becomes a four-digit escape, while the
    // absent string above is a bare null without quotes.
    EXPECT_EQ(st::json_optional_string(std::string("a\"b\x01")), "\"a\\\"b\\u0001\"");
}

TEST(ComputedText, ElementPathSegments) {
    st::ElementMatchInfo div;
    div.tag = "div";
    div.id = "main";
    div.classes = {"a", "b"};
    div.child_index = 2;
    div.sibling_count = 3;
    EXPECT_EQ(st::element_path_segment(div), "div#main.a.b:nth-child(2)");
    st::ElementMatchInfo root;
    root.tag = "html";
    // With a sibling count of 0 the segment carries no nth-child part.
    root.sibling_count = 0;
    EXPECT_EQ(st::element_path_segment(root), "html");
}

TEST(ComputedText, InitialStyleJson) {
    // The 12pt font size also sets the line height: 14.400 is 12 times 1.2. Only the head, the
    // tail and two keys are checked, so properties in between can change without touching this
    // test.
    const std::string json = st::serialize_computed_style(st::initial_computed_style(Pt::from_int(12)));
    const std::string head =
        "{\"display\":\"Inline\",\"visibility\":\"Visible\",\"position\":\"Static\",\"font_name\":\"Helvetica\","
        "\"font_size\":12.000,\"line_height\":14.400,\"font_weight\":400,\"font_style\":\"Normal\","
        "\"text_transform\":\"None\",\"letter_spacing\":0.000,\"word_spacing\":0.000,\"tab_size\":\"8.000\","
        "\"text_indent\":\"0.000pt\",\"text_indent_hanging\":false,\"text_indent_each_line\":false,"
        "\"transform\":\"none\",\"transform_origin\":\"50.000% 50.000%\",\"text_decoration\":\"none\","
        "\"text_decoration_color\":\"#000000\",";
    EXPECT_EQ(json.substr(0, head.size()), head);
    const std::string tail = ",\"orphans\":2,\"widows\":2}";
    // Stops the test on a short text, where the unsigned subtraction below would wrap and substr
    // would throw.
    ASSERT_GE(json.size(), tail.size());
    EXPECT_EQ(json.substr(json.size() - tail.size()), tail);
    // The closing quote in the pattern keeps background_paint_count from matching. An unset paint
    // leaves its key out, whereas unset grid columns are written as null.
    EXPECT_EQ(json.find("background_paint\""), std::string::npos);
    EXPECT_NE(json.find("\"grid_columns\":null"), std::string::npos);
}

TEST(ComputedText, JsonValueForms) {
    st::ComputedStyle s = st::initial_computed_style(Pt::from_int(12));
    // The angle is in hundredths of a degree, so 1400 prints as 14.00deg.
    s.font_style = core::FontStyle{core::FontStyleKind::Oblique, 1400};
    // The length prints as its raw fixed-point bits, with 32 fractional bits: 12 times 2^32 is
    // 51539607552.
    s.vertical_align = st::VerticalAlign{st::VerticalAlign::Kind::Length, text_abs_pt(12)};
    s.text_underline_position_vertical = st::UnderlinePositionVertical::FromFont;
    s.text_underline_position_side = st::UnderlinePositionSide::Right;
    core::BoxShadow a;
    // The red of 1.2 is clamped to 255. An alpha of 0.9985 still gives the rgba form, while the
    // 0.999 of the second shadow already counts as opaque and gives the hex form.
    a.color = core::CssColor{core::Color{1.2f, 0, 0}, 0.9985f};
    core::BoxShadow b;
    b.color = core::CssColor{core::Color{0, 0, 1}, 0.999f};
    s.rare_inherited().text_shadow = {a, b};
    s.rare().background_paint = st::CssGradient{st::CssGradient::Image{"a.png"}};
    // JSON has no NaN, so the value must come out as null for the text to stay valid.
    s.opacity = std::numeric_limits<float>::quiet_NaN();
    const std::string json = st::serialize_computed_style(s);
    EXPECT_NE(json.find("\"font_style\":\"Oblique(14.00deg)\""), std::string::npos);
    EXPECT_NE(json.find("\"vertical_align\":\"Length(Absolute(Pt(I32F32(51539607552))))\""), std::string::npos);
    EXPECT_NE(json.find("\"text_underline_position\":\"from-font right\""), std::string::npos);
    EXPECT_NE(json.find("\"text_shadow\":\"0.000pt 0.000pt 0.000pt rgba(255, 0, 0, 0.998), "
                        "0.000pt 0.000pt 0.000pt #0000ff\""),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"background\":null,\"background_paint\":\"Image { source: \\\"a.png\\\" }\","
                        "\"background_paint_count\":0"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"opacity\":null"), std::string::npos);
    EXPECT_NE(json.find("\"outline_color\":\"#000000\""), std::string::npos);
}

TEST(ComputedText, FilterAndClipTexts) {
    st::PaintFilterSpec f;
    EXPECT_EQ(st::paint_filter_text(f), "none");
    f.blur_radius = Pt::from_int(2);
    f.brightness = 1.5f;
    // The angle is in radians, so pi prints as 180.000deg. Functions left at their defaults are
    // omitted, and with all of them at defaults the text is none.
    f.hue_rotate = 3.14159265f;
    EXPECT_EQ(st::paint_filter_text(f), "blur(2.000pt) brightness(1.500) hue-rotate(180.000deg)");
    st::BasicShape circle;
    circle.kind.value = st::BasicShapeKind::Circle{st::ShapeRadius{st::ShapeRadius::ClosestSide{}},
                                                   CssLength::percent(0.5f), text_abs_pt(1)};
    EXPECT_EQ(st::clip_shape_text(circle), "circle(closest-side at 50.000% 1.000pt)");
}

TEST(ComputedText, ShapeCommandTexts) {
    struct Case {
        const char* css;
        const char* text;
        bool reads_back = true;  // false where the text drops a negligible value
    };
    // The last two cases surround the cut-off for rotation: 0.001deg survives three decimals, but
    // 0.0004deg would round to zero, so the rotate part is dropped and the text can't yield an
    // equal shape.
    const std::vector<Case> cases{
        {"shape(from 0pt 0pt, line to 10pt 0pt, close)",
         "shape(from 0.000pt 0.000pt, line to 10.000pt 0.000pt, close)"},
        {"shape(evenodd from 10% 20pt, move by 1pt 2pt, hline to 5pt, vline by 50%)",
         "shape(evenodd from 10.000% 20.000pt, move by 1.000pt 2.000pt, hline to 5.000pt, vline by 50.000%)"},
        {"shape(from 0pt 0pt, curve to 10pt 10pt with 5pt 0pt from end / 0pt 5pt from origin)",
         "shape(from 0.000pt 0.000pt, curve to 10.000pt 10.000pt with 5.000pt 0.000pt from end / 0.000pt 5.000pt "
         "from origin)"},
        {"shape(from 0pt 0pt, smooth by 4pt 4pt, smooth to 8pt 8pt with 6pt 6pt)",
         "shape(from 0.000pt 0.000pt, smooth by 4.000pt 4.000pt, smooth to 8.000pt 8.000pt with 6.000pt 6.000pt)"},
        {"shape(from 0pt 0pt, arc to 10pt 0pt of 10pt, arc by 5pt 5pt of 10pt 20pt large cw rotate 0.001deg)",
         "shape(from 0.000pt 0.000pt, arc to 10.000pt 0.000pt of 10.000pt, arc by 5.000pt 5.000pt of 10.000pt "
         "20.000pt large cw rotate 0.001deg)"},
        {"shape(from 0pt 0pt, arc to 1pt 1pt of 2pt rotate 0.0004deg)",
         "shape(from 0.000pt 0.000pt, arc to 1.000pt 1.000pt of 2.000pt)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.css);
        auto shape = st::parse_basic_shape(c.css);
        // The shape is dereferenced below, so a failed parse ends the whole test, including the
        // cases after it.
        ASSERT_TRUE(shape);
        const std::string text = st::clip_shape_text(*shape);
        EXPECT_EQ(text, c.text);
        if (!c.reads_back) continue;
        // The text reads back as the same shape.
        auto again = st::parse_basic_shape(text);
        ASSERT_TRUE(again);
        // Exact equality holds because the inputs compared here need no more than three decimals,
        // so writing them out loses nothing.
        EXPECT_EQ(again->kind, shape->kind);
    }
}

}  // namespace
