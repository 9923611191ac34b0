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

#include "spill/spill_records.h"

namespace quirewell::spill {
namespace {

namespace cmd = core::cmd;
namespace fact = core::fact;

constexpr std::uint8_t kLastCommandTag = 56;
constexpr std::size_t kShapedGlyphBytes = 22;
constexpr std::size_t kMaskLayerBytes = 6;
constexpr std::size_t kPageBlockBytes = 4;

// The DrawMaskedForm layer codes as stored.
constexpr std::uint8_t kCompositeWire[] = {0, 1, 4, 2, 3};  // by MaskComposite: Add, Subtract, DestinationOut, ...
constexpr core::MaskComposite kCompositeFromWire[] = {core::MaskComposite::Add, core::MaskComposite::Subtract,
                                                      core::MaskComposite::Intersect, core::MaskComposite::Exclude,
                                                      core::MaskComposite::DestinationOut};

template <typename T>
void write_option_u32(SpillWriter& out, const std::optional<T>& value) {
    out.flag(value.has_value());
    if (value) out.u32(*value);
}

void write_option_string(SpillWriter& out, const core::OptionalBox<std::string>& value) {
    out.flag(value.has_value());
    if (value) out.string(*value);
}

core::Result<std::optional<std::uint32_t>, SpillError> read_option_u32(SpillReader& in) {
    QW_TRY_ASSIGN(const bool present, in.flag());
    if (!present) return std::optional<std::uint32_t>();
    QW_TRY_ASSIGN(const std::uint32_t v, in.u32());
    return std::optional<std::uint32_t>(v);
}

core::Result<std::optional<std::string>, SpillError> read_option_string(SpillReader& in) {
    QW_TRY_ASSIGN(const bool present, in.flag());
    if (!present) return std::optional<std::string>();
    QW_TRY_ASSIGN(auto v, in.string());
    return std::optional<std::string>(std::move(v));
}

void write_rect(SpillWriter& out, core::Pt x, core::Pt y, core::Pt width, core::Pt height) {
    out.length(x);
    out.length(y);
    out.length(width);
    out.length(height);
}

core::Result<core::Rect, SpillError> read_rect(SpillReader& in) {
    core::Rect r;
    QW_TRY_ASSIGN(r.x, in.length());
    QW_TRY_ASSIGN(r.y, in.length());
    QW_TRY_ASSIGN(r.width, in.length());
    QW_TRY_ASSIGN(r.height, in.length());
    return r;
}

void write_pairs(SpillWriter& out, const std::vector<std::pair<core::Pt, core::Pt>>& pairs) {
    out.count(pairs.size());
    for (const auto& [a, b] : pairs) {
        out.length(a);
        out.length(b);
    }
}

core::Result<std::vector<std::pair<core::Pt, core::Pt>>, SpillError> read_pairs(SpillReader& in) {
    QW_TRY_ASSIGN(const std::uint32_t n, in.count(16));
    std::vector<std::pair<core::Pt, core::Pt>> pairs;
    reserve_spill_list(pairs, n);
    for (std::uint32_t i = 0; i < n; ++i) {
        QW_TRY_ASSIGN(const core::Pt a, in.length());
        QW_TRY_ASSIGN(const core::Pt b, in.length());
        pairs.emplace_back(a, b);
    }
    return pairs;
}

void write_glyph_ids(SpillWriter& out, const std::vector<std::uint16_t>& ids) {
    out.count(ids.size());
    for (std::uint16_t id : ids) out.u16(id);
}

core::Result<std::vector<std::uint16_t>, SpillError> read_glyph_ids(SpillReader& in) {
    QW_TRY_ASSIGN(const std::uint32_t n, in.count(2));
    std::vector<std::uint16_t> ids;
    reserve_spill_list(ids, n);
    for (std::uint32_t i = 0; i < n; ++i) {
        QW_TRY_ASSIGN(const std::uint16_t id, in.u16());
        ids.push_back(id);
    }
    return ids;
}

std::uint8_t shaping_bits(core::TextShaping shaping) {
    return std::uint8_t((shaping.kerning ? 1 : 0) | (shaping.ligatures ? 2 : 0));
}

core::TextShaping shaping_from_bits(std::uint8_t bits) { return core::TextShaping{(bits & 1) != 0, (bits & 2) != 0}; }

// A string's shaping switches and the glyphs layout shaped it to. The font is an identity within this process
// (its program's address, compared and never read through), so it is stored as a number.
void write_shaping(SpillWriter& out, core::TextShaping shaping, const core::SharedShapedGlyphs& glyphs) {
    out.u8(shaping_bits(shaping));
    out.flag(glyphs != nullptr);
    if (!glyphs) return;
    out.u64(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(glyphs->font)));
    out.u8(shaping_bits(glyphs->shaping));
    out.u16(glyphs->units_per_em);
    out.count(glyphs->glyphs.size());
    for (const core::ShapedGlyph& g : glyphs->glyphs) {
        out.u32(g.cluster);
        out.i32(g.x_advance);
        out.i32(g.y_advance);
        out.i32(g.x_offset);
        out.i32(g.y_offset);
        out.u16(g.glyph_id);
    }
}

core::Result<void, SpillError> read_shaping(SpillReader& in, core::TextShaping& shaping,
                                            core::SharedShapedGlyphs& glyphs) {
    QW_TRY_ASSIGN(const std::uint8_t bits, in.u8());
    shaping = shaping_from_bits(bits);
    QW_TRY_ASSIGN(const bool present, in.flag());
    if (!present) return {};
    auto run = std::make_shared<core::ShapedGlyphs>();
    QW_TRY_ASSIGN(const std::uint64_t font, in.u64());
    run->font = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(font));
    QW_TRY_ASSIGN(const std::uint8_t run_bits, in.u8());
    run->shaping = shaping_from_bits(run_bits);
    QW_TRY_ASSIGN(run->units_per_em, in.u16());
    QW_TRY_ASSIGN(const std::uint32_t n, in.count(kShapedGlyphBytes));
    reserve_spill_list(run->glyphs, n);
    for (std::uint32_t i = 0; i < n; ++i) {
        core::ShapedGlyph g;
        QW_TRY_ASSIGN(g.cluster, in.u32());
        QW_TRY_ASSIGN(const std::uint32_t xa, in.u32());
        QW_TRY_ASSIGN(const std::uint32_t ya, in.u32());
        QW_TRY_ASSIGN(const std::uint32_t xo, in.u32());
        QW_TRY_ASSIGN(const std::uint32_t yo, in.u32());
        g.x_advance = static_cast<std::int32_t>(xa);
        g.y_advance = static_cast<std::int32_t>(ya);
        g.x_offset = static_cast<std::int32_t>(xo);
        g.y_offset = static_cast<std::int32_t>(yo);
        QW_TRY_ASSIGN(g.glyph_id, in.u16());
        run->glyphs.push_back(g);
    }
    glyphs = std::move(run);
    return {};
}

