/*
 * Turns a list of drawing commands into a compact byte stream with a few side lists, and turns it
 * back whole or in part. Packing visits each command once and appends a tag byte and its fields; a
 * command without a byte form moves to the whole list behind a placeholder tag, and shared glyphs
 * and heads go to lists of references. Reading walks the bytes from the start, because records
 * carry no length and only their order tells which whole command or glyph run comes next. So
 * packing, decoding and skipping have to agree on each field and its order.
 */
#include "core/packed_commands.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>

#include "core/meta_key.h"
#include "core/result.h"

namespace quirewell::core {

namespace {

// A BeginTag with nothing but a role, an optional mcid and group_only: the tags of ordinary content.
bool is_plain_tag(const cmd::BeginTag& tag) {
    // These are the fields the byte form has no place for. A new field of BeginTag needs a test
    // here or a place in the bytes, or a tag that sets it would be packed as plain and lose it.
    return !tag.alt && !tag.scope && !tag.table_id && !tag.col_index && !tag.column_span && !tag.row_span &&
           !tag.table_semantics;
}

// Appends to a vector it does not own, which must outlive it. Values carry no type mark or
// padding, so Reader gets them back only by calling the matching methods in the same order.
class Writer {
public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}
    void byte(std::uint8_t b) { out_.push_back(b); }
    void varint(std::uint64_t v) {
        // Seven bits go out at a time, lowest first, and the high bit says that more follow. 300
        // becomes 0xAC 0x02; a value below 128 takes one byte.
        while (v >= 0x80) {
            out_.push_back(std::uint8_t(v | 0x80));
            v >>= 7;
        }
        out_.push_back(std::uint8_t(v));
    }
    void pt(Pt p) {
        const std::int64_t raw = p.raw();
        // Zigzag puts the sign in the lowest bit, so small negative lengths stay short too: raw -3
        // becomes 5 and raw 3 becomes 6. Without it a negative value would fill ten bytes.
        varint((std::uint64_t(raw) << 1) ^ std::uint64_t(raw >> 63));
    }
    void f32(float f) {
        std::uint32_t bits;
        // The bit pattern is copied rather than the number converted, so a colour component comes
        // back exactly as it was. The bytes go out lowest first whatever the machine's byte order.
        std::memcpy(&bits, &f, sizeof bits);
        for (int i = 0; i < 4; ++i) out_.push_back(std::uint8_t(bits >> (8 * i)));
    }
    void text(std::string_view s) {
        // The length counts bytes, not characters, and no terminator is written, so a text may
        // contain zero bytes. An empty text is the single byte 0.
        varint(s.size());
        out_.insert(out_.end(), s.begin(), s.end());
    }
    void color(const Color& c) {
        f32(c.r);
        f32(c.g);
        f32(c.b);
    }
    // A known key as its number (core/meta_key.h), any other as 0 and its text.
    void key(const MetaKey& k) {
        byte(k.code());
        if (!k.code()) text(k.view());
    }

private:
    std::vector<std::uint8_t>& out_;
};

// Reads what Writer wrote; the bytes are our own, written in this process, so they are trusted.
class Reader {
public:
    explicit Reader(const std::vector<std::uint8_t>& in) : in_(in) {}
    // Meaningful only between commands, where the next byte is a tag.
    bool done() const { return at_ >= in_.size(); }
    std::uint8_t byte() { return in_[at_++]; }
    std::uint64_t varint() {
        std::uint64_t v = 0;
        for (int shift = 0;; shift += 7) {
            const std::uint8_t b = in_[at_++];
            // Each byte adds its seven bits above those already read: 0xAC 0x02 gives 44 + (2 <<
            // 7) = 300.
            v |= std::uint64_t(b & 0x7F) << shift;
            if ((b & 0x80) == 0) return v;
        }
    }
    Pt pt() {
        const std::uint64_t z = varint();
        // Undoes the zigzag without a branch: ~(z & 1) + 1 is all ones for an odd z and zero for
        // an even one. For z = 5 that is 2 with every bit flipped, or -3.
        return Pt::from_raw(std::int64_t((z >> 1) ^ (~(z & 1) + 1)));
    }
    float f32() {
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits |= std::uint32_t(in_[at_++]) << (8 * i);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    std::string text() {
        const auto n = std::size_t(varint());
        std::string s(reinterpret_cast<const char*>(in_.data() + at_), n);
        at_ += n;
        return s;
    }
    Color color() {
        Color c;
        c.r = f32();
        c.g = f32();
        c.b = f32();
        return c;
    }
    MetaKey key() {
        const std::uint8_t code = byte();
        if (code == 0) return MetaKey(text());
        return MetaKey::from_code(code);
    }
    // A text or key read in place, valid while the bytes are.
    std::string_view text_view() {
        const auto n = std::size_t(varint());
        const std::string_view s(reinterpret_cast<const char*>(in_.data() + at_), n);
        at_ += n;
        return s;
    }
    std::string_view key_view() {
        const std::uint8_t code = byte();
        if (code == 0) return text_view();
        return MetaKey::from_code(code).view();
    }
    // Position and seek let a caller look at a marker's key and then go back, so that the decoding
    // or skipping code can read the record from its beginning.
    std::size_t position() const { return at_; }
    void seek(std::size_t at) { at_ = at; }

private:
    const std::vector<std::uint8_t>& in_;
    std::size_t at_ = 0;
};

template <typename C, std::size_t I = 0>
constexpr std::uint8_t tag_of() {
    // Walks the variant's alternatives at compile time until one is C and gives its index, the
    // same number that index() returns for a command holding a C. A type that is not an
    // alternative runs past the end and does not compile.
    if constexpr (std::is_same_v<std::variant_alternative_t<I, DrawCommandVariant>, C>) {
        return std::uint8_t(I);
    } else {
        return tag_of<C, I + 1>();
    }
}

// The records written as bytes, at the sizes pack and unpack know: a field added to one of them must be added to
// both, or a packed page would lose it.
static_assert(sizeof(cmd::DrawString) == 72 && sizeof(cmd::Meta) == 88 && sizeof(cmd::BeginTag) == 88 &&
              sizeof(cmd::PageFact) == 72 && sizeof(PagePresentation) == 16 &&
              sizeof(cmd::Translate) == 16 && sizeof(cmd::SetFillColor) == 12 && sizeof(cmd::SetLineWidth) == 8 &&
              sizeof(cmd::SetFontName) == 32 && sizeof(cmd::SetFontSize) == 8 && sizeof(cmd::ClipRect) == 32 &&
              sizeof(cmd::DrawRect) == 32 && sizeof(cmd::MoveTo) == 16 && sizeof(cmd::CurveTo) == 48);

// A fact's fields after its alternative's index.
void pack_fact(Writer& w, const cmd::PageFact& page_fact) {
    std::visit(
        [&](const auto& f) {
            using F = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<F, fact::PageSize>) {
                w.pt(f.width), w.pt(f.height);
            } else if constexpr (std::is_same_v<F, fact::Presentation>) {
                const PagePresentation& p = f.presentation;
                w.pt(p.bleed), w.byte(p.orientation);
                // Both marks share one byte: crop marks are bit 1 and cross marks bit 2, so a page
                // with both writes 3.
                w.byte(std::uint8_t((p.crop_marks ? 1 : 0) | (p.cross_marks ? 2 : 0)));
            } else if constexpr (std::is_same_v<F, fact::Bbox>) {
                w.pt(f.box.x), w.pt(f.box.y), w.pt(f.box.width), w.pt(f.box.height);
            } else if constexpr (std::is_same_v<F, fact::HtmlPageArea>) {
                w.pt(f.area.x), w.pt(f.area.y), w.pt(f.area.width), w.pt(f.area.height);
            } else if constexpr (std::is_same_v<F, fact::ScrollableTop> || std::is_same_v<F, fact::ScrollableBottom>) {
                w.pt(f.y);
            } else if constexpr (std::is_same_v<F, fact::ScrollableRight>) {
                w.pt(f.x);
            } else if constexpr (std::is_same_v<F, fact::RunningElement>) {
                w.text(f.name), w.text(f.form);
            } else {
                // Stops the build when a new kind of fact reaches this last branch, instead of
                // letting it be written as a named string.
                static_assert(std::is_same_v<F, fact::NamedString>);
                w.text(f.name), w.text(f.value);
            }
        },
        page_fact.fact);
}

Rect read_rect(Reader& r) {
    // Separate declarators are initialised from left to right, so the four reads happen in the
    // order in which pack_fact wrote x, y, width and height.
    const Pt x = r.pt(), y = r.pt(), width = r.pt(), height = r.pt();
    return Rect{x, y, width, height};
}

cmd::PageFact unpack_fact(Reader& r) {
    // The case numbers are positions in the variant of cmd::PageFact, which pack_all writes as the
    // fact's index. Reordering the alternatives means renumbering these cases, since the assertion
    // below checks only how many there are.
    switch (r.byte()) {
        case 0: {
            const Pt width = r.pt();
            return {fact::PageSize{width, r.pt()}};
        }
        case 1: {
            PagePresentation p;
            p.bleed = r.pt();
            p.orientation = r.byte();
            const std::uint8_t marks = r.byte();
            p.crop_marks = (marks & 1) != 0;
            p.cross_marks = (marks & 2) != 0;
            return {fact::Presentation{p}};
        }
        case 2: return {fact::Bbox{read_rect(r)}};
        case 3: return {fact::HtmlPageArea{read_rect(r)}};
        case 4: return {fact::ScrollableTop{r.pt()}};
        case 5: return {fact::ScrollableRight{r.pt()}};
        case 6: return {fact::ScrollableBottom{r.pt()}};
        case 7: {
            std::string name = r.text();
            return {fact::RunningElement{std::move(name), r.text()}};
        }
        default: {
            std::string name = r.text();
            return {fact::NamedString{std::move(name), r.text()}};
        }
    }
}
static_assert(std::variant_size_v<decltype(cmd::PageFact::fact)> == 9, "pack_fact and unpack_fact know nine facts");

// The tag of a command kept whole: no alternative has this index.
constexpr std::uint8_t kWhole = 0xFF;
// The tag of a marker with a shared head: the key, the head's number in the packed list's heads (kept by reference,
// as the glyphs are), then the rest of the text. Unpacked markers share the very heads that were packed, so the
// thousands of sibling paths under one deep parent cost their last steps, and a page deep inside nested elements
// costs a reference per ancestor's path rather than a copy of every path on every page.
constexpr std::uint8_t kMetaWithHead = 0xFE;
// Keeps both special tags out of the range of variant indexes: with fewer than 254 alternatives
// the highest index is 252, so 0xFE and 0xFF cannot be mistaken for a command.
static_assert(std::variant_size_v<DrawCommandVariant> < kMetaWithHead);

}  // namespace

