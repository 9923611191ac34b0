#pragma once
// The text side of element conversion: the text style of a computed style, white-space normalisation of
// element text, text-transform, and the paragraph of a run of text in an element's style.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/text_style.h"
#include "flowable/inline_block_layout_flowable.h"
#include "flowable/paragraph.h"
#include "style/computed_style.h"

namespace quirewell::story {

// The text style an element's text is set in, taken field by field from its computed style.
core::TextStyle text_style_from_computed(const style::ComputedStyle& style);
// The same with the ellipsis switched off when the element's overflow is visible: the style converters give the
// text they build.
core::TextStyle element_text_style(const style::ComputedStyle& style);

// Points `style` at an equal style one of the calling thread's recent paragraphs holds, when there is one, and
// otherwise remembers it for the next: the paragraphs of a document repeat a few text styles, and a style is
// over 400 bytes, more than a short paragraph's text. Sharing changes nothing a paragraph draws: a holder that
// changes its style copies it first (SharedTextStyle::edit). Call it once a paragraph's style is final.
void share_text_style(flowable::SharedTextStyle& style);

// Whether normalize_whitespace trims the collapsed text (tabs, line feeds and spaces at both ends).
enum class Trim : std::uint8_t { Keep, Ends };

// Element text normalised for `mode`. The preserving modes (pre, pre-wrap, break-spaces) turn CR LF and lone CR
// into LF; preserve-spaces does the same and turns tabs and line feeds into spaces. The collapsing modes (normal,
// nowrap, pre-line) turn each run of Unicode white space (U+00A0 included) into one space; pre-line keeps line
// feeds, dropping the space before each and folding blank lines into one break. U+2028 (a collected br) becomes a
// line feed in every mode. `trim` applies to the collapsing modes only.
std::string normalize_whitespace(std::string_view text, style::WhiteSpace mode, Trim trim = Trim::Keep);

// Whether `mode` keeps spaces as written (pre, pre-wrap, break-spaces, preserve-spaces).
bool preserves_spaces(style::WhiteSpace mode);

// text-transform with the full Unicode case mappings (ß upper-cases to SS; a capital sigma that ends a word
// lower-cases to the final sigma). Capitalize title-cases the first
// character of each word (a word starts after Unicode white space; an opening parenthesis at a word start takes
// the start itself). Bytes that are not UTF-8 are copied unchanged.
std::string apply_text_transform(std::string_view text, style::TextTransform transform);

// The line alignment of an element's text from its text-align, text-align-last and direction: start and end
// resolve by the direction, justify's last line goes to the start side unless text-align-last says otherwise,
// justify-all justifies it too.
flowable::InlineLineAlignment line_alignment_of(const style::ComputedStyle& style);

// When a new paragraph's characters go to the glyph report: at once, or by the caller's own glyph report step
// (a text block, whose first letter and first line are known only after the paragraph is made).
enum class GlyphRecording : std::uint8_t { Now, ByCaller };

// A paragraph of `text` in the text style of `style`, with its alignment and white-space switches, the
// element's orphans and widows, `role` as structure role and the font registry attached. With
// GlyphRecording::Now its text goes to the glyph report (record_text_glyphs).
flowable::Paragraph make_text_paragraph(std::string text, const style::ComputedStyle& style, std::string_view role,
                                        const flowable::SharedFontRegistry& fonts,
                                        GlyphRecording recording = GlyphRecording::Now);
// The same with the text style given: `text_style` must be what make_text_paragraph makes of `style`
// (TextStyleMemo::of answers that).
flowable::Paragraph make_text_paragraph(std::string text, const style::ComputedStyle& style, std::string_view role,
                                        const flowable::SharedFontRegistry& fonts, GlyphRecording recording,
                                        const flowable::SharedTextStyle& text_style);

// The text style made last from one computed style record, which the memo holds, so its address names that record
// and no other while it is held (the record is never changed once shared). A run of sibling paragraphs that share
// their computed style then takes one text style instead of building and comparing a new one each.
class TextStyleMemo {
public:
    // The text style make_text_paragraph makes of *style (not null), shared as it shares it.
    const flowable::SharedTextStyle& of(const style::SharedComputedStyle& style);

private:
    style::SharedComputedStyle key_;
    flowable::SharedTextStyle value_;
};

// Records into the thread's glyph report the characters of `text` that no font can render in `text_style`, and
// the ellipsis (U+2026) when the style may draw one. Nothing without a collector or a registry.
void record_text_glyphs(const flowable::SharedFontRegistry& fonts, const core::TextStyle& text_style,
                        std::string_view text);

// The glyph report step of a text block's paragraph, made from the text `full` (before its first letter was
// split off): the rest of the text in the paragraph's style, the first letter in its own, and the characters
// that the first line's text-transform brings into the text (those already in it are reported once, not again).
void record_paragraph_glyphs(const flowable::Paragraph& paragraph, std::string_view full);

}  // namespace quirewell::story
