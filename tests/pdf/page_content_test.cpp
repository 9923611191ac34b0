// Operator texts of the page content emitter, command family by command family, and the helpers behind them
// (shadings, ramps, content digests, image crops, shaped text).

#include "pdf_test_values.h"
#include "pdf/page_content.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "core/base64.h"
#include "core/canvas.h"
#include "image/png_writer.h"
#include "pdf/pdf_font_registry.h"
#include "pdf/pdf_images.h"
#include "pdf/pdf_shading.h"
#include "pdf/pdf_shaped_text.h"

namespace quirewell::pdf {
namespace {

using core::Pt;
namespace cmd = core::cmd;

using namespace test_values;

// Creates a writer without a font source, so text falls to a standard font. A failed creation is
// recorded as a test failure here. `out` receives the file and has to outlive the returned writer.
PdfWriter new_writer(HashedOutput& out, PdfDocumentOptions options = {}, PdfLogs logs = {}) {
    auto writer = PdfWriter::create({pt(612), pt(800)}, nullptr, std::move(options), std::move(logs), PdfSink::memory(out));
    EXPECT_TRUE(writer.ok()) << writer.error().message;
    return std::move(writer.value());
}

// Each call stands for one page. Calls on the same writer share its resources, which is how the
// tests check reuse across pages. The default height of 800 is the number to subtract from when
// checking y values: a point at y 20 comes out as 780. A failed emit is recorded and gives an
// empty string.
std::string emit(PdfWriter& writer, const core::CommandList& commands, double height = 800) {
    auto content = emit_page_content(writer, commands, pt(height), true, 0);
    EXPECT_TRUE(content.ok()) << content.error().message;
    return content.ok() ? content.value() : std::string();
}

// The search resumes one character after the start of the last match, so overlapping matches count
// too. The needles used here do not overlap themselves, so the result is the plain number of
// occurrences.
std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++n;
    return n;
}

// Keeps each diagnostic line so that a test can check both what was reported and that nothing was.
// Counts are dropped. `lines` is public because tests also clear it between two steps.
class RecordingLog final : public core::DiagnosticsSink {
public:
    // The view is copied into a string of its own, since the sink cannot rely on the caller's
    // buffer after the call.
    void write_line(std::string_view json) override { lines.emplace_back(json); }
    void add_count(std::string_view, std::uint64_t) override {}
    std::vector<std::string> lines;
};

const core::Color kRed{1, 0, 0};
const core::Color kBlue{0, 0, 1};

// The axis runs along y 0 from x 0 to 100. After the flip it lies at the page height, so for a
// height of 100 the coordinates are 0 100 100 100, and another height gives other coordinates.
core::Shading axial(std::vector<core::ShadingStop> stops) {
    return core::Shading{core::Shading::Axial{0, 0, 100, 0, std::move(stops)}};
}

// Pins the operator text of single commands on a writer without a profile. Commands come in
// top-down coordinates and PDF counts from the bottom, so most of the expected numbers show how y
// is turned over.
TEST(PageContentGolden, StateColourAndLineCommands) {
    struct Case {
        const char* name;
        core::DrawCommand command;
        const char* expected;
    };
    // Offsets change sign (20 becomes -20), while points are taken from the page height (800 - 20
    // = 780). A rectangle is placed by its lower edge: 800 - 20 - 40 = 740. In a matrix the two
    // mixed terms and the y offset change sign, so the turning direction stays right. Text
    // rendering mode 9 is limited to 7, the highest mode PDF has, and the space in a layer name
    // becomes #20.
    const Case cases[] = {
        {"save", cmd::SaveState{}, "q\n"},
        {"translate", cmd::Translate{pt(10), pt(20)}, "1 0 0 1 10 -20 cm\n"},
        {"origin", cmd::CssTransformOrigin{pt(10), pt(20), false}, "1 0 0 1 10 780 cm\n"},
        {"origin inverse", cmd::CssTransformOrigin{pt(10), pt(20), true}, "1 0 0 1 -10 -780 cm\n"},
        {"scale", cmd::Scale{2, 0.5f}, "2 0 0 0.5 0 0 cm\n"},
        {"rotate 0", cmd::Rotate{0}, "1 0 0 1 0 0 cm\n"},
        {"matrix", cmd::ConcatMatrix{1, 0.5f, 0.25f, 1, pt(3), pt(4)}, "1 -0.5 -0.25 1 3 -4 cm\n"},
        {"fill colour", cmd::SetFillColor{core::Color{1, 0.5f, 0}}, "1 0.5 0 rg\n"},
        {"stroke colour", cmd::SetStrokeColor{core::Color{1, 1, 1}}, "1 1 1 RG\n"},
        {"width", cmd::SetLineWidth{pt(1.5)}, "1.5 w\n"},
        {"cap", cmd::SetLineCap{1}, "1 J\n"},
        {"join", cmd::SetLineJoin{2}, "2 j\n"},
        {"miter", cmd::SetMiterLimit{pt(4)}, "4 M\n"},
        {"dash", cmd::SetDash{{pt(3), pt(1.5)}, pt(1)}, "[3 1.5] 1 d\n"},
        {"solid", cmd::SetDash{{}, Pt{}}, "[] 0 d\n"},
        {"render mode", cmd::SetTextRenderingMode{9}, "7 Tr\n"},
        {"normal blend", cmd::SetBlendMode{core::BlendMode::Normal}, ""},
        {"meta", cmd::Meta{"k", "v"}, ""},
        {"path move", cmd::MoveTo{pt(10), pt(20)}, "10 780 m\n"},
        {"path line", cmd::LineTo{pt(30), pt(20)}, "30 780 l\n"},
        {"curve", cmd::CurveTo{pt(1), pt(2), pt(3), pt(4), pt(5), pt(6)}, "1 798 3 796 5 794 c\n"},
        {"close", cmd::ClosePath{}, "h\n"},
        {"fill", cmd::Fill{}, "f\n"},
        {"fill eo", cmd::FillEvenOdd{}, "f*\n"},
        {"stroke", cmd::Stroke{}, "S\n"},
        {"fill stroke", cmd::FillStroke{}, "B\n"},
        {"fill stroke eo", cmd::FillStrokeEvenOdd{}, "B*\n"},
        {"clip rect", cmd::ClipRect{Pt{}, Pt{}, pt(100), pt(50)}, "0 750 100 50 re\nW\nn\n"},
        {"clip path", cmd::ClipPath{false}, "W\nn\n"},
        {"clip path eo", cmd::ClipPath{true}, "W*\nn\n"},
        {"rect", cmd::DrawRect{pt(10), pt(20), pt(30), pt(40)}, "10 740 30 40 re\nf\n"},
        {"artifact", cmd::BeginArtifact{"Pagination"}, "/Artifact <</Subtype /Pagination>> BDC\n"},
        {"plain artifact", cmd::BeginArtifact{}, "/Artifact BMC\n"},
        {"optional content", cmd::BeginOptionalContent{"Layer 1"}, "/OC /Layer#201 BDC\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With a new writer for each case, no expected text depends on an earlier one. It also
        // shows that an opened state or artifact is not closed for the caller: a lone save gives
        // just "q".
        HashedOutput out;
        PdfWriter writer = new_writer(out);
        EXPECT_EQ(emit(writer, {c.command}), c.expected);
    }
}

// Red becomes 0 1 1 0, and black is written with the black component alone, not as a mix of the
// other three. The operators change with the colour space: k and K in place of rg and RG.
TEST(PageContentGolden, CmykColours) {
    HashedOutput out;
    PdfDocumentOptions options;
    options.cmyk = true;
    PdfWriter writer = new_writer(out, options);
    EXPECT_EQ(emit(writer, {cmd::SetFillColor{core::Color{1, 0, 0}}, cmd::SetStrokeColor{core::Color{0, 0, 0}}}),
              "0 1 1 0 k\n0 0 0 1 K\n");
}

// Graphics state dictionaries are found again by their values, so a second page gets the same
// names and the file keeps one object for each distinct setting.
TEST(PageContentGolden, OpacityAndBlendExtGStatesAreSharedAcrossPages) {
    HashedOutput out;
    PdfWriter writer = new_writer(out);
    // Opacities outside 0 to 1 are clamped: -0.5 becomes 0 and 2 becomes 1. The last command sets
    // full opacity and still has to be written, because the earlier setting stays in force until
    // it is replaced.
    const core::CommandList page = {cmd::SetOpacity{-0.5f, 2.0f}, cmd::SetBlendMode{core::BlendMode::Multiply},
                                    cmd::SetOpacity{1, 1}};
    EXPECT_EQ(emit(writer, page), "/GS1 gs\n/GS2 gs\n/GS3 gs\n");
    EXPECT_EQ(emit(writer, page), "/GS1 gs\n/GS2 gs\n/GS3 gs\n");
    const std::string file = text_of(out);
    // Two pages with three settings each leave three dictionaries, not six.
    EXPECT_EQ(count_of(file, "/Type /ExtGState"), 3u);
    EXPECT_NE(file.find("<< /Type /ExtGState /ca 0 /CA 1 >>"), std::string::npos);
    EXPECT_NE(file.find("<< /Type /ExtGState /BM /Multiply >>"), std::string::npos);
    EXPECT_NE(file.find("<< /Type /ExtGState /ca 1 /CA 1 >>"), std::string::npos);
}

TEST(PageContentGolden, EndCommandsWithNothingOpenWriteNothing) {
    // On a tagged profile too: an unmatched Q or EMC would close the page's own wrappers.
    for (PdfProfile profile : {PdfProfile::None, PdfProfile::Pdfua1}) {
        SCOPED_TRACE(int(profile));
        HashedOutput out;
        PdfDocumentOptions options;
        options.pdf_profile = profile;
        PdfWriter writer = new_writer(out, options);
        // Each closing command is checked against what is open at that moment; with nothing open
        // it is dropped without an error.
        EXPECT_EQ(emit(writer, {cmd::RestoreState{}, cmd::EndTag{}, cmd::EndMarkedContent{}}), "");
        // One save and two restores: the first restore closes the save, and the second has nothing
        // left to close and writes nothing.
        EXPECT_EQ(emit(writer, {cmd::SaveState{}, cmd::RestoreState{}, cmd::RestoreState{}}), "q\nQ\n");
        EXPECT_EQ(emit(writer, {cmd::BeginArtifact{}, cmd::EndMarkedContent{}, cmd::EndMarkedContent{}}),
                  "/Artifact BMC\nEMC\n");
    }
}

// Follows how tags and artifacts exclude each other in a tagged document. Painting outside a tag
// has to be marked as an artifact. The automatic artifact opens before the first path operator,
// not before the fill, because PDF does not allow marked content to begin between building a path
// and painting it.
TEST(PageContentGolden, TagsArtifactsAndSuppression) {
    HashedOutput out;
    PdfDocumentOptions options;
    options.pdf_profile = PdfProfile::Tagged;
    PdfWriter writer = new_writer(out, options);
    // The number is the marked-content id, which shows up as /MCID 3. The flag set to false here
    // is the one that makes a tag a mere group.
    cmd::BeginTag p{core::tag_role_text("P"), 3u, {}, {}, {}, {}, false, {}, {}, nullptr};
    // A tag inside an explicit artifact is suppressed together with its EndTag.
    EXPECT_EQ(emit(writer, {cmd::BeginArtifact{"Pagination"}, p, cmd::EndTag{}, cmd::EndMarkedContent{}}),
              "/Artifact <</Subtype /Pagination>> BDC\nEMC\n");
    // Suppression covers the structure tree as well: an element for the dropped tag would point at
    // marked content that is not on the page.
    EXPECT_TRUE(writer.struct_elements.empty());
    // Untagged painting becomes an automatic artifact, closed before text and tags.
    EXPECT_EQ(emit(writer, {cmd::MoveTo{pt(0), pt(0)}, cmd::LineTo{pt(1), pt(0)}, cmd::Fill{},
                            cmd::DrawString{pt(72), pt(100), "Hi"}, cmd::MoveTo{pt(0), pt(0)}, cmd::Stroke{}}),
              "/Artifact BMC\n0 800 m\n1 800 l\nf\nEMC\nBT\n/F1 12 Tf\n72 700 Td\n(Hi) Tj\nET\n/Artifact BMC\n0 800 m\nS\nEMC\n");
    // A group-only tag writes BMC and parents the tag inside it.
    cmd::BeginTag group{core::tag_role_text("Table"), {}, {}, {}, {}, {}, true, {}, {}, nullptr};
    // The group has no id, so it opens with BMC, and the tag inside opens with BDC and its id.
    // Both closing tags write an EMC, so the pairs stay balanced.
    EXPECT_EQ(emit(writer, {group, p, cmd::EndTag{}, cmd::EndTag{}}), "/Table BMC\n/P <</MCID 3>> BDC\nEMC\nEMC\n");
    ASSERT_EQ(writer.struct_elements.size(), 2u);
    // Elements are stored in the order they are opened, and `parent` is an index into that list:
    // the table is 0 and the paragraph 1.
    EXPECT_EQ(writer.struct_elements[1].parent, 0u);
    // A tag with neither mcid nor group writes no BDC, so its EndTag writes no EMC.
    cmd::BeginTag bare{core::tag_role_text("Span"), {}, {}, {}, {}, {}, false, {}, {}, nullptr};
    EXPECT_EQ(emit(writer, {bare, cmd::EndTag{}}), "");
}

// Follows text through the built-in font on one writer, from plain ASCII to characters outside its
// encoding, and checks after each step whether the debug log received anything.
TEST(PageContentGolden, TextInAStandardFont) {
    HashedOutput out;
    RecordingLog* log = nullptr;
    PdfLogs logs;
    {
        auto l = std::make_shared<RecordingLog>();
        // The raw pointer only reads the log. The shared pointer in `logs` keeps the object alive
        // to the end of the test.
        log = l.get();
        logs.debug = l;
    }
    PdfWriter writer = new_writer(out, {}, logs);
    // This page is 842 high, so the baseline lands at 842 - 100 = 742.
    EXPECT_EQ(emit(writer, {cmd::DrawString{pt(72), pt(100), "Hi"}}, 842),
              "BT\n/F1 12 Tf\n72 742 Td\n(Hi) Tj\nET\n");
    // An empty string still writes a complete text object with an empty show; it is not skipped.
    EXPECT_EQ(emit(writer, {cmd::DrawString{pt(0), pt(0), ""}}), "BT\n/F1 12 Tf\n0 800 Td\n() Tj\nET\n");
    // The transformed form hands its matrix and position through unchanged: y 20 stays 20, where
    // the plain form would have written 780. Its coordinates therefore have to be in PDF's own
    // system already.
    EXPECT_EQ(emit(writer, {cmd::DrawStringTransformed{pt(10), pt(20), "x", 0.707107f, 0.707107f, -0.707107f, 0.707107f}}),
              "BT\n/F1 12 Tf\n0.707107 0.707107 -0.707107 0.707107 10 20 Tm\n(x) Tj\nET\n");
    EXPECT_TRUE(log->lines.empty());
    // Private-use characters are text like any other: outside WinAnsi they fall back, never vanish as switches.
    EXPECT_EQ(emit(writer, {cmd::DrawString{pt(0), pt(0), "\xF3\xB0\x80\x80\xF3\xB0\x80\x81Hi"}}),
              "BT\n/F1 12 Tf\n0 800 Td\n(??Hi) Tj\nET\n");
    EXPECT_FALSE(log->lines.empty());
    log->lines.clear();
    // A fallback writes one fallback record and, for the untransformed form, one known-loss record.
    emit(writer, {cmd::DrawString{pt(0), pt(0), "\xE2\x89\xA4\xE2\x89\xA5"}});
    // The count in the first record is per character: two characters fell back, although they are
    // drawn as four (<=>=). The sample keeps the original text, not the replacement.
    ASSERT_EQ(log->lines.size(), 2u);
    EXPECT_EQ(log->lines[0], "{\"type\":\"pdf.winansi.fallback\",\"font\":\"Helvetica\",\"fallbacks\":2,\"sample\":\"\xE2\x89\xA4\xE2\x89\xA5\"}");
    // Searching backwards from position 0 is a test for a prefix; the rest of this record is left
    // open.
    EXPECT_EQ(log->lines[1].rfind("{\"type\":\"jit.known_loss\",\"code\":\"FONT_FALLBACK_USED\"", 0), 0u);
}

// Checks the text as it stands inside a PDF string literal, together with the two counters that
// decide what is reported. A fallback is a character spelled with others; a replacement is one
// that became a question mark.
TEST(PageContentGolden, WinAnsiEncoding) {
    struct Case {
        const char* text;
        const char* bytes;
        std::uint32_t replaced, fallbacks;
    };
    // Bytes above ASCII are written in octal: U+00E9 is 351, and the euro sign, byte 0x80 in
    // WinAnsi, is 200. U+0080 must not pass through as the same byte, or it would be shown as a
    // euro sign, so it is replaced. Brackets and backslashes are escaped because they would
    // otherwise end or alter the literal.
    const Case cases[] = {
        {"Caf\xC3\xA9 (2)", "Caf\\351 \\(2\\)", 0, 0},
        {"\\\n\r", "\\\\\\n\\r", 0, 0},
        {"\xE2\x89\xA4\xE2\x89\xA5", "<=>=", 0, 2},
        {"\xCE\xA9mega", "?mega", 1, 0},
        {"\xE2\x82\xAC", "\\200", 0, 0},
        {"\xC2\x80", "?", 1, 0},
        {"\t\xC2\xA0", "\\011\\240", 0, 0},
        {"\xE2\x84\xA2", "\\231", 0, 0},
        // Direction isolates and marks, a zero-width joiner and a byte order mark are dropped, not replaced.
        {"\xE2\x81\xA7" "ab" "\xE2\x81\xA9\xE2\x80\x8F\xE2\x80\x8D\xEF\xBB\xBF", "ab", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const WinAnsiLiteral literal = winansi_literal_string(c.text);
        EXPECT_EQ(literal.bytes, c.bytes);
        EXPECT_EQ(literal.replaced, c.replaced);
        EXPECT_EQ(literal.fallbacks, c.fallbacks);
    }
    // The limit applies to the text without the dots: 100 characters become 80 and "...", while
    // exactly 80 stay as they are.
    EXPECT_EQ(text_sample_prefix(std::string(100, 'a'), 80), std::string(80, 'a') + "...");
    EXPECT_EQ(text_sample_prefix(std::string(80, 'a'), 80), std::string(80, 'a'));
}

// An override changes the text or place of one show without touching the command list. The test
// checks the merged output, then the recorded slots, then the overrides that have to be refused.
TEST(PageContentGolden, OverridesAndTextSlots) {
    HashedOutput out;
    PdfWriter writer = new_writer(out);
    const core::CommandList commands = {cmd::DrawString{pt(10), pt(20), "a"}, cmd::SetFillColor{},
                                        cmd::DrawString{pt(10), pt(40), "b"}};
    std::vector<TextSlot> slots;
    // Only the index, the text and x are set. The result still sits at y 760, which is the
    // command's own 40, so a field left unset falls back to the command.
    TextOverride replace;
    replace.command_index = 2;
    replace.text = "c";
    replace.x = pt(50);
    auto content = emit_page_content(writer, commands, pt(800), true, 0, std::span(&replace, 1), &slots);
    ASSERT_TRUE(content.ok()) << content.error().message;
    EXPECT_EQ(content.value(), "BT\n/F1 12 Tf\n10 780 Td\n(a) Tj\nET\n0 0 0 rg\nBT\n/F1 12 Tf\n50 760 Td\n(c) Tj\nET\n");
    // Every show records its slot, the overridden one included (a paint program is cut at the overridden ones).
    ASSERT_EQ(slots.size(), 2u);
    // A slot is a half-open byte range of the page content that runs from BT to the line feed
    // after ET, so it can be cut out or replaced as a complete text object.
    EXPECT_EQ(content.value().substr(slots[0].content_start, slots[0].content_end - slots[0].content_start),
              "BT\n/F1 12 Tf\n10 780 Td\n(a) Tj\nET\n");
    EXPECT_EQ(slots[0].command_index, 0u);
    EXPECT_EQ(content.value().substr(slots[1].content_start, slots[1].content_end - slots[1].content_start),
              "BT\n/F1 12 Tf\n50 760 Td\n(c) Tj\nET\n");
    EXPECT_EQ(slots[1].command_index, 2u);

    struct Bad {
        std::vector<std::uint32_t> indexes;
        bool transformed;
        const char* message;
    };
    // Indexes have to rise strictly, so an equal pair and a falling pair are both refused, and an
    // index past the last command (3, where 0 to 2 exist) gets the same message. The other two
    // cases name an existing command of the wrong kind: a colour, and a plain show addressed as a
    // transformed one.
    const Bad bad[] = {{{2, 2}, false, "compiled flow text overrides are not strictly command-sorted"},
                       {{2, 0}, false, "compiled flow text overrides are not strictly command-sorted"},
                       {{3}, false, "compiled flow text overrides are not strictly command-sorted"},
                       {{1}, false, "compiled flow override does not target its expected text command"},
                       {{0}, true, "compiled flow override does not target its expected text command"}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.message);
        std::vector<TextOverride> overrides;
        for (std::uint32_t i : b.indexes) {
            TextOverride o;
            o.command_index = i;
            o.transformed = b.transformed;
            overrides.push_back(o);
        }
        // The slot list is optional; null is passed where no slots are wanted.
        auto failed = emit_page_content(writer, commands, pt(800), true, 0, overrides, nullptr);
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error().message, b.message);
    }
}

// An opaque gradient is one resource used directly. A gradient with alpha is split in two: the
// colours are painted as an opaque shading, and the alphas become a luminosity soft mask around
// it.
TEST(PageContentGolden, AxialGradientWrittenOnceAndMaskedWhenTransparent) {
    HashedOutput out;
    PdfWriter writer = new_writer(out);
    // With both stops opaque no graphics state is needed, which is why the transparent gradient
    // further down can still take the name GS1.
    const cmd::ShadingFill opaque{axial({stop(0, kRed), stop(1, kBlue)})};
    EXPECT_EQ(emit(writer, {opaque}), "/Sh1 sh\n");
    EXPECT_EQ(emit(writer, {opaque}), "/Sh1 sh\n");
    EXPECT_EQ(count_of(text_of(out), "/ShadingType 2"), 1u);
    // Another page height is another shading: its coordinates are flipped differently.
    EXPECT_EQ(emit(writer, {opaque}, 400), "/Sh2 sh\n");
    const cmd::ShadingFill faded{axial({stop(0, kRed), stop(1, kBlue, 0.5f)})};
    // The mask is set between q and Q, so it ends with the gradient and does not affect what is
    // painted afterwards.
    EXPECT_EQ(emit(writer, {faded}), "q\n/GS1 gs\n/Sh3 sh\nQ\n");
    EXPECT_EQ(emit(writer, {faded}), "q\n/GS1 gs\n/Sh3 sh\nQ\n");
    const std::string file = text_of(out);
    EXPECT_EQ(count_of(file, "/SMask << /S /Luminosity"), 1u);
    // The grey shading of the mask is named in the resources of the mask's own form, not among
    // those of the page.
    EXPECT_EQ(count_of(file, "/Shading << /MaskSh"), 1u);
    EXPECT_NE(file.find("/Group << /S /Transparency /CS /DeviceRGB /I true /K false >>"), std::string::npos);
    // Two page heights of the opaque gradient and one transparent gradient make three entries; the
    // shading inside the mask is not one of them.
    EXPECT_EQ(writer.shading_resources.size(), 3u);
}

// PDF has no conic shading, so the emitter builds the circle from filled pieces. The counts of
// path operators show how many pieces there are and which of them are left out.
TEST(PageContentGolden, ConicGradients) {
    HashedOutput out;
    PdfWriter writer = new_writer(out);
    auto conic = [](float radius, std::vector<core::ShadingStop> stops, bool hard) {
        return cmd::ShadingFill{core::Shading{core::Shading::Conic{50, 50, radius, 0, std::move(stops), hard}}};
    };
    // A single stop gives no gradient to draw and a radius of 0 gives no area; both write nothing,
    // not even the surrounding q and Q.
    EXPECT_EQ(emit(writer, {conic(10, {stop(0, kRed)}, false)}), "");
    EXPECT_EQ(emit(writer, {conic(0, {stop(0, kRed), stop(1, kBlue)}, false)}), "");
    // Not automatic-artifact content here (profile none): q, 128 triangles, Q.
    const std::string smooth = emit(writer, {conic(10, {stop(0, kRed), stop(1, kBlue)}, false)});
    EXPECT_EQ(smooth.substr(0, 2), "q\n");
    EXPECT_EQ(smooth.substr(smooth.size() - 2), "Q\n");
    EXPECT_EQ(count_of(smooth, "h\nf\n"), 128u);
    EXPECT_EQ(count_of(smooth, " gs\n"), 128u);
    // The number of triangles grows with the radius, from 128 at radius 10 to 720 at radius 300,
    // so the pieces stay narrow at the rim.
    EXPECT_EQ(count_of(emit(writer, {conic(300, {stop(0, kRed), stop(1, kBlue)}, false)}), "h\nf\n"), 720u);
    // Hard stops at 0, 0.5 and 1: two wedges of the centre and five points each.
    const std::string hard = emit(writer, {conic(10, {stop(0, kRed), stop(0.5f, kBlue), stop(1, kRed)}, true)});
    // Each wedge starts with one move to the centre and goes on with five lines, so three stops
    // give 2 moves and 10 lines.
    EXPECT_EQ(count_of(hard, " m\n"), 2u);
    EXPECT_EQ(count_of(hard, " l\n"), 10u);
    // A transparent part paints nothing.
    const std::string clear = emit(writer, {conic(10, {stop(0, kRed, 0), stop(0.5f, kBlue), stop(1, kRed)}, true)});
    // With hard stops a wedge takes the stop at its start. The one from 0 to 0.5 starts with alpha
    // 0 and is dropped; the blue one from 0.5 to 1 remains.
    EXPECT_EQ(count_of(clear, " m\n"), 1u);
    // Every piece above is opaque: they all share one opacity ExtGState.
    EXPECT_EQ(writer.opacity_extgstates.size(), 1u);
}

// A form is written at its defined size, and each drawing scales it to the box asked for. One
// stream can therefore serve several sizes, and only the matrix differs.
TEST(PageContentGolden, FormsAreWrittenOnceAndScaled) {
    HashedOutput out;
    PdfWriter writer = new_writer(out);
    // Drawn at 100 by 50 the scale is 1 and the lower edge lies at 800 - 20 - 50 = 730. Drawn at
    // 200 by 25 the scales are 200/100 = 2 and 25/50 = 0.5, and the edge lies at 800 - 25 = 775.
    const cmd::DefineForm define{"logo", pt(100), pt(50), {cmd::DrawRect{Pt{}, Pt{}, pt(100), pt(50)}}};
    // Drawn before its definition: nothing.
    EXPECT_EQ(emit(writer, {cmd::DrawForm{pt(10), pt(20), pt(100), pt(50), "logo"}}), "");
    EXPECT_EQ(emit(writer, {define, cmd::DrawForm{pt(10), pt(20), pt(100), pt(50), "logo"},
                            cmd::DrawForm{Pt{}, Pt{}, pt(200), pt(25), "logo"}}),
              "q\n1 0 0 1 10 730 cm\n/Fm1 Do\nQ\nq\n2 0 0 0.5 0 775 cm\n/Fm1 Do\nQ\n");
    const std::string file = text_of(out);
    // One form although it was drawn at two sizes; the bounding box below is that of the
    // definition.
    EXPECT_EQ(count_of(file, "/Subtype /Form"), 1u);
    EXPECT_NE(file.find("/BBox [0 0 100 50] /Resources 3 0 R"), std::string::npos);
    // An isolated form is a transparency group; a zero-width box scales by 1 on that axis.
    EXPECT_EQ(emit(writer, {cmd::DefineIsolatedForm{"group", Pt{}, pt(10), {cmd::DrawRect{Pt{}, Pt{}, pt(1), pt(1)}}},
                            cmd::DrawForm{Pt{}, Pt{}, pt(30), pt(20), "group"}}),
              "q\n1 0 0 2 0 780 cm\n/Fm2 Do\nQ\n");
    EXPECT_NE(text_of(out).find("/Group << /S /Transparency /I true /K false >>"), std::string::npos);
}

// Checks where the structure of a tagged form goes: into the form's own stream instead of the
// page, and only when that stream is written.
TEST(PageContentGolden, FormsInTaggedProfilesKeepTheirTagsAsContentOfTheForm) {
    HashedOutput out;
    PdfDocumentOptions options;
    options.pdf_profile = PdfProfile::Pdfua1;
    PdfWriter writer = new_writer(out, options);
    cmd::BeginTag p{core::tag_role_text("P"), 0u, {}, {}, {}, {}, false, {}, {}, nullptr};
    const std::string page = emit(
        writer, {cmd::DefineForm{"f", pt(10), pt(10), {p, cmd::DrawRect{Pt{}, Pt{}, pt(1), pt(1)}, cmd::EndTag{}}},
                 cmd::DrawForm{Pt{}, Pt{}, pt(10), pt(10), "f"}});
    // The drawing of the form is no artifact on the page; its tag is marked content of the form's own stream,
    // which has a parent-tree key of its own, and the element names the form.
    EXPECT_EQ(page.find("/Artifact"), std::string::npos) << page;
    // One element for the one tag, although the tag stands inside a form and the page only draws
    // it.
    ASSERT_EQ(writer.struct_elements.size(), 1u);
    const StructElement& element = writer.struct_elements[0];
    EXPECT_EQ(element.role, "P");
    EXPECT_EQ(element.mcid, std::optional<std::uint32_t>(0));
    ASSERT_TRUE(element.form_object.has_value());
    EXPECT_NE(text_of(out).find(std::to_string(*element.form_object) + " 0 obj"), std::string::npos);
    // The key found in the file has to be the one the element carries, since a reader gets from
    // the form's marked content back to the element through it.
    EXPECT_NE(text_of(out).find("/StructParents " + std::to_string(element.form_struct_parents)), std::string::npos);
    // Drawn again, the written form is not tagged a second time.
    emit(writer, {cmd::DrawForm{Pt{}, Pt{}, pt(10), pt(10), "f"}});
    // The definition is kept from the page before, so this page only draws. A second element would
    // refer to the same marked content twice.
    EXPECT_EQ(writer.struct_elements.size(), 1u);
}

// An id names a form only until it is defined again. What decides whether a stream can be reused
// is the content, so pages may use one id for different drawings without getting each other's.
TEST(PageContentGolden, FormIdDefinedAgainWithOtherContentGetsItsOwnForm) {
    HashedOutput out;
    PdfWriter writer = new_writer(out);
    // Id and size stay the same and only the rectangle inside varies, so content is all that tells
    // the forms apart.
    auto define = [](double width) {
        return cmd::DefineForm{"shared", pt(10), pt(10), {cmd::DrawRect{Pt{}, Pt{}, pt(width), pt(1)}}};
    };
    const cmd::DrawForm draw{Pt{}, Pt{}, pt(10), pt(10), "shared"};
    EXPECT_EQ(emit(writer, {define(1), draw}), "q\n1 0 0 1 0 790 cm\n/Fm1 Do\nQ\n");
    EXPECT_EQ(emit(writer, {define(2), draw}), "q\n1 0 0 1 0 790 cm\n/Fm2 Do\nQ\n");
    // Going back to the first content finds the first form again; the redefinition in between has
    // not overwritten it.
    EXPECT_EQ(emit(writer, {define(1), draw}), "q\n1 0 0 1 0 790 cm\n/Fm1 Do\nQ\n");
    EXPECT_EQ(emit(writer, {define(2), draw}), "q\n1 0 0 1 0 790 cm\n/Fm2 Do\nQ\n");
    EXPECT_EQ(count_of(text_of(out), "/Subtype /Form"), 2u);
    // An id that looks like a derived key still gets its own drawing.
    const cmd::DefineForm lookalike{"shared\x1f" "1", pt(10), pt(10), {cmd::DrawRect{Pt{}, Pt{}, pt(3), pt(1)}}};
    // The literal is split after \x1f because a hexadecimal escape takes in every digit that
    // follows, so the "1" would become part of it.
    EXPECT_EQ(emit(writer, {lookalike, cmd::DrawForm{Pt{}, Pt{}, pt(10), pt(10), "shared\x1f" "1"}}),
              "q\n1 0 0 1 0 790 cm\n/Fm3 Do\nQ\n");
    EXPECT_EQ(count_of(text_of(out), "/Subtype /Form"), 3u);
}

// For content repeated on many pages the definition can point to a shared command list. The test
// checks that the writer keeps that pointer, and that sharing is only a shortcut: equal content is
// recognised however it is passed.
TEST(PageContentGolden, SharedFormDefinedOnEveryPageIsWrittenOnceAndKeptByReference) {
    HashedOutput out;
    PdfWriter writer = new_writer(out);
    auto rendering = std::make_shared<const core::CommandList>(
        core::CommandList{cmd::DrawRect{Pt{}, Pt{}, pt(4), pt(1)}, cmd::DrawRect{Pt{}, pt(2), pt(4), pt(1)}});
    // The inline list stays empty and the body travels in `shared_commands`; the form is drawn
    // from there.
    auto shared = [&](std::shared_ptr<const core::CommandList> body) {
        cmd::DefineForm define{"row", pt(10), pt(10), {}};
        define.shared_commands = std::move(body);
        return define;
    };
    const cmd::DrawForm draw{Pt{}, Pt{}, pt(10), pt(10), "row"};
    // A piece of the row on each of three pages: one form, and the writer holds the rendering, not a copy.
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        EXPECT_EQ(emit(writer, {shared(rendering), draw}), "q\n1 0 0 1 0 790 cm\n/Fm1 Do\nQ\n");
    }
    EXPECT_EQ(count_of(text_of(out), "/Subtype /Form"), 1u);
    ASSERT_EQ(writer.form_definitions.size(), 1u);
    // This compares the pointers, not the commands, so a copy with equal content would fail.
    EXPECT_EQ(writer.form_definitions.begin()->second.content, rendering);
    // Equal commands, held apart or copied, are the same drawing; other commands under the id get their own.
    auto equal = std::make_shared<const core::CommandList>(*rendering);
    // A second list with equal commands sits at another address, so the match has to come from
    // comparing the contents.
    EXPECT_EQ(emit(writer, {shared(equal), draw}), "q\n1 0 0 1 0 790 cm\n/Fm1 Do\nQ\n");
    EXPECT_EQ(emit(writer, {cmd::DefineForm{"row", pt(10), pt(10), *rendering}, draw}),
              "q\n1 0 0 1 0 790 cm\n/Fm1 Do\nQ\n");
    auto other = std::make_shared<const core::CommandList>(core::CommandList{cmd::DrawRect{Pt{}, Pt{}, pt(1), pt(1)}});
    EXPECT_EQ(emit(writer, {shared(other), draw}), "q\n1 0 0 1 0 790 cm\n/Fm2 Do\nQ\n");
    // The other drawing took Fm2 under the same id; the first one is still found as Fm1.
    EXPECT_EQ(emit(writer, {shared(rendering), draw}), "q\n1 0 0 1 0 790 cm\n/Fm1 Do\nQ\n");
    EXPECT_EQ(count_of(text_of(out), "/Subtype /Form"), 2u);
}

