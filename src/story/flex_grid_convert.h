#pragma once

// Conversion of flex and grid containers: the element's converted children become the items of one
// FlexFlowable, boxed in the ContainerFlowable that carries the element's own box. Flex items keep their order,
// flex factors and alignment; a grid becomes a multi-line FlexFlowable with one item per cell (Spacers for empty
// cells, overlays for cells holding several items), laid out as rows of column tracks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "story/story.h"

namespace quirewell::story {

// One child node of the container, already converted: its items, and for an element its computed style.
struct FlexChildItems {
    std::vector<StoryItem> items;
    std::shared_ptr<const style::ComputedStyle> style;  // null for text
    std::uint32_t child_index = 0;                      // source position: display: contents children count on
};

// The one block item of a flex or grid container (display flex, inline-flex, grid or inline-grid). `before`
// and `after` are the converted ::before and ::after items. Grid line numbers and spans are clamped to the
// lines -10,000 to 10,000, so no input can make the grid allocate more cells than that allows. `element_label`
// names the element in loss records ("div.row"); empty for none.
std::vector<StoryItem> convert_flex_grid_container(const style::ComputedStyle& style,
                                                   std::vector<FlexChildItems> children,
                                                   std::vector<StoryItem> before, std::vector<StoryItem> after,
                                                   std::string element_label = {});

}  // namespace quirewell::story