// One body serves both list types; it needs only size() and iteration over commands it can change.
// The commands are changed because glyph references and whole commands are moved out of them.
template <typename Commands>
PackedCommands PackedCommands::pack_all(Commands& commands) {
    PackedCommands packed;
    packed.count_ = commands.size();
    std::vector<std::uint8_t>& out = packed.bytes_;
    // Twelve bytes per command is only a starting guess that saves regrowth; a longer stream still
    // grows, and shrink_to_fit gives back what was left over.
    out.reserve(commands.size() * 12);
    Writer w(out);
    // Numbers the heads by the address of the string, not its text, so two equal texts in separate
    // strings get two numbers. The addresses stay distinct during the loop because heads_ holds a
    // reference to each one.
    std::unordered_map<const std::string*, std::size_t> heads;
    for (DrawCommand& command : commands) {
        const auto tag = std::uint8_t(command.index());
        // Cleared by the visitor when the command has no byte form. The move to whole_ waits until
        // the visit is over, since the visitor still works on the command's inside.
        bool written = true;
        std::visit(
            [&](auto& c) {
                using C = std::decay_t<decltype(c)>;
                // These commands have no fields, so the tag alone is the whole record.
                if constexpr (std::is_same_v<C, cmd::SaveState> || std::is_same_v<C, cmd::RestoreState> ||
                              std::is_same_v<C, cmd::ClosePath> || std::is_same_v<C, cmd::Fill> ||
                              std::is_same_v<C, cmd::FillEvenOdd> || std::is_same_v<C, cmd::Stroke> ||
                              std::is_same_v<C, cmd::FillStroke> || std::is_same_v<C, cmd::FillStrokeEvenOdd> ||
                              std::is_same_v<C, cmd::EndTag> || std::is_same_v<C, cmd::EndMarkedContent>) {
                    w.byte(tag);
                } else if constexpr (std::is_same_v<C, cmd::Translate>) {
                    w.byte(tag), w.pt(c.dx), w.pt(c.dy);
                } else if constexpr (std::is_same_v<C, cmd::Meta>) {
                    if (!c.head) {
                        w.byte(tag), w.key(c.key), w.text(c.value);
                        return;
                    }
                    w.byte(kMetaWithHead), w.key(c.key);
                    // The size is taken before the insertion, so a new head gets the next free
                    // number and a known one keeps its own. Markers with heads A, B, A write 0, 1,
                    // 0, and heads_ ends as A, B.
                    const auto [at, added] = heads.try_emplace(c.head.get(), heads.size());
                    w.varint(at->second);
                    // Pushing only on first use keeps each number equal to the head's place in
                    // heads_, which is how decode_bytes finds it.
                    if (added) packed.heads_.push_back(c.head);
                    w.text(c.value);
                } else if constexpr (std::is_same_v<C, cmd::PageFact>) {
                    w.byte(tag), w.byte(std::uint8_t(c.fact.index()));
                    pack_fact(w, c);
                } else if constexpr (std::is_same_v<C, cmd::SetFillColor> || std::is_same_v<C, cmd::SetStrokeColor>) {
                    w.byte(tag), w.color(c.color);
                } else if constexpr (std::is_same_v<C, cmd::SetLineWidth>) {
                    w.byte(tag), w.pt(c.width);
                } else if constexpr (std::is_same_v<C, cmd::SetFontName>) {
                    w.byte(tag), w.text(c.name);
                } else if constexpr (std::is_same_v<C, cmd::SetFontSize>) {
                    w.byte(tag), w.pt(c.size);
                } else if constexpr (std::is_same_v<C, cmd::ClipRect> || std::is_same_v<C, cmd::DrawRect>) {
                    w.byte(tag), w.pt(c.x), w.pt(c.y), w.pt(c.width), w.pt(c.height);
                } else if constexpr (std::is_same_v<C, cmd::MoveTo> || std::is_same_v<C, cmd::LineTo>) {
                    w.byte(tag), w.pt(c.x), w.pt(c.y);
                } else if constexpr (std::is_same_v<C, cmd::CurveTo>) {
                    w.byte(tag), w.pt(c.x1), w.pt(c.y1), w.pt(c.x2), w.pt(c.y2), w.pt(c.x), w.pt(c.y);
                } else if constexpr (std::is_same_v<C, cmd::DrawString>) {
                    w.byte(tag), w.pt(c.x), w.pt(c.y), w.text(c.text);
                    // Bit 4 tells a reader to take the next entry of glyphs_, so it must be
                    // written before the move below empties c.glyphs. A string with kerning and
                    // glyphs but no ligatures writes 5.
                    w.byte(std::uint8_t((c.shaping.kerning ? 1 : 0) | (c.shaping.ligatures ? 2 : 0) |
                                        (c.glyphs ? 4 : 0)));
                    // The shaped glyphs stay one shared buffer: packing keeps the reference, not a copy.
                    if (c.glyphs) packed.glyphs_.push_back(std::move(c.glyphs));
                } else if constexpr (std::is_same_v<C, cmd::BeginTag>) {
                    // Decided before anything is written: a tag byte left behind by a refused
                    // command would put every later read out of step.
                    if (!is_plain_tag(c)) {
                        written = false;
                        return;
                    }
                    w.byte(tag);
                    w.text(c.role.view());
                    // Bit 1 announces the mcid varint that follows. An mcid of 0 is still written,
                    // because the flag records presence and not value.
                    w.byte(std::uint8_t((c.mcid ? 1 : 0) | (c.group_only ? 2 : 0)));
                    if (c.mcid) w.varint(*c.mcid);
                } else {
                    written = false;
                }
            },
            command.variant());
        if (!written) {
            // The placeholder holds the command's place in the order. Readers take the next entry
            // of whole_ at each one, so exactly one must be written per command moved there.
            w.byte(kWhole);
            packed.whole_.push_back(std::move(command));
        }
    }
    out.shrink_to_fit();
    packed.whole_.shrink_to_fit();
    packed.glyphs_.shrink_to_fit();
    packed.heads_.shrink_to_fit();
    return packed;
}