// The search has to go down through nested definitions of both kinds and also look at transformed
// text. It looks for the placeholder, not for text as such: a form with ordinary text gives false.
TEST(PageContentGolden, TextSlotPlaceholdersInsideForms) {
    const core::CommandList plain = {cmd::DrawString{Pt{}, Pt{}, "no slot"}};
    const core::CommandList nested = {
        cmd::DefineForm{"outer", pt(1), pt(1),
                        {cmd::DefineIsolatedForm{"inner", pt(1), pt(1), {cmd::DrawStringTransformed{Pt{}, Pt{}, "{{ page }}"}}}}}};
    EXPECT_FALSE(form_contains_text_slot(plain));
    EXPECT_TRUE(form_contains_text_slot(nested));
}

// Two forms that draw each other would recurse without end while being written. The emitter
// notices that a form is already being written, leaves that draw out and reports it.
TEST(PageContentGolden, SelfDrawingFormsStop) {
    HashedOutput out;
    auto log = std::make_shared<RecordingLog>();
    PdfWriter writer = new_writer(out, {}, PdfLogs{log, nullptr});
    // a draws b, b draws a: each is written once, the inner draw that closes the cycle is skipped.
    const core::CommandList commands = {
        cmd::DefineForm{"a", pt(10), pt(10), {cmd::DrawForm{Pt{}, Pt{}, pt(10), pt(10), "b"}}},
        cmd::DefineForm{"b", pt(10), pt(10), {cmd::DrawForm{Pt{}, Pt{}, pt(10), pt(10), "a"}}},
        cmd::DrawForm{Pt{}, Pt{}, pt(10), pt(10), "a"}};
    // The page draws "a", yet it is called Fm2: "b" is needed inside it, is finished first and
    // takes Fm1.
    EXPECT_EQ(emit(writer, commands), "q\n1 0 0 1 0 790 cm\n/Fm2 Do\nQ\n");
    EXPECT_EQ(count_of(text_of(out), "/Subtype /Form"), 2u);
    // One record for the one draw left out. It names "a", the form that was still being written
    // when it was asked for again.
    ASSERT_EQ(log->lines.size(), 1u);
    EXPECT_EQ(log->lines[0], "{\"type\":\"pdf.form.cycle\",\"resource\":\"a\"}");
}

