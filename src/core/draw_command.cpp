/*
 * Compares, names, prints and copies drawing commands. append_text_form visits a command and hands
 * its fields to Writer, whose put overloads call one another and, for the commands inside a form,
 * come back to append_text_form; everything is appended to one string. Because keys are hashed
 * from that text, a changed label, separator or field order changes the keys too. Equality and
 * text read markers and forms through text() and body(), so it does not show whether a text or
 * rendering is shared or owned. clone_command_untagged and untagged_form call each other to reach
 * forms nested in forms. The only state kept between calls is the list of standard role texts.
 */
#include "core/draw_command.h"

#include <string_view>
#include <type_traits>
#include <vector>

#include "core/debug_text.h"

namespace quirewell::core {

namespace cmd {
// Compares the joined texts while putting off the joining, which allocates, until nothing cheaper
// can decide. A head "a/b" with value "/c" equals a marker with no head and value "a/b/c": the
// heads differ as pointers, the lengths agree (3 + 2 and 0 + 5), and the joined texts match.
bool operator==(const Meta& a, const Meta& b) {
    if (a.key != b.key) return false;
    // One head, or none on both sides, leaves only the values to differ. This is a pointer
    // comparison, so two separate heads with the same characters go on to the slower path.
    if (a.head == b.head) return a.value == b.value;
    const std::string_view a_head = a.head ? std::string_view(*a.head) : std::string_view();
    const std::string_view b_head = b.head ? std::string_view(*b.head) : std::string_view();
    // Texts of different total length cannot be equal, so most unequal pairs with different heads
    // could end here without building either string; a missing head counts as length 0.
    if (a_head.size() + a.value.size() != b_head.size() + b.value.size()) return false;
    return a.text() == b.text();
}
// Compares by content through body(), so a form that owns its list equals one that shares an equal
// list. The test that shared_commands is set matters: two forms that both own their lists have
// null pointers there, and null equal to null would make them match whatever their commands were.
bool operator==(const DefineForm& a, const DefineForm& b) {
    if (a.resource_id != b.resource_id || a.width != b.width || a.height != b.height) return false;
    // The same shared rendering needs no walk through its commands.
    return (a.shared_commands && a.shared_commands == b.shared_commands) || a.body() == b.body();
}
// Walks both lists command by command, going down into nested forms through their own operators.
// It is defined here because the header declares it while DrawCommand is still an incomplete type.
bool operator==(const DefineIsolatedForm& a, const DefineIsolatedForm& b) {
    return a.resource_id == b.resource_id && a.width == b.width && a.height == b.height && a.commands == b.commands;
}
}  // namespace cmd

// Looks for an exact, case-sensitive match by a linear scan of the short standard list, so "TD"
// gives the shared text and "td" a new one.
SharedText tag_role_text(std::string_view role) {
    // The roles the engine draws, each one text for the whole process: a document's thousands of cells and
    // paragraphs share them. Built on first use; never changed.
    static const auto standard = [] {
        // Adding a role here makes it shared and changes nothing else, since any role is accepted
        // by the fallback below. The language guarantees that the static is initialised once even
        // when several threads make the first call.
        constexpr std::string_view kRoles[] = {
            "P",     "Span",  "TD",    "TR",     "TH",    "Table",   "THead",      "TBody",   "TFoot", "L",
            "LI",    "Lbl",   "LBody", "Caption", "Figure", "Code",  "BlockQuote", "H1",      "H2",    "H3",
            "H4",    "H5",    "H6",    "Div",    "Sect",  "Art",     "Part",       "Document", "Link",  "Note",
            "Quote", "Formula", "Form", "Reference", "TOC", "TOCI",   "Index",      "NonStruct", "H"};
        std::vector<SharedText> texts;
        texts.reserve(std::size(kRoles));
        for (std::string_view r : kRoles) texts.emplace_back(std::string(r));
        return texts;
    }();
    for (const SharedText& text : standard) {
        if (text.view() == role) return text;
    }
    // A text made here is not remembered: two calls with the same unlisted role build two texts. A
    // caller that wants them shared has to keep the first and copy it.
    return SharedText(std::string(role));
}

// Uses the enumerator's value as the position in the table, so the names must stand in the order
// BlendMode declares its values. These names also go into the text form, where a new spelling
// would change the hashed text.
const char* blend_mode_name(BlendMode mode) {
    static constexpr const char* kNames[] = {
        "Normal",     "Multiply",  "Screen",    "Overlay",    "Darken",     "Lighten",
        "ColorDodge", "ColorBurn", "HardLight", "SoftLight",  "Difference", "Exclusion",
        "Hue",        "Saturation", "Color",    "Luminosity", "PlusLighter", "PlusDarker",
    };
    // A negative value would become a very large unsigned index, so this one comparison covers
    // both ends of the range and anything outside it reads as "Normal".
    const auto index = std::size_t(mode);
    return index < std::size(kNames) ? kNames[index] : "Normal";
}

namespace {

// Indexed by the variant's tag, so the order must be that of DrawCommandVariant: SaveState is 0,
// Meta is 7 and PageFact, the last, is 50. A new alternative needs its name at the same position
// here.
constexpr const char* kCommandNames[] = {
    "SaveState",         "RestoreState",    "Translate",          "CssTransformOrigin",
    "Scale",             "Rotate",          "ConcatMatrix",       "Meta",
    "SetFillColor",      "SetStrokeColor",  "SetLineWidth",       "SetLineCap",
    "SetLineJoin",       "SetMiterLimit",   "SetDash",            "SetOpacity",
    "SetBlendMode",      "ApplyBackdropFilter", "SetFontName",    "SetFontSize",
    "SetTextRenderingMode", "ClipRect",     "ClipPath",           "ShadingFill",
    "MoveTo",            "LineTo",          "CurveTo",            "ClosePath",
    "Fill",              "FillEvenOdd",     "Stroke",             "FillStroke",
    "FillStrokeEvenOdd", "DrawString",      "DrawStringTransformed", "DrawGlyphRun",
    "DrawSyntheticBoldGlyphRun", "DrawRect", "DrawImage",         "DefineForm",
    "DefineIsolatedForm", "DrawForm",       "DrawFilteredForm",   "DrawMaskedForm",
    "BeginTag",          "BeginTagActualText", "EndTag",          "BeginArtifact",
    "BeginOptionalContent", "EndMarkedContent",
    "Meta",  // PageFact: a fact is named, as it prints, after the marker it replaced
};
// Catches a name added or left out, but not two names swapped: the count would still be 51 while
// both commands printed under the wrong name.
static_assert(std::size(kCommandNames) == 51);

const char* mask_mode_name(MaskMode mode) {
    switch (mode) {
        case MaskMode::MatchSource: return "MatchSource";
        case MaskMode::Alpha: return "Alpha";
        case MaskMode::Luminance: return "Luminance";
    }
    // Reached only by a value that is none of the enumerators. The switch has no default, so a
    // compiler that warns about unhandled enumerators can point out a new one.
    return "MatchSource";
}

const char* mask_composite_name(MaskComposite composite) {
    switch (composite) {
        case MaskComposite::Add: return "Add";
        case MaskComposite::Subtract: return "Subtract";
        case MaskComposite::DestinationOut: return "DestinationOut";
        case MaskComposite::Intersect: return "Intersect";
        case MaskComposite::Exclude: return "Exclude";
    }
    // As with the mask modes, a value outside the enumeration falls back to a valid name, so the
    // text form has a word in this place for any input.
    return "Add";
}

// ---- values ---------------------------------------------------------------------------------------------------

// One writer per value type; records, lists, optionals and pairs compose them.
struct Writer {
    // Borrowed from the caller and only appended to, so whatever the string already held stays in
    // front, and the order of the calls is the order of the text. The string must outlive the
    // Writer.
    std::string& out;

