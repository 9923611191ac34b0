#pragma once

// The image references of a box's background layers, mask layers, border image and mask border, registered
// while the story is built: every reference that resolves to a picture (a data: URI, a bundle asset, an image
// file) gets the story's handle to its image, so the painters, which run later on whatever thread draws the page,
// read the shared bytes and never the filesystem. References that do not resolve keep no handle.

#include "assets/asset.h"
#include "assets/image_registry.h"
#include "flowable/container_flowable.h"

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

// Rewrites the image references of the box's layers and nine-slice images (see the file comment).
void resolve_layer_sources(flowable::ContainerFlowable& box);

}  // namespace quirewell::story
