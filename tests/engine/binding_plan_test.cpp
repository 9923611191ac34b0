/*
 * A page's commands are split into a base part, which is the same for every record, and a replay
 * part holding the texts with slots, and the tests compare both parts with full expected lists. A
 * replayed text has to carry its own graphics state, since it is drawn apart from the commands
 * that used to precede it. The later tests follow a slot further: its text is parsed into pieces,
 * and the pieces are filled from columns, one row per record. Requests that cannot be planned
 * return an error with a fixed message.
 */
#include "engine/binding_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "test_points.h"

namespace quirewell::engine {
namespace {

namespace cmd = core::cmd;
using core::DrawCommand;

using test_points::pts;
DrawCommand text(std::string s) { return DrawCommand(cmd::DrawString{pts(10), pts(20), std::move(s)}); }

// The page gets the commands as its only content; the empty second field leaves it without an
// overlay.
core::Document one_page(core::CommandList commands) {
    core::Document d;
    d.page_size = core::Size{pts(100), pts(100)};
    d.pages.push_back(core::Page{std::move(commands), std::nullopt});
    return d;
}

TEST(BindingPlan, ReplayGroupsRecreateTheTextsState) {
    const DrawCommand translate(cmd::Translate{pts(5), pts(6)});
    const DrawCommand clip(cmd::ClipRect{pts(0), pts(0), pts(50), pts(50)});
    const DrawCommand rect(cmd::DrawRect{pts(1), pts(1), pts(2), pts(2)});
    const core::Document plain = one_page({DrawCommand(cmd::SaveState{}), translate, clip, text("Hi {{a}} {{a}}"),
                                           DrawCommand(cmd::RestoreState{}), rect, text("{{zz}} stays")});
    // Only "a" is declared a slot, so the text with {{zz}} is treated as fixed and must stay in
    // the base part.
    auto plan = build_binding_plan(plain, {"a"});
    ASSERT_TRUE(plan.ok()) << plan.error().message;
    const BindingPagePlan& page = plan.value().pages.at(0);
    // Occurrences are counted, not commands: one text holding {{a}} twice gives 2.
    EXPECT_EQ(page.slot_occurrences, 2u);
    EXPECT_EQ(page.base_commands,
              (core::CommandList{DrawCommand(cmd::SaveState{}), translate, clip, DrawCommand(cmd::RestoreState{}), rect,
                                 text("{{zz}} stays")}));
    // The group repeats the save, translation and clip in force at the text, then spells out
    // colours, font, size and line width even though the page never set them, and ends with a
    // restore so that nothing leaks into the next group.
    EXPECT_EQ(page.replay_commands,
              (core::CommandList{DrawCommand(cmd::SaveState{}), translate, clip,
                                 DrawCommand(cmd::SetFillColor{{0, 0, 0}}), DrawCommand(cmd::SetStrokeColor{{0, 0, 0}}),
                                 DrawCommand(cmd::SetFontName{"Helvetica"}), DrawCommand(cmd::SetFontSize{pts(12)}),
                                 DrawCommand(cmd::SetLineWidth{pts(1)}), text("Hi {{a}} {{a}}"),
                                 DrawCommand(cmd::RestoreState{})}));
    EXPECT_EQ(plan.value().base_command_total, 6u);
    EXPECT_EQ(plan.value().replay_command_total, 10u);

    // Opacity, blend mode and rendering mode appear only when not at their defaults.
    const core::Document styled =
        one_page({DrawCommand(cmd::SetOpacity{0.5f, 1.0f}), DrawCommand(cmd::SetBlendMode{core::BlendMode::Multiply}),
                  DrawCommand(cmd::SetTextRenderingMode{2}), DrawCommand(cmd::RestoreState{}), text("{{a}}")});
    // The restore on this page has no matching save, so it undoes nothing and the three settings
    // still apply to the text after it.
    auto styled_plan = build_binding_plan(styled, {"a"});
    ASSERT_TRUE(styled_plan.ok());
    const core::CommandList& group = styled_plan.value().pages[0].replay_commands;
    EXPECT_NE(std::find(group.begin(), group.end(), DrawCommand(cmd::SetOpacity{0.5f, 1.0f})), group.end());
    EXPECT_NE(std::find(group.begin(), group.end(), DrawCommand(cmd::SetBlendMode{core::BlendMode::Multiply})),
              group.end());
    EXPECT_NE(std::find(group.begin(), group.end(), DrawCommand(cmd::SetTextRenderingMode{2})), group.end());
}

TEST(BindingPlan, Failures) {
    core::CommandList form_commands{text("{{other}}")};
    // The form's text names "other", not the requested "a", and the page text alone could be
    // planned; a placeholder inside a form is enough to refuse the document.
    const core::Document in_form = one_page(
        {DrawCommand(cmd::DefineForm{"f", pts(10), pts(10), form_commands}), text("{{a}}")});
    auto form = build_binding_plan(in_form, {"a"});
    ASSERT_FALSE(form.ok());
    EXPECT_EQ(form.error().message, "compiled binding slots inside form XObjects are not supported");
    // A slot that no page text uses is an error as well, so a misspelt or unused name does not
    // pass unnoticed.
    auto unused = build_binding_plan(one_page({text("{{a}}")}), {"a", "b"});
    ASSERT_FALSE(unused.ok());
    EXPECT_EQ(unused.error().message, "compiled binding slot \"b\" is not a page-local text command");
}

TEST(BindingPlan, SlotTemplates) {
    const SlotIndex index{{"a", 0}, {"b", 1}};
    struct Case {
        std::string content;
        std::string shape;  // L for a literal piece, a slot's index otherwise
        std::uint32_t slots, literal_bytes;
    };
    // Text that is not a known slot stays literal, braces included, so {{zz}} counts 6 bytes. In
    // "(x{{b}}) Tj" the literal pieces are "(x" and ") Tj", 2 + 4 = 6 bytes.
    const Case cases[] = {{"", "", 0, 0},           {"x{{a}}y", "L0L", 1, 2},   {"{{a}}{{b}}", "01", 2, 0},
                          {"{{ a }}", "0", 1, 0},    {"{{zz}}", "L", 0, 6},      {"{{{a}}", "L", 0, 6},
                          {"{{a", "L", 0, 3},        {"(x{{b}}) Tj", "L1L", 1, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const SlotTemplate t = parse_slot_template(c.content, index);
        std::string shape;
        // One character per piece keeps the shape readable, but it works only for slot indexes
        // below 10.
        for (const SlotTemplatePiece& piece : t.pieces) shape += piece.is_slot ? char('0' + piece.slot) : 'L';
        EXPECT_EQ(shape, c.shape);
        EXPECT_EQ(t.slot_count, c.slots);
        EXPECT_EQ(t.literal_byte_count, c.literal_bytes);
    }
}

TEST(BindingPlan, ValuesInLiteralsAndSubstitution) {
    const SlotIndex index{{"v", 0}};
    const std::vector<std::string> column = {"a(b)c\\d", "tab\tline\n", "\xe2\x82\xac \xc3\xa9", "\xe2\x89\xa4 5",
                                             "\xe4\xb8\xad", ""};
    // Parentheses and backslashes are escaped, and a tab becomes octal 011. The euro sign is the
    // single byte 0x80, octal 200, and é is 0xE9, octal 351. A character without a single-byte
    // code is spelled out, as "<=", or becomes "?".
    const std::vector<std::string> want = {"a\\(b\\)c\\\\d", "tab\\011line\\n", "\\200 \\351", "<= 5", "?", ""};
    // The columns hold a pointer to the vector, not a copy, so it must outlive them; the row count
    // is given separately.
    AlignedColumns columns{{&column}, std::uint32_t(column.size())};
    const SlotTemplate t = parse_slot_template("{{v}}", index);
    // The old content must be gone after the first call, and each row must replace the one before:
    // the buffer can be reused without clearing it.
    std::string out = "left over";
    for (std::uint32_t row = 0; row < column.size(); ++row) {
        SCOPED_TRACE(row);
        append_bound_text_literal(t.pieces, columns, row, out);
        EXPECT_EQ(out, want[row]);
    }
    // Here the value goes in unescaped, unlike in the literal form above. Unknown and malformed
    // placeholders are left as they were written.
    EXPECT_EQ(substitute_slot_values("Dear {{v}}, ref {{ref}} {{a b}}", index, columns, 0),
              "Dear a(b)c\\d, ref {{ref}} {{a b}}");
}

}  // namespace
}  // namespace quirewell::engine
