/*
 * Reads the text of background and mask properties, as single values, comma lists and two
 * shorthands, into typed values. The list readers send each comma item through the matching
 * single-value reader. The shorthands split the text into layers at commas and each layer at its
 * slash, test the tokens in a fixed order, gather words that belong together in a LayerWords and
 * read those with the same single-value readers when the layer ends. Background text that depends
 * on its context is handed back for a later reading. Nothing is kept between calls.
 */
#include "style/background_value.h"

#include <algorithm>
#include <cmath>

#include "css_syntax/css_scan.h"
#include "style/color.h"
#include "style/css_math.h"
#include "style/image_value.h"
#include "style/value_text.h"

namespace quirewell::style {

using core::CssLength;
using css_syntax::ascii_lower;
using css_syntax::trim_unicode;

namespace {

// An item that parse refuses is left out and the rest move up, so "scroll, bogus, fixed" gives two
// entries and an entry's index need not be its place in the text. An empty list is the only sign
// that nothing could be read.
template <typename T, typename Parse>
std::vector<T> parse_list(std::string_view text, Parse parse) {
    std::vector<T> out;
    for (const std::string& item : split_top_level_commas(text))
        if (auto v = parse(item)) out.push_back(*v);
    return out;
}

std::optional<RepeatKeyword> repeat_word(std::string_view w) {
    if (w == "repeat") return RepeatKeyword::Repeat;
    if (w == "no-repeat") return RepeatKeyword::NoRepeat;
    if (w == "space") return RepeatKeyword::Space;
    if (w == "round") return RepeatKeyword::Round;
    return std::nullopt;
}

// A length of a kind not tested here passes as non-negative, its sign unseen.
bool non_negative(const CssLength& l) {
    if (const auto* a = l.get_if<CssLength::Absolute>()) return a->value.raw() >= 0;
    if (const auto* p = l.get_if<CssLength::Percent>()) return p->value >= 0;
    if (const auto* e = l.get_if<CssLength::Em>()) return e->value >= 0;
    if (const auto* r = l.get_if<CssLength::Rem>()) return r->value >= 0;
    return true;
}

bool is_repeat_token(std::string_view lower) {
    return lower == "repeat" || lower == "no-repeat" || lower == "space" || lower == "round" ||
           lower == "repeat-x" || lower == "repeat-y" || lower == "repeat-inline" || lower == "repeat-block";
}

// The first reader that accepts the token wins. A token they all refuse gives nothing, which lets
// the shorthands go on to test it as another kind of word.
std::optional<CssGradient> image_token(std::string_view token) {
    if (auto v = parse_url_or_none(token)) return v;
    if (auto v = parse_image_set(token)) return v;
    if (auto v = parse_linear_gradient(token)) return v;
    if (auto v = parse_radial_gradient(token)) return v;
    return parse_conic_gradient(token);
}

// An alpha of 0 or less becomes Transparent and loses its colour channels; an alpha of 1.5 is
// stored as 1.
BackgroundColorValue color_value(const core::CssColor& c) {
    if (c.alpha > 0) return BackgroundColorValue{core::CssColor{c.color, std::min(c.alpha, 1.0f)}};
    return BackgroundColorValue{BackgroundColorValue::Transparent{}};
}

std::string join(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) {
        if (!out.empty()) out += ' ';
        out += w;
    }
    return out;
}

// The words of one layer not claimed by any rule, and the values built from them at the end of the layer.
struct LayerWords {
    // Kept as words until the layer ends, since a word's meaning can depend on its neighbours: the
    // 10px of "right 10px bottom 5px" is an offset from the right, but in "left 10px" it is the y
    // position. Words that stand apart in the layer still form one value.
    std::vector<std::string> positions, sizes, repeats;
    std::vector<BackgroundBox> boxes;