PackedCommands PackedCommands::pack(CommandList& commands) { return pack_all(commands); }

PackedCommands PackedCommands::pack(CommandStore& commands) { return pack_all(commands); }

namespace {

// Decodes into `out` the command written as bytes whose tag `tag` was just read (kWhole excluded); `run` is the
// number of glyph runs taken so far.
void decode_bytes(Reader& r, std::uint8_t tag, std::size_t& run, const std::vector<SharedShapedGlyphs>& runs,
                  const std::vector<std::shared_ptr<const std::string>>& heads, CommandList& out) {
    // Handled ahead of the switch because this tag is no variant index; it yields an ordinary Meta
    // whose head is the shared string itself.
    if (tag == kMetaWithHead) {
        MetaKey key = r.key();
        const auto number = std::size_t(r.varint());
        QW_CHECK(number < heads.size());
        // Braces evaluate their items from left to right, so the text is read here after the key
        // and the number, as it was written.
        out.emplace_back(cmd::Meta{std::move(key), r.text(), heads[number]});
        return;
    }
    switch (tag) {
        case tag_of<cmd::SaveState>(): out.emplace_back(cmd::SaveState{}); break;
        case tag_of<cmd::RestoreState>(): out.emplace_back(cmd::RestoreState{}); break;
        case tag_of<cmd::ClosePath>(): out.emplace_back(cmd::ClosePath{}); break;
        case tag_of<cmd::Fill>(): out.emplace_back(cmd::Fill{}); break;
        case tag_of<cmd::FillEvenOdd>(): out.emplace_back(cmd::FillEvenOdd{}); break;
        case tag_of<cmd::Stroke>(): out.emplace_back(cmd::Stroke{}); break;
        case tag_of<cmd::FillStroke>(): out.emplace_back(cmd::FillStroke{}); break;
        case tag_of<cmd::FillStrokeEvenOdd>(): out.emplace_back(cmd::FillStrokeEvenOdd{}); break;
        case tag_of<cmd::EndTag>(): out.emplace_back(cmd::EndTag{}); break;
        case tag_of<cmd::EndMarkedContent>(): out.emplace_back(cmd::EndMarkedContent{}); break;
        case tag_of<cmd::Translate>(): {
            const Pt dx = r.pt();
            out.emplace_back(cmd::Translate{dx, r.pt()});
            break;
        }
        case tag_of<cmd::Meta>(): {
            MetaKey key = r.key();
            out.emplace_back(cmd::Meta{std::move(key), r.text()});
            break;
        }
        case tag_of<cmd::PageFact>(): out.emplace_back(unpack_fact(r)); break;
        case tag_of<cmd::SetFillColor>(): out.emplace_back(cmd::SetFillColor{r.color()}); break;
        case tag_of<cmd::SetStrokeColor>(): out.emplace_back(cmd::SetStrokeColor{r.color()}); break;
        case tag_of<cmd::SetLineWidth>(): out.emplace_back(cmd::SetLineWidth{r.pt()}); break;
        case tag_of<cmd::SetFontName>(): out.emplace_back(cmd::SetFontName{r.text()}); break;
        case tag_of<cmd::SetFontSize>(): out.emplace_back(cmd::SetFontSize{r.pt()}); break;
        case tag_of<cmd::ClipRect>():
        case tag_of<cmd::DrawRect>(): {
            const Pt x = r.pt(), y = r.pt(), width = r.pt(), height = r.pt();
            // The two rectangle commands have the same four fields and differ only in the tag, so
            // one read serves both.
            if (tag == tag_of<cmd::ClipRect>()) {
                out.emplace_back(cmd::ClipRect{x, y, width, height});
            } else {
                out.emplace_back(cmd::DrawRect{x, y, width, height});
            }
            break;
        }
        case tag_of<cmd::MoveTo>():
        case tag_of<cmd::LineTo>(): {
            const Pt x = r.pt(), y = r.pt();
            if (tag == tag_of<cmd::MoveTo>()) {
                out.emplace_back(cmd::MoveTo{x, y});
            } else {
                out.emplace_back(cmd::LineTo{x, y});
            }
            break;
        }
        case tag_of<cmd::CurveTo>(): {
            const Pt x1 = r.pt(), y1 = r.pt(), x2 = r.pt(), y2 = r.pt(), x = r.pt(), y = r.pt();
            out.emplace_back(cmd::CurveTo{x1, y1, x2, y2, x, y});
            break;
        }
        case tag_of<cmd::DrawString>(): {
            const Pt x = r.pt(), y = r.pt();
            std::string text = r.text();
            const std::uint8_t shaping = r.byte();
            const TextShaping switches{(shaping & 1) != 0, (shaping & 2) != 0};
            // Only strings with bit 4 set advance `run`. Strings with glyphs, without, and with
            // glyphs take runs[0], null and runs[1].
            SharedShapedGlyphs glyphs = (shaping & 4) != 0 ? runs[run++] : nullptr;
            out.emplace_back(cmd::DrawString{x, y, std::move(text), switches, std::move(glyphs)});
            break;
        }
        case tag_of<cmd::BeginTag>(): {
            cmd::BeginTag tag_command;
            tag_command.role = tag_role_text(r.text_view());
            const std::uint8_t flags = r.byte();
            if (flags & 1) tag_command.mcid = std::uint32_t(r.varint());
            tag_command.group_only = (flags & 2) != 0;
            out.emplace_back(std::move(tag_command));
            break;
        }
        // Leaves `out` as it was, which is why the callers that lend a single command test for an
        // empty list first.
        default: break;  // not written by pack
    }
}

}  // namespace

