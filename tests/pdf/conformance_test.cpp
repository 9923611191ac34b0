// What the conformance profiles forbid in page content and resources: transparency under PDF/A-1 (refused with
// the feature named), and device colours outside the output intent's space under PDF/X (converted or refused).

#include <gtest/gtest.h>

#include <string>

#include "core/base64.h"
#include "flate/inflate.h"
#include "image/png_writer.h"
#include "pdf_test_values.h"
#include "pdf/page_content.h"
#include "pdf/pdf_images.h"

namespace quirewell::pdf {
namespace {

using core::Pt;
namespace cmd = core::cmd;

using namespace test_values;

// A minimal ICC v4 display profile (header and two tags) whose data colour space is `space` ("RGB ", "CMYK").
std::vector<std::uint8_t> icc_profile(const char (&space)[5]) {
    // The size is a sum that the offsets below depend on: a 128-byte header, a 4-byte tag count,
    // two 12-byte tag entries (up to 156), then 12 and 20 bytes of tag data, which gives 188.
    // Whatever is not written stays zero.
    std::vector<std::uint8_t> data(188, 0);
    auto put32 = [&data](std::size_t at, std::uint32_t v) {
        // ICC numbers are big-endian, so the shift runs 24, 16, 8, 0: 188 is stored as 00 00 00
        // BC.
        for (int i = 0; i < 4; ++i) data[at + i] = std::uint8_t(v >> (24 - 8 * i));
    };
    // Exactly four characters are copied and the terminating null is left out, which is why short
    // signatures are padded with a space.
    auto put4 = [&data](std::size_t at, const char* text) { std::copy_n(text, 4, data.begin() + std::ptrdiff_t(at)); };
    put32(0, 188);
    data[8] = 4;
    data[9] = 0x30;
    put4(12, "mntr");
    put4(16, space);
    put4(20, "XYZ ");
    put4(36, "acsp");
    // Each entry after the count is signature, offset, size. The first data block ends where the
    // second starts (156 + 12 = 168), and the second ends at the profile's full size (168 + 20 =
    // 188).
    put32(128, 2);
    put4(132, "desc");
    put32(136, 156);
    put32(140, 12);
    put4(144, "wtpt");
    put32(148, 168);
    put32(152, 20);
    put4(156, "text");
    put4(168, "text");
    return data;
}

// The page colours (`cmyk`) and the intent's space (`space`) are set independently, so a test can
// pair them wrongly on purpose.
PdfDocumentOptions profile_options(PdfProfile profile, bool cmyk = false, const char (&space)[5] = "RGB ") {
    PdfDocumentOptions options;
    options.pdf_profile = profile;
    options.cmyk = cmyk;
    // The component count follows from the first letter alone: 'C' gives 4, anything else 3, so it
    // agrees with the profile for "CMYK" and "RGB ".
    options.output_intent = OutputIntent{icc_profile(space), "Test", std::nullopt, std::uint8_t(space[0] == 'C' ? 4 : 3)};
    options.document_title = "Conformance";
    options.document_timestamp = "2024-01-02T03:04:05Z";
    return options;
}

// The result is handed on unchecked, so the caller tests it. The writer's output lands in `out`,
// which has to outlive the writer.
core::Result<PdfWriter> writer_for(HashedOutput& out, PdfDocumentOptions options) {
    return PdfWriter::create({pt(612), pt(800)}, nullptr, std::move(options), {}, PdfSink::memory(out));
}

// Two pixels, opaque red and blue with the given alpha: 255 makes a fully opaque picture that is
// still encoded as RGBA, while 128 makes one that needs a soft mask.
std::string png_uri(std::uint8_t alpha) {
    const std::uint8_t pixels[] = {255, 0, 0, 255, 0, 0, 255, alpha};
    return "data:image/png;base64," + core::base64_encode(image::encode_png_rgba(pixels, 2, 1).value());
}

TEST(PdfaOneTransparency, EachFeatureIsRefusedByName) {
    const core::Color red{1, 0, 0};
    const core::CommandList body = {cmd::DrawRect{Pt{}, Pt{}, pt(10), pt(10)}};
    struct Case {
        const char* feature;
        core::CommandList commands;
    };
    // Each `feature` is the exact wording expected in the error. The two opacity cases lower one
    // of the two values each, so either one alone must be refused and the message must quote the
    // lowered one.
    const Case cases[] = {
        {"opacity 0.5", {cmd::SetOpacity{0.5f, 1.0f}}},
        {"opacity 0.25", {cmd::SetOpacity{1.0f, 0.25f}}},
        {"blend mode Multiply", {cmd::SetBlendMode{core::BlendMode::Multiply}}},
        {"a gradient with transparent colour stops",
         {cmd::ShadingFill{core::Shading{core::Shading::Axial{0, 0, 10, 0, {stop(0, red), stop(1, red, 0)}}}}}},
        {"a gradient with transparent colour stops",
         {cmd::ShadingFill{core::Shading{core::Shading::Conic{5, 5, 5, 0, {stop(0, red, 0.5f), stop(1, red)}, false}}}}},
        {"a mask",
         {cmd::DefineForm{"body", pt(10), pt(10), body}, cmd::DefineForm{"layer", pt(10), pt(10), body},
          cmd::DrawMaskedForm{Pt{}, Pt{}, pt(10), pt(10), "body", {core::CompiledMaskLayer{"layer", {}, {}}}}}},
        {"an image with an alpha channel", {cmd::DrawImage{Pt{}, Pt{}, pt(20), pt(10), png_uri(128), false, {}}}},
    };
    for (PdfProfile profile : {PdfProfile::Pdfa1a, PdfProfile::Pdfa1b}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(pdf_profile_name(profile)) + ": " + c.feature);
            // A new output and writer for each case keeps resources or a failure of one case from
            // influencing the next.
            HashedOutput out;
            auto writer = writer_for(out, profile_options(profile));
            ASSERT_TRUE(writer.ok()) << writer.error().message;
            auto content = emit_page_content(writer.value(), c.commands, pt(800), true, 0);
            ASSERT_FALSE(content.ok());
            EXPECT_EQ(content.error().message, "PDF_PROFILE_CONTRACT_VIOLATION: " + std::string(pdf_profile_name(profile)) +
                                                   ": PDF/A-1 forbids transparency, and this document uses " +
                                                   c.feature + " (use pdfa2b or a later profile)");
            // PDF/A-2 allows every one of them.
            HashedOutput later;
            // The same commands under PDF/A-2 are the control: they show that the refusal comes
            // from the profile and not from malformed commands.
            auto a2 = writer_for(later, profile_options(PdfProfile::Pdfa2b));
            ASSERT_TRUE(a2.ok());
            EXPECT_TRUE(emit_page_content(a2.value(), c.commands, pt(800), true, 0).ok());
        }
    }
}

