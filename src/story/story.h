#pragma once
// Story building: the walk over a parsed HTML document that turns every element into story items (finished
// block flowables, or inline content still to be grouped into lines) and the grouping of items into the
// ordered list of flowables that pagination pours into page frames.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/css_length.h"
#include "core/geometry.h"
#include "flowable/flowable.h"
#include "flowable/inline_layout.h"
#include "flowable/text_line.h"
#include "html_dom/dom.h"
#include "style/computed_cascade.h"

namespace quirewell::story {

using flowable::FlowablePtr;
using flowable::InlineVerticalAlign;

// One converted piece of element content.
struct StoryItem {
    enum class Form : std::uint8_t { Block, Inline };
    Form form = Form::Block;
    InlineVerticalAlign align;  // Inline items only
    std::optional<core::CssLength> flex_basis;
    FlowablePtr flowable;
    float flex_grow = 0.0f;
    float flex_shrink = 1.0f;
    std::int32_t order = 0;

    static StoryItem block(FlowablePtr flowable);
    static StoryItem inline_item(FlowablePtr flowable, InlineVerticalAlign align);
};

// What the walk reads besides the document: the cascade's context and the fonts text is measured with.
struct StoryBuildContext {
    const style::StyleContext* style = nullptr;
    flowable::SharedFontRegistry fonts;
};

using Story = std::vector<FlowablePtr>;

// Groups items into flowables: each run of inline items becomes one InlineBlockLayoutFlowable, block items are
// taken as they are; the flex fields are dropped.
std::vector<FlowablePtr> items_to_flowables(std::vector<StoryItem> items);

// The block box of an element around `items` (at most one item): a ContainerFlowable with the element's margins,
// borders, paddings, sizes and background. An element without content and without anything that gives its box
// a size or a paint yields nothing.
std::vector<StoryItem> wrap_block_box_item(std::vector<StoryItem> items, const style::ComputedStyle& style,
                                           std::optional<std::string_view> role);

// The story of `document`: the body element's content (or the document's children without a body) under the
// html element's style.
Story build_story(const html_dom::DomNode& document, const StoryBuildContext& context);

// The background colour painted behind every page: html's when it has one, else body's; with its alpha.
std::optional<std::pair<core::Color, float>> root_background_color(const html_dom::DomNode& document,
                                                                   const style::StyleContext& context);

}  // namespace quirewell::story