// The registered image of a DrawImage: 0 none; 1 an image new to this file (id, media type, format, pixel size,
// bytes); 2 and the number of an image written before in this file.
void write_image(SpillWriter& out, const core::ImageHandle& image) {
    if (!image) {
        out.u8(0);
        return;
    }
    const auto known = out.image_index.find(image.get());
    if (known != out.image_index.end()) {
        out.u8(2);
        out.u32(known->second);
        return;
    }
    const auto number = static_cast<std::uint32_t>(out.image_index.size());
    out.image_index.emplace(image.get(), number);
    out.u8(1);
    out.string(image->id);
    out.string(image->media_type);
    out.u8(static_cast<std::uint8_t>(image->format));
    out.u32(image->pixel_width);
    out.u32(image->pixel_height);
    out.count(image->bytes->size());
    out.bytes(image->data());
}

core::Result<core::ImageHandle, SpillError> read_image(SpillReader& in) {
    QW_TRY_ASSIGN(const std::uint8_t tag, in.u8());
    if (tag == 0) return core::ImageHandle();
    if (tag == 2) {
        QW_TRY_ASSIGN(const std::uint32_t number, in.u32());
        if (number >= in.images.size()) {
            return SpillError::invalid_data("unknown spill image reference " + std::to_string(number));
        }
        return in.images[number];
    }
    if (tag != 1) return spill_unknown_tag("spill image", tag);
    core::ImageAsset asset;
    QW_TRY_ASSIGN(asset.id, in.string());
    QW_TRY_ASSIGN(asset.media_type, in.string());
    QW_TRY_ASSIGN(const std::uint8_t format, in.u8());
    if (format > static_cast<std::uint8_t>(core::ImageFormat::Other)) return spill_unknown_tag("spill image format", format);
    asset.format = static_cast<core::ImageFormat>(format);
    QW_TRY_ASSIGN(asset.pixel_width, in.u32());
    QW_TRY_ASSIGN(asset.pixel_height, in.u32());
    QW_TRY_ASSIGN(const std::uint32_t n, in.count(1));
    QW_TRY_ASSIGN(auto data, in.bytes(n));
    asset.bytes = std::make_shared<const core::ImageBytes>(data.begin(), data.end());
    core::ImageHandle handle(std::make_shared<const core::ImageAsset>(std::move(asset)));
    in.images.push_back(handle);
    return handle;
}