// Runs the opaque counterpart of the refused features through a PDF/A-1 and a PDF/A-2 profile.
// What matters is the effect, not the command: opacity 1, blend mode Normal and an RGBA picture
// with alpha 255 all pass.
TEST(PdfaOneTransparency, OpaqueDrawingPassesAndIsolatedFormsLoseTheirGroup) {
    const core::Color red{1, 0, 0};
    const core::CommandList commands = {
        cmd::SetOpacity{1.0f, 1.0f},
        cmd::SetBlendMode{core::BlendMode::Normal},
        cmd::ShadingFill{core::Shading{core::Shading::Conic{5, 5, 5, 0, {stop(0, red), stop(1, red)}, false}}},
        cmd::DrawImage{Pt{}, Pt{}, pt(20), pt(10), png_uri(255), false, {}},
        cmd::DefineIsolatedForm{"group", pt(10), pt(10), {cmd::DrawRect{Pt{}, Pt{}, pt(10), pt(10)}}},
        cmd::DrawForm{Pt{}, Pt{}, pt(10), pt(10), "group"},
    };
    for (PdfProfile profile : {PdfProfile::Pdfa1b, PdfProfile::Pdfa2b}) {
        SCOPED_TRACE(pdf_profile_name(profile));
        HashedOutput out;
        auto writer = writer_for(out, profile_options(profile));
        ASSERT_TRUE(writer.ok());
        auto content = emit_page_content(writer.value(), commands, pt(800), true, 0);
        ASSERT_TRUE(content.ok()) << content.error().message;
        const std::string file = text_of(out);
        // The search covers the whole output, so it also catches a soft mask written for the
        // opaque RGBA picture.
        EXPECT_EQ(file.find("/SMask"), std::string::npos);
        EXPECT_NE(file.find("/ca 1 /CA 1"), std::string::npos);  // constant alpha 1.0 is allowed
        // The isolated form of opaque painting composites the same without its group.
        EXPECT_EQ(file.find("/S /Transparency") != std::string::npos, profile == PdfProfile::Pdfa2b);
    }
}

