/*
 * Tests what a flowable kind gets without overriding anything, and how the two owning boxes treat
 * the flowable they hold. The first test walks the operation table and passes each row's number to
 * answers_with_default; the second calls the copying operations directly, since they return new
 * objects and have no neutral value to compare. The box tests keep the raw address of the first
 * object and compare it later to tell a handover from a copy.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "default_answers.h"
#include "fake_flowables.h"
#include "flowable/flowable_kind.h"

namespace {

using namespace quirewell::flowable;
using namespace quirewell::flowable::testing;
using quirewell::core::Canvas;

// Every operation with a shared default, asked of a kind that keeps them all.
TEST(FlowableDefaults, EveryOperationOfAKindWithoutOverrides) {
    const BareKind f;
    int checked = 0;
    for (const OperationRow& row : kOperationRows) {
        // Rows marked this way are left out of the comparison with the shared defaults.
        if (row.each_kind) continue;
        SCOPED_TRACE(std::string(row.name));
        EXPECT_TRUE(answers_with_default(f, row.number));
        ++checked;
    }
    // The exact count keeps the loop from passing on an empty or shortened table. It equals the
    // number of cases in answers_with_default, so both change together.
    EXPECT_EQ(checked, 70);
}

TEST(FlowableDefaults, PlainCopiesOfAKindWithoutAdjustments) {
    const BareKind f;
    EXPECT_EQ(f.type_name(), "test::BareKind");
    const std::vector<std::pair<std::string, std::function<FlowablePtr()>>> copies = {
        {"clone_box", [&] { return f.clone_box(); }},
        {"with_length_override", [&] { return f.with_length_override(pts(12)); }},
        {"derived_copy_69", [&] { return f.derived_copy_69(); }},
        {"derived_copy_70", [&] { return f.derived_copy_70(); }},
        {"derived_copy_71", [&] { return f.derived_copy_71(); }},
        {"derived_copy_72", [&] { return f.derived_copy_72(); }},
        {"derived_copy_73", [&] { return f.derived_copy_73(pts(-4)); }},
        {"without_text_decoration", [&] { return f.without_text_decoration(); }},
        {"derived_copy_76", [&] { return f.derived_copy_76(); }},
        {"derived_copy_77", [&] { return f.derived_copy_77(); }},
        {"derived_copy_78", [&] { return f.derived_copy_78(); }},
        {"extract_bottom_anchored", [&] {
             // Extraction returns a record rather than a bare pointer. With nothing anchored at
             // the bottom, its list is empty and the flowable part is checked like the other
             // copies.
             BottomAnchoredExtraction e = f.extract_bottom_anchored();
             EXPECT_TRUE(e.anchored.empty());
             return std::move(e.flowable);
         }},
    };
    for (const auto& [name, make] : copies) {
        SCOPED_TRACE(name);
        const FlowablePtr copy = make();
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy.get(), &f);
        EXPECT_EQ(copy->type_name(), "test::BareKind");
    }
}

TEST(FlowableDefaults, ForcedBreakCodes) {
    for (int code = 0; code <= 13; ++code) {
        SCOPED_TRACE(code);
        // Codes 2, 3 and 5 to 9 force a break; 4 lies between them and does not, so a plain range
        // test would be wrong.
        const bool forced = code == 2 || code == 3 || (code >= 5 && code <= 9);
        EXPECT_EQ(is_forced_break(BreakCode(code)), forced);
    }
}

TEST(FlowableBox, CopiesDeeplyAndMovesOwnership) {
    auto inner = FakeBox::make("inner", pts(5), pts(6));
    const Flowable* original = inner.get();
    FlowableBox box(std::move(inner));
    const FlowableBox copy = box;
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), original);
    EXPECT_EQ(copy->wrap(pts(100), pts(100)), (Size{pts(5), pts(6)}));
    FlowableBox moved = std::move(box);
    // A move passes on the same object, so its address stays valid, and release then gives that
    // object up without copying it.
    EXPECT_EQ(moved.get(), original);
    EXPECT_EQ(std::move(moved).release().get(), original);
}

TEST(SharedFlowableBox, CopiesShareAndReleaseCopiesOnlyWhatIsShared) {
    auto inner = FakeBox::make("inner", pts(5), pts(6));
    const Flowable* original = inner.get();
    SharedFlowableBox box(std::move(inner));
    SharedFlowableBox copy = box;
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy.get(), original);  // a copy of the record holding it costs a reference
    // Taken out of a box that shares it, the flowable is a deep copy the taker may change; the others keep theirs.
    const std::unique_ptr<Flowable> taken = std::move(copy).release();
    // Release empties this box even though it handed out a copy. That drops its share and leaves
    // the first box as the sole holder, which the last check relies on.
    EXPECT_FALSE(copy);
    ASSERT_NE(taken.get(), nullptr);
    EXPECT_NE(taken.get(), original);
    EXPECT_EQ(taken->wrap(pts(100), pts(100)), (Size{pts(5), pts(6)}));
    EXPECT_EQ(box.get(), original);
    // The last holder hands over the flowable itself.
    EXPECT_EQ(std::move(box).release().get(), original);
}

}  // namespace