    void put(Pt v) { append_debug(out, v); }
    void put(float v) { append_debug_f32(out, v); }
    // A plain const char* passed to put would land here, because the built-in pointer-to-bool
    // conversion beats the conversions to string and string_view. Pass texts as std::string or
    // std::string_view.
    void put(bool v) { append_debug_bool(out, v); }
    void put(std::uint8_t v) { append_debug_uint(out, v); }
    void put(std::uint16_t v) { append_debug_uint(out, v); }
    void put(std::uint32_t v) { append_debug_uint(out, v); }
    void put(std::uint64_t v) { append_debug_uint(out, v); }
    void put(const std::string& v) { append_debug_str(out, v); }
    void put(std::string_view v) { append_debug_str(out, v); }
    void put(const Color& v) { append_debug(out, v); }
    // Enumerators are written as bare words, while texts go through append_debug_str; a mode
    // Normal and a string "Normal" therefore stay distinct in the output.
    void put(BlendMode v) { out += blend_mode_name(v); }
    void put(MaskMode v) { out += mask_mode_name(v); }
    void put(MaskComposite v) { out += mask_composite_name(v); }

    // Pairs occur inside lists, such as the advances of a glyph run, which come out as [(h0, v0),
    // (h1, v1)].
    template <typename A, typename B>
    void put(const std::pair<A, B>& v) {
        out += '(';
        put(v.first);
        out += ", ";
        put(v.second);
        out += ')';
    }
    // std::optional and OptionalBox print alike: None, or Some(value).
    template <typename Optional>
    void put_optional(const Optional& v) {
        if (!v) {
            out += "None";
            return;
        }
        out += "Some(";
        put(*v);
        out += ')';
    }
    // The shared body has its own name, put_optional, because a put template taking any type would
    // compete with the other overloads. Each optional-like wrapper gets a thin overload that
    // forwards to it.
    template <typename T>
    void put(const std::optional<T>& v) {
        put_optional(v);
    }
    // An empty list prints as [], so a field holding one is still visible. The span overload of
    // append_text_form uses the same brackets and separators; keep the two alike.
    template <typename T>
    void put(const std::vector<T>& v) {
        out += '[';
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i) out += ", ";
            put(v[i]);
        }
        out += ']';
    }
    template <typename T>
    void put(const OptionalBox<T>& v) {
        put_optional(v);
    }
    // The box leaves no trace in the text: a boxed value prints just as the bare value would, so
    // moving a field into a Boxed keeps its text form.
    template <typename T>
    void put(const Boxed<T>& v) {
        put(*v);
    }
    // Prints the node's content and not its address, so the text does not depend on where the node
    // was allocated or how many tags share it.
    void put(const std::shared_ptr<const TableSemanticNode>& v) {
        if (!v) {
            out += "None";
            return;
        }
        out += "Some(";
        put(*v);
        out += ')';
    }
    // This closes the recursion: the command list of a form is a vector of DrawCommand, each item
    // returns to append_text_form, and a form among them prints its own list in turn. The depth of
    // calls follows the nesting of forms.
    void put(const DrawCommand& v) { append_text_form(out, v); }

