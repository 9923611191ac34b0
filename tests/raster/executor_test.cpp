#include "raster/executor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "image/png_writer.h"

namespace quirewell::raster {
namespace {

using core::DrawCommand;
using core::Pt;
namespace cmd = core::cmd;

Pt pt(double v) { return core::pt_from_f64(v); }

// A W x H pt target at 72 dpi (one pixel per point), upright, transparent.
struct Fixture {
    PixelBuffer target;
    RasterCall call;
    std::unique_ptr<RasterExecution> exec;

    Fixture(std::uint32_t w, std::uint32_t h, PixelFill fill = PixelFill::Transparent) {
        target = make_pixel_buffer(w, h, fill).value();
        exec = std::make_unique<RasterExecution>(RasterExecution{
            target, RasterMatrix{1, 0, 0, -1, 0, float(h)}, float(w), float(h), RasterState{}, {}, {}, false});
    }
    void run(const core::CommandList& commands) {
        auto status = rasterize_commands(*exec, commands, call);
        ASSERT_TRUE(status.ok()) << status.error().message;
    }
    std::array<std::uint8_t, 4> at(std::uint32_t x, std::uint32_t y) const {
        const std::uint8_t* p = target.data.data() + (std::size_t(y) * target.width + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    bool blank() const {
        for (const std::uint8_t b : target.data) {
            if (b != 0) return false;
        }
        return true;
    }
};

TEST(Executor, StateCommands) {
    Fixture f(4, 4);
    f.run({cmd::SetLineWidth{pt(-2)}, cmd::SetMiterLimit{pt(-1)}, cmd::SetOpacity{2.0f, -1.0f},
           cmd::SetTextRenderingMode{9}, cmd::RestoreState{}, cmd::SetFontSize{pt(-3)}});
    const RasterState& s = f.exec->state;
    EXPECT_EQ(s.line_width, Pt{});
    EXPECT_EQ(s.miter_limit, Pt{});
    EXPECT_EQ(s.fill_opacity, 1.0f);
    EXPECT_EQ(s.stroke_opacity, 0.0f);
    EXPECT_EQ(s.text_rendering_mode, 7);
    EXPECT_EQ(s.font_size, pt(-3));  // a restore with nothing saved keeps the state

    f.run({cmd::SaveState{}, cmd::SetFontName{"Times"}, cmd::Translate{pt(5), pt(7)}, cmd::RestoreState{}});
    EXPECT_EQ(f.exec->state.font_name, "Helvetica");
    EXPECT_EQ(f.exec->state.transform, RasterMatrix::identity());

    // Rotate(0.5) turns page space by -0.5 radians: clockwise on the image.
    f.run({cmd::Rotate{0.5f}});
    const RasterMatrix& m = f.exec->state.transform;
    EXPECT_NEAR(m.m0, std::cos(0.5), 1e-6);
    EXPECT_NEAR(m.m1, std::sin(0.5), 1e-6);
    EXPECT_NEAR(m.m2, -std::sin(0.5), 1e-6);
}

TEST(Executor, PathBookkeeping) {
    Fixture f(10, 10);
    // A line with no current point draws nothing, but Fill still consumes the pending path.
    f.run({cmd::LineTo{pt(5), pt(5)}, cmd::Fill{}});
    EXPECT_FALSE(f.exec->path_pending);
    EXPECT_TRUE(f.exec->path.segments.empty());
    // ClosePath right after a fill does nothing.
    f.run({cmd::MoveTo{pt(1), pt(1)}, cmd::LineTo{pt(2), pt(2)}, cmd::Fill{}, cmd::ClosePath{}});
    EXPECT_TRUE(f.exec->path.segments.empty());
    // ClosePath needs a pending path with a current point; it returns to the subpath start.
    f.run({cmd::ClosePath{}, cmd::MoveTo{pt(1), pt(1)}, cmd::LineTo{pt(3), pt(3)}, cmd::ClosePath{}});
    EXPECT_EQ(f.exec->path.segments.size(), 3u);
    EXPECT_EQ(f.exec->path.current, (RasterPoint{1, 9}));  // page space: y up from the bottom edge
    EXPECT_TRUE(f.blank());
}

TEST(Executor, StrokeStyleFromState) {
    struct Case {
        std::vector<double> dash;
        std::optional<std::vector<float>> expected;
    };
    const Case cases[] = {
        {{3}, std::vector<float>{3, 3}},
        {{1, 2, 3}, std::vector<float>{1, 2, 3, 1, 2, 3}},
        {{0, 0}, std::nullopt},  // sums to nothing: solid
        {{}, std::nullopt},
        {{2, -1}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dash.size());
        RasterState state;
        for (const double d : c.dash) state.dash.push_back(pt(d));
        EXPECT_EQ(stroke_style_from_state(state).dash, c.expected);
    }
    RasterState codes;
    codes.line_cap = 9;
    codes.line_join = 2;
    const StrokeStyle style = stroke_style_from_state(codes);
    EXPECT_EQ(style.cap, LineCap::Butt);
    EXPECT_EQ(style.join, LineJoin::Bevel);
    EXPECT_EQ(style.width, 1.0f);
    EXPECT_EQ(style.miter_limit, 4.0f);
}

TEST(Executor, PaintFromColor) {
    const float nan = std::nanf("");
    struct Case {
        core::Color color;
        float opacity;
        RasterColor expected;
    };
    const Case cases[] = {
        {{0.5f, 2.0f, -1.0f}, 0.25f, {0.5f, 1.0f, 0.0f, 0.25f}},
        // NaN counts as 0, the value the PDF writer gives it: a NaN red is no red, a NaN opacity transparent.
        {{nan, 0.5f, 0.0f}, 1.0f, {0, 0.5f, 0, 1}},
        {{1, 1, 1}, nan, {1, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        const RasterPaint paint = paint_from_color(c.color, c.opacity, core::BlendMode::PlusDarker);
        EXPECT_EQ(std::get<Solid>(paint.source).color, c.expected);
        EXPECT_EQ(paint.blend, core::BlendMode::Normal);  // plus-darker goes to the layered entries
    }
}

TEST(Executor, SelfDrawingFormsEnd) {
    // A form that draws itself, and two that draw each other: each chain stops where it would repeat.
    Fixture f(20, 20);
    core::CommandList self{cmd::DrawRect{pt(0), pt(0), pt(1), pt(1)}, cmd::DrawForm{pt(1), pt(1), pt(10), pt(10), "a"}};
    core::CommandList b{cmd::DrawForm{pt(0), pt(0), pt(10), pt(10), "c"}};
    core::CommandList c{cmd::DrawForm{pt(0), pt(0), pt(10), pt(10), "b"}};
    f.run({cmd::DefineForm{"a", pt(10), pt(10), self}, cmd::DefineForm{"b", pt(10), pt(10), b},
           cmd::DefineIsolatedForm{"c", pt(10), pt(10), c}, cmd::DrawForm{pt(0), pt(0), pt(10), pt(10), "a"},
           cmd::DrawForm{pt(0), pt(0), pt(10), pt(10), "b"}, cmd::DrawForm{pt(0), pt(0), pt(5), pt(5), "missing"}});
    EXPECT_TRUE(f.call.running_forms.empty());
    EXPECT_EQ(f.at(0, 0)[3], 255);  // the outer run painted its square once
}

TEST(Executor, FormRedefiningItselfWhileRunning) {
    // The running list stays alive when the form replaces its own entry.
    Fixture f(10, 10);
    core::CommandList inner{cmd::SetFillColor{core::Color{0, 0, 1}}, cmd::DrawRect{pt(0), pt(0), pt(2), pt(2)}};
    core::CommandList outer{cmd::DefineForm{"f", pt(10), pt(10), inner},
                            cmd::SetFillColor{core::Color{1, 0, 0}}, cmd::DrawRect{pt(5), pt(5), pt(2), pt(2)}};
    f.run({cmd::DefineForm{"f", pt(10), pt(10), outer}, cmd::DrawForm{pt(0), pt(0), pt(10), pt(10), "f"},
           cmd::DrawForm{pt(0), pt(0), pt(10), pt(10), "f"}});
    EXPECT_EQ(f.at(5, 5), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(f.at(0, 0), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
}

TEST(Executor, IsolatedFormsShareOneOpacity) {
    // Two overlapping opaque squares in a form drawn at fill opacity 0.5: isolated, the overlap is as light as
    // the rest; not isolated, each square adds its own half.
    core::CommandList squares{cmd::SetFillColor{core::Color{0, 0, 0}}, cmd::DrawRect{pt(0), pt(0), pt(6), pt(6)},
                              cmd::DrawRect{pt(3), pt(3), pt(6), pt(6)}};
    for (const bool isolated : {true, false}) {
        SCOPED_TRACE(isolated);
        Fixture f(10, 10);
        core::CommandList page;
        if (isolated) {
            page.push_back(cmd::DefineIsolatedForm{"g", pt(10), pt(10), squares});
        } else {
            page.push_back(cmd::DefineForm{"g", pt(10), pt(10), squares});
        }
        page.push_back(cmd::SetOpacity{0.5f, 0.5f});
        page.push_back(cmd::DrawForm{pt(0), pt(0), pt(10), pt(10), "g"});
        f.run(page);
        EXPECT_NEAR(f.at(1, 1)[3], 128, 1);
        EXPECT_NEAR(f.at(4, 4)[3], isolated ? 128 : 191, 1);
    }
}

TEST(Executor, IsolatedFormsKeepTheClipAndTheirPlace) {
    // The form's layer covers only its box (here 4,3 .. 9,8 after the placement); what it paints lands at the
    // same pixels as without a layer, and the clip outside still cuts it.
    Fixture f(12, 12);
    core::CommandList square{cmd::SetFillColor{core::Color{1, 0, 0}}, cmd::DrawRect{pt(0), pt(0), pt(5), pt(5)}};
    f.run({cmd::DefineIsolatedForm{"s", pt(5), pt(5), square}, cmd::ClipRect{pt(0), pt(0), pt(7), pt(12)},
           cmd::DrawForm{pt(4), pt(3), pt(5), pt(5), "s"}});
    EXPECT_EQ(f.at(4, 3), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(f.at(6, 7), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(f.at(3, 3)[3], 0);
    EXPECT_EQ(f.at(4, 8)[3], 0);
    EXPECT_EQ(f.at(7, 5)[3], 0);  // inside the form, outside the clip
}

// A data: URI with the PNG bytes as its plain payload (no Base64 service needed).
std::string png_uri(std::vector<std::uint8_t> rgba, std::uint32_t w, std::uint32_t h) {
    const auto png = image::encode_png_rgba(rgba, w, h).value();
    return "data:image/png," + std::string(png.begin(), png.end());
}

TEST(Executor, ImagesFillTheirBoxAndCrops) {
    // A 2 x 1 image (red, blue) into 100 x 50 pt at 72 dpi: each image pixel covers 50 x 50 pixels.
    const std::string id = png_uri({255, 0, 0, 255, 0, 0, 255, 255}, 2, 1);
    const std::array<std::uint8_t, 4> red{255, 0, 0, 255}, blue{0, 0, 255, 255}, none{0, 0, 0, 0};
    struct Case {
        const char* name;
        std::optional<core::ImageSourceClip> clip;
        float opacity;
        std::vector<std::pair<std::array<std::uint32_t, 2>, std::array<std::uint8_t, 4>>> probes;
    };
    const Case cases[] = {
        {"whole", std::nullopt, 1, {{{0, 0}, red}, {{49, 49}, red}, {{50, 0}, blue}, {{99, 49}, blue}, {{100, 0}, none}}},
        // Only the right half shown: the blue pixel in its own place, nothing where red was.
        {"right half", core::ImageSourceClip{pt(50), pt(0), pt(100), pt(50), false}, 1,
         {{{49, 10}, none}, {{50, 10}, blue}, {{99, 49}, blue}}},
        // The fill opacity halves the image's alpha.
        {"half opacity", std::nullopt, 0.5f, {{{10, 10}, {128, 0, 0, 128}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(120, 60);
        cmd::DrawImage draw{pt(0), pt(0), pt(100), pt(50), id, false, {}};
        if (c.clip) draw.source_clip = *c.clip;
        f.run({cmd::SetOpacity{c.opacity, 1}, draw});
        for (const auto& [at, pixel] : c.probes) EXPECT_EQ(f.at(at[0], at[1]), pixel) << at[0] << "," << at[1];
    }
    // A broken image draws nothing and is looked up once.
    Fixture f(10, 10);
    f.run({cmd::DrawImage{pt(0), pt(0), pt(5), pt(5), "data:image/png,not a png", false, {}},
           cmd::DrawImage{pt(0), pt(0), pt(5), pt(5), "data:image/png,not a png", false, {}}});
    EXPECT_TRUE(f.blank());
    EXPECT_EQ(f.call.images.size(), 1u);
}

TEST(Executor, Clips) {
    Fixture f(10, 10);
    // An empty clip path leaves the clip as it was; one outside the target empties it.
    f.run({cmd::ClipPath{false}});
    EXPECT_FALSE(f.exec->state.clip);
    f.run({cmd::ClipRect{pt(2), pt(2), pt(4), pt(4)}, cmd::SetFillColor{core::Color{0, 1, 0}},
           cmd::DrawRect{pt(0), pt(0), pt(10), pt(10)}});
    EXPECT_EQ(f.at(3, 3), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(f.at(1, 1)[3], 0);
}

TEST(Executor, ShadingWithoutStopsPaintsTheClipBlack) {
    Fixture f(10, 10, PixelFill::OpaqueWhite);
    const core::Shading shading{core::Shading::Axial{0, 0, 10, 0, {}}};
    f.run({cmd::ClipRect{pt(0), pt(0), pt(5), pt(10)}, cmd::SetOpacity{0.5f, 1.0f}, cmd::ShadingFill{shading}});
    EXPECT_NEAR(f.at(2, 5)[0], 128, 1);
    EXPECT_EQ(f.at(7, 5)[0], 255);
}

// A NaN opacity or stop alpha counts as 0, as the PDF writer's opacity ExtGState and shading do: the page image
// shows nothing where the PDF is transparent, instead of an opaque black of its own.
TEST(Executor, NanOpacityAndStopAlphaPaintNothing) {
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        core::CommandList commands;
    };
    const core::Shading nan_stops{core::Shading::Axial{0, 0, 10, 0, {{0, {1, 0, 0}, nan}, {1, {0, 0, 1}, nan}}}};
    const core::Shading opaque_stops{core::Shading::Axial{0, 0, 10, 0, {{0, {1, 0, 0}, 1}, {1, {0, 0, 1}, 1}}}};
    const std::vector<Case> cases{
        {"fill under a NaN opacity", {cmd::SetOpacity{nan, nan}, cmd::DrawRect{pt(0), pt(0), pt(10), pt(10)}}},
        {"stops with a NaN alpha", {cmd::ClipRect{pt(0), pt(0), pt(10), pt(10)}, cmd::ShadingFill{nan_stops}}},
        {"shading under a NaN opacity",
         {cmd::ClipRect{pt(0), pt(0), pt(10), pt(10)}, cmd::SetOpacity{nan, 1.0f}, cmd::ShadingFill{opaque_stops}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(10, 10, PixelFill::OpaqueWhite);
        f.run(c.commands);
        for (const auto& [x, y] : {std::pair{1u, 5u}, std::pair{5u, 5u}, std::pair{8u, 2u}})
            EXPECT_EQ(f.at(x, y), (std::array<std::uint8_t, 4>{255, 255, 255, 255})) << x << "," << y;
    }
}

}  // namespace
}  // namespace quirewell::raster