template <typename Decoded, typename Whole>
void PackedCommands::decode(Decoded&& decoded, Whole&& whole_command) const {
    CommandList out;  // holds the one command being decoded
    Reader r(bytes_);
    std::size_t whole = 0;
    std::size_t run = 0;  // the next of glyphs_
    while (!r.done()) {
        const std::uint8_t tag = r.byte();
        if (tag == kWhole) {
            // Lent straight from the packed list as const, so packed commands can be read any
            // number of times.
            whole_command(whole_[whole++]);
            continue;
        }
        decode_bytes(r, tag, run, glyphs_, heads_, out);
        if (!out.empty()) decoded(out.back());
        // Emptied after every command, because the callee may have moved from it and the next
        // back() has to be the next command.
        out.clear();
    }
}

CommandList PackedCommands::unpack() const {
    CommandList out;
    out.reserve(count_);
    // A decoded command is a temporary and can be moved into the result, while a whole one still
    // belongs to this object and has to be copied.
    decode([&](DrawCommand& command) { out.push_back(std::move(command)); },
           [&](const DrawCommand& command) { out.push_back(command); });
    return out;
}

void PackedCommands::for_each(const std::function<void(const DrawCommand&)>& visit) const {
    decode([&](DrawCommand& command) { visit(command); }, [&](const DrawCommand& command) { visit(command); });
}

