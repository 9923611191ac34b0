#pragma once
// The block box of an element: the ContainerFlowable that carries an element's box style around its converted
// content, and the copy of the box style from a computed style into the container record.
#include <optional>
#include <string_view>
#include <vector>

#include "core/paint_records.h"
#include "flowable/container_flowable.h"
#include "flowable/flowable.h"
#include "story/story.h"
#include "style/computed_style.h"

namespace quirewell::story {

// The break record of a style: break-before, break-after, break-inside, orphans, widows, and the named page (its
// FNV-1a key and its trimmed name; absent for auto).
flowable::BreakProperties break_properties_of(const style::ComputedStyle& style);

// The setters of the box-style copy; each changes `box` in place.
// background_paint becomes `image` (or absent) and the background image layer list that image alone (or empty).
void with_background_image(flowable::ContainerFlowable& box, std::optional<flowable::CssImage> image);
// The layer lists replaced; a non-empty image list also makes its first image the background paint.
void with_background_layers(flowable::ContainerFlowable& box, const style::ComputedStyle& style);
// The background layer lists of a style (images, sizes, positions, repeats, attachments, origins, clips and blend
// modes) as the painters take them; image references stay unresolved.
flowable::BackgroundLayers background_layers_of(const style::ComputedStyle& style);
// box_shadows and first_box_shadow (a copy of the first shadow, absent for an empty list).
void with_box_shadows(flowable::ContainerFlowable& box, std::vector<core::BoxShadow> shadows);
// filter / backdrop_filter, left absent when the filter does nothing.
void with_filter(flowable::ContainerFlowable& box, std::optional<core::PaintFilterSpec> filter);
void with_backdrop_filter(flowable::ContainerFlowable& box, std::optional<core::PaintFilterSpec> filter);
// The drawing form of a parsed filter list (the same factors, shadows and functions in order; an SVG filter
// reference keeps no program until the SVG module compiles one).
core::PaintFilterSpec paint_filter_of(const style::PaintFilterSpec& filter);
// Whether a filter changes anything: a factor more than 1e-6 from its neutral value, a blur, a drop shadow or
// another operation.
bool filter_does_something(const core::PaintFilterSpec& filter);

// Copies the element's box style into `box` (a container fresh from its constructor): every style field of the
// record; the children, font sizes, cache, role and fragment state stay as they are.
void apply_container_box_style(flowable::ContainerFlowable& box, const style::ComputedStyle& style);

// True when the element's box would show nothing and take no room: no sizes, margins, paddings, borders, radii,
// outline, backgrounds, clips, filters, compositing or border image. (Shadows, masks, transforms and position
// are not looked at.)
bool is_empty_box_style(const style::ComputedStyle& style);

// The element's block box around `items` (consumed): the items become flowables, the box takes the element's
// box style and `role` as its structure role. Null when there are no items and the box would show nothing and
// breaks nothing; an empty box that only forces a break still yields a container that carries the break.
// When the element sets columns, the children are first wrapped in multi-column boxes (cut at children that span
// all columns); `replaced_hint` then marks those boxes as holding replaced content without asking the children.
flowable::FlowablePtr make_block_box(std::vector<story::StoryItem> items, const style::ComputedStyle& style,
                                     std::optional<std::string_view> role, bool replaced_hint);

}  // namespace quirewell::story
