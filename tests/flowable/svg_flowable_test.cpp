// The SVG flowable's draw: direct painting at the prepared size, the per-size cache shared by copies, forms for
// blend modes and sizes without a cache, the raster image, the box clip and the authoring-fragment markers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/canvas.h"
#include "core/draw_command.h"
#include "flowable/svg_flowable.h"

namespace quirewell::flowable {
namespace {

namespace cmd = core::cmd;
Pt pt(double v) { return core::pt_from_f64(v); }

// Reduces a recording to command names in order, so a test can fix the whole sequence first and
// then look at single commands by index.
std::vector<std::string> kinds(const core::CommandList& commands) {
    std::vector<std::string> out;
    for (const auto& c : commands) out.emplace_back(core::command_name(c));
    return out;
}

// A flowable whose prepared drawing holds one red square path and the given fragments.
SvgFlowable square(double w, double h, std::vector<svg::SvgAuthoringFragment> fragments = {}) {
    auto made = SvgFlowable::make("<svg xmlns='http://www.w3.org/2000/svg'/>", pt(w), pt(h), false);
    // The loaded drawing is const and may be shared, so it is copied, changed and put back as a
    // new object. Its declared size stays 100 x 50 or whatever was asked for, which later decides
    // whether a draw can paint it directly.
    svg::PreparedSvg prepared = *made->loaded;
    svg::SvgStyle style;
    style.fill.color = core::Color{1, 0, 0};
    prepared.nodes = {svg::SvgNode{svg::CompiledPath{
        {svg_path::MoveTo{0, 0}, svg_path::LineTo{10, 0}, svg_path::LineTo{10, 10}, svg_path::Close{}}, style, {}}}};
    prepared.fragments = std::move(fragments);
    made->loaded = std::make_shared<const svg::PreparedSvg>(std::move(prepared));
    return *made;
}

core::CommandList drawn(const SvgFlowable& f, double x, double y, core::BlendMode current = core::BlendMode::Normal) {
    Canvas canvas(pt(600), pt(800));
    canvas.set_blend_mode(current);
    // Setting the blend mode may itself record a command. Clearing afterwards leaves only what
    // draw records, while the canvas still knows its current mode, which the blend test relies on.
    canvas.commands().clear();
    f.draw(canvas, pt(x), pt(y), pt(500), pt(700));
    return canvas.commands().list();
}

TEST(SvgFlowableDraw, AtItsPreparedSizeItPaintsDirectlyInsideTheBoxClip) {
    SvgFlowable f = square(100, 50, {{pt(1), pt(2), pt(3), pt(4), "logo", 0}});
    const core::CommandList c = drawn(f, 10, 20);
    // The fragment markers come after RestoreState, outside the clip, so they start at index 10.
    // The path's MoveTo is at index 4, a position other tests here also use.
    EXPECT_EQ(kinds(c), (std::vector<std::string>{"SaveState", "ClipRect", "SetOpacity", "SetFillColor", "MoveTo",
                                                  "LineTo", "LineTo", "ClosePath", "Fill", "RestoreState", "Meta",
                                                  "Meta", "Meta", "Meta"}));
    EXPECT_EQ(*c[1].get_if<cmd::ClipRect>(), (cmd::ClipRect{pt(10), pt(20), pt(100), pt(50)}));
    EXPECT_EQ(*c[4].get_if<cmd::MoveTo>(), (cmd::MoveTo{pt(10), pt(20)}));
    const std::string text = core::text_form(std::span(c).subspan(10));
    EXPECT_NE(text.find("svg-authoring-fragment"), std::string::npos);
    EXPECT_NE(text.find("logo"), std::string::npos);
    // The fragment's place is relative to the drawing: (1, 2) drawn at (10, 20) becomes 11000,
    // 22000 in thousandths of a point, and its size of 3 x 4 pt is unchanged.
    EXPECT_NE(text.find("11000,22000,3000,4000"), std::string::npos) << text;
    f.visible = false;
    EXPECT_TRUE(drawn(f, 10, 20).empty()) << "hidden: nothing, not even a tag";
}

TEST(SvgFlowableDraw, OtherSizesLoadOncePerSizeThroughTheSharedCache) {
    SvgFlowable f = square(100, 50);
    // Makes the draw use the size it is handed; the prepared 100 x 50 then matches only the first
    // draw below.
    f.follows_container = true;
    SvgFlowable copy = f;  // copies share the cache
    Canvas canvas(pt(600), pt(800));
    f.draw(canvas, Pt{}, Pt{}, pt(100), pt(50));
    EXPECT_EQ(f.load_cache->entry, nullptr) << "the prepared size needs no load";
    f.draw(canvas, Pt{}, Pt{}, pt(200), pt(100));
    // Kept so that the next draw can be compared by identity: an equal drawing loaded a second
    // time would not pass.
    const svg::SharedPreparedSvg first = f.load_cache->entry;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->width, pt(200));
    copy.draw(canvas, Pt{}, Pt{}, pt(200), pt(100));
    EXPECT_EQ(f.load_cache->entry, first) << "the second draw at that size reuses the entry";
    // The cache holds a single entry, so a draw through the copy also replaces what the first
    // flowable sees. Switching between two sizes therefore loads again each time.
    copy.draw(canvas, Pt{}, Pt{}, pt(300), pt(100));
    EXPECT_EQ(f.load_cache->entry->width, pt(300)) << "a third size replaces it";
}

TEST(SvgFlowableDraw, FormsForBlendModesAndUncachedSizes) {
    SvgFlowable f = square(100, 50);
    f.blend_mode = core::BlendMode::Multiply;
    core::CommandList c = drawn(f, 0, 0);
    // A blend mode applies to the drawing as a whole, so its paths go into an isolated form that
    // is drawn once under that mode, instead of being painted one by one.
    EXPECT_EQ(kinds(c), (std::vector<std::string>{"SaveState", "ClipRect", "DefineIsolatedForm", "SetBlendMode",
                                                  "DrawForm", "RestoreState"}));
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the id open.
    EXPECT_EQ(c[2].get_if<cmd::DefineIsolatedForm>()->resource_id.rfind("svg-blend:", 0), 0u);
    c = drawn(f, 0, 0, core::BlendMode::Multiply);
    EXPECT_EQ(kinds(c), (std::vector<std::string>{"SaveState", "ClipRect", "DefineIsolatedForm", "DrawForm",
                                                  "RestoreState"}))
        << "the same blend mode is not recorded again; the isolated form stays";

    SvgFlowable marker = square(100, 50);
    // Without a cache there is nowhere to keep a drawing loaded for 200 x 100. The prepared one is
    // used instead, as a form defined at 100 pt wide and stretched by DrawForm, unlike the cached
    // case above, which loads for the new size.
    marker.load_cache.reset();
    marker.follows_container = true;
    Canvas canvas(pt(600), pt(800));
    marker.draw(canvas, Pt{}, Pt{}, pt(200), pt(100));
    c = canvas.commands().list();
    ASSERT_EQ(kinds(c), (std::vector<std::string>{"SaveState", "ClipRect", "DefineForm", "DrawForm", "RestoreState"}));
    const auto* form = c[2].get_if<cmd::DefineForm>();
    ASSERT_NE(form, nullptr) << core::text_form(c);
    EXPECT_EQ(form->width, pt(100)) << "defined at the prepared size";
    EXPECT_EQ(form->resource_id.rfind("svg:", 0), 0u);
    EXPECT_EQ(*c[3].get_if<cmd::DrawForm>(), (cmd::DrawForm{Pt{}, Pt{}, pt(200), pt(100), form->resource_id}));
}

TEST(SvgFlowableDraw, RasterFallbackIsOneImage) {
    SvgFlowable f = square(100, 50);
    svg::PreparedSvg raster = *f.loaded;
    // The copy still holds the red path, yet no path command is expected below: once a raster
    // image is present, it replaces the vector nodes.
    raster.raster_fallback = core::make_image_asset(
        std::make_shared<const core::ImageBytes>(core::ImageBytes{0x89, 'P', 'N', 'G'}), "image/png");
    f.loaded = std::make_shared<const svg::PreparedSvg>(raster);
    f.load_cache.reset();
    f.no_smoothing = true;
    const core::CommandList c = drawn(f, 5, 6);
    ASSERT_EQ(kinds(c), (std::vector<std::string>{"SaveState", "ClipRect", "DrawImage", "RestoreState"}));
    EXPECT_EQ(*c[2].get_if<cmd::DrawImage>(),
              (cmd::DrawImage{pt(5), pt(6), pt(100), pt(50), raster.raster_fallback->id, false, std::nullopt,
                              raster.raster_fallback}));
}

TEST(SvgFlowableDraw, ContainedDrawingAndFragmentsCutToTheBox) {
    // Contain of 150 x 51 into 100 x 50 gives 100 x 34 placed 8 pt down; the drawing is prepared at that size.
    SvgFlowable f = square(100, 50);
    f.object_fit = ObjectFit::Contain;
    f.intrinsic_size = Size{pt(150), pt(51)};
    f.load_cache.reset();
    // The prepared size must equal the contained 100 x 34. With the cache gone, any other size
    // would be drawn through a form, and the MoveTo expected at index 4 would not be there.
    svg::PreparedSvg sized = *f.loaded;
    sized.width = pt(100);
    sized.height = pt(34);
    sized.fragments = {{Pt{}, pt(40), pt(10), pt(30), "below", 0},
                       {pt(5), pt(5), Pt{}, pt(5), "thin", 0},
                       {Pt{}, pt(90), pt(10), pt(5), "outside", 0}};
    f.loaded = std::make_shared<const svg::PreparedSvg>(sized);
    const core::CommandList c = drawn(f, 0, 0);
    // The clip is the full 100 x 50 box and not the smaller contained area, whose offset shows up
    // only in the MoveTo at 8.
    EXPECT_EQ(*c[1].get_if<cmd::ClipRect>(), (cmd::ClipRect{Pt{}, Pt{}, pt(100), pt(50)}));
    EXPECT_EQ(*c[4].get_if<cmd::MoveTo>(), (cmd::MoveTo{Pt{}, pt(8)}));
    const std::string text = core::text_form(c);
    // Fragments move down by the same 8 pt before being cut. "below" starts at 48 and keeps 2 of
    // its 30 pt, "thin" lands at 13 with no width but is kept, and "outside" would start at 98,
    // past the box, so it is dropped.
    EXPECT_NE(text.find("0,48000,10000,2000"), std::string::npos) << "cut to 2 pt at the box bottom: " << text;
    EXPECT_NE(text.find("5000,13000,0,5000"), std::string::npos) << "a zero-width fragment still marks";
    EXPECT_EQ(text.find("outside"), std::string::npos);
}

TEST(SvgFlowableSplit, TheRestPaintsShiftedUp) {
    SvgFlowable f = square(100, 200);
    // Cutting 200 pt at 60 leaves a rest of 140 pt, which refers to the same loaded drawing and is
    // not prepared again.
    auto parts = f.split(pt(500), pt(60));
    ASSERT_TRUE(parts.has_value());
    const auto& rest = static_cast<const SvgFlowable&>(*parts->rest);
    EXPECT_EQ(rest.loaded, f.loaded);
    EXPECT_EQ(rest.load_cache, f.load_cache) << "fragments share the cache";
    const core::CommandList c = drawn(rest, 0, 300);
    EXPECT_EQ(*c[1].get_if<cmd::ClipRect>(), (cmd::ClipRect{Pt{}, pt(300), pt(100), pt(140)}));
    // The whole drawing is painted from 300 - 60 = 240, so the part shown before the cut falls
    // above the clip, which starts at 300 and is 140 pt high.
    EXPECT_EQ(*c[4].get_if<cmd::MoveTo>(), (cmd::MoveTo{Pt{}, pt(240)}));
}

}  // namespace
}  // namespace quirewell::flowable