namespace {

// Steps over the fields of a command written as bytes (its tag read already). The counterpart of decode's
// cases: each field is read as decode reads it, nothing is made. Returns the glyph runs it passed (0 or 1).
std::size_t skip_fields(Reader& r, std::uint8_t tag) {
    std::size_t lengths = 0;  // the lengths and varints of fixed fields that follow the tag
    switch (tag) {
        case tag_of<cmd::Meta>(): {
            (void)r.key_view();
            (void)r.text_view();
            return 0;
        }
        case kMetaWithHead: {
            (void)r.key_view();
            (void)r.varint();
            (void)r.text_view();
            return 0;
        }
        // The fields depend on the alternative's index, which unpack_fact reads first, so the fact
        // is decoded in full and dropped.
        case tag_of<cmd::PageFact>(): {
            (void)unpack_fact(r);
            return 0;
        }
        case tag_of<cmd::SetFillColor>():
        case tag_of<cmd::SetStrokeColor>(): {
            (void)r.color();
            return 0;
        }
        case tag_of<cmd::SetFontName>(): {
            (void)r.text_view();
            return 0;
        }
        case tag_of<cmd::DrawString>(): {
            (void)r.pt();
            (void)r.pt();
            (void)r.text_view();
            // The caller adds this to its count of runs. If a skipped string with glyphs were not
            // counted, the next decoded string would get that string's glyphs.
            return (r.byte() & 4) != 0 ? 1 : 0;
        }
        case tag_of<cmd::BeginTag>(): {
            (void)r.text_view();
            if (r.byte() & 1) (void)r.varint();
            return 0;
        }
        case tag_of<cmd::SetLineWidth>():
        case tag_of<cmd::SetFontSize>(): lengths = 1; break;
        case tag_of<cmd::Translate>():
        case tag_of<cmd::MoveTo>():
        case tag_of<cmd::LineTo>(): lengths = 2; break;
        case tag_of<cmd::ClipRect>():
        case tag_of<cmd::DrawRect>(): lengths = 4; break;
        case tag_of<cmd::CurveTo>(): lengths = 6; break;
        default: break;  // the tags without fields
    }
    // Lengths are written as varints, so they can be passed without undoing the zigzag. CurveTo
    // passes six and a command without fields none.
    for (std::size_t i = 0; i < lengths; ++i) (void)r.varint();
    return 0;
}

}  // namespace

