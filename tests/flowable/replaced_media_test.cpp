// Replaced media in their boxes: object-fit and object-position placement, the image flowable's draw (tag, clip,
// source clip, CSS-pixel snapping, fragments, the filter form) and its split.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/canvas.h"
#include "core/draw_command.h"
#include "flowable/image_flowable.h"
#include "flowable/replaced_media.h"

namespace quirewell::flowable {
namespace {

using core::CssLength;
namespace cmd = core::cmd;

Pt pt(double v) { return core::pt_from_f64(v); }
PositionComponent start(CssLength l) { return {PositionAnchor::Start, l}; }
PositionComponent end(CssLength l) { return {PositionAnchor::End, l}; }
// The length is zero, so this component is the plain middle of the free space.
const PositionComponent kCenter{PositionAnchor::Center, CssLength::absolute(Pt{})};

std::int64_t thousandths_of(Pt v) { return v.thousandths(); }

// The placement is relative to the box, here 100 by 100. The fit picks the image size first; the
// position then shares out what is left over, which is negative when the image is larger than the
// box.
TEST(PlaceReplacedMedia, FitModesInACentredBox) {
    struct Case {
        const char* label;
        ObjectFit fit;
        std::optional<Size> natural;
        std::int64_t x, y, w, h;
        bool clip;
    };
    const auto size = [](double w, double h) { return std::optional<Size>(Size{pt(w), pt(h)}); };
    // Contain scales 200x100 by 0.5 to 100x50, leaving 50 down and y = 25. Cover keeps it at
    // 200x100, so x = (100 - 200) / 2 = -50. Scale-down leaves 50x30 alone but shrinks 90x120 by
    // 100 / 120 to 75x100. Without a usable natural size the image fills the box. The clip flag is
    // off for those cases and for fill, and on for the other fits even where the image is smaller
    // than the box.
    const Case cases[] = {
        {"fill", ObjectFit::Fill, size(200, 100), 0, 0, 100000, 100000, false},
        {"contain", ObjectFit::Contain, size(200, 100), 0, 25000, 100000, 50000, true},
        {"cover", ObjectFit::Cover, size(200, 100), -50000, 0, 200000, 100000, true},
        {"none, larger", ObjectFit::None, size(200, 150), -50000, -25000, 200000, 150000, true},
        {"none, smaller", ObjectFit::None, size(50, 30), 25000, 35000, 50000, 30000, true},
        {"scale-down, fits", ObjectFit::ScaleDown, size(50, 30), 25000, 35000, 50000, 30000, true},
        {"scale-down, too tall", ObjectFit::ScaleDown, size(90, 120), 12500, 0, 75000, 100000, true},
        {"contain 7x3", ObjectFit::Contain, size(7, 3), 0, 28572, 100000, 42857, true},
        {"contain 300x100", ObjectFit::Contain, size(300, 100), 0, 33333, 100000, 33333, true},
        {"contain, no natural size", ObjectFit::Contain, std::nullopt, 0, 0, 100000, 100000, false},
        {"contain, zero width", ObjectFit::Contain, size(0, 100), 0, 0, 100000, 100000, false},
        {"scale-down just under", ObjectFit::ScaleDown, size(99.999, 49.999), 0, 25000, 99999, 49999, true},
        {"scale-down just over", ObjectFit::ScaleDown, size(100.001, 50), 0, 25000, 100000, 50000, true},
        {"none 7.001x3", ObjectFit::None, size(7.001, 3), 46500, 48500, 7001, 3000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const MediaPlacement p = place_replaced_media(c.fit, ObjectPosition{kCenter, kCenter}, c.natural,
                                                      pt(100), pt(100), pt(12), pt(16));
        EXPECT_EQ(thousandths_of(p.x), c.x);
        EXPECT_EQ(thousandths_of(p.y), c.y);
        EXPECT_EQ(thousandths_of(p.width), c.w);
        EXPECT_EQ(thousandths_of(p.height), c.h);
        EXPECT_EQ(p.clip, c.clip);
    }
}

// Percentages are taken of the free space, not of the box, and an end anchor measures back from
// the far edge. An end offset therefore lowers the coordinate.
TEST(PlaceReplacedMedia, PositionOffsets) {
    struct Case {
        const char* label;
        ObjectFit fit;
        Size natural;
        PositionComponent x, y;
        std::int64_t px, py;
    };
    const Size wide{pt(200), pt(100)};
    // The wide image becomes 100x50, leaving 0 across and 50 down. End 10pt gives 0 - 10 = -10 and
    // 50 - 10 = 40; end 25% gives 50 - 12.5 = 37.5. The tall cover image leaves 100 - 300 = -200,
    // and end 0% uses all of it.
    const Case cases[] = {
        {"start 10pt", ObjectFit::Contain, wide, start(CssLength::absolute(pt(10))), start(CssLength::absolute(pt(10))),
         10000, 10000},
        {"end 10pt", ObjectFit::Contain, wide, end(CssLength::absolute(pt(10))), end(CssLength::absolute(pt(10))),
         -10000, 40000},
        {"end 25%", ObjectFit::Contain, wide, kCenter, end(CssLength::percent(0.25f)), 0, 37500},
        {"0% across, 100% down", ObjectFit::Contain, wide, start(CssLength::percent(0.0f)),
         start(CssLength::percent(1.0f)), 0, 50000},
        {"2em, 2rem", ObjectFit::Contain, wide, start(CssLength::em(2)), start(CssLength::rem(2)), 24000, 32000},
        {"cover, bottom edge on the box's", ObjectFit::Cover, Size{pt(100), pt(300)}, start(CssLength::percent(0.0f)),
         end(CssLength::percent(0.0f)), 0, -200000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const MediaPlacement p =
            place_replaced_media(c.fit, ObjectPosition{c.x, c.y}, c.natural, pt(100), pt(100), pt(12), pt(16));
        EXPECT_EQ(thousandths_of(p.x), c.px);
        EXPECT_EQ(thousandths_of(p.y), c.py);
    }
}

TEST(PlaceReplacedMedia, CentreHalvesInSinglePrecisionAndNegativeBoxes) {
    const struct {
        double free;
        // Half of an odd number of thousandths is a tie, and ties do not all go up: 0.5 becomes 0,
        // 1.5 becomes 2 and 25000.5 becomes 25000. Changing the arithmetic or the rounding here
        // shifts centred images by a thousandth.
        std::int64_t half;
    } halves[] = {{0.001, 0}, {0.003, 2}, {50.001, 25000}};
    for (const auto& h : halves) {
        SCOPED_TRACE(h.free);
        EXPECT_EQ(thousandths_of(object_position_offset(kCenter, pt(h.free), Pt{}, pt(12), pt(16))), h.half);
    }
    // A box with a negative side cannot be fitted into, so the box itself comes back as the
    // placement, unclipped and with its height of -1 kept.
    const MediaPlacement negative = place_replaced_media(ObjectFit::Contain, {}, Size{pt(200), pt(100)}, pt(100),
                                                         pt(-1), pt(12), pt(16));
    EXPECT_EQ(negative, (MediaPlacement{Pt{}, Pt{}, pt(100), pt(-1), false}));
}

// ---- ImageFlowable ----

ImageFlowable image(double w, double h) {
    ImageFlowable f;
    f.width = pt(w);
    f.height = pt(h);
    f.resource_id = core::SharedText(std::string("data:image/png;base64,AAAA"));
    return f;
}

// Reduces a command list to its names, so a test can check the order and the absence of extra
// commands before it reads single fields by index.
std::vector<std::string> kinds(const core::CommandList& commands) {
    std::vector<std::string> out;
    for (const auto& c : commands) out.emplace_back(core::command_name(c));
    return out;
}

core::CommandList drawn(const ImageFlowable& f, double x, double y) {
    Canvas canvas(pt(600), pt(800));
    // The room of 500 by 700 exceeds the images used here; they are drawn at their own width and
    // height, as long as they do not follow their container.
    f.draw(canvas, pt(x), pt(y), pt(500), pt(700));
    return canvas.commands().list();
}

TEST(ImageFlowableDraw, PlainFillIsOneImageTaggedWhenItHasARole) {
    ImageFlowable f = image(80, 40);
    core::CommandList c = drawn(f, 10, 20);
    ASSERT_EQ(kinds(c), (std::vector<std::string>{"DrawImage"}));
    EXPECT_EQ((*c[0].get_if<cmd::DrawImage>()), (cmd::DrawImage{pt(10), pt(20), pt(80), pt(40), f.resource_id.str(), true, {}}));
    // A role is what turns the tag on; the same image without one recorded a bare DrawImage above.
    // The alternative text travels on the BeginTag.
    f.role = core::SharedText(std::string("Figure"));
    f.alt = "a cat";
    c = drawn(f, 10, 20);
    EXPECT_EQ(kinds(c), (std::vector<std::string>{"BeginTag", "DrawImage", "EndTag"}));
    EXPECT_EQ((*c[0].get_if<cmd::BeginTag>()).alt, std::optional<std::string>("a cat"));
    f.visible = false;
    EXPECT_TRUE(drawn(f, 10, 20).empty()) << "a hidden image records nothing, not even its tag";
}

// A plain fill needs no clip, while the fitted images are drawn inside a saved state clipped to
// the box. A source clip is added when part of the image falls outside that box.
TEST(ImageFlowableDraw, SnappingAndFits) {
    struct Case {
        const char* label;
        ObjectFit fit;
        std::optional<Size> natural;
        bool snap;
        double x, y;
        std::vector<std::string> kinds;
        double ix, iy, iw;
        std::optional<core::ImageSourceClip> clip;
    };
    // Snapping goes to the nearest multiple of 0.75: 10.3 is 13.73 px, so 14 px = 10.5, and -0.375
    // is half a pixel, which goes away from zero to -0.75. Cover scales 300x100 by 0.5 to 150x50,
    // 25 over on each side, so the source clip runs from edge 25 to edge 125. When snapped, the
    // box moves to 10.5 but the image stays at 10.3 - 25 = -14.7, so the clip starts at 10.5 +
    // 14.7 = 25.2.
    const Case cases[] = {
        {"snapped fill", ObjectFit::Fill, std::nullopt, true, 10.3, 20.6, {"DrawImage"}, 10.5, 20.25, 100, {}},
        {"snapped negative", ObjectFit::Fill, std::nullopt, true, -10.3, -0.375, {"DrawImage"}, -10.5, -0.75, 100, {}},
        {"cover overflowing 25 each side", ObjectFit::Cover, Size{pt(300), pt(100)}, false, 0, 0,
         {"SaveState", "ClipRect", "DrawImage", "RestoreState"}, -25, 0, 150,
         core::ImageSourceClip{pt(25), Pt{}, pt(125), pt(50), false}},
        {"contain cuts nothing", ObjectFit::Contain, Size{pt(300), pt(100)}, false, 0, 0,
         {"SaveState", "ClipRect", "DrawImage", "RestoreState"}, 0, 8.333, 100, {}},
        {"snapped cover keeps the exact origin", ObjectFit::Cover, Size{pt(300), pt(100)}, true, 10.3, 0,
         {"SaveState", "ClipRect", "DrawImage", "RestoreState"}, -14.7, 0, 150,
         core::ImageSourceClip{pt(25.2), Pt{}, pt(125.2), pt(50), true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ImageFlowable f = image(100, 50);
        f.object_fit = c.fit;
        f.intrinsic_size = c.natural;
        f.snap_to_css_pixel = c.snap;
        const core::CommandList commands = drawn(f, c.x, c.y);
        ASSERT_EQ(kinds(commands), c.kinds);
        for (const auto& command : commands) {
            if (const auto* d = command.get_if<cmd::DrawImage>()) {
                EXPECT_EQ(thousandths_of(d->x), thousandths_of(pt(c.ix)));
                EXPECT_EQ(thousandths_of(d->y), thousandths_of(pt(c.iy)));
                EXPECT_EQ(thousandths_of(d->width), thousandths_of(pt(c.iw)));
                EXPECT_EQ(d->source_clip.has_value(), c.clip.has_value());
                // Both must hold a value before either is read; a mismatch has already been
                // reported by the line above.
                if (c.clip && d->source_clip) {
                    EXPECT_EQ(*d->source_clip, *c.clip);
                }
            }
            if (const auto* r = command.get_if<cmd::ClipRect>()) {
                // The clip rectangle follows the snapped box, while a fitted image keeps its exact
                // origin, hence the two different expectations in one case.
                EXPECT_EQ(thousandths_of(r->x), thousandths_of(c.snap ? snap_to_css_pixel_grid(pt(c.x)) : pt(c.x)));
            }
        }
    }
}

TEST(ImageFlowableDraw, FittedImageWhollyOutsideItsBoxDrawsNoImage) {
    ImageFlowable f = image(100, 50);
    f.object_fit = ObjectFit::None;
    f.intrinsic_size = Size{pt(10), pt(10)};
    // The image is 10 wide and starts at 200 in a box that ends at 100, so nothing of it can show.
    // The state and clip commands are still recorded, in balance, and just the image is left out.
    f.object_position = {start(CssLength::absolute(pt(200))), kCenter};
    EXPECT_EQ(kinds(drawn(f, 0, 0)), (std::vector<std::string>{"SaveState", "ClipRect", "RestoreState"}));
}

TEST(ImageFlowableSplit, CutsABandAndTheRestDrawsShifted) {
    ImageFlowable f = image(100, 200);
    EXPECT_FALSE(f.split(pt(500), pt(200)).has_value()) << "fits as it is";
    EXPECT_FALSE(f.split(pt(500), Pt{}).has_value());
    EXPECT_FALSE(f.split(pt(500), pt(199.9996)).has_value()) << "a remainder of 0 after rounding";
    // An image that follows its container takes its size from the room, so a height of 60 is no
    // reason to cut it.
    ImageFlowable follower = f;
    follower.follows_container = true;
    EXPECT_FALSE(follower.split(pt(500), pt(60)).has_value());

    auto parts = f.split(pt(500), pt(60));
    ASSERT_TRUE(parts.has_value());
    // These references point into parts, which has to stay alive while they are used.
    const auto& first = static_cast<const ImageFlowable&>(*parts->fits);
    const auto& rest = static_cast<const ImageFlowable&>(*parts->rest);
    EXPECT_EQ(first.height, pt(60));
    EXPECT_EQ(rest.height, pt(140));
    // A fragment keeps the full image size and how far down it begins: 60 + 140 = 200. Without
    // both, the rest would be drawn as a whole image squeezed into 140.
    EXPECT_EQ(rest.source_offset, pt(60));
    EXPECT_EQ(rest.full_size, (Size{pt(100), pt(200)}));
    // The second fragment, 50 pt of it: the whole image 60 pt up, clipped to its own box, no source clip.
    auto again = rest.split(pt(500), pt(50));
    ASSERT_TRUE(again.has_value());
    const core::CommandList c = drawn(static_cast<const ImageFlowable&>(*again->fits), 0, 300);
    ASSERT_EQ(kinds(c), (std::vector<std::string>{"SaveState", "ClipRect", "DrawImage", "RestoreState"}));
    EXPECT_EQ((*c[1].get_if<cmd::ClipRect>()), (cmd::ClipRect{Pt{}, pt(300), pt(100), pt(50)}));
    // The image is put at 300 - 60 = 240 with its full height of 200, and the clip shows the band
    // from 300 to 350.
    EXPECT_EQ((*c[2].get_if<cmd::DrawImage>()), (cmd::DrawImage{Pt{}, pt(240), pt(100), pt(200), f.resource_id.str(), true, {}}));
}

TEST(ImageFlowableLayout, FollowingTheContainerAndScaledCopies) {
    ImageFlowable f = image(100, 50);
    f.follows_container = true;
    EXPECT_EQ(f.wrap(pt(300), pt(200)), (Size{pt(300), pt(200)}));
    // With no bounded width to follow, the image falls back to its own 100 by 50.
    EXPECT_EQ(f.wrap(kUnboundedHeight, Pt{}), (Size{pt(100), pt(50)}));
    // The copy has its size fixed at 40 by 20: it no longer grows to the 300 by 300 room, and
    // asking it to scale again gives null. The first image is left as it was, which its natural
    // width of 100 below confirms.
    FlowablePtr scaled = f.scaled_to_fit(pt(40), pt(20));
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->wrap(pt(300), pt(300)), (Size{pt(40), pt(20)}));
    EXPECT_EQ(scaled->scaled_to_fit(pt(10), pt(10)), nullptr) << "a fixed copy no longer follows";
    EXPECT_EQ(f.natural_width(), pt(100));
    EXPECT_TRUE(f.is_replaced() && f.is_monolithic() && f.contains_replaced());
}

TEST(ImageFlowableDraw, FilterRoadRecordsOnlyAFormAndItsFilteredUse) {
    ImageFlowable f = image(100, 50);
    f.role = core::SharedText(std::string("Figure"));
    core::PaintFilterSpec blur;
    blur.blur_radius = pt(2);
    f.set_paint_filter(blur);
    Canvas canvas(pt(600), pt(800));
    // Puts one command ahead of the image, so the list the filter code adds to is not empty.
    canvas.fill_rect(Pt{}, Pt{}, pt(1), pt(1));
    f.draw(canvas, pt(10.25), pt(20), pt(500), pt(700));
    const core::CommandList c = canvas.commands().list();
    // No DrawImage may appear at this level. The image is defined once as a form and then used
    // through the filter; a second, unfiltered drawing would show beneath it.
    ASSERT_EQ(kinds(c), (std::vector<std::string>{"DrawRect", "DefineForm", "SaveState", "DrawFilteredForm",
                                                  "RestoreState"}));
    const auto& form = (*c[1].get_if<cmd::DefineForm>());
    // The 1 matches the single command recorded earlier, and the other numbers are the position in
    // thousandths, 10.25 and 20. Images at different positions thus get different ids.
    EXPECT_EQ(form.resource_id, "image-filter:1:10250:20000");
    EXPECT_EQ((*c[3].get_if<cmd::DrawFilteredForm>()).resource_id, form.resource_id);
    // The tag travels inside the form, with the image drawn without interpolation.
    EXPECT_EQ(kinds(form.commands), (std::vector<std::string>{"BeginTag", "DrawImage", "EndTag"}));
    EXPECT_FALSE((*form.commands[1].get_if<cmd::DrawImage>()).interpolate);
    const struct {
        const char* label;
        void (*set)(core::PaintFilterSpec&);
        bool kept;
    } filters[] = {
        {"identity", [](core::PaintFilterSpec&) {}, false},
        {"saturate within 1e-6", [](core::PaintFilterSpec& s) { s.saturate = 1.0000005f; }, false},
        {"saturate 1.00001", [](core::PaintFilterSpec& s) { s.saturate = 1.00001f; }, true},
        {"NaN factor", [](core::PaintFilterSpec& s) { s.contrast = std::nanf(""); }, true},
        {"blur 0.001 pt", [](core::PaintFilterSpec& s) { s.blur_radius = pt(0.001); }, true},
        {"one drop shadow", [](core::PaintFilterSpec& s) { s.drop_shadows.emplace_back(); }, true},
    };
    // The same image takes each filter in turn, so the first case also shows that an identity
    // filter clears the blur set earlier instead of leaving it in place.
    for (const auto& c : filters) {
        SCOPED_TRACE(c.label);
        core::PaintFilterSpec spec;
        c.set(spec);
        f.set_paint_filter(spec);
        // A filter that changes nothing is dropped, so the image takes the plain drawing path.
        // Factors within 1e-6 of 1 count as unchanged; NaN does not compare as close to 1 and is
        // kept, as is a blur of one thousandth.
        EXPECT_EQ(f.filter.has_value(), c.kept);
    }
}

}  // namespace
}  // namespace quirewell::flowable
