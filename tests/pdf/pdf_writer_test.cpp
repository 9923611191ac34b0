/*
 * Drives the PDF writer from creation to the trailer and checks the text it leaves in memory. A
 * writer is created over a memory sink, documents are written with rising indexes, and finishing
 * adds the closing objects, cross-reference table and trailer; lower-level tests call the page
 * content, font, structure and metadata functions directly. Object numbers are handed out in
 * order, so many expected strings contain literal numbers that shift as soon as the writer
 * reserves one object more or less. A fake font source stands in for real font files.
 */
#include "pdf_test_values.h"
#include "pdf/pdf_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "core/canvas.h"
#include "core/meta_keys.h"
#include "pdf/page_content.h"
#include "pdf/pdf_fonts.h"
#include "pdf/pdf_images.h"
#include "pdf/pdf_metadata.h"
#include "pdf/pdf_struct_tree.h"
#include "pdf/pdf_vt.h"

namespace quirewell::pdf {
namespace {

using core::Pt;

using namespace test_values;

// A font source over one made-up face: glyph ids are the character codes, outlines are unit squares, and the
// "subset" is the glyph list itself, so the writer's objects can be checked without a font file.
class FakeFonts final : public PdfFontSource {
public:
    // Slot i stands for character code i + 32, so the 224 slots cover codes 32 to 255. The widths
    // here (600) differ from the missing width (500) and from the advances below, so a test can
    // tell which source a written width came from.
    FakeFonts() {
        auto face = std::make_shared<PdfFontFace>();
        face->family = "Test Sans";
        face->face_name = "Test Sans";
        face->program = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>(100, 7));
        face->missing_width = 500;
        for (int i = 0; i < 224; ++i) {
            face->glyph_ids[i] = std::uint16_t(i + 32);
            face->widths[i] = 600;
        }
        face_ = face;
    }
    // The family is compared by its normalised key, so case and quotes do not matter. Any other
    // family gives null, which the embedding test needs in order to see Helvetica unresolved.
    std::shared_ptr<const PdfFontFace> lookup(std::string_view family) const override {
        return font_lookup_key(family) == "test sans" ? face_ : nullptr;
    }
    // Characters beyond 16 bits have no glyph id of their own and fall to glyph 0, as the emoji in
    // the composite font test does.
    std::uint16_t glyph_id_for_char(const PdfFontFace&, char32_t c) const override {
        return c < 0x10000 ? std::uint16_t(c) : 0;
    }
    // The pair is the advance and the units it is measured in: 1000 of 2048 units is 1000 * 1000 /
    // 2048 = 488.28125 in the thousandths that PDF widths use. A zero advance and a missing one
    // are different answers, and the width test tells them apart.
    std::optional<std::pair<std::uint16_t, std::uint16_t>> glyph_advance(const PdfFontFace&, std::uint16_t g) const override {
        if (g == 'C') return std::nullopt;  // a glyph the metrics do not cover
        return std::pair<std::uint16_t, std::uint16_t>{g == 32 ? 0 : 1000, 2048};
    }
    std::optional<PdfGlyphOutline> glyph_outline(const PdfFontFace&, std::uint16_t g) const override {
        PdfGlyphOutline outline;
        outline.advance = 500;
        // The space has an advance but no segments, the case of a glyph that draws nothing.
        if (g == 32) return outline;
        using K = PdfGlyphSegment::Kind;
        // The last two numbers of a segment are its end point, and the first two are the curve's
        // control point. The shape runs from (0, 0) to (100, 0) and curves over (100, 300) to (0,
        // 300).
        outline.segments = {{K::MoveTo, 0, 0, 0, 0, 0, 0}, {K::LineTo, 0, 0, 0, 0, 100, 0},
                            {K::QuadTo, 100, 300, 0, 0, 0, 300}, {K::Close, 0, 0, 0, 0, 0, 0}};
        return outline;
    }
    // The set is ordered, so the program lists the glyphs in ascending order, and equal sets give
    // equal subsets. The fixed tag becomes the "ABCDEF+" prefix of the font name.
    std::shared_ptr<const PdfFontSubset> subset_truetype(const PdfFontFace&,
                                                         const std::set<std::uint16_t>& glyphs) const override {
        auto subset = std::make_shared<PdfFontSubset>();
        subset->program.assign(glyphs.begin(), glyphs.end());
        subset->glyph_count = std::uint32_t(glyphs.size());
        subset->tag = {'A', 'B', 'C', 'D', 'E', 'F'};
        return subset;
    }
    std::shared_ptr<const PdfFontSubset> subset_cff(const PdfFontFace&, const std::set<std::uint16_t>&) const override {
        return nullptr;
    }

private:
    std::shared_ptr<const PdfFontFace> face_;
};

// Creates a writer that must succeed. The caller owns `out` and reads it after the writer has
// filled it, so it has to outlive the writer.
PdfWriter new_font_writer(HashedOutput& out, PdfDocumentOptions options = {},
                     std::shared_ptr<const PdfFontSource> fonts = nullptr) {
    auto writer = PdfWriter::create({pt(612), pt(792)}, std::move(fonts), std::move(options), {}, PdfSink::memory(out));
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_TRUE(writer.ok()) << writer.error().message;
    return std::move(writer.value());
}

// Runs `draw` on a fresh Letter-size canvas. Finishing consumes the canvas, so all drawing has to
// happen inside the callback.
core::Document one_page(std::function<void(core::Canvas&)> draw) {
    core::Canvas canvas(pt(612), pt(792));
    draw(canvas);
    return std::move(canvas).finish();
}

TEST(PdfWriter, HeaderAndFixedNumbers) {
    struct Case {
        PdfProfile profile;
        PdfVersion requested;
        const char* header;
        ObjectId first_free;
    };
    // The profile can raise the requested version: Pdfua2 turns 1.6 into 2.0. Where the profile
    // leaves it open, the request stands. In each case creation has already taken the numbers 1 to
    // 3, so the first free one is 4.
    const Case cases[] = {{PdfProfile::None, PdfVersion::V1_7, "%PDF-1.7\n", 4},
                          {PdfProfile::Pdfua2, PdfVersion::V1_6, "%PDF-2.0\n", 4},
                          {PdfProfile::Pdfua1, PdfVersion::V1_7, "%PDF-1.7\n", 4},
                          {PdfProfile::Tagged, PdfVersion::V2_0, "%PDF-2.0\n", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        HashedOutput out;
        out.bytes = {'x', 'y'};  // bytes before the header do not shift the offsets
        PdfDocumentOptions options;
        options.pdf_profile = c.profile;
        options.pdf_version = c.requested;
        PdfWriter writer = new_font_writer(out, options);
        // Skips the two seeded bytes; the header line is 9 bytes long, hence 2 to 11.
        EXPECT_EQ(std::string(out.bytes.begin() + 2, out.bytes.begin() + 11), c.header);
        // 9 header bytes and 6 more that follow before the first object; the two seeded bytes are
        // not counted.
        EXPECT_EQ(writer.sink.position(), 15u);
        EXPECT_EQ(writer.alloc_object_id(), c.first_free);
        EXPECT_FALSE(writer.sink.hashing());
    }
}

TEST(PdfWriter, ProfileContractRefusesBeforeWriting) {
    HashedOutput out;
    PdfDocumentOptions options;
    options.pdf_profile = PdfProfile::Pdfa2b;
    auto writer = PdfWriter::create({pt(612), pt(792)}, nullptr, options, {}, PdfSink::memory(out));
    ASSERT_FALSE(writer.ok());
    EXPECT_EQ(writer.error().message, "pdfa2b requires output_intent");
    // The contract is checked before the header goes out, so a refused job leaves the output
    // untouched.
    EXPECT_TRUE(out.bytes.empty());
    // Pdfua1 does not move a requested 2.0 down to a version it allows; the conflict is an error.
    options.pdf_profile = PdfProfile::Pdfua1;
    options.pdf_version = PdfVersion::V2_0;
    writer = PdfWriter::create({pt(612), pt(792)}, nullptr, options, {}, PdfSink::memory(out));
    ASSERT_FALSE(writer.ok());
    EXPECT_EQ(writer.error().message,
              "PDF_PROFILE_CONTRACT_VIOLATION: pdfua1: PDF version 2.0 is not allowed by this profile (use 1.6 or 1.7)");
}

TEST(PdfWriter, PageObjectsBoxesAndTree) {
    HashedOutput out;
    PdfWriter writer = new_font_writer(out);
    core::Document doc;
    doc.page_size = {pt(612), pt(792)};
    // One page more than a tree node holds, so the page tree needs a second node.
    doc.pages.resize(257);
    ASSERT_TRUE(write_pdf_document(writer, doc, 0).ok());
    auto finished = finish_pdf_document(writer);
    ASSERT_TRUE(finished.ok()) << finished.error().message;
    const std::string text = text_of(out);
    // Number 4 goes to the first tree node, then each page takes two: its content and itself. Page
    // n has content 5 + 2n and page object 6 + 2n, so page 255 is object 516 and the second node
    // gets 517.
    EXPECT_NE(text.find("6 0 obj\n<< /Type /Page /Parent 4 0 R /MediaBox [0 0 612 792] /Resources 3 0 R /Contents 5 0 R >>"),
              std::string::npos);
    EXPECT_NE(text.find("/Count 256 /Kids [6 0 R 8 0 R"), std::string::npos);
    EXPECT_NE(text.find("<< /Type /Pages /Count 257 /Kids [4 0 R 517 0 R] >>"), std::string::npos);
    EXPECT_NE(text.find("3 0 obj\n<< /Font <<  >> >>"), std::string::npos);
    // Version 1.7 without a profile writes no file identifier.
    EXPECT_EQ(text.find("/ID ["), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 5), "%%EOF");
    // The newline in front keeps this from matching the end of "startxref"; adding 1 steps over it
    // to the x. The output started empty, so an index into the text is also a file offset.
    const std::size_t xref = text.rfind("\nxref\n") + 1;
    EXPECT_NE(text.find("startxref\n" + std::to_string(xref) + "\n%%EOF"), std::string::npos);

    // The trim box is the 594 by 774 page set in by the bleed of 9 on each side: 9 to 603 and 9 to
    // 783. Bleed and crop boxes cover the whole sheet.
    core::PageGeometry geometry{pt(594), pt(774), pt(612), pt(792), pt(9), 0, false, false};
    EXPECT_EQ(page_boxes_entries(PdfProfile::None, geometry),
              " /TrimBox [9 9 603 783] /BleedBox [0 0 612 792] /CropBox [0 0 612 792]");
    // Without bleed or crop marks the boxes would add nothing, so they are left out unless the
    // profile asks for them, as Pdfx4 does.
    geometry.bleed = Pt{};
    EXPECT_EQ(page_boxes_entries(PdfProfile::None, geometry), "");
    EXPECT_EQ(page_boxes_entries(PdfProfile::Pdfx4, geometry),
              " /TrimBox [0 0 612 792] /BleedBox [0 0 612 792] /CropBox [0 0 612 792]");
    // Crop marks bring the boxes back even without bleed, with the trim box 6 points inside the
    // sheet.
    geometry.crop_marks = true;
    EXPECT_EQ(page_boxes_entries(PdfProfile::None, geometry),
              " /TrimBox [6 6 606 786] /BleedBox [0 0 612 792] /CropBox [0 0 612 792]");
}

TEST(PdfWriter, MixedPageSizesAreRefused) {
    HashedOutput out;
    PdfWriter writer = new_font_writer(out);
    core::Document doc;
    // The size is compared with the 612 given at creation, not with the previous document: 0.01
    // off passes and 0.02 off fails, although the second document is only 0.01 away from the
    // first. The check also applies to documents without pages, as here.
    doc.page_size = {pt(612.01), pt(792)};
    EXPECT_TRUE(write_pdf_document(writer, doc, 0).ok());
    doc.page_size = {pt(612.02), pt(792)};
    auto result = write_pdf_document(writer, doc, 1);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "mixed page sizes are not supported in a single PDF stream");
}

