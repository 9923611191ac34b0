// The builder's painting groups, driven by declaration blocks filled directly (one field per case).

#include <gtest/gtest.h>

#include "style/computed_build.h"
#include "style/computed_style.h"
#include "style/computed_text.h"

namespace st = quirewell::style;
namespace core = quirewell::core;
using core::CssLength;
using core::Pt;

namespace {

CssLength abs_pt(double v) { return CssLength::absolute(core::pt_from_f64(v)); }

// Holds one style that successive blocks are applied to, so a second apply sees what the first one
// left, as a later declaration would. The parent stays at its initial values and is passed by
// pointer, so it has to outlive the build call; as a member it does.
struct Built {
    st::ComputedStyle parent = st::initial_computed_style(Pt::from_int(12));
    st::ComputedStyle style = st::initial_computed_style(Pt::from_int(12));
    void apply(const st::SpecifiedStyle& block) {
        st::BuildInputs in;
        in.parent = &parent;
        st::build_computed_style(style, block, in);
    }
};

TEST(ComputedPaintGroups, DecorationLinesAndCurrentColor) {
    Built b;
    // Set beforehand as if the decoration came from an ancestor. Lines of the element's own have
    // to clear the mark.
    b.style.text_decoration.propagated = true;
    st::SpecifiedStyle lines;
    // The three booleans are underline, overline and line-through, which is why the serialized
    // text further down reads "overline line-through".
    lines.text_decoration_line = st::TextDecorationLineValue{st::TextDecorationLineValue::Kind::Lines, false, true, true};
    // The current colour is stored as a reference to color and not as a fixed value. The next
    // block changes only color, and the decoration has to turn red with it.
    lines.text_decoration_color = st::BorderColorValue{st::BorderColorValue::Kind::CurrentColor};
    b.apply(lines);
    EXPECT_FALSE(b.style.text_decoration.propagated);
    EXPECT_TRUE(b.style.text_decoration.overline);
    st::SpecifiedStyle red;
    red.color = st::SpecifiedColor{st::SpecifiedColor::Kind::Rgba, core::Color{1, 0, 0}, 1.0f};
    b.apply(red);
    // The decoration colour follows a color set by a later block.
    EXPECT_EQ(b.style.text_decoration_color, (core::Color{1, 0, 0}));
    const std::string json = st::serialize_computed_style(b.style);
    EXPECT_NE(json.find("\"text_decoration\":\"overline line-through\""), std::string::npos);
    st::SpecifiedStyle translucent;
    // Half-transparent black is blended with white into an opaque colour: 0 times 0.5 plus 1 times
    // 0.5 gives 0.5 per channel. It is also an explicit colour, so the decoration stops following
    // color.
    translucent.text_decoration_color = st::BorderColorValue{st::BorderColorValue::Kind::Translucent, 0, 0, 0, 0.5f};
    b.apply(translucent);
    EXPECT_FALSE(b.style.text_decoration_color_is_current);
    EXPECT_EQ(b.style.text_decoration_color, (core::Color{0.5f, 0.5f, 0.5f}));
}

// The translate property and the transform list end up in one list with translate in front,
// although the block fills transform first. The serialized text checks the order, because swapping
// a rotation and a translation would move the box elsewhere.
TEST(ComputedPaintGroups, TransformsOriginsAndShadows) {
    Built b;
    st::SpecifiedStyle block;
    block.transform = st::TransformValue{st::TransformValue::Kind::List,
                                         {st::TransformFunction{st::TransformFunction::Rotate{0.5f}}}};
    block.translate = st::TransformValue{st::TransformValue::Kind::List,
                                         {st::TransformFunction{st::TransformFunction::Translate{abs_pt(1), abs_pt(2)}}}};
    block.transform_origin = st::OriginValue{st::OriginValue::Kind::Value, abs_pt(3), CssLength::percent(0.25f), abs_pt(0)};
    // The first shadow is kept twice, alone in box_shadow and as the head of box_shadows, and the
    // two have to agree.
    core::BoxShadow first;
    first.offset_x = abs_pt(4);
    block.box_shadow = std::vector<core::BoxShadow>{first, core::BoxShadow{}};
    b.apply(block);
    ASSERT_EQ(b.style.rare().transform.size(), 2u);
    EXPECT_EQ(st::serialize_computed_style(b.style).find("\"transform\":\"translate(1.000pt, 2.000pt) rotate(0.500000rad)\"") !=
                  std::string::npos,
              true);
    // A percentage origin stays a percentage, because the size of the box is not known while the
    // style is built.
    EXPECT_EQ(b.style.rare().transform_origin[1], CssLength::percent(0.25f));
    ASSERT_TRUE(b.style.rare().box_shadow);
    EXPECT_EQ(b.style.rare().box_shadow->offset_x, abs_pt(4));
    EXPECT_EQ(b.style.rare().box_shadows.size(), 2u);
    st::SpecifiedStyle none;
    none.transform = st::TransformValue{st::TransformValue::Kind::Initial, {}};
    b.apply(none);
    EXPECT_EQ(b.style.rare().transform.size(), 1u);  // the translate property stays
}

// Corners from 4 upwards are logical and are mapped through writing mode and direction; corner 2
// is already physical and stays 2. In vertical-rl the block starts at the right edge and the line
// at the top, so corner 4 becomes the top right one, index 1. With horizontal text and rtl it also
// lands on 1, because the line starts on the right.
TEST(ComputedPaintGroups, LogicalCornerRadii) {
    struct Case {
        st::WritingMode mode;
        st::Direction dir;
        std::uint8_t corner;
        std::size_t physical;
    };
    using W = st::WritingMode;
    using D = st::Direction;
    const Case cases[] = {{W::HorizontalTb, D::Ltr, 4, 0}, {W::HorizontalTb, D::Rtl, 4, 1},
                          {W::HorizontalTb, D::Ltr, 7, 2}, {W::VerticalRl, D::Ltr, 4, 1},
                          {W::VerticalLr, D::Ltr, 6, 1},   {W::HorizontalTb, D::Ltr, 2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.corner));
        Built b;
        // Mode and direction have to be in the style before the block is applied, because the
        // block itself sets neither.
        b.style.writing_mode = c.mode;
        b.style.direction = c.dir;
        st::SpecifiedStyle block;
        block.corner_radii.push_back(st::CornerRadiusEntry{st::CornerRadiusEntry::Kind::One, {}, c.corner, abs_pt(5), abs_pt(6)});
        b.apply(block);
        // The eight radii are stored as four horizontal ones followed by four vertical ones, so
        // the second radius of a corner sits four places further on.
        EXPECT_EQ(b.style.rare().border_radius[c.physical], abs_pt(5));
        EXPECT_EQ(b.style.rare().border_radius[c.physical + 4], abs_pt(6));
    }
}