// With reuse switched on, the id does not matter either: "a" and "b" have the same body and share
// Fm1. "c" has that body too but is isolated, which makes it a transparency group with other
// compositing, so it needs its own form.
TEST(PageContentGolden, FormReuseByContent) {
    HashedOutput out;
    PdfDocumentOptions options;
    options.reuse_identical_resources = true;
    PdfWriter writer = new_writer(out, options);
    const core::CommandList body = {cmd::DrawRect{Pt{}, Pt{}, pt(1), pt(1)}};
    EXPECT_EQ(emit(writer, {cmd::DefineForm{"a", pt(10), pt(10), body}, cmd::DefineForm{"b", pt(10), pt(10), body},
                            cmd::DefineIsolatedForm{"c", pt(10), pt(10), body},
                            cmd::DrawForm{Pt{}, Pt{}, pt(10), pt(10), "a"}, cmd::DrawForm{Pt{}, Pt{}, pt(10), pt(10), "b"},
                            cmd::DrawForm{Pt{}, Pt{}, pt(10), pt(10), "c"}}),
              "q\n1 0 0 1 0 790 cm\n/Fm1 Do\nQ\nq\n1 0 0 1 0 790 cm\n/Fm1 Do\nQ\nq\n1 0 0 1 0 790 cm\n/Fm2 Do\nQ\n");
}

