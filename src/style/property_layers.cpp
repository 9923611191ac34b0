/*
 * Turns the value text of background, mask, border-image and mask-border declarations into fields
 * of a SpecifiedStyle. Each handler parses first and writes only once it has something to store,
 * so a handler that returns false has left the style untouched. The background and mask longhands
 * mostly go through store_list, which fills one optional list per property. The two shorthands for
 * these groups clear their longhands before filling them, so values from earlier declarations do
 * not survive. The border-image and mask-border handlers share one set of parsers and differ only
 * in the BorderImage record they write.
 */
#include "style/property_layers.h"

#include <cmath>
#include <string>
#include <vector>

#include "css_syntax/css_scan.h"
#include "css_syntax/value_tokens.h"
#include "style/background_value.h"
#include "style/color.h"
#include "style/image_value.h"
#include "style/property_effects.h"
#include "style/property_values.h"
#include "style/value_text.h"

namespace quirewell::style {

using core::CssLength;
using css_syntax::trim_unicode;

namespace {

// Stores a non-empty list into `field`; an empty one leaves it and rejects the declaration.
template <typename T>
bool store_list(std::vector<T> list, std::optional<std::vector<T>>& field) {
    // A list stored here therefore has at least one layer, and the value of an earlier declaration
    // stays in force when a later one yields nothing.
    if (list.empty()) return false;
    field = std::move(list);
    return true;
}

}  // namespace

// ---- backgrounds ----

std::uint8_t parse_all_keyword(std::string_view value) {
    // The numbers are what background_wide stores, and apply_background_shorthand passes 1 for
    // initial as a literal, so they must not be renumbered on their own. Neither revert nor
    // revert-layer is in the table; both come back as kUnsetKeyword, like any other text.
    static constexpr KeywordCode kCodes[] = {{"inherit", 0}, {"initial", 1}, {"unset", 2}};
    return lookup_keyword(lower_trimmed(value), kCodes);
}

// Clears the deferred texts along with the parsed fields: a text kept from an earlier declaration
// would otherwise be read again later and override the new one. The code in background_wide
// records which CSS-wide keyword stands behind the empty fields. A new background longhand has to
// be added here too, or the shorthand would let its old value through.
void reset_background_longhands(SpecifiedStyle& s, std::uint8_t code) {
    s.background_wide = code;
    s.background_color.reset();
    s.background_color_deferred.reset();
    s.background_deferred.reset();
    s.background_image.reset();
    s.background_image_layers.reset();
    s.background_size.reset();
    s.background_position.reset();
    s.background_position_x.reset();
    s.background_position_y.reset();
    s.background_repeat.reset();
    s.background_attachment.reset();
    s.background_blend_mode.reset();
    s.background_origin.reset();
    s.background_clip.reset();
    s.set_flag(RevertFlag::BackgroundColor, false);
}

// Returning false means only that the value is no CSS-wide keyword from parse_all_keyword, so the
// caller can still try it as an ordinary value. The test comes before the reset so that such a
// value clears nothing.
bool apply_background_css_wide(std::string_view value, SpecifiedStyle& s) {
    const std::uint8_t code = parse_all_keyword(value);
    if (code == kUnsetKeyword) return false;
    reset_background_longhands(s, code);
    return true;
}

namespace {

SpecifiedColor background_color_of(const BackgroundColorValue& v) {
    if (std::holds_alternative<BackgroundColorValue::CurrentColor>(v.value))
        return SpecifiedColor{SpecifiedColor::Kind::CurrentColor, {}, 1.0f};
    if (std::holds_alternative<BackgroundColorValue::Transparent>(v.value))
        return SpecifiedColor{SpecifiedColor::Kind::Transparent, {}, 0.0f};
    // std::get throws on any other alternative, so a new kind in BackgroundColorValue needs its
    // own test above this line.
    const auto& c = std::get<core::CssColor>(v.value);
    return SpecifiedColor{SpecifiedColor::Kind::Rgba, c.color, c.alpha};
}

}  // namespace

bool apply_background_shorthand(std::string_view value, SpecifiedStyle& s) {
    // The shorthand sets every longhand: what the layers do not give returns to unset, under the initial keyword.
    reset_background_longhands(s, 1);
    BackgroundShorthand b = parse_background_shorthand(value);
    if (b.color) s.background_color = background_color_of(*b.color);
    s.background_deferred = std::move(b.deferred_text);
    // The first image is copied into background_image before the list is moved; the other order
    // would read from a moved-from vector.
    if (!b.images.empty()) {
        s.background_image = b.images.front();
        s.background_image_layers = std::move(b.images);
    }
    // Without layer_lists the six list fields stay unset from the reset above, to be read under
    // the initial keyword, instead of holding empty lists. The blend mode is not part of the
    // shorthand's result, so it is only reset.
    if (b.layer_lists) {
        s.background_position = std::move(b.positions);
        s.background_size = std::move(b.sizes);
        s.background_repeat = std::move(b.repeats);
        s.background_attachment = std::move(b.attachments);
        s.background_origin = std::move(b.origins);
        s.background_clip = std::move(b.clips);
    }
    return true;
}

// Accepts two outcomes: images that can be stored at once, or a text that has to wait. Images win
// if both are given; a result with neither is rejected.
bool parse_background_image_property(std::string_view value, SpecifiedStyle& s) {
    auto d = parse_background_image_declaration(value);
    if (!d) return false;
    if (!d->images.empty()) {
        s.background_image = d->images.front();
        s.background_image_layers = std::move(d->images);
        return true;
    }
    if (!d->deferred) return false;
    // Re-read once var() and the current colour are known; the colour it may carry is then set again.
    s.background_deferred = std::move(d->deferred);
    s.background_color.reset();
    s.set_flag(RevertFlag::BackgroundColor, false);
    return true;
}

// Box keyword lists are read by the same parser for background-clip, background-origin and
// mask-clip, so a keyword added there is accepted by all three.
bool parse_background_clip_property(std::string_view value, SpecifiedStyle& s) {
    return store_list(parse_box_keyword_list(value), s.background_clip);
}

bool parse_background_origin_property(std::string_view value, SpecifiedStyle& s) {
    return store_list(parse_box_keyword_list(value), s.background_origin);
}

bool parse_background_size_property(std::string_view value, SpecifiedStyle& s) {
    return store_list(parse_background_size_list(value), s.background_size);
}

bool parse_background_repeat_property(std::string_view value, SpecifiedStyle& s) {
    return store_list(parse_background_repeat_list(value), s.background_repeat);
}

// A whole position replaces whatever the single-axis properties set before it, so both axis fields
// are dropped. This happens only after the list is stored, so a rejected value keeps them.
bool parse_background_position_property(std::string_view value, SpecifiedStyle& s) {
    if (!store_list(parse_background_position_list(value), s.background_position)) return false;
    s.background_position_x.reset();
    s.background_position_y.reset();
    return true;
}

bool parse_background_position_axis_property(std::string_view value, PositionAxisField axis, SpecifiedStyle& s) {
    std::vector<PositionComponent> out;
    std::string text;
    // For the x axis "10px, right" is read as "10px top" and "right top", and only the x parts are
    // kept. The item goes first for x and last for y because in a pair of plain lengths the first
    // one is horizontal.
    for (const auto& item : css_syntax::split_top_level_commas(value)) {
        // Read as a whole position with the other axis given, then keep this axis.
        text = axis == PositionAxisField::X ? item + " top" : "left " + item;
        auto p = parse_background_position(text);
        if (p) out.push_back(axis == PositionAxisField::X ? p->x : p->y);
    }
    return store_list(std::move(out), axis == PositionAxisField::X ? s.background_position_x : s.background_position_y);
}

bool parse_background_attachment_property(std::string_view value, SpecifiedStyle& s) {
    return store_list(parse_background_attachment_list(value), s.background_attachment);
}

bool parse_background_blend_mode_property(std::string_view value, SpecifiedStyle& s) {
    const std::string f = lower_trimmed(value);
    // These keywords are stored as an explicit one-layer list of code 0 and do not leave the field
    // unset, so they replace a list set earlier.
    if (f == "unset" || f == "revert" || f == "initial" || f == "revert-layer") {
        s.background_blend_mode = std::vector<std::uint8_t>{0};
        return true;
    }
    if (f == "inherit") return false;  // nothing to store: the list keeps its state
    std::vector<std::uint8_t> modes;
    // The pieces are views into f, so f has to outlive this loop.
    for (std::string_view piece : split_top_level_on(f, ',')) {
        const std::uint8_t code = parse_blend_mode(piece);
        if (code != kUnsetKeyword) modes.push_back(code);
    }
    return store_list(std::move(modes), s.background_blend_mode);
}

// ---- masks ----

namespace {

// Leaves RevertFlag::Mask alone, since one caller path needs it set and the other cleared;
// apply_mask_shorthand sets it right after.
void clear_mask_longhands(SpecifiedStyle& s) {
    s.mask_image.reset();
    s.mask_image_present = kUnsetThreeState;
    s.mask_size.reset();
    s.mask_position.reset();
    s.mask_repeat.reset();
    s.mask_origin.reset();
    s.mask_clip.reset();
    s.mask_mode.reset();
    s.mask_composite.reset();
    s.mask_wide = kUnsetKeyword;
}

void store_mask_lists(SpecifiedStyle& s, MaskShorthand&& m) {
    s.mask_image = std::move(m.images);
    s.mask_image_present = m.presence;
    s.mask_position = std::move(m.positions);
    s.mask_size = std::move(m.sizes);
    s.mask_repeat = std::move(m.repeats);
    s.mask_origin = std::move(m.origins);
    s.mask_clip = std::move(m.clips);
    s.mask_mode = std::move(m.modes);
    s.mask_composite = std::move(m.composites);
}

}  // namespace

// The value is parsed before anything is cleared, so an invalid shorthand keeps the earlier mask.
// revert-layer is handled ahead of the parser because it stores no lists, only cleared longhands
// and the revert flag.
bool apply_mask_shorthand(std::string_view value, SpecifiedStyle& s) {
    if (is_revert_layer(value)) {
        clear_mask_longhands(s);
        s.set_flag(RevertFlag::Mask, true);
        return true;
    }
    auto m = parse_mask_shorthand(value);
    if (!m) return false;
    using K = MaskShorthand::Keyword;
    // Copied out first so that nothing has to be read from m after it is handed over by move
    // below.
    const K keyword = m->keyword;
    clear_mask_longhands(s);
    // A CSS-wide keyword reaches all eight longhands: inherit leaves their lists unset under the keyword; initial,
    // unset and revert also store the one-layer initial lists.
    if (keyword != K::Inherit) store_mask_lists(s, std::move(*m));
    // 0 to 2 match the codes of parse_all_keyword, and 3 is added for revert. An ordinary value
    // gives kUnsetKeyword, which marks the stored lists as given by the author.
    s.mask_wide = keyword == K::Inherit   ? 0
                  : keyword == K::Initial ? 1
                  : keyword == K::Unset   ? 2
                  : keyword == K::Revert  ? 3
                                          : kUnsetKeyword;
    s.set_flag(RevertFlag::Mask, false);
    return true;
}

bool parse_mask_clip_property(std::string_view value, SpecifiedStyle& s) {
    return store_list(parse_box_keyword_list(value), s.mask_clip);
}

bool parse_mask_size_property(std::string_view value, SpecifiedStyle& s) {
    return store_list(parse_background_size_list(value), s.mask_size);
}

bool parse_mask_position_property(std::string_view value, SpecifiedStyle& s) {
    return store_list(parse_background_position_list(value), s.mask_position);
}

// mask_image_present tells a list with a real image from one made up only of none: "none" alone
// gives 0, while none beside a gradient gives 1. Setting an image also takes the mask out of the
// state left by an earlier revert-layer.
bool parse_mask_image_property(std::string_view value, SpecifiedStyle& s) {
    auto layers = parse_image_value(value);
    if (layers.empty()) return false;
    bool present = false;
    for (const auto& l : layers) present = present || !std::holds_alternative<CssGradient::None>(l.value);
    s.mask_image = std::move(layers);
    s.mask_image_present = present ? 1 : 0;
    s.set_flag(RevertFlag::Mask, false);
    return true;
}

bool parse_mask_mode(std::string_view value, SpecifiedStyle& s) {
    return store_list(parse_mask_mode_list(value), s.mask_mode);
}

// The prefixed form only changes how the keywords are read; both forms write the same field, so
// the later declaration replaces the earlier one.
bool parse_mask_composite(std::string_view value, bool prefixed, SpecifiedStyle& s) {
    return store_list(parse_mask_composite_list(value, prefixed ? PrefixedComposite::On : PrefixedComposite::Off),
                      s.mask_composite);
}

// ---- border-image and mask-border ----

namespace {

// A finite float that is not below zero (negative zero passes).
std::optional<float> non_negative_number(std::string_view text) {
    auto v = parse_decimal(text);
    // The test is a negated >= so that NaN, for which every ordering comparison is false, is
    // refused along with negative numbers; a plain < 0 would let it pass.
    if (!v || !(*v >= 0.0f)) return std::nullopt;
    return *v;
}

// Tells whether a length must be refused, not just its sign: with percent_allowed false every
// percentage counts, even 5%. Kinds without a test here, such as Auto, come out as false, so a
// caller that does not accept them has to check for them itself.
bool negative_length(const CssLength& l, bool percent_allowed) {
    if (auto a = l.get_if<CssLength::Absolute>()) return a->value < core::Pt{};
    if (auto p = l.get_if<CssLength::Percent>()) return !percent_allowed || !(p->value >= 0);
    if (auto e = l.get_if<CssLength::Em>()) return !(e->value >= 0);
    if (auto r = l.get_if<CssLength::Rem>()) return !(r->value >= 0);
    return false;
}

// Puts components back into one text, so that the shorthand can pass each group of words to the
// longhand parser, which splits it again.
std::string join_words(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) {
        if (!out.empty()) out += ' ';
        out += w;
    }
    return out;
}

// none, or one image.
std::optional<CssGradient> parse_image_source(std::string_view value) {
    const std::string_view t = trim_unicode(value);
    // none yields a filled optional holding the None image, while nullopt means that the text is
    // no image at all. Callers depend on that difference.
    if (css_syntax::ascii_iequals(t, "none")) return CssGradient{CssGradient::None{}};
    return parse_image_function(t);
}

}  // namespace