void write_body(SpillWriter& out, const core::CommandList& commands) {
    out.count(commands.size());
    for (const core::DrawCommand& command : commands) {
        if (out.failed()) return;
        (void)spill_encode_command(out, command);
    }
}

core::Result<core::CommandList, SpillError> read_body(SpillReader& in) {
    if (in.form_depth >= kMaxSpillFormDepth) {
        return SpillError::invalid_data("spill forms nest deeper than " + std::to_string(kMaxSpillFormDepth));
    }
    QW_TRY_ASSIGN(const std::uint32_t n, in.count(1));
    core::CommandList commands;
    reserve_spill_list(commands, n);
    ++in.form_depth;
    for (std::uint32_t i = 0; i < n; ++i) {
        auto command = spill_decode_node(in);
        if (!command.ok()) {
            --in.form_depth;
            return std::move(command).error();
        }
        commands.push_back(std::move(command).value());
    }
    --in.form_depth;
    return commands;
}

template <typename Form>
void write_form(SpillWriter& out, const Form& form) {
    if (out.form_depth >= kMaxSpillFormDepth) {
        out.fail(SpillError::unspillable("spill forms nest deeper than " + std::to_string(kMaxSpillFormDepth)));
        return;
    }
    out.string(form.resource_id);
    out.length(form.width);
    out.length(form.height);
    ++out.form_depth;
    write_body(out, form.body());
    --out.form_depth;
}

template <typename Form>
core::Result<core::DrawCommand, SpillError> read_form(SpillReader& in) {
    Form form;
    QW_TRY_ASSIGN(form.resource_id, in.string());
    QW_TRY_ASSIGN(form.width, in.length());
    QW_TRY_ASSIGN(form.height, in.length());
    QW_TRY_ASSIGN(form.commands, read_body(in));
    return core::DrawCommand(std::move(form));
}

// A DefineForm with a shared body: its id and size, then 1 and the body (a count and records) when the body is
// new to this file, or 2 and the number of the body written before. Bodies are numbered as they are completed,
// on both sides.
void write_shared_form(SpillWriter& out, const cmd::DefineForm& form) {
    if (out.form_depth >= kMaxSpillFormDepth) {
        out.fail(SpillError::unspillable("spill forms nest deeper than " + std::to_string(kMaxSpillFormDepth)));
        return;
    }
    out.string(form.resource_id);
    out.length(form.width);
    out.length(form.height);
    const auto known = out.shared_body_index.find(form.shared_commands.get());
    if (known != out.shared_body_index.end()) {
        out.u8(2);
        out.u32(known->second);
        return;
    }
    out.u8(1);
    ++out.form_depth;
    write_body(out, *form.shared_commands);
    --out.form_depth;
    const auto number = static_cast<std::uint32_t>(out.shared_body_index.size());
    out.shared_body_index.emplace(form.shared_commands.get(), number);
}

