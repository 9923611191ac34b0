// Filters, masks and backdrop filters in the rasteriser: the filter engine on small images, then the three
// commands through the executor on a 72 dpi target (one pixel per point).

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "raster/effect_commands.h"
#include "raster/executor.h"
#include "raster/filter_run.h"
#include "raster/form_layer.h"
#include "raster/svg_filter_run.h"

namespace quirewell::raster {
namespace {

using core::FilterOperation;
using core::Pt;
namespace cmd = core::cmd;

Pt effect_pt(double v) { return core::pt_from_f64(v); }
using Pixel = std::array<std::uint8_t, 4>;

// The fill is written as given, so a translucent colour must already be premultiplied. The cast to
// size_t comes before the product, which keeps the byte count from wrapping in 32 bits.
PixelBuffer image_of(std::uint32_t w, std::uint32_t h, Pixel fill = {0, 0, 0, 0}) {
    PixelBuffer b{std::vector<std::uint8_t>(std::size_t(w) * h * 4), w, h};
    for (std::size_t i = 0; i < b.data.size(); i += 4) std::copy(fill.begin(), fill.end(), b.data.begin() + long(i));
    return b;
}
// Overwrites the pixel without blending and without a bounds check, so callers must stay inside
// the image.
void put(PixelBuffer& b, std::uint32_t x, std::uint32_t y, Pixel p) {
    std::copy(p.begin(), p.end(), b.data.begin() + long((std::size_t(y) * b.width + x) * 4));
}
Pixel get(const PixelBuffer& b, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = b.data.data() + (std::size_t(y) * b.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(FilterRun, ColourFunctionsOnOnePixel) {
    struct Case {
        const char* name;
        Pixel in;
        std::vector<FilterOperation> ops;
        Pixel out;
    };
    const float pi = std::numbers::pi_v<float>;
    // Colours are worked out on straight values and rounded once more as premultiplied bytes.
    // Sepia keeps white's red and green at 255, as their sums exceed 1, while blue sums to 0.937
    // and gives 239. Removing saturation from red leaves its luminance share, 0.213 x 255 = 54.
    // The half turn of hue sends red below zero, cut to 0, and green and blue to 0.426 x 255 =
    // 109. Opacity scales colour and alpha together, so 255 becomes 128 in both.
    const std::vector<Case> cases = {
        {"invert white", {255, 255, 255, 255}, {{FilterOperation::Invert{1}}}, {0, 0, 0, 255}},
        {"brightness half", {200, 100, 50, 255}, {{FilterOperation::Brightness{0.5f}}}, {100, 50, 25, 255}},
        {"contrast 0 is mid grey", {10, 200, 90, 255}, {{FilterOperation::Contrast{0}}}, {128, 128, 128, 255}},
        {"sepia of white", {255, 255, 255, 255}, {{FilterOperation::Sepia{1}}}, {255, 255, 239, 255}},
        {"grayscale of red", {255, 0, 0, 255}, {{FilterOperation::Saturate{0}}}, {54, 54, 54, 255}},
        {"hue half turn of red", {255, 0, 0, 255}, {{FilterOperation::HueRotate{pi}}}, {0, 109, 109, 255}},
        {"opacity half", {255, 0, 0, 255}, {{FilterOperation::Opacity{0.5f}}}, {128, 0, 0, 128}},
        // Functions of one run act in list order: half brightness then invert (the other order gives black).
        {"order", {255, 255, 255, 255}, {{FilterOperation::Brightness{0.5f}}, {FilterOperation::Invert{1}}},
         {128, 128, 128, 255}},
        {"transparent stays", {0, 0, 0, 0}, {{FilterOperation::Invert{1}}, {FilterOperation::Opacity{0.3f}}},
         {0, 0, 0, 0}},
        {"identities", {37, 140, 201, 255},
         {{FilterOperation::Brightness{1}}, {FilterOperation::Contrast{1}}, {FilterOperation::Saturate{1}},
          {FilterOperation::Invert{0}}, {FilterOperation::Sepia{0}}, {FilterOperation::HueRotate{0}}},
         {37, 140, 201, 255}},
        // Premultiplied in, premultiplied out: half-transparent white inverted is half-transparent black.
        {"premultiplied", {128, 128, 128, 128}, {{FilterOperation::Invert{1}}}, {0, 0, 0, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelBuffer one = image_of(1, 1, c.in);
        const auto run = run_filter_primitives(one, c.ops, RasterMatrix::identity(), false);
        ASSERT_TRUE(run);
        EXPECT_EQ(get(run->image, 0, 0), c.out);
        // Colour functions work pixel by pixel and spread no paint, so no extent is reported.
        EXPECT_FALSE(run->extent);
    }
}

TEST(FilterRun, BlurExtentAndSkips) {
    PixelBuffer image = image_of(100, 100);
    for (std::uint32_t y = 50; y < 60; ++y) {
        for (std::uint32_t x = 50; x < 60; ++x) put(image, x, y, {255, 0, 0, 255});
    }
    const std::vector<FilterOperation> blur{{FilterOperation::Blur{effect_pt(2)}}};
    const auto run = run_filter_primitives(image, blur, RasterMatrix::identity(), false);
    ASSERT_TRUE(run && run->extent);
    // The extent is left, top, right, bottom, with the right and bottom ends excluded. The blur
    // reaches three times its radius, 3 x 2 = 6 px: the square from 50 to 60 grows to 44 and 66.
    EXPECT_EQ(*run->extent, (std::array<std::uint32_t, 4>{44, 44, 66, 66}));
    EXPECT_LT(get(run->image, 50, 55)[3], 255);  // the edge softened
    EXPECT_GT(get(run->image, 48, 55)[3], 0);    // and spread outwards
    // The matrix scales the blur: at 2 px per point the same blur reaches twice as far.
    const auto wide = run_filter_primitives(image, blur, RasterMatrix{2, 0, 0, 2, 0, 0}, false);
    // The radius is now 4 px and the reach 12, hence 50 - 12 = 38 and 60 + 12 = 72.
    EXPECT_EQ(*wide->extent, (std::array<std::uint32_t, 4>{38, 38, 72, 72}));
    // Radius 0 and a blur of 0.05 px or less change nothing and report no extent.
    for (const double r : {0.0, 0.05, -3.0}) {
        SCOPED_TRACE(r);
        const std::vector<FilterOperation> none{{FilterOperation::Blur{effect_pt(r)}}};
        const auto same = run_filter_primitives(image, none, RasterMatrix::identity(), false);
        EXPECT_EQ(same->image.data, image.data);
        EXPECT_FALSE(same->extent);
    }
}

TEST(FilterRun, DropShadowUnderTheSource) {
    PixelBuffer image = image_of(20, 20);
    for (std::uint32_t y = 5; y < 10; ++y) {
        for (std::uint32_t x = 5; x < 10; ++x) put(image, x, y, {0, 0, 255, 255});
    }
    // No offset, no blur, opacity 1: the source covers its shadow exactly.
    core::FilterDropShadowSpec flat{effect_pt(0), effect_pt(0), effect_pt(0), core::Color{1, 0, 0}, 1.0f, false};
    const std::vector<FilterOperation> same{{FilterOperation::DropShadow{flat}}};
    EXPECT_EQ(run_filter_primitives(image, same, RasterMatrix::identity(), false)->image.data, image.data);
    // Moved by (3, 4) at half opacity: red at half alpha beside and below the square, the square on top.
    core::FilterDropShadowSpec moved{effect_pt(3), effect_pt(4), effect_pt(0), core::Color{1, 0, 0}, 0.5f, false};
    const std::vector<FilterOperation> ops{{FilterOperation::DropShadow{moved}}};
    // The square fills 5 to 9 on both axes, so its shadow fills x 8 to 12 and y 9 to 13. Pixel
    // (12, 12) is shadow alone, and (12, 7) lies above it and stays empty.
    const auto run = run_filter_primitives(image, ops, RasterMatrix::identity(), false);
    EXPECT_EQ(get(run->image, 7, 7), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(get(run->image, 12, 12), (Pixel{128, 0, 0, 128}));
    EXPECT_EQ(get(run->image, 12, 7), (Pixel{0, 0, 0, 0}));  // above the moved shadow
}

TEST(MaskCoverage, Composites) {
    struct Case {
        core::MaskComposite composite;
        float n, o, out;
    };
    using M = core::MaskComposite;
    // n is the coverage of the layer being folded in and o the coverage gathered so far. Add is n
    // + o - n x o: 0.5 + 0.5 - 0.25 = 0.75. Subtract is n x (1 - o), and DestinationOut is the
    // same with the roles swapped: 0.5 x (1 - 0.75) = 0.125. Intersect is the product. Exclude
    // keeps what just one of the two covers, so full over full gives 0.
    const Case cases[] = {{M::Add, 0.5f, 0.5f, 0.75f},           {M::Subtract, 0.75f, 0.5f, 0.375f},
                          {M::DestinationOut, 0.75f, 0.5f, 0.125f}, {M::Intersect, 0.5f, 0.4f, 0.2f},
                          {M::Exclude, 1.0f, 1.0f, 0.0f},          {M::Exclude, 0.5f, 0.0f, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.composite));
        EXPECT_FLOAT_EQ(composite_mask_coverage(c.composite, c.n, c.o), c.out);
    }
}

// A 20 x 20 target at one pixel per point, y measured from the top in commands.
struct Page {
    // Must stay declared before exec: members are initialised in declaration order, and exec is
    // built on this buffer and paints into it.
    PixelBuffer target;
    RasterCall call;
    RasterExecution exec;
    // The matrix flips y, since page space grows upwards and image rows grow downwards: a point at
    // y = 20 lands on row 0. A 20 x 20 buffer can be taken from value() directly, as it is well
    // within the size limit.
    explicit Page(PixelFill fill = PixelFill::Transparent)
        : target(make_pixel_buffer(20, 20, fill).value()),
          exec{target, RasterMatrix{1, 0, 0, -1, 0, 20}, 20, 20, RasterState{}, {}, {}, false} {}
    // Paint adds up over several calls on one Page. A failed ASSERT here leaves this helper but
    // not the test, which goes on to its pixel checks.
    void run(const core::CommandList& commands) {
        auto status = rasterize_commands(exec, commands, call);
        ASSERT_TRUE(status.ok()) << status.error().message;
    }
    Pixel at(std::uint32_t x, std::uint32_t y) const { return get(target, x, y); }
};

// A form of `w` x `h` points filled with one colour at one opacity.
cmd::DefineForm solid_form(const char* id, double w, double h, core::Color colour, float opacity = 1) {
    // Opacity and colour are set before the rectangle, because a fill uses the state in force when
    // it is drawn. At opacity 0.5 the form has alpha 128.
    return cmd::DefineForm{id, effect_pt(w), effect_pt(h),
                           core::CommandList{cmd::SetOpacity{opacity, opacity}, cmd::SetFillColor{colour},
                                             cmd::DrawRect{effect_pt(0), effect_pt(0), effect_pt(w), effect_pt(h)}}};
}

TEST(MaskedForm, LayersFoldIntoTheCoverage) {
    struct Case {
        const char* name;
        std::vector<core::CompiledMaskLayer> layers;
        std::uint8_t alpha;  // of the red form at the box's centre
    };
    using M = core::MaskComposite;
    // Coverage starts from the last layer. In "half minus opaque" the white layer gives 1, then
    // the half layer is folded in as 0.5 x (1 - 1) = 0. "Half in half" is 0.5 x 0.5 = 0.25, or 64,
    // and "half plus half" is 0.75, about 192. The black form is opaque, so its alpha would show
    // the red form in full, but its luminance is 0 and hides it. An empty form still counts as a
    // layer, with coverage 0.
    const std::vector<Case> cases = {
        {"alpha of one layer", {{"half", core::MaskMode::Alpha, M::Add}}, 128},
        {"match source reads alpha", {{"half", core::MaskMode::MatchSource, M::Add}}, 128},
        {"luminance of white", {{"white", core::MaskMode::Luminance, M::Add}}, 255},
        {"luminance of black", {{"black", core::MaskMode::Luminance, M::Add}}, 0},
        // The last layer is visited first; each composite folds a layer into those below it.
        {"half minus opaque", {{"half", core::MaskMode::Alpha, M::Subtract}, {"white", core::MaskMode::Alpha, M::Add}},
         0},
        {"half in half", {{"half", core::MaskMode::Alpha, M::Intersect}, {"half", core::MaskMode::Alpha, M::Add}}, 64},
        {"half plus half", {{"half", core::MaskMode::Alpha, M::Add}, {"half", core::MaskMode::Alpha, M::Add}}, 192},
        {"an empty layer masks everything", {{"empty", core::MaskMode::Alpha, M::Add}}, 0},
        {"an unknown name is skipped", {{"nothing", core::MaskMode::Alpha, M::Add},
                                         {"white", core::MaskMode::Alpha, M::Add}}, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        page.run({solid_form("red", 10, 10, core::Color{1, 0, 0}), solid_form("half", 10, 10, core::Color{0, 0, 0}, 0.5f),
                  solid_form("white", 10, 10, core::Color{1, 1, 1}), solid_form("black", 10, 10, core::Color{0, 0, 0}),
                  cmd::DefineForm{"empty", effect_pt(10), effect_pt(10), {}},
                  cmd::DrawMaskedForm{effect_pt(5), effect_pt(5), effect_pt(10), effect_pt(10), "red", c.layers}});
        // The box covers pixels 5 to 14. A difference of one level is accepted, as the coverage is
        // rounded to bytes on its way here.
        EXPECT_NEAR(page.at(10, 10)[3], c.alpha, 1);
        EXPECT_EQ(page.at(2, 2)[3], 0);  // nothing outside the box
    }
    // No layer that names a form: nothing is drawn.
    Page page;
    // With no usable layer the form is dropped rather than painted without a mask.
    page.run({solid_form("red", 10, 10, core::Color{1, 0, 0}),
              cmd::DrawMaskedForm{effect_pt(5), effect_pt(5), effect_pt(10), effect_pt(10), "red", {{"nothing"}}}});
    EXPECT_EQ(page.at(10, 10)[3], 0);
}

TEST(FilteredForm, FixedFieldsAndOperations) {
    // The fixed fields: a shadow moved by (3, 3) beneath the form, both at the filter's half opacity.
    core::PaintFilterSpec fixed;
    fixed.opacity = 0.5f;
    fixed.drop_shadows.push_back({effect_pt(3), effect_pt(3), effect_pt(0), core::Color{0, 0, 1}, 1.0f, false});
    Page page;
    // The form fills pixels 2 to 7 and its shadow 5 to 10. Pixel (4, 4) is form alone and (10, 10)
    // is the last shadow pixel, so both show plain half-opacity colours.
    page.run({solid_form("red", 6, 6, core::Color{1, 0, 0}),
              cmd::DrawFilteredForm{effect_pt(2), effect_pt(2), effect_pt(6), effect_pt(6), "red", fixed, false}});
    EXPECT_EQ(page.at(4, 4), (Pixel{128, 0, 0, 128}));
    EXPECT_EQ(page.at(10, 10), (Pixel{0, 0, 128, 128}));
    // An operation list replaces the fixed fields, opacity and shadows included.
    core::PaintFilterSpec listed = fixed;
    // The copied opacity and shadow are still set in this spec. Full-strength cyan and an empty
    // pixel at (10, 10) show that neither is applied once the list has an entry.
    listed.operations = {{FilterOperation::Invert{1}}};
    Page inverted;
    inverted.run({solid_form("red", 6, 6, core::Color{1, 0, 0}),
                  cmd::DrawFilteredForm{effect_pt(2), effect_pt(2), effect_pt(6), effect_pt(6), "red", listed, false}});
    EXPECT_EQ(inverted.at(4, 4), (Pixel{0, 255, 255, 255}));
    EXPECT_EQ(inverted.at(10, 10)[3], 0);
    // A blur spreads past the form's box (the layer covers what the filter reaches) and records its extent.
    core::PaintFilterSpec blurred;
    blurred.operations = {{FilterOperation::Blur{effect_pt(1.5)}}};
    Page soft;
    soft.run({solid_form("red", 6, 6, core::Color{1, 0, 0}),
              cmd::DrawFilteredForm{effect_pt(7), effect_pt(7), effect_pt(6), effect_pt(6), "red", blurred, false}});
    EXPECT_GT(soft.at(5, 10)[3], 0);
    EXPECT_LT(soft.at(7, 10)[3], 255);
    // The reach is 3 x 1.5 = 4.5 px, widened to whole pixels: the form from 7 to 13 gives 7 - 5 =
    // 2 and 13 + 5 = 18. The numbers are page pixels, not positions within the layer.
    ASSERT_TRUE(soft.exec.state.filter_extent);
    EXPECT_EQ(*soft.exec.state.filter_extent, (std::array<std::uint32_t, 4>{2, 2, 18, 18}));
    // An undefined form, and a form that filters itself, draw nothing and end.
    Page none;
    // The form named "self" contains nothing but a filtered draw of itself, looked up by name.
    // Without a stop on re-entry this call would recurse until the stack ran out.
    none.run({cmd::DrawFilteredForm{effect_pt(0), effect_pt(0), effect_pt(20), effect_pt(20), "missing", blurred, false},
              cmd::DefineForm{"self", effect_pt(20), effect_pt(20),
                              core::CommandList{cmd::DrawFilteredForm{effect_pt(0), effect_pt(0), effect_pt(20), effect_pt(20), "self", blurred, false}}},
              cmd::DrawFilteredForm{effect_pt(0), effect_pt(0), effect_pt(20), effect_pt(20), "self", blurred, false}});
    for (const std::uint8_t b : none.target.data) ASSERT_EQ(b, 0);
    // A box far off the page is cut away before anything is allocated for it.
    none.run({solid_form("red", 6, 6, core::Color{1, 0, 0}),
              cmd::DrawFilteredForm{effect_pt(1e9), effect_pt(1e9), effect_pt(1e9), effect_pt(1e9), "red", blurred, false}});
    for (const std::uint8_t b : none.target.data) ASSERT_EQ(b, 0);
}

TEST(BackdropFilter, RecoloursWhatLiesUnderTheBox) {
    struct Case {
        const char* name;
        PixelFill backdrop;
        float invert, opacity;
        Pixel inside;
    };
    // The filter's opacity mixes the filtered backdrop with the untouched one: inverted white is
    // 0, and half of 0 plus half of 255 is 128, while alpha stays at 255. Inverting a transparent
    // backdrop must not create black paint.
    const Case cases[] = {
        {"invert white", PixelFill::OpaqueWhite, 1, 1, {0, 0, 0, 255}},
        {"half-strength invert", PixelFill::OpaqueWhite, 1, 0.5f, {128, 128, 128, 255}},
        {"identity", PixelFill::OpaqueWhite, 0, 1, {255, 255, 255, 255}},
        {"transparent backdrop", PixelFill::Transparent, 1, 1, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::PaintFilterSpec filter;
        filter.invert = c.invert;
        filter.opacity = c.opacity;
        Page page(c.backdrop);
        page.run({cmd::ApplyBackdropFilter{effect_pt(4), effect_pt(4), effect_pt(10), effect_pt(10), effect_pt(0), filter}});
        // The box covers pixels 4 to 13, so (8, 8) is inside it and (16, 16) below is outside and
        // keeps the backdrop.
        EXPECT_EQ(page.at(8, 8), c.inside);
        EXPECT_EQ(page.at(16, 16), c.backdrop == PixelFill::OpaqueWhite ? (Pixel{255, 255, 255, 255}) : Pixel{});
    }
    // A radius above half the box makes a pill: its corners keep the backdrop, its middle is inverted.
    core::PaintFilterSpec invert;
    invert.invert = 1;
    Page pill(PixelFill::OpaqueWhite);
    // The radius of 50 is cut to 5, half of the shorter side, so the left end is a half circle
    // around (5, 5). Even the nearest corner of pixel (0, 0) is about 5.7 from that centre, so the
    // pixel is untouched. Pixel (1, 5) lies wholly within the circle.
    pill.run({cmd::ApplyBackdropFilter{effect_pt(0), effect_pt(0), effect_pt(20), effect_pt(10), effect_pt(50), invert}});
    EXPECT_EQ(pill.at(0, 0), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(pill.at(10, 5), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(pill.at(1, 5)[0], 0);  // the half-circle end reaches the box's side at mid height
}

}  // namespace
}  // namespace quirewell::raster

namespace quirewell::raster {
namespace {

using core::SvgFilterInput;
using core::SvgFilterNode;
using core::SvgFilterPrimitive;
using In = SvgFilterInput::Kind;

// The region keeps its defaults, and the flag selects linear light for the arithmetic.
core::SvgFilterGraph program_of(std::vector<SvgFilterNode> nodes, bool linear = false) {
    return core::SvgFilterGraph{std::move(nodes), core::FilterRegion{}, linear};
}
// The square must fit within the image, as put does no bounds check.
PixelBuffer square(std::uint32_t size, std::uint32_t x0, std::uint32_t y0, std::uint32_t side, Pixel colour) {
    PixelBuffer image = image_of(size, size);
    for (std::uint32_t y = y0; y < y0 + side; ++y) {
        for (std::uint32_t x = x0; x < x0 + side; ++x) put(image, x, y, colour);
    }
    return image;
}

TEST(SvgFilterRun, RegionAroundTheContent) {
    PixelBuffer image = image_of(200, 100);
    for (std::uint32_t y = 20; y < 70; ++y) {
        for (std::uint32_t x = 10; x < 110; ++x) put(image, x, y, {0, 0, 0, 255});
    }
    const auto run = run_svg_filter_program(image, program_of({}), FilterScales{});
    ASSERT_TRUE(run);
    // The default region is the box of painted pixels plus a tenth of its size on each side. The
    // content is 100 x 50 at (10, 20), so x runs from 10 - 10 = 0 to 110 + 10 = 120 and y from 20
    // - 5 = 15 to 70 + 5 = 75.
    EXPECT_EQ(run->region, (std::array<std::uint32_t, 4>{0, 15, 120, 75}));
    // Nothing painted: the empty region, a transparent output whatever the primitives.
    const auto empty = run_svg_filter_program(image_of(20, 20),
                                              program_of({{SvgFilterPrimitive{SvgFilterPrimitive::Flood{core::Color{1, 0, 0}, 1}}, {}}}),
                                              FilterScales{});
    // With no content there is no box to measure, so even a flood, which needs no input, has
    // nowhere to paint.
    EXPECT_EQ(empty->region, (std::array<std::uint32_t, 4>{}));
    for (const std::uint8_t b : empty->image.data) ASSERT_EQ(b, 0);
}

TEST(SvgFilterRun, Primitives) {
    const Pixel red{255, 0, 0, 255};
    const PixelBuffer image = square(40, 10, 10, 20, red);  // region [8, 32) on both axes
    struct Case {
        const char* name;
        std::vector<SvgFilterNode> nodes;
        std::vector<std::pair<std::array<std::uint32_t, 2>, Pixel>> probes;
    };
    using P = SvgFilterPrimitive;
    // Previous stands for the result of the node just before; a Named input looks up a result
    // stored under that name.
    const SvgFilterInput source{In::SourceGraphic, {}}, previous{In::Previous, {}};
    // The moved copy would run from 15 to 35 but is cut at 32, so (31, 31) is blue and (33, 33)
    // empty. Erode by 2 moves the square's edge from 10 to 12, and dilate moves it to 8, the
    // region's own edge. The matrix has four rows of five, where output red reads input blue and
    // the reverse. Merge paints later inputs on top, so the black alpha copy hides the red. In the
    // two blends the second input is the backdrop, and (9, 9) lies outside the source square and
    // shows that backdrop alone.
    const std::vector<Case> cases = {
        // feOffset then feFlood, composited in the moved copy: a blue shadow shape, cut to the region.
        {"offset, flood, composite in",
         {{P{P::Offset{source, effect_pt(5), effect_pt(5)}}, std::string("moved")},
          {P{P::Flood{core::Color{0, 0, 1}, 1}}, {}},
          {P{P::CompositeIn{previous, {In::Named, "moved"}}}, {}}},
         {{{12, 12}, {0, 0, 0, 0}}, {{20, 20}, {0, 0, 255, 255}}, {{31, 31}, {0, 0, 255, 255}}, {{33, 33}, {0, 0, 0, 0}}}},
        {"flood paints the region only", {{P{P::Flood{core::Color{0, 1, 0}, 0.5f}}, {}}},
         {{{8, 8}, {0, 128, 0, 128}}, {{7, 20}, {0, 0, 0, 0}}}},
        {"an unstored name reads transparent", {{P{P::Offset{{In::Named, "nothing"}, effect_pt(0), effect_pt(0)}}, {}}},
         {{{20, 20}, {0, 0, 0, 0}}}},
        {"erode eats the edge", {{P{P::Morphology{source, core::MorphologyOperator::Erode, effect_pt(2), effect_pt(2)}}, {}}},
         {{{11, 20}, {0, 0, 0, 0}}, {{12, 20}, red}}},
        {"dilate grows it", {{P{P::Morphology{source, core::MorphologyOperator::Dilate, effect_pt(2), effect_pt(2)}}, {}}},
         {{{8, 20}, red}, {{7, 20}, {0, 0, 0, 0}}}},
        {"a huge radius erodes everything",
         {{P{P::Morphology{source, core::MorphologyOperator::Erode, effect_pt(10000), effect_pt(10000)}}, {}}}, {{{20, 20}, {0, 0, 0, 0}}}},
        {"colour matrix swaps red and blue",
         {{P{P::ColorMatrix{source, {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0}}}, {}}},
         {{{20, 20}, {0, 0, 255, 255}}}},
        {"merge of alpha over the source",
         {{P{P::Merge{{source, {In::SourceAlpha, {}}}}}, {}}}, {{{20, 20}, {0, 0, 0, 255}}}},
        // Overlay of red over white keeps white's channels where the backdrop is light: screen-like, not normal.
        {"overlay is not normal",
         {{P{P::Flood{core::Color{1, 1, 1}, 1}}, std::string("white")},
          {P{P::Blend{source, {In::Named, "white"}, core::BlendMode::Overlay}}, {}}},
         {{{20, 20}, {255, 255, 255, 255}}, {{9, 9}, {255, 255, 255, 255}}}},
        {"multiply", {{P{P::Flood{core::Color{0, 1, 1}, 1}}, std::string("cyan")},
                      {P{P::Blend{source, {In::Named, "cyan"}, core::BlendMode::Multiply}}, {}}},
         {{{20, 20}, {0, 0, 0, 255}}, {{9, 9}, {0, 255, 255, 255}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = run_svg_filter_program(image, program_of(c.nodes), FilterScales{});
        ASSERT_TRUE(run);
        for (const auto& [at, pixel] : c.probes) EXPECT_EQ(get(run->image, at[0], at[1]), pixel) << at[0] << "," << at[1];
    }
    // In linear light, a program that changes nothing returns the source within a level.
    const PixelBuffer soft = square(10, 2, 2, 5, {90, 40, 10, 128});
    // A move by zero leaves just the trip to linear light and back, whose byte rounding may shift
    // a value by one. Colours in the test square stay below their alpha of 128, as premultiplied
    // pixels must.
    const auto same = run_svg_filter_program(soft, program_of({{P{P::Offset{source, effect_pt(0), effect_pt(0)}}, {}}}, true), FilterScales{});
    for (std::size_t i = 0; i < soft.data.size(); ++i) ASSERT_NEAR(same->image.data[i], soft.data[i], 1) << i;
}

TEST(SvgFilterRun, MorphologyLineAgainstTheDefinition) {
    const std::vector<std::uint8_t> line{3, 9, 1, 0, 7, 7, 2, 8, 5};
    for (const bool dilate : {false, true}) {
        for (const std::uint64_t r : {0u, 1u, 2u, 4u, 20u}) {
            SCOPED_TRACE(testing::Message() << dilate << " " << r);
            std::vector<std::uint8_t> expected(line.size());
            for (std::int64_t p = 0; p < std::int64_t(line.size()); ++p) {
                // 0 and 255 are the neutral starting values for a maximum and a minimum.
                int best = dilate ? 0 : 255;
                for (std::int64_t q = p - std::int64_t(r); q <= p + std::int64_t(r); ++q) {
                    // Positions beyond the ends count as 0. With r = 1, eroding the first value
                    // takes the minimum of 0, 3 and 9, so the ends shrink, while dilating gives 9.
                    // At r = 20 each window sticks out past both ends, so erosion clears the whole
                    // line. The index is signed because p - r can be negative.
                    const int v = q >= 0 && q < std::int64_t(line.size()) ? line[std::size_t(q)] : 0;
                    best = dilate ? std::max(best, v) : std::min(best, v);
                }
                expected[std::size_t(p)] = std::uint8_t(r == 0 ? line[std::size_t(p)] : best);
            }
            EXPECT_EQ(morphology_line(line, r, dilate), expected);
        }
    }
}

}  // namespace
}  // namespace quirewell::raster