// Collects the numbers and percentages in order and notes fill apart from them, so that it does
// not count as one of the four sides. For "25% 10 fill" the values are Percent 0.25 and Number 10,
// which are then expanded to four. A second fill or a negative value rejects the text.
std::optional<BorderImageSlice> parse_border_image_slice(std::string_view text) {
    BorderImageSlice out;
    std::vector<SliceValue> values;
    for (const auto& c : css_syntax::split_css_components(text)) {
        if (css_syntax::ascii_iequals(c, "fill")) {
            if (out.fill) return std::nullopt;
            out.fill = true;
            continue;
        }
        const std::string_view t = trim_unicode(c);
        if (!t.empty() && t.back() == '%') {
            auto v = non_negative_number(trim_unicode(t.substr(0, t.size() - 1)));
            if (!v) return std::nullopt;
            // Percentages are kept as fractions, numbers as written, so the kind must be checked
            // before the value is used.
            values.push_back(SliceValue{SliceValue::Kind::Percent, *v / 100.0f});
        } else {
            auto v = non_negative_number(t);
            if (!v) return std::nullopt;
            values.push_back(SliceValue{SliceValue::Kind::Number, *v});
        }
    }
    auto four = expand_four_values(values);
    if (!four) return std::nullopt;
    out.slices = *four;
    return out;
}