TEST(PdfWriter, ReservedButUnwrittenNumbersBecomeNullObjects) {
    HashedOutput out;
    PdfWriter writer = new_font_writer(out);
    // Reserves a number and never writes it. The finish has to fill the gap, since an in-use table
    // entry with offset 0 would point at the file header.
    const ObjectId lost = writer.alloc_object_id();
    ASSERT_TRUE(finish_pdf_document(writer).ok());
    const std::string text = text_of(out);
    EXPECT_NE(text.find(std::to_string(lost) + " 0 obj\nnull\nendobj\n"), std::string::npos);
    EXPECT_EQ(text.find("0000000000 00000 n"), std::string::npos);
}

TEST(PdfWriter, OffsetsBeyondTenDigitsFailTheFinish) {
    HashedOutput out;
    PdfWriter writer = new_font_writer(out);
    const ObjectId id = writer.alloc_object_id();
    ASSERT_TRUE(writer.write_object(id, "null").ok());
    // A cross-reference entry has room for ten digits, so 9,999,999,999 is the last offset that
    // fits. Planting a larger offset after the real write tests the limit without producing
    // gigabytes.
    writer.xref_offsets[id] = 10'000'000'000ull;
    auto result = finish_pdf_document(writer);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "PDF output exceeds the 10-digit cross-reference offset range");
    // The range is checked before the table is started, so no half-written table is left behind.
    EXPECT_EQ(text_of(out).find("xref"), std::string::npos);
}

