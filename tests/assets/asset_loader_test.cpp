/*
 * Checks asset loading along with CSS bundling, font summaries, the initial SVG style and batch
 * rendering. For loading, helpers build small fonts and PDFs in memory and write them to a
 * temporary directory; load_asset then reads them back, and asset_info reports on the result. Both
 * calls take a set of content checks, whose PDF hook is filled here from the PDF reader. The
 * remaining tests work on values in memory and touch no files.
 */
#include "assets/asset_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "assets/batch_with_css.h"
#include "assets/font_summary.h"
#include "pdf_inspect/pdf_facts.h"
#include "pdf_reader/pdf_document.h"
#include "xml/svg_style.h"

namespace quirewell::assets {
namespace {

// The process id in the directory name keeps test processes running at the same time apart. A
// repeated name overwrites the earlier file, which the tests below rely on when they reuse "e.pdf"
// and "p.pdf".
std::string write_temp(const std::string& name, std::string_view content) {
    const std::string dir = std::filesystem::temp_directory_path() / ("qw_loader_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/" + name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the caller gets the path. Binary mode keeps the bytes unchanged on every platform.
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
    return path;
}

// A minimal sfnt with one name table holding a Windows PostScript name.
std::string tiny_font(std::string_view ps_name) {
    std::string name_table;
    // Font tables are big-endian, so the high byte goes first: 0x409 is written as 04 09. The
    // 32-bit helper writes two such halves, high half first.
    auto u16 = [](std::string& s, unsigned v) { s.push_back(char(v >> 8)), s.push_back(char(v & 0xFF)); };
    auto u32 = [&](std::string& s, std::uint32_t v) { u16(s, v >> 16), u16(s, v & 0xFFFF); };
    // Format 0, one record, and the offset of the string storage: 6 header bytes plus one 12-byte
    // record make 18.
    u16(name_table, 0), u16(name_table, 1), u16(name_table, 6 + 12);
    u16(name_table, 3), u16(name_table, 1), u16(name_table, 0x409), u16(name_table, 6);
    // The length is in bytes and each character takes two, so "Good-Regular" with 12 characters
    // gives 24. The string starts at offset 0 of the storage.
    u16(name_table, static_cast<unsigned>(ps_name.size() * 2)), u16(name_table, 0);
    for (char c : ps_name) u16(name_table, static_cast<unsigned char>(c));
    std::string font;
    // The header announces a single table; the search fields after the count follow from that, 16
    // being one directory entry of 16 bytes.
    u32(font, 0x00010000), u16(font, 1), u16(font, 16), u16(font, 0), u16(font, 0);
    font += "name";
    // Checksum, offset and length. The table starts at 28, after the 12-byte header and its single
    // directory entry; adding a second table would move it.
    u32(font, 0), u32(font, 12 + 16), u32(font, static_cast<std::uint32_t>(name_table.size()));
    return font + name_table;
}

TEST(AssetKinds, Parse) {
    // Surrounding spaces and letter case do not matter, but an empty or unknown word gives no
    // kind.
    EXPECT_EQ(parse_asset_kind(" Font "), AssetKind::Font);
    EXPECT_EQ(parse_asset_kind("SVG"), AssetKind::Svg);
    EXPECT_FALSE(parse_asset_kind("").has_value());
    EXPECT_FALSE(parse_asset_kind("unknown").has_value());
    EXPECT_EQ(unknown_asset_kind_error("picture").message,
              "unknown asset kind: picture (expected css|font|image|pdf|svg|other)");
}

TEST(AssetLoader, NamesAndFontExtension) {
    // A path ending in a slash has no last part, so the fallback name is used. A query string
    // stays in the name, backslashes separate parts too, and a name given by the caller wins even
    // when it is empty.
    EXPECT_EQ(derive_asset_name("https://h/a/", std::nullopt), "remote_asset");
    EXPECT_EQ(derive_asset_name("https://h/a/b.png?x=1", std::nullopt), "b.png?x=1");
    EXPECT_EQ(derive_asset_name("dir\\x.css", std::nullopt), "x.css");
    EXPECT_EQ(derive_asset_name("dir/x.css", std::string("")), "");
    EXPECT_EQ(derive_asset_name("..", std::nullopt), "..");
    EXPECT_FALSE(check_font_extension("fonts/Inter.WOFF2", AssetKind::Font, false).ok());
    EXPECT_EQ(check_font_extension("fonts/Inter.WOFF2", AssetKind::Font, false).error().message,
              "unsupported font format (expected .ttf or .otf)");
    // The same file passes once the third argument is true.
    EXPECT_TRUE(check_font_extension("fonts/Inter.WOFF2", AssetKind::Font, true).ok());
    EXPECT_TRUE(check_font_extension("C:/fonts/face.TTC", AssetKind::Font, false).ok());
    // A name that is nothing but ".ttf" does not count as having an extension, so it is refused.
    EXPECT_FALSE(check_font_extension("fonts/.ttf", AssetKind::Font, false).ok());
    EXPECT_TRUE(check_font_extension("x.woff", AssetKind::Css, false).ok());
}

// A PDF file as the reader's own writer makes it: a catalog, a page tree of `pages` pages, and with `encrypted`
// an Encrypt dictionary in the trailer.
std::string written_pdf(std::int64_t pages, bool encrypted) {
    namespace pr = pdf_reader;
    pr::PdfDocument doc;
    doc.version = "1.4";
    pr::PdfDictionary catalog;
    catalog.set_name("Type", "Catalog");
    // Object numbers are assumed here: the catalog is added first and becomes 1, the page tree
    // second and becomes 2. The trailer's Root reference relies on the same order, so nothing may
    // be added before these two.
    catalog.set_reference("Pages", 2);
    doc.add_dictionary(catalog);
    // An empty dictionary reserves the number, because each page must name its parent before the
    // list of pages is complete. The finished tree replaces it further down under the same number.
    const std::uint32_t pages_id = doc.add_dictionary({});
    pr::PdfArray kids;
    for (std::int64_t i = 0; i < pages; ++i) {
        pr::PdfDictionary page;
        page.set_name("Type", "Page");
        page.set_reference("Parent", pages_id);
        page.set("MediaBox", pr::PdfObject(pr::PdfArray{pr::PdfObject::integer(0), pr::PdfObject::integer(0),
                                                        pr::PdfObject::integer(612), pr::PdfObject::integer(792)}));
        kids.push_back(pr::PdfObject::reference(doc.add_dictionary(page)));
    }
    pr::PdfDictionary tree;
    tree.set_name("Type", "Pages");
    tree.set_kids(std::move(kids));
    tree.set_count(pages);
    doc.objects[{pages_id, 0}] = pr::PdfObject(std::move(tree));
    doc.trailer.set_reference("Root", 1);
    if (encrypted) {
        // Nothing in the file is really encrypted; the presence of this dictionary in the trailer
        // is enough for the case being tested.
        pr::PdfDictionary encrypt;
        encrypt.set_name("Filter", "Standard");
        doc.trailer.set_dictionary("Encrypt", std::move(encrypt));
    }
    auto bytes = doc.serialize();
    // EXPECT is used because ASSERT cannot return from a function that has a result. The next line
    // therefore handles failure itself and gives an empty string.
    EXPECT_TRUE(bytes.ok());
    return bytes.ok() ? std::string(bytes.value().begin(), bytes.value().end()) : std::string();
}

// The asset layer's checks with the PDF reader's facts, as the boundary passes them.
AssetContentChecks checks_with_pdf_reader() {
    AssetContentChecks checks = default_asset_content_checks();
    // Translates between two layers: the reader's facts are copied field by field into the asset
    // layer's type, and of its error only the message is kept. That text shows up in the
    // missing-header case below.
    checks.inspect_pdf = [](std::span<const std::uint8_t> bytes) -> core::Result<PdfAssetFacts> {
        auto facts = pdf_inspect::inspect_pdf_bytes(bytes);
        if (!facts.ok()) return core::Error::value(facts.error().message);
        return PdfAssetFacts{facts.value().pdf_version, facts.value().page_count, facts.value().encrypted};
    };
    return checks;
}

TEST(AssetLoader, LoadsAndChecks) {
    const auto checks = checks_with_pdf_reader();
    auto missing_font = load_asset("/nonexistent/Inter.WOFF2", AssetKind::Font, std::nullopt, false, false, checks);
    EXPECT_EQ(missing_font.error().message, "unsupported font format (expected .ttf or .otf)");  // before reading
    auto remote_off = load_asset("https://h/a/", AssetKind::Image, std::nullopt, false, false, checks);
    // The address alone is not enough to fetch; with the remote flag false the call fails without
    // needing a network.
    EXPECT_EQ(remote_off.error().message, "remote asset disabled (set remote=True to fetch)");
    auto upper_scheme = load_asset("HTTP://h/a.png", AssetKind::Image, std::nullopt, false, false, checks);
    EXPECT_EQ(upper_scheme.error().message, "No such file or directory");  // read as a local path

    auto bad_font = load_asset(write_temp("bad.ttf", "not a font"), AssetKind::Font, std::nullopt, false, false, checks);
    EXPECT_EQ(bad_font.error().message, "invalid font data (unable to parse)");
    const std::string font_path = write_temp("Good.TTF", tiny_font("Good-Regular"));
    auto font = load_asset(font_path, AssetKind::Font, std::nullopt, true, false, checks);
    // ASSERT rather than EXPECT, so that a failed load ends the test before value() is used on an
    // error.
    ASSERT_TRUE(font.ok()) << font.error().message;
    EXPECT_EQ(font.value().name, "Good.TTF");
    EXPECT_EQ(font.value().source, std::optional<std::string>(font_path));
    auto info = asset_info(font.value(), checks);
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info.value().font, std::optional<std::string>("Good-Regular"));
    EXPECT_EQ(info.value().kind, "font");
    // Reflects the fourth argument of the load above, the only one in this test that passes true
    // there.
    EXPECT_TRUE(info.value().trusted);

    auto not_pdf = load_asset(write_temp("x.pdf", "hello"), AssetKind::Pdf, std::nullopt, false, false, checks);
    EXPECT_EQ(not_pdf.error().message, "invalid pdf data: PDF parse error: missing PDF header");
    // Encryption is the trailer's Encrypt key; it is reported before the page count.
    for (std::int64_t pages : {1, 0}) {
        auto encrypted = load_asset(write_temp("e.pdf", written_pdf(pages, true)), AssetKind::Pdf, std::nullopt, false,
                                    false, checks);
        EXPECT_EQ(encrypted.error().message, "encrypted pdf assets are not supported");
    }
    auto no_pages = load_asset(write_temp("n.pdf", written_pdf(0, false)), AssetKind::Pdf, std::nullopt, false, false,
                               checks);
    EXPECT_EQ(no_pages.error().message, "invalid pdf data: pdf has no pages");
    auto pdf = load_asset(write_temp("p.pdf", written_pdf(3, false)), AssetKind::Pdf, std::nullopt, false, false, checks);
    ASSERT_TRUE(pdf.ok()) << pdf.error().message;
    auto pdf_info = asset_info(pdf.value(), checks);
    ASSERT_TRUE(pdf_info.ok());
    // The version comes from doc.version in written_pdf and the count from its three page objects,
    // so both have passed through the writer, the file and the hook.
    EXPECT_EQ(pdf_info.value().pdf->pdf_version, "1.4");
    EXPECT_EQ(pdf_info.value().pdf->page_count, 3u);
    // Without a PDF reader nothing can vouch for a PDF asset.
    auto unchecked = load_asset(write_temp("p.pdf", written_pdf(1, false)), AssetKind::Pdf, std::nullopt, false, false,
                                default_asset_content_checks());
    EXPECT_EQ(unchecked.error().message, "invalid pdf data: no PDF reader");
}

TEST(AssetBundle, CssAndConcat) {
    AssetBundle bundle;
    auto css = [](std::string text) {
        Asset a;
        a.kind = AssetKind::Css;
        a.bytes.assign(text.begin(), text.end());
        return a;
    };
    bundle.add(css(""));
    bundle.add(css("a{}"));
    Asset image;
    image.kind = AssetKind::Image;
    bundle.add(image);
    bundle.add(css("b{}\xFF"));
    // The empty sheet and the image leave no blank line behind; only the two sheets with text are
    // joined. The byte 0xFF is not valid UTF-8 and comes out as U+FFFD, written here as EF BF BD.
    EXPECT_EQ(bundle.css(), "a{}\n\nb{}\xEF\xBF\xBD");
    const std::string texts[] = {"a", "", "b"};
    // The same joining rule on plain strings: the empty middle entry adds no second separator.
    EXPECT_EQ(concat_css(texts), "a\n\nb");
    EXPECT_EQ(concat_css({}), "");
}

TEST(FontSummary, FileNames) {
    auto summary = summarize_registered_font({"Inter", "C:\\Fonts\\Inter-Regular.ttf", RegisteredFontSourceKind::File, true});
    EXPECT_EQ(summary.file_name, std::optional<std::string>("Inter-Regular.ttf"));
    EXPECT_TRUE(summary.is_cff);
    EXPECT_FALSE(summarize_registered_font({"x", "", RegisteredFontSourceKind::Bytes, false}).file_name.has_value());
    // The result is the whole path without its leading space, not the ".." after the slash.
    EXPECT_EQ(summarize_registered_font({"x", " a/..", RegisteredFontSourceKind::Bytes, false}).file_name,
              std::optional<std::string>("a/.."));
    // The lookup is passed in as a function; when it finds no record, there is no description
    // either.
    auto none = describe_registered_font([](std::string_view) { return std::optional<RegisteredFontRecordView>(); }, "x");
    EXPECT_FALSE(none.has_value());
    EXPECT_EQ(registered_font_source_kind_name(RegisteredFontSourceKind::Bundle), "bundle");
}

TEST(SvgStyle, InitialValue) {
    const auto style = xml::SvgStyle::initial();
    ASSERT_TRUE(style.fill.color.has_value());
    // Adding the three components tests for black in one comparison, given that none is negative.
    EXPECT_EQ(style.fill.color->r + style.fill.color->g + style.fill.color->b, 0.0f);
    EXPECT_FALSE(style.stroke.paints());
    EXPECT_EQ(style.font_family, "Helvetica");
    EXPECT_EQ(style.font_size, 16.0f);
    EXPECT_EQ(style.font_weight, 400);
    EXPECT_EQ(style.text_anchor, xml::TextAnchor::Start);
    EXPECT_EQ(style.miter_limit, 4.0f);
    EXPECT_TRUE(style.font_synthesis_weight);
}

TEST(BatchWithCss, StopsAtFirstErrorAndKeepsOrder) {
    using Steps = BatchWithCssSteps<std::string, std::string, core::Error>;
    Steps steps;
    // The index is built into the styles so that the final output shows which position each
    // document was prepared with.
    steps.prepare_styles = [](const std::string& css, std::uint64_t i) -> core::Result<std::string> {
        return css + "#" + std::to_string(i);
    };
    steps.run_pipeline = [](std::uint64_t, const std::string& html, const std::string& styles) -> core::Result<std::string> {
        if (html == "bad") return core::Error::value("does not fit");
        return html + "/" + styles;
    };
    // Gets all the documents in one call, after the earlier steps, and joins them with semicolons
    // so that their order is visible.
    steps.write_pdf = [](std::vector<std::string>& docs) -> core::Result<std::vector<std::uint8_t>> {
        if (docs.empty()) return core::Error::value("no documents provided to merge");
        std::string all;
        for (const auto& d : docs) all += d + ";";
        return std::vector<std::uint8_t>(all.begin(), all.end());
    };
    auto ok = render_batch_with_css<std::string, std::string, core::Error>({{"a", "x"}, {"b", "y"}}, steps);
    ASSERT_TRUE(ok.ok());
    // The first job turns "x" into "x#0" and then "a/x#0"; the second gives "b/y#1", and the
    // writer adds the semicolons.
    EXPECT_EQ(std::string(ok.value().begin(), ok.value().end()), "a/x#0;b/y#1;");
    // The first job is fine and the second fails in run_pipeline, so the result is that error and
    // not a file with only the first document.
    auto bad = render_batch_with_css<std::string, std::string, core::Error>({{"a", "x"}, {"bad", "y"}}, steps);
    EXPECT_EQ(bad.error().message, "does not fit");
    auto empty = render_batch_with_css<std::string, std::string, core::Error>({}, steps);
    // This is the message write_pdf gives for an empty list, so a batch without jobs ends in an
    // error rather than an empty file.
    EXPECT_EQ(empty.error().message, "no documents provided to merge");
}

}  // namespace
}  // namespace quirewell::assets
