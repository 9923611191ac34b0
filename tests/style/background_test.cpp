/*
 * Pins the results of the background and mask parsers by comparing the values they return for
 * literal CSS text. The first tests cover single values and comma lists, then the two shorthand
 * tests check how one string is spread over parallel per-layer lists, with defaults for whatever
 * was left out. A recurring question is how far bad input reaches: one list entry, one layer or
 * the whole value. Tests share no mutable state and can run in any order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/pt.h"
#include "style/background_value.h"

namespace st = quirewell::style;
using quirewell::core::CssLength;
using quirewell::core::pt_from_f32;
using A = st::PositionAnchor;
using R = st::RepeatKeyword;
using Box = st::BackgroundBox;

namespace {

// Lengths are held in points, and one CSS pixel is 0.75 pt, so px(10) builds 7.5 pt. Expected
// values go through the same conversion, which lets them be compared by equality.
CssLength px(float v) { return CssLength::absolute(pt_from_f32(v * 0.75f)); }
const CssLength kZero = CssLength::absolute({});
// The default offset is an absolute zero rather than a percentage, so comp(A::Start) stands for a
// bare edge keyword.
st::PositionComponent comp(A anchor, CssLength offset = CssLength::absolute({})) { return {anchor, offset}; }

// Flattens the variant to a string so that a mismatch prints something readable. Any alternative
// other than None and Image comes back as "gradient", so this cannot tell gradient types apart.
std::string image_source(const st::CssGradient& g) {
    if (std::holds_alternative<st::CssGradient::None>(g.value)) return "none";
    if (const auto* i = std::get_if<st::CssGradient::Image>(&g.value)) return i->source;
    return "gradient";
}

}  // namespace

TEST(BackgroundLayers, KeywordLists) {
    // An unknown entry is dropped without failing the list: four entries go in and three come out,
    // still in source order.
    EXPECT_EQ(st::parse_box_keyword_list("border-box, padding-box, bogus, content-box"),
              (std::vector<Box>{Box::BorderBox, Box::PaddingBox, Box::ContentBox}));
    EXPECT_EQ(st::parse_background_attachment("SCROLL"), st::BackgroundAttachment::Scroll);
    // These CSS-wide keywords collapse to the initial value, Scroll. Only inherit is refused
    // below, since its result would depend on a parent value the parser does not have.
    for (std::string_view k : {"initial", "unset", "revert", "revert-layer"})
        EXPECT_EQ(st::parse_background_attachment(k), st::BackgroundAttachment::Scroll) << k;
    EXPECT_FALSE(st::parse_background_attachment("inherit"));
    struct Rep { std::string_view text; std::optional<st::BackgroundRepeat> want; };
    // Pairs are horizontal then vertical. A single two-axis keyword is copied to both, so
    // no-repeat gives NoRepeat twice, while repeat-x already fills both axes and therefore cannot
    // be followed by a second keyword.
    for (const Rep& r : std::initializer_list<Rep>{
             {"repeat-x", st::BackgroundRepeat{R::Repeat, R::NoRepeat}},
             {"repeat-inline", st::BackgroundRepeat{R::Repeat, R::NoRepeat}},
             {"repeat-block", st::BackgroundRepeat{R::NoRepeat, R::Repeat}},
             {"space round", st::BackgroundRepeat{R::Space, R::Round}},
             {"no-repeat", st::BackgroundRepeat{R::NoRepeat, R::NoRepeat}},
             {"repeat-x repeat", std::nullopt},
             {"repeat repeat repeat", std::nullopt}}) {
        // Names the input in any failure inside the loop, which would otherwise report the same
        // source line for each row.
        SCOPED_TRACE(std::string(r.text));
        EXPECT_EQ(st::parse_background_repeat(r.text), r.want);
    }
    EXPECT_EQ(st::parse_mask_mode_list("alpha, LUMINANCE, bogus"),
              (std::vector<st::MaskMode>{st::MaskMode::Alpha, st::MaskMode::Luminance}));
    EXPECT_TRUE(st::parse_mask_mode_list("bogus").empty());
    using C = st::MaskComposite;
    const auto off = st::PrefixedComposite::Off, on = st::PrefixedComposite::On;
    // The flag selects the keyword set. With it off, source-over and xor are still understood and
    // map to Add and Exclude, but destination-out is dropped and leaves an empty list.
    EXPECT_EQ(st::parse_mask_composite_list("source-over, xor", off), (std::vector<C>{C::Add, C::Exclude}));
    EXPECT_TRUE(st::parse_mask_composite_list("destination-out", off).empty());
    EXPECT_EQ(st::parse_mask_composite_list("destination-out", on), (std::vector<C>{C::Subtract}));
    EXPECT_EQ(st::parse_mask_composite_list("source-out", on), (std::vector<C>{C::DestinationOut}));
    EXPECT_TRUE(st::parse_mask_composite_list("source-out", off).empty());
    // Turning the prefixed set on adds names without removing the standard ones, so add and
    // subtract keep their meaning.
    EXPECT_EQ(st::parse_mask_composite_list("add, subtract", on), (std::vector<C>{C::Add, C::Subtract}));
    EXPECT_TRUE(st::parse_mask_composite_list("", on).empty());
}

TEST(BackgroundLayers, Size) {
    using K = st::BackgroundSizeKind;
    const CssLength autol{CssLength::Auto{}};
    struct Case { std::string_view text; std::optional<st::BackgroundSize> want; };
    // Percentages are stored as fractions, so 50% becomes 0.5. A lone length sets the width and
    // leaves the height auto, and the keyword kinds leave both lengths auto. Zero is accepted but
    // a negative length is not, and a keyword cannot be combined with another value.
    for (const Case& c : std::initializer_list<Case>{
             {"cover", st::BackgroundSize{autol, autol, K::Cover}},
             {"CONTAIN", st::BackgroundSize{autol, autol, K::Contain}},
             {"cover auto", std::nullopt},
             {"50%", st::BackgroundSize{CssLength::percent(0.5f), autol, K::Lengths}},
             {"auto 10px", st::BackgroundSize{autol, px(10), K::Lengths}},
             {"-10px", std::nullopt},
             {"0px", st::BackgroundSize{kZero, autol, K::Lengths}},
             {"1px 2px 3px", std::nullopt}}) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(st::parse_background_size(c.text), c.want);
    }
}

TEST(BackgroundLayers, Position) {
    using P = st::BackgroundPosition;
    struct Case { std::string_view text; std::optional<P> want; };
    // Each result is horizontal then vertical, with left and top both stored as Start, right and
    // bottom as End. An offset belongs to its anchor: "right 10px bottom 20px" means 7.5 pt in
    // from the right and 15 pt up from the bottom. In "left 10px" the length is the vertical
    // component, not a distance from the left. "top center" is reordered so that the vertical
    // keyword lands second.
    for (const Case& c : std::initializer_list<Case>{
             {"center", P{comp(A::Center), comp(A::Center)}},
             {"left", P{comp(A::Start), comp(A::Center)}},
             {"30%", P{comp(A::Start, CssLength::percent(0.3f)), comp(A::Center)}},
             {"right 10px bottom 20px", P{comp(A::End, px(10)), comp(A::End, px(20))}},
             {"left 10px", P{comp(A::Start), comp(A::Start, px(10))}},
             {"top center", P{comp(A::Center), comp(A::Start)}},
             {"center left", P{comp(A::Start), comp(A::Start)}},
             {"left right", P{comp(A::End), comp(A::Start)}},
             {"10px 20px 30px", P{comp(A::Start, px(10)), comp(A::Start, px(20))}},
             {"left 10px top 5px bottom", P{comp(A::Start, px(10)), comp(A::End)}},
             {"left foo", std::nullopt}}) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(st::parse_background_position(c.text), c.want);
    }
    // The middle entry is discarded whole, leaving left and right.
    EXPECT_EQ(st::parse_background_position_list("left, bogus word, right").size(), 2u);
}

TEST(BackgroundLayers, BackgroundImageDeclaration) {
    // The bad entry is skipped, yet none survives as a layer of its own, hence two images. The URL
    // keeps its case.
    const auto list = st::parse_background_image_declaration("url(A.png), bogus, none");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->images.size(), 2u);
    EXPECT_EQ(image_source(list->images[0]), "A.png");
    // When no entry survives, the declaration is rejected instead of returning an empty list.
    EXPECT_FALSE(st::parse_background_image_declaration("bogus"));
    // Text containing var() cannot be resolved at parse time, so it is trimmed, lower-cased and
    // kept in deferred with no images. Callers must look at deferred before reading an empty list
    // as "no background".
    const auto deferred = st::parse_background_image_declaration(" VAR(--Hero) ");
    ASSERT_TRUE(deferred);
    EXPECT_TRUE(deferred->images.empty());
    EXPECT_EQ(deferred->deferred, "var(--hero)");
}

TEST(BackgroundShorthand, Values) {
    using CV = st::BackgroundColorValue;
    const auto red = st::parse_background_shorthand("red");
    EXPECT_EQ(red.color, (CV{quirewell::core::CssColor{{1, 0, 0}, 1}}));
    // A colour alone sets no per-layer lists, which lets a consumer tell it from a value that has
    // layers.
    EXPECT_FALSE(red.layer_lists);
    EXPECT_EQ(st::parse_background_shorthand("rgba(0, 0, 0, 0)").color, CV{CV::Transparent{}});
    EXPECT_EQ(st::parse_background_shorthand("CurrentColor").color, CV{CV::CurrentColor{}});

    // The value after the slash is the size, and the colour sits outside the layer lists.
    // Attachment, origin and clip are not written here, so the checks below show their defaults:
    // Scroll, PaddingBox and BorderBox.
    const auto full = st::parse_background_shorthand("url(a.png) no-repeat center / cover red");
    ASSERT_EQ(full.images.size(), 1u);
    EXPECT_EQ(image_source(full.images[0]), "a.png");
    EXPECT_EQ(full.positions, (std::vector<st::BackgroundPosition>{{comp(A::Center), comp(A::Center)}}));
    EXPECT_EQ(full.sizes[0].kind, st::BackgroundSizeKind::Cover);
    EXPECT_EQ(full.repeats[0], (st::BackgroundRepeat{R::NoRepeat, R::NoRepeat}));
    EXPECT_EQ(full.attachments[0], st::BackgroundAttachment::Scroll);
    EXPECT_EQ(full.origins[0], Box::PaddingBox);
    EXPECT_EQ(full.clips[0], Box::BorderBox);
    EXPECT_EQ(full.color, (CV{quirewell::core::CssColor{{1, 0, 0}, 1}}));

    // One box keyword sets both origin and clip. With two, as in the next case, the first is the
    // origin and the second the clip.
    const auto content = st::parse_background_shorthand("url(a.png) content-box");
    EXPECT_EQ(content.origins[0], Box::ContentBox);
    EXPECT_EQ(content.clips[0], Box::ContentBox);
    const auto two_boxes = st::parse_background_shorthand("url(a.png) border-box padding-box");
    EXPECT_EQ(two_boxes.origins[0], Box::BorderBox);
    EXPECT_EQ(two_boxes.clips[0], Box::PaddingBox);

    const auto layers = st::parse_background_shorthand("url(a.png), url(b.png) 10px 20px / 50% auto");
    EXPECT_EQ(layers.images.size(), 2u);
    EXPECT_EQ(layers.positions.size(), 2u);
    // The first layer names no position but still gets a default entry, so index 1 refers to the
    // second layer in positions and sizes alike.
    EXPECT_EQ(layers.positions[0], st::BackgroundPosition{});
    EXPECT_EQ(layers.positions[1], (st::BackgroundPosition{comp(A::Start, px(10)), comp(A::Start, px(20))}));
    EXPECT_EQ(layers.sizes[1].width, CssLength::percent(0.5f));

    const auto colour_layer = st::parse_background_shorthand("red, url(a.png)");
    // The colour-only layer adds a clip but no image, so these lists can differ in length and must
    // not be indexed by each other's size.
    EXPECT_EQ(colour_layer.images.size(), 1u);
    EXPECT_EQ(colour_layer.clips.size(), 2u);
    EXPECT_TRUE(colour_layer.color);

    // A second slash invalidates the layer, which then contributes nothing to the lists. The flag
    // layer_lists stays true, so empty lists here are distinct from the colour-only case.
    const auto skipped = st::parse_background_shorthand("url(a.png) / cover / auto");
    EXPECT_TRUE(skipped.images.empty());
    EXPECT_TRUE(skipped.positions.empty());
    EXPECT_TRUE(skipped.layer_lists);

    // Size keywords count only after a slash. Before one, cover is ignored, and both position and
    // size keep their defaults.
    const auto cover_first = st::parse_background_shorthand("cover url(a.png)");
    EXPECT_EQ(cover_first.positions[0], st::BackgroundPosition{});
    EXPECT_EQ(cover_first.sizes[0], st::BackgroundSize{});

    // One var() defers the entire shorthand, including the parts that could have been parsed.
    const auto deferred = st::parse_background_shorthand("url(a.png) var(--C)");
    EXPECT_FALSE(deferred.color);
    EXPECT_EQ(deferred.deferred_text, "url(a.png) var(--c)");

    // repeat-x takes no partner, so the pair is refused and the layer falls back to the default
    // repeat.
    EXPECT_EQ(st::parse_background_shorthand("repeat-x space").repeats[0], st::BackgroundRepeat{});
}

TEST(MaskShorthand, Values) {
    const auto m = st::parse_mask_shorthand("url(m.svg) luminance subtract no-repeat");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->modes, (std::vector<st::MaskMode>{st::MaskMode::Luminance}));
    EXPECT_EQ(m->composites, (std::vector<st::MaskComposite>{st::MaskComposite::Subtract}));
    // Masks default to BorderBox for the origin, where a background layer defaults to PaddingBox.
    EXPECT_EQ(m->origins[0], Box::BorderBox);
    EXPECT_EQ(m->clips[0], Box::BorderBox);
    EXPECT_EQ(m->presence, 1);
    EXPECT_EQ(m->repeats[0], (st::BackgroundRepeat{R::NoRepeat, R::NoRepeat}));

    // Two images without a comma are in the same layer, and the later one replaces the earlier.
    const auto last = st::parse_mask_shorthand("url(a.svg) url(b.svg)");
    ASSERT_EQ(last->images.size(), 1u);
    EXPECT_EQ(image_source(last->images[0]), "b.svg");

    const auto none = st::parse_mask_shorthand("none");
    ASSERT_TRUE(none);
    // none still yields one image entry, so presence, not the image count, shows whether there is
    // something to mask with.
    EXPECT_EQ(none->presence, 0);
    EXPECT_EQ(none->images.size(), 1u);
    EXPECT_EQ(none->keyword, st::MaskShorthand::Keyword::None);

    // Every CSS-wide keyword on the shorthand applies to all mask longhands, inherit included.
    const auto inherit = st::parse_mask_shorthand(" Inherit ");
    ASSERT_TRUE(inherit);
    EXPECT_EQ(inherit->keyword, st::MaskShorthand::Keyword::Inherit);
    // Inherit supplies no layers of its own, whereas initial below produces one default layer.
    EXPECT_TRUE(inherit->images.empty());
    EXPECT_EQ(st::parse_mask_shorthand("unset")->keyword, st::MaskShorthand::Keyword::Unset);
    EXPECT_EQ(st::parse_mask_shorthand("initial")->images.size(), 1u);

    // Here a second slash fails the whole value, unlike the background shorthand, which drops only
    // the layer. Empty text and text with nothing but commas fail too.
    EXPECT_FALSE(st::parse_mask_shorthand("url(a.svg) / 10px / 20px"));
    EXPECT_FALSE(st::parse_mask_shorthand(""));
    EXPECT_FALSE(st::parse_mask_shorthand(" , "));
    const auto source_out = st::parse_mask_shorthand("url(a.svg) source-out");
    EXPECT_EQ(source_out->composites[0], st::MaskComposite::Add);
    EXPECT_EQ(source_out->positions[0], st::BackgroundPosition{});
}