// A mask that consists of a gradient can be turned directly into a grey shading read as
// luminosity. Other layers are drawn as they are and read through their alpha. Both ways are used
// on one writer to show that their resources are kept apart.
TEST(PageContentGolden, MaskedFormThroughAVectorSoftMask) {
    HashedOutput out;
    auto log = std::make_shared<RecordingLog>();
    PdfWriter writer = new_writer(out, {}, PdfLogs{log, nullptr});
    const core::CommandList defs = {
        cmd::DefineForm{"body", pt(100), pt(50), {cmd::DrawRect{Pt{}, Pt{}, pt(100), pt(50)}}},
        cmd::DefineForm{"mask", pt(100), pt(50),
                        {cmd::ClipRect{Pt{}, Pt{}, pt(100), pt(50)},
                         cmd::ShadingFill{axial({stop(0, kRed, 1), stop(1, kRed, 0)})}}},
        cmd::DefineForm{"rect-mask", pt(100), pt(50), {cmd::DrawRect{Pt{}, Pt{}, pt(10), pt(10)}}}};
    // This page only defines the forms and its output is not used; the definitions stay in the
    // writer for the pages that follow.
    emit(writer, defs);
    // The body is 100 wide and drawn 200 wide, so the matrix starts with 2, and the mask is set
    // after that matrix to be scaled along with it. The lower edge is at 800 - 20 - 50 = 730.
    auto masked = [](const char* layer, core::MaskMode mode) {
        return cmd::DrawMaskedForm{pt(10), pt(20), pt(200), pt(50), "body", {core::CompiledMaskLayer{layer, mode, {}}}};
    };
    const std::string content = emit(writer, {masked("mask", core::MaskMode::Alpha)});
    // The mask's own form is reached only through its ExtGState and takes no Fm name.
    EXPECT_EQ(content, "q\n2 0 0 1 10 730 cm\n/GS1 gs\n/Fm1 Do\nQ\n");
    // The same layer in the same mode gives the same text, so the mask is found again and not
    // built a second time.
    EXPECT_EQ(emit(writer, {masked("mask", core::MaskMode::Alpha)}), content);
    EXPECT_TRUE(log->lines.empty());
    const std::string file = text_of(out);
    EXPECT_EQ(count_of(file, "/SMask << /S /Luminosity"), 1u);
    // The grey ramp of the alphas: white to black.
    EXPECT_NE(file.find("/C0 [1 1 1] /C1 [0 0 0]"), std::string::npos);
    // Any other layer is read through an alpha soft mask over a group of the layer's form.
    EXPECT_EQ(emit(writer, {masked("rect-mask", core::MaskMode::Alpha)}), "q\n2 0 0 1 10 730 cm\n/GS2 gs\n/Fm1 Do\nQ\n");
    EXPECT_TRUE(log->lines.empty());
    // The clip and gradient layer used a luminosity mask, so the single alpha mask in the file is
    // that of the rectangle layer.
    EXPECT_EQ(count_of(text_of(out), "/SMask << /Type /Mask /S /Alpha"), 1u);
    // An undefined layer drops the whole command.
    EXPECT_EQ(emit(writer, {masked("missing", core::MaskMode::Alpha)}), "");
}

