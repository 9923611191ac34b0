#include "assets/image_registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/base64.h"
#include "image/png_writer.h"

namespace quirewell::assets {
namespace {

std::vector<std::uint8_t> png(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4, 200);
    return image::encode_png_rgba(pixels, w, h).value();
}

std::string png_data_uri(std::uint32_t w, std::uint32_t h) {
    return "data:image/png;base64," + core::base64_encode(std::span<const std::uint8_t>(png(w, h)));
}

TEST(ImageRegistry, EachPictureOnceWhateverNamesIt) {
    AssetBundle bundle;
    bundle.add(Asset{"dot.png", png(6, 3), std::nullopt, true, AssetKind::Image});
    bundle.add(Asset{"Copy.PNG", png(6, 3), std::nullopt, true, AssetKind::Image});
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='4'/>";
    bundle.add(Asset{"pic.svg", std::vector<std::uint8_t>(svg.begin(), svg.end()), std::nullopt, true,
                     AssetKind::Svg});
    char dir_pattern[] = "/tmp/qw_image_registry_XXXXXX";
    const std::string dir = ::mkdtemp(dir_pattern);
    const std::string file = dir + "/photo.png";
    const std::string notes = dir + "/notes.txt";
    std::ofstream(notes) << "not a picture";
    {
        const std::vector<std::uint8_t> bytes = png(5, 7);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    ImageRegistry registry(&bundle);
    const core::ImageHandle dot = registry.image_of("dot.png");
    ASSERT_TRUE(dot);
    EXPECT_EQ(dot->media_type, "image/png");
    EXPECT_EQ(dot->format, core::ImageFormat::Png);
    EXPECT_EQ((std::pair{dot->pixel_width, dot->pixel_height}), (std::pair{6u, 3u}));
    // The same reference again (white space aside), and another bundle name for equal bytes: the same image.
    EXPECT_EQ(registry.image_of("  dot.png ").get(), dot.get());
    EXPECT_EQ(registry.image_of("copy.png").get(), dot.get());
    // A data: URI of the same bytes and media type is decoded once and joins them.
    EXPECT_EQ(registry.image_of(png_data_uri(6, 3)).get(), dot.get());

    const core::ImageHandle drawing = registry.image_of("pic.svg");
    ASSERT_TRUE(drawing);
    EXPECT_EQ(drawing->format, core::ImageFormat::Svg);
    EXPECT_EQ(drawing->media_type, "image/svg+xml");
    EXPECT_EQ(drawing->text(), svg);

    // A file: read once, its signature decides (no media type), its size read from the header.
    const core::ImageHandle photo = registry.image_of(file);
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->media_type, "");
    EXPECT_EQ((std::pair{photo->pixel_width, photo->pixel_height}), (std::pair{5u, 7u}));
    std::remove(file.c_str());
    EXPECT_EQ(registry.image_of(file).get(), photo.get()) << "the file is not read again";

    // What resolves to nothing, and what resolves to bytes that are no picture.
    EXPECT_FALSE(registry.image_of(""));
    EXPECT_FALSE(registry.image_of("nowhere.png"));
    EXPECT_FALSE(registry.image_of("data:image/png;base64,!!!"));
    EXPECT_TRUE(registry.image_of(notes));
    EXPECT_FALSE(registry.picture_of(notes));
    std::remove(notes.c_str());
    ::rmdir(dir.c_str());
    EXPECT_EQ(registry.picture_of("dot.png").get(), dot.get());
    EXPECT_TRUE(registry.picture_of("data:text/plain,hello")) << "a data: URI is drawn as given";
}

// A reference held in a shared buffer is registered as its text is; a buffer seen once is known by its address,
// and a buffer let go while another takes its place never answers for the new text.
TEST(ImageRegistry, SharedBufferReferences) {
    AssetBundle bundle;
    bundle.add(Asset{"dot.png", png(6, 3), std::nullopt, true, AssetKind::Image});
    bundle.add(Asset{"bar.png", png(2, 9), std::nullopt, true, AssetKind::Image});
    bundle.add(Asset{"memo.txt", {'h', 'i'}, std::nullopt, true, AssetKind::Image});
    ImageRegistry registry(&bundle);
    EXPECT_FALSE(registry.registered(std::shared_ptr<const std::string>()).image);

    const auto uri = std::make_shared<const std::string>(" " + png_data_uri(6, 3) + " ");
    const ImageRegistry::Registered& first = registry.registered(uri);
    ASSERT_TRUE(first.image);
    EXPECT_TRUE(first.picture);
    EXPECT_EQ(&registry.registered(uri), &first) << "the same buffer: the same entry";
    EXPECT_EQ(registry.image_of(*uri).get(), first.image.get());
    EXPECT_EQ(registry.image_of("dot.png").get(), first.image.get()) << "equal bytes share one image";
    EXPECT_EQ(registry.picture_of(std::make_shared<const std::string>(*uri)).get(), first.image.get());

    const auto memo = std::make_shared<const std::string>("memo.txt");
    EXPECT_TRUE(registry.registered(memo).image);
    EXPECT_FALSE(registry.picture_of(memo)) << "bytes that are no picture are not drawn";

    // Texts of one length, each let go before the next is made: an allocator hands the same address out again.
    for (const char* name : {"dot.png", "bar.png", "dot.png", "bar.png"}) {
        SCOPED_TRACE(name);
        auto text = std::make_shared<const std::string>(name);
        EXPECT_EQ(registry.registered(text).image.get(), registry.image_of(name).get());
        EXPECT_EQ(registry.registered(text).image->pixel_width, std::string_view(name) == "dot.png" ? 6u : 2u);
    }
}

TEST(ImageRegistry, InternSharesEqualContentOnly) {
    ImageRegistry registry(nullptr);
    const auto bytes = std::make_shared<const core::ImageBytes>(core::ImageBytes{1, 2, 3});
    const core::ImageHandle first = registry.intern(core::make_image_asset(bytes, "image/png"));
    const core::ImageHandle again =
        registry.intern(core::make_image_asset(std::make_shared<const core::ImageBytes>(*bytes), "image/png"));
    EXPECT_EQ(again.get(), first.get());
    EXPECT_NE(registry.intern(core::make_image_asset(bytes, "image/jpeg")).get(), first.get());
    EXPECT_FALSE(registry.intern(core::ImageHandle()));
}

}  // namespace
}  // namespace quirewell::assets
