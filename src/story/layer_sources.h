#pragma once

// The image references of a box's background layers, mask layers, border image and mask border, registered
// while the story is built: every reference that resolves to a picture (a data: URI, a bundle asset, an image
// file) gets the story's handle to its image, so the painters, which run later on whatever thread draws the page,
// read the shared bytes and never the filesystem. References that do not resolve keep no handle.

#include "assets/asset.h"
#include "assets/image_registry.h"
#include "flowable/container_flowable.h"
#include "paint/box_paint_table.h"

namespace quirewell::story {

// Makes `images` the registry that resolve_layer_sources uses on this thread for the scope's lifetime; the
// bundle form makes a registry of the scope's own over `bundle` (null: the thread's asset context).
class LayerSourceScope {
public:
    explicit LayerSourceScope(assets::ImageRegistry* images);
    explicit LayerSourceScope(const assets::AssetBundle* bundle);
    ~LayerSourceScope();
    LayerSourceScope(const LayerSourceScope&) = delete;
    LayerSourceScope& operator=(const LayerSourceScope&) = delete;

    struct State;

private:
    State* previous_;
};

// Rewrites the image references of the box's layers and nine-slice images (see the file comment), and shares
// the box's painting record again when it changed one.
void resolve_layer_sources(flowable::ContainerFlowable& box);

// The table of shared painting records of the story built on this thread under the innermost scope (null outside
// one): boxes whose style is final keep its record (ContainerFlowable::share_box_paint).
paint::BoxPaintTable* story_box_paints();

}  // namespace quirewell::story