// Layers combine bottom-up through soft masks of their own: luminance through a luminosity mask, intersect through
// an alpha mask of the layers below, subtract through its inverse (an alpha mask painted black over white, read
// as luminosity); the result is one alpha mask. Exclude between two layers has no exact form in PDF compositing:
// the layers become one coverage picture (a DeviceGray image in a DeviceGray group) read as luminosity.
TEST(PageContentGolden, MaskLayersCombineThroughSoftMasks) {
    using core::MaskComposite;
    using core::MaskMode;
    // The last two fields are the numbers of alpha and luminosity soft masks expected in the whole
    // file. They tell which construction was chosen without pinning its text.
    struct Case {
        const char* name;
        std::vector<core::CompiledMaskLayer> layers;
        std::size_t alpha, luminosity;
    };
    // The first layer is the top one, and its operator combines it with the layers after it. The
    // last has nothing below, so its operator has no effect: Intersect in "add" and Exclude in
    // "three layers" change nothing. One alpha mask is the final result; intersect adds one for
    // the layer below (2, 0), and subtract also needs the inverse (2, 1). "Three layers" counts
    // the final mask, the intersect and the luminance of "b": 2, 1.
    const Case cases[] = {
        {"one luminance layer", {{"a", MaskMode::Luminance, MaskComposite::Add}}, 1, 1},
        {"add", {{"a", MaskMode::Alpha, MaskComposite::Add}, {"b", MaskMode::Alpha, MaskComposite::Intersect}}, 1, 0},
        {"intersect", {{"a", MaskMode::Alpha, MaskComposite::Intersect}, {"b", MaskMode::Alpha, MaskComposite::Add}}, 2,
         0},
        {"subtract", {{"a", MaskMode::Alpha, MaskComposite::Subtract}, {"b", MaskMode::Alpha, MaskComposite::Add}}, 2,
         1},
        {"destination out",
         {{"a", MaskMode::Alpha, MaskComposite::DestinationOut}, {"b", MaskMode::Alpha, MaskComposite::Add}}, 2, 1},
        {"exclude", {{"a", MaskMode::Alpha, MaskComposite::Exclude}, {"b", MaskMode::Alpha, MaskComposite::Add}}, 0, 1},
        {"three layers", {{"a", MaskMode::Alpha, MaskComposite::Intersect}, {"b", MaskMode::Luminance, MaskComposite::Add},
                          {"a", MaskMode::Alpha, MaskComposite::Exclude}}, 2, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        HashedOutput out;
        auto log = std::make_shared<RecordingLog>();
        PdfWriter writer = new_writer(out, {}, PdfLogs{log, nullptr});
        // The two squares cover 0 to 10 and 5 to 15 on both axes, so they overlap only in part and
        // each operator has a different shape to describe.
        const core::CommandList defs = {
            cmd::DefineForm{"body", pt(100), pt(50), {cmd::DrawRect{Pt{}, Pt{}, pt(100), pt(50)}}},
            cmd::DefineForm{"a", pt(100), pt(50), {cmd::DrawRect{Pt{}, Pt{}, pt(10), pt(10)}}},
            cmd::DefineForm{"b", pt(100), pt(50), {cmd::DrawRect{pt(5), pt(5), pt(10), pt(10)}}}};
        emit(writer, defs);
        const std::string content =
            emit(writer, {cmd::DrawMaskedForm{pt(10), pt(20), pt(100), pt(50), "body", k.layers}});
        // The graphics state with the mask has to come directly before the form it applies to.
        EXPECT_NE(content.find(" gs\n/Fm"), std::string::npos) << content;
        EXPECT_TRUE(log->lines.empty());
        const std::string file = text_of(out);
        EXPECT_EQ(count_of(file, "/S /Alpha"), k.alpha);
        EXPECT_EQ(count_of(file, "/S /Luminosity"), k.luminosity);
        // The name is a plain character pointer, so comparing it through a string view compares
        // the text and not the address.
        const bool pictured = std::string_view(k.name) == "exclude";
        EXPECT_EQ(count_of(file, "/CS /DeviceGray"), pictured ? 1u : 0u);
        EXPECT_EQ(count_of(file, "/ColorSpace /DeviceGray"), pictured ? 1u : 0u);
    }
}

// A font source with one face whose glyphs are all a small square, so Type3 glyphs can be placed.
class SquareFonts final : public PdfFontSource {
public:
    // The face has a name and an empty font program. As the two subset functions return null as
    // well, the outlines are all there is to draw from, and the glyphs end up in Type3 fonts.
    SquareFonts() {
        auto face = std::make_shared<PdfFontFace>();
        face->family = "Square";
        face->face_name = "Square";
        face->program = std::make_shared<const std::vector<std::uint8_t>>();
        face_ = face;
    }
    // Only the exact name "Square" is known; a null pointer stands for any other family.
    std::shared_ptr<const PdfFontFace> lookup(std::string_view family) const override {
        return family == "Square" ? face_ : nullptr;
    }
    // The glyph id is the character code cut to 16 bits, so an expected code can be read straight
    // off the text.
    std::uint16_t glyph_id_for_char(const PdfFontFace&, char32_t c) const override { return std::uint16_t(c); }
    std::optional<std::pair<std::uint16_t, std::uint16_t>> glyph_advance(const PdfFontFace&, std::uint16_t) const override {
        return std::pair<std::uint16_t, std::uint16_t>{500, 1000};
    }
    std::optional<PdfGlyphOutline> glyph_outline(const PdfFontFace&, std::uint16_t) const override {
        using K = PdfGlyphSegment::Kind;
        // Every glyph gets this outline, id 0 included, so a glyph missing from the output was
        // left out by the emitter and not by the font. The end points stand in the last two
        // numbers: (0, 0), (400, 0) and (400, 400), then the path is closed.
        PdfGlyphOutline outline;
        outline.advance = 500;
        outline.segments = {{K::MoveTo, 0, 0, 0, 0, 0, 0}, {K::LineTo, 0, 0, 0, 0, 400, 0},
                            {K::LineTo, 0, 0, 0, 0, 400, 400}, {K::Close, 0, 0, 0, 0, 0, 0}};
        return outline;
    }
    std::shared_ptr<const PdfFontSubset> subset_truetype(const PdfFontFace&, const std::set<std::uint16_t>&) const override {
        return nullptr;
    }
    std::shared_ptr<const PdfFontSubset> subset_cff(const PdfFontFace&, const std::set<std::uint16_t>&) const override {
        return nullptr;
    }

private:
    std::shared_ptr<const PdfFontFace> face_;
};

// Plain and synthetic bold runs have to put their glyphs in the same places, so both get the same
// ids and advances and are compared with the same text.
TEST(PageContentGolden, GlyphRunsOfBothKindsMoveTheSameWay) {
    HashedOutput out;
    auto writer = PdfWriter::create({pt(612), pt(800)}, std::make_shared<SquareFonts>(), {}, {}, PdfSink::memory(out));
    ASSERT_TRUE(writer.ok());
    cmd::DrawGlyphRun run;
    run.x = pt(10);
    run.y = pt(20);
    // A Type3 font has one-byte codes. The low byte is the code, 0x41 for both outer glyphs, and
    // the rest of the id picks the font, which is why 0x41 and 0x141 need two fonts.
    run.glyph_ids = {0x41, 0, 0x141};
    // Two advances for three glyphs: nothing follows the last one. The third glyph stands at x 10
    // + 5 + 5 = 20 and y 20 + 2 + 2 = 24, written as 800 - 24 = 776.
    run.advances = {{pt(5), pt(2)}, {pt(5), pt(2)}};
    // Glyph 0 writes nothing but still moves the pen; 0x41 and 0x141 live in two Type3 fonts, both code <41>. The
    // run sits in an empty ActualText span: the text laid over it invisibly is what extraction reads.
    EXPECT_EQ(emit(writer.value(), {cmd::SetFontName{"Square"}, run}),
              "/Span << /ActualText () >> BDC\nBT\n/T3F1 12 Tf\n1 0 0 1 10 780 Tm\n<41> Tj\nET\nBT\n/T3F2 12 Tf\n"
              "1 0 0 1 20 776 Tm\n<41> Tj\nET\nEMC\n");
    cmd::DrawSyntheticBoldGlyphRun bold;
    bold.x = pt(10);
    bold.y = pt(20);
    bold.glyph_ids = {0x41, 0, 0x141};
    bold.advances = run.advances;
    bold.stroke_width = Pt{};
    // Stroke 0: the same Type3 fonts as the plain run, at the same places.
    EXPECT_EQ(emit(writer.value(), {cmd::SetFontName{"Square"}, bold}),
              "/Span << /ActualText () >> BDC\nBT\n/T3F1 12 Tf\n1 0 0 1 10 780 Tm\n<41> Tj\nET\nBT\n/T3F2 12 Tf\n"
              "1 0 0 1 20 776 Tm\n<41> Tj\nET\nEMC\n");
    bold.stroke_width = pt(0.3);
    emit(writer.value(), {cmd::SetFontName{"Square"}, bold});
    // The stroke width is part of the font's key, because a stroked glyph is a different drawing.
    // It is kept relative to the text size: 0.3 / 12 = 0.025, stored as 25000.
    EXPECT_EQ(writer.value().type3_fonts.rbegin()->first.stroke, 25000u);
}

// A picture that cannot be loaded does not fail the page. No image is drawn, but the fill colour
// is still written, so the painting state after the command does not depend on a file being there.
TEST(PageContentGolden, MissingImageLeavesTheFillColour) {
    HashedOutput out;
    auto log = std::make_shared<RecordingLog>();
    PdfWriter writer = new_writer(out, {}, PdfLogs{log, nullptr});
    cmd::DrawImage image{pt(0), pt(0), pt(10), pt(10), "/nonexistent/picture.png", false, {}};
    EXPECT_EQ(emit(writer, {image}), "0 0 0 rg\n");
    ASSERT_EQ(log->lines.size(), 1u);
    // Only the start of the record is compared, because it goes on with the working directory,
    // which differs from machine to machine.
    EXPECT_EQ(log->lines[0].rfind("{\"type\":\"pdf.image.missing\",\"source\":\"/nonexistent/picture.png\",\"cwd\":\"", 0), 0u);
    // A data: URI whose base64 does not decode is missing too, never read as a path.
    image.resource_id = "data:image/png;base64,@@@";
    EXPECT_EQ(emit(writer, {image}), "0 0 0 rg\n");
}

// These functions return object bodies and numbers instead of writing to a file. The caller gives
// the first free object number, and the references between the bodies are built from it.
TEST(ShadingObjects, AxialRadialAndStitchedFunctions) {
    // Numbering starts at 10: the colour function is object 10, the shading that refers to it is
    // 11, and 12 is the next free number for the caller.
    const GradientShadingObjects red_blue =
        write_gradient_shading(axial({stop(0, kRed), stop(1, kBlue)}), 10, pt(100), false);
    ASSERT_EQ(red_blue.bodies.size(), 2u);
    EXPECT_EQ(red_blue.bodies[0], "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>");
    EXPECT_EQ(red_blue.bodies[1],
              "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 100 100 100] /Function 10 0 R /Extend [true true] >>");
    EXPECT_EQ(red_blue.shading, 11u);
    EXPECT_EQ(red_blue.next, 12u);
    // The stops are converted before the function is built, so a CMYK gradient is interpolated in
    // CMYK and has four components at each end.
    const GradientShadingObjects cmyk = write_gradient_shading(axial({stop(0, kRed), stop(1, kBlue)}), 10, pt(100), true);
    EXPECT_EQ(cmyk.bodies[0], "<< /FunctionType 2 /Domain [0 1] /C0 [0 1 1 0] /C1 [1 1 0 0] /N 1 >>");
    EXPECT_NE(cmyk.bodies[1].find("/ColorSpace /DeviceCMYK"), std::string::npos);

    struct Case {
        std::vector<core::ShadingStop> stops;
        std::size_t functions;
        const char* stitch;  // the last body
    };
    // Each stretch between stops is a function of its own, and one more stitches them together.
    // Stops at 0.2 and 0.8 do not reach the ends, so a constant stretch is added on either side: 3
    // + 1 = 4. One stop at 0.3 gives two constant stretches, 2 + 1 = 3. No stops give a single
    // black function with nothing to stitch. An offset of -0.5 is pulled to 0.
    const Case cases[] = {
        {{stop(0, kRed), stop(0.5f, kBlue), stop(1, kRed)}, 3,
         "<< /FunctionType 3 /Domain [0 1] /Functions [10 0 R 11 0 R] /Bounds [0.5] /Encode [0 1 0 1] >>"},
        {{stop(0.2f, kRed), stop(0.8f, kBlue)}, 4,
         "<< /FunctionType 3 /Domain [0 1] /Functions [10 0 R 11 0 R 12 0 R] /Bounds [0.2 0.8] /Encode [0 1 0 1 0 1] >>"},
        {{stop(0.3f, kRed)}, 3,
         "<< /FunctionType 3 /Domain [0 1] /Functions [10 0 R 11 0 R] /Bounds [0.3] /Encode [0 1 0 1] >>"},
        {{}, 1, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [0 0 0] /N 1 >>"},
        {{stop(-0.5f, kRed), stop(0, kBlue), stop(1, kBlue)}, 3,
         "<< /FunctionType 3 /Domain [0 1] /Functions [10 0 R 11 0 R] /Bounds [0] /Encode [0 1 0 1] >>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stitch);
        const ShadingFunctionObjects f = write_shading_function(c.stops, 10, false);
        EXPECT_EQ(f.bodies.size(), c.functions);
        EXPECT_EQ(f.bodies.back(), c.stitch);
        // The last body is the one to refer to: for 4 functions from number 10 on it is object 13.
        EXPECT_EQ(f.function, 10 + c.functions - 1);
    }

    const core::Shading radial{core::Shading::Radial{10, 20, 0, 10, 20, 50, {stop(0, kRed), stop(1, kBlue)}, false}};
    // Both centres are turned over with the page height, 100 - 20 = 80; the radii are lengths and
    // stay as they are.
    EXPECT_EQ(write_gradient_shading(radial, 1, pt(100), false).bodies.back(),
              "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [10 80 0 10 80 50] /Function 1 0 R /Extend [true true] >>");
    // Two pairs of equal colours meeting at 0.5 form two flat bands. With the hard flag set, these
    // are written as a function of the position instead of a ramp.
    const core::Shading banded{core::Shading::Radial{
        10, 20, 0, 10, 20, 50, {stop(0, kRed), stop(0.5f, kRed), stop(0.5f, kBlue), stop(1, kBlue)}, true}};
    const GradientShadingObjects bands = write_gradient_shading(banded, 1, pt(100), false);
    ASSERT_EQ(bands.bodies.size(), 2u);
    // The function computes the distance from the origin and compares it with the band limit: up
    // to 0.5 it gives red, beyond that blue.
    EXPECT_NE(bands.bodies[0].find("{ dup mul exch dup mul add sqrt dup 0.5 le { pop 1 0 0 } { pop 0 0 1 } ifelse }"),
              std::string::npos);
    // The function works on a unit circle. The matrix scales it to radius 50, turns y over and
    // moves the centre to (10, 80).
    EXPECT_EQ(bands.bodies[1],
              "<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [-1000 1000 -1000 1000] /Matrix [50 0 0 -50 10 80] "
              "/Function 1 0 R >>");
    // All stops at one offset: no band, written as an ordinary radial shading.
    const core::Shading flat{core::Shading::Radial{0, 0, 0, 0, 0, 5, {stop(0.5f, kRed), stop(0.5f, kBlue)}, true}};
    EXPECT_NE(write_gradient_shading(flat, 1, pt(100), false).bodies.back().find("/ShadingType 3"), std::string::npos);
}

// A transparent gradient becomes one ramp for the colours and one for the alphas. Colours have to
// blend in premultiplied form, which is not linear once the alpha is divided out, so the colour
// ramp is sampled in small steps.
TEST(ShadingObjects, TransparentRamps) {
    const core::Shading fade = axial({stop(0, kRed, 1), stop(1, kBlue, 0)});
    const core::Shading colour_ramp = transparent_shading_color_ramp(fade);
    const auto& colour = std::get<core::Shading::Axial>(colour_ramp.value).stops;
    // One segment is split into 128 steps, which makes 129 stops. Halfway, the premultiplied
    // colour is (0.5, 0, 0) at alpha 0.5, and dividing gives pure red again: the blue end has
    // alpha 0 and adds no colour.
    ASSERT_EQ(colour.size(), 129u);
    for (std::size_t i = 0; i < 128; ++i) EXPECT_EQ(colour[i].color, kRed) << i;
    // At alpha 0 there is nothing to divide by, so the colour is set to black; the mask hides it.
    EXPECT_EQ(colour[128].color, (core::Color{0, 0, 0}));
    const core::Shading alpha_ramp = transparent_shading_alpha_ramp(fade);
    const auto& alpha = std::get<core::Shading::Axial>(alpha_ramp.value).stops;
    // Alpha itself runs linearly between stops, so the original two are enough, each as a grey of
    // the same value.
    ASSERT_EQ(alpha.size(), 2u);
    EXPECT_EQ(alpha[0].color, (core::Color{1, 1, 1}));
    EXPECT_EQ(alpha[1].color, (core::Color{0, 0, 0}));
    // A hard stop adds one stop with the second stop's colour.
    const core::Shading hard = axial({stop(0, kRed, 0.5f), stop(0.5f, kRed, 0.5f), stop(0.5f, kBlue, 0.5f), stop(1, kBlue, 0.5f)});
    const core::Shading hard_ramp = transparent_shading_color_ramp(hard);
    // The sum in order: the first stop, 128 steps up to 0.5, the second stop at 0.5, and 128 steps
    // to the end. The step between the two equal offsets is not sampled.
    EXPECT_EQ(std::get<core::Shading::Axial>(hard_ramp.value).stops.size(), 1u + 128 + 1 + 128);
    const core::Shading one = axial({stop(0.2f, kBlue, 0.5f)});
    const core::Shading single_ramp = transparent_shading_color_ramp(one);
    const auto& single = std::get<core::Shading::Axial>(single_ramp.value).stops;
    // A single stop has no segment to sample. It keeps its colour and offset and is made opaque,
    // since the colour ramp leaves transparency to the mask.
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].color, kBlue);
    EXPECT_EQ(single[0].alpha, 1.0f);
}

// The fixed digests pin the hash itself: a change to the algorithm shows up here even if all keys
// still agree with each other.
TEST(ContentDigests, KnownValuesAndKeys) {
    EXPECT_EQ(hex_digest(stable_content_hash("")), "cc2247b79ac48af0");
    EXPECT_EQ(hex_digest(stable_content_hash("abc")), "78fa4f1a9bf0affc");
    const core::Shading a = axial({stop(0, kRed), stop(1, kBlue)});
    EXPECT_EQ(shading_content_key(a, pt(100)), shading_content_key(a, pt(100)));
    // The page height belongs to the key, because the written coordinates depend on it.
    EXPECT_NE(shading_content_key(a, pt(100)), shading_content_key(a, pt(200)));
    const core::Shading negative_zero{core::Shading::Axial{-0.0f, 0, 100, 0, {stop(0, kRed), stop(1, kBlue)}}};
    // Negative and positive zero compare equal as numbers but give different keys, so a key match
    // is stricter than comparing values.
    EXPECT_NE(shading_content_key(a, pt(100)), shading_content_key(negative_zero, pt(100)));
    const core::Shading conic{core::Shading::Conic{0, 0, 100, 0, {stop(0, kRed), stop(1, kBlue)}, false}};
    // Both gradients carry the numbers 0, 0, 100, 0 and the same stops, so only the kind of
    // gradient can tell the keys apart.
    EXPECT_NE(shading_content_key(a, pt(100)), shading_content_key(conic, pt(100)));
}

// The conversion turns a layer into commands whose brightness is the mask value. It gives no
// result as soon as one command does not fit, and a caller then needs another way to build the
// mask.
TEST(VectorMasks, AcceptedAndRefusedLayers) {
    // An empty layer is accepted and gives an empty list, which is different from a refusal.
    EXPECT_EQ(vector_mask_commands({})->size(), 0u);
    // Every command is tried alone, so each is refused on its own account and not because of a
    // neighbour.
    for (const core::DrawCommand& refused : {core::DrawCommand{cmd::Fill{}}, core::DrawCommand{cmd::Stroke{}},
                                             core::DrawCommand{cmd::DrawString{}}, core::DrawCommand{cmd::SetOpacity{0.5f, 1}},
                                             core::DrawCommand{cmd::SetBlendMode{core::BlendMode::Multiply}},
                                             core::DrawCommand{cmd::SetFontSize{pt(3)}}}) {
        SCOPED_TRACE(core::command_name(refused));
        EXPECT_FALSE(vector_mask_commands(std::span(&refused, 1)).has_value());
    }
    const core::CommandList layer = {cmd::SetOpacity{1, 1}, cmd::SaveState{},
                                     cmd::ShadingFill{axial({stop(0, kRed, 1.5f), stop(1, kRed, -0.2f)})}};
    const auto converted = vector_mask_commands(layer);
    ASSERT_TRUE(converted.has_value());
    // Three commands go in and two come out: full opacity has no effect and is dropped, while the
    // save is kept. The gradient is therefore at index 1.
    ASSERT_EQ(converted->size(), 2u);
    const auto& stops = std::get<core::Shading::Axial>(converted->at(1).get_if<cmd::ShadingFill>()->shading.value).stops;
    // Alphas outside the range are clamped before they become grey: 1.5 gives white and -0.2 gives
    // black.
    EXPECT_EQ(stops[0].color, (core::Color{1, 1, 1}));
    EXPECT_EQ(stops[1].color, (core::Color{0, 0, 0}));
    // One hard alpha step on one axial gradient is accepted, its axis moved 0.24 forward.
    const core::CommandList stepped = {
        cmd::ShadingFill{axial({stop(0, kRed, 1), stop(0.5f, kRed, 1), stop(0.5f, kRed, 0), stop(1, kRed, 0)})}};
    const auto moved = vector_mask_commands(stepped);
    ASSERT_TRUE(moved.has_value());
    const auto& geometry = std::get<core::Shading::Axial>(moved->at(0).get_if<cmd::ShadingFill>()->shading.value);
    EXPECT_FLOAT_EQ(geometry.x0, 0.24f);
    EXPECT_FLOAT_EQ(geometry.x1, 100.24f);
    // The step is the pair of stops at offset 0.5, one with alpha 1 and one with 0.
    EXPECT_TRUE(has_hard_gradient_stop(stepped));
    core::CommandList twice = stepped;
    twice.push_back(stepped[0]);
    // The exception holds for a single gradient; the same stepped gradient twice is refused.
    EXPECT_FALSE(vector_mask_commands(twice).has_value());
    const core::CommandList radial_step = {cmd::ShadingFill{core::Shading{core::Shading::Radial{
        0, 0, 0, 0, 0, 5, {stop(0, kRed, 1), stop(0.5f, kRed, 1), stop(0.5f, kRed, 0)}, false}}}};
    // The exception is for axial gradients. A radial one with the same kind of step is refused.
    EXPECT_FALSE(vector_mask_commands(radial_step).has_value());
}

// Maps a clip in drawn points to the pixels needed to cover it. An empty result has three causes:
// nothing to cut off, nothing visible, or no drawn size to scale by.
TEST(ImageCrops, PixelRectanglesUnderAClip) {
    struct Case {
        double left, top, right, bottom, width, height;
        std::uint32_t pw, ph;
        std::optional<ImageCrop> crop;
    };
    // The crop lists width, height, x, y and the full pixel size. In the first case 200 pixels
    // over 100 pt give 2 pixels per point, so x 10 to 30 becomes pixels 20 to 40. In the second
    // the clip has no width: 50 of 100 pt on 3 pixels is 1.5, rounded outwards to 1 and 2, so one
    // column remains.
    const Case cases[] = {
        {10, 20, 30, 40, 100, 100, 200, 200, ImageCrop{40, 40, 20, 40, 200, 200}},
        {50, 0, 50, 10, 100, 10, 3, 1, ImageCrop{1, 1, 1, 0, 3, 1}},
        {-5, -5, 200, 200, 100, 100, 10, 10, std::nullopt},  // covers the image
        {-20, 0, 0, 10, 100, 10, 10, 10, std::nullopt},      // misses it
        {0, 0, 10, 10, 0, 10, 10, 10, std::nullopt},         // no drawn width
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        const core::ImageSourceClip clip{pt(c.left), pt(c.top), pt(c.right), pt(c.bottom), false};
        EXPECT_EQ(core::image_crop_pixel_rect(pt(c.width), pt(c.height), c.pw, c.ph, clip), c.crop);
    }
}

// A given media type decides even against the bytes: JPEG data called image/x-png counts as PNG.
// The bytes are looked at only when no type is given.
TEST(ImageEmbedding, KindByMediaTypeElseBySignature) {
    const std::vector<std::uint8_t> png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF};
    struct Case {
        const std::vector<std::uint8_t>* bytes;
        std::optional<std::string_view> media_type;
        ImageKind kind;
    };
    // Types are compared exactly, including case, so "image/PNG" is not recognised and gives
    // Other, as does a format not handled here. It does not fall back to the signature.
    const Case cases[] = {{&png, std::nullopt, ImageKind::Png},       {&jpeg, std::nullopt, ImageKind::Jpeg},
                          {&jpeg, "image/x-png", ImageKind::Png},     {&png, "image/jpg", ImageKind::Jpeg},
                          {&jpeg, "image/webp", ImageKind::Other},    {&png, "image/PNG", ImageKind::Other}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.media_type.value_or("none"));
        EXPECT_EQ(image_kind(*c.bytes, c.media_type), c.kind);
    }
    // Bytes named JPEG that are not JPEG give nothing.
    EXPECT_FALSE(encode_image_stream(png, "image/jpeg").has_value());
}

