#pragma once
// Whether an element's content can be flattened into one run of text in the element's own text style.
#include <string_view>
#include <vector>

#include "html_dom/dom.h"
#include "story/element_styler.h"
#include "style/computed_cascade.h"
#include "style/selector_match.h"

namespace quirewell::story {

// True when every descendant element of `element` is inline-level content in the element's own text style
// (display inline or contents, not none; `br` is passed over), has no ::before or ::after box and
// is not accessibility-only text, and none is hr, img, svg, video, audio, embed, input, canvas, iframe or
// object. `info` is the element's match record (its `children` list the element children in document order,
// or, with `styler` given and making records per element, `styler` gives the children's records), `own` its
// computed style, `path` the match records of the open elements, root first, ending with `info`.
// The first failing child ends the test; styles computed for it are dropped. With `beside_floated_media`, a
// child img or svg that floats left or right is passed over as well (the caller places it apart from the text).
bool is_plain_inline_content(const html_dom::DomNode& element, const style::StyleContext& context,
                             const style::ElementMatchInfo& info, const style::ElementStyle& own,
                             const style::AncestorRecords& path, bool beside_floated_media = false,
                             const ElementStyler* styler = nullptr);

// Whether `style` floats an img or svg element named `name` (lower case) to the left or the right.
bool is_floated_media(std::string_view name, const style::ComputedStyle& style);

}  // namespace quirewell::story