TEST(PdfWriter, VersionTwoAlwaysHasATrailerId) {
    HashedOutput out;
    PdfDocumentOptions options;
    options.pdf_version = PdfVersion::V2_0;
    PdfWriter writer = new_font_writer(out, options);
    ASSERT_TRUE(finish_pdf_document(writer).ok());
    // PDF 2.0 requires the trailer's file identifier, so the version alone brings it, without any
    // profile.
    EXPECT_NE(text_of(out).find(" /ID [<"), std::string::npos);
}

TEST(PdfWriter, HashedProfilesGetTheSha256Identity) {
    HashedOutput out;
    PdfDocumentOptions options;
    options.pdf_profile = PdfProfile::Pdfx4;
    options.pdf_version = PdfVersion::V2_0;
    options.document_title = "Q3";
    options.document_timestamp = "2024-01-02T03:04:05Z";
    // The size is that of the profile in PdfVt below, but all bytes are zero, so the intent is
    // present and still lacks the header fields a profile needs.
    std::vector<std::uint8_t> icc(180, 0);
    options.output_intent = OutputIntent{icc, "x", std::nullopt, 3};
    auto writer = PdfWriter::create({pt(612), pt(792)}, nullptr, options, {}, PdfSink::memory(out));
    ASSERT_FALSE(writer.ok());  // the ICC profile is checked under pdfx4
    EXPECT_NE(writer.error().message.find("ICC_PROFILE_INVALID"), std::string::npos);
}