// A 2 x 1 PNG: one opaque grey pixel and one with alpha `alpha`.
std::vector<std::uint8_t> two_pixel_png(std::uint8_t alpha) {
    // Colour and alpha are stored separately, not premultiplied, so the second pixel keeps its
    // colour at any alpha.
    const std::uint8_t pixels[] = {128, 128, 128, 255, 10, 20, 30, alpha};
    return image::encode_png_rgba(pixels, 2, 1).value();
}

TEST(ImageEmbedding, PngIsWrittenAsRgbWithAMaskOnlyWhenNeeded) {
    const auto opaque = encode_image_stream(two_pixel_png(255));
    ASSERT_TRUE(opaque.has_value());
    EXPECT_EQ(opaque->color_space, "/DeviceRGB");
    EXPECT_EQ(opaque->filter, "/FlateDecode");
    EXPECT_FALSE(opaque->soft_mask.has_value());
    // Alpha 254 is the smallest possible departure from opaque, and one such pixel is enough to
    // require a mask.
    const auto translucent = encode_image_stream(two_pixel_png(254));
    ASSERT_TRUE(translucent.has_value());
    ASSERT_TRUE(translucent->soft_mask.has_value());
    // The mask covers the whole picture at its width, not just the translucent pixel.
    EXPECT_EQ(translucent->soft_mask->width, 2u);
}