core::Result<core::DrawCommand, SpillError> read_shared_form(SpillReader& in) {
    cmd::DefineForm form;
    QW_TRY_ASSIGN(form.resource_id, in.string());
    QW_TRY_ASSIGN(form.width, in.length());
    QW_TRY_ASSIGN(form.height, in.length());
    QW_TRY_ASSIGN(const std::uint8_t kind, in.u8());
    if (kind == 2) {
        QW_TRY_ASSIGN(const std::uint32_t number, in.u32());
        if (number >= in.shared_bodies.size()) {
            return SpillError::invalid_data("unknown spill shared form body " + std::to_string(number));
        }
        form.shared_commands = in.shared_bodies[number];
        return core::DrawCommand(std::move(form));
    }
    if (kind != 1) return spill_unknown_tag("spill shared form body", kind);
    QW_TRY_ASSIGN(auto body, read_body(in));
    form.shared_commands = std::make_shared<const core::CommandList>(std::move(body));
    in.shared_bodies.push_back(form.shared_commands);
    return core::DrawCommand(std::move(form));
}

// A marker with a shared head: its key, then 1 and the head text when the head is new to this file, or 2 and the
// number of the head written before, then its own value.
void write_shared_meta(SpillWriter& out, const cmd::Meta& meta) {
    out.string(meta.key);
    const auto known = out.shared_head_index.find(meta.head.get());
    if (known != out.shared_head_index.end()) {
        out.u8(2);
        out.u32(known->second);
    } else {
        out.u8(1);
        out.string(*meta.head);
        const auto number = static_cast<std::uint32_t>(out.shared_head_index.size());
        out.shared_head_index.emplace(meta.head.get(), number);
    }
    out.string(meta.value);
}

core::Result<core::DrawCommand, SpillError> read_shared_meta(SpillReader& in) {
    cmd::Meta meta;
    QW_TRY_ASSIGN(meta.key, in.string());
    QW_TRY_ASSIGN(const std::uint8_t kind, in.u8());
    if (kind == 2) {
        QW_TRY_ASSIGN(const std::uint32_t number, in.u32());
        if (number >= in.shared_heads.size()) {
            return SpillError::invalid_data("unknown spill shared marker head " + std::to_string(number));
        }
        meta.head = in.shared_heads[number];
    } else if (kind == 1) {
        QW_TRY_ASSIGN(auto head, in.string());
        meta.head = std::make_shared<const std::string>(std::move(head));
        in.shared_heads.push_back(meta.head);
    } else {
        return spill_unknown_tag("spill shared marker head", kind);
    }
    QW_TRY_ASSIGN(meta.value, in.string());
    return core::DrawCommand(std::move(meta));
}

void write_page_fact(SpillWriter& out, const cmd::PageFact& page_fact) {
    out.u8(static_cast<std::uint8_t>(page_fact.fact.index()));
    std::visit(
        [&](const auto& f) {
            using F = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<F, fact::PageSize>) {
                out.length(f.width);
                out.length(f.height);
            } else if constexpr (std::is_same_v<F, fact::Presentation>) {
                out.length(f.presentation.bleed);
                out.u8(f.presentation.orientation);
                out.flag(f.presentation.crop_marks);
                out.flag(f.presentation.cross_marks);
            } else if constexpr (std::is_same_v<F, fact::Bbox>) {
                write_rect(out, f.box.x, f.box.y, f.box.width, f.box.height);
            } else if constexpr (std::is_same_v<F, fact::HtmlPageArea>) {
                write_rect(out, f.area.x, f.area.y, f.area.width, f.area.height);
            } else if constexpr (std::is_same_v<F, fact::ScrollableTop> || std::is_same_v<F, fact::ScrollableBottom>) {
                out.length(f.y);
            } else if constexpr (std::is_same_v<F, fact::ScrollableRight>) {
                out.length(f.x);
            } else if constexpr (std::is_same_v<F, fact::RunningElement>) {
                out.string(f.name);
                out.string(f.form);
            } else {
                static_assert(std::is_same_v<F, fact::NamedString>);
                out.string(f.name);
                out.string(f.value);
            }
        },
        page_fact.fact);
}

