#include "core/bound_slot_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quirewell::core {
namespace {

std::vector<DrawCommand> drained(CommandsWithoutBoundSlots filter) {
    std::vector<DrawCommand> out;
    while (auto next = filter.next()) out.push_back(std::move(*next));
    return out;
}

DrawCommand bound_text(std::string s) { return DrawCommand(cmd::DrawString{pt_from_milli(1000), pt_from_milli(2000), std::move(s)}); }
DrawCommand bound_turned(std::string s) {
    cmd::DrawStringTransformed t;
    t.text = std::move(s);
    return DrawCommand(std::move(t));
}

// Which commands of one page pass, by the set of slot names. A text passes unless a placeholder in it names a
// slot of the set; everything else passes; the copies equal the originals, in order.
TEST(CommandsWithoutBoundSlots, SkipsOnlyTextsNamingABoundSlot) {
    const std::vector<DrawCommand> page = {
        DrawCommand(cmd::SaveState{}),
        bound_text("Total {{ total }}"),                         // 1: names total
        bound_turned("{{name}} rotated"),                        // 2: names name
        bound_text("plain"),                                     // 3
        bound_text("{{other}} and {{a b}}"),                     // 4: names other only (a b is no name)
        DrawCommand(cmd::DrawRect{}),                      // 5
        bound_text("{{total}} twice {{name}}"),                  // 6
        DrawCommand(cmd::RestoreState{}),
    };
    struct Case {
        SlotNameSet slots;
        std::vector<std::size_t> kept;
    };
    const Case cases[] = {
        {{}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {{"total"}, {0, 2, 3, 4, 5, 7}},
        {{"name", "total"}, {0, 3, 4, 5, 7}},
        {{"unrelated"}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {{"other", "name"}, {0, 1, 3, 5, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slots.size());
        const std::vector<DrawCommand> kept = drained(commands_without_bound_slots(page, c.slots));
        ASSERT_EQ(kept.size(), c.kept.size());
        for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], page[c.kept[i]]) << i;
    }
    EXPECT_FALSE(commands_without_bound_slots({}, {}).next());
}

}  // namespace
}  // namespace quirewell::core
