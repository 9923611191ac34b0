#pragma once

// Background and mask layers: the per-layer values of the layered properties (box, attachment, repeat, size,
// position, mask mode, composite operator), their comma-list parsers, and the background and mask shorthands read
// into the lists of their longhands. Every parser returns values only; the property parser stores them in its
// record. Lists are stored exactly as parsed, each with its own length; items that do not parse are dropped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/css_length.h"
#include "core/text_style.h"
#include "style/gradient.h"

namespace quirewell::style {

enum class BackgroundBox : std::uint8_t { BorderBox = 0, PaddingBox = 1, ContentBox = 2 };
enum class BackgroundAttachment : std::uint8_t { Scroll = 0, Fixed = 1, Local = 2 };
enum class RepeatKeyword : std::uint8_t { Repeat = 0, NoRepeat = 1, Space = 2, Round = 3 };

struct BackgroundRepeat {
    RepeatKeyword x = RepeatKeyword::Repeat;
    RepeatKeyword y = RepeatKeyword::Repeat;
    friend bool operator==(const BackgroundRepeat&, const BackgroundRepeat&) = default;
};

enum class BackgroundSizeKind : std::uint8_t { Lengths = 0, Cover = 1, Contain = 2 };
struct BackgroundSize {
    core::CssLength width{core::CssLength::Auto{}};
    core::CssLength height{core::CssLength::Auto{}};
    BackgroundSizeKind kind = BackgroundSizeKind::Lengths;
    friend bool operator==(const BackgroundSize&, const BackgroundSize&) = default;
};

enum class PositionAnchor : std::uint8_t { Start = 0, Center = 1, End = 2 };
// An offset from an edge: Start measures from the left/top edge, End from the right/bottom edge; Center ignores
// the offset.
struct PositionComponent {
    PositionAnchor anchor = PositionAnchor::Start;
    core::CssLength offset = core::CssLength::absolute(core::Pt{});
    friend bool operator==(const PositionComponent&, const PositionComponent&) = default;
};
// Defaults to left top.
struct BackgroundPosition {
    PositionComponent x;
    PositionComponent y;
    friend bool operator==(const BackgroundPosition&, const BackgroundPosition&) = default;
};

enum class MaskMode : std::uint8_t { MatchSource = 0, Alpha = 1, Luminance = 2 };
enum class MaskComposite : std::uint8_t { Add = 0, Subtract = 1, DestinationOut = 2, Intersect = 3, Exclude = 4 };
// Whether the composite keywords of the prefixed property (source-out, destination-*) are accepted.
enum class PrefixedComposite : std::uint8_t { Off, On };

std::optional<BackgroundBox> parse_box_keyword(std::string_view text);
std::vector<BackgroundBox> parse_box_keyword_list(std::string_view text);
// scroll, fixed, local; initial/unset/revert/revert-layer give Scroll; inherit gives nothing.
std::optional<BackgroundAttachment> parse_background_attachment(std::string_view text);
std::vector<BackgroundAttachment> parse_background_attachment_list(std::string_view text);
std::optional<BackgroundRepeat> parse_background_repeat(std::string_view text);
std::vector<BackgroundRepeat> parse_background_repeat_list(std::string_view text);
std::optional<BackgroundSize> parse_background_size(std::string_view text);
std::vector<BackgroundSize> parse_background_size_list(std::string_view text);

enum class PositionAxis : std::uint8_t { X, Y };
// A lower-case side keyword ("left", "x-end", "block-start", ...) to its axis and anchor.
std::optional<std::pair<PositionAxis, PositionAnchor>> parse_background_position_keyword(std::string_view word);
std::optional<BackgroundPosition> parse_background_position(std::string_view text);
std::vector<BackgroundPosition> parse_background_position_list(std::string_view text);

std::optional<MaskMode> parse_mask_mode_keyword(std::string_view text);
std::vector<MaskMode> parse_mask_mode_list(std::string_view text);
std::optional<MaskComposite> parse_composite_operator(std::string_view text, PrefixedComposite prefixed);
std::vector<MaskComposite> parse_mask_composite_list(std::string_view text, PrefixedComposite prefixed);

// background-image: the image list, or, when no item reads and the value mentions var(), currentcolor or
// color-mix(), the trimmed lower-cased value to re-read once those are known (the background colour is then to
// be reset to unset). Nothing when the declaration changes nothing.
struct BackgroundImageDeclaration {
    std::vector<CssGradient> images;       // non-empty, or
    std::optional<std::string> deferred;  // the deferred text
};
std::optional<BackgroundImageDeclaration> parse_background_image_declaration(std::string_view text);

// The colour written by the background shorthand.
struct BackgroundColorValue {
    struct Transparent {
        friend bool operator==(Transparent, Transparent) = default;
    };
    struct CurrentColor {
        friend bool operator==(CurrentColor, CurrentColor) = default;
    };
    // Alpha above 0, limited to at most 1.
    using Value = std::variant<core::CssColor, Transparent, CurrentColor>;
    Value value;
    friend bool operator==(const BackgroundColorValue&, const BackgroundColorValue&) = default;
};

// What the background shorthand writes, after the property parser has reset every background longhand.
struct BackgroundShorthand {
    std::optional<BackgroundColorValue> color;  // absent: the colour stays unset
    std::optional<std::string> deferred_text;   // the whole value, lower-cased, for var() resolution
    std::vector<CssGradient> images;             // written when not empty (the first is the background image)
    bool layer_lists = false;                    // the lists below replace the longhands' lists
    std::vector<BackgroundPosition> positions;
    std::vector<BackgroundSize> sizes;
    std::vector<BackgroundRepeat> repeats;
    std::vector<BackgroundAttachment> attachments;
    std::vector<BackgroundBox> origins;
    std::vector<BackgroundBox> clips;
};
BackgroundShorthand parse_background_shorthand(std::string_view text);

// What the mask shorthand writes. A CSS-wide keyword applies to every mask longhand (inherit included); with
// initial, unset and revert the lists also hold the one-layer initial values.
struct MaskShorthand {
    enum class Keyword : std::uint8_t { None, Inherit, Initial, Unset, Revert };
    Keyword keyword = Keyword::None;
    std::vector<CssGradient> images;
    std::vector<BackgroundPosition> positions;
    std::vector<BackgroundSize> sizes;
    std::vector<BackgroundRepeat> repeats;
    std::vector<BackgroundBox> origins;
    std::vector<BackgroundBox> clips;
    std::vector<MaskMode> modes;
    std::vector<MaskComposite> composites;
    std::uint8_t presence = 0;  // 1 when some layer has an image other than none
};
// Nothing for an invalid value (empty, no layer, a layer with two slashes): the property parser then stores the
// one-layer initial values (initial_mask_shorthand()) and rejects the declaration.
std::optional<MaskShorthand> parse_mask_shorthand(std::string_view text);
MaskShorthand initial_mask_shorthand();

}  // namespace quirewell::style
