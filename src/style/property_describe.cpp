/*
 * Turns a style record into plain text, one name=value line for each thing that is set. The main
 * function walks the record in a fixed order, hands the middle part to a second walker, and ends
 * with custom properties and revert flags. Both walkers append to one shared line buffer, which is
 * moved out as the result at the very end. A property may give several lines under one name,
 * because its parsed value, its wide keyword and its deferred text live in separate fields that
 * are tested one by one. The small text functions build the values and hold no state, and lengths
 * inside them go through one visitor.
 */
#include "style/property_describe.h"

#include <algorithm>
#include <charconv>

#include "style/property_font.h"
#include "style/specified_style.h"

namespace quirewell::style {

using core::CssLength;

namespace {

std::string number(float v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Prints a length exactly from its integer thousandths, without going through floating point. 1500
// thousandths give 1.5pt, -250 give -0.25pt and 0 gives 0pt without a sign.
std::string points(core::Pt p) {
    const std::int64_t m = p.thousandths();
    std::string out = m < 0 ? "-" : "";
    // Adding one before the negation and again after it keeps the smallest 64-bit value from
    // overflowing, since its magnitude does not fit the signed type. For m = -1500 this is 1499 +
    // 1 = 1500.
    const std::uint64_t a = m < 0 ? std::uint64_t(-(m + 1)) + 1 : std::uint64_t(m);
    out += std::to_string(a / 1000);
    // Whole points carry no decimal point, and the trimming loop below relies on this test: a
    // nonzero remainder has a nonzero digit at which the loop stops.
    if (a % 1000) {
        // Adding 1000 and dropping the first digit keeps the leading zeros of the fraction. With a
        // = 2050 the remainder is 50, 1050 becomes 050, trimming leaves 05, and the result is
        // 2.05pt.
        std::string frac = std::to_string(1000 + a % 1000).substr(1);
        while (frac.back() == '0') frac.pop_back();
        out += "." + frac;
    }
    return out + "pt";
}

// Writes the four terms in a fixed order, zero terms included, so that calc values line up when
// compared. The percentage is stored as a fraction and scaled here: 10pt with percent 0.5 reads
// 10pt + 50% + 0em + 0rem. A negative term keeps its own sign after the plus.
std::string calc_text(const core::CalcLength& c) {
    return points(c.abs) + " + " + number(c.percent * 100.0f) + "% + " + number(c.em) + "em + " + number(c.rem) +
           "rem";
}

// Collects the output lines. The methods below line() decide whether a field counts as set and
// write nothing when it does not, so callers can pass fields without testing them first.
class Writer {
public:
    // Name and value are appended as they are, with no quoting or escaping. Uniqueness of names is
    // not checked, and repeated names stay in call order.
    void line(std::string_view name, std::string_view value) {
        out_.append(name);
        out_.push_back('=');
        out_.append(value);
        out_.push_back('\n');
    }
    // Keyword fields are plain codes without an optional around them, so one reserved code means
    // unset. The caller must pass the reserved code that belongs to the field, either
    // kUnsetKeyword or kUnsetThreeState, or unset fields would be taken for set ones. The code is
    // printed as a number, not as the CSS word.
    void keyword(std::string_view name, std::uint8_t code, std::uint8_t unset) {
        if (code != unset) line(name, std::to_string(code));
    }
    void length(std::string_view name, const std::optional<CssLength>& v) {
        if (v) line(name, describe_length(*v));
    }
    // Value and deferred text are tested independently. If both are present, two lines with the
    // same name come out, the value first.
    void field(std::string_view name, const LengthField& f) {
        length(name, f.value);
        if (f.deferred) line(name, "deferred:" + *f.deferred);
    }
    // A logical side's deferred text carries a factor, printed after an x, so a factor of -1 ends
    // the line with x-1. Without it, two sides that share a text but differ in factor would look
    // alike.
    void field(std::string_view name, const LogicalSideField& f) {
        length(name, f.value);
        if (f.deferred) line(name, "deferred:" + f.deferred->text + " x" + number(f.deferred->factor));
    }
    // The deferred: prefix keeps raw text apart from a parsed value printed under the same name.
    void deferred(std::string_view name, const std::optional<std::string>& t) {
        if (t) line(name, "deferred:" + *t);
    }
    // Moves the buffer out instead of copying it, so this has to be the last call on a writer
    // whose text is still wanted.
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

// The keyword kinds return at once and only Rgba leaves the switch, so the channels are read for
// that kind alone. Alpha is a separate member next to the colour, not part of it.
std::string color_text(const SpecifiedColor& c) {
    switch (c.kind) {
        case SpecifiedColor::Kind::Inherit: return "inherit";
        case SpecifiedColor::Kind::Initial: return "initial";
        case SpecifiedColor::Kind::CurrentColor: return "currentcolor";
        case SpecifiedColor::Kind::Transparent: return "transparent";
        case SpecifiedColor::Kind::Rgba: break;
    }
    return "rgba(" + number(c.color.r) + "," + number(c.color.g) + "," + number(c.color.b) + "," + number(c.alpha) +
           ")";
}

// A 32.32 fixed-point number as a decimal (shortest form of its double value).
std::string fixed_text(core::Pt v) {
    char buf[64];
    // The raw integer counts units of 2 to the power -32, so a raw value of 6442450944 prints as
    // 1.5. The conversion to double rounds raw values that need more than 53 significant bits.
    auto r = std::to_chars(buf, buf + sizeof buf, double(v.raw()) * 0x1p-32);
    return std::string(buf, r.ptr);
}

// Only the absolute part is a length in points. The other members use the same fixed-point type as
// plain multipliers of their unit, so they go through fixed_text and get no pt suffix. Zero parts
// are printed too.
std::string mixed_text(const MixedLength& m) {
    return "mixed(" + points(m.abs) + " em=" + fixed_text(m.em) + " rem=" + fixed_text(m.rem) + " vw=" +
           fixed_text(m.vw) + " vh=" + fixed_text(m.vh) + " vmin=" + fixed_text(m.vmin) + " vmax=" +
           fixed_text(m.vmax) + ")";
}

// The same value member means a length for Absolute and a bare multiplier for Factor, so the kind
// must be looked at before the value is formatted.
std::string font_size_text(const FontSize& f) {
    switch (f.kind) {
        case FontSize::Kind::Absolute: return points(f.value);
        case FontSize::Kind::Factor: return "factor " + fixed_text(f.value);
        case FontSize::Kind::Mixed: {
            std::string text = mixed_text(f.mixed);
            // Gives the relative parts of a bound, or an empty string when they are all zero, so
            // that a purely absolute bound prints as its points alone.
            auto parts = [](const core::BoundParts& p) {
                if (p.is_zero()) return std::string();
                return " percent=" + std::to_string(p.percent) + " em=" + std::to_string(p.em) +
                       " rem=" + std::to_string(p.rem);
            };
            // The lower and upper bounds are independent, so either may show without the other.
            // Each is followed by its own relative parts.
            if (f.mixed_min) text += " min " + points(*f.mixed_min) + parts(f.mixed_min_parts);
            if (f.mixed_max) text += " max " + points(*f.mixed_max) + parts(f.mixed_max_parts);
            return text;
        }
        case FontSize::Kind::FontRelative:
            // Wrapped in a CssLength so that the visitor in describe_length formats it, and font
            // sizes and other lengths share one notation.
            return describe_length(CssLength{CssLength::FontRelative{f.relative}});
        case FontSize::Kind::Inherit: return "inherit";
        case FontSize::Kind::Initial: return "initial";
    }
    // Reached only for a kind outside the cases above. It gives an empty value and ensures that
    // the function returns a string on every path.
    return {};
}

// Number and Factor can hold the same ratio but are different kinds with different storage, a
// float and a fixed-point value. The words number and factor in front keep 1.5 of one kind
// distinct from 1.5 of the other.
std::string line_height_text(const LineHeight& l) {
    switch (l.kind) {
        case LineHeight::Kind::Normal: return "normal";
        case LineHeight::Kind::Number: return "number " + number(l.number);
        case LineHeight::Kind::Absolute: return points(l.value);
        case LineHeight::Kind::Factor: return "factor " + fixed_text(l.value);
        case LineHeight::Kind::Mixed: return mixed_text(l.mixed);
        case LineHeight::Kind::Inherit: return "inherit";
        case LineHeight::Kind::Initial: return "initial";
    }
    return {};
}

// Text of one side of a track size. Flex prints as in CSS, such as 2fr, and a fit-content track
// puts its limit after the word. The length member is read only for Length and FitContent.
std::string breadth_text(const GridTrackBreadth& b) {
    switch (b.kind) {
        case GridTrackBreadth::Kind::Auto: return "auto";
        case GridTrackBreadth::Kind::Length: return describe_length(b.length);
        case GridTrackBreadth::Kind::Flex: return number(b.flex) + "fr";
        case GridTrackBreadth::Kind::MinContent: return "min-content";
        case GridTrackBreadth::Kind::MaxContent: return "max-content";
        case GridTrackBreadth::Kind::FitContent: return "fit-content " + describe_length(b.length);
    }
    return {};
}

// Tracks are separated by spaces, and an empty list gives an empty string, which is why callers
// that want the word none test for emptiness themselves.
std::string tracks_text(const std::vector<GridTrackSize>& tracks) {
    std::string out;
    for (const auto& t : tracks) {
        if (!out.empty()) out += " ";
        // A track whose two sides are equal prints once. Otherwise both sides show in braces: a
        // minimum of 10pt with a maximum of 1fr gives {10pt,1fr}.
        out += t.min == t.max ? breadth_text(t.min) : "{" + breadth_text(t.min) + "," + breadth_text(t.max) + "}";
    }
    return out;
}

// Each entry gets its own brackets even when it holds no names, so the position of a group still
// tells which line it belongs to. Lists of a and b, nothing, and c give [a b][][c].
std::string names_text(const GridLineNames& names) {
    std::string out;
    for (const auto& list : names) {
        out += "[";
        for (std::size_t i = 0; i < list.size(); ++i) out += (i ? " " : "") + list[i];
        out += "]";
    }
    return out;
}

// The name: prefix separates a line called by name from a numbered one and marks where the name
// starts when a number or span comes first, as in span 2 name:main.
std::string grid_line_text(const GridLine& l) {
    switch (l.kind) {
        case GridLine::Kind::Auto: return "auto";
        case GridLine::Kind::Line: return std::to_string(l.number);
        case GridLine::Kind::Name: return "name:" + l.name;
        case GridLine::Kind::LineName: return std::to_string(l.number) + " name:" + l.name;
        case GridLine::Kind::Span: return "span " + std::to_string(l.number);
        case GridLine::Kind::SpanName: return "span " + std::to_string(l.number) + " name:" + l.name;
    }
    return {};
}

std::string border_color_text(const BorderColorValue& c) {
    switch (c.kind) {
        case BorderColorValue::Kind::Inherit: return "inherit";
        case BorderColorValue::Kind::Initial: return "initial";
        case BorderColorValue::Kind::CurrentColor: return "currentcolor";
        // Kinds without a keyword of their own fall through to the channel form below. Here the
        // channels and alpha sit directly in the value, unlike in SpecifiedColor.
        default: break;
    }
    return "rgba(" + number(c.r) + "," + number(c.g) + "," + number(c.b) + "," + number(c.alpha) + ")";
}

// Names the kind of image only. Stops, angles and shapes of a gradient do not appear, so two
// different linear gradients give the same text.
std::string image_text(const CssGradient& g) {
    // Indexed by the position of the active alternative in the variant, so the entries must stay
    // in the order of its alternatives.
    static constexpr std::string_view kKinds[] = {"none", "url", "linear-gradient", "radial-gradient",
                                                  "conic-gradient"};
    // Handled before the table lookup because a url is the one kind that also shows its source.
    if (auto img = std::get_if<CssGradient::Image>(&g.value)) return "url(" + img->source.str() + ")";
    return std::string(kKinds[g.value.index()]);
}

// Puts the separator between items only, so one item stands alone and an empty list gives an empty
// string. The callable may be a function or a lambda, as long as its result can be appended to a
// string.
template <typename T, typename F>
std::string join(const std::vector<T>& list, F&& each, std::string_view sep = ", ") {
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += sep;
        out += each(list[i]);
    }
    return out;
}

std::string component_text(const PositionComponent& c) {
    // Indexed by the numeric value of the anchor, so the words must keep the order of that enum.
    static constexpr std::string_view kAnchors[] = {"start", "center", "end"};
    return std::string(kAnchors[int(c.anchor)]) + " " + describe_length(c.offset);
}

std::string position_text(const BackgroundPosition& p) { return component_text(p.x) + " / " + component_text(p.y); }

// Cover and Contain have no lengths of their own, so width and height are read only after both
// have been ruled out.
std::string size_text(const BackgroundSize& b) {
    if (b.kind == BackgroundSizeKind::Cover) return "cover";
    if (b.kind == BackgroundSizeKind::Contain) return "contain";
    return describe_length(b.width) + " " + describe_length(b.height);
}

// The parts come in a fixed order: the two offsets, blur, spread, colour, and then the word inset
// if it applies. Blur and spread are printed even when they are zero.
std::string shadow_text(const core::BoxShadow& b) {
    std::string out = describe_length(b.offset_x) + " " + describe_length(b.offset_y) + " " + describe_length(b.blur) +
                      " " + describe_length(b.spread) + " ";
    // A colour kept as text takes precedence over the numeric colour, which is printed only when
    // there is no text. The whole rgba concatenation belongs to the second branch of the
    // conditional.
    out += b.color_text ? *b.color_text
                        : "rgba(" + number(b.color.color.r) + "," + number(b.color.color.g) + "," +
                              number(b.color.color.b) + "," + number(b.color.alpha) + ")";
    if (b.inset) out += " inset";
    return out;
}

// Accepts whatever container of lengths a property uses, such as corner radii or clip edges, and
// separates the items with spaces.
std::string lengths_text(const auto& list) {
    std::string out;
    for (const auto& l : list) out += (out.empty() ? "" : " ") + describe_length(l);
    return out;
}

// Shared by border-image and mask-border, which have the same structure. The name becomes the
// prefix of every line, and each longhand is written only if it is set.
void describe_border_image(Writer& w, std::string_view name, const BorderImage& b) {
    // Copied into a string because the prefix is joined to the suffixes with the plus operator of
    // std::string.
    const std::string n(name);
    if (b.source) w.line(n + "-source", image_text(*b.source));
    // Percent slices are stored as fractions and scaled by 100, while number slices are printed as
    // stored. 0.3 as Percent gives 30% and 30 as Number gives 30, so the sign alone tells them
    // apart.
    if (b.slice) {
        std::string v;
        for (const auto& sl : *b.slice)
            v += (v.empty() ? "" : " ") +
                 (sl.kind == SliceValue::Kind::Percent ? number(sl.value * 100.0f) + "%" : number(sl.value));
        w.line(n + "-slice", v);
    }
    if (b.fill != kUnsetThreeState) w.line(n + "-fill", std::to_string(b.fill));
    if (b.width) {
        std::string v;
        // Plain numbers and lengths stay distinguishable because a number has no unit: 2 is a
        // Number and 2pt is a length.
        for (const auto& x : *b.width)
            v += (v.empty() ? "" : " ") + (x.kind == BorderImageWidthValue::Kind::Auto     ? std::string("auto")
                                           : x.kind == BorderImageWidthValue::Kind::Number ? number(x.number)
                                                                                           : describe_length(x.length));
        w.line(n + "-width", v);
    }
    if (b.outset) {
        std::string v;
        for (const auto& x : *b.outset)
            v += (v.empty() ? "" : " ") +
                 (x.kind == BorderImageOutsetValue::Kind::Number ? number(x.number) : describe_length(x.length));
        w.line(n + "-outset", v);
    }
    if (b.repeat) w.line(n + "-repeat", std::to_string((*b.repeat)[0]) + " " + std::to_string((*b.repeat)[1]));
    // A plain flag, so only the true state leaves a line.
    if (b.reset) w.line(n + "-reset", "1");
}

std::string origin_text(const OriginValue& o) {
    if (o.kind == OriginValue::Kind::Inherit) return "inherit";
    if (o.kind == OriginValue::Kind::Initial) return "initial";
    return describe_length(o.x) + " " + describe_length(o.y) + " " + describe_length(o.z);
}

// Gives the number of functions, not their names or arguments, so a changed angle does not show
// here. An empty list gives 0 functions, which differs from no line at all for an unset property.
std::string transform_text(const TransformValue& t) {
    if (t.kind == TransformValue::Kind::Inherit) return "inherit";
    if (t.kind == TransformValue::Kind::Initial) return "initial";
    return std::to_string(t.list.size()) + " functions";
}

// Continues the walk with radii, column rules, border images, backgrounds, masks, transforms, text
// decoration and shadows. It writes to the caller's writer, so the point where it is called fixes
// where these lines appear.
void describe_more(Writer& w, const SpecifiedStyle& s) {
    // Prints a list of codes separated by commas. The cast to int lets the same lambda serve enum
    // elements and small integers, as std::to_string takes no scoped enum.
    auto codes = [](const auto& list) { return join(list, [](auto c) { return std::to_string(int(c)); }); };
    if (s.border_radius) w.line("border-radius", lengths_text(*s.border_radius));
    w.deferred("border-radius", s.border_radius_deferred);
    // One line per entry in stored order, all under one name, so repeated settings of the same
    // corner stay visible. An entry is either one set of lengths for all corners, or a corner
    // number with its horizontal and vertical radius.
    for (const auto& e : s.corner_radii) {
        if (e.kind == CornerRadiusEntry::Kind::All) w.line("corner-radius", "all " + lengths_text(e.all));
        else
            w.line("corner-radius", std::to_string(e.corner) + " " + describe_length(e.horizontal) + " " +
                                        describe_length(e.vertical));
    }
    w.length("column-rule-width", s.column_rule_width);
    w.keyword("column-rule-style", s.column_rule_style, kUnsetKeyword);
    if (s.column_rule_color) w.line("column-rule-color", border_color_text(*s.column_rule_color));
    describe_border_image(w, "border-image", s.border_image);
    describe_border_image(w, "mask-border", s.mask_border);

    if (s.background_image) w.line("background-image", image_text(*s.background_image));
    // The single image above and the layer list are separate fields, so a style can show both
    // lines.
    if (s.background_image_layers) w.line("background-image-layers", join(*s.background_image_layers, image_text));
    w.deferred("background", s.background_deferred);
    if (s.background_size) w.line("background-size", join(*s.background_size, size_text));
    if (s.background_position) w.line("background-position", join(*s.background_position, position_text));
    if (s.background_position_x) w.line("background-position-x", join(*s.background_position_x, component_text));
    if (s.background_position_y) w.line("background-position-y", join(*s.background_position_y, component_text));
    if (s.background_repeat)
        w.line("background-repeat", join(*s.background_repeat, [](const BackgroundRepeat& r) {
                   return std::to_string(int(r.x)) + " " + std::to_string(int(r.y));
               }));
    if (s.background_attachment) w.line("background-attachment", codes(*s.background_attachment));
    if (s.background_blend_mode) w.line("background-blend-mode", codes(*s.background_blend_mode));
    if (s.background_origin) w.line("background-origin", codes(*s.background_origin));
    if (s.background_clip) w.line("background-clip", codes(*s.background_clip));

    if (s.mask_image) w.line("mask-image", join(*s.mask_image, image_text));
    w.keyword("mask-image-present", s.mask_image_present, kUnsetThreeState);
    if (s.mask_size) w.line("mask-size", join(*s.mask_size, size_text));
    if (s.mask_position) w.line("mask-position", join(*s.mask_position, position_text));
    if (s.mask_clip) w.line("mask-clip", codes(*s.mask_clip));
    if (s.mask_mode) w.line("mask-mode", codes(*s.mask_mode));
    if (s.mask_composite) w.line("mask-composite", codes(*s.mask_composite));
    // This is the code of the mask shorthand itself, held apart from the longhands above, so it
    // can appear beside them.
    w.keyword("mask", s.mask_wide, kUnsetKeyword);

    // This table and the two pointer arrays below are read with the same index. A new entry has to
    // go into all three at the same position, and the loop bound has to grow with it.
    static constexpr std::string_view kTransformNames[] = {"transform", "translate", "rotate", "scale"};
    // Pointers to the optionals avoid copying the function lists. In the loop one dereference
    // reaches the optional and the second one its value.
    const std::optional<TransformValue>* transforms[] = {&s.transform, &s.translate, &s.rotate, &s.scale};
    const std::optional<std::string>* transform_texts[] = {&s.transform_deferred, &s.translate_deferred,
                                                           &s.rotate_deferred, &s.scale_deferred};
    for (int i = 0; i < 4; ++i) {
        if (*transforms[i]) w.line(kTransformNames[i], transform_text(**transforms[i]));
        w.deferred(kTransformNames[i], *transform_texts[i]);
    }
    if (s.transform_origin) w.line("transform-origin", origin_text(*s.transform_origin));
    if (s.perspective_origin) w.line("perspective-origin", origin_text(*s.perspective_origin));
    if (s.object_position) {
        const auto& o = *s.object_position;
        // The last branch is a std::string, so the whole conditional is one too. That temporary
        // lives until the call ends, which is long enough for the string_view parameter.
        w.line("object-position", o.kind == ObjectPositionValue::Kind::Inherit   ? "inherit"
                                  : o.kind == ObjectPositionValue::Kind::Initial ? "initial"
                                                                                 : position_text(o.position));
    }
    if (s.clip) {
        const auto& c = *s.clip;
        w.line("clip", c.kind == ClipValue::Kind::Auto      ? "auto"
                       : c.kind == ClipValue::Kind::Inherit ? "inherit"
                       : c.kind == ClipValue::Kind::Initial ? "initial"
                                                            : "rect " + lengths_text(c.edges));
    }
    // Uses the three-state sentinel, unlike the style keywords around it, so kUnsetKeyword would
    // be the wrong value to test against here.
    w.keyword("caption-side", s.caption_side, kUnsetThreeState);

    if (s.text_decoration_line) {
        const auto& l = *s.text_decoration_line;
        // An empty string here means that the value is a set of lines and not a wide keyword, and
        // the test below depends on that.
        std::string v = l.kind == TextDecorationLineValue::Kind::Inherit   ? "inherit"
                        : l.kind == TextDecorationLineValue::Kind::Initial ? "initial"
                                                                           : "";
        if (v.empty()) {
            if (l.underline) v += "underline ";
            if (l.overline) v += "overline ";
            if (l.line_through) v += "line-through ";
            // Each word was added with a space behind it, so the last character is cut off.
            // Underline and overline give "underline overline", and no line at all gives none.
            v = v.empty() ? "none" : v.substr(0, v.size() - 1);
        }
        w.line("text-decoration-line", v);
    }
    if (s.text_decoration_color) w.line("text-decoration-color", border_color_text(*s.text_decoration_color));
    w.deferred("text-decoration-color", s.text_decoration_color_deferred);
    w.keyword("text-decoration-style", s.text_decoration_style, kUnsetKeyword);
    if (s.text_decoration_thickness) {
        const auto& t = *s.text_decoration_thickness;
        // Indexed by the numeric kind, so the order has to follow the enum. The blank entry fills
        // the place of Length, which prints its length and does not read the table.
        static constexpr std::string_view kKinds[] = {"auto", "from-font", "", "inherit", "initial"};
        w.line("text-decoration-thickness",
               t.kind == DecorationThickness::Kind::Length ? describe_length(t.length) : std::string(kKinds[int(t.kind)]));
    }
    w.deferred("text-decoration-thickness", s.text_decoration_thickness_deferred);
    if (s.text_underline_position)
        w.line("text-underline-position", std::to_string(s.text_underline_position->vertical) + " " +
                                              std::to_string(s.text_underline_position->side));
    w.deferred("text-underline-position", s.text_underline_position_deferred);
    w.keyword("text-decoration-skip-ink", s.text_decoration_skip_ink, kUnsetKeyword);
    // An empty list is a set value and prints none, while an unset property prints nothing.
    // Without the test, the line would end right after the equals sign.
    if (s.box_shadow) w.line("box-shadow", s.box_shadow->empty() ? "none" : join(*s.box_shadow, shadow_text));
    // The copy of the first shadow is a field of its own, so it gets its own line and can be
    // compared with the list.
    if (s.box_shadow_first) w.line("box-shadow-first", shadow_text(*s.box_shadow_first));
    if (s.text_shadow) {
        const auto& t = *s.text_shadow;
        // The kind is checked before the list, so that an empty list reads as none only when the
        // value is not a wide keyword.
        w.line("text-shadow", t.kind == TextShadowValue::Kind::Inherit   ? "inherit"
                              : t.kind == TextShadowValue::Kind::Initial ? "initial"
                              : t.list.empty()                           ? "none"
                                                                         : join(t.list, shadow_text));
    }
    w.deferred("text-shadow", s.text_shadow_deferred);
    w.keyword("text-emphasis-style", s.text_emphasis_style, kUnsetKeyword);
    if (s.text_emphasis_color) w.line("text-emphasis-color", border_color_text(*s.text_emphasis_color));
    w.keyword("text-emphasis-position", s.text_emphasis_position, kUnsetKeyword);
}

}  // namespace

// The text functions above call this before its definition, so its declaration in the header has
// to stay visible to them.
std::string describe_length(const CssLength& l) {
    // One overload for each kind of length. A new kind needs its own overload here, and its text
    // should differ from the others, because callers print the result without naming the kind.
    struct Visit {
        std::string operator()(CssLength::Auto) const { return "auto"; }
        std::string operator()(CssLength::Content) const { return "content"; }
        std::string operator()(CssLength::MinContent) const { return "min-content"; }
        std::string operator()(CssLength::MaxContent) const { return "max-content"; }
        std::string operator()(CssLength::FitContent) const { return "fit-content"; }
        std::string operator()(CssLength::Absolute a) const { return points(a.value); }
        // Stored as a fraction, so 0.25 gives 25%.
        std::string operator()(CssLength::Percent p) const { return number(p.value * 100.0f) + "%"; }
        std::string operator()(CssLength::Em e) const { return number(e.value) + "em"; }
        std::string operator()(CssLength::Rem r) const { return number(r.value) + "rem"; }
        std::string operator()(const CssLength::Calc& c) const { return "calc(" + calc_text(c.value) + ")"; }
        // Same terms as calc, under another word so that the two kinds can be told apart. The calc
        // value sits one level deeper here.
        std::string operator()(const CssLength::Clamped& c) const {
            return "clamped(" + calc_text(c.value.value) + ")";
        }
        // The base holds the calc terms, and the five font and line based units follow it. All are
        // printed, zero or not.
        std::string operator()(const CssLength::FontRelative& f) const {
            const auto& v = f.value;
            return "font-relative(" + calc_text(v.base) + " + " + number(v.ex) + "ex + " + number(v.ch) + "ch + " +
                   number(v.cap) + "cap + " + number(v.lh) + "lh + " + number(v.rlh) + "rlh)";
        }
        std::string operator()(CssLength::Inherit) const { return "inherit"; }
        std::string operator()(CssLength::Initial) const { return "initial"; }
    };
    return core::visit_length(Visit{}, l);
}

// The order of lines is the order of the statements below, not the order of the declarations in a
// style sheet, so two styles can be compared line by line. A style with nothing set gives an empty
// string. Moving a statement changes the text for every style that sets that property.
std::string describe_specified_style(const SpecifiedStyle& s) {
    Writer w;
    // Only the presence of content is shown. The counter and mask lines that follow give the
    // number of items, so differences inside those lists do not appear.
    if (s.content) w.line("content", "set");
    if (s.counter_reset) w.line("counter-reset", std::to_string(s.counter_reset->size()) + " counters");
    if (s.counter_increment) w.line("counter-increment", std::to_string(s.counter_increment->size()) + " counters");
    if (s.counter_set) w.line("counter-set", std::to_string(s.counter_set->size()) + " counters");
    if (s.mask_origin) w.line("mask-origin", std::to_string(s.mask_origin->size()) + " layers");
    if (s.mask_repeat) w.line("mask-repeat", std::to_string(s.mask_repeat->size()) + " layers");
    // For the list-style properties the value and the wide marker are separate members, each with
    // its own test and line. The type is shown as the number of its kind.
    if (s.list_style_type.value) w.line("list-style-type", std::to_string(int(s.list_style_type.value->kind)));
    if (s.list_style_type.marker) w.line("list-style-type", s.list_style_type.marker == WideMarker::Inherit ? "inherit" : "initial");
    if (s.list_style_image.value) w.line("list-style-image", s.list_style_image.value->text);
    // For the image, a marker other than Inherit prints none, where the type and the position
    // print initial.
    if (s.list_style_image.marker) w.line("list-style-image", s.list_style_image.marker == WideMarker::Inherit ? "inherit" : "none");
    if (s.list_style_position.value) w.line("list-style-position", std::to_string(int(*s.list_style_position.value)));
    if (s.list_style_position.marker) w.line("list-style-position", s.list_style_position.marker == WideMarker::Inherit ? "inherit" : "initial");

    if (s.color) w.line("color", color_text(*s.color));
    w.deferred("color", s.color_deferred);
    if (s.background_color) w.line("background-color", color_text(*s.background_color));
    w.deferred("background-color", s.background_color_deferred);

    if (s.font_family) {
        std::string v = s.font_family->kind == FontFamily::Kind::Inherit   ? "inherit"
                        : s.font_family->kind == FontFamily::Kind::Initial ? "initial"
                                                                           : "";
        // Names are joined with a bar because font family names often contain spaces. Three names
        // give two bars, and the first name follows directly.
        for (std::size_t i = 0; i < s.font_family->names.size(); ++i) v += (i ? "|" : "") + *s.font_family->names[i];
        w.line("font-family", v);
    }
    if (s.font_family_deferred) w.line("font-family", "deferred:" + *s.font_family_deferred);
    if (s.font_size) w.line("font-size", font_size_text(*s.font_size));
    w.deferred("font-size", s.font_size_deferred);
    if (s.line_height) w.line("line-height", line_height_text(*s.line_height));
    w.deferred("line-height", s.line_height_deferred);
    if (s.font_weight) {
        // The blank first entry belongs to Absolute, which prints its numeric weight instead of
        // reading the table.
        static constexpr std::string_view kKinds[] = {"", "inherit", "initial", "bolder", "lighter"};
        w.line("font-weight", s.font_weight->kind == FontWeight::Kind::Absolute ? std::to_string(s.font_weight->weight)
                                                                                : std::string(kKinds[int(s.font_weight->kind)]));
    }
    w.deferred("font-weight", s.font_weight_deferred);
    // The font style has no optional around it and reports by itself whether it is unset.
    if (!s.font_style.is_unset()) {
        static constexpr std::string_view kKinds[] = {"normal", "italic", "oblique "};
        // The minimum keeps the index inside the three entries. The oblique entry ends in a space
        // because the angle is appended to it for code 2.
        w.line("font-style", std::string(kKinds[std::min<int>(s.font_style.code, 2)]) +
                                 (s.font_style.code == 2 ? std::to_string(s.font_style.angle) : ""));
    }
    w.deferred("font-style", s.font_style_deferred);
    if (s.font_stretch) {
        w.line("font-stretch", s.font_stretch->kind == FontStretch::Kind::Inherit   ? "inherit"
                               : s.font_stretch->kind == FontStretch::Kind::Initial ? "initial"
                                                                                    : std::to_string(s.font_stretch->width));
    }
    if (s.font_size_adjust) {
        // The blank second entry belongs to Number, which prints its fixed-point value. The other
        // entries must follow the order of the enum.
        static constexpr std::string_view kKinds[] = {"none", "", "inherit", "initial"};
        w.line("font-size-adjust", s.font_size_adjust->kind == FontSizeAdjust::Kind::Number
                                       ? fixed_text(s.font_size_adjust->number)
                                       : std::string(kKinds[int(s.font_size_adjust->kind)]));
    }
    w.keyword("font-kerning", s.font_kerning, kUnsetKeyword);
    w.keyword("font-variant-ligatures", s.font_variant_ligatures, kUnsetKeyword);
    w.keyword("font-variant-caps", s.font_variant_caps, kUnsetKeyword);
    w.keyword("font-synthesis", s.font_synthesis, kUnsetThreeState);

    // From here on a keyword and its deferred text often share a name. The deferred: prefix tells
    // the two lines apart.
    w.keyword("white-space", s.white_space, kUnsetKeyword);
    w.deferred("white-space", s.white_space_deferred);
    w.keyword("text-wrap-mode", s.text_wrap_mode, kUnsetKeyword);
    w.deferred("text-wrap-mode", s.text_wrap_mode_deferred);
    w.keyword("text-wrap-style", s.text_wrap_style, kUnsetKeyword);
    w.deferred("text-wrap-style", s.text_wrap_style_deferred);
    w.keyword("word-break", s.word_break, kUnsetKeyword);
    w.keyword("overflow-wrap", s.overflow_wrap, kUnsetKeyword);
    w.keyword("line-break", s.line_break, kUnsetKeyword);
    w.deferred("line-break", s.line_break_deferred);
    w.keyword("hyphens", s.hyphens, kUnsetKeyword);
    w.deferred("hyphens", s.hyphens_deferred);
    if (s.hyphenate_character) {
        static constexpr std::string_view kKinds[] = {"auto", "inherit", "initial", "text:"};
        // The text is appended directly to the word for the kind, so a hyphen character of * reads
        // text:*.
        w.line("hyphenate-character",
               std::string(kKinds[int(s.hyphenate_character->kind)]) + s.hyphenate_character->text);
    }
    w.deferred("hyphenate-character", s.hyphenate_character_deferred);
    w.keyword("text-align", s.text_align, kUnsetKeyword);
    w.keyword("text-align-last", s.text_align_last, kUnsetKeyword);
    w.keyword("text-justify", s.text_justify, kUnsetKeyword);
    w.deferred("text-justify", s.text_justify_deferred);
    if (s.text_indent)
        w.line("text-indent", describe_length(s.text_indent->length) + (s.text_indent->hanging ? " hanging" : "") +
                                  (s.text_indent->each_line ? " each-line" : ""));
    w.length("letter-spacing", s.letter_spacing);
    w.length("word-spacing", s.word_spacing);
    if (s.tab_size) {
        // The word number keeps a count of spaces apart from a length: number 4 against 4pt.
        const auto& t = *s.tab_size;
        w.line("tab-size", t.kind == TabSizeValue::Kind::Number    ? "number " + number(t.number)
                           : t.kind == TabSizeValue::Kind::Length  ? describe_length(t.length)
                           : t.kind == TabSizeValue::Kind::Inherit ? "inherit"
                                                                   : "initial");
    }
    w.keyword("unicode-bidi", s.unicode_bidi, kUnsetKeyword);
    w.keyword("writing-mode", s.writing_mode, kUnsetKeyword);
    w.keyword("text-orientation", s.text_orientation, kUnsetKeyword);
    if (s.vertical_align)
        w.line("vertical-align", s.vertical_align->kind == VerticalAlign::Kind::Length
                                     ? describe_length(s.vertical_align->length)
                                     : std::to_string(int(s.vertical_align->kind)));
    w.deferred("vertical-align", s.vertical_align_deferred);
    if (s.text_underline_offset) {
        static constexpr std::string_view kKinds[] = {"auto", "", "inherit", "initial"};
        w.line("text-underline-offset", s.text_underline_offset->kind == TextUnderlineOffset::Kind::Length
                                            ? describe_length(s.text_underline_offset->length)
                                            : std::string(kKinds[int(s.text_underline_offset->kind)]));
    }
    w.deferred("text-underline-offset", s.text_underline_offset_deferred);
    if (s.quotes) {
        // The wide kinds are tested first, and an empty pair list reads as none only after that.
        // The string stays empty when there are pairs, which the separator test in the loop relies
        // on.
        std::string v = s.quotes->kind == QuotesValue::Kind::Auto      ? "auto"
                        : s.quotes->kind == QuotesValue::Kind::Inherit ? "inherit"
                        : s.quotes->pairs.empty()                      ? "none"
                                                                       : "";
        // Pairs are separated by a bar, and the two marks of a pair by a space. Round and then
        // square brackets give ( )|[ ].
        for (const auto& [open, close] : s.quotes->pairs) v += (v.empty() ? "" : "|") + open + " " + close;
        w.line("quotes", v);
    }

    // The index is the position in the border array: the four physical sides come first, then the
    // four logical ones. Reordering the names would label the wrong sides.
    static constexpr std::string_view kBorderSides[] = {"top", "right", "bottom", "left", "inline-start",
                                                        "inline-end", "block-start", "block-end"};
    for (int i = 0; i < 8; ++i) {
        const auto& b = s.border[i];
        const std::string prefix = "border-" + std::string(kBorderSides[i]);
        w.length(prefix + "-width", b.width);
        if (b.width_deferred) w.line(prefix + "-width", "deferred:" + b.width_deferred->text);
        w.keyword(prefix + "-style", b.style, kUnsetKeyword);
        if (b.color) w.line(prefix + "-color", border_color_text(*b.color));
        w.deferred(prefix + "-color", b.color_deferred);
    }
    if (s.border_color_shorthand) w.line("border-color-shorthand", border_color_text(*s.border_color_shorthand));
    w.deferred("border-color-shorthand", s.border_color_shorthand_deferred);
    w.length("outline-width", s.outline_width);
    w.keyword("outline-style", s.outline_style, kUnsetKeyword);
    // Whether an outline style was given is kept as its own three-state code, so it is reported
    // apart from the style itself.
    w.keyword("outline-style-given", s.outline_style_given, kUnsetThreeState);
    if (s.outline_color) w.line("outline-color", border_color_text(*s.outline_color));
    w.field("outline-offset", s.outline_offset);
    // These entries keep their stored order and share one name, so that several declarations for
    // the same side remain visible, which the per-side fields above cannot show.
    for (const auto& e : s.border_declarations) {
        static constexpr std::string_view kKinds[] = {"width", "style", "color", "shorthand"};
        std::string v = std::string(kKinds[int(e.kind)]) + " side " + std::to_string(e.side) + " ";
        if (e.width) v += describe_length(*e.width);
        // The style code has no optional around it, so the kind decides whether it is meaningful.
        // A Style entry for side 2 with code 3 reads "style side 2 3".
        if (e.kind == BorderEntry::Kind::Style) v += std::to_string(e.style);
        if (e.color) v += border_color_text(*e.color);
        if (e.text) v += "deferred:" + *e.text;
        w.line("border-entry", v);
    }

    // The type of the field selects the overload: a LengthField prints its deferred text alone,
    // and a LogicalSideField adds the factor.
    w.field("width", s.width);
    w.field("height", s.height);
    w.field("min-width", s.min_width);
    w.field("max-width", s.max_width);
    w.field("min-height", s.min_height);
    w.field("max-height", s.max_height);
    w.field("inline-size", s.inline_size);
    w.field("block-size", s.block_size);
    w.field("min-inline-size", s.min_inline_size);
    w.field("max-inline-size", s.max_inline_size);
    w.field("min-block-size", s.min_block_size);
    w.field("max-block-size", s.max_block_size);
    if (s.aspect_ratio) {
        static constexpr std::string_view kKinds[] = {"auto", "ratio ", "inherit", "initial"};
        // The entry for a ratio ends in a space because the number is appended to it, as in ratio
        // 1.5. The other kinds append nothing.
        w.line("aspect-ratio", std::string(kKinds[int(s.aspect_ratio->kind)]) +
                                   (s.aspect_ratio->kind == AspectRatio::Kind::Ratio ? number(s.aspect_ratio->ratio) : ""));
    }
    static constexpr std::string_view kPhysical[] = {"top", "right", "bottom", "left"};
    static constexpr std::string_view kLogical[] = {"inline-start", "inline-end", "block-start", "block-end"};
    for (int i = 0; i < 4; ++i) w.field("margin-" + std::string(kPhysical[i]), s.margin[i]);
    for (int i = 0; i < 4; ++i) w.field("padding-" + std::string(kPhysical[i]), s.padding[i]);
    // Physical insets use the bare side name, as the CSS properties top, right, bottom and left
    // do, while the logical ones below get the inset- prefix.
    for (int i = 0; i < 4; ++i) w.field(kPhysical[i], s.inset[i]);
    for (int i = 0; i < 4; ++i) w.field("margin-" + std::string(kLogical[i]), s.margin_logical[i]);
    for (int i = 0; i < 4; ++i) w.field("padding-" + std::string(kLogical[i]), s.padding_logical[i]);
    for (int i = 0; i < 4; ++i) w.field("inset-" + std::string(kLogical[i]), s.inset_logical[i]);

    // Shared by columns and rows. An unset axis writes nothing, and a set one always has a names=
    // part, even if it is empty.
    auto axis = [&](std::string_view name, const std::optional<GridTemplateAxis>& a) {
        if (!a) return;
        // Subgrid is tested first, so its tracks are not printed. With no fixed tracks and an
        // auto-fill of 100pt, the finished line reads "none names= auto-fill(100pt)", so none here
        // speaks only of the fixed tracks.
        std::string v = a->subgrid ? "subgrid" : a->tracks.empty() ? "none" : tracks_text(a->tracks);
        v += " names=" + names_text(a->names);
        if (a->auto_repeat) v += std::string(a->auto_repeat->auto_fit ? " auto-fit(" : " auto-fill(") + tracks_text(a->auto_repeat->tracks) + ")";
        w.line(name, v);
    };
    axis("grid-template-columns", s.grid_template_columns);
    w.deferred("grid-template-columns", s.grid_template_columns_deferred);
    axis("grid-template-rows", s.grid_template_rows);
    w.deferred("grid-template-rows", s.grid_template_rows_deferred);
    if (s.grid_auto_columns) w.line("grid-auto-columns", s.grid_auto_columns->empty() ? "none" : tracks_text(*s.grid_auto_columns));
    if (s.grid_auto_rows) w.line("grid-auto-rows", s.grid_auto_rows->empty() ? "none" : tracks_text(*s.grid_auto_rows));
    w.keyword("grid-auto-flow", s.grid_auto_flow, kUnsetKeyword);
    auto line = [&](std::string_view name, const std::optional<GridLine>& l) {
        if (l) w.line(name, grid_line_text(*l));
    };
    line("grid-row-start", s.grid_row_start);
    line("grid-column-start", s.grid_column_start);
    line("grid-row-end", s.grid_row_end);
    line("grid-column-end", s.grid_column_end);
    // There are two optionals, one inside the other: the outer one says that the property was set,
    // the inner one whether it holds a name. A set property without a name prints "no name" and is
    // not skipped.
    if (s.grid_area_name) w.line("grid-area", *s.grid_area_name ? "name:" + **s.grid_area_name : "no name");
    if (s.grid_template_areas) {
        std::string v = s.grid_template_areas->empty() ? "none" : "";
        // Rows are separated by bars and cells by spaces, with a dot for a cell without a name.
        // Two rows can read a a|. b.
        for (const auto& row : *s.grid_template_areas) {
            v += v.empty() ? "" : "|";
            for (std::size_t i = 0; i < row.size(); ++i) v += (i ? " " : "") + (row[i] ? *row[i] : ".");
        }
        w.line("grid-template-areas", v);
    }
    w.keyword("align-content", s.align_content, kUnsetKeyword);
    w.keyword("justify-content", s.justify_content, kUnsetKeyword);
    w.keyword("align-items", s.align_items, kUnsetKeyword);
    w.keyword("justify-items", s.justify_items, kUnsetKeyword);
    w.keyword("align-self", s.align_self, kUnsetKeyword);
    w.keyword("justify-self", s.justify_self, kUnsetKeyword);
    w.field("row-gap", s.row_gap);
    w.field("column-gap", s.column_gap);
    w.keyword("column-gap-normal", s.column_gap_normal, kUnsetThreeState);
    w.field("flex-basis", s.flex_basis);

    w.keyword("display", s.display, kUnsetKeyword);
    w.keyword("float", s.float_, kUnsetKeyword);
    w.keyword("clear", s.clear, kUnsetKeyword);
    w.keyword("position", s.position, kUnsetKeyword);
    // Set but without a name prints cleared, which differs from a style that does not mention the
    // property.
    if (s.running_name) w.line("running-name", s.running_name->name ? *s.running_name->name : "cleared");
    w.keyword("visibility", s.visibility, kUnsetKeyword);
    if (s.z_index) {
        w.line("z-index", s.z_index->kind == ZIndex::Kind::Auto      ? "auto"
                          : s.z_index->kind == ZIndex::Kind::Inherit ? "inherit"
                                                                     : std::to_string(s.z_index->value));
    }
    // The order matches the index in the overflow array, the physical axes before the logical
    // ones.
    static constexpr std::string_view kOverflow[] = {"overflow-x", "overflow-y", "overflow-inline", "overflow-block"};
    for (int i = 0; i < 4; ++i) w.keyword(kOverflow[i], s.overflow[i], kUnsetKeyword);
    w.keyword("box-sizing", s.box_sizing, kUnsetThreeState);
    w.keyword("flex-direction", s.flex_direction, kUnsetKeyword);
    w.keyword("flex-wrap", s.flex_wrap, kUnsetKeyword);
    if (s.order) w.line("order", std::to_string(*s.order));
    if (s.column_count) w.line("column-count", s.column_count->is_auto ? "auto" : std::to_string(s.column_count->count));
    w.length("column-width", s.column_width);
    w.keyword("column-fill", s.column_fill, kUnsetKeyword);
    w.keyword("column-span", s.column_span, kUnsetKeyword);
    if (s.container_name) {
        std::string v = s.container_name->kind == ContainerName::Kind::Inherit ? "inherit"
                        : s.container_name->kind == ContainerName::Kind::None  ? "none"
                                                                               : "";
        for (std::size_t i = 0; i < s.container_name->names.size(); ++i)
            v += (i ? "|" : "") + s.container_name->names[i];
        w.line("container-name", v);
    }
    w.keyword("container-type", s.container_type, kUnsetKeyword);
    w.keyword("break-before", s.break_before, kUnsetKeyword);
    w.keyword("break-after", s.break_after, kUnsetKeyword);
    w.keyword("break-inside", s.break_inside, kUnsetKeyword);
    // Shared by orphans and widows, which have the same value type. The count is read only when
    // the kind is neither Inherit nor Initial.
    auto line_count = [&](std::string_view name, const std::optional<LineCount>& c) {
        if (!c) return;
        w.line(name, c->kind == LineCount::Kind::Inherit   ? "inherit"
                     : c->kind == LineCount::Kind::Initial ? "initial"
                                                           : std::to_string(c->count));
    };
    line_count("orphans", s.orphans);
    line_count("widows", s.widows);
    w.keyword("footnote-policy", s.footnote_policy, kUnsetKeyword);
    w.keyword("footnote-display", s.footnote_display, kUnsetKeyword);
    // Only a hash of the page name is available, so it is printed in base 16: a hash of 255 reads
    // name:ff. The hash is ignored when the value is auto.
    if (s.page) {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, s.page->hash, 16);
        w.line("page", s.page->is_auto ? "auto" : "name:" + std::string(buf, r.ptr));
    }
    w.keyword("border-collapse", s.border_collapse, kUnsetThreeState);
    w.keyword("empty-cells", s.empty_cells, kUnsetThreeState);
    w.keyword("table-layout", s.table_layout, kUnsetThreeState);
    w.keyword("box-decoration-break", s.box_decoration_break, kUnsetThreeState);
    if (s.border_spacing)
        w.line("border-spacing", describe_length((*s.border_spacing)[0]) + " " + describe_length((*s.border_spacing)[1]));
    w.keyword("scrollbar-gutter", s.scrollbar_gutter, kUnsetKeyword);
    // A set value without a count means none, while an unset property gives no line.
    if (s.line_clamp) w.line("line-clamp", s.line_clamp->count ? std::to_string(*s.line_clamp->count) : "none");
    w.length("overflow-clip-margin", s.overflow_clip_margin);
    w.keyword("object-fit", s.object_fit, kUnsetKeyword);
    w.keyword("image-rendering", s.image_rendering, kUnsetKeyword);
    if (s.perspective) {
        w.line("perspective", s.perspective->kind == Perspective::Kind::None      ? "none"
                              : s.perspective->kind == Perspective::Kind::Inherit ? "inherit"
                                                                                  : describe_length(s.perspective->length));
    }
    w.keyword("direction", s.direction, kUnsetKeyword);
    if (s.initial_letter) {
        const auto& il = *s.initial_letter;
        // For a sized letter the size comes first and the sink second, separated by a space.
        w.line("initial-letter", il.kind == InitialLetter::Kind::Normal    ? "normal"
                                 : il.kind == InitialLetter::Kind::Inherit ? "inherit"
                                                                           : number(il.size) + " " + std::to_string(il.sink));
    }
    if (s.opacity) {
        w.line("opacity", s.opacity->kind == OpacityValue::Kind::Inherit   ? "inherit"
                          : s.opacity->kind == OpacityValue::Kind::Initial ? "initial"
                                                                           : number(s.opacity->value));
    }
    w.deferred("opacity", s.opacity_deferred);
    w.keyword("mix-blend-mode", s.mix_blend_mode, kUnsetKeyword);
    w.keyword("isolation", s.isolation, kUnsetKeyword);
    w.keyword("transform-box", s.transform_box, kUnsetKeyword);
    w.keyword("transform-style", s.transform_style, kUnsetKeyword);
    // Both numbers are positions, the first in the variant of shapes and the second in the enum of
    // reference boxes. Reordering either type changes this text, and the shape's own measures do
    // not appear.
    if (s.clip_path) w.line("clip-path", "shape " + std::to_string(s.clip_path->kind.value.index()) + " box " +
                                             std::to_string(int(s.clip_path->reference_box)));
    // Shows the number of parsed operations beside the source text, so the two can be checked
    // against each other.
    if (s.filter) w.line("filter", std::to_string(s.filter->spec.operations.size()) + " operations: " + s.filter->source);
    if (s.backdrop_filter)
        w.line("backdrop-filter",
               std::to_string(s.backdrop_filter->spec.operations.size()) + " operations: " + s.backdrop_filter->source);
    w.keyword("text-overflow", s.text_overflow, kUnsetKeyword);
    w.keyword("text-transform", s.text_transform, kUnsetKeyword);
    if (s.flex_grow) w.line("flex-grow", number(*s.flex_grow));
    if (s.flex_shrink) w.line("flex-shrink", number(*s.flex_shrink));
    if (s.string_set) {
        std::string v = s.string_set->kind == StringSet::Kind::Inherit ? "inherit"
                        : s.string_set->kind == StringSet::Kind::None  ? "none"
                                                                       : "";
        // Entries are separated by bars. The content kind has no argument, so its text is left
        // out: an entry called title reads title:content, or title:attr(x) for the attribute x.
        for (const auto& e : s.string_set->entries) {
            static constexpr std::string_view kKinds[] = {"content", "attr", "string"};
            v += (v.empty() ? "" : "|") + e.name + ":" + std::string(kKinds[int(e.kind)]) +
                 (e.kind == StringSetEntry::Kind::Content ? "" : "(" + e.text + ")");
        }
        w.line("string-set", v);
    }
    w.keyword("will-change", s.will_change, kUnsetThreeState);
    w.keyword("all", s.all, kUnsetKeyword);
    // This code shares the name background with the deferred shorthand text that describe_more
    // writes, so both lines can occur.
    w.keyword("background", s.background_wide, kUnsetKeyword);
    // Called before the custom properties are written, so those and the revert flags close the
    // text.
    describe_more(w, s);

