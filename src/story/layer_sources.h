#pragma once

// The image references of a box's background layers, mask layers, border image and mask border, made drawable
// while the story is built: every reference the render's assets resolve (a bundle asset, a file) becomes a
// data: URI of its bytes, so the painters, which run later on whatever thread draws the page, read nothing but
// the text they carry and never the filesystem. References that do not resolve are kept as written.

#include "assets/asset.h"
#include "flowable/container_flowable.h"

namespace quirewell::story {

// Makes `bundle` the assets that resolve_layer_sources uses on this thread for the scope's lifetime (null: the
// thread's asset context), with a per-scope cache of the data: URIs it has made.
class LayerSourceScope {
public:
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
