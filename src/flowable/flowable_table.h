#pragma once

// The one table of the flowable interface, read by the compiler in three places: the Flowable base class declares
// its virtual operations from it (so their order, names, arguments and results are the table's), flowable.cpp
// defines the shared defaults from its default column, and every kind checks at compile time that it provides
// exactly the operations its row below lists (flowable_kind_check.h). The tests read the same table.
//
// QW_FLOWABLE_OPERATIONS(X) calls X(number, name, result, (parameters), default) once per operation, in vtable
// order. The default column is one of:
//   EACH          no shared default: every kind supplies the operation (pure virtual)
//   NONE          the value-initialised answer: absent, false, 0, (0, 0), an empty list, the default
//                 BreakProperties record, or nothing drawn
//   PLACED        the rectangle (x, y, w, h)
//   CLAMP_WIDTH   max(0, width); CLAMP_HEIGHT  max(0, height)
//   CLEAR_NONE    255 (no clearance)
//   ONE           1
// Results and parameters name the aliases of flowable.h, so that no entry needs a comma inside a type.

#define QW_FLOWABLE_OPERATIONS(X)                                                                                     \
    X(0, clone_box, FlowablePtr, (), EACH)                                                                            \
    X(1, wrap, Size, (Pt avail_w, Pt avail_h), NONE)                                                                  \
    X(2, split, SplitResult, (Pt avail_w, Pt avail_h), NONE)                                                          \
    X(3, draw, void, (Canvas & canvas, Pt x, Pt y, Pt avail_w, Pt avail_h), NONE)                                     \
    X(4, placed_rect, Rect, (Pt x, Pt y, Pt avail_w, Pt avail_h, Pt w, Pt h), PLACED)                                 \
    X(5, footnotes, FootnoteList, (), NONE)                                                                           \
    X(6, without_footnotes, SplitResult, (Pt avail_w), NONE)                                                          \
    X(7, scaled_to_fit, FlowablePtr, (Pt w, Pt h), NONE)                                                              \
    X(8, draw_stretched, void, (Canvas & canvas, Pt x, Pt y, Pt avail_w, Pt avail_h), NONE)                           \
    X(9, has_auto_height, bool, (), NONE)                                                                             \
    X(10, margins, OptionalMargins, (Pt containing_w), NONE)                                                          \
    X(11, horizontal_extras, Pt, (Pt containing_w), NONE)                                                             \
    X(12, clamp_width, Pt, (Pt width, Pt containing_w), CLAMP_WIDTH)                                                  \
    X(13, clamp_height, Pt, (Pt height, Pt containing_w, Pt containing_h), CLAMP_HEIGHT)                              \
    X(14, wrap_item, Size, (Pt avail_w, Pt avail_h), NONE)                                                            \
    X(15, wrap_item_with_extent, Size, (Pt avail_w, Pt extent, Pt avail_h), NONE)                                     \
    X(16, draw_with_stretch, void, (Canvas & canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, bool stretch), NONE)         \
    X(17, draw_with_extent_and_stretch, void,                                                                         \
      (Canvas & canvas, Pt x, Pt y, Pt avail_w, Pt extent, Pt avail_h, bool stretch), NONE)                           \
    X(18, draw_full_height, void, (Canvas & canvas, Pt x, Pt y, Pt avail_w, Pt avail_h), NONE)                        \
    X(19, natural_width, OptionalPt, (), NONE)                                                                        \
    X(20, is_leader, bool, (), NONE)                                                                                  \
    X(21, draw_in_box, void, (Canvas & canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, Pt origin), NONE)                  \
    X(22, is_collapsible_space, bool, (), NONE)                                                                       \
    X(23, min_content_width, OptionalPt, (Pt containing_w), NONE)                                                     \
    X(24, max_content_width, OptionalPt, (Pt containing_w), NONE)                                                     \
    X(25, min_content_contribution, OptionalPt, (Pt containing_w), NONE)                                              \
    X(26, max_content_contribution, OptionalPt, (Pt containing_w), NONE)                                              \
    X(27, min_content_height, OptionalPt, (Pt w, Pt h), NONE)                                                         \
    X(28, max_content_height, OptionalPt, (Pt w, Pt h), NONE)                                                         \
    X(29, first_baseline, OptionalPt, (Pt avail_w), NONE)                                                             \
    X(30, last_baseline, OptionalPt, (Pt avail_w), NONE)                                                              \
    X(31, is_multiline, bool, (Pt avail_w), NONE)                                                                     \
    X(32, inline_baseline, OptionalPt, (Pt avail_w), NONE)                                                            \
    X(33, x_height, OptionalPt, (Pt avail_w), NONE)                                                                   \
    X(34, font_ascent_descent, OptionalPtPair, (Pt avail_w), NONE)                                                    \
    X(35, last_line_baseline, OptionalPt, (), NONE)                                                                   \
    X(36, box_extents, OptionalPtPair, (Pt containing_w), NONE)                                                       \
    X(37, forced_break_line_height, OptionalPt, (), NONE)                                                             \
    X(38, is_out_of_flow, bool, (), NONE)                                                                             \
    X(39, uses_local_containing_block, bool, (), NONE)                                                                \
    X(40, contains_out_of_flow, bool, (), NONE)                                                                       \
    X(41, is_bottom_anchored, bool, (), NONE)                                                                         \
    X(42, extract_bottom_anchored, BottomAnchoredExtraction, (), EACH)                                                \
    X(43, first_line_extent, OptionalPt, (Pt avail_w), NONE)                                                          \
    X(44, contains_replaced, bool, (), NONE)                                                                          \
    X(45, is_replaced, bool, (), NONE)                                                                                \
    X(46, is_monolithic, bool, (), NONE)                                                                              \
    X(47, content_fits_fixed_height, bool, (Pt w, Pt h), NONE)                                                        \
    X(48, is_caption, bool, (), NONE)                                                                                 \
    X(49, max_unbreakable_width, OptionalPt, (Pt containing_w), NONE)                                                 \
    X(50, positioned_size, OptionalPtPair, (Pt containing_w, Pt containing_h), NONE)                                  \
    X(51, is_positioned, bool, (), NONE)                                                                              \
    X(52, float_placement, OptionalFloatPlacement, (Pt avail_w, Pt avail_h), NONE)                                    \
    X(53, clear_side, std::uint8_t, (), CLEAR_NONE)                                                                   \
    X(54, z_index, std::int32_t, (), NONE)                                                                            \
    X(55, break_properties, BreakProperties, (), NONE)                                                                \
    X(56, spans_all_columns, bool, (), NONE)                                                                          \
    X(57, forces_break_after, bool, (), NONE)                                                                         \
    X(58, has_percent_height, bool, (), NONE)                                                                         \
    X(59, has_complex_layout, bool, (), NONE)                                                                         \
    X(60, has_column_cursor, bool, (), NONE)                                                                          \
    X(61, fragmented_flow_height, OptionalPt, (Pt w, Pt h), NONE)                                                     \
    X(62, grid_row_span, std::uint32_t, (), ONE)                                                                      \
    X(63, grid_column_span, std::uint32_t, (), ONE)                                                                   \
    X(64, spanning_max_content_width, OptionalPt, (Pt containing_w), NONE)                                            \
    X(65, split_spanned_rows, SplitResult, (Pt avail_w, Pt avail_h), NONE)                                            \
    X(66, with_length_override, FlowablePtr, (Pt length), EACH)                                                       \
    X(67, split_grid_row, GridRowSplitResult, (Pt avail_w, Pt avail_h), NONE)                                         \
    X(68, is_spacer, bool, (), NONE)                                                                                  \
    X(69, derived_copy_69, FlowablePtr, (), EACH)                                                                     \
    X(70, derived_copy_70, FlowablePtr, (), EACH)                                                                     \
    X(71, derived_copy_71, FlowablePtr, (), EACH)                                                                     \
    X(72, derived_copy_72, FlowablePtr, (), EACH)                                                                     \
    X(73, derived_copy_73, FlowablePtr, (Pt length), EACH)                                                            \
    X(74, has_text_decoration, bool, (), NONE)                                                                        \
    X(75, without_text_decoration, FlowablePtr, (), EACH)                                                             \
    X(76, derived_copy_76, FlowablePtr, (), EACH)                                                                     \
    X(77, derived_copy_77, FlowablePtr, (), EACH)                                                                     \
    X(78, derived_copy_78, FlowablePtr, (), EACH)                                                                     \
    X(79, is_fixed_position, bool, (), NONE)                                                                          \
    X(80, type_name, std::string_view, (), EACH)                                                                      \
    X(81, meta_attributes, MetaAttributes, (), NONE)                                                                  \
    X(82, is_running_element_marker, bool, (), NONE)