core::Result<core::DrawCommand, SpillError> read_page_fact(SpillReader& in) {
    QW_TRY_ASSIGN(const std::uint8_t tag, in.u8());
    cmd::PageFact page_fact;
    switch (tag) {
        case 0: {
            fact::PageSize f;
            QW_TRY_ASSIGN(f.width, in.length());
            QW_TRY_ASSIGN(f.height, in.length());
            page_fact.fact = f;
            break;
        }
        case 1: {
            fact::Presentation f;
            QW_TRY_ASSIGN(f.presentation.bleed, in.length());
            QW_TRY_ASSIGN(f.presentation.orientation, in.u8());
            QW_TRY_ASSIGN(f.presentation.crop_marks, in.flag());
            QW_TRY_ASSIGN(f.presentation.cross_marks, in.flag());
            page_fact.fact = f;
            break;
        }
        case 2: {
            QW_TRY_ASSIGN(const core::Rect box, read_rect(in));
            page_fact.fact = fact::Bbox{box};
            break;
        }
        case 3: {
            QW_TRY_ASSIGN(const core::Rect area, read_rect(in));
            page_fact.fact = fact::HtmlPageArea{area};
            break;
        }
        case 4: {
            QW_TRY_ASSIGN(const core::Pt y, in.length());
            page_fact.fact = fact::ScrollableTop{y};
            break;
        }
        case 5: {
            QW_TRY_ASSIGN(const core::Pt x, in.length());
            page_fact.fact = fact::ScrollableRight{x};
            break;
        }
        case 6: {
            QW_TRY_ASSIGN(const core::Pt y, in.length());
            page_fact.fact = fact::ScrollableBottom{y};
            break;
        }
        case 7: {
            fact::RunningElement f;
            QW_TRY_ASSIGN(f.name, in.string());
            QW_TRY_ASSIGN(f.form, in.string());
            page_fact.fact = std::move(f);
            break;
        }
        case 8: {
            fact::NamedString f;
            QW_TRY_ASSIGN(f.name, in.string());
            QW_TRY_ASSIGN(f.value, in.string());
            page_fact.fact = std::move(f);
            break;
        }
        default:
            return spill_unknown_tag("spill page fact", tag);
    }
    return core::DrawCommand(std::move(page_fact));
}

// The record of one command after its tag byte.
struct Encoder {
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
        write_shaping(out, c.shaping, c.glyphs);
    }
    void operator()(const cmd::DrawRect& c) {
        out.u8(30);
        write_rect(out, c.x, c.y, c.width, c.height);
    }
    void operator()(const cmd::DrawImage& c) {
        out.u8(c.source_clip ? 50 : 31);
        write_rect(out, c.x, c.y, c.width, c.height);
        out.string(c.resource_id);
        out.flag(c.interpolate);
        if (c.source_clip) {
            write_rect(out, c.source_clip->left, c.source_clip->top, c.source_clip->right, c.source_clip->bottom);
            out.flag(c.source_clip->snap_target_origin_to_css_pixel);
        }
        write_image(out, c.image);
    }
    void operator()(const cmd::BeginTag& c) {
        const bool spans = c.column_span.has_value() || c.row_span.has_value();
        out.u8(c.table_semantics ? 53 : spans ? 52 : 32);
        out.string(c.role);
        write_option_u32(out, c.mcid);
        write_option_string(out, c.alt);
        write_option_string(out, c.scope);
        write_option_u32(out, c.table_id);
        out.flag(c.col_index.has_value());
        if (c.col_index) out.u16(*c.col_index);
        out.flag(c.group_only);
        if (c.table_semantics || spans) {
            write_option_u32(out, c.column_span);
            write_option_u32(out, c.row_span);
        }
        if (c.table_semantics) write_spill_table_semantics(out, *c.table_semantics);
    }
    void operator()(const cmd::EndTag&) { out.u8(33); }
    void operator()(const cmd::DefineForm& c) {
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
        out.u8(static_cast<std::uint8_t>(c.mode));
    }
    void operator()(const cmd::ApplyBackdropFilter& c) {
        out.u8(43);
        write_rect(out, c.x, c.y, c.width, c.height);
        out.length(c.radius);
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
            out.u8(kCompositeWire[static_cast<std::size_t>(layer.composite)]);
        }
    }
    void operator()(const cmd::BeginTagActualText& c) {
        out.u8(51);
        out.string(c.role);
        out.u32(c.mcid);
        out.string(c.actual_text);
    }
    void operator()(const cmd::PageFact& c) {
        out.u8(54);
        write_page_fact(out, c);
    }
};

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