void PackedCommands::for_each_wanted(const std::function<bool(std::size_t index, std::string_view key)>& wanted,
                                     const std::function<void(std::size_t place, const DrawCommand&)>& visit) const {
    CommandList out;  // holds the one command being decoded
    Reader r(bytes_);
    std::size_t whole = 0;
    std::size_t run = 0;  // the next of glyphs_
    // The place counts every command, whole or refused ones included, so it is the index the
    // command had in the packed list.
    for (std::size_t place = 0; !r.done(); ++place) {
        const std::size_t at = r.position();
        const std::uint8_t tag = r.byte();
        if (tag == kWhole) {
            // The index moves on before `wanted` is asked, so a refused whole command is still
            // used up and the next placeholder finds its own.
            const DrawCommand& command = whole_[whole++];
            if (wanted(command.index(), command.is<cmd::Meta>() ? std::string_view(command.get_if<cmd::Meta>()->key)
                                                                 : std::string_view{})) {
                visit(place, command);
            }
            continue;
        }
        const bool meta = tag == tag_of<cmd::Meta>() || tag == kMetaWithHead;
        std::string_view key;
        if (meta) {
            key = r.key_view();
            // Goes back to just after the tag, since both skip_fields and decode_bytes expect to
            // read the key themselves.
            r.seek(at + 1);
        }
        // Both marker forms are reported under Meta's variant index, so `wanted` need not know
        // that a marker with a shared head has a tag of its own.
        if (!wanted(meta ? tag_of<cmd::Meta>() : tag, key)) {
            run += skip_fields(r, tag);
            continue;
        }
        out.clear();
        decode_bytes(r, tag, run, glyphs_, heads_, out);
        if (!out.empty()) visit(place, out.back());
    }
}