// QW_FLOWABLE_KINDS(K) calls K(kind, type name, operations...) once per kind: the operations the kind answers
// other than with the shared default (single numbers, or {first, last} for a closed range). The EACH operations
// are left out of the rows: every kind provides them. The type names are static texts printed by split
// diagnostics; nothing else depends on them.
//
// Rows that differ from the copy-and-forward glue their kinds were first given: ListItemFlowable also provides
// split (2), so that an item taller than a frame splits its body instead of failing pagination, and footnotes (5),
// so that a call in a nested item keeps its footnote; the float,
// clear, expanded-width, positioned and overlay wrappers also provide footnotes (5), the entries of their
// children, because pagination collects footnote bodies only through that operation; the CSS pixel height
// wrapper, which list conversion puts around every item of a top-level list, and the inline background wrapper
// provide footnotes (5) and without_footnotes (6) for the same reason: a call inside them would otherwise be lost.
// MultiColumnFlowable provides footnotes (5) too: the entries of its children, in order. The compiled fragment
// surface provides footnotes (5) on its top piece, the entries of its child, so a call in a table row cut into
// pieces keeps its footnote.
//
// The ContainerFlowable row lists what the block container answers today: layout, split and draw, the box
// queries, the baselines and subtree predicates, its footnotes, the footnote split, the monolithic test and the
// fixed-height fit, its natural and intrinsic widths, contributions and content heights, the draw and wrap
// variants that impose a size, the fragmented flow height and the grid-row split.

