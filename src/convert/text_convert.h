#pragma once
// The text side of element conversion: the text style of a computed style, white-space normalisation of
// element text, text-transform, and the paragraph of a run of text in an element's style.
#include <memory>
#include <string>
#include <string_view>

#include "core/text_style.h"
#include "flowable/paragraph.h"
#include "style/computed_style.h"

namespace quirewell::convert {

// The text style an element's text is set in, taken field by field from its computed style.
core::TextStyle text_style_from_computed(const style::ComputedStyle& style);
// The same with the ellipsis switched off when the element's overflow is visible: the style converters give the
// text they build.
core::TextStyle element_text_style(const style::ComputedStyle& style);

// The text of one text node laid out under `mode`: the collapsing modes turn tabs, line feeds, carriage returns
// and form feeds into spaces and collapse each run of spaces into one; pre-line collapses spaces and tabs but
// keeps line feeds (dropping the spaces around them); the preserving modes keep the text as it is, with CR LF
// and lone CR turned into LF. U+2028 (a collected br) always becomes a line feed.
std::string normalize_whitespace(std::string_view text, style::WhiteSpace mode);

// Whether `mode` keeps spaces as written (pre, pre-wrap, break-spaces, preserve-spaces).
bool preserves_spaces(style::WhiteSpace mode);

// text-transform over the ASCII letters of `text`; other characters are copied unchanged.
std::string apply_text_transform(std::string_view text, style::TextTransform transform);

// A paragraph of `text` in the text style of `style`, with its alignment and white-space switches, the
// element's orphans and widows, `role` as structure role and the font registry attached.
flowable::Paragraph make_text_paragraph(std::string text, const style::ComputedStyle& style, std::string_view role,
                                        const flowable::SharedFontRegistry& fonts);

}  // namespace quirewell::convert
