#pragma once
// Story building: the walk over a parsed HTML document that turns every element into story items (finished
// block flowables, or inline content still to be grouped into lines) and the grouping of items into the
// ordered list of flowables that pagination pours into page frames.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "assets/asset.h"
#include "assets/image_registry.h"
#include "core/css_length.h"
#include "core/geometry.h"
#include "core/paint_records.h"
#include "flowable/container_flowable.h"
#include "flowable/flowable.h"
#include "flowable/inline_layout.h"
#include "flowable/text_line.h"
#include "html_dom/dom.h"
#include "style/page_rules.h"
#include "style/computed_cascade.h"

namespace quirewell::story {

using flowable::FlowablePtr;
using flowable::InlineVerticalAlign;

// The flex fields of a story item, which only the items of flex and grid containers set.
struct StoryItemFlex {
    std::optional<core::CssLength> basis;
    float grow = 0.0f;
    float shrink = 1.0f;
};

// One converted piece of element content.
// A block of many siblings holds one item per child while it is converted, so the record is kept to five words:
// the form and the order sit in the room the alignment leaves at its end, and the flex fields, which only the
// items of flex and grid containers carry, on the heap (none: no basis, grow 0, shrink 1).
struct StoryItem {
    enum class Form : std::uint8_t { Block, Inline };
    FlowablePtr flowable;
    [[no_unique_address]] InlineVerticalAlign align;  // Inline items only
    Form form = Form::Block;
    std::int32_t order = 0;
    flowable::InlineItemBoxesRef boxes;  // inline items only: the decorated inline boxes around the item
    core::OptionalBox<StoryItemFlex> flex;

    const std::optional<core::CssLength>& flex_basis() const;
    float flex_grow() const { return flex ? flex->grow : 0.0f; }
    float flex_shrink() const { return flex ? flex->shrink : 1.0f; }
    // Each setter leaves an item without flex fields as it is when given the default.
    void set_flex_basis(std::optional<core::CssLength> basis);
    void set_flex_grow(float grow);
    void set_flex_shrink(float shrink);

