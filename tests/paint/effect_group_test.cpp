/*
 * Paints one translucent, clipped and turned box along two routes and holds both to the same
 * recorded list of canvas commands. One route draws a container flowable directly; the other gives
 * run_effect_chain a plain effect style and a content object that it calls back to draw the box
 * inside the groups. The two descriptions of the box have to agree in sizes, colours, origin and
 * canvas size, so a value changed for one route must be changed for the other and in the fixture.
 * A last case switches passes off and expects the chain to decline, leaving the canvas empty.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "command_fixture.h"

#include "core/canvas.h"
#include "core/draw_command.h"
#include "flowable/container_flowable.h"
#include "paint/box_clip.h"
#include "paint/box_effects.h"
#include "paint/box_paint.h"
#include "paint/effect_group.h"
#include "paint/transform_3d.h"
#include "style/basic_shape.h"
#include "style/transform_value.h"

namespace {

namespace core = quirewell::core;
namespace flowable = quirewell::flowable;
namespace style = quirewell::style;
using core::Canvas;
using core::CssLength;
using core::Pt;

using quirewell::paint::test_fixture::command_lines;
using quirewell::paint::test_fixture::expect_fixture;
using quirewell::paint::test_fixture::fixture_path;

Pt pt(double points) { return core::pt_from_f64(points); }
CssLength len(double points) { return CssLength::absolute(pt(points)); }

// A translucent, clipped and turned box of the block layout. The fixture was recorded from the block container's
// own painting; any change to what such a box paints shows here.
const char* const kGroupFixture = "opacity_clip_transform_group.txt";

// Both routes take the clip from here, so they cut the same shape. The parse result is
// dereferenced unchecked, so the text has to stay one that the parser accepts.
style::BasicShape sample_clip() { return *style::parse_basic_shape("circle(45% at 40% 50%)"); }
// Shared by both routes like the clip, and also dereferenced unchecked. The order of the two
// functions matters: moving before turning would put the box elsewhere.
style::TransformList sample_transforms() { return *style::parse_transform_list("rotate(8deg) translate(6px, 3px)"); }

// The box: 160 x 80 pt content, 3 pt solid borders, 6 pt paddings, 10 pt corners, a pale background; opacity
// 0.6, a circle clip-path and a turned, moved transform.
flowable::ContainerFlowable group_container() {
    flowable::ContainerFlowable c({}, pt(12), pt(12));
    c.width = len(160);
    // Width and height are those of the content; borders and paddings come on top, which gives the
    // 178 x 98 pt border box that SampleBox states outright.
    c.height = len(80);
    c.border_width = {len(3), len(3), len(3), len(3)};
    c.padding = {len(6), len(6), len(6), len(6)};
    c.box_paint_mut().border_color = {core::Color{0.1f, 0.4f, 0.2f}, core::Color{0.1f, 0.4f, 0.2f},
                                      core::Color{0.1f, 0.4f, 0.2f}, core::Color{0.1f, 0.4f, 0.2f}};
    c.background_color = core::Color{0.9f, 0.85f, 0.6f};
    c.opacity = 0.6f;
    flowable::ContainerCold& cold = c.cold();
    // Eight lengths for four corners, two for each. They are all equal here, so the fixture can't
    // show a mix-up in their order.
    cold.border_radius = {len(10), len(10), len(10), len(10), len(10), len(10), len(10), len(10)};
    cold.clip_path = sample_clip();
    cold.transforms = sample_transforms();
    return c;
}

TEST(EffectGroupFixture, ContainerPaintsTheRecordedCommands) {
    const flowable::ContainerFlowable box = group_container();
    Canvas canvas(pt(400), pt(300));
    // The effect chain test below paints at the same origin, 30 and 40 pt, on a canvas of the same
    // size, because its commands are compared with this same fixture.
    box.draw(canvas, pt(30), pt(40), pt(300), pt(200));
    expect_fixture(fixture_path(kGroupFixture), command_lines(canvas.commands().list()));
}

namespace paint = quirewell::paint;
namespace test_fixture = quirewell::paint::test_fixture;

// The same box as plain records: its painting record, its effect style and its sizes (3 pt borders, 6 pt
// paddings, a border box of 178 x 98 pt).
struct SampleBox {
    paint::BoxPaint record;
    std::optional<core::PaintFilterSpec> no_filter;
    std::optional<style::BasicShape> clip_path = sample_clip();
    std::optional<paint::ClipRectSpec> no_clip_rect;
    // Left empty, so effects() passes a null fragment geometry.
    std::optional<paint::FragmentGeometry> whole;
    std::array<CssLength, 8> radii{len(10), len(10), len(10), len(10), len(10), len(10), len(10), len(10)};
    // Declared with its initializer so that it is filled before the constructor body copies it
    // into the painting record. The record and effects() then hold the same transforms.
    std::vector<style::TransformFunction> transforms = sample_transforms();
    paint::MaskSpec mask;
    paint::LaidOutBox laid_out;

    SampleBox() {
        record.font_size = pt(12);
        record.root_font_size = pt(12);
        const core::Color green{0.1f, 0.4f, 0.2f};
        record.border_color = {green, green, green, green};
        record.background_color = core::Color{0.9f, 0.85f, 0.6f};
        record.transforms = transforms;
        const Pt three = pt(3), six = pt(6);
        laid_out.border = {three, three, three, three};
        laid_out.padding = {six, six, six, six};
        // 160 pt of content plus a 3 pt border and a 6 pt padding on both sides: 160 + 2 * (3 + 6)
        // = 178. The height follows the same sum, 80 + 18 = 98.
        laid_out.border_box_width = pt(178);
        laid_out.border_box_height = pt(98);
        laid_out.content_height = pt(80);
    }
    // Builds the effect style from the members at each call. The opacity of 0.6 is written here
    // and not kept in a member, so it must be matched by hand with the one in group_container().
    paint::BoxEffects effects() const {
        return paint::BoxEffects{.filter = no_filter,
                                 .backdrop_filter = no_filter,
                                 .clip_path = clip_path,
                                 .clip_rect = no_clip_rect,
                                 .fragment_geometry = whole ? &*whole : nullptr,
                                 .border_radius = radii,
                                 .transforms = transforms,
                                 .mask = mask,
                                 .font_size = pt(12),
                                 .root_font_size = pt(12),
                                 .opacity = 0.6f,
                                 .mix_blend_mode = 0,
                                 .isolation = 0,
                                 .clip_path_kind = 1,
                                 .isolated_pass = false,
                                 .will_change_root = false,
                                 .will_change_pass = false,
                                 .mask_root = false,
                                 .mask_pass = false,
                                 .visible = true,
                                 .snap_x_to_css_pixel = false,
                                 .snap_y_to_css_pixel = false,
                                 .decorate_each_fragment = false};
    }
};

// A plain drawing of the box inside the groups: its transform, its clip and its decorations, as a box without
// children paints itself.
class SampleContent final : public paint::EffectContent {
public:
    // Keeps a reference and not a copy, so the box has to outlive this object; the tests declare
    // the box first for that reason.
    explicit SampleContent(const SampleBox& box) : box_(box) {}
    paint::LaidOutBox layout() const override { return box_.laid_out; }
    const paint::BoxPaint& box_paint() const override { return box_.record; }
    // Records the box in a fixed order: layer set, transform, clip, decorations, then the closing
    // steps. The fixture compares the command lines in sequence, so moving a step fails the test
    // even where the picture would look the same.
    void paint(Canvas& canvas, Pt x, Pt y, const paint::EffectPasses& passes) const override {
        ++paints;
        canvas.push_layer_set();
        const core::Rect border{x, y, box_.laid_out.border_box_width, box_.laid_out.border_box_height};
        canvas.mark_scrollable_right(border.x + border.width);
        // The content box starts 9 pt inside the border box, 3 pt of border and 6 pt of padding.
        // With the test's origin of 30 and 40 pt it begins at 39 and 49 pt.
        const core::Rect content{x + pt(9), y + pt(9), pt(160), pt(80)};
        // A pass with no_transform or no_clip set leaves that step out here. The outcome is
        // remembered so that only states really opened are restored at the end.
        const bool transformed = !passes.no_transform;
        if (transformed) paint::push_container_transform(canvas, box_.record, border, content);
        const bool clipped =
            !passes.no_clip && paint::build_clip_shape_path(box_.effects(), canvas, x, y, box_.laid_out);
        paint::BoxDecorationGeometry d;
        d.box = border;
        d.borders = box_.laid_out.border;
        d.paddings = box_.laid_out.padding;
        // The radii are resolved against the border box, with 12 pt for both font sizes as in the
        // record. Absolute lengths such as these 10 pt corners don't depend on the font sizes.
        d.radii = paint::resolve_radius_lengths(box_.radii, border.width, border.height, pt(12), pt(12));
        paint::paint_box_decorations(canvas, box_.record, d, border, d.radii);
        canvas.pop_layer_set();
        // One restore for each state opened above. The clip was opened after the transform, so it
        // is closed first.
        if (clipped) canvas.restore_state();
        if (transformed) canvas.restore_state();
    }
    // Mutable because paint() is const in the interface; it lets the tests count how often the
    // chain called back.
    mutable int paints = 0;

private:
    const SampleBox& box_;
};

TEST(EffectGroup, PaintsOpacityClipAndTransformAroundAPlainDrawingAsTheContainerDid) {
    const SampleBox box;
    const SampleContent content(box);
    Canvas canvas(pt(400), pt(300));
    // A true result means the chain did the painting itself, so the test draws nothing more.
    ASSERT_TRUE(paint::run_effect_chain(box.effects(), content, canvas, pt(30), pt(40), paint::EffectPasses{}));
    // The opacity group and the clip root nest around one painting of the box.
    EXPECT_EQ(content.paints, 1);
    const std::vector<std::string> want = test_fixture::fixture_lines(fixture_path(kGroupFixture));
    // Stops with the file's name when no lines could be read, instead of going on to a long
    // mismatch against an empty list.
    ASSERT_FALSE(want.empty()) << "missing fixture " << kGroupFixture;
    EXPECT_EQ(command_lines(canvas.commands().list()), want);
}

// With the groups already placed outside (their passes switched off) the chain records nothing and leaves the
// painting to the caller.
TEST(EffectGroup, RecordsNothingWhenEveryGroupIsPlacedOutside) {
    const SampleBox box;
    const SampleContent content(box);
    Canvas canvas(pt(400), pt(300));
    paint::EffectPasses outside;
    // The sample's opacity and clip are still set; these two flags alone make the chain decline.
    outside.composite = true;
    outside.clip_root = true;
    EXPECT_FALSE(paint::run_effect_chain(box.effects(), content, canvas, pt(30), pt(40), outside));
    EXPECT_EQ(content.paints, 0);
    EXPECT_TRUE(canvas.commands().empty());
}

}  // namespace
