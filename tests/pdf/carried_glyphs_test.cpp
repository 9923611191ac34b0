// Text commands that carry the glyphs layout shaped them to: the writer shows those glyphs as they are, without
// shaping the text or looking it up, and shapes the text itself only when the glyphs do not fit the face or the
// switches it writes with.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/draw_command.h"
#include "pdf/page_content.h"
#include "pdf/pdf_font_registry.h"

namespace quirewell::pdf {
namespace carried_glyphs {
namespace {

using core::Pt;
namespace cmd = core::cmd;

Pt at(int v) { return Pt::from_int(v); }

struct Setup {
    std::shared_ptr<const PdfFontSource> source;
    std::string family;
    std::shared_ptr<const PdfFontFace> face;
};

std::optional<Setup> dejavu() {
    const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(path)) return std::nullopt;
    auto registered = font_source_from_files({path});
    if (!registered.ok()) return std::nullopt;
    Setup s{registered.value().source, registered.value().families.front(), nullptr};
    s.face = s.source->lookup(s.family);
    if (!s.face || !s.face->program) return std::nullopt;
    return s;
}

struct Page {
    HashedOutput out;
    std::optional<PdfWriter> writer;
};

std::unique_ptr<Page> new_page(const Setup& font, bool shaping = true) {
    PdfDocumentOptions options;
    options.embed_registered_fonts = true;
    options.text_shaping = shaping;
    auto page = std::make_unique<Page>();
    auto writer = PdfWriter::create({at(612), at(800)}, font.source, options, {}, PdfSink::memory(page->out));
    EXPECT_TRUE(writer.ok());
    if (writer.ok()) page->writer.emplace(std::move(writer.value()));
    return page;
}

std::string content(PdfWriter& writer, const core::CommandList& commands) {
    auto emitted = emit_page_content(writer, commands, at(800), true, 0);
    EXPECT_TRUE(emitted.ok()) << emitted.error().message;
    return emitted.ok() ? emitted.value() : std::string();
}

core::CommandList line(const Setup& font, cmd::DrawString string) {
    return {cmd::SetFontName{font.family}, std::move(string)};
}

TEST(CarriedGlyphs, AreShownAsTheyAreWithoutTheShowCache) {
    const auto font = dejavu();
    if (!font) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    const std::string text = "Wavy office, AV";
    const core::SharedShapedGlyphs shaped = font->source->shape_text(*font->face, text, {});
    ASSERT_NE(shaped, nullptr);
    EXPECT_EQ(shaped->font, font->face->program->data());

    // The same bytes and the same ToUnicode entries as the text shaped by the writer itself.
    auto plain = new_page(*font);
    const std::string by_text = content(*plain->writer, line(*font, cmd::DrawString{at(10), at(20), text}));
    auto carried = new_page(*font);
    const std::string by_glyphs = content(*carried->writer, line(*font, cmd::DrawString{at(10), at(20), text, {}, shaped}));
    EXPECT_EQ(by_glyphs, by_text);
    ASSERT_EQ(carried->writer->font_resources.size(), 1u);
    EXPECT_EQ(carried->writer->font_resources.begin()->second.glyph_usage,
              plain->writer->font_resources.begin()->second.glyph_usage);
    // Nothing was looked up by its text: the per-document cache of shows is not touched.
    EXPECT_EQ(plain->writer->shaped_show_cache.size(), 1u);
    EXPECT_TRUE(carried->writer->shaped_show_cache.empty());
}

TEST(CarriedGlyphs, TheWriterShapesOnlyWhenTheRunDoesNotFit) {
    const auto font = dejavu();
    if (!font) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    // "AV" shaped with kerning on, then altered: its first glyph made a B (0x25), so a show that holds <0025>
    // came from the carried run and one that holds <0024> came from shaping the text again.
    const core::SharedShapedGlyphs kerned = font->source->shape_text(*font->face, "AV", {});
    ASSERT_NE(kerned, nullptr);
    ASSERT_EQ(kerned->glyphs.size(), 2u);
    ASSERT_EQ(kerned->glyphs[0].glyph_id, 0x24);
    auto altered = std::make_shared<core::ShapedGlyphs>(*kerned);
    altered->glyphs[0].glyph_id = 0x25;
    auto elsewhere = std::make_shared<core::ShapedGlyphs>(*altered);
    elsewhere->font = &elsewhere->glyphs;  // shaped with some other program
    const core::TextShaping unkerned{false, true};

    struct Case {
        const char* name;
        core::SharedShapedGlyphs glyphs;
        core::TextShaping switches;
        bool writer_shaping;
        const char* expected_show;  // the text object's show line
    };
    const Case cases[] = {
        {"fits: the run's glyphs", altered, {}, true, "<0025>"},
        {"other switches: shaped again, unkerned", altered, unkerned, true, "[<00240039>] TJ\n"},
        {"other program: shaped again", elsewhere, {}, true, "<0024>"},
        {"writer's shaping off: by the cmap", altered, {}, false, "<00240039> Tj\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = new_page(*font, c.writer_shaping);
        const std::string shown = content(*page->writer, line(*font, cmd::DrawString{at(0), at(0), "AV", c.switches, c.glyphs}));
        EXPECT_NE(shown.find(c.expected_show), std::string::npos) << shown;
    }
}

TEST(CarriedGlyphs, ATransformedStringShowsItsRunToo) {
    const auto font = dejavu();
    if (!font) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    auto altered = std::make_shared<core::ShapedGlyphs>(*font->source->shape_text(*font->face, "AB", {}));
    altered->glyphs[1].glyph_id = 0x26;  // C
    auto page = new_page(*font);
    cmd::DrawStringTransformed slanted{at(0), at(0), "AB", 1, 0, 0.25f, 1, {}, altered};
    const std::string shown = content(*page->writer, {cmd::SetFontName{font->family}, slanted});
    // C stands where B was measured: its own advance is taken back to B's after it.
    EXPECT_NE(shown.find("[<00240026> "), std::string::npos) << shown;
    // The glyph keeps the text of the cluster it stands for.
    EXPECT_EQ(page->writer->font_resources.begin()->second.glyph_usage.at(0x26), "B");
}

}  // namespace
}  // namespace carried_glyphs
}  // namespace quirewell::pdf