// Images are shared by source and crop, while the place on the page goes into the matrix. The name
// in each expected text therefore tells whether an image was reused or embedded again.
TEST(PageContentGolden, ImagesWholeCroppedAndShared) {
    HashedOutput out;
    PdfWriter writer = new_writer(out);
    const std::string uri = "data:image/png;base64," + core::base64_encode(two_pixel_png(255));
    cmd::DrawImage whole{pt(10), pt(20), pt(40), pt(30), uri, false, {}};
    // A PDF image fills the unit square, so the matrix carries the drawn size, 40 by 30, and the
    // lower left corner: x 10 and 800 - 20 - 30 = 750.
    EXPECT_EQ(emit(writer, {whole}), "q\n40 0 0 30 10 750 cm\n/Im1 Do\nQ\n");
    EXPECT_EQ(emit(writer, {whole}), "q\n40 0 0 30 10 750 cm\n/Im1 Do\nQ\n");
    // The right half of the two pixels: a one-pixel image placed over the right half of the target.
    cmd::DrawImage right = whole;
    // The clip starts at 25 of 40 pt, which is pixel 1.25 of 2. Rounded outwards this keeps pixel
    // 1, which covers 20 to 40 pt, so the image is placed at x 10 + 20 = 30 with a width of 20.
    right.source_clip = core::ImageSourceClip{pt(25), Pt{}, pt(40), pt(30), false};
    EXPECT_EQ(emit(writer, {right}), "q\n20 0 0 30 30 750 cm\n/Im2 Do\nQ\n");
    EXPECT_EQ(emit(writer, {right}), "q\n20 0 0 30 30 750 cm\n/Im2 Do\nQ\n");
    EXPECT_NE(text_of(out).find("/Width 1 /Height 1"), std::string::npos);
    // Four draws have left two images: the whole picture and its right half.
    EXPECT_EQ(count_of(text_of(out), "/Subtype /Image"), 2u);
    // A clip that keeps the whole picture embeds it whole; snapping is for cropped images only.
    cmd::DrawImage all = whole;
    all.x = pt(1.125);
    all.source_clip = core::ImageSourceClip{Pt{}, Pt{}, pt(40), pt(30), true};
    EXPECT_EQ(emit(writer, {all}), "q\n40 0 0 30 1.125 750 cm\n/Im3 Do\nQ\n");
    // A cropped, snapped image: x 1.125 + 20 = 21.125 goes to 21 (28 CSS pixels), y 20 to 20.25 (27).
    right.x = pt(1.125);
    right.source_clip->snap_target_origin_to_css_pixel = true;
    // The snapped y of 20.25 gives a lower edge at 800 - 20.25 - 30 = 749.75. The size does not
    // change and the name is still Im2, because snapping moves the target and not the pixels.
    EXPECT_EQ(emit(writer, {right}), "q\n20 0 0 30 21 749.75 cm\n/Im2 Do\nQ\n");
}

// The input is premultiplied, so half-transparent red arrives as 128, 0, 0, 128. Any alpha below
// 255 calls for a soft mask beside the RGB data.
TEST(ImageCrops, RgbFlateImageFromPremultipliedPixels) {
    const std::uint8_t half_red[] = {128, 0, 0, 128, 0, 0, 0, 0};
    const auto image = write_rgb_flate_image(2, 1, half_red);
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(image->soft_mask.has_value());
    EXPECT_EQ(image->color_space, "/DeviceRGB");
    // Four pixels need 16 bytes and the buffer has 8; the mismatch gives no image.
    EXPECT_FALSE(write_rgb_flate_image(2, 2, half_red).has_value());
}

