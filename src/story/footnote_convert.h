#pragma once
// Footnotes from HTML: an element floated to the footnote area leaves only its call in the text. The call is a
// small inline paragraph (the footnote number, or its ::footnote-call content); the body (the element's content
// after its marker, "1. " or its ::footnote-marker content) travels inside the call as a footnote record that
// pagination sets at the foot of the call's page.
#include <functional>
#include <string>
#include <vector>

#include "story/story.h"
#include "style/selector_match.h"

namespace quirewell::story {

class ElementStyler;
struct GeneratedContentState;

// Whether a call paragraph is set in the element's own style because no ::footnote-call rule styles it (the
// default call: four fifths of the element's font size, raised by its FootnoteCallFlowable).
enum class FootnoteCall : std::uint8_t { Default, Styled };

// One inline item holding one unwrapped paragraph of `text` in `style`, aligned on the baseline for a default
// call and by the style's vertical-align (measured at `font_size`, the footnote element's) otherwise. A
// default call is set at 4/5 of `font_size` with the font's normal line height. Never fails.
StoryItem compile_footnote_call(std::string text, const style::ComputedStyle& style, core::Pt font_size,
                                FootnoteCall call, const flowable::SharedFontRegistry& fonts);

// The record of one footnote: the area's settings (negative lengths raised to 0; a separator visible, when the
// settings do not say, exactly when its thickness is above 0), the body, and the element's policy and display
// codes (auto/line/block, block/inline/compact; unknown codes take the first).
flowable::FootnoteEntry make_footnote_entry(const FootnoteSettings& settings, FlowablePtr body,
                                            std::uint8_t policy, std::uint8_t display);

// What the conversion of one footnote element works with; every pointer is borrowed for the call.
struct FootnoteElement {
    const html_dom::DomNode* element = nullptr;
    const style::ElementStyle* style = nullptr;
    const ElementStyler* styler = nullptr;
    GeneratedContentState* state = nullptr;  // the "footnote" counter counts on in it
    flowable::SharedFontRegistry fonts;
    const FootnoteSettings* settings = nullptr;
    // The element's children converted under its style, its record on the ancestor stack while they are.
    std::function<std::vector<StoryItem>()> convert_children;
};

// The single inline item of a footnote element: its FootnoteCallFlowable. Counts the element on the "footnote"
// counter first (by 1, unless the element's counter-increment names that counter itself).
std::vector<StoryItem> convert_footnote_element(const FootnoteElement& footnote);

}  // namespace quirewell::story