    // Custom properties are kept in one map per kind of value, and the kind is part of the line's
    // name. A key found in several maps therefore gives lines that can be told apart.
    for (const auto& [k, v] : s.custom_texts) w.line("custom-text " + k, v);
    for (const auto& [k, v] : s.custom_lengths) w.line("custom-length " + k, describe_length(v));
    for (const auto& [k, v] : s.custom_colors) {
        // Opacity is kept in a second map under the same key. A colour without an entry there
        // counts as opaque and prints an alpha of 1, while an entry of 0.5 gives rgba(1,0,0,0.5)
        // for pure red.
        auto op = s.custom_color_opacities.find(k);
        w.line("custom-color " + k, color_text(SpecifiedColor{SpecifiedColor::Kind::Rgba, v,
                                                                op == s.custom_color_opacities.end() ? 1.0f : op->second}));
    }
    for (const auto& [k, v] : s.custom_unresolved) w.line("custom-unresolved " + k, v);
    for (const auto& [k, v] : s.custom_font_lists) {
        std::string list;
        for (std::size_t i = 0; i < v.size(); ++i) list += (i ? "|" : "") + v[i];
        w.line("custom-font-list " + k, list);
    }
    // The index is converted back to the enum to get the name, so the flag values must run from 0
    // to kRevertFlagCount - 1. Each set flag has its own line under the same name.
    for (std::size_t i = 0; i < kRevertFlagCount; ++i)
        if (s.revert_flags[i]) w.line("revert-layer", revert_flag_name(RevertFlag(i)));
    return w.take();
}

// Unpacks the block into a full style and describes that, so a packed block and the style it
// unpacks to give the same text. The unpacked temporary lives until the inner call returns.
std::string describe_specified_style(const DeclarationBlock& block) { return describe_specified_style(block.unpack()); }

}  // namespace quirewell::style
