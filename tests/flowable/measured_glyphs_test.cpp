// The text commands of a run carry the glyphs its text was shaped to, exactly those the shaper gives the text in
// that face with the run's switches, so the writer and the rasteriser need not shape it again.

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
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

// Text can be recorded as either of two commands, plain or transformed, and both are asked for
// their glyphs here. Null has two meanings, a command that is no text and a text without glyphs.
// The tests pass in what last_string found, so for them it means the second. The pointer is
// borrowed from the command and must not outlive it.
const core::ShapedGlyphs* glyphs_of(const core::DrawCommand& c) {
    if (const auto* s = c.get_if<core::cmd::DrawString>()) return s->glyphs.get();
    if (const auto* t = c.get_if<core::cmd::DrawStringTransformed>()) return t->glyphs.get();
    return nullptr;
}

// Keeps overwriting its find while walking the commands in recording order, so the latest text
// wins, and null means no text was drawn. The result points into the canvas, which must stay alive
// while it is used.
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
    // Index 0 is used below as the face of the text, which holds only if this one file gave
    // exactly one font.
    ASSERT_EQ(registry.fonts().size(), 1u);
    const std::string family = registry.fonts()[0].name;

    struct Case {
        const char* name;
        std::string text;
        bool kerning, ligatures;
        bool bold;  // synthetic bold: a stroked string
    };
    // Each row goes through the same draw and the same comparison; the switches are turned off one
    // at a time, so a switch lost on the way to the shaper shows in its own row.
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
        // Only the regular face is registered, so weight 700 has to be imitated by stroking. The
        // glyphs expected below are still those of face 0, because stroking must not change what
        // was shaped.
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
        // Shapes the whole text afresh with the switches set in the style, as the reference for
        // what the command carries.
        const auto expected = font::shape_registered_text(registry, 0, c.text, flags);
        ASSERT_TRUE(expected.has_value());
        EXPECT_EQ(glyphs->glyphs, expected->glyphs);
        EXPECT_EQ(glyphs->units_per_em, expected->units_per_em);
        // Equal glyph lists do not show which face they were made for. This also asks that the
        // glyphs be accepted for this face's font data and these two switches.
        EXPECT_TRUE(glyphs->fits(registry.fonts()[0].data->data(), core::TextShaping{c.kerning, c.ligatures}));
    }
}

// The text must still be drawn in these cases, only without glyphs.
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
    // Each row spoils one condition of a draw that would otherwise carry glyphs: the font's name
    // is not in the registry, there is no registry to look in, or the text holds a placeholder
    // whose final words are not known when it is drawn.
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
        // Checked first, so that the null below can only mean a text without glyphs and not a
        // missing text.
        ASSERT_NE(string, nullptr);
        EXPECT_EQ(glyphs_of(*string), nullptr);
    }
}

