/*
 * Takes one CSS declaration, a name and a value text, and writes its parsed form into a
 * SpecifiedStyle, returning whether the value was accepted. Names starting with "--" go to the
 * custom-property maps; other names are lower-cased, looked up by binary search in a sorted
 * constant table, and turned into an id. Margin, padding and inset ids go through one shared
 * side-based routine, and the remaining ids go through a large switch that calls a parser and
 * stores its result. The style record is the shared state: each call overwrites what earlier calls
 * left, so declarations have to be dispatched in cascade order. For many properties "revert-layer"
 * empties the field and sets a flag, which a later ordinary value must clear again.
 */
#include "style/property_dispatch.h"

#include <algorithm>
#include <limits>

#include "css_syntax/css_scan.h"
#include "style/basic_values.h"
#include "style/property_border.h"
#include "style/property_box.h"
#include "style/property_color.h"
#include "style/property_decoration.h"
#include "style/property_effects.h"
#include "style/property_font.h"
#include "style/property_grid.h"
#include "style/property_layers.h"
#include "style/property_text.h"
#include "style/specified_style.h"

namespace quirewell::style {

using core::CssLength;
using css_syntax::trim_unicode;

namespace {

// Ordered by length, then bytes, so a lookup compares only names of the same length.
constexpr PropertyEntry kPropertyTable[] = {
    {"all", PropertyId::All},
    {"gap", PropertyId::Gap},
    {"top", PropertyId::Top},
    {"clip", PropertyId::Clip},
    {"flex", PropertyId::Flex},
    {"font", PropertyId::Font},
    {"grid", PropertyId::Grid},
    {"left", PropertyId::Left},
    {"mask", PropertyId::Mask},
    {"page", PropertyId::Page},
    {"clear", PropertyId::Clear},
    {"color", PropertyId::Color},
    {"float", PropertyId::Float},
    {"inset", PropertyId::Inset},
    {"order", PropertyId::Order},
    {"right", PropertyId::Right},
    {"scale", PropertyId::Scale},
    {"width", PropertyId::Width},
    {"border", PropertyId::Border},
    {"bottom", PropertyId::Bottom},
    {"filter", PropertyId::Filter},
    {"height", PropertyId::Height},
    {"margin", PropertyId::Margin},
    {"quotes", PropertyId::Quotes},
    {"rotate", PropertyId::Rotate},
    {"widows", PropertyId::Widows},
    {"columns", PropertyId::Columns},
    {"content", PropertyId::Content},
    {"display", PropertyId::Display},
    {"hyphens", PropertyId::Hyphens},
    {"opacity", PropertyId::Opacity},
    {"orphans", PropertyId::Orphans},
    {"outline", PropertyId::Outline},
    {"padding", PropertyId::Padding},
    {"row-gap", PropertyId::RowGap},
    {"z-index", PropertyId::ZIndex},
    {"grid-gap", PropertyId::GridGap},
    {"grid-row", PropertyId::GridRow},
    {"overflow", PropertyId::Overflow},
    {"position", PropertyId::Position},
    {"tab-size", PropertyId::TabSize},
    {"clip-path", PropertyId::ClipPath},
    {"container", PropertyId::Container},
    {"direction", PropertyId::Direction},
    {"flex-flow", PropertyId::FlexFlow},
    {"flex-grow", PropertyId::FlexGrow},
    {"flex-wrap", PropertyId::FlexWrap},
    {"font-size", PropertyId::FontSize},
    {"grid-area", PropertyId::GridArea},
    {"isolation", PropertyId::Isolation},
    {"mask-clip", PropertyId::MaskClip},
    {"mask-mode", PropertyId::MaskMode},
    {"mask-size", PropertyId::MaskSize},
    {"max-width", PropertyId::MaxWidth},
    {"min-width", PropertyId::MinWidth},
    {"text-wrap", PropertyId::TextWrap},
    {"transform", PropertyId::Transform},
    {"translate", PropertyId::Translate},
    {"word-wrap", PropertyId::WordWrap},
    {"align-self", PropertyId::AlignSelf},
    {"background", PropertyId::Background},
    {"block-size", PropertyId::BlockSize},
    {"border-top", PropertyId::BorderTop},
    {"box-shadow", PropertyId::BoxShadow},
    {"box-sizing", PropertyId::BoxSizing},
    {"column-gap", PropertyId::ColumnGap},
    {"flex-basis", PropertyId::FlexBasis},
    {"font-style", PropertyId::FontStyle},
    {"line-break", PropertyId::LineBreak},
    {"line-clamp", PropertyId::LineClamp},
    {"list-style", PropertyId::ListStyle},
    {"margin-top", PropertyId::MarginTop},
    {"mask-image", PropertyId::MaskImage},
    {"max-height", PropertyId::MaxHeight},
    {"min-height", PropertyId::MinHeight},
    {"object-fit", PropertyId::ObjectFit},
    {"overflow-x", PropertyId::OverflowX},
    {"overflow-y", PropertyId::OverflowY},
    {"place-self", PropertyId::PlaceSelf},
    {"string-set", PropertyId::StringSet},
    {"text-align", PropertyId::TextAlign},
    {"visibility", PropertyId::Visibility},
    {"word-break", PropertyId::WordBreak},
    {"align-items", PropertyId::AlignItems},
    {"border-left", PropertyId::BorderLeft},
    {"break-after", PropertyId::BreakAfter},
    {"column-fill", PropertyId::ColumnFill},
    {"column-rule", PropertyId::ColumnRule},
    {"column-span", PropertyId::ColumnSpan},
    {"counter-set", PropertyId::CounterSet},
    {"empty-cells", PropertyId::EmptyCells},
    {"flex-shrink", PropertyId::FlexShrink},
    {"font-family", PropertyId::FontFamily},
    {"font-weight", PropertyId::FontWeight},
    {"grid-column", PropertyId::GridColumn},
    {"inline-size", PropertyId::InlineSize},
    {"inset-block", PropertyId::InsetBlock},
    {"line-height", PropertyId::LineHeight},
    {"margin-left", PropertyId::MarginLeft},
    {"mask-border", PropertyId::MaskBorder},
    {"mask-origin", PropertyId::MaskOrigin},
    {"mask-repeat", PropertyId::MaskRepeat},
    {"padding-top", PropertyId::PaddingTop},
    {"perspective", PropertyId::Perspective},
    {"place-items", PropertyId::PlaceItems},
    {"text-indent", PropertyId::TextIndent},
    {"text-shadow", PropertyId::TextShadow},
    {"white-space", PropertyId::WhiteSpace},
    {"will-change", PropertyId::WillChange},
    {"-webkit-mask", PropertyId::WebkitMask},
    {"aspect-ratio", PropertyId::AspectRatio},
    {"border-block", PropertyId::BorderBlock},
    {"border-color", PropertyId::BorderColor},
    {"border-image", PropertyId::BorderImage},
    {"border-right", PropertyId::BorderRight},
    {"border-style", PropertyId::BorderStyle},
    {"border-width", PropertyId::BorderWidth},
    {"break-before", PropertyId::BreakBefore},
    {"break-inside", PropertyId::BreakInside},
    {"caption-side", PropertyId::CaptionSide},
    {"column-count", PropertyId::ColumnCount},
    {"column-width", PropertyId::ColumnWidth},
    {"font-kerning", PropertyId::FontKerning},
    {"font-stretch", PropertyId::FontStretch},
    {"font-variant", PropertyId::FontVariant},
    {"grid-row-end", PropertyId::GridRowEnd},
    {"grid-row-gap", PropertyId::GridRowGap},
    {"inset-inline", PropertyId::InsetInline},
    {"justify-self", PropertyId::JustifySelf},
    {"margin-block", PropertyId::MarginBlock},
    {"margin-right", PropertyId::MarginRight},
    {"padding-left", PropertyId::PaddingLeft},
    {"table-layout", PropertyId::TableLayout},
    {"text-justify", PropertyId::TextJustify},
    {"unicode-bidi", PropertyId::UnicodeBidi},
    {"word-spacing", PropertyId::WordSpacing},
    {"writing-mode", PropertyId::WritingMode},
    {"align-content", PropertyId::AlignContent},
    {"border-bottom", PropertyId::BorderBottom},
    {"border-inline", PropertyId::BorderInline},
    {"border-radius", PropertyId::BorderRadius},
    {"counter-reset", PropertyId::CounterReset},
    {"grid-template", PropertyId::GridTemplate},
    {"justify-items", PropertyId::JustifyItems},
    {"margin-bottom", PropertyId::MarginBottom},
    {"margin-inline", PropertyId::MarginInline},
    {"mask-position", PropertyId::MaskPosition},
    {"outline-color", PropertyId::OutlineColor},
    {"outline-style", PropertyId::OutlineStyle},
    {"outline-width", PropertyId::OutlineWidth},
    {"overflow-wrap", PropertyId::OverflowWrap},
    {"padding-block", PropertyId::PaddingBlock},
    {"padding-right", PropertyId::PaddingRight},
    {"place-content", PropertyId::PlaceContent},
    {"text-emphasis", PropertyId::TextEmphasis},
    {"text-overflow", PropertyId::TextOverflow},
    {"transform-box", PropertyId::TransformBox},
    {"border-spacing", PropertyId::BorderSpacing},
    {"container-name", PropertyId::ContainerName},
    {"container-type", PropertyId::ContainerType},
    {"flex-direction", PropertyId::FlexDirection},
    {"font-synthesis", PropertyId::FontSynthesis},
    {"grid-auto-flow", PropertyId::GridAutoFlow},
    {"grid-auto-rows", PropertyId::GridAutoRows},
    {"grid-row-start", PropertyId::GridRowStart},
    {"initial-letter", PropertyId::InitialLetter},
    {"letter-spacing", PropertyId::LetterSpacing},
    {"mask-composite", PropertyId::MaskComposite},
    {"max-block-size", PropertyId::MaxBlockSize},
    {"min-block-size", PropertyId::MinBlockSize},
    {"mix-blend-mode", PropertyId::MixBlendMode},
    {"outline-offset", PropertyId::OutlineOffset},
    {"overflow-block", PropertyId::OverflowBlock},
    {"padding-bottom", PropertyId::PaddingBottom},
    {"padding-inline", PropertyId::PaddingInline},
    {"text-transform", PropertyId::TextTransform},
    {"text-wrap-mode", PropertyId::TextWrapMode},
    {"vertical-align", PropertyId::VerticalAlign},
    {"-webkit-hyphens", PropertyId::WebkitHyphens},
    {"backdrop-filter", PropertyId::BackdropFilter},
    {"background-clip", PropertyId::BackgroundClip},
    {"background-size", PropertyId::BackgroundSize},
    {"border-collapse", PropertyId::BorderCollapse},
    {"footnote-policy", PropertyId::FootnotePolicy},
    {"grid-column-end", PropertyId::GridColumnEnd},
    {"grid-column-gap", PropertyId::GridColumnGap},
    {"image-rendering", PropertyId::ImageRendering},
    {"inset-block-end", PropertyId::InsetBlockEnd},
    {"justify-content", PropertyId::JustifyContent},
    {"list-style-type", PropertyId::ListStyleType},
    {"max-inline-size", PropertyId::MaxInlineSize},
    {"min-inline-size", PropertyId::MinInlineSize},
    {"object-position", PropertyId::ObjectPosition},
    {"overflow-inline", PropertyId::OverflowInline},
    {"text-align-last", PropertyId::TextAlignLast},
    {"text-decoration", PropertyId::TextDecoration},
    {"text-wrap-style", PropertyId::TextWrapStyle},
    {"transform-style", PropertyId::TransformStyle},
    {"background-color", PropertyId::BackgroundColor},
    {"background-image", PropertyId::BackgroundImage},
    {"border-block-end", PropertyId::BorderBlockEnd},
    {"border-top-color", PropertyId::BorderTopColor},
    {"border-top-style", PropertyId::BorderTopStyle},
    {"border-top-width", PropertyId::BorderTopWidth},
    {"font-size-adjust", PropertyId::FontSizeAdjust},
    {"footnote-display", PropertyId::FootnoteDisplay},
    {"inset-inline-end", PropertyId::InsetInlineEnd},
    {"list-style-image", PropertyId::ListStyleImage},
    {"margin-block-end", PropertyId::MarginBlockEnd},
    {"page-break-after", PropertyId::PageBreakAfter},
    {"scrollbar-gutter", PropertyId::ScrollbarGutter},
    {"text-orientation", PropertyId::TextOrientation},
    {"transform-origin", PropertyId::TransformOrigin},
    {"-webkit-mask-clip", PropertyId::WebkitMaskClip},
    {"-webkit-mask-size", PropertyId::WebkitMaskSize},
    {"background-origin", PropertyId::BackgroundOrigin},
    {"background-repeat", PropertyId::BackgroundRepeat},
    {"border-inline-end", PropertyId::BorderInlineEnd},
    {"border-left-color", PropertyId::BorderLeftColor},
    {"border-left-style", PropertyId::BorderLeftStyle},
    {"border-left-width", PropertyId::BorderLeftWidth},
    {"column-rule-color", PropertyId::ColumnRuleColor},
    {"column-rule-style", PropertyId::ColumnRuleStyle},
    {"column-rule-width", PropertyId::ColumnRuleWidth},
    {"counter-increment", PropertyId::CounterIncrement},
    {"font-variant-caps", PropertyId::FontVariantCaps},
    {"grid-auto-columns", PropertyId::GridAutoColumns},
    {"grid-column-start", PropertyId::GridColumnStart},
    {"inset-block-start", PropertyId::InsetBlockStart},
    {"margin-inline-end", PropertyId::MarginInlineEnd},
    {"mask-border-slice", PropertyId::MaskBorderSlice},
    {"mask-border-width", PropertyId::MaskBorderWidth},
    {"padding-block-end", PropertyId::PaddingBlockEnd},
    {"page-break-before", PropertyId::PageBreakBefore},
    {"page-break-inside", PropertyId::PageBreakInside},
    {"-webkit-line-clamp", PropertyId::WebkitLineClamp},
    {"-webkit-mask-image", PropertyId::WebkitMaskImage},
    {"border-block-color", PropertyId::BorderBlockColor},
    {"border-block-start", PropertyId::BorderBlockStart},
    {"border-block-style", PropertyId::BorderBlockStyle},
    {"border-block-width", PropertyId::BorderBlockWidth},
    {"border-image-slice", PropertyId::BorderImageSlice},
    {"border-image-width", PropertyId::BorderImageWidth},
    {"border-right-color", PropertyId::BorderRightColor},
    {"border-right-style", PropertyId::BorderRightStyle},
    {"border-right-width", PropertyId::BorderRightWidth},
    {"grid-template-rows", PropertyId::GridTemplateRows},
    {"inset-inline-start", PropertyId::InsetInlineStart},
    {"margin-block-start", PropertyId::MarginBlockStart},
    {"mask-border-outset", PropertyId::MaskBorderOutset},
    {"mask-border-repeat", PropertyId::MaskBorderRepeat},
    {"mask-border-source", PropertyId::MaskBorderSource},
    {"padding-inline-end", PropertyId::PaddingInlineEnd},
    {"perspective-origin", PropertyId::PerspectiveOrigin},
    {"-webkit-mask-origin", PropertyId::WebkitMaskOrigin},
    {"-webkit-mask-repeat", PropertyId::WebkitMaskRepeat},
    {"background-position", PropertyId::BackgroundPosition},
    {"border-bottom-color", PropertyId::BorderBottomColor},
    {"border-bottom-style", PropertyId::BorderBottomStyle},
    {"border-bottom-width", PropertyId::BorderBottomWidth},
    {"border-image-outset", PropertyId::BorderImageOutset},
    {"border-image-repeat", PropertyId::BorderImageRepeat},
    {"border-image-source", PropertyId::BorderImageSource},
    {"border-inline-color", PropertyId::BorderInlineColor},
    {"border-inline-start", PropertyId::BorderInlineStart},
    {"border-inline-style", PropertyId::BorderInlineStyle},
    {"border-inline-width", PropertyId::BorderInlineWidth},
    {"grid-template-areas", PropertyId::GridTemplateAreas},
    {"hyphenate-character", PropertyId::HyphenateCharacter},
    {"list-style-position", PropertyId::ListStylePosition},
    {"margin-inline-start", PropertyId::MarginInlineStart},
    {"padding-block-start", PropertyId::PaddingBlockStart},
    {"text-emphasis-color", PropertyId::TextEmphasisColor},
    {"text-emphasis-style", PropertyId::TextEmphasisStyle},
    {"box-decoration-break", PropertyId::BoxDecorationBreak},
    {"overflow-clip-margin", PropertyId::OverflowClipMargin},
    {"padding-inline-start", PropertyId::PaddingInlineStart},
    {"text-decoration-line", PropertyId::TextDecorationLine},
    {"white-space-collapse", PropertyId::WhiteSpaceCollapse},
    {"-webkit-mask-position", PropertyId::WebkitMaskPosition},
    {"background-attachment", PropertyId::BackgroundAttachment},
    {"background-blend-mode", PropertyId::BackgroundBlendMode},
    {"background-position-x", PropertyId::BackgroundPositionX},
    {"background-position-y", PropertyId::BackgroundPositionY},
    {"border-end-end-radius", PropertyId::BorderEndEndRadius},
    {"font-feature-settings", PropertyId::FontFeatureSettings},
    {"grid-template-columns", PropertyId::GridTemplateColumns},
    {"text-decoration-color", PropertyId::TextDecorationColor},
    {"text-decoration-style", PropertyId::TextDecorationStyle},
    {"text-underline-offset", PropertyId::TextUnderlineOffset},
    {"-webkit-mask-composite", PropertyId::WebkitMaskComposite},
    {"border-block-end-color", PropertyId::BorderBlockEndColor},
    {"border-block-end-style", PropertyId::BorderBlockEndStyle},
    {"border-block-end-width", PropertyId::BorderBlockEndWidth},
    {"border-top-left-radius", PropertyId::BorderTopLeftRadius},
    {"font-variant-ligatures", PropertyId::FontVariantLigatures},
    {"text-emphasis-position", PropertyId::TextEmphasisPosition},
    {"border-end-start-radius", PropertyId::BorderEndStartRadius},
    {"border-inline-end-color", PropertyId::BorderInlineEndColor},
    {"border-inline-end-style", PropertyId::BorderInlineEndStyle},
    {"border-inline-end-width", PropertyId::BorderInlineEndWidth},
    {"border-start-end-radius", PropertyId::BorderStartEndRadius},
    {"border-top-right-radius", PropertyId::BorderTopRightRadius},
    {"text-underline-position", PropertyId::TextUnderlinePosition},
    {"border-block-start-color", PropertyId::BorderBlockStartColor},
    {"border-block-start-style", PropertyId::BorderBlockStartStyle},
    {"border-block-start-width", PropertyId::BorderBlockStartWidth},
    {"text-decoration-skip-ink", PropertyId::TextDecorationSkipInk},
    {"-webkit-box-ordinal-group", PropertyId::WebkitBoxOrdinalGroup},
    {"border-bottom-left-radius", PropertyId::BorderBottomLeftRadius},
    {"border-inline-start-color", PropertyId::BorderInlineStartColor},
    {"border-inline-start-style", PropertyId::BorderInlineStartStyle},
    {"border-inline-start-width", PropertyId::BorderInlineStartWidth},
    {"border-start-start-radius", PropertyId::BorderStartStartRadius},
    {"text-decoration-thickness", PropertyId::TextDecorationThickness},
    {"border-bottom-right-radius", PropertyId::BorderBottomRightRadius},
    {"-webkit-hyphenate-character", PropertyId::WebkitHyphenateCharacter},
    {"-webkit-box-decoration-break", PropertyId::WebkitBoxDecorationBreak},
};

// Walks neighbouring pairs and demands strict growth, first by length and then by bytes. Because
// equal names fail the `a < b` test too, this also proves there are no duplicates. For example
// "top" (3) before "clip" (4) passes on length, while "gap" after "top" would fail on bytes.
constexpr bool table_is_ordered() {
    for (std::size_t i = 1; i < std::size(kPropertyTable); ++i) {
        const auto& a = kPropertyTable[i - 1].name;
        const auto& b = kPropertyTable[i].name;
        if (a.size() > b.size() || (a.size() == b.size() && !(a < b))) return false;
    }
    return true;
}
// Adding or removing a property means changing this number as well, which catches an entry lost or
// doubled in an edit. A name shorter than 3 or longer than 28 characters would also need the
// length bounds in find_property and dispatch_property widened.
static_assert(std::size(kPropertyTable) == 318);
// The binary search in find_property gives wrong answers on an unsorted table, so a misplaced
// entry stops the build instead of making a property silently unknown.
static_assert(table_is_ordered());

}  // namespace

// The span points at a constant array with static storage, so it stays valid for the whole run and
// the caller owns nothing. Entries come in table order, by length and then bytes, not
// alphabetically.
std::span<const PropertyEntry> known_properties() { return kPropertyTable; }

// Expects a name already in lower case, since the comparison is by exact bytes: "Color" is not
// found. Custom properties are not in the table and have to be filtered out before this call.
std::optional<PropertyId> find_property(std::string_view name) {
    // The shortest names in the table, such as "all", have 3 characters and the longest,
    // "-webkit-box-decoration-break", has 28, so anything outside that range can be turned down
    // without a search.
    if (name.size() < 3 || name.size() > 28) return std::nullopt;
    // The comparator must order names exactly as table_is_ordered does. Searching "flex" first
    // skips the 3-letter names on size alone, then compares bytes among the 4-letter ones, passing
    // "clip" and stopping at "flex".
    auto it = std::lower_bound(std::begin(kPropertyTable), std::end(kPropertyTable), name,
                               [](const PropertyEntry& e, std::string_view n) {
                                   return e.name.size() != n.size() ? e.name.size() < n.size() : e.name < n;
                               });
    // lower_bound yields the first entry that is not less than the name, which may be a different
    // name or the end. "colour" (6 letters) would land on "filter", so equality has to be tested
    // before the id is used.
    if (it == std::end(kPropertyTable) || it->name != name) return std::nullopt;
    return it->id;
}

// This is the 64-bit FNV-1a hash: each byte is mixed in by XOR first and multiplied after. The
// result depends on letter case, and an empty name gives the start value unchanged. Equal names
// give equal hashes, but different names could in principle collide, which is a reason to keep the
// text beside the hash as apply_page does.
std::uint64_t page_name_hash(std::string_view name) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    // Reading the bytes as unsigned char keeps values from 0x80 up from being sign-extended, which
    // would flip the upper bits of the hash on platforms where char is signed.
    for (unsigned char c : name) {
        h ^= c;
        // The product is meant to wrap modulo 2 to the 64th, which is well defined for an unsigned
        // type.
        h *= 0x100000001b3ULL;
    }
    return h;
}