    // The quoted labels here and below are part of the output and are not tied to the member
    // names. A member can be renamed freely as long as its label, and its place in the order, stay
    // as they are.
    void put(const ShadingStop& v) { named("ShadingStop", "offset", v.offset, "color", v.color, "alpha", v.alpha); }
    void put(const ImageSourceClip& v) {
        named("ImageSourceClip", "left", v.left, "top", v.top, "right", v.right, "bottom", v.bottom,
              "snap_target_origin_to_css_pixel", v.snap_target_origin_to_css_pixel);
    }
    void put(const CompiledMaskLayer& v) {
        named("CompiledMaskLayer", "resource_id", v.resource_id, "mode", v.mode, "composite", v.composite);
    }
    void put(const FilterDropShadowSpec& v) {
        named("FilterDropShadowSpec", "offset_x", v.offset_x, "offset_y", v.offset_y, "blur_radius", v.blur_radius,
              "color", v.color, "opacity", v.opacity, "color_is_current_color", v.color_is_current_color);
    }
    // Each operation prints as its name around a single value, for example Blur(radius). The last
    // branch takes whatever the earlier ones did not match, so a new alternative needs its own
    // branch before it.
    void put(const FilterOperation& v) {
        std::visit(
            [&](const auto& op) {
                using Op = std::decay_t<decltype(op)>;
                if constexpr (std::is_same_v<Op, FilterOperation::Saturate>) unnamed("Saturate", op.amount);
                else if constexpr (std::is_same_v<Op, FilterOperation::Brightness>) unnamed("Brightness", op.amount);
                else if constexpr (std::is_same_v<Op, FilterOperation::Contrast>) unnamed("Contrast", op.amount);
                else if constexpr (std::is_same_v<Op, FilterOperation::Invert>) unnamed("Invert", op.amount);
                else if constexpr (std::is_same_v<Op, FilterOperation::Sepia>) unnamed("Sepia", op.amount);
                else if constexpr (std::is_same_v<Op, FilterOperation::HueRotate>) unnamed("HueRotate", op.radians);
                else if constexpr (std::is_same_v<Op, FilterOperation::Opacity>) unnamed("Opacity", op.amount);
                else if constexpr (std::is_same_v<Op, FilterOperation::Blur>) unnamed("Blur", op.radius);
                else if constexpr (std::is_same_v<Op, FilterOperation::DropShadow>) unnamed("DropShadow", op.shadow);
                else if constexpr (std::is_same_v<Op, FilterOperation::Svg>) {
                    out += "Svg(";
                    // An operation without a program still prints, as Svg(), and so keeps its
                    // place in the list of operations.
                    if (op.program) op.program->append_debug(out);
                    out += ')';
                } else {
                    unnamed("Url", op.reference);
                }
            },
            v.value);
    }
    void put(const FilterRegion& v) {
        named("FilterRegion", "x", v.x, "y", v.y, "width", v.width, "height", v.height);
    }
    void put(const PaintFilterSpec& v) {
        // The fields of filter references are written only when set, so the lists of CSS functions keep the text
        // (and the hashes) they always had.
        if (!v.region && !v.linear_rgb) {
            named("PaintFilterSpec", "saturate", v.saturate, "brightness", v.brightness, "contrast", v.contrast,
                  "invert", v.invert, "sepia", v.sepia, "hue_rotate", v.hue_rotate, "opacity", v.opacity,
                  "blur_radius", v.blur_radius, "drop_shadows", v.drop_shadows, "operations", v.operations);
            return;
        }
        // Once either extra field is set, both are written: a filter with only linear_rgb set ends
        // in "region: None, linear_rgb: ..." and cannot be confused with the shorter form.
        named("PaintFilterSpec", "saturate", v.saturate, "brightness", v.brightness, "contrast", v.contrast,
              "invert", v.invert, "sepia", v.sepia, "hue_rotate", v.hue_rotate, "opacity", v.opacity,
              "blur_radius", v.blur_radius, "drop_shadows", v.drop_shadows, "operations", v.operations, "region",
              v.region, "linear_rgb", v.linear_rgb);
    }
    void put(const TableSemanticNode& v) {
        named("TableSemanticNode", "table_key", v.table_key, "cell_key", v.cell_key, "row_key", v.row_key,
              "group_key", v.group_key, "row_span_end", v.row_span_end, "header_cells", v.header_cells,
              "header_issues", v.header_issues);
    }
    // The text starts with the kind of gradient and has no Shading wrapper, so a ShadingFill
    // prints as ShadingFill(Axial { ... }). The final branch stands for Conic without testing for
    // it.
    void put(const Shading& v) {
        std::visit(
            [&](const auto& s) {
                using S = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<S, Shading::Axial>) {
                    named("Axial", "x0", s.x0, "y0", s.y0, "x1", s.x1, "y1", s.y1, "stops", s.stops);
                } else if constexpr (std::is_same_v<S, Shading::Radial>) {
                    named("Radial", "x0", s.x0, "y0", s.y0, "r0", s.r0, "x1", s.x1, "y1", s.y1, "r1", s.r1, "stops",
                          s.stops, "hard_stops", s.hard_stops);
                } else {
                    named("Conic", "center_x", s.center_x, "center_y", s.center_y, "radius", s.radius,
                          "start_angle_deg", s.start_angle_deg, "stops", s.stops, "hard_stops", s.hard_stops);
                }
            },
            v.value);
    }

    // Name { a: v, b: w }
    template <typename... Rest>
    void named(const char* name, Rest&&... rest) {
        // Takes the arguments after the name as label, value, label, value. named("SetBlendMode",
        // "mode", BlendMode::Normal) writes "SetBlendMode { ", then "mode: Normal", then " }".
        out += name;
        out += " { ";
        fields(true, rest...);
        out += " }";
    }
    // Ends the recursion when all pairs are used up. A label left without a value matches neither
    // overload of fields, so a miscounted call does not compile.
    void fields(bool) {}
    template <typename V, typename... Rest>
    void fields(bool first, const char* field, const V& value, Rest&&... rest) {
        // Only the outermost call passes true; the recursive call below passes false, which puts
        // the separator between fields and not after the last one.
        if (!first) out += ", ";
        out += field;
        out += ": ";
        put(value);
        fields(false, rest...);
    }

    // Name(a, b)
    template <typename... V>
    void unnamed(const char* name, const V&... values) {
        out += name;
        out += '(';
        // The fold runs over the comma operator, which evaluates left to right, so the values
        // print in argument order. For two values the separators written are "" and then ", ",
        // giving Name(a, b).
        bool first = true;
        ((out += first ? "" : ", ", first = false, put(values)), ...);
        out += ')';
    }
};

}  // namespace

