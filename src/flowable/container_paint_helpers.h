#pragma once

// Small operations the block container's draw uses between the box painters: the painting record and the effect
// records of a box, its laid-out sizes as the painters read them, the box as the effect chain calls back into
// it, the group-only structure tag, and the clip rectangle and clip-path step for a container.

#include <memory>
#include <optional>
#include <string_view>

#include "core/canvas.h"
#include "paint/effect_group.h"
#include "paint/box_clip.h"
#include "paint/box_effects.h"
#include "paint/box_paint.h"

namespace quirewell::flowable {

using core::Canvas;
using core::Pt;
using core::Rect;

class ContainerFlowable;
struct ContainerLayout;

// The painting values of `container`'s style gathered from its fields and its record's painting-only values
// (a copy: the record borrows nothing from the box). Painting reads ContainerFlowable::painting_record().
paint::BoxPaint box_paint_of(const ContainerFlowable& container);

// The effect records of `container`'s style, read in place (valid while the container lives unchanged).
paint::BoxEffects effects_of(const ContainerFlowable& container);

// A layout's sizes as the painters read them.
paint::LaidOutBox laid_out_box(const ContainerLayout& layout);

// A container as the effect chain calls back into it, for one draw at the available size (avail_w, avail_h):
// its cached layout, its painting record (made on first use) and its main painting.
class ContainerEffectContent final : public paint::EffectContent {
public:
    ContainerEffectContent(const ContainerFlowable& container, Pt avail_w, Pt avail_h)
        : container_(container), avail_w_(avail_w), avail_h_(avail_h) {}
    paint::LaidOutBox layout() const override;
    const paint::BoxPaint& box_paint() const override;
    void paint(Canvas& canvas, Pt x, Pt y, const paint::EffectPasses& passes) const override;

private:
    const ContainerFlowable& container_;
    Pt avail_w_;
    Pt avail_h_;
    mutable std::unique_ptr<paint::BoxPaint> paint_;  // on the heap: the adapter sits on deep draw stacks
};

// Records a BeginTag with the role that only groups other tagged content (no marked-content id is taken).
void begin_tag_without_mcid(Canvas& canvas, std::string_view role);

using paint::clip_box_rect;
using paint::fragment_clip_rect;

// paint::build_clip_shape_path for `container` drawn with its margin box at (x, y) with `layout`. Returns true
// when it saved the graphics state (the caller restores once after the box and its children).
bool build_clip_shape_path(const ContainerFlowable& container, Canvas& canvas, Pt x, Pt y,
                           const ContainerLayout& layout);

}  // namespace quirewell::flowable