    // One word the reader refuses costs the whole position: "left foo" gives the default, not
    // left. Sizes and repeats behave the same way.
    BackgroundPosition position() const {
        if (!positions.empty())
            if (auto p = parse_background_position(join(positions))) return *p;
        return BackgroundPosition{};
    }
    BackgroundSize size() const {
        if (!sizes.empty())
            if (auto s = parse_background_size(join(sizes))) return *s;
        return BackgroundSize{};
    }
    BackgroundRepeat repeat() const {
        if (!repeats.empty())
            if (auto r = parse_background_repeat(join(repeats))) return *r;
        return BackgroundRepeat{};
    }
    BackgroundBox origin(BackgroundBox fallback) const { return boxes.empty() ? fallback : boxes[0]; }
    // The first box word is the origin and also the clip, unless a second one gives the clip;
    // later ones are ignored. "padding-box content-box" gives origin padding-box and clip
    // content-box.
    BackgroundBox clip() const { return boxes.empty() ? BackgroundBox::BorderBox : boxes.size() == 1 ? boxes[0] : boxes[1]; }
};

// A layer's tokens with whether each came after the slash; nothing when the layer has more than one slash.
std::optional<std::vector<std::pair<std::string_view, bool>>> layer_tokens(std::string_view layer) {
    const auto parts = split_top_level_on(layer, '/');
    if (parts.size() > 2) return std::nullopt;
    std::vector<std::pair<std::string_view, bool>> out;
    // Part 1 is what follows the slash: in "center / cover no-repeat" both cover and no-repeat are
    // marked true. The shorthands look at the mark only for words no other rule claims, so
    // no-repeat is still a repeat word.
    for (std::size_t i = 0; i < parts.size(); ++i)
        for (std::string_view t : split_css_components_unicode(parts[i])) out.push_back({t, i == 1});
    return out;
}

bool mentions_context(std::string_view text) { return needs_context_resolution(text); }

}  // namespace

std::optional<BackgroundBox> parse_box_keyword(std::string_view text) {
    const std::string k = lower_trimmed(text);
    if (k == "border-box") return BackgroundBox::BorderBox;
    if (k == "padding-box") return BackgroundBox::PaddingBox;
    if (k == "content-box") return BackgroundBox::ContentBox;
    return std::nullopt;
}
std::vector<BackgroundBox> parse_box_keyword_list(std::string_view text) {
    return parse_list<BackgroundBox>(text, parse_box_keyword);
}

std::optional<BackgroundAttachment> parse_background_attachment(std::string_view text) {
    const std::string k = lower_trimmed(text);
    // These CSS-wide keywords are read as scroll, the property's initial value; inherit is not
    // among them and gives nothing.
    if (k == "scroll" || k == "initial" || k == "unset" || k == "revert" || k == "revert-layer")
        return BackgroundAttachment::Scroll;
    if (k == "fixed") return BackgroundAttachment::Fixed;
    if (k == "local") return BackgroundAttachment::Local;
    return std::nullopt;
}
std::vector<BackgroundAttachment> parse_background_attachment_list(std::string_view text) {
    return parse_list<BackgroundAttachment>(text, parse_background_attachment);
}

std::optional<BackgroundRepeat> parse_background_repeat(std::string_view text) {
    const std::string k = lower_trimmed(text);
    if (k.empty()) return std::nullopt;
    // These words set both axes at once and count only as the whole value; repeat_word does not
    // know them, so they are refused as half of a pair.
    if (k == "repeat-x" || k == "repeat-inline") return BackgroundRepeat{RepeatKeyword::Repeat, RepeatKeyword::NoRepeat};
    if (k == "repeat-y" || k == "repeat-block") return BackgroundRepeat{RepeatKeyword::NoRepeat, RepeatKeyword::Repeat};
    const auto words = css_syntax::split_unicode_words(k);
    if (words.empty() || words.size() > 2) return std::nullopt;
    const auto x = repeat_word(words[0]);
    // For a single word back() is words[0] again, so "space" sets both axes while "space round"
    // gives space on x and round on y.
    const auto y = repeat_word(words.back());
    if (!x || !y) return std::nullopt;
    return BackgroundRepeat{*x, *y};
}
std::vector<BackgroundRepeat> parse_background_repeat_list(std::string_view text) {
    return parse_list<BackgroundRepeat>(text, parse_background_repeat);
}

