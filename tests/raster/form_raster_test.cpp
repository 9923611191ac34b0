// Pictures of filtered forms for PDF pages: where the raster lies on the page's pixel grid, how far it reaches
// around the box, how it is trimmed, and the size error that comes before any allocation.

#include <gtest/gtest.h>

#include <memory>

#include "raster/form_bounds.h"
#include "raster/form_raster.h"

namespace quirewell::raster {
namespace {

using core::FilterOperation;
using core::Pt;
namespace cmd = core::cmd;

Pt picture_pt(double v) { return core::pt_from_f64(v); }

// A form of 20 x 20 pt filled opaque red.
std::shared_ptr<const core::CommandList> red_square() {
    return std::make_shared<const core::CommandList>(core::CommandList{
        cmd::SetFillColor{core::Color{1, 0, 0}}, cmd::DrawRect{Pt{}, Pt{}, Pt::from_int(20), Pt::from_int(20)}});
}

core::PaintFilterSpec with_operations(std::vector<FilterOperation> ops) {
    core::PaintFilterSpec f;
    f.operations = std::move(ops);
    return f;
}

TEST(FormRaster, RasterRectanglesAndTrims) {
    core::PaintFilterSpec brighter;
    brighter.brightness = 1.2f;
    core::PaintFilterSpec blurred;
    blurred.blur_radius = Pt::from_int(4);
    core::PaintFilterSpec shadowed = with_operations(
        {FilterOperation{FilterOperation::Sepia{1}},
         FilterOperation{FilterOperation::DropShadow{{Pt::from_int(3), Pt::from_int(2), Pt{}, core::Color{}, 1, false}}}});
    struct Case {
        const char* name;
        core::PaintFilterSpec filter;
        std::uint32_t dpi;
        double x, y;
        std::uint32_t width, height;  // of the picture
        double left, top;            // its corner, points
    };
    const Case cases[] = {
        // Colour functions keep the one-pixel margin around what they leave visible.
        {"brightness", brighter, 72, 10, 10, 22, 22, 9, 9},
        {"brightness below 72 dpi", brighter, 50, 10, 10, 22, 22, 9, 9},
        // A blur is cut to the box and trimmed to what it leaves visible.
        {"blur", blurred, 72, 10, 10, 20, 20, 10, 10},
        // An unblurred shadow: the visible pixels (form and shadow) and one more on every side.
        {"shadow", shadowed, 72, 10, 10, 22, 22, 9, 9},
        {"brightness at 300 dpi", brighter, 300, 10, 10, 86, 86, 9.6, 9.6},  // pixels 40 to 125
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto picture = rasterize_filtered_form(Pt::from_int(200), Pt::from_int(200), Pt::from_int(20), Pt::from_int(20),
                                               red_square(), picture_pt(c.x), picture_pt(c.y), Pt::from_int(20),
                                               Pt::from_int(20), c.filter, false, c.dpi, {});
        ASSERT_TRUE(picture.ok()) << picture.error().message;
        ASSERT_TRUE(picture.value().has_value());
        const RasterizedForm& p = *picture.value();
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_EQ(p.x, picture_pt(c.left));
        EXPECT_EQ(p.y, picture_pt(c.top));
        ASSERT_EQ(p.pixels.size(), std::size_t(p.width) * p.height * 4);
    }
}

// A form as large as the page (an image's or a drawing's) that paints a 20 pt square at (50, 30): the picture is
// the square with the filter's reach, not the page.
TEST(FormRaster, PageSizedFormsArePicturedWherePainted) {
    auto square = std::make_shared<const core::CommandList>(core::CommandList{
        cmd::SetFillColor{core::Color{1, 0, 0}}, cmd::DrawRect{Pt::from_int(50), Pt::from_int(30), Pt::from_int(20), Pt::from_int(20)}});
    core::PaintFilterSpec grey = with_operations({FilterOperation{FilterOperation::Saturate{0}}});
    core::PaintFilterSpec blurred = with_operations({FilterOperation{FilterOperation::Blur{Pt::from_int(2)}}});
    struct Case {
        const char* name;
        core::PaintFilterSpec filter;
        std::uint32_t width, height;
        double left, top;
    };
    const Case cases[] = {
        {"colour function", grey, 22, 22, 49, 29},
        // Three deviations of the blur on every side.
        {"blur", blurred, 32, 32, 44, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto picture = rasterize_filtered_form(Pt::from_int(200), Pt::from_int(300), Pt::from_int(200),
                                               Pt::from_int(300), square, Pt{}, Pt{}, Pt::from_int(200),
                                               Pt::from_int(300), c.filter, false, 72, {});
        ASSERT_TRUE(picture.ok()) << picture.error().message;
        ASSERT_TRUE(picture.value().has_value());
        const RasterizedForm& p = *picture.value();
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_EQ(p.x, picture_pt(c.left));
        EXPECT_EQ(p.y, picture_pt(c.top));
    }
}

TEST(FormRaster, MarginModes) {
    core::PaintFilterSpec identity;
    core::PaintFilterSpec shadows;
    shadows.drop_shadows.push_back({Pt::from_int(1), Pt::from_int(1), Pt{}, core::Color{}, 1, false});
    core::PaintFilterSpec colour_and_shadow = shadows;
    colour_and_shadow.invert = 1;
    struct Case {
        const char* name;
        core::PaintFilterSpec filter;
        bool simple, shadow;
    };
    const Case cases[] = {
        {"identity", identity, false, false},
        {"only unblurred shadows", shadows, false, false},
        {"colour and shadow", colour_and_shadow, true, true},
        {"saturate list", with_operations({FilterOperation{FilterOperation::Saturate{0.5f}}}), true, false},
        {"list with a blur", with_operations({FilterOperation{FilterOperation::Saturate{0.5f}},
                                              FilterOperation{FilterOperation::Blur{Pt::from_int(1)}}}),
         false, false},
        {"list with a reference", with_operations({FilterOperation{FilterOperation::Invert{1}},
                                                   FilterOperation{FilterOperation::Url{"#f"}}}),
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FilterMargin mode = filter_margin_mode(c.filter);
        EXPECT_EQ(mode.simple, c.simple);
        EXPECT_EQ(mode.shadow, c.shadow);
    }
}

TEST(FormRaster, EmptyResultsAndTheSizeError) {
    core::PaintFilterSpec blurred;
    blurred.blur_radius = Pt::from_int(4);
    core::PaintFilterSpec transparent;
    transparent.opacity = 0;
    auto run = [&](const core::PaintFilterSpec& filter, double x, double size, double page) {
        return rasterize_filtered_form(picture_pt(page), picture_pt(page), Pt::from_int(20), Pt::from_int(20),
                                       red_square(), picture_pt(x), picture_pt(x), picture_pt(size), picture_pt(size),
                                       filter, false, 72, {});
    };
    {
        SCOPED_TRACE("outside the page");
        auto r = run(blurred, 300, 20, 200);
        ASSERT_TRUE(r.ok());
        EXPECT_FALSE(r.value().has_value());
    }
    {
        SCOPED_TRACE("nothing visible");
        auto r = run(transparent, 10, 20, 200);
        ASSERT_TRUE(r.ok());
        EXPECT_FALSE(r.value().has_value());
    }
    {
        // A box over a 30,000 pt page at 72 dpi: 9 x 10^8 pixels, refused before the raster is allocated.
        SCOPED_TRACE("too large");
        auto r = run(blurred, 0, 30000, 30000);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, "invalid filtered-form raster size 30000x30000 at 72 DPI");
    }
}

// A masked form pictured on a 595 x 842 pt page: the crop is the box on the page's pixel grid, the picture its
// visible pixels, placed from the crop's corner.
TEST(FormRaster, MaskedFormPictures) {
    auto filled = [](double w, double h) {
        return std::make_shared<const core::CommandList>(core::CommandList{
            cmd::SetFillColor{core::Color{1, 0, 0}}, cmd::DrawRect{Pt{}, Pt{}, picture_pt(w), picture_pt(h)}});
    };
    const ResolvedMaskLayer all{"layer", core::MaskMode::Alpha, core::MaskComposite::Add, Pt::from_int(100),
                                Pt::from_int(50), filled(100, 50)};
    struct Case {
        const char* name;
        double x, y;
        std::uint32_t dpi;
        std::optional<std::array<double, 4>> picture;  // x, y (points), width, height (pixels)
    };
    const Case cases[] = {
        {"inside the page", 10, 20, 300, std::array<double, 4>{9.84, 19.92, 418, 209}},
        {"over the top-left corner", -5, -7, 300, std::array<double, 4>{0, 0, 396, 180}},
        {"over the bottom-right corner", 590, 830, 300, std::array<double, 4>{589.92, 829.92, 21, 50}},
        {"below 72 dpi", 10, 20, 50, std::array<double, 4>{10, 20, 100, 50}},
        {"right of the page", 600, 20, 300, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto picture = rasterize_masked_form(Pt::from_int(595), Pt::from_int(842), Pt::from_int(100), Pt::from_int(50),
                                             filled(100, 50), std::span(&all, 1), {}, picture_pt(c.x), picture_pt(c.y),
                                             Pt::from_int(100), Pt::from_int(50), c.dpi, {});
        ASSERT_TRUE(picture.ok()) << picture.error().message;
        ASSERT_EQ(picture.value().has_value(), c.picture.has_value());
        if (!c.picture) continue;
        const RasterizedForm& p = *picture.value();
        EXPECT_EQ(p.x, picture_pt((*c.picture)[0]));
        EXPECT_EQ(p.y, picture_pt((*c.picture)[1]));
        EXPECT_EQ(p.width, std::uint32_t((*c.picture)[2]));
        EXPECT_EQ(p.height, std::uint32_t((*c.picture)[3]));
    }
    // Without layers nothing is masked in, so nothing is visible.
    auto none = rasterize_masked_form(Pt::from_int(595), Pt::from_int(842), Pt::from_int(100), Pt::from_int(50),
                                      filled(100, 50), {}, {}, Pt::from_int(10), Pt::from_int(20), Pt::from_int(100),
                                      Pt::from_int(50), 300, {});
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.value().has_value());
}

TEST(FormRaster, SoftMaskPictures) {
    // A layer form of 100 x 50 pt filled with one colour and fill opacity.
    auto painted = [](core::Color colour, float opacity) {
        return std::make_shared<const core::CommandList>(core::CommandList{
            cmd::SetOpacity{opacity, opacity}, cmd::SetFillColor{colour},
            cmd::DrawRect{Pt{}, Pt{}, Pt::from_int(100), Pt::from_int(50)}});
    };
    auto layer = [&](std::string id, core::MaskMode mode, core::MaskComposite composite, core::Color colour,
                     float opacity) {
        return ResolvedMaskLayer{std::move(id), mode, composite, Pt::from_int(100), Pt::from_int(50),
                                 painted(colour, opacity)};
    };
    using core::MaskComposite;
    using core::MaskMode;
    const core::Color white{1, 1, 1}, black{0, 0, 0};
    struct Case {
        const char* name;
        std::vector<ResolvedMaskLayer> layers;
        std::uint32_t dpi;
        std::optional<std::array<std::uint32_t, 3>> mask;  // width, height, the sample in the middle
    };
    const Case cases[] = {
        {"opaque alpha", {layer("a", MaskMode::Alpha, MaskComposite::Add, black, 1)}, 300, {{417, 208, 255}}},
        {"half alpha", {layer("a", MaskMode::Alpha, MaskComposite::Add, black, 0.5f)}, 300, {{417, 208, 128}}},
        {"below 72 dpi", {layer("a", MaskMode::Alpha, MaskComposite::Add, black, 1)}, 10, {{100, 50, 255}}},
        {"white luminance", {layer("a", MaskMode::Luminance, MaskComposite::Add, white, 1)}, 300, {{417, 208, 255}}},
        {"black luminance hides all", {layer("a", MaskMode::Luminance, MaskComposite::Add, black, 1)}, 300, {}},
        // Two partial layers: 0.5 and 0.25 give 0.5 x 0.75 + 0.25 x 0.5 = 0.5 (PDF compositing cannot say it).
        {"exclude",
         {layer("a", MaskMode::Alpha, MaskComposite::Exclude, black, 0.5f),
          layer("b", MaskMode::Alpha, MaskComposite::Add, black, 0.25f)},
         300, {{417, 208, 128}}},
        // Two opaque layers hide the box; only the last, partly covered column and row show.
        {"exclude of two opaque layers",
         {layer("a", MaskMode::Alpha, MaskComposite::Exclude, black, 1),
          layer("b", MaskMode::Alpha, MaskComposite::Add, black, 1)},
         300, {{417, 208, 0}}},
        {"subtract", {layer("a", MaskMode::Alpha, MaskComposite::Subtract, black, 1),
                      layer("b", MaskMode::Alpha, MaskComposite::Add, black, 0.25f)}, 300, {{417, 208, 191}}},
        {"no layer form", {}, 300, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mask = rasterize_soft_mask(c.layers, {}, Pt::from_int(100), Pt::from_int(50), c.dpi, {});
        ASSERT_TRUE(mask.ok()) << mask.error().message;
        ASSERT_EQ(mask.value().has_value(), c.mask.has_value());
        if (!c.mask) continue;
        const SoftMaskImage& m = *mask.value();
        EXPECT_EQ(m.width, (*c.mask)[0]);
        EXPECT_EQ(m.height, (*c.mask)[1]);
        ASSERT_EQ(m.samples.size(), std::size_t(m.width) * m.height);
        EXPECT_NEAR(m.samples[std::size_t(m.height / 2) * m.width + m.width / 2], (*c.mask)[2], 1);
    }
    // The size error comes before anything is allocated: 10,000 x 10,000 pt is 41667 x 41667 pixels.
    const ResolvedMaskLayer huge = layer("a", MaskMode::Alpha, MaskComposite::Add, black, 1);
    auto refused = rasterize_soft_mask(std::span(&huge, 1), {}, Pt::from_int(10000), Pt::from_int(10000), 300, {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "invalid soft-mask raster size 41667x41667 at 300 DPI");
}

// Where a form of 200 x 100 pt paints, from its commands: left, top, right, bottom (y down), within a point.
TEST(FormRaster, PaintedBounds) {
    using Kind = PaintedBounds::Kind;
    const auto p = [](int v) { return Pt::from_int(v); };
    struct Case {
        const char* name;
        core::CommandList commands;
        Kind kind;
        std::array<double, 4> box;  // for Within, each side within `slack` points outside the ink
        double slack;
    };
    const Case cases[] = {
        {"a rectangle", {cmd::DrawRect{p(10), p(20), p(30), p(40)}}, Kind::Within, {10, 20, 40, 60}, 0.01},
        {"an image moved", {cmd::SaveState{}, cmd::Translate{p(50), p(5)}, cmd::DrawImage{p(0), p(0), p(20), p(10), "i", false, {}, {}},
                            cmd::RestoreState{}, cmd::DrawRect{p(0), p(0), p(1), p(1)}},
         Kind::Within, {0, 0, 70, 15}, 0.01},
        // A stroke of width 4 with miter joins reaches out by up to twice its width, plus a point.
        {"a stroked path", {cmd::SetLineWidth{p(4)}, cmd::MoveTo{p(20), p(30)}, cmd::LineTo{p(60), p(30)},
                            cmd::LineTo{p(60), p(70)}, cmd::Stroke{}},
         Kind::Within, {20, 30, 60, 70}, 21.01},
        {"a shading in a clip", {cmd::SaveState{}, cmd::ClipRect{p(100), p(10), p(50), p(20)},
                                 cmd::ShadingFill{core::Shading{core::Shading::Axial{}}}, cmd::RestoreState{}},
         Kind::Within, {100, 10, 150, 30}, 1.01},
        {"a rectangle cut by a clip", {cmd::ClipRect{p(0), p(0), p(20), p(20)}, cmd::DrawRect{p(10), p(10), p(80), p(80)}},
         Kind::Within, {10, 10, 21, 21}, 0.01},
        {"only state", {cmd::SetFillColor{core::Color{1, 0, 0}}, cmd::SaveState{}, cmd::RestoreState{}}, Kind::Nothing,
         {}, 0},
        {"an unclipped shading", {cmd::ShadingFill{core::Shading{core::Shading::Axial{}}}}, Kind::Unknown, {}, 0},
        {"text", {cmd::DrawRect{p(0), p(0), p(5), p(5)}, cmd::DrawString{}}, Kind::Unknown, {}, 0},
        {"a nested form", {cmd::DrawForm{p(0), p(0), p(5), p(5), "f"}}, Kind::Unknown, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PaintedBounds b = painted_bounds(c.commands, 100);
        ASSERT_EQ(b.kind, c.kind);
        if (c.kind != Kind::Within) continue;
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const double outward = i < 2 ? c.box[i] - b.box[i] : b.box[i] - c.box[i];
            EXPECT_GE(outward, -0.01);
            EXPECT_LE(outward, c.slack);
        }
    }
    // A rectangle turned about its centre, as CSS turns a box, is bounded by its turned corners.
    const core::CommandList turned{cmd::CssTransformOrigin{p(100), p(50), false}, cmd::Rotate{3.1415927f / 4},
                                   cmd::CssTransformOrigin{p(100), p(50), true},
                                   cmd::DrawRect{p(90), p(40), p(20), p(20)}};
    const PaintedBounds b = painted_bounds(turned, 100);
    ASSERT_EQ(b.kind, Kind::Within);
    EXPECT_NEAR(b.box[0], 100 - 14.142, 0.01);
    EXPECT_NEAR(b.box[3], 50 + 14.142, 0.01);
}

}  // namespace
}  // namespace quirewell::raster
