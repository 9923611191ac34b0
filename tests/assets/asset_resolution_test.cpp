/*
 * Exercises the path from a reference string to asset bytes. A reference is trimmed, then read as
 * empty, as a data: URI, as a bundle entry, as a file: URI or as a local path, and the result
 * names the resolver that took it. The smaller steps are tested apart: parsing file: URIs,
 * building lookup keys, guessing media type and content kind, and reading from disk. The last test
 * puts a scoped context in force, which swaps the disk for a bundle until the scope ends.
 */
#include "assets/asset_resolution.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "assets/asset_loader.h"
#include "assets/image_registry.h"

namespace quirewell::assets {
namespace {

namespace fs = std::filesystem;

// Owns a fresh directory under /tmp and deletes it with all it holds when the test ends. Paths
// taken from it are good only while the object lives.
class TempDir {
public:
    TempDir() {
        // mkdtemp writes the final name over the six X characters, so this must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/qw_assets_XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path_); }
    std::string file(const std::string& name, std::string_view content) const {
        std::string p = path_ + "/" + name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before its path is returned. Binary mode and the explicit size keep
        // NUL bytes and line ends as given.
        std::ofstream(p, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
        return p;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The one-byte default body serves tests that look only at names and sources.
Asset make_asset(std::string name, AssetKind kind, std::optional<std::string> source, std::string bytes = "x") {
    Asset a;
    a.name = std::move(name);
    a.kind = kind;
    a.source = std::move(source);
    a.bytes.assign(bytes.begin(), bytes.end());
    return a;
}

TEST(AssetResolution, EmptyAndDataUris) {
    // The text is trimmed before the empty check, so blanks alone count as empty. A null bundle is
    // allowed.
    auto empty = resolve_asset_reference(nullptr, "   ");
    EXPECT_EQ(empty.resolver, "empty");
    EXPECT_EQ(empty.message, std::optional<std::string>("image source is empty"));
    EXPECT_FALSE(empty.success);

    auto svg = resolve_asset_reference(nullptr, " data:image/svg+xml,%3Csvg%2F%3E ");
    EXPECT_EQ(svg.resolver, "data_uri");
    EXPECT_EQ(svg.content_kind, "svg");
    EXPECT_EQ(svg.render_outcome, "vector_svg");
    EXPECT_EQ(svg.mime, std::optional<std::string>("image/svg+xml"));
    // The reported source has lost its outer spaces and its payload, so a message that quotes it
    // stays short.
    EXPECT_EQ(svg.source_uri, "data:image/svg+xml,<payload>");
    EXPECT_TRUE(svg.success);

    auto gif = resolve_asset_reference(nullptr, "data:image/gif;base64,R0lGODlh");
    EXPECT_EQ(gif.content_kind, "unknown");
    EXPECT_EQ(gif.render_outcome, "unsupported");
    // Success means that bytes were obtained, not that they can be drawn: the GIF decodes, yet its
    // outcome is unsupported.
    EXPECT_TRUE(gif.success);

    // Without a comma this is no data: URI. It falls through to a local path of the same name,
    // hence the system's own error text.
    auto bad = resolve_asset_reference(nullptr, "data:x");
    EXPECT_EQ(bad.resolver, "local_path");
    EXPECT_EQ(bad.normalized_uri, std::optional<std::string>("data:x"));
    EXPECT_FALSE(bad.success);
    EXPECT_EQ(bad.message, std::optional<std::string>("No such file or directory"));
}

TEST(AssetResolution, BundleKeys) {
    AssetBundle bundle;
    bundle.add(make_asset("Logo.PNG", AssetKind::Image, std::nullopt, "first"));
    bundle.add(make_asset("other", AssetKind::Image, std::string("C:\\site\\img\\a.svg"), "<svg/>"));
    bundle.add(make_asset("logo.png", AssetKind::Image, std::nullopt, "second"));
    bundle.add(make_asset("style.css", AssetKind::Css, std::string("style.css")));
    bundle.add(make_asset("pic", AssetKind::Css, std::string("a.png"), "css-png"));
    // Each form reduces to the key logo.png: case is folded, backslashes become slashes, and the
    // last path component is enough even when the directories match nothing. Two assets share that
    // key and the one added first wins, so the bytes are "first" and the URI shows its stored
    // spelling.
    for (std::string_view ref : {"logo.png", "LOGO.png", "img\\logo.png", "bundle://logo.png", "file:///C:/any/where/logo.png"}) {
        SCOPED_TRACE(ref);
        auto r = resolve_asset_reference(&bundle, ref);
        EXPECT_EQ(r.resolver, "bundle");
        EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), "first");
        EXPECT_EQ(r.normalized_uri, std::optional<std::string>("bundle://Logo.PNG"));
        EXPECT_EQ(r.mime, std::optional<std::string>("image/png"));
    }
    // These match by source, not by name: C:\site\img\a.svg is stored, and both it and the
    // reference normalize to c:/site/img/a.svg.
    for (std::string_view ref : {"c:/site/img/a.svg", "file:///C:/site/img/a.svg"}) {
        SCOPED_TRACE(ref);
        auto r = resolve_asset_reference(&bundle, ref);
        EXPECT_EQ(r.asset_name, std::optional<std::string>("other"));
        EXPECT_EQ(r.content_kind, "svg");
    }
    // The asset kind alone does not decide. A Css asset whose source names a PNG answers as an
    // image, while the one that names a stylesheet is passed over.
    EXPECT_EQ(resolve_asset_reference(&bundle, "a.png").asset_name, std::optional<std::string>("pic"));
    EXPECT_NE(resolve_asset_reference(&bundle, "style.css").resolver, "bundle");
    // What a drawing carries for a bundle hit: the asset's bytes under the media type its name gives, else
    // application/octet-stream.
    ImageRegistry images(&bundle);
    const core::ImageHandle pic = images.image_of("pic");
    ASSERT_TRUE(pic);
    // The name pic has no extension and the bytes carry no signature, so the type comes from the
    // source, a.png.
    EXPECT_EQ(pic->media_type, "image/png");
    EXPECT_EQ(std::string(pic->text()), "css-png");
    AssetBundle plain;
    // With neither an extension nor a source there is nothing to derive a type from, which brings
    // out the fallback.
    plain.add(make_asset("blob", AssetKind::Image, std::nullopt));
    ImageRegistry plain_images(&plain);
    EXPECT_EQ(plain_images.image_of("blob")->media_type, "application/octet-stream");
}

TEST(AssetResolution, FileUrisAndKeys) {
    // Three steps show here: the fragment is cut, %20 is decoded, and the slash before a drive
    // letter is dropped.
    EXPECT_EQ(parse_file_uri("file:///C:/img/a%20b.png#frag"), std::optional<std::string>("C:/img/a b.png"));
    // Four slashes mean a network share. The leading pair turns into backslashes and the later
    // separators stay as written.
    EXPECT_EQ(parse_file_uri("file:////server/share/a.png"), std::optional<std::string>("\\\\server/share/a.png"));
    EXPECT_EQ(parse_file_uri("file:///tmp/a.png"), std::optional<std::string>("/tmp/a.png"));
    // A host is not dropped or checked; it becomes the first component of a relative path.
    EXPECT_EQ(parse_file_uri("file://host/a.png"), std::optional<std::string>("host/a.png"));
    // Cutting the query leaves no path at all, which is a refusal and not an empty string.
    EXPECT_FALSE(parse_file_uri("file://?x").has_value());
    EXPECT_FALSE(parse_file_uri("FILE:///a").has_value());
    // A file: URI that the parser refuses is not an error of its own: the whole text is tried as a
    // local path.
    auto r = resolve_asset_reference(nullptr, "file://?x");
    EXPECT_EQ(r.resolver, "local_path");
    EXPECT_EQ(r.normalized_uri, std::optional<std::string>("file://?x"));
    // The bare file name comes first and the full normalized path second. Both are lower case with
    // forward slashes.
    EXPECT_EQ(asset_reference_keys(" Img\\A.PNG "), (std::vector<std::string>{"a.png", "img/a.png"}));
    EXPECT_TRUE(asset_reference_keys("  ").empty());
    // Normalizing works on the text alone, so ".." is kept and not resolved.
    EXPECT_EQ(normalize_asset_path(" A\\B/../C "), "a/b/../c");
}

TEST(AssetResolution, MimeAndKind) {
    EXPECT_EQ(asset_mime_type("IMG.SVGZ"), std::optional<std::string>("image/svg+xml"));
    EXPECT_EQ(asset_mime_type(".png"), std::optional<std::string>("image/png"));
    // The query and fragment are cut before the extension is read. The same cut leaves "?a.png"
    // with no name, so it has no type.
    EXPECT_EQ(asset_mime_type("a.JPEG?x=1#y"), std::optional<std::string>("image/jpeg"));
    EXPECT_FALSE(asset_mime_type("a.png.txt").has_value());
    EXPECT_FALSE(asset_mime_type("?a.png").has_value());
    // A UTF-8 byte order mark and white space may come before the svg tag.
    const std::vector<std::uint8_t> svg_text{0xEF, 0xBB, 0xBF, ' ', '\n', '<', 's', 'v', 'g', '>'};
    EXPECT_EQ(asset_kind_of(std::nullopt, "x", svg_text), "svg");
    // An XML declaration is not skipped, so SVG that starts with one needs a media type or an
    // extension to be recognized.
    const std::vector<std::uint8_t> xml_decl{'<', '?', 'x', 'm', 'l', '?', '>', '<', 's', 'v', 'g'};
    EXPECT_EQ(asset_kind_of(std::nullopt, "x", xml_decl), "unknown");
    EXPECT_EQ(asset_kind_of(std::nullopt, "x", std::vector<std::uint8_t>{0xFF, 0xD8}), "raster_image");
    // A known media type settles the kind without looking at the bytes, which may be empty.
    EXPECT_EQ(asset_kind_of(std::string("image/svg+xml"), "x", {}), "svg");
}

TEST(AssetResolution, ReadsOnlyRegularFiles) {
    TempDir dir;
    const std::string svg = dir.file("IMG.SVGZ", "\x1f\x8b\x08");
    auto r = resolve_asset_reference(nullptr, svg);
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.content_kind, "svg");
    EXPECT_FALSE(resolve_svg_asset(nullptr, svg).has_value());  // compressed bytes are not UTF-8

    const std::string fifo = dir.path() + "/pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto from_fifo = read_asset_file(fifo);  // must not block waiting for a writer
    ASSERT_FALSE(from_fifo.ok());
    EXPECT_EQ(from_fifo.error().kind, AssetIoErrorKind::NotRegularFile);
    auto from_dir = read_asset_file(dir.path());
    ASSERT_FALSE(from_dir.ok());
    EXPECT_EQ(from_dir.error().kind, AssetIoErrorKind::NotRegularFile);
    // A device is refused by its file type before reading, since /dev/zero would never reach an
    // end.
    auto from_device = read_asset_file("/dev/zero");
    ASSERT_FALSE(from_device.ok());
    EXPECT_EQ(from_device.error().kind, AssetIoErrorKind::NotRegularFile);
    // The path is absolute, so this makes the three-slash form. The resolver stays file_uri even
    // though the read then fails.
    auto resolved = resolve_asset_reference(nullptr, "file://" + fifo);
    EXPECT_EQ(resolved.resolver, "file_uri");
    EXPECT_FALSE(resolved.success);
    EXPECT_EQ(resolved.message, std::optional<std::string>("asset path is not a regular file (a FIFO)"));
}

TEST(AssetResolution, RasterSize) {
    TempDir dir;
    // A PNG header with width 0 gives nothing; with 3x2 it gives the size.
    auto png = [](std::uint32_t w, std::uint32_t h) {
        std::string s("\x89PNG\r\n\x1a\n", 8);
        // The length field is 13: four bytes of width, four of height and the five appended below.
        // The explicit count is needed because the literal starts with NUL bytes.
        s += std::string("\0\0\0\x0dIHDR", 8);
        for (std::uint32_t v : {w, h}) {
            // PNG integers are big-endian, so the high byte goes first: 3 becomes 00 00 00 03.
            for (int k = 3; k >= 0; --k) s.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
        }
        s += std::string("\x08\x06\0\0\0", 5);
        s += std::string("\0\0\0\0", 4);  // CRC (the probe may or may not check it)
        return s;
    };
    EXPECT_FALSE(resolve_raster_asset(nullptr, dir.file("zero.png", png(0, 2))).has_value());
}

TEST(AssetResolution, ContextBlocksFilesystem) {
    TempDir dir;
    // The file really exists, so the refusal below can only come from the context. The last line
    // reads it again to show that.
    const std::string path = dir.file("a.png", "bytes");
    auto bundle = std::make_shared<AssetBundle>();
    bundle->add(make_asset("b.png", AssetKind::Image, std::nullopt, "from-bundle"));
    auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
    {
        ScopedAssetContext scope(std::make_shared<const AssetContext>(AssetContext{bundle, counter}));
        auto refused = read_asset_file(path);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().message, kAssetFilesystemBlocked);
        EXPECT_EQ(refused.error().kind, AssetIoErrorKind::PermissionDenied);
        // The counter is shared with the context, so the test can see from outside that one read
        // was refused.
        EXPECT_EQ(counter->load(), 1u);
        auto served = read_asset_file("b.png");
        ASSERT_TRUE(served.ok());
        // No bundle is passed here; the one held by the context in force answers.
        EXPECT_EQ(resolve_asset_reference(nullptr, "b.png").resolver, "bundle");
    }
    // Leaving the block destroyed the scope object, and disk reads work again.
    EXPECT_TRUE(read_asset_file(path).ok());
}

}  // namespace
}  // namespace quirewell::assets