// Each group keeps the length it was declared with: two image layers, but one position. Whoever
// pairs them must not index the positions by layer number without a check.
TEST(ComputedPaintGroups, BackgroundsMasksAndClip) {
    Built b;
    st::SpecifiedStyle block;
    block.background_image_layers =
        std::vector<st::CssGradient>{st::CssGradient{st::CssGradient::Image{"a.png"}}, st::CssGradient{}};
    block.background_position_x = std::vector<st::PositionComponent>{{st::PositionAnchor::End, abs_pt(2)}};
    // The mere presence of a mask image makes the element a backdrop root, which is checked
    // further down.
    block.mask_image_present = 1;
    block.clip = st::ClipValue{st::ClipValue::Kind::Rect, {abs_pt(1), abs_pt(2), abs_pt(3), abs_pt(4)}};
    block.caption_side = 1;
    b.apply(block);
    ASSERT_TRUE(b.style.rare().background_paint);
    EXPECT_EQ(b.style.rare().background_paints.size(), 2u);
    ASSERT_EQ(b.style.rare().background_positions.size(), 1u);
    EXPECT_EQ(b.style.rare().background_positions[0].x.anchor, st::PositionAnchor::End);
    EXPECT_TRUE(b.style.mask_backdrop_root);
    ASSERT_TRUE(b.style.rare().clip_rect);
    EXPECT_EQ(b.style.rare().clip_rect->insets[3], abs_pt(4));
    EXPECT_EQ(b.style.caption_side, st::CaptionSide::Bottom);
    const std::string json = st::serialize_computed_style(b.style);
    // The serialized style spells out just the first paint and gives the number of layers beside
    // it.
    EXPECT_NE(json.find("\"background_paint\":\"Image { source: \\\"a.png\\\" }\",\"background_paint_count\":2"),
              std::string::npos);
    EXPECT_NE(json.find("\"caption_side\":\"Bottom\""), std::string::npos);
}

}  // namespace