// Tries auto, then a plain number, then a length. The order decides how a unitless value is
// stored: "2" becomes Number 2, and "0" is a Number as well, not a zero length. Percentages are
// allowed here, unlike in the outset.
std::optional<std::array<BorderImageWidthValue, 4>> parse_border_image_width(std::string_view text) {
    using K = BorderImageWidthValue::Kind;
    std::vector<BorderImageWidthValue> values;
    for (const auto& c : css_syntax::split_css_components(text)) {
        const std::string_view t = trim_unicode(c);
        if (css_syntax::ascii_iequals(t, "auto")) {
            values.push_back({K::Auto, 0.0f, {}});
        } else if (auto n = parse_decimal(t)) {
            if (!(*n >= 0.0f)) return std::nullopt;
            values.push_back({K::Number, *n, {}});
        } else {
            auto l = parse_length_or_percentage(css_syntax::ascii_lower(t));
            if (!l || negative_length(*l, true)) return std::nullopt;
            values.push_back({K::Length, 0.0f, std::move(*l)});
        }
    }
    return expand_four_values(values);
}

std::optional<std::array<BorderImageOutsetValue, 4>> parse_border_image_outset(std::string_view text) {
    using K = BorderImageOutsetValue::Kind;
    std::vector<BorderImageOutsetValue> values;
    for (const auto& c : css_syntax::split_css_components(text)) {
        const std::string_view t = trim_unicode(c);
        if (auto n = parse_decimal(t)) {
            if (!(*n >= 0.0f)) return std::nullopt;
            values.push_back({K::Number, *n, {}});
        } else {
            auto l = parse_length_or_percentage(css_syntax::ascii_lower(t));
            // Neither auto nor a percentage is a valid outset. Auto needs its own test because
            // negative_length does not report it; "10%" is refused through the false argument.
            if (!l || l->get_if<CssLength::Auto>() || negative_length(*l, false)) return std::nullopt;
            values.push_back({K::Length, 0.0f, std::move(*l)});
        }
    }
    return expand_four_values(values);
}

