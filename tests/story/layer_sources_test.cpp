// Layer image references made drawable while the story is built: bundle assets (and image files) become data:
// URIs, so the painters never read a path; everything else is kept as written and later not drawn.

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

TEST(LayerSources, BundleAndImageFilesBecomeDataUrisOthersStayAsWritten) {
    auto bundle = std::make_shared<assets::AssetBundle>();
    bundle->add(assets::Asset{"dot.png", png(4, 4), std::nullopt, true, assets::AssetKind::Image});
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='4'/>";
    bundle->add(assets::Asset{"pic.svg", std::vector<std::uint8_t>(svg.begin(), svg.end()), std::nullopt, true,
                              assets::AssetKind::Svg});
    const std::string text_file = ::testing::TempDir() + "layer_sources_notes.txt";
    std::ofstream(text_file) << "not an image";

    struct Case {
        std::string written;
        std::string starts_with;  // of the drawable text; empty: kept exactly as written
    };
    const std::vector<Case> cases = {
        {"dot.png", "data:image/png;base64,"},
        {" pic.svg ", "data:image/svg+xml;base64,"},
        {"data:image/png;base64,AAAA", ""},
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
        if (cases[i].starts_with.empty()) {
            EXPECT_EQ(source_of(images[i]), cases[i].written);
        } else {
            EXPECT_EQ(source_of(images[i]).rfind(cases[i].starts_with, 0), 0u) << cases[i].written;
        }
    }
    EXPECT_EQ(source_of(*std::as_const(box).cold().border_image.source).rfind("data:image/png;base64,", 0), 0u);
    EXPECT_EQ(source_of(std::as_const(box).cold().mask.images[0]).rfind("data:image/svg+xml;base64,", 0), 0u);

    // A box without references keeps sharing the default record.
    flowable::ContainerFlowable plain({}, core::Pt::from_int(12), core::Pt::from_int(12));
    const flowable::ContainerCold* before = &std::as_const(plain).cold();
    resolve_layer_sources(plain);
    EXPECT_EQ(&std::as_const(plain).cold(), before);
}

}  // namespace
}  // namespace quirewell::story