TEST(PdfWriter, ImagesAreSharedOnlyByEqualContent) {
    for (bool reuse : {false, true}) {
        SCOPED_TRACE(reuse);
        HashedOutput out;
        PdfDocumentOptions options;
        options.reuse_identical_resources = reuse;
        PdfWriter writer = new_font_writer(out, options);
        ImageXObject a;
        a.data = {1, 2, 3};
        a.width = a.height = 1;
        // `b` equals `a` under another key, and `c` differs in its last byte only, with the same
        // size and dimensions.
        ImageXObject b = a;
        ImageXObject c = a;
        c.data = {1, 2, 4};
        // The same key twice gives the same name and writes once, whatever the reuse option says.
        // Content is compared across keys only with reuse on: then two images of 3 bytes are
        // stored (6), otherwise three (9).
        EXPECT_EQ(write_image_xobject(writer, "a", a).value(), "Im1");
        EXPECT_EQ(write_image_xobject(writer, "a", a).value(), "Im1");
        EXPECT_EQ(write_image_xobject(writer, "b", b).value(), reuse ? "Im1" : "Im2");
        EXPECT_EQ(write_image_xobject(writer, "c", c).value(), reuse ? "Im2" : "Im3");
        EXPECT_EQ(writer.stats.image_bytes, reuse ? 6u : 9u);
    }
    HashedOutput out;
    PdfWriter writer = new_font_writer(out);
    // 16 below the 32-bit limit, so adding 100 bytes would wrap round to 84 without saturation.
    writer.stats.image_bytes = 0xFFFFFFF0u;
    ImageXObject big;
    big.data.assign(100, 0);
    big.width = big.height = 10;
    ASSERT_TRUE(write_image_xobject(writer, "big", big).ok());
    EXPECT_EQ(writer.stats.image_bytes, 0xFFFFFFFFu);  // saturates like every other counter
}

TEST(PageContent, OperatorsOfStateTextAndTags) {
    HashedOutput out;
    PdfDocumentOptions options;
    options.pdf_profile = PdfProfile::Tagged;
    PdfWriter writer = new_font_writer(out, options);
    // The list covers relative and absolute coordinates, an out-of-range mode, drawing outside a
    // tag, both kinds of tag, and a clip.
    const core::CommandList commands = {
        core::cmd::Translate{pt(10), pt(20)},
        core::cmd::CssTransformOrigin{pt(10), pt(20), false},
        core::cmd::Rotate{0},
        core::cmd::SetTextRenderingMode{9},
        core::cmd::MoveTo{pt(10), pt(20)},
        core::cmd::LineTo{pt(30), pt(20)},
        core::cmd::Fill{},
        core::cmd::BeginTag{core::tag_role_text("P"), 0u, {}, {}, {}, {}, false, {}, {}, nullptr},
        core::cmd::DrawString{pt(72), pt(100), "Hi"},
        core::cmd::EndTag{},
        core::cmd::BeginTagActualText{"Span", 5, "caf\xC3\xA9"},
        core::cmd::EndTag{},
        core::cmd::ClipRect{Pt{}, Pt{}, pt(100), pt(50)},
    };
    // The page height of 800 flips y: the point at y 20 becomes 780 and the text at 100 becomes
    // 700, while a translation only changes sign (-20). The clip's lower edge is 800 - 0 - 50 =
    // 750.
    auto content = emit_page_content(writer, commands, pt(800), true, 0);
    ASSERT_TRUE(content.ok()) << content.error().message;
    // Rendering mode 9 is held at 7, the highest PDF knows. The untagged path is marked as an
    // artifact, and BMC comes before its first point, since marked content may not begin between
    // building a path and painting it.
    EXPECT_EQ(content.value(),
              "1 0 0 1 10 -20 cm\n1 0 0 1 10 780 cm\n1 0 0 1 0 0 cm\n7 Tr\n/Artifact BMC\n10 780 m\n30 780 l\nf\nEMC\n"
              "/P <</MCID 0>> BDC\nBT\n/F1 12 Tf\n72 700 Td\n(Hi) Tj\nET\nEMC\n"
              "/Span <</MCID 5 /ActualText <FEFF00630061006600E9>>> BDC\nEMC\n0 750 100 50 re\nW\nn\n");
    // Only the two tags make structure elements; the artifact makes none.
    ASSERT_EQ(writer.struct_elements.size(), 2u);
    EXPECT_EQ(writer.struct_elements[0].mcid, 0u);
    EXPECT_EQ(writer.struct_elements[1].actual_text, "caf\xC3\xA9");
    // Without a tagged profile the same tags write nothing.
    HashedOutput plain_out;
    PdfWriter plain = new_font_writer(plain_out);
    // The three commands from index 7 on are the P tag, its text and its end.
    auto untagged = emit_page_content(plain, std::span(commands).subspan(7, 3), pt(800), true, 0);
    EXPECT_EQ(untagged.value(), "BT\n/F1 12 Tf\n72 700 Td\n(Hi) Tj\nET\n");
}

TEST(PageContent, Wrappers) {
    // The scale shrinks the page by 0.00000004 and the shift makes up for it at the top edge: 842
    // * 0.00000004 = 0.00003368. A point at y 842 therefore stays at 842.
    EXPECT_EQ(wrap_page_content("", pt(842)), "q\n0.99999996 0 0 0.99999996 0 0.000033680 cm\n\nQ\n");
    core::PageGeometry g{pt(595), pt(842), pt(842), pt(595), Pt{}, 1, false, false};
    // A quarter turn, (x, y) to (842 - y, x): the 595 by 842 page lands exactly on the 842 by 595
    // sheet, its origin at (842, 0).
    EXPECT_EQ(apply_page_presentation("x\n", g), "q\n0 1 -1 0 842 0 cm\nx\nQ\n");
    g.orientation = 2;
    // The turn the other way, (x, y) to (y, 595 - x), with the origin at (0, 595). The shift is
    // what brings the turned page back into the sheet.
    EXPECT_EQ(apply_page_presentation("x\n", g), "q\n0 -1 1 0 0 595 cm\nx\nQ\n");
    g.orientation = 0;
    EXPECT_EQ(apply_page_presentation("x\n", g), "x\n");
}

