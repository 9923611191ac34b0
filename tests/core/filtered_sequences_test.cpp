/*
 * Checks four filtering sequences, each of which is read one item at a time until it runs out. The
 * drain helper turns each sequence into a vector, so a test can compare contents and order at
 * once. The tests fix what counts as a match and that survivors keep their input order.
 */
#include "core/filtered_sequences.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace quirewell::core;

template <typename Sequence>
auto drain(Sequence sequence) {
    // The next() call inside decltype is never evaluated, so naming the element type consumes no
    // item.
    std::vector<std::decay_t<decltype(*sequence.next())>> items;
    while (auto item = sequence.next()) items.push_back(std::move(*item));
    return items;
}

TEST(ListNamesNotInMap, SlotsWithoutAColumn) {
    const std::vector<std::string> slots = {"name", "total", "date", "name"};
    const std::unordered_map<std::string, int> none;
    EXPECT_EQ(drain(ListNamesNotInMap(slots, none)), slots);
    const std::unordered_map<std::string, int> some = {{"name", 1}, {"other", 2}};
    // Both "name" entries go, and the key "other", which matches no slot, has no effect.
    EXPECT_EQ(drain(ListNamesNotInMap(slots, some)), (std::vector<std::string>{"total", "date"}));
    const std::unordered_map<std::string, int> all = {{"name", 1}, {"total", 2}, {"date", 3}};
    EXPECT_TRUE(drain(ListNamesNotInMap(slots, all)).empty());
}

TEST(MapKeysNotInList, ColumnsThatNameNoSlot) {
    const std::map<std::string, int> columns = {{"a", 1}, {"b", 2}, {"c", 3}};  // ordered, to read the order back
    EXPECT_EQ(drain(MapKeysNotInList(columns, std::span<const std::string>{})),
              (std::vector<std::string>{"a", "b", "c"}));
    const std::vector<std::string> slots = {"b", "B", "zz"};
    EXPECT_EQ(drain(MapKeysNotInList(columns, slots)), (std::vector<std::string>{"a", "c"}));
    const std::unordered_map<std::string, int> empty;
    EXPECT_TRUE(drain(MapKeysNotInList(empty, slots)).empty());
}

TEST(GridTokensWithoutFlowKeywords, DropsAutoFlowAndDenseInAnyCase) {
    // Matching ignores case but needs the whole token, so "auto" and "densely" stay.
    const std::vector<std::string> tokens = {"Auto-Flow", "DENSE", "10px", "1fr", "auto", "densely"};
    EXPECT_EQ(drain(GridTokensWithoutFlowKeywords(tokens)),
              (std::vector<std::string>{"10px", "1fr", "auto", "densely"}));
}

TEST(CommandsWithoutBoundSlots, SkipsTextNamingABoundSlot) {
    const std::vector<DrawCommand> page = {
        cmd::DrawString{Pt{}, Pt{}, "Dear {{ customer }},"},
        cmd::DrawRect{},
        cmd::DrawStringTransformed{Pt{}, Pt{}, "{{total}}"},
        cmd::DrawString{Pt{}, Pt{}, "plain"},
        cmd::DrawString{Pt{}, Pt{}, "{{other}}"},
    };
    // With nothing bound, even commands holding placeholders are kept.
    const std::unordered_set<std::string> none;
    EXPECT_EQ(drain(CommandsWithoutBoundSlots(page, none)).size(), 5u);
    // Spaces inside the braces do not prevent a match, and transformed strings are checked too;
    // "{{other}}" stays because that name is not bound.
    const std::unordered_set<std::string> bound = {"customer", "total"};
    const std::vector<DrawCommand> kept = drain(CommandsWithoutBoundSlots(page, bound));
    // Must be fatal, since the lines below index into kept.
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0], page[1]);
    EXPECT_EQ(kept[1], page[3]);
    EXPECT_EQ(kept[2], page[4]);
}

}  // namespace