// Also used by the shorthand to recognise repeat words: kUnsetKeyword there means that the
// component belongs to another group.
std::uint8_t parse_border_image_repeat_keyword(std::string_view component) {
    static constexpr KeywordCode kCodes[] = {{"stretch", 0}, {"repeat", 1}, {"round", 2}, {"space", 3}};
    return lookup_keyword(lower_trimmed(component), kCodes);
}

std::optional<BorderImageRepeat> parse_border_image_repeat(std::string_view text) {
    std::vector<std::uint8_t> codes;
    for (const auto& c : css_syntax::split_css_components(text)) {
        const std::uint8_t k = parse_border_image_repeat_keyword(c);
        if (k == kUnsetKeyword) return std::nullopt;
        codes.push_back(k);
    }
    // A single keyword serves both axes: "round" gives {2, 2}, while "stretch space" gives {0, 3}.
    // No keyword, or more than two, is rejected.
    if (codes.size() == 1) return BorderImageRepeat{codes[0], codes[0]};
    if (codes.size() == 2) return BorderImageRepeat{codes[0], codes[1]};
    return std::nullopt;
}

// Sorts the components into groups, then runs the longhand parser on each. Slashes decide between
// slice, width and outset; the source and the repeat keywords are known by their own form. For
// "none 30 fill / 10px / 2 round" the source is none, the slice words are "30 fill", the width is
// "10px", the outset is "2" and the repeat is {2, 2}.
std::optional<BorderImage> parse_border_image_value(std::string_view text) {
    BorderImage out;
    int slashes = 0;
    std::vector<std::string> slice_words, width_words, outset_words, repeat_words;
    for (auto& c : css_syntax::split_css_components(text)) {
        if (c == "/") {
            // Two slashes are enough for slice, width and outset, so a third is an error. Nothing
            // needs to stand between them: "30 / / 2" leaves the width unset and sets the outset.
            if (slashes == 2) return std::nullopt;
            ++slashes;
            continue;
        }
        // Only the first image is taken as the source. A further one falls through to the word
        // groups, so in "none none" the second none becomes a slice word and makes the slice
        // parser fail.
        if (!out.source) {
            if (auto image = parse_image_source(c)) {
                out.source = std::move(*image);
                continue;
            }
        }
        // Repeat words are taken out before the slash count is looked at; otherwise the round in
        // "30 / 10px round" would end up among the widths.
        if (parse_border_image_repeat_keyword(c) != kUnsetKeyword) repeat_words.push_back(std::move(c));
        else (slashes == 0 ? slice_words : slashes == 1 ? width_words : outset_words).push_back(std::move(c));
    }
    // A group without words leaves its field unset, while a group that is present but does not
    // parse rejects the whole shorthand.
    if (!slice_words.empty()) {
        auto slice = parse_border_image_slice(join_words(slice_words));
        if (!slice) return std::nullopt;
        out.slice = slice->slices;
        out.fill = slice->fill ? 1 : 0;
    }
    if (!width_words.empty()) {
        out.width = parse_border_image_width(join_words(width_words));
        if (!out.width) return std::nullopt;
    }
    if (!outset_words.empty()) {
        out.outset = parse_border_image_outset(join_words(outset_words));
        if (!out.outset) return std::nullopt;
    }
    if (!repeat_words.empty()) {
        out.repeat = parse_border_image_repeat(join_words(repeat_words));
        if (!out.repeat) return std::nullopt;
    }
    return out;
}