    static StoryItem block(FlowablePtr flowable);
    static StoryItem inline_item(FlowablePtr flowable, InlineVerticalAlign align);
};

// The form an inline item takes on its block's first formatted line, in the ::first-line style (texts, and the
// strut of the block's lines). It travels in the item's boxes record while the story is built, until the line's
// formatting context is made: set it, ask for it, and take it out (null when there is none), which leaves the
// record as it was before (an empty reference when it held nothing else).
void set_first_line_form(StoryItem& item, FlowablePtr form);
bool has_first_line_form(const StoryItem& item);
FlowablePtr take_first_line_form(StoryItem& item);

// The footnote area's settings, as the @footnote rule for all pages gives them; every footnote record copies
// them, and pagination reads them from the first record of a page. Absent values take the record's defaults.
struct FootnoteSettings {
    std::optional<core::Pt> separator_thickness;  // the area's top border width
    std::optional<core::Pt> area_spacing;         // the area's top padding
    std::optional<core::Pt> area_max_height;      // max-height of the area
    std::optional<core::Color> separator_color;   // black when absent
    // Whether the top border is drawn: unset means "when its width is above 0".
    std::optional<bool> separator_visible;
    // How it is drawn: 0 solid, 1 dotted, 2 dashed, 3 double.
    std::uint8_t separator_line = 0;
};

// What the walk reads besides the document: the cascade's context, the fonts text is measured with, and the page
// of each element id from an earlier layout of the document (for target-counter() of "page"; null: none).
struct StoryBuildContext {
    const style::StyleContext* style = nullptr;
    flowable::SharedFontRegistry fonts;
    std::shared_ptr<const std::unordered_map<std::string, std::int32_t>> target_pages = nullptr;
    // The bundle img sources and other replaced media resolve against (null: the thread's asset context).
    std::shared_ptr<const assets::AssetBundle> assets = nullptr;
    // The two story-wide SVG switches, off unless the engine sets them: mark SVG documents that only a raster
    // rendering shows for the raster fallback, and the drawing byte copied into SVG flowables.
    bool svg_raster_fallback = false;
    std::uint8_t svg_drawing = 0;
    FootnoteSettings footnotes = {};
};

using Story = std::vector<FlowablePtr>;

// Groups items into flowables: each run of inline items becomes one InlineBlockLayoutFlowable, block items are
// taken as they are; the flex fields are dropped.
std::vector<FlowablePtr> items_to_flowables(std::vector<StoryItem> items);
// The same with the settings of the inline runs: every line at least `fixed_height` tall (given only when all
// items are inline), lines broken only at forced breaks (`no_wrap`), CSS-pixel snapping when the content is all
// inline (`not_mixed`), first-baseline alignment when it mixes blocks and inline items (`mixed`).
std::vector<FlowablePtr> items_to_flowables(std::vector<StoryItem> items, flowable::OptionalPt fixed_height,
                                            bool no_wrap, bool not_mixed, bool mixed);

// The block box of an element around `items` (at most one item): a ContainerFlowable with the element's margins,
// borders, paddings, sizes and background. An element without content and without anything that gives its box
// a size or a paint yields nothing.
std::vector<StoryItem> wrap_block_box_item(std::vector<StoryItem> items, const style::ComputedStyle& style,
                                           std::optional<std::string_view> role);

// One collapsible space measured in `style` (an inline item; aligned by the style's vertical-align when the style
// is inline, else on the baseline).
StoryItem make_collapsible_space_item(const style::ComputedStyle& style, const flowable::SharedFontRegistry& fonts);

// The items of an inline element: copies of its ::before items, its own items (moved out of `own`), copies of
// its ::after items, with a collapsible space at a seam where the element's first (last) text starts (ends) with
// white space that collapses and the generated item beside it is not a space already.
std::vector<StoryItem> join_inline_element_items(const html_dom::DomNode& element, const style::ComputedStyle& style,
                                                 const std::vector<StoryItem>& before, std::vector<StoryItem>& own,
                                                 const std::vector<StoryItem>& after,
                                                 const flowable::SharedFontRegistry& fonts);

// The two halves of join_inline_element_items writing into `out` in place, for an element whose own items are
// written there in between: the copies of its ::before items and the space at that seam, then the space at the
// ::after seam and the copies of its ::after items.
void open_inline_element_items(const html_dom::DomNode& element, const style::ComputedStyle& style,
                               const std::vector<StoryItem>& before, std::vector<StoryItem>& out,
                               const flowable::SharedFontRegistry& fonts);
void close_inline_element_items(const html_dom::DomNode& element, const style::ComputedStyle& style,
                                const std::vector<StoryItem>& after, std::vector<StoryItem>& out,
                                const flowable::SharedFontRegistry& fonts);

// Named strings as item metadata: the first item's flowable is wrapped in a MetaFlowable holding
// (core::kNamedStringMarkerPrefix + name, value) per pair; without items the pairs are dropped.
std::vector<StoryItem> attach_named_strings(std::vector<StoryItem> items,
                                            const std::vector<std::pair<std::string, std::string>>& strings);

// The sum of the items' natural widths (items without one count nothing).
core::Pt sum_natural_widths(const std::vector<StoryItem>& items);

// The element nodes among `nodes`, in order.
std::vector<html_dom::DomHandle> collect_element_nodes(std::vector<html_dom::DomHandle> nodes);

// The story of `document`: the body element's content (or the document's children without a body) under the
// html element's style.
// Trace records ("story.collect", "story.items", "story.flowables", per element "story.elements" and the style
// spans) go to the calling thread's performance log when it has one (flowable/layout_span.h).
Story build_story(const html_dom::DomNode& document, const StoryBuildContext& context);

// The same story of a document its owner hands over (`document`, not null): the walk gives back the children of
// body it has converted and nothing reads again (release_child, html_dom/dom.h) while it converts the rest, so a long
// document's tree and its story are not held whole at once. Children whose subtree holds an id stay, and none goes
// when a selector of the sheet reads siblings or body's own content is read again after its children (see the
// walker). The owner must not read the tree's content afterwards; the document, html and body nodes stay.
Story build_story_giving_back(const html_dom::DomHandle& document, const StoryBuildContext& context);

// The story of an HTML text: parses it ("story.parse_html", "story.nodes") and builds its story.
Story build_story_from_html(std::string_view html, const StoryBuildContext& context);

// The canvas background of a document: the colour (with its alpha) and the image layers of html's background
// when it has a visible colour or an image, else body's. The layers' image references are registered in `images`
// (borrowed for the call), so every page draws the one image each names.
struct CanvasBackgroundStyle {
    std::optional<std::pair<core::Color, float>> color;
    flowable::BackgroundLayers layers;
    std::optional<flowable::CssImage> background_paint;  // the first image, when the layer list is empty
    core::Pt font_size;
    core::Pt root_font_size;
};
std::optional<CanvasBackgroundStyle> root_canvas_background(const html_dom::DomNode& document,
                                                            const style::StyleContext& context,
                                                            assets::ImageRegistry& images);

// The page context the document's html element gives (style/page_rules.h): its computed style under `context`,
// its style attribute included. Absent without an html element.
std::optional<style::RootPageContext> root_page_context(const html_dom::DomNode& document,
                                                        const style::StyleContext& context);

}  // namespace quirewell::story
