// Command records of the spill codec. Tags 1 to 53 are the drawing commands (three kinds have two or three tags,
// the later ones carrying their optional parts: 50 is DrawImage with a source clip, 52 BeginTag with spans, 53
// BeginTag with table semantics); 54 is a page fact, 55 a DefineForm whose body is a rendering shared by several
// definitions (a tall row sliced across pages) and 56 a marker whose text begins with a shared head (the element
// path of a deep parent), each shared part written once per file so that it comes back shared. Fields
// follow the tag in a fixed order; what a command holds beyond the fields every record has (a string's shaping
// switches and shaped glyphs, an image's registered bytes) follows those fields, so one run's commands come back
// equal to what was written, sharing included.

#include "spill/spill_codec.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>

#include "spill/spill_parts.h"
#include "spill/spill_records.h"

namespace quirewell::spill {
namespace {

namespace cmd = core::cmd;
namespace fact = core::fact;

// Highest tag that spill_decode_node lets through. A new command kind needs an overload in
// Encoder, a case in decode_fields and a higher value here; with this bound left alone, its
// records are written but refused on reading.
constexpr std::uint8_t kLastCommandTag = 56;
// The least one stored mask layer can take, passed to in.count so that a layer count is weighed
// against the bytes left. Mode and composite are one byte each, which leaves four for the resource
// id string. It must not exceed the real minimum, or valid records would be refused.
constexpr std::size_t kMaskLayerBytes = 6;
// A page without commands is stored as just its command count, so this is the least a page can
// take.
constexpr std::size_t kPageBlockBytes = 4;

// The DrawMaskedForm layer codes as stored.
constexpr std::uint8_t kCompositeWire[] = {0, 1, 4, 2, 3};  // by MaskComposite: Add, Subtract, DestinationOut, ...
// The inverse of kCompositeWire, indexed by the stored code. DestinationOut has enum value 2, is
// stored as 4, and entry 4 here turns it back into DestinationOut. The two tables must change
// together, and a stored code must be checked to be at most 4 before it is used as an index.
constexpr core::MaskComposite kCompositeFromWire[] = {core::MaskComposite::Add, core::MaskComposite::Subtract,
                                                      core::MaskComposite::Intersect, core::MaskComposite::Exclude,
                                                      core::MaskComposite::DestinationOut};

// Writes the fields of a DefineForm or DefineIsolatedForm after the caller has written the tag.
// Both kinds have the same byte layout, so the tag alone (34 or 45) tells the reader which one to
// build.
template <typename Form>
void write_form(SpillWriter& out, const Form& form) {
    // form_depth is the number of forms already open around this one. With 255 open, the 256th is
    // still written; with 256 open, the next one fails. The tag byte has gone out by then, so the
    // output is not usable after this error.
    if (out.form_depth >= kMaxSpillFormDepth) {
        out.fail(SpillError::unspillable("spill forms nest deeper than " + std::to_string(kMaxSpillFormDepth)));
        return;
    }
    out.string(form.resource_id);
    out.length(form.width);
    out.length(form.height);
    // Raised just for the body and lowered right after it, so the counter measures nesting and not
    // the number of forms: a thousand sibling forms on one page each see the same depth.
    ++out.form_depth;
    write_body(out, form.body());
    --out.form_depth;
}

// Counterpart of write_form for tags 34 and 45: id, width, height, body, in that order. The body
// that the writer takes from form.body() lands in form.commands.
template <typename Form>
core::Result<core::DrawCommand, SpillError> read_form(SpillReader& in) {
    Form form;
    QW_TRY_ASSIGN(form.resource_id, in.string());
    QW_TRY_ASSIGN(form.width, in.length());
    QW_TRY_ASSIGN(form.height, in.length());
    QW_TRY_ASSIGN(form.commands, read_body(in));
    return core::DrawCommand(std::move(form));
}

// The record of one command after its tag byte.
struct Encoder {
    // Each overload writes its own tag and then its fields in exactly the order decode_fields
    // reads them. The overloads return nothing: an error stays in the writer, where
    // spill_encode_command picks it up after the visit. std::visit needs an overload for every
    // kind in the variant, so a kind that no overload accepts does not compile.
    SpillWriter& out;