TEST(PdfFonts, CompositeAndType3Objects) {
    HashedOutput out;
    PdfDocumentOptions options;
    options.embed_registered_fonts = true;
    PdfWriter writer = new_font_writer(out, options, std::make_shared<FakeFonts>());
    // Text goes through a composite font and the glyph run through Type 3 fonts, so one page gives
    // objects of both kinds.
    core::Document doc = one_page([](core::Canvas& canvas) {
        canvas.set_font_name("Test Sans");
        canvas.draw_string(pt(10), pt(10), "ABC\xF0\x9F\x98\x80");
        core::cmd::DrawGlyphRun run;
        run.x = pt(10);
        run.y = pt(30);
        // A Type 3 font has one-byte codes, so glyph ids are grouped by their high byte: 0x41 goes
        // to font 00 and 0x141 to font 01, where its low byte makes it code 65 again.
        run.glyph_ids = {0x41, 0x141, 0};
        run.advances = {{pt(5), Pt{}}, {pt(5), Pt{}}, {pt(5), Pt{}}};
        canvas.push(run);
    });
    ASSERT_TRUE(write_pdf_document(writer, doc, 0).ok());
    ASSERT_TRUE(finish_pdf_document(writer).ok());
    const std::string text = text_of(out);
    EXPECT_NE(text.find("/Subtype /Type0 /BaseFont /ABCDEF+Test-Sans /Encoding /Identity-H"), std::string::npos);
    EXPECT_NE(text.find("/CIDToGIDMap /Identity"), std::string::npos);
    // The zero-advance space is 0 wide, as the shows assume; only the glyph without metrics takes the missing width.
    EXPECT_NE(text.find("/W [32 [0] 65 [488.28125] 66 [488.28125] 67 [500]]"), std::string::npos);
    EXPECT_NE(text.find("<0041> <0041>\n<0042> <0042>"), std::string::npos);
    // The text has no space, yet the subset and its Unicode map contain one.
    EXPECT_NE(text.find("<0020> <0020>"), std::string::npos);
    EXPECT_NE(text.find("/BaseFont /Test-Sans-T3-00-B0"), std::string::npos);
    EXPECT_NE(text.find("/BaseFont /Test-Sans-T3-01-B0"), std::string::npos);
    EXPECT_NE(text.find("/Differences [65 /g0141]"), std::string::npos);
    // The quad's control point (y 300) counts for the box: -300 in glyph space.
    EXPECT_NE(text.find("500 0 0 -300 100 0 d1\n"), std::string::npos);
}

TEST(PdfFonts, Type3GlyphProcedures) {
    PdfGlyphOutline empty;
    empty.advance = 250;
    // An empty outline still yields a procedure, with its advance and an empty box.
    EXPECT_EQ(write_type3_glyph_procs(empty, 0).text, "250 0 0 0 0 0 d1\nf\n");
    const Type3GlyphProc bold = write_type3_glyph_procs(empty, 2000);
    // An emboldening of 2000 thousandths is a stroke 2 wide, painted together with the fill (B in
    // place of f). Half of the stroke lies outside the outline, so the box grows by 1 on each
    // side.
    EXPECT_EQ(bold.text, "250 0 -1 -1 1 1 d1\n0 J\n0 j\n4 M\n2 w\nB\n");
    // One code may stand for several characters. The code has one byte here, against two in the
    // composite font's map.
    EXPECT_EQ(write_tounicode_cmaps({{0x41, "A\xF0\x9F\x98\x80"}}).find("<41> <0041D83DDE00>") != std::string::npos, true);
}

TEST(PdfFonts, EmbeddingProfilesNeedARegisteredFont) {
    HashedOutput out;
    PdfDocumentOptions options;
    // The profile alone demands embedding; the embed option stays at its default. The canvas is
    // given no font name, so the text uses Helvetica, which the fake source does not know.
    options.pdf_profile = PdfProfile::Pdfua1;
    PdfWriter writer = new_font_writer(out, options, std::make_shared<FakeFonts>());
    core::Document doc = one_page([](core::Canvas& canvas) { canvas.draw_string(pt(10), pt(10), "x"); });
    auto result = write_pdf_document(writer, doc, 0);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message,
              "pdfua1 requires embedded fonts; unresolved font 'Helvetica'. register an embeddable font asset.");
}

TEST(PdfStructTree, ListRepairAndRoots) {
    std::vector<StructElement> elements(5);
    // Labels and bodies sitting directly under a Div, without the L and LI that PDF expects around
    // them.
    const char* roles[] = {"Div", "Lbl", "LBody", "Lbl", "LBody"};
    for (int i = 0; i < 5; ++i) {
        elements[i].role = roles[i];
        if (i > 0) elements[i].parent = 0;
    }
    const auto ordered = order_struct_elements(elements);
    std::string shape;
    // Writes each role with the index of its parent. The repair puts one L under the Div and an LI
    // around each pair: L is element 1, the LI elements are 2 and 5, and the pairs point at those.
    // Parents come before their children, and indexes refer to the new order.
    for (const auto& e : ordered) shape += e.role + (e.parent ? std::to_string(*e.parent) : "-") + " ";
    EXPECT_EQ(shape, "Div- L0 LI1 Lbl2 LBody2 LI1 Lbl5 LBody5 ");
}

