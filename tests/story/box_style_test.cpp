/*
 * Checks how a computed style becomes a container box. The first group of tests applies a style to
 * a box directly and reads the fields back; the second goes through make_block_box, which also
 * decides whether an element without content gets a box at all and passes hints on to the
 * children; the last checks the records of style effects that are not drawn. Two scopes act on the
 * boxes built while they are open: one lets boxes of equal style share a painting record, the
 * other collects losses. Sharing is tested by comparing addresses, not values, so those checks
 * fail when an equal copy is made.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "story/box_style.h"
#include "story/conversion_losses.h"
#include "story/layer_sources.h"
#include "flowable/container_flowable.h"
#include "flowable/container_paint_helpers.h"
#include "flowable/spacer.h"

namespace quirewell::story {
namespace {

using core::CssLength;
using core::Pt;
using flowable::ContainerFlowable;
using style::ComputedStyle;
using story::StoryItem;

Pt pt(double v) { return core::pt_from_f64(v); }

// The font sizes go in through the constructor and the rest of the style is applied afterwards.
// The box is returned by value, so a reference into styled(s) lasts only to the end of the
// statement; tests that look longer keep the box in a variable.
ContainerFlowable styled(const ComputedStyle& style) {
    ContainerFlowable box({}, style.font_size, style.root_font_size);
    apply_container_box_style(box, style);
    return box;
}

flowable::FlowablePtr spacer(int height) {
    return std::make_unique<flowable::Spacer>(Pt::from_int(height), flowable::BreakProperties{});
}

// The reference points into the object that f owns, so the pointer has to outlive it.
const ContainerFlowable& as_container(const flowable::FlowablePtr& f) {
    const auto* c = dynamic_cast<const ContainerFlowable*>(f.get());
    EXPECT_NE(c, nullptr);
    return *c;
}

TEST(ContainerBoxStyle, BorderSideWithoutLineKeepsCodeZeroAndFallbackColour) {
    ComputedStyle s;
    s.color = core::Color{0, 0, 1};
    // The sides run top, right, bottom, left. None and Hidden both become code 0, while Dashed
    // gives 2 and Double gives 3, which yields the {0, 2, 0, 3} expected below.
    s.border_style = {style::BorderLineStyle::None, style::BorderLineStyle::Dashed, style::BorderLineStyle::Hidden,
                      style::BorderLineStyle::Double};
    s.border_right_color = core::Color{1, 0, 0};
    // An alpha above 1 is cut to 1 on its way into the box, as the check on side 3 shows.
    s.border_left_color_alpha = 1.5f;
    ContainerFlowable box = styled(s);
    EXPECT_EQ(box.border_style, (std::array<std::uint8_t, 4>{0, 2, 0, 3}));
    EXPECT_EQ(box.box_paint().border_color[0], s.color);  // neither the side nor border-color: color
    EXPECT_EQ(box.box_paint().border_color[1], (core::Color{1, 0, 0}));
    EXPECT_EQ(box.box_paint().border_color_alpha[3], 1.0f);
    EXPECT_EQ(box.border_width[0], CssLength::absolute(Pt{}));
    // The general border colour now takes the place of the text colour for the top side, which has
    // no colour of its own. The order is side, then general colour, then text colour.
    s.border_color = core::Color{0, 1, 0};
    EXPECT_EQ(styled(s).box_paint().border_color[0], (core::Color{0, 1, 0}));
    // No outline colour is set, so the outline takes the text colour and not the border colour set
    // just before.
    s.outline_visible = true;
    EXPECT_EQ(styled(s).cold().outline_color, s.color);  // outline-color: currentcolor
}

TEST(ContainerBoxStyle, OpacityClampAndStacking) {
    struct Case {
        float opacity;
        float stored;
        bool stacking;
    };
    // A value a hair under 1 is stored unchanged and still makes no stacking context, so the test
    // for opaque has a small tolerance. Values outside 0 to 1 are clamped: 1.5 becomes 1 and
    // counts as opaque, -0.2 becomes 0 and stacks.
    const Case cases[] = {{0.9999995f, 0.9999995f, false}, {1.5f, 1.0f, false}, {-0.2f, 0.0f, true},
                          {0.5f, 0.5f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opacity);
        ComputedStyle s;
        s.opacity = c.opacity;
        const ContainerFlowable box = styled(s);
        EXPECT_EQ(box.opacity, c.stored);
        EXPECT_EQ(box.stacking_context, c.stacking);
    }
}

TEST(ContainerBoxStyle, DerivedFlags) {
    // Relative positioning makes the box a containing block for absolute children without making
    // it a stacking context; the two flags have to stay independent.
    ComputedStyle relative;
    relative.position = style::Position::Relative;
    ContainerFlowable box = styled(relative);
    EXPECT_FALSE(box.stacking_context);
    EXPECT_TRUE(box.absolute_containing_block);

    ComputedStyle blurred;
    style::PaintFilterSpec blur;
    blur.blur_radius = pt(1.5);
    // Writing through rare() gives the style its own copy of the rarely set fields, so other
    // styles that share the initial ones are not changed.
    blurred.rare().paint_filter = blur;
    box = styled(blurred);
    EXPECT_FALSE(box.stacking_context);
    ASSERT_TRUE(box.cold().filter.has_value());
    EXPECT_EQ(box.cold().filter->blur_radius, pt(1.5));

    // Filters that change nothing are dropped on the way, so a filter in the box means that there
    // is something to apply.
    ComputedStyle identity;
    identity.rare().paint_filter = style::PaintFilterSpec{};
    identity.rare().backdrop_filter = style::PaintFilterSpec{};
    box = styled(identity);
    EXPECT_FALSE(box.cold().filter.has_value());
    EXPECT_FALSE(box.cold().backdrop_filter.has_value());

    // Several independent settings in one style, each read back through its own flag; they are
    // chosen so that no two of them set the same flag.
    ComputedStyle misc;
    misc.display = style::Display::FlowRoot;
    misc.column_span = 1;
    misc.visibility = core::Visibility::Hidden;
    // Both side margins are automatic, which centres the box and makes it snap to the pixel grid;
    // the hidden box further down has no such margins and does not snap.
    misc.margin[1] = CssLength::Auto{};
    misc.margin[3] = CssLength::Auto{};
    misc.rare().transform.push_back({style::TransformFunction::Rotate{0.5f}});
    box = styled(misc);
    EXPECT_TRUE(box.formatting_root);
    EXPECT_TRUE(box.spans_all_columns());
    EXPECT_FALSE(box.visible);
    EXPECT_TRUE(box.snap_x_to_css_pixel);
    // This comes from the transform, since the style leaves position at its initial value.
    EXPECT_TRUE(box.absolute_containing_block);
    EXPECT_EQ(box.cold().transforms.size(), 1u);

    // Hidden overflow makes the box a formatting root although its display is unchanged.
    ComputedStyle hidden;
    hidden.overflow = style::Overflow::Hidden;
    hidden.overflow_y = style::Overflow::Hidden;
    box = styled(hidden);
    EXPECT_TRUE(box.formatting_root);
    EXPECT_EQ(box.overflow_y, 1);
    EXPECT_FALSE(box.snap_x_to_css_pixel);
}

TEST(ContainerBoxStyle, ValuesWithAValidityTest) {
    // Zero, negative, infinite and undefined ratios could not give a usable height, so the box is
    // left without a ratio instead of storing them. NaN compares false with everything, so it
    // needs a test that passes for good values and not one that fails for bad ones.
    for (float ratio : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(ratio);
        ComputedStyle s;
        s.aspect_ratio = style::AspectRatioValue{1, ratio};
        EXPECT_FALSE(styled(s).aspect_ratio.has_value());
    }
    ComputedStyle s;
    s.aspect_ratio = style::AspectRatioValue{1, 1.5f};
    EXPECT_EQ(styled(s).aspect_ratio, 1.5f);

    // A clamp of 0 lines means no clamp and leaves the field empty, where a stored 0 would ask for
    // no lines at all.
    s.line_clamp = 0;
    EXPECT_FALSE(styled(s).cold().line_clamp.has_value());
    s.line_clamp = 3;
    EXPECT_EQ(styled(s).cold().line_clamp, 3u);
    // A clamped box also carries a line height, which has to be positive even though the style
    // sets none.
    EXPECT_GT(styled(s).cold().clamp_line_height, Pt{});

    // One side is automatic and the others stay at their zero default, so both kinds of side can
    // be told apart in the result.
    style::InsetRect clip;
    clip.insets[1] = CssLength::Auto{};
    s.rare().clip_rect = clip;
    // The clip applies only to boxes taken out of the flow, so the same rectangle is dropped for a
    // relative box and kept for a fixed one.
    s.position = style::Position::Relative;
    EXPECT_FALSE(styled(s).cold().clip_rect.has_value());
    s.position = style::Position::Fixed;
    const ContainerFlowable fixed = styled(s);
    ASSERT_TRUE(fixed.cold().clip_rect.has_value());
    // An automatic side becomes an empty entry, meaning no clipping there; a zero side stays a
    // length of zero.
    EXPECT_FALSE(fixed.cold().clip_rect->sides[1].has_value());
    EXPECT_EQ(fixed.cold().clip_rect->sides[0], CssLength::absolute(Pt{}));
}

// A box whose style leaves every rarely set field initial keeps the default records, unless one of the other
// fields those records are taken from is set (outline, line clamp, scrollbar gutter, pixelated images); a style
// holding a copy of the initial rare fields gives the same box as one sharing them.
TEST(ContainerBoxStyle, DefaultRecordsUnlessAnOrdinaryFieldSetsThem) {
    // A box without any style applied shows which record is the default one; the checks below
    // compare addresses with it.
    const ContainerFlowable fresh({}, Pt{}, Pt{});
    const ComputedStyle plain;
    ASSERT_TRUE(plain.rare_group.is_initial());
    const ContainerFlowable plain_box = styled(plain);  // read through const: no copy of the records
    // The same address means that the box allocated no record of its own, which an equal copy
    // would not show.
    EXPECT_EQ(&plain_box.cold(), &fresh.cold());
    ComputedStyle copied;
    copied.rare().perspective.reset();  // a copy of the initial record, equal to it
    // The style now owns a copy, so is_initial is false though the values are equal. The box has
    // to notice the equal values and keep the default record all the same.
    ASSERT_FALSE(copied.rare_group.is_initial());
    const ContainerFlowable copied_box = styled(copied);
    EXPECT_EQ(&copied_box.cold(), &fresh.cold());

    // The function pointers take lambdas without captures: one changes the style, the other tells
    // whether the change arrived in the box.
    struct Case {
        const char* name;
        void (*set)(ComputedStyle&);
        bool (*shows)(const flowable::ContainerCold&);
    };
    const Case cases[] = {
        {"outline", [](ComputedStyle& s) { s.outline_visible = true; s.outline_width = CssLength::absolute(Pt::from_int(3)); },
         [](const flowable::ContainerCold& c) { return c.outline_width == CssLength::absolute(Pt::from_int(3)); }},
        {"line clamp", [](ComputedStyle& s) { s.line_clamp = 2; },
         [](const flowable::ContainerCold& c) { return c.line_clamp == 2u; }},
        {"scrollbar gutter", [](ComputedStyle& s) { s.scrollbar_gutter = 1; },
         [](const flowable::ContainerCold& c) { return c.scrollbar_gutter[1] != CssLength::absolute(Pt{}); }},
        {"pixelated", [](ComputedStyle& s) { s.image_rendering = 1; },
         [](const flowable::ContainerCold& c) { return c.background_layers.pixelated; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs each case twice, with the shared initial fields and with an equal private copy,
        // because the two may take different routes through the code and have to end in the same
        // box.
        for (bool shared_rare : {true, false}) {
            ComputedStyle s;
            if (!shared_rare) s.rare().perspective.reset();
            c.set(s);
            const ContainerFlowable box = styled(s);
            // A different address shows that the box got a record of its own. Writing into the
            // shared default instead would change the other boxes that use it.
            EXPECT_NE(&box.cold(), &fresh.cold());
            EXPECT_TRUE(c.shows(box.cold()));
        }
    }
}

// An inline block without a width of its own shrinks to its content, so Auto and Initial both turn
// into FitContent. A given percentage stays, and a block keeps Auto because it fills the line.
TEST(ContainerBoxStyle, InlineBlockWidth) {
    struct Case {
        style::Display display;
        CssLength width;
        CssLength expected;
    };
    const Case cases[] = {
        {style::Display::InlineBlock, CssLength::Auto{}, CssLength::FitContent{}},
        {style::Display::InlineBlock, CssLength::Initial{}, CssLength::FitContent{}},
        {style::Display::InlineBlock, CssLength::percent(0.5f), CssLength::percent(0.5f)},
        {style::Display::Block, CssLength::Auto{}, CssLength::Auto{}},
    };
    for (const Case& c : cases) {
        ComputedStyle s;
        s.display = c.display;
        s.width = c.width;
        EXPECT_EQ(styled(s).width, c.expected);
    }
}

TEST(ContainerBoxStyle, ScrollbarGutters) {
    const CssLength z = CssLength::absolute(Pt{});
    // The width expected for a reserved gutter; the rows below only say on which sides it appears.
    const CssLength g = CssLength::absolute(pt(11.25));
    struct Case {
        // 0 reserves nothing, 1 reserves the gutter on one side and 2 on both opposite sides.
        std::uint8_t code;
        core::WritingMode mode;
        core::Direction direction;
        std::array<CssLength, 4> expected;
    };
    // The gutter lies across the line direction: in horizontal text code 1 gives the right side,
    // or the left one when the direction is right to left; in vertical text it gives the bottom.
    // Code 2 gives left and right, or top and bottom.
    const auto h = core::WritingMode::HorizontalTb;
    const auto v = core::WritingMode::VerticalRl;
    const auto ltr = core::Direction::Ltr;
    const auto rtl = core::Direction::Rtl;
    const Case cases[] = {
        {0, h, ltr, {z, z, z, z}}, {0, v, rtl, {z, z, z, z}}, {2, h, rtl, {z, g, z, g}}, {1, h, ltr, {z, g, z, z}},
        {1, h, rtl, {z, z, z, g}}, {2, v, ltr, {g, z, g, z}}, {1, v, ltr, {z, z, g, z}},
    };
    for (const Case& c : cases) {
        // Packs the case into one number for the failure message: code 2 with mode 0 and direction
        // 1 prints as 201.
        SCOPED_TRACE(int(c.code) * 100 + int(c.mode) * 10 + int(c.direction));
        ComputedStyle s;
        s.scrollbar_gutter = c.code;
        s.writing_mode = c.mode;
        s.direction = c.direction;
        EXPECT_EQ(styled(s).cold().scrollbar_gutter, c.expected);
    }
}

TEST(ContainerBoxStyle, BackgroundLayersShadowsAndColour) {
    ComputedStyle s;
    style::CssGradient first{style::CssGradient::Image{"a.png"}};
    style::CssGradient second{style::CssGradient::LinearGradient{}};
    // The single paint and the list of layers are separate fields, and both are copied; two layers
    // with one repeat entry show that the shorter list is not padded.
    s.rare().background_paint = first;
    s.rare().background_paints = {first, second};
    // The keywords turn into codes, one for each axis: NoRepeat becomes 1 and Round becomes 3.
    s.rare().background_repeats = {{style::RepeatKeyword::NoRepeat, style::RepeatKeyword::Round}};
    s.rare().background_blend_modes = {3};
    // The specified colour is red at half strength, and the other one is the same red already
    // blended with white: 0.5 * 0 + 0.5 * 1 = 0.5 for green and blue. The box has to take the
    // unblended one, or the alpha would count twice.
    s.background_color_specified = core::Color{1, 0, 0};
    s.background = core::Color{1, 0.5f, 0.5f};
    s.background_alpha = 0.5f;
    core::BoxShadow a;
    a.inset = true;
    // Only the first shadow is inset, so the check on first_box_shadow proves which of the two was
    // taken.
    s.rare().box_shadows = {a, core::BoxShadow{}};
    const ContainerFlowable box = styled(s);
    EXPECT_EQ(box.cold().background_paint, first);
    EXPECT_EQ(box.cold().background_layers.images, s.rare().background_paints);
    ASSERT_EQ(box.cold().background_layers.repeats.size(), 1u);
    EXPECT_EQ(box.cold().background_layers.repeats[0], (flowable::LayerRepeat{1, 3}));
    EXPECT_EQ(box.cold().background_layers.blend_modes, s.rare().background_blend_modes);
    ASSERT_TRUE(box.cold().first_box_shadow.has_value());
    EXPECT_TRUE(box.cold().first_box_shadow->inset);
    EXPECT_EQ(box.cold().box_shadows.size(), 2u);
    EXPECT_EQ(box.background_color, s.background_color_specified);  // unblended, with its alpha beside it
    EXPECT_EQ(box.box_paint().background_color_alpha, 0.5f);

    // Without a specified colour the box falls back to the background field.
    ComputedStyle blended;
    blended.background = core::Color{0, 0, 1};
    EXPECT_EQ(styled(blended).background_color, blended.background);
}

TEST(ContainerBoxStyle, BreakRecordCarriesThePageName) {
    ComputedStyle s;
    s.break_before = style::BreakValue::Recto;
    s.break_after = style::BreakValue::Column;
    s.break_inside = style::BreakInside::AvoidPage;
    s.orphans = 3;
    s.widows = 4;
    // The page value carries a number and a name; 77 ends up as the page key and the text beside
    // it.
    s.page = style::PageValue{1, 77, core::SharedText(std::string("cover"))};
    const flowable::BreakProperties b = styled(s).own_break_properties;
    EXPECT_EQ(b.break_before, flowable::BreakCode::Recto);
    EXPECT_EQ(b.break_after, flowable::BreakCode::Column);
    EXPECT_EQ(b.break_inside, flowable::BreakCode::AvoidPage);
    EXPECT_EQ(b.orphans, 3u);
    EXPECT_EQ(b.widows, 4u);
    EXPECT_EQ(b.page, 77u);
    EXPECT_EQ(b.page_name.view(), "cover");

    // Same key, other name: not the same page.
    flowable::BreakProperties other = b;
    // The key stays 77, so the difference has to be found in the name. The equal name below is a
    // separate string object, so the text is compared and not its address.
    other.page_name = core::SharedText(std::string("back"));
    EXPECT_FALSE(flowable::same_named_page(b, other));
    other.page_name = core::SharedText(std::string("cover"));
    EXPECT_TRUE(flowable::same_named_page(b, other));
    // Two records without a page name count as the same page, so neighbours that ask for nothing
    // do not cause a break.
    EXPECT_TRUE(flowable::same_named_page(flowable::BreakProperties{}, flowable::BreakProperties{}));
    EXPECT_FALSE(break_properties_of(ComputedStyle{}).page.has_value());
}

// Under a story's scope the boxes of equal painting style hold one shared record, complete with every painting
// value of the box (a background image resolved to its picture included); outside a scope each box holds its own.
TEST(MakeBlockBox, BoxesOfEqualStyleShareOnePaintingRecord) {
    // Builds a new child for each box, so two boxes from the same style have only their painting
    // record in common.
    auto block = [](const ComputedStyle& s) {
        std::vector<StoryItem> items;
        items.push_back(StoryItem::block(spacer(10)));
        return make_block_box(std::move(items), s, std::nullopt, false);
    };
    ComputedStyle framed;
    framed.color = core::Color{0.2f, 0.2f, 0.6f};
    framed.border_width[0] = CssLength::absolute(Pt::from_int(2));
    framed.border_style[0] = style::BorderLineStyle::Dashed;
    framed.background = core::Color{1, 1, 0.8f};
    // The copies differ from the first style in one thing each: this one adds a picture, the red
    // one changes the colour of the top border.
    ComputedStyle pictured = framed;
    pictured.rare().background_paints = {
        style::CssGradient{style::CssGradient::Image{"data:image/png;base64,AAAA"}}};
    ComputedStyle red = framed;
    red.border_top_color = core::Color{1, 0, 0};

    // Sharing works among boxes built while this scope is open, so it stands before the first call
    // to block.
    const LayerSourceScope scope(static_cast<const assets::AssetBundle*>(nullptr));
    const flowable::FlowablePtr a = block(framed), b = block(framed), c = block(red);
    const flowable::FlowablePtr p = block(pictured), q = block(pictured);
    for (const flowable::FlowablePtr* f : {&a, &b, &c, &p, &q}) {
        const ContainerFlowable& box = as_container(*f);
        // The two accessors have to name the same object, not equal ones.
        EXPECT_EQ(box.painting_record().get(), &box.box_paint());  // complete: painting reads it in place
        EXPECT_EQ(box.box_paint(), flowable::box_paint_of(box));
    }
    // Equal styles give one address. The red box must have another, or its border colour would
    // appear on the first two.
    EXPECT_EQ(&as_container(a).box_paint(), &as_container(b).box_paint());
    EXPECT_NE(&as_container(a).box_paint(), &as_container(c).box_paint());
    // The picture is resolved as part of the shared record, so equal styles with a background
    // image end up at one address too.
    EXPECT_EQ(&as_container(p).box_paint(), &as_container(q).box_paint());
    const auto& layer = as_container(p).box_paint().background_layers.images.at(0);
    EXPECT_TRUE(std::get<style::CssGradient::Image>(layer.value).image);  // the resolved picture's handle
    EXPECT_EQ(as_container(c).box_paint().border_color[0], (core::Color{1, 0, 0}));
}

TEST(MakeBlockBox, EmptyElements) {
    const ComputedStyle plain;
    // No content and nothing to show gives no box, even with a role.
    EXPECT_EQ(make_block_box({}, plain, "P", false), nullptr);

    // A forced break has to survive although the element is empty, so a box is made just to carry
    // it. The zero margin is there to show that it does not count as something visible.
    ComputedStyle breaking;
    breaking.break_before = style::BreakValue::Page;
    breaking.margin[0] = CssLength::absolute(Pt{});
    breaking.rare().background_paints = {style::CssGradient{style::CssGradient::Image{"ignored.png"}}};
    const flowable::FlowablePtr carrier = make_block_box({}, breaking, "LI", false);
    ASSERT_NE(carrier, nullptr);
    EXPECT_EQ(carrier->break_properties().break_before, flowable::BreakCode::Page);
    const ContainerFlowable& c = as_container(carrier);
    ASSERT_TRUE(c.structure_role);
    // The carrier keeps the element's role.
    EXPECT_EQ(*c.structure_role, "LI");
    EXPECT_TRUE(c.children.empty());
    EXPECT_TRUE(c.cold().background_layers.images.empty());  // a break carrier copies no paint

    struct Case {
        const char* name;
        void (*set)(ComputedStyle&);
    };
    // Each row sets a single property that is enough to keep an empty element, either because it
    // takes up space or because it affects painting. Each starts from a fresh style, so no row can
    // lean on another.
    const Case full[] = {
        {"margin-top 1pt", [](ComputedStyle& s) { s.margin[0] = CssLength::absolute(Pt::from_int(1)); }},
        {"border-top 1pt", [](ComputedStyle& s) { s.border_width[0] = CssLength::absolute(Pt::from_int(1)); }},
        {"opacity 0.5", [](ComputedStyle& s) { s.opacity = 0.5f; }},
        {"border image",
         [](ComputedStyle& s) { s.rare().border_image.source = style::CssGradient{style::CssGradient::Image{"b.png"}}; }},
        {"min-height", [](ComputedStyle& s) { s.min_height = CssLength::absolute(Pt::from_int(1)); }},
        {"outline", [](ComputedStyle& s) { s.outline_visible = true; }},
        {"isolation", [](ComputedStyle& s) { s.isolation = true; }},
    };
    for (const Case& k : full) {
        SCOPED_TRACE(k.name);
        ComputedStyle s;
        k.set(s);
        EXPECT_NE(make_block_box({}, s, std::nullopt, false), nullptr);
    }
    // Shadows, transforms and position alone do not make a box.
    ComputedStyle unseen;
    unseen.rare().box_shadows.push_back({});
    unseen.position = style::Position::Relative;
    unseen.rare().transform.push_back({style::TransformFunction::Rotate{1}});
    EXPECT_EQ(make_block_box({}, unseen, std::nullopt, false), nullptr);
}

TEST(MakeBlockBox, HeightHintOnlyForInlineContentAndAbsoluteHeight) {
    struct Case {
        const char* name;
        // One letter for each child, in order: i makes an inline item, b a block. "ib" is
        // therefore an inline item followed by a block.
        const char* forms;
        CssLength height;
        bool hinted;  // every line of the inline run at least 20 pt
    };
    const Case cases[] = {
        {"two inline items, 20pt", "ii", CssLength::absolute(Pt::from_int(20)), true},
        {"zero height", "ii", CssLength::absolute(Pt{}), false},
        {"percentage", "ii", CssLength::percent(0.1f), false},
        {"one block among them", "ib", CssLength::absolute(Pt::from_int(20)), false},
    };
    // Returns the height of the first child at a width of 200 pt. The box lives only inside the
    // lambda, so the height is returned and not a reference to the child.
    auto first_child_height = [](const char* forms, const ComputedStyle& s) {
        std::vector<StoryItem> items;
        for (const char* f = forms; *f; ++f)
            items.push_back(*f == 'i' ? StoryItem::inline_item(spacer(5), flowable::InlineVerticalAlign::baseline())
                                      : StoryItem::block(spacer(5)));
        const flowable::FlowablePtr box = make_block_box(std::move(items), s, std::nullopt, false);
        const ContainerFlowable& container = as_container(box);
        return container.children.at(0)->wrap(Pt::from_int(200), flowable::kIndefiniteHeight).height;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComputedStyle s;
        s.height = c.height;
        // The same children under a default style give the height without a hint, so cases that
        // expect no hint need no number of their own.
        const Pt got = first_child_height(c.forms, s);
        const Pt unhinted = first_child_height(c.forms, ComputedStyle{});
        // With the hint a line is at least 20 pt high though its spacer has only 5, so two lines
        // give 2 * 20 = 40.
        if (c.hinted) {
            EXPECT_EQ(got, Pt::from_int(40));  // the two spacers take a line each
        } else {
            EXPECT_EQ(got, unhinted);
        }
    }
}

TEST(MakeBlockBox, PercentageLeftPaddingSnapsChildContainers) {
    struct Case {
        const char* name;
        CssLength padding;
        core::WritingMode mode;
        bool snapped;
    };
    // The snap depends on a percentage that is not zero: 10 % and a calc with a share of 0.25 set
    // it, while 0 % and a length in em do not. In vertical text the same 10 % has no effect.
    const Case cases[] = {
        {"10 %", CssLength::percent(0.1f), core::WritingMode::HorizontalTb, true},
        {"0 %", CssLength::percent(0.0f), core::WritingMode::HorizontalTb, false},
        {"1 em", CssLength::Em{1.0f}, core::WritingMode::HorizontalTb, false},
        {"calc with a percentage", CssLength::Calc{core::CalcLength{Pt::from_int(2), 0.25f, 0, 0}},
         core::WritingMode::HorizontalTb, true},
        {"10 % vertical", CssLength::percent(0.1f), core::WritingMode::VerticalRl, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComputedStyle child_style;
        child_style.height = CssLength::absolute(Pt::from_int(10));
        std::vector<StoryItem> items;
        // The child has no content and is kept because of its 10 pt height; without that there
        // would be no box to look at.
        items.push_back(StoryItem::block(make_block_box({}, child_style, std::nullopt, false)));
        ComputedStyle s;
        // Index 3 is the left side.
        s.padding[3] = c.padding;
        s.writing_mode = c.mode;
        const flowable::FlowablePtr box = make_block_box(std::move(items), s, std::nullopt, false);
        const ContainerFlowable& parent = as_container(box);
        ASSERT_EQ(parent.children.size(), 1u);
        // The flag is set on the child by the parent's padding; the child's own style has nothing
        // that would set it.
        EXPECT_EQ(as_container(parent.children[0]).snap_x_to_css_pixel, c.snapped);
    }
}

TEST(MakeBlockBox, RoleMakesCaption) {
    ComputedStyle s;
    // Gives the empty boxes a height so that make_block_box returns one; the lines below use the
    // pointers directly.
    s.height = CssLength::absolute(Pt::from_int(3));
    const flowable::FlowablePtr caption = make_block_box({}, s, "Caption", false);
    EXPECT_TRUE(caption->is_caption());
    const flowable::FlowablePtr plain = make_block_box({}, s, std::nullopt, false);
    EXPECT_FALSE(plain->is_caption());
    EXPECT_FALSE(as_container(plain).structure_role);
}

// Records what the loss scope receives.
struct Sink final : core::DiagnosticsSink {
    // Text arrives as a view that need not outlive the call, so both methods copy it.
    std::vector<std::string> lines;
    std::map<std::string, std::uint64_t> counts;
    void add_count(std::string_view counter, std::uint64_t n) override { counts[std::string(counter)] += n; }
    void write_line(std::string_view record) override { lines.emplace_back(record); }
};

TEST(ConversionLosses, OneLinePerKindAndACountPerBox) {
    // Blurred filters and shadows are drawn; a backdrop filter (drawn in page images only) and a clip-path
    // reference are not.
    ComputedStyle blurred;
    // The height keeps the empty box alive, since a filter or a shadow is not what this test wants
    // to rely on.
    blurred.height = CssLength::absolute(Pt::from_int(5));
    blurred.rare().paint_filter = style::PaintFilterSpec{};
    blurred.rare().paint_filter->blur_radius = Pt::from_int(2);
    blurred.filter_effect = true;
    core::BoxShadow soft;
    soft.blur = CssLength::absolute(Pt::from_int(2));
    blurred.rare().box_shadows = {soft};
    blurred.rare().backdrop_filter = style::PaintFilterSpec{};
    // Inverting makes the backdrop filter do something; one that changes nothing would be dropped
    // and could not count as a loss.
    blurred.rare().backdrop_filter->invert = 1;
    blurred.column_count = 2;
    blurred.column_count_auto = false;

    Sink sink;
    {
        const ConversionLossScope scope(&sink);
        // The same style is built twice in one scope, so the line must be written once while the
        // counter reaches 2.
        EXPECT_NE(make_block_box({}, blurred, std::nullopt, false), nullptr);
        EXPECT_NE(make_block_box({}, blurred, std::nullopt, false), nullptr);
        {
            const ConversionLossScope silent(nullptr);  // an inner scope without a sink records nothing
            EXPECT_NE(make_block_box({}, blurred, std::nullopt, false), nullptr);
        }
    }
    // Built after the scope has closed, so it must leave the sink as it is. Of the four boxes two
    // are counted.
    EXPECT_NE(make_block_box({}, blurred, std::nullopt, false), nullptr);  // no scope: nothing
    const std::vector<std::string> expected = {
        R"({"type":"jit.known_loss","code":"FILTERS_EFFECTS_FALLBACK","property":"backdrop-filter","fallback":"effect-ignored"})",
    };  // columns are laid out: no record for them
    EXPECT_EQ(sink.lines, expected);
    EXPECT_EQ(sink.counts["jit.known_loss.filters_effects_fallback"], 2u);
    // The subscript adds a missing counter with the value 0, so this holds when nothing was ever
    // counted under that name.
    EXPECT_EQ(sink.counts["jit.known_loss.declaration_parsed_no_effect"], 0u);

    // What is painted is no loss: a sharp shadow, a flat transform, a left-to-right gradient, the 3D border styles,
    // a filter of colour functions.
    ComputedStyle painted;
    painted.height = CssLength::absolute(Pt::from_int(5));
    painted.border_style = {style::BorderLineStyle::Groove, style::BorderLineStyle::Ridge, style::BorderLineStyle::Inset,
                            style::BorderLineStyle::Outset};
    painted.rare().paint_filter = style::PaintFilterSpec{};
    painted.rare().paint_filter->saturate = 0;
    // The operation repeats the saturate value set in the line above, so both descriptions of the
    // filter agree.
    painted.rare().paint_filter->operations = {{style::FilterOperation::Saturate{0}}};
    painted.filter_effect = true;
    painted.rare().box_shadows = {core::BoxShadow{}};
    painted.rare().transform.push_back({style::TransformFunction::Rotate{1}});
    style::CssGradient::LinearGradient g;
    g.stops = {core::ShadingStop{0, core::Color{1, 0, 0}, 1}, core::ShadingStop{1, core::Color{0, 0, 1}, 1}};
    painted.rare().background_paints = {style::CssGradient{g}};
    // A second sink, so the records of the first part cannot hide or cause a failure here.
    Sink quiet;
    {
        const ConversionLossScope scope(&quiet);
        EXPECT_NE(make_block_box({}, painted, std::nullopt, false), nullptr);
    }
    EXPECT_TRUE(quiet.lines.empty());
}

}  // namespace
}  // namespace quirewell::story
