/*
 * Fills {page} and {pages} in one command list for two different pages and compares the results
 * with the input. Strings are replaced even inside nested forms, while transformed strings and
 * markers stay as they are. A form whose content changes is renamed, and the commands that draw it
 * must follow.
 */
#include "engine/watermark_plan.h"

#include <gtest/gtest.h>
#include "test_points.h"

namespace quirewell::engine {
namespace {

namespace cmd = core::cmd;
using core::DrawCommand;
using core::Pt;

using test_points::pts;

TEST(FillPagePlaceholdersInCommands, StringsAndFormsFilledFormsRenamed) {
    const core::CommandList nested = {DrawCommand(cmd::DrawString{pts(1), pts(2), "n {page}"})};
    // The checks below address these commands by position: definitions at 2 and 3, their draws at
    // 4 and 5, the marker at 6.
    const core::CommandList commands = {
        DrawCommand(cmd::DrawString{pts(1), pts(2), "Page {page} of {pages}"}),
        DrawCommand(cmd::DrawStringTransformed{pts(1), pts(2), "Page {page}"}),
        DrawCommand(cmd::DefineForm{
            "f", pts(10), pts(10), {DrawCommand(cmd::DefineIsolatedForm{"g", pts(5), pts(5), nested})}}),
        DrawCommand(cmd::DefineForm{"still", pts(10), pts(10), {DrawCommand(cmd::DrawString{pts(0), pts(0), "x"})}}),
        DrawCommand(cmd::DrawForm{pts(0), pts(0), pts(10), pts(10), "f"}),
        DrawCommand(cmd::DrawForm{pts(0), pts(0), pts(10), pts(10), "still"}),
        DrawCommand(cmd::Meta{"k", "{page}"})};
    const core::CommandList page2 = fill_page_placeholders_in_commands(commands, 2, 5, nullptr);
    const core::CommandList page3 = fill_page_placeholders_in_commands(commands, 3, 5, nullptr);
    ASSERT_EQ(page2.size(), commands.size());
    EXPECT_EQ(page2[0], DrawCommand(cmd::DrawString{pts(1), pts(2), "Page 2 of 5"}));
    EXPECT_EQ(page2[1], commands[1]);  // transformed strings and markers are not filled
    EXPECT_EQ(page2[6], commands[6]);
    const auto* form2 = page2[2].get_if<cmd::DefineForm>();
    const auto* form3 = page3[2].get_if<cmd::DefineForm>();
    ASSERT_TRUE(form2 != nullptr && form3 != nullptr);
    // A form whose content changed has a name of its own on each page, and its draw follows the new name.
    EXPECT_NE(form2->resource_id, "f");
    // The content differs by page, "n 2" against "n 3", so one shared name would stand for two
    // different forms.
    EXPECT_NE(form2->resource_id, form3->resource_id);
    EXPECT_EQ(page2[4].get_if<cmd::DrawForm>()->resource_id, form2->resource_id);
    // The placeholder sits two levels down, in g inside f, so its change also has to rename the
    // outer form.
    const auto* inner = form2->commands[0].get_if<cmd::DefineIsolatedForm>();
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->commands[0], DrawCommand(cmd::DrawString{pts(1), pts(2), "n 2"}));
    EXPECT_EQ(page2[3], commands[3]);  // unchanged content keeps its name
    EXPECT_EQ(page2[5], commands[5]);
    EXPECT_TRUE(fill_page_placeholders_in_commands({}, 1, 1, nullptr).empty());
}

}  // namespace
}  // namespace quirewell::engine