// Tries the four pairings of page colours and intent on the options alone, without a writer.
// `error` holds only the text after the profile name, since the rest is the same for both
// profiles.
TEST(PdfxColours, DeviceColoursMustMatchTheIntent) {
    struct Case {
        bool cmyk;
        bool cmyk_intent;
        const char* error;  // nullptr: accepted
    };
    const Case cases[] = {
        {true, true, nullptr},
        {false, false, nullptr},
        {true, false,
         "color_space \"cmyk\" writes DeviceCMYK colours, which need a CMYK output intent (the output intent has 3 "
         "components)"},
        {false, true,
         "color_space \"rgb\" writes DeviceRGB colours, which need an RGB output intent (the output intent has 4 "
         "components; use color_space \"cmyk\" with a CMYK intent)"},
    };
    for (PdfProfile profile : {PdfProfile::Pdfx4, PdfProfile::Pdfvt1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(pdf_profile_name(profile)) + (c.cmyk ? " cmyk" : " rgb") +
                         (c.cmyk_intent ? " / CMYK intent" : " / RGB intent"));
            // Both literals are arrays of five characters, so the conditional keeps the array type
            // that `profile_options` binds to. Strings of different lengths would decay to
            // pointers and not compile.
            const auto checked = check_pdf_profile_contract(profile_options(profile, c.cmyk, c.cmyk_intent ? "CMYK" : "RGB "));
            if (c.error == nullptr) {
                EXPECT_TRUE(checked.ok()) << checked.error().message;
            } else {
                ASSERT_FALSE(checked.ok());
                EXPECT_EQ(checked.error().message, "PDF_PROFILE_CONTRACT_VIOLATION: " +
                                                       std::string(pdf_profile_name(profile)) + ": " + c.error);
            }
        }
    }
    // PDF/A keeps its own rules: the intent's component count is not compared with the page colours there.
    EXPECT_TRUE(check_pdf_profile_contract(profile_options(PdfProfile::Pdfa2b, true, "RGB ")).ok());
}

// Returns the inflated data of the first stream after `marker`. `length` counts the compressed
// bytes. The caller must have checked that the marker is present; a failed inflate gives an empty
// vector, which then fails the caller's comparison.
std::vector<std::uint8_t> stream_after(const std::string& file, const std::string& marker, std::size_t length) {
    const std::size_t at = file.find(marker);
    // The 7 skips the keyword and its line feed. Searching from the object's own dictionary finds
    // its opening keyword before the "stream" inside "endstream".
    const std::size_t start = file.find("stream\n", at) + 7;
    const std::string_view bytes(file.data() + start, length);
    auto inflated = flate::zlib_inflate({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, 1 << 20);
    return inflated.ok() ? inflated.value() : std::vector<std::uint8_t>{};
}

// With CMYK pages and a CMYK intent, the picture, the gradient and the gradient's mask group must
// all leave DeviceRGB; one leftover anywhere in the file fails the test.
TEST(PdfxColours, ImagesAndMaskGroupsUseTheIntentSpace) {
    HashedOutput out;
    auto writer = writer_for(out, profile_options(PdfProfile::Pdfx4, true, "CMYK"));
    ASSERT_TRUE(writer.ok()) << writer.error().message;
    const core::Color red{1, 0, 0};
    const core::CommandList commands = {
        cmd::DrawImage{Pt{}, Pt{}, pt(20), pt(10), png_uri(128), false, {}},
        cmd::ShadingFill{core::Shading{core::Shading::Axial{0, 0, 10, 0, {stop(0, red), stop(1, red, 0)}}}},
    };
    ASSERT_TRUE(emit_page_content(writer.value(), commands, pt(800), true, 0).ok());
    const std::string file = text_of(out);
    EXPECT_EQ(file.find("DeviceRGB"), std::string::npos);
    EXPECT_NE(file.find("/Group << /S /Transparency /CS /DeviceCMYK"), std::string::npos);
    // The mask group's backdrop is given in the group's own colour space, so black takes four
    // components here.
    EXPECT_NE(file.find("/BC [0 0 0 1]"), std::string::npos);
    // Red and blue pixels in the page colours' conversion: 0 1 1 0 and 1 1 0 0.
    const std::string dict = "/Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceCMYK";
    ASSERT_NE(file.find(dict), std::string::npos);
    // The 8 skips "/Length " itself; `stoul` then reads the digits and stops at the first other
    // character.
    const std::size_t length_at = file.find("/Length ", file.find(dict)) + 8;
    const auto samples = stream_after(file, dict, std::stoul(file.substr(length_at)));
    // Blue keeps its full 255 samples although its alpha is 128: the alpha goes into the soft mask
    // and is not multiplied into the colour.
    EXPECT_EQ(samples, (std::vector<std::uint8_t>{0, 255, 255, 0, 255, 255, 0, 0}));
    // The soft mask of the image stays DeviceGray: grey is allowed under every intent.
    EXPECT_NE(file.find("/ColorSpace /DeviceGray"), std::string::npos);
}

// CMYK page colours alone do not convert pictures: without a profile the image stays DeviceRGB
// even though `cmyk` is set.
TEST(PdfxColours, OtherProfilesKeepImagesAsTheyAre) {
    HashedOutput out;
    PdfDocumentOptions options;
    options.cmyk = true;
    auto writer = writer_for(out, options);
    ASSERT_TRUE(writer.ok());
    const core::CommandList commands = {cmd::DrawImage{Pt{}, Pt{}, pt(20), pt(10), png_uri(255), false, {}}};
    ASSERT_TRUE(emit_page_content(writer.value(), commands, pt(800), true, 0).ok());
    EXPECT_NE(text_of(out).find("/ColorSpace /DeviceRGB"), std::string::npos);
}

}  // namespace
}  // namespace quirewell::pdf