std::optional<BackgroundSize> parse_background_size(std::string_view text) {
    const std::string k = lower_trimmed(text);
    if (k.empty()) return std::nullopt;
    BackgroundSize out;
    if (k == "cover") {
        out.kind = BackgroundSizeKind::Cover;
        return out;
    }
    if (k == "contain") {
        out.kind = BackgroundSizeKind::Contain;
        return out;
    }
    const auto words = css_syntax::split_unicode_words(k);
    if (words.empty() || words.size() > 2) return std::nullopt;
    // A value that is not given stays auto: "50%" gives width 50% and height auto.
    CssLength values[2] = {CssLength(CssLength::Auto{}), CssLength(CssLength::Auto{})};
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "auto") continue;
        const auto l = parse_length_or_percentage(words[i]);
        // One negative or unreadable word refuses the whole size, so "10px -5px" gives nothing.
        if (!l || !non_negative(*l)) return std::nullopt;
        values[i] = *l;
    }
    out.width = values[0];
    out.height = values[1];
    return out;
}
std::vector<BackgroundSize> parse_background_size_list(std::string_view text) {
    return parse_list<BackgroundSize>(text, parse_background_size);
}

// Compares exact lower-case words, so the caller lowers them first. center is not known here
// because it names no axis; parse_background_position places it itself.
std::optional<std::pair<PositionAxis, PositionAnchor>> parse_background_position_keyword(std::string_view w) {
    if (w == "left" || w == "x-start" || w == "inline-start") return std::pair{PositionAxis::X, PositionAnchor::Start};
    if (w == "right" || w == "x-end" || w == "inline-end") return std::pair{PositionAxis::X, PositionAnchor::End};
    if (w == "top" || w == "y-start" || w == "block-start") return std::pair{PositionAxis::Y, PositionAnchor::Start};
    if (w == "bottom" || w == "y-end" || w == "block-end") return std::pair{PositionAxis::Y, PositionAnchor::End};
    return std::nullopt;
}

std::optional<BackgroundPosition> parse_background_position(std::string_view text) {
    std::vector<std::string> words;
    for (std::string_view w : css_syntax::split_unicode_words(text)) words.push_back(ascii_lower(w));
    if (words.empty()) return std::nullopt;
    const PositionComponent center{PositionAnchor::Center, CssLength::absolute(core::Pt{})};
    const PositionComponent start{};
    // A single word sets one axis and centres the other: "top" gives y at the top edge and x
    // centred, "20%" gives x 20% from the start and y centred.
    if (words.size() == 1) {
        const std::string& w = words[0];
        if (w == "center") return BackgroundPosition{center, center};
        if (const auto side = parse_background_position_keyword(w)) {
            const PositionComponent c{side->second, CssLength::absolute(core::Pt{})};
            return side->first == PositionAxis::X ? BackgroundPosition{c, center} : BackgroundPosition{center, c};
        }
        if (const auto l = parse_length_or_percentage(w)) return BackgroundPosition{{PositionAnchor::Start, *l}, center};
        return std::nullopt;
    }
    std::optional<PositionComponent> x, y;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (const auto side = parse_background_position_keyword(w)) {
            // With three or more words, a length right after a side is the offset from that side,
            // and ++i steps over it: "right 10px bottom 5px" gives 10px from the right and 5px
            // from the bottom. With two words the length is left for the next turn, where it takes
            // the free axis.
            PositionComponent c{side->second, CssLength::absolute(core::Pt{})};
            if (words.size() >= 3 && i + 1 < words.size())
                if (const auto l = parse_length_or_percentage(words[i + 1])) c.offset = *l, ++i;
            (side->first == PositionAxis::X ? x : y) = c;
        } else if (w == "center") {
            // center takes the first free axis, x before y: in "top center" y is set already and x
            // becomes center. Bare lengths are placed the same way, so "10px 20px" is x 10px and y
            // 20px.
            if (!x) x = center;
            else if (!y) y = center;
        } else {
            const auto l = parse_length_or_percentage(w);
            if (!l) return std::nullopt;
            if (!x) x = PositionComponent{PositionAnchor::Start, *l};
            else if (!y) y = PositionComponent{PositionAnchor::Start, *l};
        }
    }
    return BackgroundPosition{x.value_or(start), y.value_or(start)};
}
std::vector<BackgroundPosition> parse_background_position_list(std::string_view text) {
    return parse_list<BackgroundPosition>(text, parse_background_position);
}

std::optional<MaskMode> parse_mask_mode_keyword(std::string_view text) {
    const std::string k = lower_trimmed(text);
    if (k == "match-source") return MaskMode::MatchSource;
    if (k == "alpha") return MaskMode::Alpha;
    if (k == "luminance") return MaskMode::Luminance;
    return std::nullopt;
}
std::vector<MaskMode> parse_mask_mode_list(std::string_view text) {
    return parse_list<MaskMode>(text, parse_mask_mode_keyword);
}

