// The parts of command records that several records share: options, rectangles, glyph lists, a string's shaping,
// a drawn image's registered bytes, form bodies, shared form bodies and marker heads, and page facts.

#include "spill/spill_parts.h"

#include <string>
#include <type_traits>
#include <utility>

#include "spill/spill_records.h"

namespace quirewell::spill {
namespace {

namespace cmd = core::cmd;
namespace fact = core::fact;

// Bytes of one glyph in write_shaping: a 4-byte cluster, four 4-byte advances and offsets, and a
// 2-byte glyph id, so 4 + 16 + 2 = 22. It must follow any change to that record, because
// read_shaping uses it to check the glyph count against the bytes left.
constexpr std::size_t kShapedGlyphBytes = 22;

// Packs the two switches into one byte: both on gives 1 | 2 = 3, ligatures alone gives 2.
std::uint8_t shaping_bits(core::TextShaping shaping) {
    return std::uint8_t((shaping.kerning ? 1 : 0) | (shaping.ligatures ? 2 : 0));
}

// Looks at the two low bits only, so a byte of 7 reads the same as 3. The braces fill the struct
// by position, so kerning must stay its first member and ligatures its second.
core::TextShaping shaping_from_bits(std::uint8_t bits) { return core::TextShaping{(bits & 1) != 0, (bits & 2) != 0}; }

}  // namespace

// The flag keeps an absent value apart from a present 0: absent writes the flag alone, while 0
// writes the flag and four bytes.
void write_option_u32(SpillWriter& out, const std::optional<std::uint32_t>& value) {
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

// The fields are filled in the writer's order, since nothing in the bytes names them; swapping two
// reads would still decode, but with wrong geometry.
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
    // A pair takes two lengths of 8 bytes, so 16 is the exact element size: a count of 3 needs 48
    // more bytes.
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

// The string's switches are written even without glyphs; the run carries its own set, which is
// stored separately and not assumed to be equal.
void write_shaping(SpillWriter& out, core::TextShaping shaping, const core::SharedShapedGlyphs& glyphs) {
    out.u8(shaping_bits(shaping));
    out.flag(glyphs != nullptr);
    if (!glyphs) return;
    // The address is widened to 64 bits so that the field has one size whatever the pointer width;
    // the reader casts it back the same way.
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

// Sets `shaping` first, then builds the run in a local object and hands it to `glyphs` only when
// every glyph was read. With no run in the file, or after a failure, `glyphs` keeps what the
// caller passed in, so a caller that wants null for an absent run must pass null.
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
        // The signed fields were written as i32 and are read as their raw 32 bits; the casts below
        // restore the sign, so 0xFFFFFFFF becomes -1 again.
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

// Stores an asset's bytes once per writer and refers to it by number afterwards. Assets are
// recognised by address, not by content: two equal images in separate objects are both written
// out, and the addresses must stay valid while the file is being written.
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
    // The number is the index size before the insertion, so new images get 0, 1, 2 and so on,
    // matching their positions in the reader's `images`.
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

// Rebuilds the sharing as well as the content: a repeated image returns the same handle that its
// first occurrence produced.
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
    // Checked before the cast; the bound relies on Other being the format with the highest value.
    if (format > static_cast<std::uint8_t>(core::ImageFormat::Other)) {
        return spill_unknown_tag("spill image format", format);
    }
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
        // The result of each encode call is dropped; the loop consults the writer instead and
        // stops once it has failed.
        if (out.failed()) return;
        (void)spill_encode_command(out, command);
    }
}

// Counts nesting in the reader: `form_depth` rises for the commands of this body and falls again
// on both ways out, so sibling bodies start at the same depth. A body met when the depth already
// equals the limit is refused before its count is read.
core::Result<core::CommandList, SpillError> read_body(SpillReader& in) {
    if (in.form_depth >= kMaxSpillFormDepth) {
        return SpillError::invalid_data("spill forms nest deeper than " + std::to_string(kMaxSpillFormDepth));
    }
    // A command takes at least one byte, hence the 1. A failure here returns before the depth is
    // raised, so nothing has to be undone.
    QW_TRY_ASSIGN(const std::uint32_t n, in.count(1));
    core::CommandList commands;
    reserve_spill_list(commands, n);
    ++in.form_depth;
    for (std::uint32_t i = 0; i < n; ++i) {
        // Written out instead of using QW_TRY_ASSIGN, which would return without lowering the
        // depth.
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

// Requires `shared_commands` to be set, since it is dereferenced. The depth check comes before
// anything of the form is written. The id and size belong to the form and are written each time;
// only the body is shared, recognised by its address.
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
    // Numbered after the body is written, because a body may itself hold new shared bodies. If A
    // contains B, B takes 0 and A takes 1; read_shared_form appends B while still inside read_body
    // for A, so its list has the same order. Numbering A first would make later references swap
    // the two.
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

// Requires `head` to be set. Heads are plain text and cannot nest, so the number can be given
// right after the text, without the ordering concern of form bodies.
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
    // The tag is the position in the variant, so reordering the alternatives of the fact changes
    // the layout and must be matched by the cases of read_page_fact.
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
                // Top and bottom share this branch because both hold one `y`; their tags, 4 and 6,
                // already tell them apart.
                out.length(f.y);
            } else if constexpr (std::is_same_v<F, fact::ScrollableRight>) {
                out.length(f.x);
            } else if constexpr (std::is_same_v<F, fact::RunningElement>) {
                out.string(f.name);
                out.string(f.form);
            } else {
                // A new alternative lands here and fails to compile until it gets a branch of its
                // own.
                static_assert(std::is_same_v<F, fact::NamedString>);
                out.string(f.name);
                out.string(f.value);
            }
        },
        page_fact.fact);
}

// The fact is set only after all fields of the chosen kind were read; a tag from 9 up is an error.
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

}  // namespace quirewell::spill