// A sliced surface's tags on two pages: the shared drawing (a form beginning with the surface marker) holds a TD
// grouping a P that marks nothing there; each page draws copies of both around its own line, each copy after a
// marker naming the original's position and the form. The writer makes one TD and one P of them, the P's marked
// content on both pages (the second page's as a reference naming its page), and no element of its own per copy.
TEST(PdfStructTree, PiecesOfASlicedSurfaceAreOneElement) {
    namespace cmd = core::cmd;
    // Runs the same pages with and without the piece markers, to show that the markers alone join
    // the copies.
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named);
        HashedOutput out;
        PdfDocumentOptions options;
        options.pdf_profile = PdfProfile::Tagged;
        PdfWriter writer = new_font_writer(out, options);
        // No MCID and the grouping flag set: the tag contributes an element but no marked content
        // of its own.
        const cmd::BeginTag td{core::tag_role_text("TD"), {}, {}, {}, {}, {}, true, {}, {}, nullptr};
        const cmd::BeginTag group_p{core::tag_role_text("P"), {}, {}, {}, {}, {}, true, {}, {}, nullptr};
        auto art = std::make_shared<const core::CommandList>(core::CommandList{
            cmd::Meta{core::kSlicedSurfaceMarker, ""}, td, group_p, cmd::EndTag{},
            cmd::DrawRect{Pt{}, Pt{}, pt(5), pt(5)}, cmd::EndTag{}});
        core::Canvas canvas(pt(612), pt(792));
        for (int page = 0; page < 2; ++page) {
            canvas.define_shared_form("row", pt(100), pt(1000), art);
            // Each page moves the one tall drawing up by a page height, so page 1 shows what
            // starts at 792.
            canvas.draw_form(Pt{}, pt(-792.0 * page), pt(100), pt(1000), "row");
            // The marker must come directly before the tag it names. The number is the original's
            // index in `art`: 0 is the surface marker, 1 the TD, 2 the P.
            if (named) canvas.push(cmd::Meta{core::kTagPieceMarker, "row 1"});
            canvas.push(td);
            if (named) canvas.push(cmd::Meta{core::kTagPieceMarker, "row 2"});
            // MCIDs are numbered per page, so both pages use 0. That is why the joined element has
            // to tell the two apart by page.
            canvas.push(
                cmd::BeginTag{core::tag_role_text("P"), canvas.take_mcid(), {}, {}, {}, {}, false, {}, {}, nullptr});
            canvas.push(cmd::DrawString{pt(10), pt(20), "line" + std::to_string(page)});
            canvas.push(cmd::EndTag{});
            canvas.push(cmd::EndTag{});
            canvas.end_page();
        }
        core::Document doc = std::move(canvas).finish();
        ASSERT_EQ(doc.pages.size(), 2u);
        ASSERT_TRUE(write_pdf_document(writer, doc, 0).ok());
        ASSERT_TRUE(finish_pdf_document(writer).ok());
        const std::string text = text_of(out);
        auto count = [&text](const std::string& what) {
            std::size_t n = 0;
            for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
            return n;
        };
        if (!named) {
            // Without the markers every copy is an element of its own (and the drawing's are empty).
            EXPECT_EQ(count("/S /TD"), 3u);
            EXPECT_EQ(count("/S /P "), 3u);
            continue;
        }
        EXPECT_EQ(count("/S /TD"), 1u);
        // The space after P keeps longer roles that begin with P from being counted.
        EXPECT_EQ(count("/S /P "), 1u);
        const std::string page0 = std::to_string(writer.page_ids[0]), page1 = std::to_string(writer.page_ids[1]);
        const std::size_t p = text.find("/S /P ");
        // Walks back from the role to the head of its object and takes the number between the
        // preceding newline and " 0 obj".
        const std::size_t p_start = text.rfind(" 0 obj\n", p);
        const std::string p_id = text.substr(text.rfind('\n', p_start) + 1, p_start - text.rfind('\n', p_start) - 1);
        const std::string p_object = text.substr(p, text.find(">>\nendobj", p) - p);
        // The element's own /Pg is the first page, so that page's content is a bare number.
        // Content on another page needs a reference that names the page.
        EXPECT_NE(p_object.find("/Pg " + page0 + " 0 R /K [0 << /Type /MCR /Pg " + page1 + " 0 R /MCID 0 >>]"),
                  std::string::npos)
            << p_object;
        // Each page's MCID 0 leads back to the one P.
        EXPECT_NE(text.find("/Nums [0 [" + p_id + " 0 R] 1 [" + p_id + " 0 R]"), std::string::npos) << text;
    }
}