#define QW_FLOWABLE_KINDS(K)                                                                                          \
    K(MetaFlowable, "quirewell::flowable::MetaFlowable", {1, 41}, {43, 65}, 67, 68, 74, 79, 81, 82)                   \
    K(CssPixelHeightFlowable, "quirewell::flowable::CssPixelHeightFlowable", {1, 3}, 5, 6, {8, 19}, 21, {23, 30},     \
      {32, 36}, {38, 40}, {43, 47}, {49, 55}, 58, 67, 79, 81)                                                         \
    K(InlineWordFlowable, "quirewell::flowable::InlineWordFlowable", {1, 41}, {43, 65}, 67, 68, 74, 79, 81, 82)       \
    K(CssLineBoxFlowable, "quirewell::flowable::CssLineBoxFlowable", {1, 3}, 5, 6, 8, {10, 19}, {21, 26}, 29, 30,     \
      {32, 36}, {38, 41}, {43, 47}, {49, 51}, 54, 55, 59, 67, 74, 79)                                             \
    K(ContainerFlowable, "quirewell::flowable::ContainerFlowable", {1, 3}, 5, 6, {8, 11}, {14, 19}, 21, {23, 30}, 32, 35,   \
      36, 40, 43, 44, {46, 49}, 51, {55, 58}, 61, 67, 74)                                                             \
    K(RelativePositionedFlowable, "quirewell::flowable::RelativePositionedFlowable", {1, 5}, 8, {10, 19}, 21,         \
      {23, 30}, 32, 35, 36, 38, 40, {44, 47}, {49, 51}, 54, 55, 58, 67)                                               \
    K(ClearFlowable, "quirewell::flowable::ClearFlowable", {1, 5}, {8, 19}, 21, {23, 30}, 32, 38, 40, {50, 55}, 58,   \
      67, 79, 81)                                                                                                     \
    K(ExpandedWidthFlowable, "quirewell::flowable::ExpandedWidthFlowable", {1, 3}, 5, {8, 19}, 21, {23, 26}, 29,     \
      30, 32, 36, {38, 40}, 48, 50, 51, 54, 55, {62, 65}, 67, 81)                                                     \
    K(InlineBackgroundFlowable, "quirewell::flowable::InlineBackgroundFlowable", 1, 3, 5, 6, 8, {14, 19}, 21,         \
      {23, 26}, 29, 30, {32, 35}, {43, 46}, 49, 55, 74)                                                               \
    K(Paragraph, "quirewell::flowable::Paragraph", {1, 3}, 8, {14, 19}, 21, 23, 24, {29, 35}, 43, 49, 55, 59, 67, 74) \
    K(InlineBlockLayoutFlowable, "quirewell::flowable::InlineBlockLayoutFlowable", {1, 3}, 5, 6, 8, {14, 19}, 21, 23, \
      24, 29, 30, 32, 35, 40, 43, 44, 49, 55, 59, 74)                                                                 \
    K(FootnoteCallFlowable, "quirewell::flowable::FootnoteCallFlowable", 1, 3, 5, 8, {14, 19}, 21, 23, 24, 29, 30,    \
      {32, 34}, 49, 55)                                                                                               \
    K(LeaderFlowable, "leader", 1, 3, 8, {14, 21}, 23, 24, 29, 30, {32, 34}, 55)                                      \
    K(ImageFlowable, "quirewell::flowable::ImageFlowable", {1, 3}, 7, 8, {14, 19}, 21, 23, 24, {44, 46}, 55, 67)      \
    K(SvgFlowable, "quirewell::flowable::SvgFlowable", {1, 3}, 7, 8, {14, 19}, 21, 23, 24, {44, 46}, 55, 67)          \
    K(CollapsibleSpaceFlowable, "quirewell::flowable::CollapsibleSpaceFlowable", 1, 3, 8, {14, 19}, {21, 24}, 29, 30, \
      {32, 34})                                                                                                       \
    K(MultiColumnFlowable, "quirewell::flowable::MultiColumnFlowable", {1, 3}, 5, 8, {14, 18}, 21, 40, 44, 49, 57,  \
      59, 60, 67)                                                                                                       \
    K(TableFlowable, "quirewell::flowable::TableFlowable", {1, 3}, 8, {14, 19}, 21, 23, 24, 46, 55, 67)               \
    K(AbsolutePositionedFlowable, "quirewell::flowable::AbsolutePositionedFlowable", 3, 5, 8, {16, 18}, 21,           \
      {38, 41}, 50, 51, 54, 55, 79)                                                                                   \
    K(FlexFlowable, "quirewell::flowable::FlexFlowable", {1, 3}, 5, 7, 8, {14, 19}, 21, 23, 24, 29, 30, 55, 59, 67)   \
    K(CompiledFragmentSurfaceFlowable, "quirewell::flowable::CompiledFragmentSurfaceFlowable", {1, 3}, 5, 8,         \
      {14, 19}, 21, 23, 24, 55, 67)                                                                                   \
    K(SlicedRowsFlowable, "quirewell::flowable::SlicedRowsFlowable", {1, 3}, 5, 8, {14, 19}, 21, 23, 24, 55, 67)     \
    K(FloatFlowable, "quirewell::flowable::FloatFlowable", 3, 5, 8, {16, 19}, 21, 23, 24, 38, 40, 48, 52, 55, 81)     \
    K(ListItemFlowable, "quirewell::flowable::ListItemFlowable", 1, 2, 3, 5, 8, {14, 19}, 21, 23, 24, 29, 30, 32, 36, \
      55)                                                                                                             \
    K(BackgroundPaintFlowable, "quirewell::flowable::BackgroundPaintFlowable", 1, 3, 8, {14, 19}, 21, 23, 24, 55)     \
    K(ListBulletFlowable, "quirewell::flowable::ListBulletFlowable", 1, 3, 8, {14, 19}, 21, 23, 24, 55)               \
    K(CjkDecimalMarkerFlowable, "quirewell::flowable::CjkDecimalMarkerFlowable", 1, 3, 8, {14, 19}, 21, 23, 24, 55)   \
    K(OverlayFlowable, "quirewell::flowable::OverlayFlowable", 1, 3, 5, 8, {14, 19}, 21, 23, 24)                      \
    K(ScreenReaderTextFlowable, "screen-reader-text", 3, 8, {16, 19}, 21, 23, 24, 55)                                 \
    K(RunningElementMarkerFlowable, "css-running-element-marker", 3, 8, {16, 18}, 21, 55, 82)                         \
    K(Spacer, "quirewell::flowable::Spacer", 1, 14, 15, 19, 23, 24, 55, 67, 68)                                       \
    K(ForcedLineBreakFlowable, "quirewell::html::ForcedLineBreakFlowable", 1, 14, 15, 37)                             \
    K(FootnoteContinuationFlowable, "FootnoteContinuationFlowable", 5, 55)                                           \
    K(FloatAnchorFlowable, "quirewell::flowable::FloatAnchorFlowable", 19, 23, 24)
