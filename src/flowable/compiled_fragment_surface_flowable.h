#pragma once

// CompiledFragmentSurfaceFlowable: content that cannot be split at its own boundaries (a table fragment down to
// one row taller than the frame, an inline-block taller than the page) turned into a surface that can be cut at
// any height. The content is drawn once, on the first use of any copy or piece, onto a private canvas of its full
// size. Its drawing without its text becomes one named form; each piece shows a window of that form,
// `visible_height` tall and starting `offset` below the surface's top, clipped to the piece's box. Its text is
// drawn by the one piece whose window holds a line's baseline, straight into that page (surface_text_layer.h),
// so every line is printed, extracted and tagged once. Copies and pieces share the key, the role and the one
// rendering.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/canvas.h"
#include "core/text_style.h"
#include "flowable/flowable_kind.h"
#include "flowable/surface_text_layer.h"

namespace quirewell::flowable {

class CompiledFragmentSurfaceFlowable final : public FlowableKind<CompiledFragmentSurfaceFlowable> {
public:
    static constexpr std::string_view kTypeName = "quirewell::flowable::CompiledFragmentSurfaceFlowable";

    // The whole surface: window = (offset 0, `height`), a new empty rendering cell. `child` must not be null.
    CompiledFragmentSurfaceFlowable(FlowablePtr child, Pt width, Pt height, std::string key,
                                    std::optional<core::SharedText> role, BreakProperties breaks);

    // (width, visible_height) whatever the available size.
    Size wrap(Pt avail_w, Pt avail_h) const override { return Size{width, visible_height}; }
    QW_FLOWABLE_WRAP_VARIANTS_FROM_WRAP
    // Two pieces whose windows tile this one: the first at most `avail_h` tall, the rest below it. None when
    // `avail_h` is not inside the window (0 or less, or the window's height or more). The cut moves up above a line
    // of text it would pass through (renders the child when it has not been). The width is not used.
    SplitResult split(Pt avail_w, Pt avail_h) const override;
    GridRowSplitResult split_grid_row(Pt avail_w, Pt avail_h) const override;
    // Defines the form again (same name, a reference to the shared drawing), then draws it at (x, y - offset)
    // clipped to the window at (x, y), and the lines of text whose baseline lies in the window (the first piece
    // also those above the surface, the last those below it), inside a group tag when there is a role. The
    // available size is not used.
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    QW_FLOWABLE_DRAW_VARIANTS_FROM_DRAW
    OptionalPt natural_width() const override { return width; }
    OptionalPt min_content_width(Pt) const override { return width; }
    OptionalPt max_content_width(Pt) const override { return width; }
    BreakProperties break_properties() const override { return break_properties_value; }
    // The child's footnotes on the piece that shows the surface's top (offset 0), none on the others: each note
    // is placed once, with the first piece, rather than dropped.
    FootnoteList footnotes() const override;

    // The child's drawing taken apart, drawn once (on the first call from any copy or piece; concurrent callers
    // wait).
    std::shared_ptr<const SurfaceLayers> layers() const;
    // The shared drawing every piece shows through its window: the child's commands without their text.
    std::shared_ptr<const core::CommandList> rendering() const { return layers()->art(); }

    BreakProperties break_properties_value;
    // Shared by every piece: nothing changes it once the surface is built, and a deep copy per piece would copy
    // the whole surface's content (a table nested thousands of levels deep) on every page it crosses.
    SharedFlowableBox child;
    core::SharedText key;
    Pt width;
    Pt height;
    Pt visible_height;
    Pt offset;
    std::optional<core::SharedText> role;
    std::shared_ptr<SurfaceLayersCell> surface;  // never null
};

}  // namespace quirewell::flowable
