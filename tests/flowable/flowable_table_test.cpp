/*
 * Holds two static tables to lists written out by hand: the numbered operation rows and the rows
 * that describe kinds of flowable. The first two tests fix the number, name and each_kind flag of
 * operations, and the third looks kinds up by type name and joins both tables through the
 * operation number. Nothing is built or drawn, so a failure points at a table row or at the lists
 * here.
 */
#include "flowable/flowable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "flowable/flowable_kind.h"

namespace {

using namespace quirewell::flowable;
using quirewell::core::pt_from_milli;

TEST(FlowableTable, NumbersOperationsInOrder) {
    // The fixed indices below reach up to 82, so a shorter table has to end the test before they
    // are read.
    ASSERT_EQ(kOperationRows.size(), 83u);
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < kOperationRows.size(); ++i) {
        // A row's position is its number, so a row inserted in the middle shifts the later ones
        // and fails from there on.
        EXPECT_EQ(kOperationRows[i].number, int(i));
        // insert() reports false in second when the name is already in the set, which catches two
        // operations that share a name.
        EXPECT_TRUE(names.insert(kOperationRows[i].name).second) << kOperationRows[i].name;
    }
    EXPECT_EQ(kOperationRows[0].name, "clone_box");
    EXPECT_EQ(kOperationRows[3].name, "draw");
    EXPECT_EQ(kOperationRows[55].name, "break_properties");
    EXPECT_EQ(kOperationRows[82].name, "is_running_element_marker");
}

TEST(FlowableTable, OperationsWithoutSharedDefault) {
    // The comparison is an equality, so it fails both ways: a flagged row absent from this list,
    // and a listed row that has lost its flag.
    const std::vector<int> each = {0, 42, 66, 69, 70, 71, 72, 73, 75, 76, 77, 78, 80};
    for (const OperationRow& row : kOperationRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.each_kind, std::find(each.begin(), each.end(), row.number) != each.end());
    }
}

TEST(FlowableTable, EveryKindWithItsTypeName) {
    // The type name can't be built from the kind by adding a prefix: one entry is unqualified, one
    // lies in the html namespace and three are short labels.
    const std::vector<std::pair<std::string_view, std::string_view>> expected = {
        {"ContainerFlowable", "quirewell::flowable::ContainerFlowable"},
        {"Paragraph", "quirewell::flowable::Paragraph"},
        {"TableFlowable", "quirewell::flowable::TableFlowable"},
        {"FlexFlowable", "quirewell::flowable::FlexFlowable"},
        {"MultiColumnFlowable", "quirewell::flowable::MultiColumnFlowable"},
        {"ListItemFlowable", "quirewell::flowable::ListItemFlowable"},
        {"InlineBlockLayoutFlowable", "quirewell::flowable::InlineBlockLayoutFlowable"},
        {"InlineBackgroundFlowable", "quirewell::flowable::InlineBackgroundFlowable"},
        {"ImageFlowable", "quirewell::flowable::ImageFlowable"},
        {"SvgFlowable", "quirewell::flowable::SvgFlowable"},
        {"AbsolutePositionedFlowable", "quirewell::flowable::AbsolutePositionedFlowable"},
        {"RelativePositionedFlowable", "quirewell::flowable::RelativePositionedFlowable"},
        {"FloatFlowable", "quirewell::flowable::FloatFlowable"},
        {"ClearFlowable", "quirewell::flowable::ClearFlowable"},
        {"OverlayFlowable", "quirewell::flowable::OverlayFlowable"},
        {"MetaFlowable", "quirewell::flowable::MetaFlowable"},
        {"ExpandedWidthFlowable", "quirewell::flowable::ExpandedWidthFlowable"},
        {"CssLineBoxFlowable", "quirewell::flowable::CssLineBoxFlowable"},
        {"InlineWordFlowable", "quirewell::flowable::InlineWordFlowable"},
        {"CssPixelHeightFlowable", "quirewell::flowable::CssPixelHeightFlowable"},
        {"BackgroundPaintFlowable", "quirewell::flowable::BackgroundPaintFlowable"},
        {"CompiledFragmentSurfaceFlowable", "quirewell::flowable::CompiledFragmentSurfaceFlowable"},
        {"SlicedRowsFlowable", "quirewell::flowable::SlicedRowsFlowable"},
        {"FootnoteCallFlowable", "quirewell::flowable::FootnoteCallFlowable"},
        {"FootnoteContinuationFlowable", "FootnoteContinuationFlowable"},
        {"ListBulletFlowable", "quirewell::flowable::ListBulletFlowable"},
        {"CjkDecimalMarkerFlowable", "quirewell::flowable::CjkDecimalMarkerFlowable"},
        {"CollapsibleSpaceFlowable", "quirewell::flowable::CollapsibleSpaceFlowable"},
        {"Spacer", "quirewell::flowable::Spacer"},
        {"ForcedLineBreakFlowable", "quirewell::html::ForcedLineBreakFlowable"},
        {"ScreenReaderTextFlowable", "screen-reader-text"},
        {"LeaderFlowable", "leader"},
        {"RunningElementMarkerFlowable", "css-running-element-marker"},
        {"FloatAnchorFlowable", "quirewell::flowable::FloatAnchorFlowable"},
    };
    // Equal counts catch a kind added to the table but not here, which the lookups alone would not
    // notice.
    ASSERT_EQ(std::size(kKindRows), expected.size());
    for (const auto& [kind, type_name] : expected) {
        SCOPED_TRACE(kind);
        const KindRow* row = find_kind_row(type_name);
        // The lookup answers null for an unknown type name, so the test stops before row is
        // dereferenced.
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->kind, kind);
        // No row lists an operation without a shared default: every kind provides those anyway.
        for (const OperationRow& op : kOperationRows) {
            if (op.each_kind) {
                EXPECT_FALSE(row->operations.contains(op.number)) << op.name;
            }
        }
    }
}

}  // namespace