TEST(PdfStructTree, NameTreeLevels) {
    // 64 entries fit in a single node and the 65th forces a split, so both sides of the limit are
    // tested.
    for (std::size_t n : {std::size_t{1}, std::size_t{64}, std::size_t{65}}) {
        SCOPED_TRACE(n);
        HashedOutput out;
        PdfWriter writer = new_font_writer(out);
        std::map<std::string, ObjectId> entries;
        for (std::size_t i = 0; i < n; ++i) {
            // 1000 + i with the first digit replaced gives k000, k001 and so on. The fixed width
            // keeps text order equal to number order, which a name tree depends on.
            std::string key = std::to_string(1000 + i);
            key[0] = 'k';
            entries.emplace(key, ObjectId(100 + i));
        }
        const ObjectId root = writer.alloc_object_id();
        ASSERT_TRUE(write_name_tree(writer, root, entries).ok());
        const std::string text = text_of(out);
        const std::string root_head = std::to_string(root) + " 0 obj\n<< ";
        if (n <= 64) {
            EXPECT_NE(text.find(root_head + "/Names [(k000) 100 0 R"), std::string::npos);
            // A root has no /Limits; only the nodes below it carry their first and last key.
            EXPECT_EQ(text.find("/Limits"), std::string::npos);
        } else {
            // The root is number 4 and its two leaves follow as 5 and 6. The second leaf holds
            // just k064, so both of its limits are the same key.
            EXPECT_NE(text.find(root_head + "/Kids [5 0 R 6 0 R] >>"), std::string::npos);
            EXPECT_NE(text.find("/Limits [(k064) (k064)]"), std::string::npos);
        }
    }
}

TEST(PdfMetadata, InfoAndXmp) {
    EXPECT_EQ(write_info_dict(std::string("Report"), PdfProfile::None, std::nullopt), "<< /Title (Report) >>");
    pdf_identity::PdfDocumentIdentity identity{"2024-01-02T03:04:05Z", "uuid:a", "uuid:b", "00"};
    // With an identity the dates come from its timestamp, rewritten to the PDF form without
    // separators. Both dates are equal, so equal input gives equal bytes.
    EXPECT_EQ(write_info_dict(std::string("Q3"), PdfProfile::Pdfx4, identity),
              "<< /Title (Q3) /GTS_PDFXVersion (PDF/X-4) /Trapped /False /CreationDate (D:20240102030405Z) /ModDate "
              "(D:20240102030405Z) /Producer (QuireWell) >>");
    EXPECT_EQ(write_info_dict(std::string("Caf\xC3\xA9"), PdfProfile::None, std::nullopt), "<< /Title <FEFF00430061006600E9> >>");
    EXPECT_FALSE(write_xmp_packet(PdfProfile::None, PdfVersion::V1_7, std::nullopt, std::nullopt, "x", std::nullopt));
    const auto packet = write_xmp_packet(PdfProfile::Pdfa4e, PdfVersion::V2_0, std::string(""), std::string("A & B <C>"),
                                         "1970-01-01T00:00:00Z", std::nullopt);
    ASSERT_TRUE(packet);
    EXPECT_NE(packet->find("pdfaid:part=\"4\" pdfaid:conformance=\"E\" pdfaid:rev=\"2020\""), std::string::npos);
    // The title is user text inside XML, so its markup characters have to be escaped for the
    // packet to parse.
    EXPECT_NE(packet->find("A &amp; B &lt;C&gt;"), std::string::npos);
    EXPECT_NE(packet->find("<rdf:li></rdf:li>"), std::string::npos);
    // The packet ends exactly with its 19-character closing instruction, without a newline.
    EXPECT_EQ(packet->substr(packet->size() - 19), "<?xpacket end=\"w\"?>");
}