    void operator()(const cmd::SaveState&) { out.u8(1); }
    void operator()(const cmd::RestoreState&) { out.u8(2); }
    void operator()(const cmd::Translate& c) {
        out.u8(3);
        out.length(c.dx);
        out.length(c.dy);
    }
    void operator()(const cmd::Scale& c) {
        out.u8(4);
        out.f32(c.sx);
        out.f32(c.sy);
    }
    void operator()(const cmd::Rotate& c) {
        out.u8(5);
        out.f32(c.angle);
    }
    void operator()(const cmd::Meta& c) {
        // A marker with a shared head takes the other tag, because its text is stored in two parts
        // and the plain key and value record has no place for the shared one.
        if (c.head) {
            out.u8(56);
            write_shared_meta(out, c);
            return;
        }
        out.u8(6);
        out.string(c.key);
        out.string(c.value);
    }
    void operator()(const cmd::SetFillColor& c) {
        out.u8(7);
        write_spill_colour(out, c.color);
    }
    void operator()(const cmd::SetStrokeColor& c) {
        out.u8(8);
        write_spill_colour(out, c.color);
    }
    void operator()(const cmd::SetLineWidth& c) {
        out.u8(9);
        out.length(c.width);
    }
    void operator()(const cmd::SetLineCap& c) {
        out.u8(10);
        out.u8(c.cap);
    }
    void operator()(const cmd::SetLineJoin& c) {
        out.u8(11);
        out.u8(c.join);
    }
    void operator()(const cmd::SetMiterLimit& c) {
        out.u8(12);
        out.length(c.limit);
    }
    void operator()(const cmd::SetDash& c) {
        out.u8(13);
        // The count goes ahead of the lengths, since the reader needs it to know where the pattern
        // stops and the phase begins. An empty pattern is stored as count 0 followed by the phase.
        out.count(c.pattern.size());
        for (core::Pt p : c.pattern) out.length(p);
        out.length(c.phase);
    }
    void operator()(const cmd::SetOpacity& c) {
        out.u8(14);
        out.f32(c.fill);
        out.f32(c.stroke);
    }
    void operator()(const cmd::SetFontName& c) {
        out.u8(15);
        out.string(c.name);
    }
    void operator()(const cmd::SetFontSize& c) {
        out.u8(16);
        out.length(c.size);
    }
    void operator()(const cmd::ClipRect& c) {
        out.u8(17);
        write_rect(out, c.x, c.y, c.width, c.height);
    }
    void operator()(const cmd::ClipPath& c) {
        out.u8(18);
        out.flag(c.evenodd);
    }
    void operator()(const cmd::ShadingFill& c) {
        out.u8(19);
        write_spill_shading(out, c.shading);
    }
    void operator()(const cmd::MoveTo& c) {
        out.u8(20);
        out.length(c.x);
        out.length(c.y);
    }
    void operator()(const cmd::LineTo& c) {
        out.u8(21);
        out.length(c.x);
        out.length(c.y);
    }
    void operator()(const cmd::CurveTo& c) {
        out.u8(22);
        for (core::Pt v : {c.x1, c.y1, c.x2, c.y2, c.x, c.y}) out.length(v);
    }
    void operator()(const cmd::ClosePath&) { out.u8(23); }
    void operator()(const cmd::Fill&) { out.u8(24); }
    void operator()(const cmd::FillEvenOdd&) { out.u8(25); }
    void operator()(const cmd::Stroke&) { out.u8(26); }
    void operator()(const cmd::FillStroke&) { out.u8(27); }
    void operator()(const cmd::FillStrokeEvenOdd&) { out.u8(28); }
    void operator()(const cmd::DrawString& c) {
        out.u8(29);
        out.length(c.x);
        out.length(c.y);
        out.string(c.text);
        // The shaping switches and glyphs close the record. In DrawStringTransformed they come
        // after the four matrix values instead, so the two records cannot share one reader.
        write_shaping(out, c.shaping, c.glyphs);
    }
    void operator()(const cmd::DrawRect& c) {
        out.u8(30);
        write_rect(out, c.x, c.y, c.width, c.height);
    }
    void operator()(const cmd::DrawImage& c) {
        // The tag itself says whether a clip follows, so no flag is stored for it: 50 with a
        // source clip, 31 without. The clip sits between the interpolate flag and the image, and
        // read_image_command looks for it there.
        out.u8(c.source_clip ? 50 : 31);
        write_rect(out, c.x, c.y, c.width, c.height);
        out.string(c.resource_id);
        out.flag(c.interpolate);
        if (c.source_clip) {
            // write_rect is used here just to put out four lengths in a row. They are edges (left,
            // top, right, bottom), not an origin and a size, and the reader takes them back one by
            // one under those names.
            write_rect(out, c.source_clip->left, c.source_clip->top, c.source_clip->right, c.source_clip->bottom);
            out.flag(c.source_clip->snap_target_origin_to_css_pixel);
        }
        write_image(out, c.image);
    }
    void operator()(const cmd::BeginTag& c) {
        const bool spans = c.column_span.has_value() || c.row_span.has_value();
        // Table semantics win over spans. A tag with column_span 2 and no semantics gets 52, and
        // its absent row_span is stored as an empty option. A tag with semantics gets 53 even when
        // it has neither span, and both are then stored as empty options.
        out.u8(c.table_semantics ? 53 : spans ? 52 : 32);
        out.string(c.role.str());
        write_option_u32(out, c.mcid);
        write_option_string(out, c.alt);
        write_option_string(out, c.scope);
        write_option_u32(out, c.table_id);
        // The column index is 16 bits wide, so it is written by hand as a flag and a u16 instead
        // of through the u32 option helper.
        out.flag(c.col_index.has_value());
        if (c.col_index) out.u16(*c.col_index);
        out.flag(c.group_only);
        // Must agree with the test `tag != 32` in read_begin_tag: tags 52 and 53 both carry the
        // two span options, and 32 carries neither.
        if (c.table_semantics || spans) {
            write_option_u32(out, c.column_span);
            write_option_u32(out, c.row_span);
        }
        if (c.table_semantics) write_spill_table_semantics(out, *c.table_semantics);
    }
    void operator()(const cmd::EndTag&) { out.u8(33); }
    void operator()(const cmd::DefineForm& c) {
        // A body shared between definitions goes out under its own tag, so that reading joins the
        // definitions to one body again. A form that owns its commands is written in full by
        // write_form.
        if (c.shared_commands) {
            out.u8(55);
            write_shared_form(out, c);
        } else {
            out.u8(34);
            write_form(out, c);
        }
    }
    void operator()(const cmd::DrawForm& c) {
        out.u8(35);
        write_rect(out, c.x, c.y, c.width, c.height);
        out.string(c.resource_id);
    }
    void operator()(const cmd::BeginArtifact& c) {
        out.u8(36);
        // Flag and string are written by hand here but read back with read_option_string, so this
        // layout has to stay the same as that helper's.
        out.flag(c.subtype.has_value());
        if (c.subtype) out.string(*c.subtype);
    }
    void operator()(const cmd::BeginOptionalContent& c) {
        out.u8(37);
        out.string(c.name);
    }
    void operator()(const cmd::EndMarkedContent&) { out.u8(38); }
    void operator()(const cmd::DrawGlyphRun& c) {
        out.u8(39);
        out.length(c.x);
        out.length(c.y);
        write_glyph_ids(out, c.glyph_ids);
        write_pairs(out, c.advances);
        for (float m : {c.m00, c.m01, c.m10, c.m11}) out.f32(m);
    }
    void operator()(const cmd::DrawStringTransformed& c) {
        out.u8(40);
        out.length(c.x);
        out.length(c.y);
        out.string(c.text);
        // The matrix comes before the shaping data, and case 40 relies on that order.
        for (float m : {c.m00, c.m01, c.m10, c.m11}) out.f32(m);
        write_shaping(out, c.shaping, c.glyphs);
    }
    void operator()(const cmd::ConcatMatrix& c) {
        out.u8(41);
        for (float m : {c.a, c.b, c.c, c.d}) out.f32(m);
        out.length(c.e);
        out.length(c.f);
    }
    void operator()(const cmd::SetBlendMode& c) {
        out.u8(42);
        // The enum's numeric value is what gets stored, and spill_blend_mode turns it back.
        // Renumbering the enum would change the meaning of the stored bytes.
        out.u8(static_cast<std::uint8_t>(c.mode));
    }
    void operator()(const cmd::ApplyBackdropFilter& c) {
        out.u8(43);
        write_rect(out, c.x, c.y, c.width, c.height);
        out.length(c.radius);
        // The filter is written through its pointer-like member, so a command reaching the encoder
        // must hold a filter spec. The same holds for DrawFilteredForm.
        write_spill_filter_spec(out, *c.filter);
    }
    void operator()(const cmd::DrawFilteredForm& c) {
        out.u8(44);
        write_rect(out, c.x, c.y, c.width, c.height);
        out.string(c.resource_id);
        write_spill_filter_spec(out, *c.filter);
        out.flag(c.css_shadow);
    }
    void operator()(const cmd::DefineIsolatedForm& c) {
        out.u8(45);
        write_form(out, c);
    }
    void operator()(const cmd::CssTransformOrigin& c) {
        out.u8(46);
        out.length(c.x);
        out.length(c.y);
        out.flag(c.inverse);
    }
    void operator()(const cmd::SetTextRenderingMode& c) {
        out.u8(47);
        // Values above 7 are stored as 7, so a command with mode 9 comes back with mode 7. The
        // reader applies the same bound.
        out.u8(std::min<std::uint8_t>(c.mode, 7));
    }
    void operator()(const cmd::DrawSyntheticBoldGlyphRun& c) {
        out.u8(48);
        out.length(c.x);
        out.length(c.y);
        write_glyph_ids(out, c.glyph_ids);
        write_pairs(out, c.advances);
        write_pairs(out, c.offsets);
        out.length(c.stroke_width);
    }
    void operator()(const cmd::DrawMaskedForm& c) {
        out.u8(49);
        write_rect(out, c.x, c.y, c.width, c.height);
        out.string(c.resource_id);
        out.count(c.layers.size());
        for (const core::CompiledMaskLayer& layer : c.layers) {
            out.string(layer.resource_id);
            out.u8(static_cast<std::uint8_t>(layer.mode));
            // The composite is stored by its own code and not by enum value: the enum value
            // indexes kCompositeWire, so DestinationOut (2) goes out as 4. The mode above is
            // stored by its enum value, and the reader accepts 0 to 2.
            out.u8(kCompositeWire[static_cast<std::size_t>(layer.composite)]);
        }
    }
    void operator()(const cmd::BeginTagActualText& c) {
        out.u8(51);
        out.string(c.role);
        // The content id is a plain u32 here, whereas BeginTag stores an optional one. Reading
        // this record with the option helper would take an id byte for the presence flag.
        out.u32(c.mcid);
        out.string(c.actual_text);
    }
    void operator()(const cmd::PageFact& c) {
        out.u8(54);
        write_page_fact(out, c);
    }
};

// Reads tags 31 and 50. with_clip comes from the tag and must be true exactly for 50; otherwise
// the image would be read from the clip's bytes, or the clip from the image's.
core::Result<core::DrawCommand, SpillError> read_image_command(SpillReader& in, bool with_clip) {
    cmd::DrawImage c;
    QW_TRY_ASSIGN(const core::Rect r, read_rect(in));
    c.x = r.x;
    c.y = r.y;
    c.width = r.width;
    c.height = r.height;
    QW_TRY_ASSIGN(c.resource_id, in.string());
    QW_TRY_ASSIGN(c.interpolate, in.flag());
    if (with_clip) {
        core::ImageSourceClip clip;
        QW_TRY_ASSIGN(clip.left, in.length());
        QW_TRY_ASSIGN(clip.top, in.length());
        QW_TRY_ASSIGN(clip.right, in.length());
        QW_TRY_ASSIGN(clip.bottom, in.length());
        QW_TRY_ASSIGN(clip.snap_target_origin_to_css_pixel, in.flag());
        c.source_clip = clip;
    }
    QW_TRY_ASSIGN(c.image, read_image(in));
    return core::DrawCommand(std::move(c));
}

// Reads all three BeginTag records: the fields up to group_only are common, and the tag then
// decides how much more follows. For 32 that is nothing, for 52 the two spans, and for 53 the
// spans and the table semantics.
core::Result<core::DrawCommand, SpillError> read_begin_tag(SpillReader& in, std::uint8_t tag) {
    cmd::BeginTag c;
    QW_TRY_ASSIGN(const std::string role, in.string());
    // The role is stored as plain text and goes through core::tag_role_text to become the type the
    // command keeps, the reverse of role.str() in the encoder.
    c.role = core::tag_role_text(role);
    QW_TRY_ASSIGN(c.mcid, read_option_u32(in));
    QW_TRY_ASSIGN(c.alt, read_option_string(in));
    QW_TRY_ASSIGN(c.scope, read_option_string(in));
    QW_TRY_ASSIGN(c.table_id, read_option_u32(in));
    QW_TRY_ASSIGN(const bool has_col, in.flag());
    if (has_col) {
        QW_TRY_ASSIGN(const std::uint16_t col, in.u16());
        c.col_index = col;
    }
    QW_TRY_ASSIGN(c.group_only, in.flag());
    if (tag != 32) {
        QW_TRY_ASSIGN(c.column_span, read_option_u32(in));
        QW_TRY_ASSIGN(c.row_span, read_option_u32(in));
    }
    if (tag == 53) { QW_TRY_ASSIGN(c.table_semantics, read_spill_table_semantics(in)); }
    return core::DrawCommand(std::move(c));
}

// For commands that are just a point, MoveTo and LineTo. A command with more fields than x and y
// needs its own case, or its remaining bytes would be taken for the next command's tag.
template <typename C>
core::Result<core::DrawCommand, SpillError> read_xy(SpillReader& in) {
    C c;
    QW_TRY_ASSIGN(c.x, in.length());
    QW_TRY_ASSIGN(c.y, in.length());
    return core::DrawCommand(c);
}

// For commands that are just a box, ClipRect and DrawRect. Commands with further fields after the
// box read the rectangle themselves and go on from there.
template <typename C>
core::Result<core::DrawCommand, SpillError> read_box(SpillReader& in) {
    QW_TRY_ASSIGN(const core::Rect r, read_rect(in));
    C c;
    c.x = r.x;
    c.y = r.y;
    c.width = r.width;
    c.height = r.height;
    return core::DrawCommand(c);
}

// Builds the command for a tag that has already been read. Records carry no length of their own,
// so each case must consume exactly what the matching Encoder overload wrote; one field too many
// or too few shifts every record after it. A failed read leaves through QW_TRY_ASSIGN, and the
// partly filled command is dropped.
core::Result<core::DrawCommand, SpillError> decode_fields(SpillReader& in, std::uint8_t tag) {
    switch (tag) {
        case 1: return core::DrawCommand(cmd::SaveState{});
        case 2: return core::DrawCommand(cmd::RestoreState{});
        case 3: {
            cmd::Translate c;
            QW_TRY_ASSIGN(c.dx, in.length());
            QW_TRY_ASSIGN(c.dy, in.length());
            return core::DrawCommand(c);
        }
        case 4: {
            cmd::Scale c;
            QW_TRY_ASSIGN(c.sx, in.f32());
            QW_TRY_ASSIGN(c.sy, in.f32());
            return core::DrawCommand(c);
        }
        case 5: {
            cmd::Rotate c;
            QW_TRY_ASSIGN(c.angle, in.f32());
            return core::DrawCommand(c);
        }
        case 6: {
            cmd::Meta c;
            QW_TRY_ASSIGN(c.key, in.string());
            QW_TRY_ASSIGN(c.value, in.string());
            return core::DrawCommand(std::move(c));
        }
        case 7: {
            QW_TRY_ASSIGN(const core::Color color, read_spill_colour(in));
            return core::DrawCommand(cmd::SetFillColor{color});
        }
        case 8: {
            QW_TRY_ASSIGN(const core::Color color, read_spill_colour(in));
            return core::DrawCommand(cmd::SetStrokeColor{color});
        }
        case 9: {
            QW_TRY_ASSIGN(const core::Pt v, in.length());
            return core::DrawCommand(cmd::SetLineWidth{v});
        }
        case 10: {
            QW_TRY_ASSIGN(const std::uint8_t v, in.u8());
            return core::DrawCommand(cmd::SetLineCap{v});
        }
        case 11: {
            QW_TRY_ASSIGN(const std::uint8_t v, in.u8());
            return core::DrawCommand(cmd::SetLineJoin{v});
        }
        case 12: {
            QW_TRY_ASSIGN(const core::Pt v, in.length());
            return core::DrawCommand(cmd::SetMiterLimit{v});
        }
        case 13: {
            cmd::SetDash c;
            // 8 is the number of bytes each length needs at least, so a count of 1000 is refused
            // unless 8000 bytes are still unread. This keeps a damaged count from driving the
            // reserve and the loop below.
            QW_TRY_ASSIGN(const std::uint32_t n, in.count(8));
            reserve_spill_list(c.pattern, n);
            for (std::uint32_t i = 0; i < n; ++i) {
                QW_TRY_ASSIGN(const core::Pt p, in.length());
                c.pattern.push_back(p);
            }
            QW_TRY_ASSIGN(c.phase, in.length());
            return core::DrawCommand(std::move(c));
        }
        case 14: {
            cmd::SetOpacity c;
            QW_TRY_ASSIGN(c.fill, in.f32());
            QW_TRY_ASSIGN(c.stroke, in.f32());
            return core::DrawCommand(c);
        }
        case 15: {
            QW_TRY_ASSIGN(auto name, in.string());
            return core::DrawCommand(cmd::SetFontName{std::move(name)});
        }
        case 16: {
            QW_TRY_ASSIGN(const core::Pt v, in.length());
            return core::DrawCommand(cmd::SetFontSize{v});
        }
        case 17: return read_box<cmd::ClipRect>(in);
        case 18: {
            QW_TRY_ASSIGN(const bool evenodd, in.flag());
            return core::DrawCommand(cmd::ClipPath{evenodd});
        }
        case 19: {
            QW_TRY_ASSIGN(auto shading, read_spill_shading(in));
            return core::DrawCommand(cmd::ShadingFill{std::move(shading)});
        }
        case 20: return read_xy<cmd::MoveTo>(in);
        case 21: return read_xy<cmd::LineTo>(in);
        case 22: {
            cmd::CurveTo c;
            // Same order as the encoder's loop: both control points, then the end point.
            for (core::Pt* v : {&c.x1, &c.y1, &c.x2, &c.y2, &c.x, &c.y}) { QW_TRY_ASSIGN(*v, in.length()); }
            return core::DrawCommand(c);
        }
        case 23: return core::DrawCommand(cmd::ClosePath{});
        case 24: return core::DrawCommand(cmd::Fill{});
        case 25: return core::DrawCommand(cmd::FillEvenOdd{});
        case 26: return core::DrawCommand(cmd::Stroke{});
        case 27: return core::DrawCommand(cmd::FillStroke{});
        case 28: return core::DrawCommand(cmd::FillStrokeEvenOdd{});
        case 29: {
            cmd::DrawString c;
            QW_TRY_ASSIGN(c.x, in.length());
            QW_TRY_ASSIGN(c.y, in.length());
            QW_TRY_ASSIGN(c.text, in.string());
            QW_TRY(read_shaping(in, c.shaping, c.glyphs));
            return core::DrawCommand(std::move(c));
        }
        case 30: return read_box<cmd::DrawRect>(in);
        case 31: return read_image_command(in, false);
        case 32:
        case 52:
        case 53: return read_begin_tag(in, tag);
        case 33: return core::DrawCommand(cmd::EndTag{});
        case 34: return read_form<cmd::DefineForm>(in);
        case 35: {
            QW_TRY_ASSIGN(const core::Rect r, read_rect(in));
            // The id follows the box in the record, so the command starts with an empty one that
            // the next step fills.
            cmd::DrawForm c{r.x, r.y, r.width, r.height, {}};
            QW_TRY_ASSIGN(c.resource_id, in.string());
            return core::DrawCommand(std::move(c));
        }
        case 36: {
            QW_TRY_ASSIGN(auto subtype, read_option_string(in));
            return core::DrawCommand(cmd::BeginArtifact{std::move(subtype)});
        }
        case 37: {
            QW_TRY_ASSIGN(auto name, in.string());
            return core::DrawCommand(cmd::BeginOptionalContent{std::move(name)});
        }
        case 38: return core::DrawCommand(cmd::EndMarkedContent{});
        case 39: {
            cmd::DrawGlyphRun c;
            QW_TRY_ASSIGN(c.x, in.length());
            QW_TRY_ASSIGN(c.y, in.length());
            QW_TRY_ASSIGN(c.glyph_ids, read_glyph_ids(in));
            QW_TRY_ASSIGN(c.advances, read_pairs(in));
            for (float* m : {&c.m00, &c.m01, &c.m10, &c.m11}) { QW_TRY_ASSIGN(*m, in.f32()); }
            return core::DrawCommand(std::move(c));
        }
        case 40: {
            cmd::DrawStringTransformed c;
            QW_TRY_ASSIGN(c.x, in.length());
            QW_TRY_ASSIGN(c.y, in.length());
            QW_TRY_ASSIGN(c.text, in.string());
            for (float* m : {&c.m00, &c.m01, &c.m10, &c.m11}) { QW_TRY_ASSIGN(*m, in.f32()); }
            QW_TRY(read_shaping(in, c.shaping, c.glyphs));
            return core::DrawCommand(std::move(c));
        }
        case 41: {
            cmd::ConcatMatrix c;
            for (float* m : {&c.a, &c.b, &c.c, &c.d}) { QW_TRY_ASSIGN(*m, in.f32()); }
            QW_TRY_ASSIGN(c.e, in.length());
            QW_TRY_ASSIGN(c.f, in.length());
            return core::DrawCommand(c);
        }
        case 42: {
            QW_TRY_ASSIGN(const std::uint8_t mode, in.u8());
            return core::DrawCommand(cmd::SetBlendMode{spill_blend_mode(mode)});
        }
        case 43: {
            cmd::ApplyBackdropFilter c;
            QW_TRY_ASSIGN(const core::Rect r, read_rect(in));
            c.x = r.x;
            c.y = r.y;
            c.width = r.width;
            c.height = r.height;
            QW_TRY_ASSIGN(c.radius, in.length());
            // Assigns through the member, which relies on a newly built command already holding a
            // spec to write into. Case 44 does the same.
            QW_TRY_ASSIGN(*c.filter, read_spill_filter_spec(in));
            return core::DrawCommand(std::move(c));
        }
        case 44: {
            cmd::DrawFilteredForm c;
            QW_TRY_ASSIGN(const core::Rect r, read_rect(in));
            c.x = r.x;
            c.y = r.y;
            c.width = r.width;
            c.height = r.height;
            QW_TRY_ASSIGN(c.resource_id, in.string());
            QW_TRY_ASSIGN(*c.filter, read_spill_filter_spec(in));
            QW_TRY_ASSIGN(c.css_shadow, in.flag());
            return core::DrawCommand(std::move(c));
        }
        case 45: return read_form<cmd::DefineIsolatedForm>(in);
        case 46: {
            cmd::CssTransformOrigin c;
            QW_TRY_ASSIGN(c.x, in.length());
            QW_TRY_ASSIGN(c.y, in.length());
            QW_TRY_ASSIGN(c.inverse, in.flag());
            return core::DrawCommand(c);
        }
        case 47: {
            QW_TRY_ASSIGN(const std::uint8_t mode, in.u8());
            // The bound is repeated on reading, so the command built here has a mode of at most 7
            // whatever byte was stored.
            return core::DrawCommand(cmd::SetTextRenderingMode{std::min<std::uint8_t>(mode, 7)});
        }
        case 48: {
            cmd::DrawSyntheticBoldGlyphRun c;
            QW_TRY_ASSIGN(c.x, in.length());
            QW_TRY_ASSIGN(c.y, in.length());
            QW_TRY_ASSIGN(c.glyph_ids, read_glyph_ids(in));
            QW_TRY_ASSIGN(c.advances, read_pairs(in));
            QW_TRY_ASSIGN(c.offsets, read_pairs(in));
            QW_TRY_ASSIGN(c.stroke_width, in.length());
            return core::DrawCommand(std::move(c));
        }
        case 49: {
            cmd::DrawMaskedForm c;
            QW_TRY_ASSIGN(const core::Rect r, read_rect(in));
            c.x = r.x;
            c.y = r.y;
            c.width = r.width;
            c.height = r.height;
            QW_TRY_ASSIGN(c.resource_id, in.string());
            // The count is weighed against the bytes left, at six bytes a layer: 10 layers need at
            // least 60 unread bytes.
            QW_TRY_ASSIGN(const std::uint32_t n, in.count(kMaskLayerBytes));
            reserve_spill_list(c.layers, n);
            for (std::uint32_t i = 0; i < n; ++i) {
                core::CompiledMaskLayer layer;
                QW_TRY_ASSIGN(layer.resource_id, in.string());
                QW_TRY_ASSIGN(const std::uint8_t mode, in.u8());
                // Checked before the cast further down, so that no MaskMode is made from a byte
                // outside the stored range 0 to 2.
                if (mode > 2) return spill_unknown_tag("mask mode", mode);
                QW_TRY_ASSIGN(const std::uint8_t composite, in.u8());
                // kCompositeFromWire has five entries, so this check must come before the lookup:
                // code 4 is the last valid index, and 5 would read past the end.
                if (composite > 4) return spill_unknown_tag("mask composite", composite);
                layer.mode = static_cast<core::MaskMode>(mode);
                layer.composite = kCompositeFromWire[composite];
                c.layers.push_back(std::move(layer));
            }
            return core::DrawCommand(std::move(c));
        }
        case 50: return read_image_command(in, true);
        case 51: {
            cmd::BeginTagActualText c;
            QW_TRY_ASSIGN(c.role, in.string());
            QW_TRY_ASSIGN(c.mcid, in.u32());
            QW_TRY_ASSIGN(c.actual_text, in.string());
            return core::DrawCommand(std::move(c));
        }
        case 54: return read_page_fact(in);
        case 55: return read_shared_form(in);
        case 56: return read_shared_meta(in);
        // spill_decode_node lets through 1 to 56, and each of those has a case above. This is
        // reached when kLastCommandTag is raised without adding a case, and it then gives the same
        // error as an unknown tag.
        default: return spill_unknown_tag("spill command", tag);
    }
}

}  // namespace

// Writes one record and reports the writer's state, not just this command's: if the writer had
// failed earlier, that error is returned here too. After a failure part of the record may already
// have been written, so the output must be given up as a whole.
core::Result<void, SpillError> spill_encode_command(SpillWriter& out, const core::DrawCommand& command) {
    std::visit(Encoder{out}, command.variant());
    if (out.failed()) return out.error();
    return {};
}

// Reads one record, tag and fields, leaving the reader at the next one. Tag 0 is not assigned to
// any command, so a zero byte where a tag should be is an error and not an empty command.
core::Result<core::DrawCommand, SpillError> spill_decode_node(SpillReader& in) {
    QW_TRY_ASSIGN(const std::uint8_t tag, in.u8());
    if (tag == 0 || tag > kLastCommandTag) return spill_unknown_tag("spill command", tag);
    return decode_fields(in, tag);
}

// Layout: page width and height, the page count, then for each page its command count and its
// records. The writer is not finished here; the caller does that once everything is written, as
// encode_spill_bytes shows.
core::Result<void, SpillError> spill_encode_document(SpillWriter& out, const core::Document& document) {
    out.length(document.page_size.width);
    out.length(document.page_size.height);
    out.count(document.pages.size());
    for (const core::Page& page : document.pages) {
        // The reader decodes exactly this many records before it expects the next page's count, so
        // page_command_count must agree with the number of commands for_each_page_command visits
        // below.
        out.count(core::page_command_count(page));
        core::for_each_page_command(page, [&](const core::DrawCommand& command) {
            // The callback has no way to stop the walk, so after a failure it skips the remaining
            // commands instead. The result can be dropped because the writer keeps the error,
            // which is tested after the walk and again at the end.
            if (!out.failed()) (void)spill_encode_command(out, command);
        });
        if (out.failed()) break;
    }
    if (out.failed()) return out.error();
    return {};
}

// Reverses spill_encode_document. The first error ends the whole decode, and the pages read up to
// then are not returned.
core::Result<core::Document, SpillError> spill_decode_document(std::span<const std::uint8_t> bytes) {
    SpillReader in(bytes);
    core::Document document;
    QW_TRY_ASSIGN(document.page_size.width, in.length());
    QW_TRY_ASSIGN(document.page_size.height, in.length());
    QW_TRY_ASSIGN(const std::uint32_t pages, in.count(kPageBlockBytes));
    reserve_spill_list(document.pages, pages);
    for (std::uint32_t p = 0; p < pages; ++p) {
        // A command takes at least its tag byte, as SaveState does, so a page claiming 500
        // commands needs at least 500 unread bytes.
        QW_TRY_ASSIGN(const std::uint32_t n, in.count(1));
        core::Page page;
        reserve_spill_list(page.commands, n);
        for (std::uint32_t i = 0; i < n; ++i) {
            QW_TRY_ASSIGN(auto command, spill_decode_node(in));
            // Commands land in page.commands in the order they were written, which is the order
            // for_each_page_command gave them to the encoder.
            page.commands.push_back(std::move(command));
        }
        document.pages.push_back(std::move(page));
    }
    return document;
}

namespace {
// Collects the written bytes in memory. It keeps a reference and not a copy, so the vector must
// outlive the sink. Its write reports no error of its own.
class VectorSink final : public SpillSink {
public:
    explicit VectorSink(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    core::Result<void, SpillError> write(std::span<const std::uint8_t> bytes) override {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return {};
    }

private:
    std::vector<std::uint8_t>& bytes_;
};
}  // namespace

// Encodes a whole document into one vector. The vector is declared before the sink, and the sink
// before the writer, so each outlives the one that refers to it.
core::Result<std::vector<std::uint8_t>, SpillError> encode_spill_bytes(const core::Document& document) {
    std::vector<std::uint8_t> bytes;
    VectorSink sink(bytes);
    SpillWriter out(sink);
    QW_TRY(spill_encode_document(out, document));
    // Must come after the last command and before the bytes are handed out. An error here counts
    // like an encoding error: the caller gets the error and not a partial vector.
    QW_TRY(out.finish());
    return bytes;
}

}  // namespace quirewell::spill