CommandList PackedCommands::unpack_keeping_markers(const std::function<bool(std::string_view key)>& keep_marker) const {
    CommandList out;
    // Room for every command is an upper bound; refused markers leave part of it unused.
    out.reserve(count_);
    Reader r(bytes_);
    std::size_t whole = 0;
    std::size_t run = 0;  // the next of glyphs_
    while (!r.done()) {
        const std::size_t at = r.position();
        const std::uint8_t tag = r.byte();
        if (tag == kWhole) {
            const DrawCommand& command = whole_[whole++];
            const auto* meta = command.get_if<cmd::Meta>();
            // A command that is not a marker is kept without asking `keep_marker`.
            if (meta == nullptr || keep_marker(std::string_view(meta->key))) out.push_back(command);
            continue;
        }
        if (tag == tag_of<cmd::Meta>() || tag == kMetaWithHead) {
            const std::string_view key = r.key_view();
            r.seek(at + 1);
            if (!keep_marker(key)) {
                // Moves past the rest of the refused marker. Markers carry no glyphs, so this adds
                // 0 and the run count stays in step.
                run += skip_fields(r, tag);
                continue;
            }
        }
        // Appends directly to the result, and takes a string's glyph run from the same count, so
        // the order of the packed list is kept.
        decode_bytes(r, tag, run, glyphs_, heads_, out);
    }
    return out;
}

}  // namespace quirewell::core
