#pragma once
// Generated content: the content value of a pseudo-element evaluated against the counters and quotes of the
// story (strings, counter(), counters(), target-text(), target-counter(), quotes, url() and leader()), and the
// ::before and ::after boxes turned into story items.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "html_dom/dom.h"
#include "story/counters.h"
#include "story/element_styler.h"
#include "story/replaced_convert.h"
#include "story/story.h"

namespace quirewell::story {

// One part of evaluated content.
struct GeneratedPart {
    enum class Kind : std::uint8_t { Text = 0, Image = 1, Leader = 2 };
    Kind kind = Kind::Text;
    std::string text;  // the text, the image URL or the leader's fill text
    friend bool operator==(const GeneratedPart&, const GeneratedPart&) = default;
};

// The parts of `style`'s content; none when it has no content. Neighbouring texts join into one part; quotes
// change `state.quote_depth`.
std::optional<std::vector<GeneratedPart>> evaluate_generated_content(const style::ComputedStyle& style,
                                                                     GeneratedContentState& state);

// The items of one pseudo-element of `kind` styled `style`, converted on `state`: its counter properties act on
// it first (in document order, as a child of its element would; the names of its counter-reset entries are
// appended to `resets` when given, for the caller to remove where the element ends), then its content reads it
// and its quotes change it. Empty for display none or contents (whose counter properties do not apply) and for
// content that gives nothing. Image parts resolve through `media` (null: the thread's asset context, no raster
// fallback). Text and leaders in a face lighter than the weight asks for carry the synthetic-bold stroke of
// generated_bold_stroke.
std::vector<StoryItem> convert_generated_content(const style::ComputedStyle& style, style::PseudoElement kind,
                                                 GeneratedContentState& state,
                                                 const flowable::SharedFontRegistry& fonts,
                                                 const ReplacedContext* media = nullptr,
                                                 std::vector<std::string>* resets = nullptr);

// The items of `element`'s ::before (`kind` Before) or ::after (After), converted on a copy of `state`; empty
// when the element has no such pseudo-element.
std::vector<StoryItem> convert_pseudo_element(const html_dom::DomNode& element, const style::ElementStyle& style,
                                              const ElementStyler& styler, GeneratedContentState state,
                                              const flowable::SharedFontRegistry& fonts, style::PseudoElement kind);

// The text of `element`'s ::before or ::after, its counter properties applied to `state` (the names of its resets
// appended to `resets` when given), its text-transform applied; none without such a pseudo-element, for display
// none or contents, or without content.
std::optional<std::string> pseudo_element_text(const html_dom::DomNode& element, const style::ElementStyle& style,
                                               const ElementStyler& styler, GeneratedContentState& state,
                                               style::PseudoElement kind, std::vector<std::string>* resets = nullptr);

}  // namespace quirewell::story
