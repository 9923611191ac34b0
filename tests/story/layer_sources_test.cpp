// Layer image references registered while the story is built: bundle assets, image files and data: URIs get the
// handle of their image (one per distinct picture), so the painters never read a path; everything else keeps no
// handle and is later not drawn.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "assets/asset.h"
#include "flowable/container_flowable.h"
#include "image/png_writer.h"
#include "story/layer_sources.h"

namespace quirewell::story {
namespace {

using flowable::CssImage;

std::vector<std::uint8_t> png(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4, 255);
    return image::encode_png_rgba(pixels, w, h).value();
}

std::string source_of(const CssImage& image) { return std::get<CssImage::Image>(image.value).source; }
const core::ImageHandle& image_of(const CssImage& image) { return std::get<CssImage::Image>(image.value).image; }

TEST(LayerSources, PicturesGetTheirRegisteredImageOthersStayAsWritten) {
    auto bundle = std::make_shared<assets::AssetBundle>();
    bundle->add(assets::Asset{"dot.png", png(4, 4), std::nullopt, true, assets::AssetKind::Image});
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='4'/>";
    bundle->add(assets::Asset{"pic.svg", std::vector<std::uint8_t>(svg.begin(), svg.end()), std::nullopt, true,
                              assets::AssetKind::Svg});
    const std::string text_file = ::testing::TempDir() + "layer_sources_notes.txt";
    std::ofstream(text_file) << "not an image";

    struct Case {
        std::string written;
        std::string media_type;  // of the registered image; empty: no image
        core::ImageFormat format = core::ImageFormat::Other;
    };
    const std::vector<Case> cases = {
        {"dot.png", "image/png", core::ImageFormat::Png},
        {" pic.svg ", "image/svg+xml", core::ImageFormat::Svg},
        {"data:image/png;base64,AAAA", "image/png", core::ImageFormat::Png},
        {"nowhere.png", ""},
        {text_file, ""},
    };
    flowable::ContainerFlowable box({}, core::Pt::from_int(12), core::Pt::from_int(12));
    for (const Case& c : cases) box.cold().background_layers.images.push_back(CssImage{CssImage::Image{c.written}});
    box.cold().border_image.source = CssImage{CssImage::Image{"dot.png"}};
    box.cold().mask.images = {CssImage{CssImage::Image{"pic.svg"}}};
    {
        const LayerSourceScope scope(bundle.get());
        resolve_layer_sources(box);
    }
    std::remove(text_file.c_str());
    const auto& images = std::as_const(box).cold().background_layers.images;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].written);
        EXPECT_EQ(source_of(images[i]), cases[i].written);  // the text stays as written
        const core::ImageHandle& image = image_of(images[i]);
        ASSERT_EQ(bool(image), !cases[i].media_type.empty());
        if (!image) continue;
        EXPECT_EQ(image->media_type, cases[i].media_type);
        EXPECT_EQ(image->format, cases[i].format);
    }
    EXPECT_EQ(image_of(images[0])->data().size(), png(4, 4).size());
    EXPECT_EQ((std::pair{image_of(images[0])->pixel_width, image_of(images[0])->pixel_height}), (std::pair{4u, 4u}));
    EXPECT_EQ(image_of(images[1])->text(), svg);
    // One picture named twice is one image: the border image shares the first layer's buffer.
    EXPECT_EQ(image_of(*std::as_const(box).cold().border_image.source).get(), image_of(images[0]).get());
    EXPECT_EQ(image_of(std::as_const(box).cold().mask.images[0]).get(), image_of(images[1]).get());

    // A box without references keeps sharing the default record.
    flowable::ContainerFlowable plain({}, core::Pt::from_int(12), core::Pt::from_int(12));
    const flowable::ContainerCold* before = &std::as_const(plain).cold();
    resolve_layer_sources(plain);
    EXPECT_EQ(&std::as_const(plain).cold(), before);
}

}  // namespace
}  // namespace quirewell::story
