/*
 * Checks how a document's pages become PNG images: the sheet size in pixels, the transform that
 * places a page on its sheet, and the finished files decoded back to bytes. Page settings travel
 * as facts in a command list, so the helpers build such lists, either to read one back as a
 * geometry or to render a document. Most expectations use 72 dpi, where one point is one pixel.
 */
#include "raster/page_images.h"

#include <gtest/gtest.h>

#include "core/document.h"
#include "image/image.h"

namespace quirewell::raster {
namespace {

using core::DrawCommand;
using core::Pt;
namespace cmd = core::cmd;

Pt points_of(double v) { return core::pt_from_f64(v); }

// Goes through find_page_geometry, so the reading of the facts is covered too. The PageSize fact
// wins over the 612 x 792 passed last. Orientation 1 is rotate-left and 2 is rotate-right in the
// cases below.
core::PageGeometry geometry(double w, double h, double bleed = 0, bool crop = false, std::uint8_t orientation = 0) {
    core::CommandList commands;
    commands.push_back(cmd::PageFact{core::fact::PageSize{points_of(w), points_of(h)}});
    core::PagePresentation presentation{points_of(bleed), orientation, crop, false};
    commands.push_back(cmd::PageFact{core::fact::Presentation{presentation}});
    return core::find_page_geometry(commands, points_of(612), points_of(792));
}

// The size given here applies to a page whose commands hold no PageSize fact; a page with such a
// fact uses its own.
core::Document document(std::vector<core::CommandList> pages, double w = 612, double h = 792) {
    core::Document doc;
    doc.page_size = core::Size{points_of(w), points_of(h)};
    for (auto& commands : pages) doc.pages.push_back(core::Page{std::move(commands), std::nullopt});
    return doc;
}

// Uses EXPECT because ASSERT returns without a value and does not compile in a function with a
// result. A failed decode yields an empty image, so value() is not read on an error.
image::DecodedImage decode(const std::vector<std::uint8_t>& png) {
    auto decoded = image::decode_image(png);
    EXPECT_TRUE(decoded.ok());
    return decoded.ok() ? std::move(decoded.value()) : image::DecodedImage{};
}

TEST(PageImages, SheetSizes) {
    struct Case {
        const char* name;
        core::PageGeometry geometry;
        std::uint32_t dpi, width, height;
    };
    // Pixels are points times dpi over 72: 612 x 150 / 72 = 1275. Margins count on both sides, so
    // crop marks give 612 + 2 x 6 = 624 and bleed gives 100 + 2 x 10 = 120.
    const Case cases[] = {
        {"letter at 150", geometry(612, 792), 150, 1275, 1650},
        {"letter at 72", geometry(612, 792), 72, 612, 792},
        {"crop marks add 6 pt a side", geometry(612, 792, 0, true), 72, 624, 804},
        {"bleed 10 pt", geometry(100, 50, 10), 72, 120, 70},
        {"rotate-left exchanges", geometry(100, 50, 0, false, 1), 72, 50, 100},
        {"rotate-right exchanges", geometry(100, 50, 0, false, 2), 72, 50, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sheet = sheet_pixels(c.geometry, c.dpi);
        ASSERT_TRUE(sheet.ok()) << sheet.error().message;
        EXPECT_EQ(sheet.value().width, c.width);
        EXPECT_EQ(sheet.value().height, c.height);
    }
}

TEST(PageImages, SheetFailures) {
    struct Case {
        core::PageGeometry geometry;
        std::uint32_t dpi;
        RasterError::Kind kind;
        std::string message;
    };
    // 0.4 pt at 72 dpi is 0.4 px and rounds to 0, which is refused. A 40,000 px square is also
    // beyond the PNG limit, yet it reports InvalidConfiguration, so the raster size check has to
    // come first.
    const Case cases[] = {
        {geometry(0.4, 100), 72, RasterError::Kind::InvalidConfiguration,
         "invalid non-positive pixel dimension 0 for pt_milli=400 dpi=72"},
        // 20,000 x 20,000 pixels: refused before any buffer exists.
        {geometry(20'000, 20'000), 72, RasterError::Kind::Asset,
         "png encode failed: PNG dimensions exceed the image limit"},
        {geometry(40'000, 40'000), 72, RasterError::Kind::InvalidConfiguration,
         "invalid raster size 40000x40000 at 72 DPI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto sheet = sheet_pixels(c.geometry, c.dpi);
        ASSERT_FALSE(sheet.ok());
        EXPECT_EQ(sheet.error().kind, c.kind);
        EXPECT_EQ(sheet.error().message, c.message);
    }
}

TEST(PageImages, BaseTransformPlacesThePage) {
    // Where the page's top-left corner (page space (0, h)) and its top-right corner land, in pixels at 72 dpi.
    struct Case {
        const char* name;
        core::PageGeometry geometry;
        RasterPoint top_left, top_right;
    };
    // With rotate-left the 100 pt top edge spans the sheet's full 100 px height, from (0, 100) to
    // (0, 0); with rotate-right it lies at x = 50.
    const Case cases[] = {
        {"upright", geometry(100, 50), {0, 0}, {100, 0}},
        {"bleed 10", geometry(100, 50, 10), {10, 10}, {110, 10}},
        {"crop marks", geometry(100, 50, 0, true), {6, 6}, {106, 6}},
        // The page's top edge along the image's left edge (running down), or its right edge (running up).
        {"rotate-left", geometry(100, 50, 0, false, 1), {0, 100}, {0, 0}},
        {"rotate-right", geometry(100, 50, 0, false, 2), {50, 0}, {50, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RasterMatrix m = page_base_transform(c.geometry, 1.0f);
        const float h = core::pt_to_f32(c.geometry.height), w = core::pt_to_f32(c.geometry.width);
        EXPECT_EQ(m.apply(0, h), c.top_left);
        EXPECT_EQ(m.apply(w, h), c.top_right);
    }
}

TEST(PageImages, BackgroundAndPageCount) {
    auto none = render_pages_to_png(document({}), PageImageOptions{});
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none.value().pngs.empty());

    for (const PixelFill fill : {PixelFill::Transparent, PixelFill::OpaqueWhite}) {
        PageImageOptions options;
        options.dpi = 72;
        options.background = fill;
        auto out = render_pages_to_png(document({{}, {}}, 30, 20), options);
        ASSERT_TRUE(out.ok()) << out.error().message;
        ASSERT_EQ(out.value().pngs.size(), 2u);
        const image::DecodedImage page = decode(out.value().pngs[1]);
        EXPECT_EQ(page.width, 30u);
        EXPECT_EQ(page.height, 20u);
        // Transparent is four zero bytes and opaque white four 255 bytes, so one value checks
        // colour and alpha alike.
        const std::uint8_t expected = fill == PixelFill::Transparent ? 0 : 255;
        for (const std::uint8_t byte : page.pixels) ASSERT_EQ(byte, expected);
    }
    PageImageOptions defaults;
    auto letter = render_pages_to_png(document({{}}), defaults);  // dpi 0 is 150
    ASSERT_TRUE(letter.ok());
    const image::DecodedImage page = decode(letter.value().pngs[0]);
    EXPECT_EQ(page.width, 1275u);
    EXPECT_EQ(page.height, 1650u);
}

TEST(PageImages, OversizedPageFailsTheWholeCall) {
    core::CommandList big;
    big.push_back(cmd::PageFact{core::fact::PageSize{points_of(20'000), points_of(20'000)}});
    PageImageOptions options;
    options.dpi = 72;
    // The empty first page is fine by itself; the second page's error replaces the whole result,
    // so no partial list comes back.
    auto out = render_pages_to_png(document({{}, big}), options);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().message, "png encode failed: PNG dimensions exceed the image limit");
}

TEST(PageImages, PagesShareFormsAndPaintInPlace) {
    // A red form defined on page 1 and drawn on page 3; crop marks move the page 6 px in.
    core::CommandList form;
    form.push_back(cmd::SetFillColor{core::Color{1, 0, 0}});
    form.push_back(cmd::DrawRect{points_of(0), points_of(0), points_of(10), points_of(10)});
    core::CommandList first, third;
    first.push_back(cmd::DefineForm{"red", points_of(10), points_of(10), form});
    core::PagePresentation marks{Pt{}, 0, true, false};
    third.push_back(cmd::PageFact{core::fact::Presentation{marks}});
    third.push_back(cmd::DrawForm{points_of(4), points_of(2), points_of(10), points_of(10), "red"});
    PageImageOptions options;
    options.dpi = 72;
    auto out = render_pages_to_png(document({first, {}, third}, 40, 30), options);
    ASSERT_TRUE(out.ok()) << out.error().message;
    const image::DecodedImage page = decode(out.value().pngs[2]);
    // 40 px plus 6 on both sides. The lambda below uses this width as its row stride, so a wrong
    // one must stop the test here.
    ASSERT_EQ(page.width, 52u);
    auto at = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = page.pixels.data() + (std::size_t(y) * page.width + x) * 4;
        return std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]};
    };
    // The form covers x 4 to 13 and y 2 to 11 from the page's top-left corner. Its first and last
    // pixels are red; one step outside shows the default white background.
    EXPECT_EQ(at(6 + 4, 6 + 2), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(at(6 + 13, 6 + 11), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(at(6 + 14, 6 + 12), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_EQ(at(6 + 3, 6 + 2), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
}

}  // namespace
}  // namespace quirewell::raster
