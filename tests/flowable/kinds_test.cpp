// Table tests over every kind built so far: its type name, the operations it provides against its row of the
// operation table, and the shared default for every operation its row leaves out.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "default_answers.h"
#include "fake_flowables.h"
#include "flowable/clear_flowable.h"
#include "flowable/collapsible_space_flowable.h"
#include "flowable/expanded_width_flowable.h"
#include "flowable/float_anchor.h"
#include "flowable/float_flowable.h"
#include "flowable/footnote_call_flowable.h"
#include "flowable/footnote_continuation_flowable.h"
#include "flowable/forced_line_break_flowable.h"
#include "flowable/inline_background_flowable.h"
#include "flowable/inline_block_layout_flowable.h"
#include "flowable/leader_flowable.h"
#include "flowable/list_item_flowable.h"
#include "flowable/meta_flowable.h"
#include "flowable/overlay_flowable.h"
#include "flowable/positioned_flowable.h"
#include "flowable/screen_reader_text_flowable.h"
#include "flowable/spacer.h"

namespace {

using namespace quirewell::flowable;
using namespace quirewell::flowable::testing;

// Names of the operations in `set`.
std::string operation_names(const OperationSet& set) {
    // Joins entries as "number name" with commas, in table order. An empty set gives an empty
    // string, which is what the row test compares against, so a failure prints the offending
    // operations by name.
    std::string out;
    for (const OperationRow& row : kOperationRows) {
        if (!set.contains(row.number)) continue;
        if (!out.empty()) out += ", ";
        out += std::to_string(row.number) + " " + std::string(row.name);
    }
    return out;
}

// Set difference, taken word by word over the two halves of the bit set: a low word of 0110 minus
// 0010 leaves 0100. It works one way only, so finding every mismatch between two sets takes a call
// in each order.
OperationSet minus(const OperationSet& a, const OperationSet& b) { return OperationSet{a.low & ~b.low, a.high & ~b.high}; }

// Sets only the body, a box 100 wide and 12 high labelled with the given name; every other field
// of the entry keeps its default.
FootnoteEntry footnote(std::string name) {
    FootnoteEntry entry;
    entry.body = FakeBox::make(std::move(name), pts(100), pts(12));
    return entry;
}

// One row of the tests' own table. The class is known as a template argument only while the row is
// built; after that its two operation sets and its factory stand in for it, so plain loops can
// treat unrelated classes alike. The braced list in built_kinds copies its rows into the vector,
// so this struct has to stay copyable.
struct BuiltKind {
    // The name used by the kind table and in failure traces. Both name fields are views that own
    // nothing, so they must be given string literals or other text that outlives the row.
    std::string_view kind;
    // What the object itself reports at run time, and the key for find_kind_row. It need not
    // resemble the class name: LeaderFlowable reports "leader".
    std::string_view type_name;
    // Taken from the class itself, while `expected` comes from the operation table. Both have the
    // same type, so mixing them up would still compile and would merely swap the two failure
    // messages.
    OperationSet provided;
    OperationSet expected;
    // A factory instead of a finished object, so each test works on a fresh instance. The lambdas
    // may return a pointer to their own class, as std::function converts the result to
    // FlowablePtr. Whatever they capture must be copyable.
    std::function<FlowablePtr()> make;
};

// Kind appears in no parameter, so it cannot be deduced and each call has to spell it out. The
// `kind` string repeats that name by hand; TypeNamesAndCopies compares it with the kind table.
template <typename Kind>
BuiltKind built(std::string_view kind, std::string_view type_name, std::function<FlowablePtr()> make) {
    // Fills the fields by position, so this order has to follow the declaration order in
    // BuiltKind.
    return {kind, type_name, provided_operations<Kind>(), expected_operations<Kind>(), std::move(make)};
}

// The single list that all the tests below loop over: a kind added here is covered by each of
// them, and one left out is covered by none. The list is rebuilt on every call, but no flowable
// exists until a row's `make` runs.
std::vector<BuiltKind> built_kinds() {
    // Captured by value in the leader's factory, which keeps the text alive after this function
    // returns. Leaders made from the same list share this one object.
    auto text = std::make_shared<FakeLeaderText>();
    return {
        built<FloatAnchorFlowable>("FloatAnchorFlowable", "quirewell::flowable::FloatAnchorFlowable",
                                   [] { return std::make_unique<FloatAnchorFlowable>(3); }),
        built<Spacer>("Spacer", "quirewell::flowable::Spacer",
                      [] { return std::make_unique<Spacer>(pts(5), BreakProperties{}); }),
        built<CollapsibleSpaceFlowable>("CollapsibleSpaceFlowable", "quirewell::flowable::CollapsibleSpaceFlowable",
                                        [] {
                                            return std::make_unique<CollapsibleSpaceFlowable>(CollapsibleSpaceMetrics{
                                                pts(9), pts(3), pts(4), pts(12), pts(9), pts(9), pts(5)});
                                        }),
        built<ForcedLineBreakFlowable>("ForcedLineBreakFlowable", "quirewell::html::ForcedLineBreakFlowable",
                                       [] { return std::make_unique<ForcedLineBreakFlowable>(milli(14400)); }),
        built<ScreenReaderTextFlowable>("ScreenReaderTextFlowable", "screen-reader-text",
                                        [] {
                                            return std::make_unique<ScreenReaderTextFlowable>(
                                                quirewell::core::SharedText(std::string("read me")), BreakProperties{});
                                        }),
        built<LeaderFlowable>("LeaderFlowable", "leader",
                              [text] {
                                  return std::make_unique<LeaderFlowable>(BreakProperties{}, quirewell::core::TextStyle{},
                                                                          Pt{}, ".", text);
                              }),
        built<ListItemFlowable>("ListItemFlowable", "quirewell::flowable::ListItemFlowable",
                                [] {
                                    return std::make_unique<ListItemFlowable>(
                                        std::nullopt, BreakProperties{}, FakeBox::make("marker", pts(10), pts(12)),
                                        FakeBox::make("body", pts(300), pts(50)), pts(6),
                                        ListItemFlowable::MarkerPosition::Outside);
                                }),
        built<FootnoteCallFlowable>("FootnoteCallFlowable", "quirewell::flowable::FootnoteCallFlowable",
                                    [] {
                                        return std::make_unique<FootnoteCallFlowable>(
                                            footnote("note"), FakeBox::make("call", pts(4), pts(8)), pts(-3));
                                    }),
        built<FootnoteContinuationFlowable>("FootnoteContinuationFlowable", "FootnoteContinuationFlowable",
                                            [] {
                                                FootnoteList entries;
                                                entries.push_back(footnote("deferred"));
                                                return std::make_unique<FootnoteContinuationFlowable>(std::move(entries));
                                            }),
        built<MetaFlowable>("MetaFlowable", "quirewell::flowable::MetaFlowable",
                            [] {
                                return std::make_unique<MetaFlowable>(FakeBox::make("child", pts(30), pts(12)),
                                                                      MetaPairs{{"qw.owner.source_id", "7"}});
                            }),
        built<RunningElementMarkerFlowable>("RunningElementMarkerFlowable", "css-running-element-marker",
                                            [] {
                                                return std::make_unique<RunningElementMarkerFlowable>(
                                                    BreakProperties{}, FakeBox::make("header", pts(30), pts(12)),
                                                    "header", MetaPairs{});
                                            }),
        built<FloatFlowable>("FloatFlowable", "quirewell::flowable::FloatFlowable",
                             [] {
                                 return std::make_unique<FloatFlowable>(FakeBox::make("float", pts(30), pts(12)),
                                                                        FloatSide::Right);
                             }),
        built<ClearFlowable>("ClearFlowable", "quirewell::flowable::ClearFlowable",
                             [] {
                                 return std::make_unique<ClearFlowable>(FakeBox::make("clear", pts(30), pts(12)),
                                                                        ClearSide::Both);
                             }),
        built<ExpandedWidthFlowable>("ExpandedWidthFlowable", "quirewell::flowable::ExpandedWidthFlowable",
                                     [] {
                                         return std::make_unique<ExpandedWidthFlowable>(
                                             FakeBox::make("item", pts(30), pts(12)), pts(10), pts(5), 2, 2, 2);
                                     }),
        built<AbsolutePositionedFlowable>("AbsolutePositionedFlowable",
                                          "quirewell::flowable::AbsolutePositionedFlowable",
                                          [] {
                                              // Only the left inset is set and the rest of the
                                              // style keeps its defaults. This kind is created
                                              // through its own static make, where the other
                                              // entries use make_unique.
                                              PositionedStyle style;
                                              style.left = CssLength::absolute(pts(5));
                                              return AbsolutePositionedFlowable::make(
                                                  FakeBox::make("abs", pts(30), pts(12)), style);
                                          }),
        built<RelativePositionedFlowable>("RelativePositionedFlowable",
                                          "quirewell::flowable::RelativePositionedFlowable",
                                          [] {
                                              PositionedStyle style;
                                              style.top = CssLength::absolute(pts(5));
                                              return std::make_unique<RelativePositionedFlowable>(
                                                  style, FakeBox::make("rel", pts(30), pts(12)));
                                          }),
        built<OverlayFlowable>("OverlayFlowable", "quirewell::flowable::OverlayFlowable",
                               [] {
                                   std::vector<OverlayLayer> layers;
                                   // Neither box covers the other, one being wider (30 by 12) and
                                   // one taller (20 by 40), so the two layers cannot be mistaken
                                   // for one another by size.
                                   layers.push_back(OverlayLayer{FakeBox::make("a", pts(30), pts(12)), 0});
                                   layers.push_back(OverlayLayer{FakeBox::make("b", pts(20), pts(40)), 1});
                                   return std::make_unique<OverlayFlowable>(std::move(layers));
                               }),
        built<InlineBackgroundFlowable>("InlineBackgroundFlowable", "quirewell::flowable::InlineBackgroundFlowable",
                                        [] {
                                            return std::make_unique<InlineBackgroundFlowable>(
                                                BreakProperties{}, FakeBox::make("text", pts(30), pts(12)), pts(14),
                                                pts(-0.75), quirewell::core::Color{1, 1, 0}, true);
                                        }),
        built<InlineBlockLayoutFlowable>("InlineBlockLayoutFlowable",
                                         "quirewell::flowable::InlineBlockLayoutFlowable",
                                         [] {
                                             std::vector<InlineItem> items;
                                             // The first item keeps the default alignment and the
                                             // second asks for Middle, so the sample holds both
                                             // forms.
                                             items.push_back(InlineItem{FakeBox::make("a", pts(30), pts(12)), {}});
                                             items.push_back(InlineItem{FakeBox::make("b", pts(20), pts(10)),
                                                                        InlineVerticalAlign::of(
                                                                            InlineVerticalAlign::Kind::Middle)});
                                             return std::make_unique<InlineBlockLayoutFlowable>(
                                                 std::move(items), std::nullopt, false, true, false);
                                         }),
    };
}

// Ties three names together for each kind: what the object reports, the name in the list above,
// and the row found in the kind table. A clone must then report the same name as its original.
TEST(FlowableKinds, TypeNamesAndCopies) {
    for (const BuiltKind& k : built_kinds()) {
        SCOPED_TRACE(std::string(k.kind));
        const FlowablePtr f = k.make();
        EXPECT_EQ(f->type_name(), k.type_name);
        // The lookup goes by the reported type name, not by the kind, so comparing the row's kind
        // afterwards checks that the table links the two. The ASSERT is needed because `row` is
        // dereferenced next; it ends the whole test, leaving later kinds unchecked.
        const KindRow* row = find_kind_row(k.type_name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->kind, k.kind);
        const FlowablePtr copy = f->clone_box();
        // The original is still alive here, so a different address can only mean a separate
        // object, never reused memory.
        EXPECT_NE(copy.get(), f.get());
        EXPECT_EQ(copy->type_name(), k.type_name);
    }
}

// Two empty differences together mean equal sets. With operations 3 and 8 provided and 3 and 9
// expected, the first check would report 8 and the second 9. Neither check stops the test, so one
// run shows every mismatch of every kind.
TEST(FlowableKinds, ProvideExactlyTheirRow) {
    for (const BuiltKind& k : built_kinds()) {
        SCOPED_TRACE(std::string(k.kind));
        EXPECT_EQ(operation_names(minus(k.provided, k.expected)), "") << "provided but not in the table";
        EXPECT_EQ(operation_names(minus(k.expected, k.provided)), "") << "in the table but not provided";
    }
}

// Complements the row test: that one settles which operations a class provides, this one calls the
// remaining ones on a real object and requires the shared default answer.
TEST(FlowableKinds, KeepTheSharedDefaultOutsideTheirRow) {
    for (const BuiltKind& k : built_kinds()) {
        const FlowablePtr f = k.make();
        for (const OperationRow& row : kOperationRows) {
            // Rows marked each_kind are skipped for every class. For the others the class's own
            // set decides, not the table's, so a disagreement between the two is left to
            // ProvideExactlyTheirRow to report.
            if (row.each_kind || k.provided.contains(row.number)) continue;
            SCOPED_TRACE(std::string(k.kind) + " " + std::string(row.name));
            EXPECT_TRUE(answers_with_default(*f, row.number));
        }
    }
}

// The glue copies: kinds without adjustments of their own give plain copies whatever the argument, and no
// bottom-anchored boxes.
TEST(FlowableKinds, DerivedCopiesArePlainCopies) {
    // Collects eleven copies of each kind, then holds every one against its original. A copy
    // counts as plain when its type name, its wrapped size and its break properties match; nothing
    // else about it is compared.
    for (const BuiltKind& k : built_kinds()) {
        const FlowablePtr f = k.make();
        // The lambda is called on the spot, which lets the finished list be const. All copies are
        // taken before the original is first wrapped, so none of them is made from an object that
        // has already been laid out by this test. Each is paired with its method's name for the
        // failure trace.
        const std::vector<std::pair<std::string, FlowablePtr>> copies = [&] {
            std::vector<std::pair<std::string, FlowablePtr>> v;
            v.emplace_back("with_length_override", f->with_length_override(pts(3)));
            v.emplace_back("derived_copy_69", f->derived_copy_69());
            v.emplace_back("derived_copy_70", f->derived_copy_70());
            v.emplace_back("derived_copy_71", f->derived_copy_71());
            v.emplace_back("derived_copy_72", f->derived_copy_72());
            v.emplace_back("derived_copy_73", f->derived_copy_73(pts(3)));
            v.emplace_back("without_text_decoration", f->without_text_decoration());
            v.emplace_back("derived_copy_76", f->derived_copy_76());
            v.emplace_back("derived_copy_77", f->derived_copy_77());
            v.emplace_back("derived_copy_78", f->derived_copy_78());
            // This call returns two things, the anchored boxes and the flowable that remains. The
            // boxes must be absent, and the remaining flowable joins the list to be compared like
            // any other copy.
            BottomAnchoredExtraction e = f->extract_bottom_anchored();
            // Has to be an EXPECT: a failing ASSERT returns without a value, which does not
            // compile inside a lambda that returns a vector.
            EXPECT_TRUE(e.anchored.empty());
            v.emplace_back("extract_bottom_anchored", std::move(e.flowable));
            return v;
        }();
        for (const auto& [name, copy] : copies) {
            SCOPED_TRACE(std::string(k.kind) + " " + name);
            // Ends the test on a null copy, since the checks after it call through the pointer.
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->type_name(), k.type_name);
            // Both sides get the same offer of 300 by 500, so a copy that had acted on the 3 pt
            // argument would show up here if that changed its size.
            EXPECT_EQ(copy->wrap(pts(300), pts(500)), f->wrap(pts(300), pts(500)));
            EXPECT_EQ(copy->break_properties(), f->break_properties());
        }
    }
}

}  // namespace