std::optional<MaskComposite> parse_composite_operator(std::string_view text, PrefixedComposite prefixed) {
    const std::string k = lower_trimmed(text);
    if (k == "add" || k == "source-over") return MaskComposite::Add;
    if (k == "subtract") return MaskComposite::Subtract;
    if (k == "intersect" || k == "source-in") return MaskComposite::Intersect;
    if (k == "exclude" || k == "xor") return MaskComposite::Exclude;
    // With Off these names give nothing. In parse_mask_shorthand such a token then ends among the
    // position words, or the size words after a slash, and that value falls back to its default.
    if (prefixed == PrefixedComposite::On) {
        if (k == "source-out") return MaskComposite::DestinationOut;
        if (k == "destination-over") return MaskComposite::Add;
        if (k == "destination-in") return MaskComposite::Intersect;
        if (k == "destination-out") return MaskComposite::Subtract;
    }
    return std::nullopt;
}
std::vector<MaskComposite> parse_mask_composite_list(std::string_view text, PrefixedComposite prefixed) {
    return parse_list<MaskComposite>(text, [prefixed](std::string_view item) {
        return parse_composite_operator(item, prefixed);
    });
}

std::optional<BackgroundImageDeclaration> parse_background_image_declaration(std::string_view text) {
    BackgroundImageDeclaration out;
    out.images = parse_image_value(text);
    // Readable images win and nothing is deferred; only text that gives no image is checked for
    // context. A result thus carries either images or deferred text.
    if (!out.images.empty()) return out;
    if (mentions_context(text)) {
        out.deferred = lower_trimmed(text);
        return out;
    }
    return std::nullopt;
}

// There is no failure result: a word that fits no rule ends in the position or size of its layer
// and turns that into the default. A colour by itself returns early and leaves the layer lists
// empty.
BackgroundShorthand parse_background_shorthand(std::string_view raw) {
    BackgroundShorthand out;
    const std::string_view text = trim_unicode(raw);
    if (css_syntax::ascii_iequals(text, "currentcolor")) {
        out.color = BackgroundColorValue{BackgroundColorValue::CurrentColor{}};
        return out;
    }
    if (const auto c = parse_css_color(raw)) {
        out.color = color_value(*c);
        return out;
    }
    const auto layers = split_top_level_commas(raw);
    for (const std::string& layer : layers) {
        const auto tokens = layer_tokens(layer);
        if (!tokens) continue;  // a layer with two slashes adds nothing
        LayerWords words;
        BackgroundAttachment attachment = BackgroundAttachment::Scroll;
        for (const auto& [token_raw, after_slash] : *tokens) {
            const std::string_view token = trim_unicode(token_raw);
            const std::string lower = ascii_lower(token);
            // Position and size words are whatever the other tests leave over, so their branch has
            // to come last. For "red url(a.png) left / cover" the tokens go to colour, image,
            // position and size.
            if (lower == "none") {
                out.images.push_back(CssGradient{CssGradient::None{}});
            } else if (auto image = image_token(token)) {
                out.images.push_back(std::move(*image));
            } else if (lower == "currentcolor") {
                out.color = BackgroundColorValue{BackgroundColorValue::CurrentColor{}};
            } else if (const auto c = parse_css_color(token)) {
                // The colour belongs to the whole value, not to a layer, so a later one replaces
                // an earlier one.
                out.color = color_value(*c);
            } else if (const auto box = parse_box_keyword(token)) {
                words.boxes.push_back(*box);
            } else if (is_repeat_token(lower)) {
                words.repeats.push_back(lower);
            } else if (const auto a = parse_background_attachment(token)) {
                attachment = *a;
            } else {
                (after_slash ? words.sizes : words.positions).emplace_back(token);
            }
        }
        // From here on each list gains one entry for every layer that was read, defaults included,
        // so one index means the same layer in all six.
        out.positions.push_back(words.position());
        out.sizes.push_back(words.size());
        out.repeats.push_back(words.repeat());
        out.attachments.push_back(attachment);
        out.origins.push_back(words.origin(BackgroundBox::PaddingBox));
        out.clips.push_back(words.clip());
    }
    out.layer_lists = !layers.empty();
    // For text that depends on its context the colour read above is dropped and the text kept for
    // a later reading, while the layer lists stay as they were filled.
    if (mentions_context(raw)) {
        out.color.reset();
        out.deferred_text = lower_trimmed(raw);
    }
    return out;
}