// Builds both strings afresh and returns them by value, so the result does not depend on the
// command's lifetime. It looks at this command alone: a form definition gives nothing even when
// its list contains markers.
std::optional<MarkerText> marker_text(const DrawCommand& command) {
    if (const auto* meta = command.get_if<cmd::Meta>()) return MarkerText{meta->key.str(), meta->text()};
    if (const auto* fact = command.get_if<cmd::PageFact>()) {
        return MarkerText{page_fact_key(*fact), page_fact_value(*fact)};
    }
    return std::nullopt;
}

// A PageFact gives "Meta" here, so code that must tell facts from markers has to test the type
// with is<>. The command must hold a value, since a valueless variant's index is outside the
// table.
const char* command_name(const DrawCommand& command) { return kCommandNames[command.index()]; }

void append_text_form(std::string& out, const DrawCommand& command) {
    Writer w{out};
    using namespace cmd;
    // Chooses the layout at compile time for each alternative. A new command without a branch
    // still compiles and falls to the last else, which prints only its name: two such commands
    // with different fields would then have the same text, so add a branch together with the type.
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            const char* name = kCommandNames[command.index()];
            if constexpr (std::is_same_v<C, Translate>) w.unnamed(name, c.dx, c.dy);
            else if constexpr (std::is_same_v<C, CssTransformOrigin>) w.named(name, "x", c.x, "y", c.y, "inverse", c.inverse);
            else if constexpr (std::is_same_v<C, Scale>) w.unnamed(name, c.sx, c.sy);
            else if constexpr (std::is_same_v<C, Rotate>) w.unnamed(name, c.angle);
            else if constexpr (std::is_same_v<C, ConcatMatrix>) {
                // text() joins head and value, so markers that compare equal also print alike,
                // however their text is divided.
                w.named(name, "a", c.a, "b", c.b, "c", c.c, "d", c.d, "e", c.e, "f", c.f);
            } else if constexpr (std::is_same_v<C, Meta>) w.named(name, "key", c.key.view(), "value", c.text());
            // A fact prints as the marker it replaced, so the keys and names hashed from text forms stay put.
            else if constexpr (std::is_same_v<C, PageFact>) {
                w.named("Meta", "key", page_fact_key(c), "value", page_fact_value(c));
            }
            else if constexpr (std::is_same_v<C, SetFillColor> || std::is_same_v<C, SetStrokeColor>) w.unnamed(name, c.color);
            else if constexpr (std::is_same_v<C, SetLineWidth>) w.unnamed(name, c.width);
            else if constexpr (std::is_same_v<C, SetLineCap>) w.unnamed(name, c.cap);
            else if constexpr (std::is_same_v<C, SetLineJoin>) w.unnamed(name, c.join);
            else if constexpr (std::is_same_v<C, SetMiterLimit>) w.unnamed(name, c.limit);
            else if constexpr (std::is_same_v<C, SetDash>) w.named(name, "pattern", c.pattern, "phase", c.phase);
            else if constexpr (std::is_same_v<C, SetOpacity>) w.named(name, "fill", c.fill, "stroke", c.stroke);
            else if constexpr (std::is_same_v<C, SetBlendMode>) w.named(name, "mode", c.mode);
            else if constexpr (std::is_same_v<C, ApplyBackdropFilter>) {
                w.named(name, "x", c.x, "y", c.y, "width", c.width, "height", c.height, "radius", c.radius, "filter",
                        c.filter);
            } else if constexpr (std::is_same_v<C, SetFontName>) w.unnamed(name, c.name);
            else if constexpr (std::is_same_v<C, SetFontSize>) w.unnamed(name, c.size);
            else if constexpr (std::is_same_v<C, SetTextRenderingMode>) w.unnamed(name, c.mode);
            else if constexpr (std::is_same_v<C, ClipRect> || std::is_same_v<C, DrawRect>) {
                // The two commands have the same fields and differ in the text by name alone; a
                // label changed here changes both.
                w.named(name, "x", c.x, "y", c.y, "width", c.width, "height", c.height);
            } else if constexpr (std::is_same_v<C, ClipPath>) w.named(name, "evenodd", c.evenodd);
            else if constexpr (std::is_same_v<C, ShadingFill>) w.unnamed(name, c.shading);
            else if constexpr (std::is_same_v<C, MoveTo> || std::is_same_v<C, LineTo>) w.named(name, "x", c.x, "y", c.y);
            else if constexpr (std::is_same_v<C, CurveTo>) {
                w.named(name, "x1", c.x1, "y1", c.y1, "x2", c.x2, "y2", c.y2, "x", c.x, "y", c.y);
            } else if constexpr (std::is_same_v<C, DrawString>) {
                // The switches are written only when one is off, so the forms of ordinary text stay as they were.
                if (c.shaping.all_on()) w.named(name, "x", c.x, "y", c.y, "text", c.text);
                else w.named(name, "x", c.x, "y", c.y, "text", c.text, "kerning", c.shaping.kerning, "ligatures",
                             c.shaping.ligatures);
            } else if constexpr (std::is_same_v<C, DrawStringTransformed>) {
                // With either switch off both are written, after the matrix, so the text tells
                // which one it was. The shaped glyphs are not written here or for DrawString, so
                // attaching them leaves the text as it was.
                if (c.shaping.all_on()) {
                    w.named(name, "x", c.x, "y", c.y, "text", c.text, "m00", c.m00, "m01", c.m01, "m10", c.m10, "m11",
                            c.m11);
                } else {
                    w.named(name, "x", c.x, "y", c.y, "text", c.text, "m00", c.m00, "m01", c.m01, "m10", c.m10, "m11",
                            c.m11, "kerning", c.shaping.kerning, "ligatures", c.shaping.ligatures);
                }
            } else if constexpr (std::is_same_v<C, DrawGlyphRun>) {
                w.named(name, "x", c.x, "y", c.y, "glyph_ids", c.glyph_ids, "advances", c.advances, "m00", c.m00,
                        "m01", c.m01, "m10", c.m10, "m11", c.m11);
            } else if constexpr (std::is_same_v<C, DrawSyntheticBoldGlyphRun>) {
                w.named(name, "x", c.x, "y", c.y, "glyph_ids", c.glyph_ids, "advances", c.advances, "offsets",
                        c.offsets, "stroke_width", c.stroke_width);
            } else if constexpr (std::is_same_v<C, DrawImage>) {
                // The image handle is left out of the text; the image is represented by
                // resource_id alone.
                w.named(name, "x", c.x, "y", c.y, "width", c.width, "height", c.height, "resource_id", c.resource_id,
                        "interpolate", c.interpolate, "source_clip", c.source_clip);
            } else if constexpr (std::is_same_v<C, DefineForm>) {
                // body() picks the list in use, and it is always printed under the label
                // "commands", so turning an owned rendering into a shared one keeps the same text.
                w.named(name, "resource_id", c.resource_id, "width", c.width, "height", c.height, "commands",
                        c.body());
            } else if constexpr (std::is_same_v<C, DefineIsolatedForm>) {
                w.named(name, "resource_id", c.resource_id, "width", c.width, "height", c.height, "commands",
                        c.commands);
            } else if constexpr (std::is_same_v<C, DrawForm>) {
                w.named(name, "x", c.x, "y", c.y, "width", c.width, "height", c.height, "resource_id", c.resource_id);
            } else if constexpr (std::is_same_v<C, DrawFilteredForm>) {
                w.named(name, "x", c.x, "y", c.y, "width", c.width, "height", c.height, "resource_id", c.resource_id,
                        "filter", c.filter, "css_shadow", c.css_shadow);
            } else if constexpr (std::is_same_v<C, DrawMaskedForm>) {
                w.named(name, "x", c.x, "y", c.y, "width", c.width, "height", c.height, "resource_id", c.resource_id,
                        "layers", c.layers);
            } else if constexpr (std::is_same_v<C, BeginTag>) {
                w.named(name, "role", c.role.view(), "mcid", c.mcid, "alt", c.alt, "scope", c.scope, "table_id",
                        c.table_id, "col_index", c.col_index, "group_only", c.group_only, "column_span", c.column_span,
                        "row_span", c.row_span, "table_semantics", c.table_semantics);
            } else if constexpr (std::is_same_v<C, BeginTagActualText>) {
                w.named(name, "role", c.role, "mcid", c.mcid, "actual_text", c.actual_text);
            } else if constexpr (std::is_same_v<C, BeginArtifact>) w.named(name, "subtype", c.subtype);
            else if constexpr (std::is_same_v<C, BeginOptionalContent>) w.named(name, "name", c.name);
            else out += name;  // the commands without fields
        },
        command.variant());
}