// Writes v / d in thousandths of an em with at most five decimals and no trailing zeros: 1 / 2048
// * 1000 = 0.48828125 becomes 0.48828. A divisor of 0 counts as 1, so 2 gives 2000.
TEST(ShapedText, NumberFormat) {
    EXPECT_EQ(format_decimal_1e8(250, 1000), "250");
    EXPECT_EQ(format_decimal_1e8(1, 2048), "0.48828");
    EXPECT_EQ(format_decimal_1e8(-3, 1000), "-3");
    EXPECT_EQ(format_decimal_1e8(2, 0), "2000");
    EXPECT_EQ(format_decimal_1e8(-1, 2048), "-0.48828");
    // Either side of where the product leaves 64 bits, halves, and the saturated ends.
    struct Case {
        std::int64_t v;
        std::uint16_t d;
        const char* text;
    };
    // The value is counted in steps of 0.00001, and that count is held to the 64-bit range. The
    // last two rows show the limits: the digits are those of the largest and smallest 64-bit
    // integer with the point moved by five places. 1023 / 2048 gives 499.51171875 and is rounded
    // up to 499.51172.
    const Case cases[] = {{91'999'999'999, 2048, "44921874999.51172"},
                          {92'000'000'000, 2048, "44921875000"},
                          {-91'999'999'999, 1000, "-91999999999"},
                          {-92'000'000'000, 7, "-13142857142857.14286"},
                          {-1024, 2048, "-500"},
                          {1023, 2048, "499.51172"},
                          {std::numeric_limits<std::int64_t>::max(), 1, "92233720368547.75807"},
                          {std::numeric_limits<std::int64_t>::min(), 1, "-92233720368547.75808"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_decimal_1e8(c.v, c.d), c.text);
    }
}

TEST(ShapedText, CacheKey) {
    // The parts are separated by zero bytes, so a font name cannot run into the size, which is
    // given in thousandths of a point. The length is spelled out (11 + 1 + 5 + 1 + 2 = 20) because
    // the string would otherwise end at the first zero. The literal is split so that "\0" does not
    // take in the digits after it.
    EXPECT_EQ(shaped_show_cache_key("dejavu sans", pt(12), "Hi"), std::string("dejavu sans\0" "12000\0Hi", 20));
}

// A file that cannot be opened gives an empty vector; the callers check that the path exists
// first.
std::vector<std::uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Uses an installed font and is skipped without it. The expected glyph numbers belong to that
// font: A is 0x24, B is 0x25 and V is 0x39.
TEST(ShapedText, ShowsOfARealFont) {
    const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    const std::vector<std::uint8_t> font = read_file(path);
    const auto plain = write_shaped_tj_text(font, "AB");
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*plain->show, "[<00240025>] TJ\n");
    EXPECT_EQ(plain->glyph_texts->at(0x24), "A");
    // Kerning moves "AV" closer; with kerning switched off the glyphs stand at their advances.
    const auto kerned = write_shaped_tj_text(font, "AV");
    ASSERT_TRUE(kerned.has_value());
    // A kerning value ends the hexadecimal string after the first glyph, so the closing bracket
    // directly after 0024 shows that a number follows.
    EXPECT_NE(kerned->show->find("<0024> "), std::string::npos);
    EXPECT_NE(*kerned->show, "[<00240039>] TJ\n");
    const auto unkerned = write_shaped_tj_text(font, "AV", {quirewell::sfnt::Kerning::Off, quirewell::sfnt::Ligatures::On});
    ASSERT_TRUE(unkerned.has_value());
    EXPECT_EQ(*unkerned->show, "[<00240039>] TJ\n");
    // A leading private-use character is text, not a switch: kerning stays on, and the character is kept as
    // the text of glyph 0 (which the font has no outline for).
    const auto marked = write_shaped_tj_text(font, "\xF3\xB0\x80\x80" "AV");
    ASSERT_TRUE(marked.has_value());
    // The show is the same as without the extra character, so glyph 0 has left neither a code nor
    // a gap in it.
    EXPECT_EQ(*marked->show, *kerned->show);
    EXPECT_EQ(marked->glyph_texts->at(0), "\xF3\xB0\x80\x80");
    // The overrides that give a run its direction steer the shaper and leave no glyph and no text behind: a
    // right-to-left run of A and B shows B then A, exactly as the two glyphs alone in that order.
    for (const char* wrapped : {"\u202E" "AB" "\u202C", "\u2067\u202E" "AB" "\u202C\u2069"}) {
        SCOPED_TRACE(wrapped);
        const auto rtl = write_shaped_tj_text(font, wrapped);
        ASSERT_TRUE(rtl.has_value());
        EXPECT_EQ(*rtl->show, "[<00250024>] TJ\n");
    }
    const auto ltr = write_shaped_tj_text(font, "\u202D" "AB" "\u202C");
    ASSERT_TRUE(ltr.has_value());
    // A left-to-right override around text that already runs that way must change nothing.
    EXPECT_EQ(*ltr->show, *plain->show);
    // Only characters the font lacks: nothing.
    EXPECT_FALSE(write_shaped_tj_text(font, "\xF3\xB0\x80\x80").has_value());
    EXPECT_FALSE(write_shaped_tj_text(font, "\xEE\x80\x80").has_value());
    // Ten zero bytes are not a font; that gives an empty result and not an error.
    EXPECT_FALSE(write_shaped_tj_text(std::vector<std::uint8_t>(10, 0), "A").has_value());
}

// The document's codes as a show sees them: own texts given so far, cmap glyphs, and alias codes from 0x2000 up.
class FakeCodes final : public GlyphCodes {
public:
    std::map<std::uint16_t, std::string> own;
    std::map<std::pair<std::uint16_t, std::string>, std::uint16_t> aliases;
    // Null means that no text has been given to the glyph yet. Otherwise the pointer refers into
    // the map and stays valid as long as the entry exists.
    const std::string* own_text(std::uint16_t glyph) const override {
        const auto it = own.find(glyph);
        return it == own.end() ? nullptr : &it->second;
    }
    // Only the two characters of the test are known; 0 stands for a character without a glyph.
    std::uint16_t glyph_of(char32_t c) const override { return c == U'b' ? 0x45 : c == U'\u0305' ? 0x2B6 : 0; }
    std::optional<std::uint16_t> alias(std::uint16_t glyph, std::string_view text) override {
        // The next code is worked out from the size before the insertion, so the first alias is
        // 0x2000 and the second 0x2001. A pair that is already there keeps its code and the new
        // one is discarded.
        return aliases.try_emplace({glyph, std::string(text)}, std::uint16_t(0x2000 + aliases.size())).first->second;
    }
};

TEST(ShapedText, CodesReadAsTheirClustersAndRaisedMarksRise) {
    const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    const std::vector<std::uint8_t> font = read_file(path);
    // "b" + COMBINING OVERLINE as the shaper places it: the mark pulled back by 500 units and raised by 373.
    core::ShapedGlyphs shaped;
    shaped.units_per_em = 2048;
    // Both glyphs belong to the cluster at text position 0. The base advances by 1300 and the mark
    // by nothing; the mark has only offsets, which the show has to apply and then undo.
    shaped.glyphs = {{0, 1300, 0, 0, 0, 0x45}, {0, 0, 0, -500, 373, 0x2B6}};
    const std::string text = "b\u0305";
    FakeCodes codes;
    // The font size is needed because rise and character spacing are absolute lengths in PDF,
    // unlike the numbers in TJ. 373 / 2048 * 20 = 3.64258 is the rise, and 500 / 2048 * 20 =
    // 4.88281 the spacing that takes the pen forward again. Moving back by 500 units is 500 / 2048
    // * 1000 = 244.14063 in TJ, where a positive number goes left.
    const auto show = shaped_tj_text(font, text, shaped, &codes, core::Pt::from_int(20));
    ASSERT_TRUE(show.has_value());
    // Each glyph is the cmap's glyph of its character, so the own codes spell the cluster; the cluster still carries
    // its ActualText, the mark rises by 373/2048 of 20 pt and reaches the cluster's end by character spacing.
    EXPECT_EQ(*show->show,
              "/Span <</ActualText <FEFF00620305>>> BDC\n[<0045>] TJ\n3.64258 Ts\n[244.14063] TJ\n4.88281 Tc\n[<02B6>] TJ\n"
              "0 Tc\nEMC\n0 Ts\n");
    EXPECT_EQ(*show->glyph_texts, (std::map<std::uint16_t, std::string>{{0x45, "b"}, {0x2B6, "\u0305"}}));
    // Both own codes were still free to take the text of their character, so no alias was needed.
    EXPECT_TRUE(codes.aliases.empty());
    // Once "b"'s own code reads as another text, the glyph is drawn under an alias code that reads as "b".
    codes.own[0x45] = "x";
    shaped.glyphs = {{0, 1300, 0, 0, 0, 0x45}};
    const auto alias = shaped_tj_text(font, "b", shaped, &codes, core::Pt::from_int(20));
    ASSERT_TRUE(alias.has_value());
    // An alias has a different code but draws the same glyph, so copied text reads "b" while the
    // page looks the same.
    EXPECT_EQ(*alias->show, "[<2000>] TJ\n");
    EXPECT_EQ(codes.aliases.at({0x45, "b"}), 0x2000);
}

}  // namespace
}  // namespace quirewell::pdf

namespace quirewell::pdf {
namespace {

// The font source together with the family name it was registered under, which is the name the
// commands have to select.
struct DejaVu {
    std::shared_ptr<const PdfFontSource> source;
    std::string family;
};

// Gives nothing when the file is missing and also when it cannot be registered; in both cases the
// tests are skipped, not failed.
std::optional<DejaVu> dejavu_font() {
    const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(path)) return std::nullopt;
    auto registered = font_source_from_files({path});
    if (!registered.ok()) return std::nullopt;
    return DejaVu{registered.value().source, registered.value().families.front()};
}

// Embedding a registered font makes it a composite font with two-byte glyph codes. `shaping`
// chooses between looking up each character by itself and sending whole strings through the
// shaper.
PdfWriter composite_writer(HashedOutput& out, const DejaVu& font, bool shaping) {
    PdfDocumentOptions options;
    options.embed_registered_fonts = true;
    options.text_shaping = shaping;
    auto writer = PdfWriter::create({pt(612), pt(800)}, font.source, options, {}, PdfSink::memory(out));
    EXPECT_TRUE(writer.ok());
    return std::move(writer.value());
}

TEST(CompositeText, CharacterByCharacterThroughTheCmap) {
    const auto font = dejavu_font();
    if (!font) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    HashedOutput out;
    PdfWriter writer = composite_writer(out, *font, false);
    // The shaping switch in front draws nothing: glyph 0, no text. The private-use character at the end is
    // visible text the font lacks: it gets the first code above the face's 6253 glyphs, with its text.
    EXPECT_EQ(emit(writer, {cmd::SetFontName{font->family}, cmd::DrawString{pt(0), pt(0), "\xF3\xB0\x80\x80" "AB\xEE\x80\x80"}}),
              "BT\n/F1 12 Tf\n0 800 Td\n<000000240025186D> Tj\nET\n");
    // The usage map records what text each code stands for. Its three entries are A, B and the
    // private-use character at 0x186D, which is 6253; glyph 0 has no entry.
    const FontResource& resource = writer.font_resources.begin()->second;
    EXPECT_EQ(resource.kind, FontKind::Composite);
    EXPECT_EQ(resource.glyph_usage.size(), 3u);
    EXPECT_EQ(resource.glyph_usage.at(0x25), "B");
    EXPECT_EQ(resource.glyph_usage.at(0x186D), "\xEE\x80\x80");
}

// Shaping is costly, so its result is kept by font, size and text for as long as one document is
// being written.
TEST(CompositeText, ShapedShowsAreCachedPerDocument) {
    const auto font = dejavu_font();
    if (!font) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    HashedOutput out;
    PdfWriter writer = composite_writer(out, *font, true);
    // The same text is drawn at two places. The position is not part of the cached show, so the
    // two draws should leave one entry.
    auto document = [&](const char* text) {
        core::Canvas canvas(pt(612), pt(800));
        canvas.set_font_name(font->family);
        canvas.draw_string(pt(10), pt(10), text);
        canvas.draw_string(pt(10), pt(30), text);
        return std::move(canvas).finish();
    };
    ASSERT_TRUE(write_pdf_document(writer, document("office"), 0).ok());
    ASSERT_EQ(writer.shaped_show_cache.size(), 1u);
    // The key is copied and the show is held by its shared pointer, because the next document
    // empties the cache. The last two checks read that show after its entry is gone.
    const std::string key = writer.shaped_show_cache.begin()->first;
    const std::shared_ptr<const std::string> first = writer.shaped_show_cache.begin()->second.show;
    // The next document starts with an empty cache: only its own text is there afterwards.
    ASSERT_TRUE(write_pdf_document(writer, document("Wavy"), 1).ok());
    ASSERT_EQ(writer.shaped_show_cache.size(), 1u);
    EXPECT_NE(writer.shaped_show_cache.begin()->first, key);
    // Shown through the cache, the page's content holds the cached bytes as they are.
    EXPECT_EQ(emit(writer, {cmd::SetFontName{font->family}, cmd::DrawString{pt(0), pt(0), "Wavy"}}),
              "BT\n/F1 12 Tf\n0 800 Td\n" + *writer.shaped_show_cache.begin()->second.show + "ET\n");
    EXPECT_EQ(first->front(), '[');
    EXPECT_EQ(first->substr(first->size() - 5), "] TJ\n");
}

// Emptying the cache must never be visible in the output. The test sends more text through than
// the budget holds and compares it with a writer whose cache is emptied before each line.
TEST(CompositeText, ShapedShowCacheStaysWithinItsBudgetAndWritesTheSameBytes) {
    const auto font = dejavu_font();
    if (!font) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    // Lines of prose that never repeat: together several times the budget. Each is emitted through the cache
    // and again on a writer of its own; the bytes must match whether the cache was just emptied or not.
    std::vector<std::string> lines;
    for (int i = 0; i < 2000; ++i) {
        // The running number makes each line unique, so no line can be served from the entry of
        // another.
        std::string line = "line " + std::to_string(i) + ":";
        for (int w = 0; w < 40; ++w) line += " word" + std::to_string((i * 41 + w) % 997);
        lines.push_back(std::move(line));
    }
    HashedOutput out;
    PdfWriter writer = composite_writer(out, *font, true);
    std::size_t largest = 0;
    std::string through_cache;
    for (const std::string& line : lines) {
        through_cache += emit(writer, {cmd::SetFontName{font->family}, cmd::DrawString{pt(0), pt(0), line}});
        // The size is sampled after every line, because the cache may be emptied at any point and
        // its size at the end would say nothing about the peak.
        largest = std::max(largest, writer.shaped_show_cache_bytes);
        // Entries hold only the show. The glyph texts have gone into the font's usage by then, and
        // keeping them would take memory outside the purpose of the cache.
        for (const auto& [key, show] : writer.shaped_show_cache) EXPECT_EQ(show.glyph_texts, nullptr) << key;
    }
    EXPECT_LE(largest, kShapedShowCacheBudget);
    EXPECT_GT(largest, kShapedShowCacheBudget / 2);  // it does fill before it starts over
    // A repeated line is a hit and writes what it wrote the first time.
    const std::string again = emit(writer, {cmd::SetFontName{font->family}, cmd::DrawString{pt(0), pt(0), lines.back()}});
    EXPECT_EQ(again, emit(writer, {cmd::SetFontName{font->family}, cmd::DrawString{pt(0), pt(0), lines.back()}}));
    HashedOutput fresh_out;
    PdfWriter fresh = composite_writer(fresh_out, *font, true);
    std::string uncached;
    for (const std::string& line : lines) {
        // The map and its byte count have to be reset together; otherwise the count would still
        // include shows that are gone and reach the budget too early.
        fresh.shaped_show_cache.clear();
        fresh.shaped_show_cache_bytes = 0;
        uncached += emit(fresh, {cmd::SetFontName{font->family}, cmd::DrawString{pt(0), pt(0), line}});
    }
    EXPECT_EQ(through_cache, uncached);
    // The glyph texts reach the font's usage either way.
    EXPECT_EQ(writer.font_resources.begin()->second.glyph_usage, fresh.font_resources.begin()->second.glyph_usage);
}

// A prepared show was shaped beforehand, so the emitter copies it into the page and neither shapes
// the text nor looks into the cache.
TEST(CompositeText, PreparedOverrideShowsAreUsedAsTheyAre) {
    const auto font = dejavu_font();
    if (!font) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    HashedOutput out;
    PdfWriter writer = composite_writer(out, *font, true);
    TextOverride o;
    // Index 0 is the font command, so the show is number 1.
    o.command_index = 1;
    o.text = "ignored";
    o.x = pt(5);
    // The show and its glyph texts come as a pair: the first is what gets painted, and the second
    // tells the font which text the code 0x30 stands for.
    o.prepared = PreparedShow{std::make_shared<const std::string>("[<0030>] TJ\n"),
                              std::make_shared<const std::map<std::uint16_t, std::string>>(
                                  std::map<std::uint16_t, std::string>{{0x30, "M"}})};
    const core::CommandList commands = {cmd::SetFontName{font->family}, cmd::DrawString{pt(0), pt(0), "x"}};
    auto content = emit_page_content(writer, commands, pt(800), true, 0, std::span(&o, 1), nullptr);
    ASSERT_TRUE(content.ok());
    // Neither "ignored" nor "x" appears. Only x comes from the override; y is still the command's
    // 0, written as 800.
    EXPECT_EQ(content.value(), "BT\n/F1 12 Tf\n5 800 Td\n[<0030>] TJ\nET\n");
    // The glyph still has to be recorded as used, as with text shaped here, so that the font's
    // usage covers every code on the page.
    EXPECT_EQ(writer.font_resources.begin()->second.glyph_usage.at(0x30), "M");
    EXPECT_TRUE(writer.shaped_show_cache.empty());
}

}  // namespace
}  // namespace quirewell::pdf