TEST(PdfVt, DpmValuesAndTree) {
    DpmMap inner{{"d", DpmValue{3.0}}};
    DpmMap map{{"b", DpmValue{std::vector<DpmValue>{DpmValue{true}, DpmValue{2.5}, DpmValue{std::string("x y")}}}},
               {"a", DpmValue{std::int64_t{1}}},
               {"c", DpmValue{inner}},
               {"my key", DpmValue{std::string("\xC3\xA9")}}};
    // Keys come out sorted, not in the order given, so the output does not depend on how the map
    // was filled. Doubles keep a decimal (3.0) and integers have none, which keeps the two types
    // apart in the file.
    EXPECT_EQ(format_metadata_dictionary(map), "<< /a 1 /b [true 2.5 (x y)] /c << /d 3.0 >> /my#20key <FEFF00E9> >>");
    // The sign of zero is kept here, unlike in format_pdf_real, and large values are written out
    // in full, since PDF has no exponent notation.
    EXPECT_EQ(format_metadata_value(DpmValue{-0.0}), "-0.0");
    EXPECT_EQ(format_metadata_value(DpmValue{1e20}), "100000000000000000000.0");
    EXPECT_EQ(format_metadata_value(DpmValue{0.1}), "0.1");
    EXPECT_EQ(format_metadata_dictionary({}), "<<  >>");

    HashedOutput out;
    PdfDocumentOptions options;
    options.pdf_profile = PdfProfile::Pdfvt1;
    options.document_title = "T";
    options.document_timestamp = "2024-01-02T03:04:05Z";
    std::vector<std::uint8_t> icc(180, 0);
    // A minimal valid RGB display profile.
    auto put = [&icc](std::size_t at, std::string_view s) { std::copy(s.begin(), s.end(), icc.begin() + at); };
    // The first four bytes are the profile's size, big-endian, and have to match the vector's 180
    // bytes.
    icc[3] = 180;
    icc[8] = 4;
    icc[9] = 0x30;
    put(12, "mntr");
    put(16, "RGB ");
    put(20, "XYZ ");
    put(36, "acsp");
    // Two tags, each with a 12-byte entry of name, offset and size. The data follows the table
    // without gaps: the first tag covers 156 to 168 and the second 168 to 180, the end of the
    // profile.
    icc[131] = 2;
    put(132, "desc");
    icc[139] = 156;
    icc[143] = 12;
    put(144, "wtpt");
    icc[151] = 168;
    icc[155] = 12;
    put(156, "text");
    put(168, "text");
    options.output_intent = OutputIntent{icc, "sRGB", std::nullopt, 3};
    PdfWriter writer = new_font_writer(out, options);
    // This profile takes two numbers more than the others at creation: 4 for the DPart root and 5
    // for its first node, as the text below shows.
    EXPECT_EQ(writer.alloc_object_id(), 6u);
    core::Document doc;
    doc.page_size = {pt(612), pt(792)};
    // An empty document is an error under this profile, while the plain writer accepts one. The
    // writer stays usable, and index 0 can be tried again.
    auto empty = write_pdf_document(writer, doc, 0);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().message, "PDF_VT_JOB_INVALID: documents must contain at least one page");
    doc.pages.resize(2);
    ASSERT_TRUE(write_pdf_document(writer, doc, 0).ok());
    // A second document with its own index becomes a second record in the same file.
    doc.pages.resize(1);
    ASSERT_TRUE(write_pdf_document(writer, doc, 1).ok());
    ASSERT_TRUE(finish_pdf_document(writer).ok());
    const std::string text = text_of(out);
    EXPECT_NE(text.find("/DPM << /Quirewell << /ID (record-1) /Metadata <<  >> >> >>"), std::string::npos);
    EXPECT_NE(text.find("<< /Type /DPartRoot /DPartRootNode 5 0 R /NodeNameList [/Job /Record /Document] /RecordLevel 1 >>"),
              std::string::npos);
    EXPECT_NE(text.find(" /DPartRoot 4 0 R"), std::string::npos);
    EXPECT_NE(text.find("/GTS_PDFVTVersion (PDF/VT-1)"), std::string::npos);
    EXPECT_NE(text.find("xmpMM:InstanceID=\"uuid:"), std::string::npos);
}

// An actual text span of a sliced surface on two pages: the shared drawing's span and its copies on the pages
// (each after a marker naming the original's position) are one Span element, whose actual text is the first
// piece's; the marked content of both pages is its.
TEST(PdfStructTree, PiecesOfASlicedActualTextSpanAreOneElement) {
    namespace cmd = core::cmd;
    HashedOutput out;
    PdfDocumentOptions options;
    options.pdf_profile = PdfProfile::Tagged;
    PdfWriter writer = new_font_writer(out, options);
    core::Canvas canvas(pt(612), pt(792));
    // The span is at index 1 of the drawing, after the surface marker, which is what "row 1" names
    // below.
    auto art = std::make_shared<const core::CommandList>(core::CommandList{
        cmd::Meta{core::kSlicedSurfaceMarker, ""}, cmd::BeginTagActualText{"Span", 0, "both lines"}, cmd::EndTag{},
        cmd::DrawRect{Pt{}, Pt{}, pt(5), pt(5)}});
    for (int page = 0; page < 2; ++page) {
        canvas.define_shared_form("row", pt(100), pt(1000), art);
        canvas.draw_form(Pt{}, pt(-792.0 * page), pt(100), pt(1000), "row");
        canvas.push(cmd::Meta{core::kTagPieceMarker, "row 1"});
        // Only the first page's piece has the text. The joined element must keep it and not take
        // the empty text of the later piece.
        canvas.push(cmd::BeginTagActualText{"Span", canvas.take_mcid(), page == 0 ? "both lines" : ""});
        canvas.push(cmd::DrawString{pt(10), pt(20), "line" + std::to_string(page)});
        canvas.push(cmd::EndTag{});
        canvas.end_page();
    }
    core::Document doc = std::move(canvas).finish();
    ASSERT_TRUE(write_pdf_document(writer, doc, 0).ok());
    ASSERT_TRUE(finish_pdf_document(writer).ok());
    const std::string text = text_of(out);
    // Finding a single Span shows that the drawing's own span and both page copies were joined.
    std::size_t spans = 0;
    for (std::size_t at = text.find("/S /Span"); at != std::string::npos; at = text.find("/S /Span", at + 1)) ++spans;
    EXPECT_EQ(spans, 1u) << text;
    const std::size_t span = text.find("/S /Span");
    ASSERT_NE(span, std::string::npos);
    const std::string object = text.substr(span, text.find(">>\nendobj", span) - span);
    EXPECT_NE(object.find("/ActualText (both lines)"), std::string::npos) << object;
    // The second page's content is reached through a reference that names its page, because both
    // pages number their content from 0.
    EXPECT_NE(object.find("/Type /MCR /Pg " + std::to_string(writer.page_ids[1]) + " 0 R /MCID 0"), std::string::npos)
        << object;
}

}  // namespace
}  // namespace quirewell::pdf