// Writes the same shape as a list nested in a form: no commands give [], and a SaveState followed
// by a Fill gives [SaveState, Fill].
void append_text_form(std::string& out, std::span<const DrawCommand> commands) {
    out += '[';
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (i) out += ", ";
        append_text_form(out, commands[i]);
    }
    out += ']';
}

std::string text_form(const DrawCommand& command) {
    std::string out;
    append_text_form(out, command);
    return out;
}

std::string text_form(std::span<const DrawCommand> commands) {
    std::string out;
    append_text_form(out, commands);
    return out;
}

// These print the bare record without a command around it: a shading comes out as Axial { ... },
// the same characters it has inside a ShadingFill.
void append_text_form(std::string& out, const Shading& shading) { Writer{out}.put(shading); }
void append_text_form(std::string& out, const PaintFilterSpec& filter) { Writer{out}.put(filter); }
void append_text_form(std::string& out, const TableSemanticNode& node) { Writer{out}.put(node); }

namespace {

// Serves both kinds of form, which is why it reads the list through body(). The source is left
// untouched, and a shared rendering is copied into the new form's own list, since the filtered
// commands are no longer the ones the pages share.
template <typename Form>
Form untagged_form(const Form& form) {
    Form copy;
    // The id is carried over and not derived again from the reduced content, so the DrawForm
    // commands that name it, themselves copied unchanged, still refer to this form.
    copy.resource_id = form.resource_id;
    copy.width = form.width;
    copy.height = form.height;
    // Only a starting capacity; the list grows as needed when more commands are kept.
    copy.commands.reserve(4);
    for (const DrawCommand& inner : form.body()) {
        // Dropped commands leave no gap and the rest keep their order. A form that held nothing
        // but markers and tags becomes a form with an empty list; the definition itself is kept.
        if (auto kept = clone_command_untagged(inner)) copy.commands.push_back(std::move(*kept));
    }
    return copy;
}

}  // namespace

// Both tag openings go together with EndTag, which closes only those, so no unmatched end is left
// behind. BeginArtifact, BeginOptionalContent and their EndMarkedContent are all kept and stay
// paired for the same reason.
std::optional<DrawCommand> clone_command_untagged(const DrawCommand& command) {
    if (command.is<cmd::Meta>() || command.is<cmd::PageFact>() || command.is<cmd::BeginTag>() ||
        command.is<cmd::BeginTagActualText>() || command.is<cmd::EndTag>()) {
        return std::nullopt;
    }
    // Forms have to be caught before the plain copy below, which would carry the markers and tags
    // inside their lists along.
    if (const auto* form = command.get_if<cmd::DefineForm>()) return DrawCommand(untagged_form(*form));
    if (const auto* form = command.get_if<cmd::DefineIsolatedForm>()) return DrawCommand(untagged_form(*form));
    // Copies the command whole. Shaped glyphs held by a string stay attached, which is right
    // because its text has not changed.
    return command;
}

}  // namespace quirewell::core