core::Result<core::DrawCommand, SpillError> read_begin_tag(SpillReader& in, std::uint8_t tag) {
    cmd::BeginTag c;
    QW_TRY_ASSIGN(c.role, in.string());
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

template <typename C>
core::Result<core::DrawCommand, SpillError> read_xy(SpillReader& in) {
    C c;
    QW_TRY_ASSIGN(c.x, in.length());
    QW_TRY_ASSIGN(c.y, in.length());
    return core::DrawCommand(c);
}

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
            QW_TRY_ASSIGN(const std::uint32_t n, in.count(kMaskLayerBytes));
            reserve_spill_list(c.layers, n);
            for (std::uint32_t i = 0; i < n; ++i) {
                core::CompiledMaskLayer layer;
                QW_TRY_ASSIGN(layer.resource_id, in.string());
                QW_TRY_ASSIGN(const std::uint8_t mode, in.u8());
                if (mode > 2) return spill_unknown_tag("mask mode", mode);
                QW_TRY_ASSIGN(const std::uint8_t composite, in.u8());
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
        default: return spill_unknown_tag("spill command", tag);
    }
}

}  // namespace

core::Result<void, SpillError> spill_encode_command(SpillWriter& out, const core::DrawCommand& command) {
    std::visit(Encoder{out}, command.variant());
    if (out.failed()) return out.error();
    return {};
}

core::Result<core::DrawCommand, SpillError> spill_decode_node(SpillReader& in) {
    QW_TRY_ASSIGN(const std::uint8_t tag, in.u8());
    if (tag == 0 || tag > kLastCommandTag) return spill_unknown_tag("spill command", tag);
    return decode_fields(in, tag);
}

core::Result<void, SpillError> spill_encode_document(SpillWriter& out, const core::Document& document) {
    out.length(document.page_size.width);
    out.length(document.page_size.height);
    out.count(document.pages.size());
    for (const core::Page& page : document.pages) {
        out.count(core::page_command_count(page));
        core::for_each_page_command(page, [&](const core::DrawCommand& command) {
            if (!out.failed()) (void)spill_encode_command(out, command);
        });
        if (out.failed()) break;
    }
    if (out.failed()) return out.error();
    return {};
}

core::Result<core::Document, SpillError> spill_decode_document(std::span<const std::uint8_t> bytes) {
    SpillReader in(bytes);
    core::Document document;
    QW_TRY_ASSIGN(document.page_size.width, in.length());
    QW_TRY_ASSIGN(document.page_size.height, in.length());
    QW_TRY_ASSIGN(const std::uint32_t pages, in.count(kPageBlockBytes));
    reserve_spill_list(document.pages, pages);
    for (std::uint32_t p = 0; p < pages; ++p) {
        QW_TRY_ASSIGN(const std::uint32_t n, in.count(1));
        core::Page page;
        reserve_spill_list(page.commands, n);
        for (std::uint32_t i = 0; i < n; ++i) {
            QW_TRY_ASSIGN(auto command, spill_decode_node(in));
            page.commands.push_back(std::move(command));
        }
        document.pages.push_back(std::move(page));
    }
    return document;
}

namespace {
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

core::Result<std::vector<std::uint8_t>, SpillError> encode_spill_bytes(const core::Document& document) {
    std::vector<std::uint8_t> bytes;
    VectorSink sink(bytes);
    SpillWriter out(sink);
    QW_TRY(spill_encode_document(out, document));
    QW_TRY(out.finish());
    return bytes;
}

}  // namespace quirewell::spill