// Replaces the whole record, so parts missing from the value lose what earlier longhands set, and
// a mark left by reset_border_image goes too.
bool parse_border_image_shorthand(std::string_view value, SpecifiedStyle& s) {
    auto record = parse_border_image_value(value);
    if (!record) return false;
    s.border_image = std::move(*record);
    return true;
}

bool parse_mask_border_shorthand(std::string_view value, SpecifiedStyle& s) {
    auto record = parse_border_image_value(value);
    if (!record) return false;
    s.mask_border = std::move(*record);
    return true;
}

namespace {

bool store_slice(std::string_view value, BorderImage& record) {
    auto slice = parse_border_image_slice(value);
    if (!slice) return false;
    record.slice = slice->slices;
    // Written as 0 when the keyword is missing, so that "30" after "30 fill" turns the fill off
    // again.
    record.fill = slice->fill ? 1 : 0;
    return true;
}

// Changes only the source; slice, width, outset and repeat of the record keep their values, unlike
// with the shorthand.
bool store_source(std::string_view value, BorderImage& record) {
    auto image = parse_image_source(value);
    if (!image) return false;
    record.source = std::move(*image);
    return true;
}

}  // namespace

bool parse_border_image_slice_property(std::string_view value, SpecifiedStyle& s) {
    return store_slice(value, s.border_image);
}

bool parse_mask_border_slice_property(std::string_view value, SpecifiedStyle& s) {
    return store_slice(value, s.mask_border);
}

bool parse_border_image_source_property(std::string_view value, SpecifiedStyle& s) {
    return store_source(value, s.border_image);
}

bool parse_mask_border_source_property(std::string_view value, SpecifiedStyle& s) {
    return store_source(value, s.mask_border);
}

// The record is emptied before the mark is set, because assigning a fresh record afterwards would
// wipe the mark. mask_border is not touched.
void reset_border_image(SpecifiedStyle& s) {
    s.border_image = BorderImage{};
    s.border_image.reset = 1;
}

}  // namespace quirewell::style