// The drawing thread remembers the glyphs of short texts it drew: a word drawn again, in another registry (whose
// face at the same index is another font), another face or with other switches, must still carry the glyphs of
// what it is drawn in now, tagged with that face's program.
TEST(MeasuredGlyphs, AWordDrawnAgainCarriesTheGlyphsOfItsOwnFaceAndSwitches) {
    const std::string dir = "/usr/share/fonts/truetype/dejavu/";
    if (!std::filesystem::exists(dir + "DejaVuSans.ttf") || !std::filesystem::exists(dir + "DejaVuSans-Bold.ttf"))
        GTEST_SKIP() << "DejaVu Sans is not installed";
    // The order of the files decides the face indexes, which the rows below rely on. The registry
    // is held by pointer so that it can be freed and made again during the test.
    const auto registry_of = [&](std::initializer_list<const char*> files) {
        auto made = std::make_unique<font::FontRegistry>();
        for (const char* file : files) made->register_font_file(dir + file, font::FontOrigin::ConfiguredFile);
        return made;
    };
    std::unique_ptr<font::FontRegistry> regular = registry_of({"DejaVuSans.ttf"});
    // Another registry whose first face is another font: the same index names other glyphs there.
    const std::unique_ptr<font::FontRegistry> both = registry_of({"DejaVuSans-Bold.ttf", "DejaVuSans.ttf"});
    ASSERT_EQ(regular->fonts().size(), 1u);
    ASSERT_EQ(both->fonts().size(), 2u);

    // A row names its registry instead of pointing to it, because the regular one is replaced
    // while the rows run.
    enum class Which { Regular, Both, Replaced };
    struct Draw {
        const char* name;
        Which registry;
        std::uint32_t face;
        bool kerning;
        bool by_name;  // draw_inline_text_run (the face looked up by name) rather than draw_registered_text_run
    };
    // The order of the rows matters: each later row draws a word already remembered from an
    // earlier one, with something changed. Kerning off, for example, follows draws of the same
    // word with kerning on, and the row after it must get the kerned glyphs back.
    const Draw draws[] = {
        {"first draw", Which::Regular, 0, true, false},
        {"again, by name", Which::Regular, 0, true, true},
        {"another registry, same index", Which::Both, 0, true, false},
        {"that registry's other face", Which::Both, 1, true, true},
        {"kerning off", Which::Regular, 0, false, false},
        {"kerning on again", Which::Regular, 0, true, true},
        // The regular registry freed and one of the bold face made in its stead (perhaps at its address).
        {"a registry made where a freed one was", Which::Replaced, 0, true, false},
    };
    for (const std::string text : {"Wavy", "Wavy ", "AVA office "}) {
        for (const Draw& d : draws) {
            SCOPED_TRACE(std::string(d.name) + " / '" + text + "'");
            if (d.registry == Which::Replaced) {
                // Freed before the new one is made. A plain assignment would build the new
                // registry while the old one still lived, and it could then never take the old
                // address, which is the case this row is after.
                regular.reset();
                regular = registry_of({"DejaVuSans-Bold.ttf"});
            }
            // Chosen after the replacement above, since a reference taken earlier would point to
            // the freed registry.
            const font::FontRegistry& registry = d.registry == Which::Both ? *both : *regular;
            const std::string family = registry.fonts()[d.face].name;
            core::TextStyle style;
            style.font_size = Pt::from_int(12);
            style.kerning = d.kerning;
            core::Canvas canvas(Pt::from_int(600), Pt::from_int(800));
            canvas.set_font_name(family);
            if (d.by_name) {
                draw_inline_text_run(canvas, &registry, style, family, Pt::from_int(10), Pt::from_int(20), text);
            } else {
                draw_registered_text_run(canvas, registry, d.face, style, family, Pt::from_int(10),
                                         Pt::from_int(20), text);
            }
            const core::DrawCommand* string = last_string(canvas);
            ASSERT_NE(string, nullptr);
            const core::ShapedGlyphs* glyphs = glyphs_of(*string);
            ASSERT_NE(glyphs, nullptr);
            // The style's ligature switch is left at its default here, and the expected glyphs are
            // shaped with ligatures on to match it.
            const sfnt::RunFlags flags{d.kerning ? sfnt::Kerning::On : sfnt::Kerning::Off, sfnt::Ligatures::On};
            const auto expected = font::shape_registered_text(registry, d.face, text, flags);
            ASSERT_TRUE(expected.has_value());
            EXPECT_EQ(glyphs->glyphs, expected->glyphs);
            EXPECT_TRUE(glyphs->fits(registry.fonts()[d.face].data->data(), core::TextShaping{d.kerning, true}));
        }
        // The last row left the bold face in this registry. Without this, the rows marked Regular
        // would draw the next text in bold.
        regular = registry_of({"DejaVuSans.ttf"});  // the next text starts from a regular face again
    }
    // Left until all draws are done, because releasing the memo between rows would leave nothing
    // remembered for the later rows to be tested against.
    release_drawn_glyph_memo();
}

}  // namespace
}  // namespace measured_glyphs
}  // namespace quirewell::flowable
