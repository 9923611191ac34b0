#pragma once
// Lists and list items: ul and ol with their li children (numbering from start, reversed and value, the
// list-item counter, the marker of each item), li elements outside a list, and elements whose display is
// list-item. Markers are graphic bullets, CJK decimal markers, list-style-image pictures or marker texts; the
// results carry the structure roles L, LI, Lbl and LBody.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "flowable/flowable.h"
#include "html_dom/dom.h"
#include "story/counters.h"
#include "story/element_styler.h"
#include "story/replaced_convert.h"
#include "story/story.h"
#include "style/selector_match.h"

namespace quirewell::story {

// What the list converters need of the element walk. The walk implements it; the converters borrow it for
// one call.
class ListWalk {
public:
    virtual ~ListWalk() = default;
    virtual const ElementStyler& list_styler() const = 0;
    virtual GeneratedContentState& list_state() = 0;
    // The match records of the open ancestors, root first; a converter that pushes a record pops it again.
    virtual style::AncestorRecords& list_ancestors() = 0;
    virtual const flowable::SharedFontRegistry& list_fonts() const = 0;
    virtual ReplacedContext list_replaced_context() = 0;
    // The items of `element`'s children (text and elements) as the walk converts them; the element's own
    // record must be the last ancestor.
    virtual std::vector<StoryItem> list_children(const html_dom::DomNode& element, const style::ElementStyle& own) = 0;
    // The items of one child node of `parent` (text or element).
    virtual std::vector<StoryItem> list_child(const html_dom::DomNode& child, const style::ElementStyle& parent) = 0;
    // The items of `element`'s ::before or ::after, converted on a copy of the state.
    virtual std::vector<StoryItem> list_pseudo_items(const html_dom::DomNode& element, const style::ElementStyle& own,
                                                     style::PseudoElement kind) = 0;
    // `items` carrying the owner metadata (data-qw-*) of `element`, styled `style`.
    virtual std::vector<StoryItem> list_with_metadata(const html_dom::DomNode& element,
                                                      const style::ComputedStyle& style,
                                                      std::vector<StoryItem> items) = 0;
    // The inline content of an element made into the lines of one formatting context.
    virtual std::vector<StoryItem> list_lines(std::vector<StoryItem> items, const style::ComputedStyle& style) = 0;
    // An element's whole content (generated boxes and children) with the spaces of the markup collapsed as a
    // block's are: none next to a block or at either end, so a space between two blocks makes no line.
    virtual std::vector<StoryItem> list_collapse_spaces(std::vector<StoryItem> items) = 0;
    // A list item's counter-reset, counter-increment and counter-set, applied as the walk applies an element's:
    // its resets count on through the following items, to end with the list, except those nested in an open
    // counter of the same name, whose names it returns for list_item_end.
    virtual std::vector<std::string> list_item_counters(const html_dom::DomNode& item,
                                                        const style::ElementStyle& own) = 0;
    // Where a list item ends (its record popped): the counters its children reset end, and so do its nested
    // ones (`resets`, from list_item_counters).
    virtual void list_item_end(const html_dom::DomNode& item, const std::vector<std::string>& resets) = 0;
};

// The "start" and "value" attribute number: trimmed, an optional sign and at least one ASCII digit, within the
// signed 32-bit range; none otherwise.
std::optional<std::int32_t> parse_list_number(std::string_view text);

// The element's list-style-type with its custom string or resolved symbols.
style::ListStyleType list_style_type_of(const style::ComputedStyle& style);

// A drawn bullet for disc, circle and square (and for auto unless `numbered_by_default`), with the length the
// item keeps between it and the body (0.75 em less half the bullet's raw size); none for other types.
std::optional<std::pair<FlowablePtr, core::Pt>> make_list_bullet(const style::ComputedStyle& style,
                                                                 bool numbered_by_default,
                                                                 const flowable::SharedFontRegistry& fonts);

// The gap an inside bullet keeps from the text: four thirds of the marker font size less the bullet's natural
// width (0 when it reports none), each rounded to thousandths, never negative.
core::Pt inside_bullet_gap(core::Pt font_size, const flowable::Flowable& bullet);

// The drawn CJK decimal marker of `value` 1, 2 or 3 in a cjk-decimal list; none otherwise.
FlowablePtr make_cjk_decimal_marker(const style::ComputedStyle& style, std::uint32_t value,
                                    const flowable::SharedFontRegistry& fonts);

// The items of one list item in a box with role "LI", in `style`'s font sizes, visible unless `style` hides
// it; no item for no items.
std::vector<StoryItem> wrap_list_item_container(std::vector<StoryItem> items, const style::ComputedStyle& style);

// A ul or ol element (styled `own`, its record the last ancestor) with the items of its ::before and ::after:
// the list's box, role "L", holding one "LI" box per item.
std::vector<StoryItem> convert_list_element(const html_dom::DomNode& list, const style::ElementStyle& own,
                                            std::vector<StoryItem> before, std::vector<StoryItem> after,
                                            ListWalk& walk);

// An li outside a list (display other than list-item): its text after "- " as one paragraph, role "LI".
std::vector<StoryItem> convert_list_item_element(const html_dom::DomNode& element, const style::ElementStyle& own,
                                                 ListWalk& walk);

// An element whose display is list-item or inline-list-item (its record the last ancestor; the list-item
// counter already counted it): an "LI" box around marker and body.
std::vector<StoryItem> convert_list_item_display(const html_dom::DomNode& element, const style::ElementStyle& own,
                                                 std::vector<StoryItem> before, std::vector<StoryItem> after,
                                                 ListWalk& walk);

}  // namespace quirewell::story