namespace {

// Custom-property names are case-sensitive: --Brand and --brand are two properties.
void store_custom_property(std::string_view name, std::string_view value, SpecifiedStyle& s) {
    // The key is cleared from all six maps before anything is stored, because each new value fills
    // a different subset of them. After "--x: red" followed by "--x: 10px" the colour and opacity
    // entries must be gone, or a reader would still find the old colour next to the new length.
    const std::string key(name);
    s.custom_texts.erase(key);
    s.custom_lengths.erase(key);
    s.custom_colors.erase(key);
    s.custom_color_opacities.erase(key);
    s.custom_unresolved.erase(key);
    s.custom_font_lists.erase(key);
    // Two forms of the value are used from here on: the trimmed text in its original case and a
    // lower-cased copy. Which one a parser receives decides whether letter case survives.
    const std::string_view trimmed = trim_unicode(value);
    // The text is recorded for every value, even an empty one or one that no typed parser
    // understands, so it is present whichever branch below is taken.
    s.custom_texts[key] = std::string(trimmed);
    const std::string folded = css_syntax::ascii_lower(trimmed);
    // Colours keep their real alpha: the opacity map holds it beside the unblended channels.
    if (auto c = parse_css_color(folded)) {
        // Colour and opacity are written as a pair under the same key, and the alpha is clamped to
        // 0 to 1, so an alpha of 1.5 is stored as 1.
        s.custom_colors[key] = c->color;
        s.custom_color_opacities[key] = std::clamp(c->alpha, 0.0f, 1.0f);
        return;
    }
    // A bare triplet has no alpha of its own, so it is stored as fully opaque. The test comes
    // after the ordinary colour syntax and before lengths, and the first parser that accepts the
    // value decides its type.
    if (auto c = parse_rgb_triplet(trimmed)) {
        s.custom_colors[key] = *c;
        s.custom_color_opacities[key] = 1.0f;
        return;
    }
    // A value that refers to another variable cannot be typed yet, so its lower-cased text is kept
    // for later. This test has to come before the length and font parsers, which would otherwise
    // get a chance to read the reference as a value of their own.
    if (has_var(folded)) {
        s.custom_unresolved[key] = folded;
        return;
    }
    // The optional is empty when the text is no length or percentage, and the search for a type
    // simply goes on. A successful result is moved into the map and ends the function.
    if (auto l = parse_length_or_percentage(folded)) {
        s.custom_lengths[key] = std::move(*l);
        return;
    }
    // Font lists are parsed from the text in its original case, so family names reach the map as
    // they were written. This is the last typed attempt.
    if (auto f = parse_font_family_list(trimmed)) {
        s.custom_font_lists[key] = std::move(*f);
        return;
    }
    // Text that fits no type lands in the same map as unresolved references. The lower-cased form
    // goes here, whereas custom_texts holds the original case.
    s.custom_unresolved[key] = folded;
}

// The CSS-wide keywords of the dispatcher's keyword properties that store the initial code: "initial", "unset"
// and "revert".
bool is_initial_like(std::string_view f) { return f == "initial" || f == "unset" || f == "revert"; }

// Connects the keyword parsers, which report a refusal as kUnsetKeyword, to the dispatcher's true
// or false result. A refused value leaves the field as it was, so an earlier valid declaration
// survives a later invalid one.
bool store_keyword(std::uint8_t code, std::uint8_t& field) {
    if (code == kUnsetKeyword) return false;
    field = code;
    return true;
}

// The three-state table keywords store their parser's byte even when it rejects the value: a rejected value puts
// the field back to unset.
bool store_three_state(std::string_view f, std::string_view zero, std::string_view one, std::uint8_t initial,
                       std::uint8_t& field) {
    // Starts from the refused state and moves to a real code only on a match. With "collapse",
    // "separate" and initial 1, as border-collapse passes them, "collapse" gives 0, "separate"
    // gives 1 and "unset" gives 1, while "inherit" and "revert-layer" match nothing and are
    // refused.
    std::uint8_t code = kUnsetThreeState;
    if (f == zero) code = 0;
    else if (f == one) code = 1;
    else if (is_initial_like(f)) code = initial;
    // The write comes before the acceptance test. So table-layout set to "fixed" and then to an
    // unknown word ends up unset with a result of false, where store_keyword would have kept the
    // "fixed".
    field = code;
    return code != kUnsetThreeState;
}

// Callers narrow the result with a cast, so lo and hi must lie within the target type:
// std::uint32_t for the clamp and column counts, std::int32_t for order.
std::optional<std::int64_t> integer_text(std::string_view folded, std::int64_t lo, std::int64_t hi) {
    return parse_plain_integer(folded, lo, hi);
}

// The six flag arrays are indexed by the same side number as the field arrays they belong to. Here
// that is top, right, bottom, left; a changed order would set the flag of one side while clearing
// the value of another.
constexpr RevertFlag kMarginFlags[] = {RevertFlag::MarginTop, RevertFlag::MarginRight, RevertFlag::MarginBottom,
                                       RevertFlag::MarginLeft};
constexpr RevertFlag kPaddingFlags[] = {RevertFlag::PaddingTop, RevertFlag::PaddingRight, RevertFlag::PaddingBottom,
                                        RevertFlag::PaddingLeft};
constexpr RevertFlag kInsetFlags[] = {RevertFlag::Top, RevertFlag::Right, RevertFlag::Bottom, RevertFlag::Left};
// The logical arrays use a different order from the physical ones: inline-start, inline-end,
// block-start, block-end. Index 1 is therefore inline-end here but right in kInsetFlags.
constexpr RevertFlag kLogicalInsetFlags[] = {RevertFlag::InsetInlineStart, RevertFlag::InsetInlineEnd,
                                             RevertFlag::InsetBlockStart, RevertFlag::InsetBlockEnd};
constexpr RevertFlag kLogicalMarginFlags[] = {RevertFlag::MarginInlineStart, RevertFlag::MarginInlineEnd,
                                              RevertFlag::MarginBlockStart, RevertFlag::MarginBlockEnd};
constexpr RevertFlag kLogicalPaddingFlags[] = {RevertFlag::PaddingInlineStart, RevertFlag::PaddingInlineEnd,
                                               RevertFlag::PaddingBlockStart, RevertFlag::PaddingBlockEnd};

// The sides a box property sets: physical sides are 0 top .. 3 left; logical sides 0 inline-start .. 3 block-end.
enum class SideFamily : std::uint8_t { Margin, Padding, Inset, MarginLogical, PaddingLogical, InsetLogical };

// Describes a run of consecutive sides, from first up to but not including first + count.
// Margin-block is first 2 and count 2, which covers sides 2 and 3, block-start and block-end. The
// run must stay within the four sides, because the arrays are indexed without a bounds check.
struct BoxProperty {
    SideFamily family;
    std::uint8_t first;  // first side index
    std::uint8_t count;  // 1 longhand, 2 two-side shorthand, 4 four-side shorthand
};

// Sorts out the properties that differ only in family and sides, so one routine can serve all of
// them. An empty result does not mean an error; it tells dispatch_property to carry on with its
// main switch.
std::optional<BoxProperty> box_property(PropertyId id) {
    using P = PropertyId;
    using F = SideFamily;
    switch (id) {
        // A physical shorthand covers four sides, and its longhands follow the top, right, bottom,
        // left order of CSS.
        case P::Margin: return BoxProperty{F::Margin, 0, 4};
        case P::MarginTop: return BoxProperty{F::Margin, 0, 1};
        case P::MarginRight: return BoxProperty{F::Margin, 1, 1};
        case P::MarginBottom: return BoxProperty{F::Margin, 2, 1};
        case P::MarginLeft: return BoxProperty{F::Margin, 3, 1};
        case P::Padding: return BoxProperty{F::Padding, 0, 4};
        case P::PaddingTop: return BoxProperty{F::Padding, 0, 1};
        case P::PaddingRight: return BoxProperty{F::Padding, 1, 1};
        case P::PaddingBottom: return BoxProperty{F::Padding, 2, 1};
        case P::PaddingLeft: return BoxProperty{F::Padding, 3, 1};
        case P::Inset: return BoxProperty{F::Inset, 0, 4};
        case P::Top: return BoxProperty{F::Inset, 0, 1};
        case P::Right: return BoxProperty{F::Inset, 1, 1};
        case P::Bottom: return BoxProperty{F::Inset, 2, 1};
        case P::Left: return BoxProperty{F::Inset, 3, 1};
        // A logical shorthand covers just two sides. The inline pair starts at index 0 and the
        // block pair at index 2.
        case P::MarginInline: return BoxProperty{F::MarginLogical, 0, 2};
        case P::MarginBlock: return BoxProperty{F::MarginLogical, 2, 2};
        case P::MarginInlineStart: return BoxProperty{F::MarginLogical, 0, 1};
        case P::MarginInlineEnd: return BoxProperty{F::MarginLogical, 1, 1};
        case P::MarginBlockStart: return BoxProperty{F::MarginLogical, 2, 1};
        case P::MarginBlockEnd: return BoxProperty{F::MarginLogical, 3, 1};
        case P::PaddingInline: return BoxProperty{F::PaddingLogical, 0, 2};
        case P::PaddingBlock: return BoxProperty{F::PaddingLogical, 2, 2};
        case P::PaddingInlineStart: return BoxProperty{F::PaddingLogical, 0, 1};
        case P::PaddingInlineEnd: return BoxProperty{F::PaddingLogical, 1, 1};
        case P::PaddingBlockStart: return BoxProperty{F::PaddingLogical, 2, 1};
        case P::PaddingBlockEnd: return BoxProperty{F::PaddingLogical, 3, 1};
        case P::InsetInline: return BoxProperty{F::InsetLogical, 0, 2};
        case P::InsetBlock: return BoxProperty{F::InsetLogical, 2, 2};
        case P::InsetInlineStart: return BoxProperty{F::InsetLogical, 0, 1};
        case P::InsetInlineEnd: return BoxProperty{F::InsetLogical, 1, 1};
        case P::InsetBlockStart: return BoxProperty{F::InsetLogical, 2, 1};
        case P::InsetBlockEnd: return BoxProperty{F::InsetLogical, 3, 1};
        default: return std::nullopt;
    }
}

// Works in two phases: the whole value is parsed and expanded into a local list first, and the
// record is touched only once that has succeeded. A shorthand with one bad part therefore changes
// no side at all.
bool apply_box_property(BoxProperty p, std::string_view value, SpecifiedStyle& s) {
    const bool is_margin = p.family == SideFamily::Margin || p.family == SideFamily::MarginLogical;
    const bool is_padding = p.family == SideFamily::Padding || p.family == SideFamily::PaddingLogical;
    // Handled before any length parsing. The side's value is emptied and its flag raised, so the
    // record never holds a value and a set flag for that side from this branch. For a shorthand
    // this runs once per side, so "padding: revert-layer" raises four flags.
    if (is_revert_layer(value)) {
        for (int i = p.first; i < p.first + p.count; ++i) {
            switch (p.family) {
                case SideFamily::Margin: s.margin[i] = {}; s.set_flag(kMarginFlags[i], true); break;
                case SideFamily::Padding: s.padding[i] = {}; s.set_flag(kPaddingFlags[i], true); break;
                case SideFamily::Inset: s.inset[i] = {}; s.set_flag(kInsetFlags[i], true); break;
                case SideFamily::MarginLogical:
                    s.margin_logical[i] = {};
                    s.set_flag(kLogicalMarginFlags[i], true);
                    break;
                case SideFamily::PaddingLogical:
                    s.padding_logical[i] = {};
                    s.set_flag(kLogicalPaddingFlags[i], true);
                    break;
                case SideFamily::InsetLogical:
                    // The logical inset sides also reset their physical partner (inline-start left, inline-end
                    // right, block-start top, block-end bottom); only the logical flags are set.
                    s.inset_logical[i] = {};
                    s.set_flag(kLogicalInsetFlags[i], true);
                    // The physical array runs top, right, bottom, left, so the logical indexes 0,
                    // 1, 2 and 3 translate to 3, 1, 0 and 2. The translation is fixed and does not
                    // look at writing mode or direction.
                    s.inset[i == 0 ? 3 : i == 1 ? 1 : i == 2 ? 0 : 2] = {};
                    break;
            }
        }
        return true;
    }
    // Padding takes neither "auto" nor a negative length, while margins and insets take both. The
    // same two settings apply to longhands and shorthands, so a value valid for one side is judged
    // alike in the shorthand.
    const AllowAuto allow_auto = is_padding ? AllowAuto::No : AllowAuto::Yes;
    const AllowNegative allow_negative = is_padding ? AllowNegative::No : AllowNegative::Yes;
    (void)is_margin;
    // Both branches below deliver their result in this list, where entry k belongs to side first +
    // k.
    std::vector<LengthValue> sides;
    // A longhand skips the list splitting and expansion and produces exactly one entry.
    if (p.count == 1) {
        auto v = parse_length_value(value, allow_auto, allow_negative);
        if (!v) return false;
        sides.push_back(std::move(*v));
    } else {
        auto list = parse_box_length_list(value, p.count, allow_auto, allow_negative);
        if (!list) return false;
        // Short lists are filled up to the full number of sides here. The store loop runs over the
        // size of the expanded list rather than over count, so an expansion must not return more
        // entries than the property has sides.
        auto expanded = p.count == 4 ? expand_four_sides(*list) : expand_two_sides(*list);
        if (!expanded) return false;
        sides = std::move(*expanded);
    }
    for (std::size_t k = 0; k < sides.size(); ++k) {
        // The offset turns a position in the list into a side number. For padding-block first is
        // 2, so its two entries go to sides 2 and 3.
        const int i = p.first + int(k);
        LengthValue& v = sides[k];
        switch (p.family) {
            case SideFamily::Margin:
            case SideFamily::Padding: {
                // Margin and padding have the same field shape and differ only in which array and
                // which flag list is used, so the family is picked by a conditional and the rest
                // of the code is shared.
                auto& field = (p.family == SideFamily::Margin ? s.margin : s.padding)[i];
                // The field holds a parsed value or a deferred text, never both. Emptying it first
                // removes whichever of the two an earlier declaration left, before one of them is
                // filled in.
                field = {};
                // Alternative 1 of the parsed value is the deferred text and alternative 0 is the
                // length. The check has to come first, because asking for the alternative that is
                // not held would fail.
                if (v.is_deferred()) field.deferred = std::move(std::get<1>(v.value));
                else field.value = std::move(std::get<0>(v.value));
                // An ordinary value cancels an earlier "revert-layer" on the same side. Without
                // this the flag would remain set next to a valid length.
                s.set_flag((p.family == SideFamily::Margin ? kMarginFlags : kPaddingFlags)[i], false);
                break;
            }
            // The helper for physical insets counts its sides from 1, so top is passed as 1 and
            // left as 4. The logical helper on the next line takes the zero-based index as it is.
            case SideFamily::Inset: store_inset_side(s, i + 1, std::move(v)); break;
            case SideFamily::InsetLogical: store_logical_inset_side(s, i, std::move(v)); break;
            case SideFamily::MarginLogical:
            case SideFamily::PaddingLogical: {
                // Translates the logical side index to the numbering of apply_logical_box_lengths:
                // inline-start 1, inline-end 2, block-start 4, block-end 5. The codes are not
                // consecutive, so adding a constant to i would not do.
                static constexpr int kSideCodes[] = {1, 2, 4, 5};
                apply_logical_box_lengths(
                    s, p.family == SideFamily::MarginLogical ? BoxFamily::Margin : BoxFamily::Padding,
                    kSideCodes[i], std::move(v));
                break;
            }
        }
    }
    return true;
}

// Keeps two forms of the value: the lower-cased one to recognise keywords in any letter case, and
// the trimmed original for the page name. "AUTO" is thus the keyword, while "Cover" and "cover"
// are stored as different names with different hashes.
bool apply_page(std::string_view value, SpecifiedStyle& s) {
    const std::string_view t = trim_unicode(value);
    const std::string f = css_syntax::ascii_lower(t);
    if (f == "auto" || is_initial_like(f) || f == "revert-layer") {
        // The automatic page is marked by the leading true and carries hash 0 and no text.
        // "revert-layer" ends in this same state, without a flag being set.
        s.page = PageName{true, 0, {}};
        return true;
    }
    // An empty value has to be refused here, since the character loop below would pass it without
    // finding anything wrong.
    if (t.empty()) return false;
    // A name may hold ASCII letters, digits, "_" and "-". A space counts as a wrong character, so
    // "cover back" is refused as a whole. Returning from inside the loop leaves the previously
    // stored page alone.
    for (char c : t)
        if (!css_syntax::is_ascii_alpha(c) && !css_syntax::is_ascii_digit(c) && c != '_' && c != '-') return false;
    // The hash is taken from the same trimmed, case-preserving text that is stored next to it, so
    // the two always describe the same name.
    s.page = PageName{false, page_name_hash(t), core::SharedText(std::string(t))};
    return true;
}

// Expects the value already trimmed and lower-cased. The default LineClamp stands for the keyword
// cases, and "revert-layer" is treated like them rather than being recorded in a flag.
bool apply_line_clamp(std::string_view folded, SpecifiedStyle& s) {
    if (folded == "none" || is_initial_like(folded) || folded == "revert-layer") {
        s.line_clamp = LineClamp{};
        return true;
    }
    std::string_view t = folded;
    // Removes one leading plus sign, which CSS allows on an integer, before the digits go to the
    // integer parser.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    // With one sign removed, a second one is an error: "+3" is read as 3, while "++3" and "+-3"
    // are refused. A plain "-3" stops here too, and so does a lone "+", which leaves nothing.
    if (t.empty() || t.front() == '+' || t.front() == '-') return false;
    // The lower bound refuses 0, and the upper bound is the largest value the cast to
    // std::uint32_t below can hold without loss.
    auto n = integer_text(t, 1, std::numeric_limits<std::uint32_t>::max());
    if (!n) return false;
    s.line_clamp = LineClamp{std::uint32_t(*n)};
    return true;
}

// Accepts "auto", the words is_initial_like knows, or a positive integer in lower-cased text.
// "revert-layer" has no branch of its own here, unlike in apply_line_clamp.
bool apply_column_count(std::string_view folded, SpecifiedStyle& s) {
    if (folded == "auto" || is_initial_like(folded)) {
        // The second member marks the count as automatic, so the 1 stored with it is not the same
        // as an explicit "1", which is stored as {1, false}.
        s.column_count = ColumnCount{1, true};
        return true;
    }
    std::string_view t = folded;
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    // Same sign rule as for the line clamp: one plus is allowed, and a second sign, a minus or an
    // empty rest is refused before the number is read.
    if (t.empty() || t.front() == '+' || t.front() == '-') return false;
    // One bound for both column-count and the columns shorthand: 1 to 256.
    auto n = integer_text(t, 1, 256);
    // A number outside the range is refused, not clamped, so 257 leaves the earlier column count
    // in place.
    if (!n) return false;
    s.column_count = ColumnCount{std::uint32_t(*n), false};
    return true;
}

// Has three results: a marker that asks for the parent's value, a zero length for the reset
// keywords, or a parsed length. Storing the marker as a kind of CssLength means the field needs no
// second member for inheritance.
bool apply_overflow_clip_margin(std::string_view folded, SpecifiedStyle& s) {
    if (folded == "inherit") {
        s.overflow_clip_margin = CssLength{CssLength::Inherit{}};
        return true;
    }
    if (is_initial_like(folded) || folded == "revert-layer") {
        // "revert-layer" also becomes a plain zero length here, so the record does not show
        // afterwards that it was written.
        s.overflow_clip_margin = CssLength::absolute(core::Pt{});
        return true;
    }
    // The parsed length is held in a local and stored only on success, so a refused text does not
    // disturb the field.
    auto l = parse_length_or_zero(folded);
    if (!l) return false;
    s.overflow_clip_margin = std::move(*l);
    return true;
}

// The list-style handlers keep their revert-layer state in their slots; the record's flags mirror it.
void sync_list_flags(SpecifiedStyle& s, bool revert_layer, bool type, bool image, bool position) {
    // The lambda takes the slot as auto because the three slots are distinct fields whose value
    // types may differ; it relies just on the member names they share.
    auto sync = [&](bool on, auto& slot, RevertFlag f) {
        // A longhand call selects one slot, and the two others keep both their contents and their
        // flags.
        if (!on) return;
        slot.revert_layer = revert_layer;
        if (revert_layer) {
            // A slot marked for revert-layer must not also offer a value or an inherit marker, so
            // both are emptied, whatever the handler left in them.
            slot.value.reset();
            slot.marker.reset();
        }
        // The flag is written in both directions. "list-style-type: revert-layer" followed by
        // "list-style-type: square" therefore ends with the flag cleared, because the second call
        // passes false.
        s.set_flag(f, revert_layer);
    };
    sync(type, s.list_style_type, RevertFlag::ListStyleType);
    sync(image, s.list_style_image, RevertFlag::ListStyleImage);
    sync(position, s.list_style_position, RevertFlag::ListStylePosition);
}

// Fills the slot alone; the caller must follow up with sync_list_flags so that the record's flag
// agrees with it. Each branch assigns the whole slot, in the order value, marker, revert-layer
// state, so nothing of an earlier declaration is left behind.
bool apply_list_style_type(std::string_view value, SpecifiedStyle& s) {
    const std::string lower = lower_trimmed(value);
    auto& slot = s.list_style_type;
    // list-style-type is an inherited property in CSS, so "unset" means the same as "inherit" and
    // is stored as the marker with no value.
    if (lower == "inherit" || lower == "unset") {
        slot = {std::nullopt, WideMarker::Inherit, false};
    } else if (lower == "initial" || lower == "revert") {
        // The two reset keywords are stored as the concrete initial value, a disc, so a reader
        // sees no difference from a written "disc".
        slot = {ListStyleType{ListStyleKind::Disc, {}, {}}, std::nullopt, false};
    } else if (lower == "revert-layer") {
        slot = {std::nullopt, std::nullopt, true};
    } else if (auto type = parse_list_style_type(trim_unicode(value))) {
        // The keyword tests used the lower-cased copy, but the parser gets the original letter
        // case, which matters for names and strings. It is asked last, so the CSS-wide words are
        // never offered to it as counter style names.
        slot = {std::move(*type), std::nullopt, false};
    } else {
        return false;
    }
    return true;
}

// Builds a new record, carries over what "all" must not touch, and then replaces the old one.
// Everything else declared before it is dropped, while declarations dispatched after it apply on
// top. "color: red; all: unset" loses the colour, but the reverse order keeps it.
bool apply_all_property(std::string_view value, SpecifiedStyle& s) {
    const std::string f = lower_trimmed(value);
    // Left without a start value because every path below either assigns it or returns. The
    // refusal returns before anything has been moved out of s, so an unknown word leaves the
    // record whole.
    std::uint8_t code;
    if (f == "inherit") code = 0;
    else if (f == "initial") code = 1;
    else if (f == "unset") code = 2;
    else return false;
    SpecifiedStyle fresh;
    // Custom properties are exempt from "all" in CSS, so the six maps move over together. Moving
    // rather than copying is fine because s is overwritten a few lines later; a new
    // custom-property map in the record would have to be added here or "all" would wipe it.
    fresh.custom_texts = std::move(s.custom_texts);
    fresh.custom_lengths = std::move(s.custom_lengths);
    fresh.custom_colors = std::move(s.custom_colors);
    fresh.custom_color_opacities = std::move(s.custom_color_opacities);
    fresh.custom_unresolved = std::move(s.custom_unresolved);
    fresh.custom_font_lists = std::move(s.custom_font_lists);
    // Direction is exempt as well. Its flag has to travel with the value, or a direction under
    // "revert-layer" would turn into one that was simply not set.
    fresh.direction = s.direction;
    fresh.set_flag(RevertFlag::Direction, s.flag(RevertFlag::Direction));
    fresh.all = code;
    // Comes last because the lines above still read from s. The assignment also puts the other
    // revert flags back to their defaults.
    s = std::move(fresh);
    return true;
}

// Reduces the list to a single yes or no: 1 if any item is one of the names tested below,
// otherwise 0. "revert-layer" must be handled by the caller, because here it would pass as an
// unlisted item and store 0.
bool apply_will_change(std::string_view value, SpecifiedStyle& s) {
    const std::string f = lower_trimmed(value);
    if (has_var(f)) return true;  // accepted, nothing stored: will-change does not defer var()
    std::uint8_t code = 0;
    std::size_t start = 0;
    // Splits at the commas by hand, one item per round. "auto" takes a single round and ends with
    // code 0.
    for (;;) {
        const std::size_t comma = f.find(',', start);
        // On the last item comma is npos, and npos minus start is still at least the remaining
        // length, so substr takes everything up to the end. After a trailing comma start equals
        // the size of f, which substr permits and answers with an empty piece.
        const std::string_view item = trim_unicode(std::string_view(f).substr(start, comma - start));
        // An empty item, as in "opacity,,filter", or an empty value ends the function with true
        // but without storing anything, so the earlier will-change and its flag remain.
        if (item.empty()) return true;
        // One match is enough, and later items do not take it back: "opacity, scroll-position" and
        // "scroll-position, opacity" both give 1. The comparison works in any letter case because
        // f is already lower-cased.
        if (item == "opacity" || item == "filter" || item == "mask" || item == "mask-image" ||
            item == "clip-path" || item == "backdrop-filter" || item == "mask-border" || item == "mix-blend-mode")
            code = 1;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // Written after the whole list has been walked, so an empty item late in the list cannot leave
    // a half-finished result.
    s.will_change = code;
    s.set_flag(RevertFlag::WillChange, false);
    return true;
}

}  // namespace

// The entry point for a single declaration. A false result means the name is unknown or the value
// was refused. The record usually keeps its former content then, but the three-state keywords are
// an exception and fall back to unset. Calls made one after another on the same record overwrite
// each other, so the last accepted value wins.
bool dispatch_property(std::string_view name, std::string_view value, SpecifiedStyle& s) {
    if (name.empty()) return false;
    // Tested before the length bounds and the lower-casing, because custom names may have any
    // length and differ by letter case. This branch accepts every value and therefore returns true
    // in all cases.
    if (name.size() >= 2 && name[0] == '-' && name[1] == '-') {
        store_custom_property(name, value, s);
        return true;
    }
    // The same bounds as in find_property, tested before the name is copied, so a name that cannot
    // match costs no allocation. Lower-casing ASCII letters does not change the length, so testing
    // the raw name is enough.
    if (name.size() < 3 || name.size() > 28) return false;
    // Property names match in any letter case, so "COLOR" is found as "color". The lower-cased
    // name is also handed to parsers that serve several properties and tell them apart by name.
    const std::string lower = css_syntax::ascii_lower(name);
    const auto id = find_property(lower);
    if (!id) return false;
    using P = PropertyId;

    // The margin, padding and inset properties have no case in the switch below, so skipping this
    // line would send them to the default and refuse them.
    if (auto box = box_property(*id)) return apply_box_property(*box, value, s);

    // f is for comparing keywords. Parsers that may meet names, strings or other text with
    // meaningful letter case get the untouched value instead.
    const std::string f = lower_trimmed(value);
    switch (*id) {
        // Content, counters and lists.
        case P::Content: {
            // Most branches that store a result directly follow this pattern: parse into a local,
            // return false if it is empty, and move it into the record. A refused value thus
            // leaves the earlier declaration standing.
            auto content = parse_content_property(value);
            if (!content) return false;
            s.content = std::move(*content);
            return true;
        }
        case P::CounterIncrement:
        case P::CounterReset:
        // One parser fills three different properties, and the lower-cased name tells it which one
        // is meant.
        case P::CounterSet: return parse_counter_reset_increment(lower, trim_unicode(value), s);
        case P::ListStyle: {
            // The list-style branches note the keyword here, because their parsers report just
            // success or failure and sync_list_flags has to be told which kind of value was
            // accepted.
            const bool rl = f == "revert-layer";
            if (!parse_list_style_shorthand(value, s)) return false;
            // Runs after the parser has succeeded, so a refused shorthand leaves the flags alone.
            // The shorthand selects all three slots; the longhands below select one each.
            sync_list_flags(s, rl, true, true, true);
            return true;
        }
        case P::ListStyleImage: {
            const bool rl = f == "revert-layer";
            if (!parse_list_style_image(value, s)) return false;
            sync_list_flags(s, rl, false, true, false);
            return true;
        }
        case P::ListStylePosition: {
            const bool rl = f == "revert-layer";
            if (!parse_list_style_position(value, s)) return false;
            sync_list_flags(s, rl, false, false, true);
            return true;
        }
        case P::ListStyleType: {
            const bool rl = f == "revert-layer";
            if (!apply_list_style_type(value, s)) return false;
            sync_list_flags(s, rl, true, false, false);
            return true;
        }
        // The prefixed and the standard name share one field and one handler, so whichever comes
        // later in the declarations wins. The other aliases in this switch work in the same way.
        case P::MaskOrigin:
        case P::WebkitMaskOrigin: return apply_mask_origin_list(value, s);
        case P::MaskRepeat:
        case P::WebkitMaskRepeat: return apply_mask_repeat_list(value, s);

        // Keyword properties handled here.
        case P::FlexWrap: {
            // The numbers are the codes stored in the record, so "wrap-reverse" is kept as 2. A
            // word outside the table leaves the earlier code in place through store_keyword.
            static constexpr KeywordCode k[] = {{"nowrap", 0}, {"wrap", 1}, {"wrap-reverse", 2}};
            return store_keyword(lookup_keyword(f, k), s.flex_wrap);
        }
        case P::FlexDirection: {
            static constexpr KeywordCode k[] = {{"row", 0}, {"row-reverse", 1}, {"column", 2}, {"column-reverse", 3}};
            return store_keyword(lookup_keyword(f, k), s.flex_direction);
        }
        case P::BoxSizing: {
            // Shows the usual treatment of "revert-layer": the field becomes unset and the flag is
            // raised together. Doing just one of the two would leave the record either with a
            // value that should be gone or with no trace of the keyword.
            if (f == "revert-layer") {
                s.box_sizing = kUnsetThreeState;
                s.set_flag(RevertFlag::BoxSizing, true);
                return true;
            }
            std::uint8_t code = kUnsetThreeState;
            if (f == "content-box" || is_initial_like(f)) code = 0;
            else if (f == "border-box") code = 1;
            // A refused word returns before the field and the flag are written. That is why this
            // property does not use store_three_state, which would reset the field and knows
            // nothing of flags.
            if (code == kUnsetThreeState) return false;
            s.box_sizing = code;
            s.set_flag(RevertFlag::BoxSizing, false);
            return true;
        }
        case P::ColumnFill: {
            static constexpr KeywordCode k[] = {{"balance", 0}, {"auto", 1},  {"balance-all", 2},
                                                {"initial", 0}, {"unset", 0}, {"revert", 0}};
            return store_keyword(lookup_keyword(f, k), s.column_fill);
        }
        case P::ColumnSpan: {
            // "inherit" has a code of its own here, so the parent's value can be looked up later.
            // The reset words are stored as the initial "none".
            static constexpr KeywordCode k[] = {{"none", 0},    {"all", 1},   {"inherit", 2},
                                                {"initial", 0}, {"unset", 0}, {"revert", 0}};
            return store_keyword(lookup_keyword(f, k), s.column_span);
        }
        case P::EmptyCells: {
            std::uint8_t code = kUnsetThreeState;
            if (f == "show" || is_initial_like(f)) code = 0;
            else if (f == "hide") code = 1;
            // This code uses kUnsetThreeState as its mark of refusal, while store_keyword tests
            // for kUnsetKeyword. The refusal has to be caught here first so that a refused word
            // keeps the earlier value.
            return code != kUnsetThreeState && store_keyword(code, s.empty_cells);
        }
        // The last number is the code for the reset keywords and must name the CSS initial value:
        // "auto" is 0 here, but the initial of border-collapse is "separate", which is 1.
        case P::TableLayout: return store_three_state(f, "auto", "fixed", 0, s.table_layout);
        case P::BorderCollapse: return store_three_state(f, "collapse", "separate", 1, s.border_collapse);
        case P::BoxDecorationBreak:
        case P::WebkitBoxDecorationBreak: return store_three_state(f, "slice", "clone", 0, s.box_decoration_break);
        case P::ScrollbarGutter: {
            // The lookup compares the whole text, so both word orders of "stable both-edges" are
            // listed and share code 2. "revert-layer" is stored as the initial 0, with no flag.
            static constexpr KeywordCode k[] = {{"auto", 0},         {"stable", 0 + 1}, {"stable both-edges", 2},
                                                {"both-edges stable", 2}, {"initial", 0}, {"unset", 0},
                                                {"revert", 0},       {"revert-layer", 0}};
            return store_keyword(lookup_keyword(f, k), s.scrollbar_gutter);
        }
        case P::TextOverflow: {
            if (f == "revert-layer") {
                s.text_overflow = kUnsetKeyword;
                s.set_flag(RevertFlag::TextOverflow, true);
                return true;
            }
            static constexpr KeywordCode k[] = {{"clip", 0},    {"ellipsis", 1}, {"inherit", 2},
                                                {"unset", 2},   {"initial", 3},  {"revert", 3}};
            // The flag is cleared only once the keyword is known to be valid; an unknown word
            // after "revert-layer" leaves that keyword in force.
            if (!store_keyword(lookup_keyword(f, k), s.text_overflow)) return false;
            s.set_flag(RevertFlag::TextOverflow, false);
            return true;
        }

        // Integer properties.
        case P::Order:
        case P::WebkitBoxOrdinalGroup: {
            // Order may be negative, so the range is the full signed 32-bit one, and the cast
            // below cannot lose anything. Both names write the same field with the same number.
            auto n = integer_text(f, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
            if (!n) return false;
            s.order = std::int32_t(*n);
            return true;
        }
        case P::LineClamp:
        case P::WebkitLineClamp: return apply_line_clamp(f, s);
        case P::ColumnCount: return apply_column_count(f, s);

        // The page name is case-sensitive, so this handler receives the untouched value, while the
        // neighbouring ones work on the lower-cased f.
        case P::Page: return apply_page(value, s);
        case P::OverflowClipMargin: return apply_overflow_clip_margin(f, s);
        case P::All: return apply_all_property(value, s);
        case P::WillChange:
            // Has to be caught before apply_will_change, which would read the word as an ordinary
            // item and record code 0 with the flag cleared.
            if (f == "revert-layer") {
                s.will_change = kUnsetThreeState;
                s.set_flag(RevertFlag::WillChange, true);
                return true;
            }
            return apply_will_change(value, s);

        // Display and sizes.
        case P::Display:
            // Handled here rather than passed on, so the parser sees the value only when it is
            // something other than "revert-layer". The float, clear, position and z-index branches
            // are split in the same way.
            if (f == "revert-layer") {
                s.display = kUnsetKeyword;
                s.set_flag(RevertFlag::Display, true);
                return true;
            }
            return parse_display_property(s, value);
        case P::Width:
        case P::Height:
        case P::MinWidth:
        case P::MaxWidth:
        case P::MinHeight:
        case P::MaxHeight:
        case P::InlineSize:
        case P::BlockSize:
        case P::MinInlineSize:
        case P::MaxInlineSize:
        case P::MinBlockSize:
        // The twelve size properties share one parser, which picks the field by the lower-cased
        // name.
        case P::MaxBlockSize: return parse_size_property(lower, value, s);
        case P::AspectRatio: {
            auto r = parse_aspect_ratio(value);
            if (!r) return false;
            s.aspect_ratio = *r;
            return true;
        }

        // Flow.
        case P::Float:
            if (f == "revert-layer") {
                s.float_ = kUnsetKeyword;
                s.set_flag(RevertFlag::Float, true);
                return true;
            }
            return parse_float_property(value, s);
        case P::Clear:
            if (f == "revert-layer") {
                s.clear = kUnsetKeyword;
                s.set_flag(RevertFlag::Clear, true);
                return true;
            }
            return parse_clear_property(value, s);
        case P::Position:
            if (f == "revert-layer") {
                s.position = kUnsetKeyword;
                // The running name belongs to the position value, so it must go along with it.
                // Otherwise a name from an earlier declaration would remain after the position
                // itself has been emptied.
                s.running_name.reset();
                s.set_flag(RevertFlag::Position, true);
                return true;
            }
            return parse_position_property(value, s);
        case P::ZIndex:
            if (f == "revert-layer") {
                // z-index accepts a wide range of integers, so the field is an optional and "no
                // value" is the empty state, where the keyword fields use a special code.
                s.z_index.reset();
                s.set_flag(RevertFlag::ZIndex, true);
                return true;
            }
            return parse_z_index_property(value, s);
        case P::OverflowX:
        case P::OverflowY:
        case P::OverflowInline:
        case P::OverflowBlock: {
            // The overflow array holds x, y, inline and block at indexes 0 to 3. The flag list
            // below has to keep the same order, since one index is used for both.
            const int i = *id == P::OverflowX ? 0 : *id == P::OverflowY ? 1 : *id == P::OverflowInline ? 2 : 3;
            static constexpr RevertFlag kFlags[] = {RevertFlag::OverflowX, RevertFlag::OverflowY,
                                                    RevertFlag::OverflowInline, RevertFlag::OverflowBlock};
            if (f == "revert-layer") {
                s.overflow[i] = kUnsetKeyword;
                s.set_flag(kFlags[i], true);
                return true;
            }
            const std::uint8_t code = parse_overflow_keyword(f);
            // The test comes before both writes, so a refused word changes neither the code nor
            // the flag.
            if (code == kUnsetKeyword) return false;
            s.overflow[i] = code;
            s.set_flag(kFlags[i], false);
            return true;
        }
        case P::Overflow: {
            const bool rl = f == "revert-layer";
            // The pair starts as unset and keeps that state for "revert-layer". That lets the
            // keyword and a parsed value share the four writes below.
            std::pair<std::uint8_t, std::uint8_t> xy{kUnsetKeyword, kUnsetKeyword};
            if (!rl) {
                auto pair = parse_overflow_shorthand(f);
                if (!pair) return false;
                xy = *pair;
            }
            // The shorthand writes the two physical axes, indexes 0 and 1. The inline and block
            // entries keep what earlier declarations gave them.
            s.overflow[0] = xy.first;
            s.overflow[1] = xy.second;
            // Passing rl instead of a constant raises the flags for "revert-layer" and clears them
            // for any accepted value.
            s.set_flag(RevertFlag::OverflowX, rl);
            s.set_flag(RevertFlag::OverflowY, rl);
            return true;
        }
        case P::Visibility: return parse_visibility_property(value, s);

        // Fragmentation.
        case P::BreakAfter:
        // The old page-break names write the same field as the modern ones. The parser also
        // receives the property name, so it can tell which of the two vocabularies applies.
        case P::PageBreakAfter: return store_keyword(parse_break_after_value(lower, f), s.break_after);
        case P::BreakBefore:
        case P::PageBreakBefore: return store_keyword(parse_break_before_value(lower, f), s.break_before);
        case P::BreakInside:
        case P::PageBreakInside: return store_keyword(parse_break_inside_value(lower, f), s.break_inside);
        case P::Orphans:
        // Both counts go through one parser, and the lower-cased name selects the one to fill.
        case P::Widows: return parse_orphans_widows_property(lower, value, s);
        case P::FootnotePolicy:
            if (f == "revert-layer") {
                s.footnote_policy = kUnsetKeyword;
                s.set_flag(RevertFlag::FootnotePolicy, true);
                return true;
            }
            return parse_footnote_policy_property(value, s);
        case P::FootnoteDisplay:
            if (f == "revert-layer") {
                s.footnote_display = kUnsetKeyword;
                s.set_flag(RevertFlag::FootnoteDisplay, true);
                return true;
            }
            return parse_footnote_display(value, s);

        // Columns and containers.
        case P::ColumnWidth: {
            auto w = parse_column_width_value(value);
            if (!w) return false;
            s.column_width = std::move(*w);
            return true;
        }
        case P::Columns: return parse_columns_shorthand(value, s);
        case P::ContainerName: {
            auto n = parse_container_name(value);
            if (!n) return false;
            s.container_name = std::move(*n);
            return true;
        }
        // The parser reports a refusal through the same special code as the table lookups, so
        // store_keyword can turn it into false and keep the earlier type.
        case P::ContainerType: return store_keyword(parse_container_type(value), s.container_type);
        case P::Container: return parse_container_shorthand(value, s);

        // Replaced content and other box values.
        case P::ObjectFit: return store_keyword(parse_object_fit(value), s.object_fit);
        case P::ImageRendering: return store_keyword(parse_image_rendering(value), s.image_rendering);
        case P::Perspective: return parse_perspective_property(value, s);
        case P::Direction: return parse_direction_property(value, s);
        case P::InitialLetter: return parse_initial_letter_property(value, s);
        case P::BorderSpacing: {
            auto sp = parse_border_spacing(value);
            if (!sp) return false;
            s.border_spacing = std::move(*sp);
            return true;
        }
        // The factor parser gets the target field by reference, which lets grow and shrink share
        // it without the property name being passed.
        case P::FlexGrow: return parse_flex_factor(value, s.flex_grow);
        case P::FlexShrink: return parse_flex_factor(value, s.flex_shrink);
        case P::StringSet: return parse_string_set(value, s);

        // Colours.
        case P::Color: return parse_color_property(value, s);
        case P::BackgroundColor: return parse_background_color_property(value, s);

        // Fonts.
        case P::FontFamily: return parse_font_family_declaration(s, value);
        case P::Font: return parse_font_property(s, value);
        case P::FontSize: return parse_font_size_property(s, value);
        case P::LineHeight: return parse_line_height_property(s, value);
        case P::FontSizeAdjust: return parse_font_size_adjust_property(s, value);
        case P::FontWeight: return parse_font_weight_property(s, value);
        case P::FontStyle: return parse_font_style_property(s, value);
        case P::FontStretch: return parse_font_stretch_property(s, value);
        case P::FontKerning: return parse_font_kerning_property(s, value);
        case P::FontVariantCaps: return parse_font_variant_caps_property(s, value);
        case P::FontVariantLigatures: return parse_font_variant_ligatures_property(s, value);
        case P::FontVariant: return parse_font_variant_property(s, value);
        case P::FontFeatureSettings: return parse_font_feature_settings_property(s, value);
        case P::FontSynthesis: return parse_font_synthesis_property(s, value);

        // Text layout.
        case P::WhiteSpace: return parse_white_space_property(value, s);
        case P::WhiteSpaceCollapse: return parse_white_space_collapse_property(value, s);
        case P::TextWrap: return parse_text_wrap_property(value, s);
        case P::TextWrapMode: return parse_text_wrap_mode_property(value, s);
        case P::TextWrapStyle: return parse_text_wrap_style_property(value, s);
        case P::WordBreak: return parse_word_break_property(value, s);
        case P::OverflowWrap:
        case P::WordWrap: return parse_overflow_wrap_property(value, s);
        case P::LineBreak: return parse_line_break_property(value, s);
        case P::Hyphens:
        case P::WebkitHyphens: return parse_hyphens_property(value, s);
        case P::HyphenateCharacter:
        case P::WebkitHyphenateCharacter: return parse_hyphenate_character_property(value, s);
        case P::TextAlign: return parse_text_align_property(value, s);
        case P::TextAlignLast: return parse_text_align_last_property(value, s);
        case P::TextJustify: return parse_text_justify_property(value, s);
        case P::TextIndent: return parse_text_indent_property(value, s);
        case P::LetterSpacing:
        case P::WordSpacing: return parse_spacing_property(lower, value, s);
        case P::TabSize: return parse_tab_size_property(value, s);
        case P::TextTransform: return parse_text_transform_property(value, s);
        case P::UnicodeBidi: return parse_unicode_bidi_property(value, s);
        case P::WritingMode: return parse_writing_mode_property(value, s);
        case P::TextOrientation: return parse_text_orientation_property(value, s);
        case P::VerticalAlign: return parse_vertical_align_property(value, s);
        case P::TextUnderlineOffset: return parse_text_underline_offset_property(value, s);
        case P::Quotes: {
            auto q = parse_quotes(value);
            if (!q) return false;
            s.quotes = std::move(*q);
            return true;
        }

        // Grid.
        case P::GridTemplateColumns: return parse_grid_template_axis_property(value, true, s);
        case P::GridTemplateRows: return parse_grid_template_axis_property(value, false, s);
        case P::GridAutoColumns:
        case P::GridAutoRows: {
            // Both automatic track lists have the same syntax, so the value is parsed once and the
            // id decides afterwards which field receives it. A refused list touches neither of
            // them.
            auto list = parse_grid_track_list(value);
            if (!list) return false;
            (*id == P::GridAutoColumns ? s.grid_auto_columns : s.grid_auto_rows) = std::move(*list);
            return true;
        }
        // The line parser returns a value in every case and has no way to refuse, so the four grid
        // line properties overwrite their field and report success for any text.
        case P::GridRowStart: s.grid_row_start = parse_grid_line(value); return true;
        case P::GridRowEnd: s.grid_row_end = parse_grid_line(value); return true;
        case P::GridColumnStart: s.grid_column_start = parse_grid_line(value); return true;
        case P::GridColumnEnd: s.grid_column_end = parse_grid_line(value); return true;
        case P::GridRow:
        case P::GridColumn: {
            // As with the single lines, there is no refusal here. Both ends are replaced together,
            // so a shorthand with one line also overwrites an end set earlier by the matching
            // longhand.
            auto [start, end] = parse_grid_line_pair(value);
            (*id == P::GridRow ? s.grid_row_start : s.grid_column_start) = std::move(start);
            (*id == P::GridRow ? s.grid_row_end : s.grid_column_end) = std::move(end);
            return true;
        }
        case P::GridArea: return apply_grid_area(value, s);
        case P::GridTemplateAreas: {
            auto map = parse_grid_template_areas(value);
            if (!map) return false;
            s.grid_template_areas = std::move(*map);
            return true;
        }
        case P::Grid: return apply_grid_shorthand(value, s);
        case P::GridTemplate: return apply_grid_template(value, s);
        case P::GridAutoFlow: return store_keyword(parse_grid_auto_flow(value), s.grid_auto_flow);

        // Flex and alignment.
        case P::Flex: return apply_flex_shorthand(value, s);
        case P::FlexBasis: return apply_flex_basis(value, s);
        case P::FlexFlow: {
            auto flow = parse_flex_flow(value);
            if (!flow) return false;
            // Both fields are replaced even if the value named just one of them. "flex-wrap: wrap"
            // followed by "flex-flow: column" therefore does not keep the earlier field; it takes
            // whatever the parser put in the pair's second half.
            s.flex_direction = flow->first;
            s.flex_wrap = flow->second;
            return true;
        }
        case P::AlignContent: return store_keyword(parse_align_content(value), s.align_content);
        case P::JustifyContent: return store_keyword(parse_justify_content(value), s.justify_content);
        case P::AlignItems: return store_keyword(parse_align_items(value), s.align_items);
        // The justify properties reuse the parsers of their align counterparts, so the same words
        // have the same codes on both axes.
        case P::JustifyItems: return store_keyword(parse_align_items(value), s.justify_items);
        case P::AlignSelf: return store_keyword(parse_align_self(value), s.align_self);
        case P::JustifySelf: return store_keyword(parse_align_self(value), s.justify_self);
        case P::PlaceContent:
        case P::PlaceItems:
        case P::PlaceSelf: {
            // The three place shorthands return the same kind of pair: first for the align field,
            // second for the justify field. After the parse the id is tested again to choose the
            // two target fields.
            auto pair = *id == P::PlaceContent ? parse_place_content(value)
                        : *id == P::PlaceItems ? parse_place_items(value)
                                               : parse_place_self(value);
            if (!pair) return false;
            (*id == P::PlaceContent ? s.align_content : *id == P::PlaceItems ? s.align_items : s.align_self) = pair->first;
            (*id == P::PlaceContent ? s.justify_content : *id == P::PlaceItems ? s.justify_items : s.justify_self) =
                pair->second;
            return true;
        }
        case P::Gap:
        // The last argument names the target: 0 for the shorthand, 1 for the row gap, 2 for the
        // column gap. The grid- names are older spellings and use the same numbers.
        case P::GridGap: return apply_gap_property(value, s, 0);
        case P::RowGap:
        case P::GridRowGap: return apply_gap_property(value, s, 1);
        case P::ColumnGap:
        case P::GridColumnGap: return apply_gap_property(value, s, 2);

        // Effects.
        case P::MixBlendMode:
        case P::Isolation: {
            const bool blend = *id == P::MixBlendMode;
            const RevertFlag flag = blend ? RevertFlag::MixBlendMode : RevertFlag::Isolation;
            // The reference lets both properties share one copy of the code. Field, flag and
            // parser must be chosen by the same condition, or a value would be stored in one
            // property and flagged in the other.
            std::uint8_t& field = blend ? s.mix_blend_mode : s.isolation;
            if (f == "revert-layer") {
                field = kUnsetKeyword;
                s.set_flag(flag, true);
                return true;
            }
            if (!store_keyword(blend ? parse_blend_mode(f) : parse_isolation(f), field)) return false;
            s.set_flag(flag, false);
            return true;
        }
        case P::Opacity:
            if (f == "revert-layer") {
                // Opacity can be held as a number or as a deferred text, in two separate fields.
                // Both have to be emptied, or a deferred text from an earlier declaration would
                // still be found.
                s.opacity.reset();
                s.opacity_deferred.reset();
                s.set_flag(RevertFlag::Opacity, true);
                return true;
            }
            return parse_opacity_property(value, s);
        case P::TransformBox: return parse_transform_box_property(value, s);
        case P::TransformStyle: return parse_transform_style_property(value, s);
        case P::ClipPath: {
            if (f == "revert-layer") {
                s.clip_path.reset();
                s.set_flag(RevertFlag::ClipPath, true);
                return true;
            }
            // The shape parser receives the trimmed text in its original case rather than f,
            // because f was folded for the keyword test alone.
            auto shape = parse_basic_shape(trim_unicode(value));
            if (!shape) return false;
            s.clip_path = std::move(*shape);
            s.set_flag(RevertFlag::ClipPath, false);
            return true;
        }
        case P::Filter:
        case P::BackdropFilter: {
            // The flag chooses the field and the revert flag here and is then passed on, so the
            // shared parser can make the same choice.
            const bool backdrop = *id == P::BackdropFilter;
            if (f == "revert-layer") {
                (backdrop ? s.backdrop_filter : s.filter).reset();
                s.set_flag(backdrop ? RevertFlag::BackdropFilter : RevertFlag::Filter, true);
                return true;
            }
            return parse_filter_property(value, backdrop, s);
        }

        // The border properties that follow end at one call. The parser works out the side and the
        // component, colour, style or width, from the lower-cased name.
        case P::Border:
        case P::BorderBlock:
        case P::BorderBlockColor:
        case P::BorderBlockEnd:
        case P::BorderBlockEndColor:
        case P::BorderBlockEndStyle:
        case P::BorderBlockEndWidth:
        case P::BorderBlockStart:
        case P::BorderBlockStartColor:
        case P::BorderBlockStartStyle:
        case P::BorderBlockStartWidth:
        case P::BorderBlockStyle:
        case P::BorderBlockWidth:
        case P::BorderBottom:
        case P::BorderBottomColor:
        case P::BorderBottomStyle:
        case P::BorderBottomWidth:
        case P::BorderColor:
        case P::BorderInline:
        case P::BorderInlineColor:
        case P::BorderInlineEnd:
        case P::BorderInlineEndColor:
        case P::BorderInlineEndStyle:
        case P::BorderInlineEndWidth:
        case P::BorderInlineStart:
        case P::BorderInlineStartColor:
        case P::BorderInlineStartStyle:
        case P::BorderInlineStartWidth:
        case P::BorderInlineStyle:
        case P::BorderInlineWidth:
        case P::BorderLeft:
        case P::BorderLeftColor:
        case P::BorderLeftStyle:
        case P::BorderLeftWidth:
        case P::BorderRight:
        case P::BorderRightColor:
        case P::BorderRightStyle:
        case P::BorderRightWidth:
        case P::BorderStyle:
        case P::BorderTop:
        case P::BorderTopColor:
        case P::BorderTopStyle:
        case P::BorderTopWidth:
        case P::BorderWidth: {
            // A refused value returns before the reset below, so a faulty "border" does not wipe a
            // valid border-image declared earlier. The longhands and the side shorthands never
            // reach the reset.
            if (!parse_border_property(lower, value, s)) return false;
            // The border shorthand also resets border-image.
            if (*id == P::Border) reset_border_image(s);
            return true;
        }
        case P::Outline:
        case P::OutlineColor:
        case P::OutlineOffset:
        case P::OutlineStyle:
        case P::OutlineWidth: return parse_outline_property(lower, value, s);

        // Corner radii and the column rule.
        case P::BorderRadius: return apply_border_radius(value, s);
        case P::BorderTopLeftRadius:
        case P::BorderTopRightRadius:
        case P::BorderBottomRightRadius:
        case P::BorderBottomLeftRadius:
        case P::BorderStartStartRadius:
        case P::BorderStartEndRadius:
        case P::BorderEndStartRadius:
        // All eight corners, physical and logical, share this parser, and the name tells them
        // apart. The four-corner shorthand has its own handler above.
        case P::BorderEndEndRadius: return parse_corner_radius_property(lower, value, s);
        case P::ColumnRule:
        case P::ColumnRuleColor:
        case P::ColumnRuleStyle:
        case P::ColumnRuleWidth: return parse_column_rule_property(lower, value, s);

        // Border image and mask border.
        case P::BorderImage: return parse_border_image_shorthand(value, s);
        case P::MaskBorder: return parse_mask_border_shorthand(value, s);
        case P::BorderImageSource: return parse_border_image_source_property(value, s);
        case P::MaskBorderSource: return parse_mask_border_source_property(value, s);
        case P::BorderImageSlice: return parse_border_image_slice_property(value, s);
        case P::MaskBorderSlice: return parse_mask_border_slice_property(value, s);
        case P::BorderImageWidth:
        case P::MaskBorderWidth: {
            // Width, outset and repeat have the same syntax for border-image and mask-border,
            // whose records share these member names. The value is parsed once and the id picks
            // the record, so the other members of that record keep their earlier values.
            auto w = parse_border_image_width(value);
            if (!w) return false;
            (*id == P::BorderImageWidth ? s.border_image : s.mask_border).width = *w;
            return true;
        }
        case P::BorderImageOutset:
        case P::MaskBorderOutset: {
            auto o = parse_border_image_outset(value);
            if (!o) return false;
            (*id == P::BorderImageOutset ? s.border_image : s.mask_border).outset = *o;
            return true;
        }
        case P::BorderImageRepeat:
        case P::MaskBorderRepeat: {
            auto r = parse_border_image_repeat(value);
            if (!r) return false;
            (*id == P::BorderImageRepeat ? s.border_image : s.mask_border).repeat = *r;
            return true;
        }

        // Backgrounds.
        case P::Background:
            // False here means that the value is not a CSS-wide keyword, not that the declaration
            // is invalid. The shorthand parser gets its turn then, and its answer is the final
            // one.
            if (apply_background_css_wide(value, s)) return true;
            return apply_background_shorthand(value, s);
        case P::BackgroundImage: return parse_background_image_property(value, s);
        case P::BackgroundClip: return parse_background_clip_property(value, s);
        case P::BackgroundOrigin: return parse_background_origin_property(value, s);
        case P::BackgroundSize: return parse_background_size_property(value, s);
        case P::BackgroundRepeat: return parse_background_repeat_property(value, s);
        case P::BackgroundPosition: return parse_background_position_property(value, s);
        // The axis argument selects which half of the position is written, so x and y can be
        // declared separately.
        case P::BackgroundPositionX: return parse_background_position_axis_property(value, PositionAxisField::X, s);
        case P::BackgroundPositionY: return parse_background_position_axis_property(value, PositionAxisField::Y, s);
        case P::BackgroundAttachment: return parse_background_attachment_property(value, s);
        case P::BackgroundBlendMode: return parse_background_blend_mode_property(value, s);

        // Masks.
        case P::Mask:
        case P::WebkitMask: return apply_mask_shorthand(value, s);
        case P::MaskImage:
        case P::WebkitMaskImage: return parse_mask_image_property(value, s);
        case P::MaskPosition:
        case P::WebkitMaskPosition: return parse_mask_position_property(value, s);
        case P::MaskClip:
        case P::WebkitMaskClip: return parse_mask_clip_property(value, s);
        case P::MaskSize:
        case P::WebkitMaskSize: return parse_mask_size_property(value, s);
        case P::MaskMode: return parse_mask_mode(value, s);
        // The boolean tells the parser whether the prefixed name was used. The prefixed property
        // has an older set of keywords, so the two names cannot be treated as plain aliases like
        // the other mask properties.
        case P::MaskComposite: return parse_mask_composite(value, false, s);
        case P::WebkitMaskComposite: return parse_mask_composite(value, true, s);

        // Transforms, origins, clip and caption side.
        case P::Transform:
        case P::Translate:
        case P::Rotate:
        // Four properties share this parser, and the lower-cased name tells it whether the value
        // belongs to the transform list or to one of the individual transforms.
        case P::Scale: return parse_transform_declaration(lower, value, s);
        case P::TransformOrigin: return parse_transform_origin(value, s);
        case P::PerspectiveOrigin: return parse_perspective_origin(value, s);
        case P::ObjectPosition: {
            auto p = parse_object_position(value);
            if (!p) return false;
            s.object_position = std::move(*p);
            return true;
        }
        case P::Clip: {
            if (f == "revert-layer") {
                s.clip.reset();
                s.set_flag(RevertFlag::Clip, true);
                return true;
            }
            // The new clip is complete in a local before the field and the flag are changed, so a
            // refused value after "revert-layer" leaves that state standing.
            auto clip = parse_clip(value);
            if (!clip) return false;
            s.clip = std::move(*clip);
            s.set_flag(RevertFlag::Clip, false);
            return true;
        }
        case P::CaptionSide: return parse_caption_side_property(value, s);

        // Text decoration, shadows and emphasis marks.
        case P::TextDecoration: return parse_text_decoration_shorthand(value, s);
        case P::TextDecorationLine: return parse_text_decoration_line_property(value, s);
        case P::TextDecorationColor: return parse_text_decoration_color(value, s);
        case P::TextDecorationStyle: return parse_text_decoration_style(value, s);
        case P::TextDecorationThickness: return parse_text_decoration_thickness_property(value, s);
        case P::TextUnderlinePosition: return parse_text_underline_position_property(value, s);
        case P::TextDecorationSkipInk: return parse_text_decoration_skip_ink(value, s);
        case P::TextShadow: return parse_text_shadow(value, s);
        case P::BoxShadow: {
            if (f == "revert-layer") {
                // The list and the separately held first shadow describe the same declaration, so
                // both have to be emptied. Otherwise a reader of the first shadow would still see
                // the one that was reverted.
                s.box_shadow.reset();
                s.box_shadow_first.reset();
                s.set_flag(RevertFlag::BoxShadow, true);
                return true;
            }
            auto list = parse_box_shadow_list(value);
            if (!list) return false;
            // Storing goes through a helper because more than one field depends on the list;
            // assigning box_shadow directly here could leave box_shadow_first describing an older
            // declaration.
            store_box_shadow(s, std::move(*list));
            return true;
        }
        case P::TextEmphasis: return parse_text_emphasis_shorthand(value, s);
        case P::TextEmphasisStyle: return parse_text_emphasis_style_property(value, s);
        case P::TextEmphasisColor: return parse_text_emphasis_color(value, s);
        case P::TextEmphasisPosition: return parse_text_emphasis_position(value, s);

        // An id with a table entry but neither a case here nor an entry in box_property is
        // reported as refused. Adding a property therefore takes three steps: the table line in
        // its sorted place, the new count in the assertion, and a branch in one of the two
        // switches.
        default: return false;
    }
}

}  // namespace quirewell::style
