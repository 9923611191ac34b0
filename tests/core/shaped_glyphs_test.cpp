// The shaped glyphs a text command carries: shared by every copy, kept by reference through packing, and outside
// the command's equality and text form (they follow from the text, its font and its switches).

#include "core/shaped_glyphs.h"

#include <gtest/gtest.h>

#include "core/canvas.h"
#include "core/draw_command.h"
#include "core/packed_commands.h"

namespace {

using namespace quirewell::core;

SharedShapedGlyphs run_of(std::initializer_list<std::uint16_t> ids) {
    auto run = std::make_shared<ShapedGlyphs>();
    static const int program = 0;
    run->font = &program;
    std::uint32_t cluster = 0;
    for (std::uint16_t id : ids) run->glyphs.push_back(ShapedGlyph{cluster++, 600, 0, 0, 0, id});
    return run;
}

TEST(ShapedGlyphsOnCommands, FitOnlyTheirProgramAndSwitches) {
    const SharedShapedGlyphs run = run_of({36, 57});
    const int other = 0;
    EXPECT_TRUE(run->fits(run->font, {}));
    EXPECT_FALSE(run->fits(&other, {}));
    EXPECT_FALSE(run->fits(run->font, TextShaping{false, true}));
    EXPECT_FALSE(run->fits(run->font, TextShaping{true, false}));
}

TEST(ShapedGlyphsOnCommands, StaySharedThroughCopiesAndPackingAndStayOutOfEqualityAndTextForm) {
    const SharedShapedGlyphs run = run_of({36, 57});
    Canvas canvas(Pt::from_int(600), Pt::from_int(800));
    canvas.draw_string(Pt::from_int(10), Pt::from_int(20), "AV", {}, run);
    canvas.draw_string_stroked(Pt::from_int(10), Pt::from_int(40), "AV", Pt::from_int(1), {}, run);
    canvas.draw_string_transformed(Pt::from_int(10), Pt::from_int(60), 0.25f, "AV", {}, run);
    canvas.draw_string(Pt::from_int(10), Pt::from_int(80), "plain");
    CommandList original = canvas.commands().list();

    const auto glyphs_of = [](const DrawCommand& c) -> const ShapedGlyphs* {
        if (const auto* s = c.get_if<cmd::DrawString>()) return s->glyphs.get();
        if (const auto* t = c.get_if<cmd::DrawStringTransformed>()) return t->glyphs.get();
        return nullptr;
    };
    std::size_t carrying = 0;
    for (const DrawCommand& c : original) carrying += glyphs_of(c) == run.get() ? 1 : 0;
    EXPECT_EQ(carrying, 3u);

    // Equal to the same command without glyphs, and printed the same: resource keys and layout dumps that hash
    // or print commands do not change.
    const DrawCommand bare = cmd::DrawString{Pt::from_int(10), Pt::from_int(20), "AV"};
    EXPECT_EQ(original.front(), bare);
    EXPECT_EQ(text_form(original.front()), text_form(bare));

    CommandList taken = original;
    const PackedCommands packed = PackedCommands::pack(taken);
    const CommandList back = packed.unpack();
    ASSERT_EQ(back.size(), original.size());
    std::vector<const ShapedGlyphs*> walked;
    packed.for_each([&](const DrawCommand& c) { walked.push_back(glyphs_of(c)); });
    for (std::size_t i = 0; i < back.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i], original[i]);
        // The very buffer, not a copy of it: one allocation per run however often the page is packed.
        EXPECT_EQ(glyphs_of(back[i]), glyphs_of(original[i]));
        EXPECT_EQ(walked[i], glyphs_of(original[i]));
    }
}

}  // namespace