// Holds one entry per list, as for a single layer without an image. The origin is border-box here,
// while background layers without a box word use padding-box.
MaskShorthand initial_mask_shorthand() {
    MaskShorthand out;
    out.images = {CssGradient{CssGradient::None{}}};
    out.positions = {BackgroundPosition{}};
    out.sizes = {BackgroundSize{}};
    out.repeats = {BackgroundRepeat{}};
    out.origins = {BackgroundBox::BorderBox};
    out.clips = {BackgroundBox::BorderBox};
    out.modes = {MaskMode::MatchSource};
    out.composites = {MaskComposite::Add};
    return out;
}

// Unlike parse_background_shorthand this can fail: empty text, text without layers or a single
// layer with two slashes gives nothing at all, even when the other layers are readable.
std::optional<MaskShorthand> parse_mask_shorthand(std::string_view raw) {
    const std::string_view text = trim_unicode(raw);
    if (text.empty()) return std::nullopt;
    const std::string lower = ascii_lower(text);
    if (lower == "inherit") {
        // Every mask longhand inherits; there are no layer values of its own.
        MaskShorthand out;
        out.keyword = MaskShorthand::Keyword::Inherit;
        return out;
    }
    MaskShorthand out = initial_mask_shorthand();
    if (lower == "none") return out;
    // These keywords carry the same initial lists as none but record which word was written; none
    // is an ordinary value and sets no keyword.
    if (lower == "initial" || lower == "unset" || lower == "revert") {
        out.keyword = lower == "initial" ? MaskShorthand::Keyword::Initial
                      : lower == "unset" ? MaskShorthand::Keyword::Unset
                                         : MaskShorthand::Keyword::Revert;
        return out;
    }
    const auto layers = split_top_level_commas(text);
    if (layers.empty()) return std::nullopt;
    // A separate empty value, since adding to out would put the layers behind its one initial
    // entry.
    MaskShorthand read;
    for (const std::string& layer : layers) {
        const auto tokens = layer_tokens(layer);
        if (!tokens) return std::nullopt;
        LayerWords words;
        // Stays none until a token names an image, and a later image replaces it, so each layer
        // adds exactly one entry to the images.
        CssGradient image{CssGradient::None{}};
        MaskMode mode = MaskMode::MatchSource;
        MaskComposite composite = MaskComposite::Add;
        for (const auto& [token_raw, after_slash] : *tokens) {
            const std::string_view token = trim_unicode(token_raw);
            const std::string lower_token = ascii_lower(token);
            if (lower_token == "none") {
                image = CssGradient{CssGradient::None{}};
            } else if (auto img = image_token(token)) {
                image = std::move(*img);
            } else if (lower_token == "border-box" || lower_token == "padding-box" || lower_token == "content-box") {
                // The test above admits just the three words parse_box_keyword knows, so there is
                // a value to dereference.
                words.boxes.push_back(*parse_box_keyword(lower_token));
            } else if (const auto m = parse_mask_mode_keyword(token)) {
                mode = *m;
            } else if (const auto c = parse_composite_operator(token, PrefixedComposite::Off)) {
                composite = *c;
            } else if (is_repeat_token(lower_token)) {
                words.repeats.push_back(lower_token);
            } else {
                (after_slash ? words.sizes : words.positions).emplace_back(token);
            }
        }
        // One layer with an image other than none is enough, and later layers do not undo it:
        // "none, url(a.png)" sets presence at its second layer.
        if (!std::holds_alternative<CssGradient::None>(image.value)) read.presence = 1;
        read.images.push_back(std::move(image));
        read.positions.push_back(words.position());
        read.sizes.push_back(words.size());
        read.repeats.push_back(words.repeat());
        read.origins.push_back(words.origin(BackgroundBox::BorderBox));
        read.clips.push_back(words.clip());
        read.modes.push_back(mode);
        read.composites.push_back(composite);
    }
    return read;
}

}  // namespace quirewell::style
