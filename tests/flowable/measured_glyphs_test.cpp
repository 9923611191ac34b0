// The text commands of a run carry the glyphs its text was shaped to, exactly those the shaper gives the text in
// that face with the run's switches, so the writer and the rasteriser need not shape it again.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/canvas.h"
#include "flowable/glyph_run.h"
#include "font/registry.h"
#include "font/shaped_words.h"

namespace quirewell::flowable {
namespace measured_glyphs {
namespace {

using core::Pt;

const core::ShapedGlyphs* glyphs_of(const core::DrawCommand& c) {
    if (const auto* s = c.get_if<core::cmd::DrawString>()) return s->glyphs.get();
    if (const auto* t = c.get_if<core::cmd::DrawStringTransformed>()) return t->glyphs.get();
    return nullptr;
}

const core::DrawCommand* last_string(const core::Canvas& canvas) {
    const core::DrawCommand* found = nullptr;
    for (const core::DrawCommand& c : canvas.commands()) {
        if (c.is<core::cmd::DrawString>() || c.is<core::cmd::DrawStringTransformed>()) found = &c;
    }
    return found;
}

TEST(MeasuredGlyphs, TextCommandsCarryWhatTheShaperGivesTheirText) {
    const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "DejaVu Sans is not installed";
    font::FontRegistry registry;
    registry.register_font_file(path, font::FontOrigin::ConfiguredFile);
    ASSERT_EQ(registry.fonts().size(), 1u);
    const std::string family = registry.fonts()[0].name;

    struct Case {
        const char* name;
        std::string text;
        bool kerning, ligatures;
        bool bold;  // synthetic bold: a stroked string
    };
    const Case cases[] = {
        {"a line of words", "Wavy office fjords, AV To", true, true, false},
        {"kerning off", "Wavy office AV", false, true, false},
        {"ligatures off", "office affine", true, false, false},
        {"synthetic bold", "Bold office", true, true, true},
        {"marks and Hebrew", "e\xCC\x81 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::TextStyle style;
        style.font_size = Pt::from_int(12);
        style.kerning = c.kerning;
        style.standard_ligatures = c.ligatures;
        style.font_weight = c.bold ? 700 : 400;
        core::Canvas canvas(Pt::from_int(600), Pt::from_int(800));
        canvas.set_font_name(family);
        draw_inline_text_run(canvas, &registry, style, family, Pt::from_int(10), Pt::from_int(20), c.text);
        const core::DrawCommand* string = last_string(canvas);
        ASSERT_NE(string, nullptr);
        const core::ShapedGlyphs* glyphs = glyphs_of(*string);
        ASSERT_NE(glyphs, nullptr);
        const sfnt::RunFlags flags{c.kerning ? sfnt::Kerning::On : sfnt::Kerning::Off,
                                   c.ligatures ? sfnt::Ligatures::On : sfnt::Ligatures::Off};
        const auto expected = font::shape_registered_text(registry, 0, c.text, flags);
        ASSERT_TRUE(expected.has_value());
        EXPECT_EQ(glyphs->glyphs, expected->glyphs);
        EXPECT_EQ(glyphs->units_per_em, expected->units_per_em);
        EXPECT_TRUE(glyphs->fits(registry.fonts()[0].data->data(), core::TextShaping{c.kerning, c.ligatures}));
    }
}

TEST(MeasuredGlyphs, NoneForUnregisteredFontsOrTextABindingMayReplace) {
    const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "DejaVu Sans is not installed";
    font::FontRegistry registry;
    registry.register_font_file(path, font::FontOrigin::ConfiguredFile);
    ASSERT_EQ(registry.fonts().size(), 1u);
    const std::string family = registry.fonts()[0].name;
    struct Case {
        const char* name;
        const font::FontRegistry* registry;
        std::string font;
        std::string text;
    };
    const Case cases[] = {
        {"a standard font", &registry, "Helvetica", "plain"},
        {"no registry", nullptr, family, "plain"},
        {"a slot placeholder", &registry, family, "Dear {{ name }},"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::TextStyle style;
        style.font_size = Pt::from_int(12);
        core::Canvas canvas(Pt::from_int(600), Pt::from_int(800));
        canvas.set_font_name(c.font);
        draw_inline_text_run(canvas, c.registry, style, c.font, Pt::from_int(10), Pt::from_int(20), c.text);
        const core::DrawCommand* string = last_string(canvas);
        ASSERT_NE(string, nullptr);
        EXPECT_EQ(glyphs_of(*string), nullptr);
    }
}

}  // namespace
}  // namespace measured_glyphs
}  // namespace quirewell::flowable
