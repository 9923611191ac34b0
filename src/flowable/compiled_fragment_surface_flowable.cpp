// CompiledFragmentSurfaceFlowable: one rendering of the child, shown piece by piece through clipped windows.

#include "flowable/compiled_fragment_surface_flowable.h"

#include <utility>

namespace quirewell::flowable {

static_assert(kind_matches_table<CompiledFragmentSurfaceFlowable>());

CompiledFragmentSurfaceFlowable::CompiledFragmentSurfaceFlowable(FlowablePtr child_value, Pt width_value,
                                                                 Pt height_value, std::string key_value,
                                                                 std::optional<core::SharedText> role_value,
                                                                 BreakProperties breaks)
    : break_properties_value(std::move(breaks)),
      child(std::move(child_value)),
      key(std::move(key_value)),
      width(width_value),
      height(height_value),
      visible_height(height_value),
      role(std::move(role_value)),
      surface(std::make_shared<SurfaceLayersCell>()) {}

std::shared_ptr<const SurfaceLayers> CompiledFragmentSurfaceFlowable::layers() const {
    return surface->get(
        width, height,
        [this](Canvas& canvas, const Rect& box) {
            if (child) child->draw(canvas, box.x, box.y, box.width, box.height);
        },
        tag_piece_names());
}

SplitResult CompiledFragmentSurfaceFlowable::split(Pt, Pt avail_h) const {
    if (avail_h <= Pt{} || avail_h >= visible_height) return std::nullopt;
    // A cut through a line of text would show its top on one page and its baseline on the next: the cut goes
    // above the line instead, as long as the piece keeps some height.
    const Pt cut = layers()->cut_between_lines(core::pt_add(offset, avail_h), offset);
    avail_h = core::pt_sub(cut, offset);
    const Pt rest = core::pt_sub(visible_height, avail_h);
    if (avail_h <= Pt{} || rest <= Pt{}) return std::nullopt;
    // Each piece is a copy sharing the child, the key, the role and the rendering cell.
    auto first = std::make_unique<CompiledFragmentSurfaceFlowable>(*this);
    first->visible_height = avail_h;
    first->break_properties_value.break_before = BreakCode::Auto;
    first->break_properties_value.break_after = BreakCode::Auto;
    auto second = std::make_unique<CompiledFragmentSurfaceFlowable>(*this);
    second->offset = core::pt_add(offset, avail_h);
    second->visible_height = rest;
    second->break_properties_value.break_before = BreakCode::Auto;
    // The rendering is filled (the cut above read it), and a piece below the surface's top has no footnotes to
    // give: it no longer needs the content, so once the pieces that show the top are gone the content is freed
    // while the rest of the surface is still being placed.
    second->child = SharedFlowableBox{};
    if (first->offset > Pt{}) first->child = SharedFlowableBox{};
    return SplitParts{std::move(first), std::move(second)};
}

FootnoteList CompiledFragmentSurfaceFlowable::footnotes() const {
    if (offset != Pt{}) return {};
    return child->footnotes();
}

GridRowSplitResult CompiledFragmentSurfaceFlowable::split_grid_row(Pt avail_w, Pt avail_h) const {
    SplitResult parts = split(avail_w, avail_h);
    if (!parts) return std::nullopt;
    return GridRowSplit{std::move(parts->fits), std::move(parts->rest), true};
}

void CompiledFragmentSurfaceFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt, Pt) const {
    // Every piece defines the form again under the same name, by reference to the one rendering: a page costs
    // one command however tall the row is, and the PDF writer knows the reference and writes the form once.
    const std::shared_ptr<const SurfaceLayers> drawn = layers();
    canvas.define_shared_form(key.str(), width, height, drawn->art());
    if (role) canvas.begin_tag(*role, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true);
    const Pt top = core::pt_sub(y, offset);
    canvas.save_state();
    canvas.clip_rect(x, y, width, visible_height);
    canvas.draw_form(x, top, width, height, key.str());
    canvas.restore_state();
    // The text is not clipped to the window: a line belongs to the piece that holds its baseline, and is drawn
    // whole there even when a descender or an accent reaches past the window.
    const Pt end = core::pt_add(offset, visible_height);
    const std::optional<Pt> from = offset > Pt{} ? std::optional<Pt>(offset) : std::nullopt;
    const std::optional<Pt> to = end < height ? std::optional<Pt>(end) : std::nullopt;
    // The copies of the tags name their originals only where something reads the names.
    drawn->draw_text(canvas, x, top, from, to,
                     tag_piece_names() == TagPieceNames::Written ? key.view() : std::string_view());
    if (role) canvas.end_tag();
}

}  // namespace quirewell::flowable
