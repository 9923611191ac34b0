// Compiled flow programs: the prototype's bound texts found in its laid-out pages, and a record's texts fitted
// into them (measured, re-aligned within their line and encoded).

#include "engine/compiled_flow_program.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>

#include "core/meta_keys.h"
#include "core/text.h"
#include "flowable/glyph_run.h"
#include "font/glyph_queries.h"
#include "font/measure.h"
#include "pdf/pdf_tokens.h"

namespace quirewell::engine {
namespace {

using core::Pt;
using SharedText = std::shared_ptr<const std::string>;

// A quarter of the range leaves headroom, so small 64-bit steps on a saturated value, such as the
// slack + 1 in align_offset, cannot overflow.
constexpr std::int64_t kMaxMilli = std::numeric_limits<std::int64_t>::max() / 4;

std::int64_t sat(core::Int128 v) {
    if (v > kMaxMilli) return kMaxMilli;
    if (v < -kMaxMilli) return -kMaxMilli;
    return std::int64_t(v);
}

// Takes an optional sign and then decimal digits to the end of the field; spaces, a lone sign and
// out-of-range numbers give nullopt.
std::optional<std::int64_t> parse_i64(std::string_view field) {
    if (field.empty()) return std::nullopt;
    std::size_t at = 0;
    bool negative = false;
    if (field[0] == '+' || field[0] == '-') {
        negative = field[0] == '-';
        at = 1;
    }
    if (at == field.size()) return std::nullopt;
    std::uint64_t value = 0;
    for (; at < field.size(); ++at) {
        const char c = field[at];
        if (c < '0' || c > '9') return std::nullopt;
        // Tested before the multiplication: the largest value let through, 922337203685477580,
        // times ten plus nine still fits 64 unsigned bits.
        if (value > (std::uint64_t(1) << 63) / 10) return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
        // The negative side reaches one further: -9223372036854775808 is accepted, the same number
        // without its sign is not.
        if (value > (std::uint64_t(1) << 63) - (negative ? 0 : 1)) return std::nullopt;
    }
    // Negated while unsigned, because the lowest value has no positive signed counterpart.
    return negative ? std::int64_t(0 - value) : std::int64_t(value);
}

// The width of a text in a family at a size, as layout measures it.
Pt text_width(const font::FontRegistry& registry, const FlowTextSlot& slot, std::string_view text) {
    // Reads the slot's family, size and flags, so these must be set before the first call for a
    // slot.
    if (slot.family_registered)
        return font::measure_registered_text_width(registry, slot.family_index, slot.font_size, text, slot.flags);
    return font::measure_text_width(registry, *slot.family, slot.font_size, text, slot.flags);
}

std::size_t count_scalars(std::string_view text) {
    std::size_t n = 0;
    // Advances at least one byte even when the decoder reports length 0, so the loop always ends.
    for (std::size_t pos = 0; pos < text.size(); pos += std::max<std::size_t>(core::decode_utf8_at(text, pos).length, 1)) ++n;
    return n;
}

// The alignment offset of a line of `line_width` in its constraint, in thousandths.
std::int64_t align_offset(const TextConstraint& c, std::int64_t line_width) {
    // Left and justified lines start at the line start and have no offset.
    if (c.align != 'r' && c.align != 'c') return 0;
    // The recorded occupied width is adjusted by the change of the line width, so whatever else
    // fills the line still counts. With inline size 100000, occupied 60000 and a line going from
    // 40000 to 50000, 70000 is occupied and the slack is 30000: offset 30000 for 'r', 15000 for
    // 'c'.
    const std::int64_t occupied =
        std::max<std::int64_t>(0, sat(core::Int128(line_width) + c.occupied_width.thousandths() - c.line_width.thousandths()));
    const std::int64_t slack = std::max<std::int64_t>(0, sat(core::Int128(c.inline_size.thousandths()) - occupied));
    // Centring rounds an odd slack up: 5 gives 3. An overfull line has slack 0 and starts at the
    // line start.
    return c.align == 'r' ? slack : (slack + 1) / 2;
}

// Returns a pointer into the command, valid only as long as the command list is unchanged, or null
// for commands other than the two text kinds; then the outputs are not written. Kind 1 later
// becomes the override's `transformed` flag.
const std::string* command_text(const core::DrawCommand& command, std::uint8_t& kind, Pt& x, Pt& y,
                                core::TextShaping* shaping = nullptr) {
    if (const auto* s = std::get_if<core::cmd::DrawString>(&command.variant())) {
        kind = 0, x = s->x, y = s->y;
        if (shaping) *shaping = s->shaping;
        return &s->text;
    }
    if (const auto* s = std::get_if<core::cmd::DrawStringTransformed>(&command.variant())) {
        kind = 1, x = s->x, y = s->y;
        if (shaping) *shaping = s->shaping;
        return &s->text;
    }
    return nullptr;
}

bool paints(const core::DrawCommand& c) {
    return c.is<core::cmd::Stroke>() || c.is<core::cmd::Fill>() || c.is<core::cmd::FillEvenOdd>() ||
           c.is<core::cmd::FillStroke>() || c.is<core::cmd::FillStrokeEvenOdd>() || c.is<core::cmd::DrawString>() ||
           c.is<core::cmd::DrawStringTransformed>() || c.is<core::cmd::DrawGlyphRun>();
}

// Whether a saved-state group that paints stands right before (step -1) or right after (step 1) command `at`,
// markers aside: a line's decoration lines, shadows or emphasis marks, which stay where they were drawn when the
// line's text moves or changes width.
bool painted_group_beside(const core::CommandList& commands, std::size_t at, int step) {
    // Signed, so that stepping back past the first command is seen as the end of the list.
    std::ptrdiff_t i = std::ptrdiff_t(at) + step;
    const std::ptrdiff_t n = std::ptrdiff_t(commands.size());
    while (i >= 0 && i < n && commands[i].is<core::cmd::Meta>()) i += step;
    if (i < 0 || i >= n) return false;
    // Walking backwards meets a group at its RestoreState, so opening and closing commands swap
    // roles.
    const bool opens = step > 0 ? commands[i].is<core::cmd::SaveState>() : commands[i].is<core::cmd::RestoreState>();
    if (!opens) return false;
    std::size_t depth = 0;
    for (; i >= 0 && i < n; i += step) {
        const core::DrawCommand& c = commands[i];
        const bool in = step > 0 ? c.is<core::cmd::SaveState>() : c.is<core::cmd::RestoreState>();
        const bool out = step > 0 ? c.is<core::cmd::RestoreState>() : c.is<core::cmd::SaveState>();
        // The first command raises the depth to 1, so the search ends when that same group closes.
        // Backwards over Restore, Fill, Save the Fill gives true; over Restore, Save the depth
        // returns to 0 and gives false. A further group beyond this one is not examined.
        if (in) ++depth;
        else if (out && --depth == 0) return false;
        else if (paints(c)) return true;
    }
    return false;
}

}  // namespace

// Reads nine colon-separated fields: seven lengths in thousandths, a 0 or 1 flag and one alignment
// letter. Anything else gives nullopt, which leaves the text unconstrained.
std::optional<TextConstraint> parse_text_constraint(std::string_view value) {
    std::string_view fields[9];
    std::size_t count = 0;
    std::size_t at = 0;
    while (true) {
        const std::size_t colon = value.find(':', at);
        // Tested before the store, so a tenth field is refused rather than written past the array.
        if (count == 9) return std::nullopt;
        fields[count++] = value.substr(at, colon == std::string_view::npos ? std::string_view::npos : colon - at);
        if (colon == std::string_view::npos) break;
        at = colon + 1;
    }
    if (count != 9) return std::nullopt;
    Pt lengths[7];
    for (int i = 0; i < 7; ++i) {
        const std::optional<std::int64_t> v = parse_i64(fields[i]);
        if (!v) return std::nullopt;
        lengths[i] = core::pt_from_milli(*v);
    }
    if (fields[7] != "0" && fields[7] != "1") return std::nullopt;
    if (fields[8].size() != 1 || std::string_view("cjlr").find(fields[8][0]) == std::string_view::npos)
        return std::nullopt;
    // Purely positional: seven lengths of one type follow each other, so a changed order would
    // compile and silently swap them.
    return TextConstraint{lengths[0], lengths[1], lengths[2], lengths[3], lengths[4],
                          lengths[5], lengths[6], fields[7] == "1", fields[8][0]};
}

namespace {

// A polynomial hash that wraps modulo 2^64, with the highest power on the first byte: "ab" gives
// 97 * base + 98.
std::uint64_t window_hash(std::string_view text) {
    std::uint64_t h = 0;
    for (const char c : text) h = h * 1099511628211ull + static_cast<unsigned char>(c);
    return h;
}

}  // namespace

// Keeps pointers to the index and to its entries, so the index must outlive the finder and stay
// unchanged.
ValueFinder::ValueFinder(const ValueIndex& index) : index_(&index) {
    std::map<std::size_t, Length> by_length;
    for (const auto& entry : index) {
        // Values under four bytes are not searched inside longer texts: a bound "7" is not looked
        // for in "Page 7", though a text that is exactly "7" still matches through the whole-text
        // lookup in find.
        if (entry.first.size() < 4) continue;
        Length& length = by_length[entry.first.size()];
        length.bytes = entry.first.size();
        length.by_hash.emplace(window_hash(entry.first), &entry);
    }
    for (auto& [bytes, length] : by_length) {
        std::uint64_t top = 1;
        // Ends as the base to the power of the length: for four bytes, the weight the first byte
        // has in a hash of that base once a fifth byte is taken in.
        for (std::size_t i = 0; i < bytes; ++i) top *= ValueFinder::kHashBase;
        length.top = top;
        lengths_.push_back(std::move(length));
    }
}

std::vector<ValueOccurrence> ValueFinder::find(std::string_view text) const {
    // A text equal to a value is that value's alone, and shorter values inside it are not looked
    // for.
    if (auto whole = index_->find(text); whole != index_->end())
        return {ValueOccurrence{whole->second, 0, std::uint32_t(text.size())}};
    // Per value met: where it was first found, where its last counted match ends, and how often it was found
    // without overlapping itself.
    struct Seen {
        std::size_t first = 0, end = 0, count = 0;
    };
    std::unordered_map<const ValueIndex::value_type*, Seen> seen;
    scan(text, [&](const ValueIndex::value_type* entry, std::size_t at) {
        Seen& s = seen[entry];
        // Overlapping matches count once: "aaaa" in "aaaaa" matches at 0 and at 1, and the second
        // is ignored. This needs the matches of one entry to arrive from left to right.
        if (s.count > 0 && at < s.end) return;
        if (s.count == 0) s.first = at;
        ++s.count;
        s.end = at + entry->first.size();
    });
    std::vector<ValueOccurrence> candidates;
    // Only values met exactly once go on. With the value "1000", the text "1000 of 1000" yields no
    // occurrence, since either place could be the bound one.
    for (const auto& [entry, s] : seen)
        if (s.count == 1)
            candidates.push_back(
                ValueOccurrence{entry->second, std::uint32_t(s.first), std::uint32_t(s.first + entry->first.size())});
    // Longest first, then leftmost; ties of equal ranges cannot occur (one text per index entry).
    std::sort(candidates.begin(), candidates.end(), [](const ValueOccurrence& a, const ValueOccurrence& b) {
        // Longest first lets the more specific value win: in "Due 12/2024" the value "12/2024" at
        // 4 to 11 is kept and "2024" at 7 to 11 is dropped. The order also removes the hash map's
        // arbitrary one.
        const std::uint32_t la = a.end - a.start, lb = b.end - b.start;
        return la != lb ? la > lb : a.start < b.start;
    });
    // Kept ranges are disjoint, so a candidate can only meet the kept range starting at or after it and the one
    // before that.
    std::map<std::uint32_t, ValueOccurrence> kept;
    for (ValueOccurrence& c : candidates) {
        auto next = kept.lower_bound(c.start);
        // Ranges are half open, so neighbours that only touch, such as 0 to 4 and 4 to 8, are both
        // kept.
        if (next != kept.end() && next->second.start < c.end) continue;
        if (next != kept.begin() && std::prev(next)->second.end > c.start) continue;
        kept.emplace(c.start, std::move(c));
    }
    std::vector<ValueOccurrence> out;
    out.reserve(kept.size());
    // The map hands the ranges out by ascending start; instantiate_flow_program relies on this
    // when it copies the literal text between them.
    for (auto& [start, o] : kept) out.push_back(std::move(o));
    return out;
}

// Builds the length tables on each call; for many texts against one index, keep a ValueFinder as
// compile_flow_prototype does.
std::vector<ValueOccurrence> find_value_occurrences(std::string_view text, const ValueIndex& index) {
    return ValueFinder(index).find(text);
}

// Replays each page's commands with the font state they set and records a slot for each text
// command that shows a value. A slot holds what a later record needs to replace that text: font,
// width, encoded run, constraint and the value ranges.
CompiledFlowProgram compile_flow_prototype(core::Document document, std::vector<SharedText> values,
                                           std::vector<std::uint8_t> value_pinned, const font::FontRegistry& registry,
                                           CompiledFlowCaches& caches) {
    // Must come first: the slots' command indices refer to the unpacked lists.
    core::unpack_pages(document.pages);
    auto shared_values = std::make_shared<const std::vector<SharedText>>(std::move(values));
    // Missing flags mean not pinned.
    value_pinned.resize(shared_values->size(), 0);
    // Text -> indices of the values with that text; the views borrow from the shared values.
    std::unordered_map<std::string_view, std::shared_ptr<std::vector<std::uint32_t>>> building;
    for (std::uint32_t i = 0; i < shared_values->size(); ++i) {
        const SharedText& v = (*shared_values)[i];
        // Null and empty values cannot be found in a text. They stay unused, so a record must
        // repeat them as they are.
        if (!v || v->empty()) continue;
        // Equal values share one list, whose address later identifies the value text in `shown`.
        auto& list = building[*v];
        if (!list) list = std::make_shared<std::vector<std::uint32_t>>();
        list->push_back(i);
    }
    ValueIndex index;
    for (auto& [text, list] : building) index.emplace(text, std::move(list));
    const ValueFinder finder(index);
    std::vector<std::uint8_t> used(shared_values->size(), 0);
    // Text commands showing a value's text, per value text.
    std::unordered_map<const std::vector<std::uint32_t>*, std::size_t> shown;
    std::vector<std::uint32_t> per_page(document.pages.size(), 0);
    std::vector<FlowTextSlot> slots;
    const SharedText helvetica = std::make_shared<const std::string>("Helvetica");
    for (std::uint32_t p = 0; p < document.pages.size(); ++p) {
        // Each page starts from Helvetica at 12 points; font state does not carry over from the
        // page before.
        SharedText family = helvetica;
        Pt size = Pt::from_int(12);
        std::vector<std::pair<SharedText, Pt>> saved;
        std::optional<TextConstraint> pending;
        // The constrained slot of the line met last and its baseline: a second text command on that line
        // before the next constraint means the line was drawn in pieces, which one slot cannot re-fit.
        constexpr std::size_t kNone = std::size_t(-1);
        std::size_t line_slot = kNone;
        bool line_open = false;
        Pt line_text_y{};
        const core::CommandList& commands = document.pages[p].commands;
        for (std::uint32_t c = 0; c < commands.size(); ++c) {
            const core::DrawCommand& command = commands[c];
            if (command.is<core::cmd::SaveState>()) {
                saved.emplace_back(family, size);
            } else if (command.is<core::cmd::RestoreState>()) {
                // A restore without a matching save leaves the current font as it is.
                if (!saved.empty()) {
                    std::tie(family, size) = saved.back();
                    saved.pop_back();
                }
            } else if (const auto* name = std::get_if<core::cmd::SetFontName>(&command.variant())) {
                family = std::make_shared<const std::string>(name->name);
            } else if (const auto* font_size = std::get_if<core::cmd::SetFontSize>(&command.variant())) {
                size = font_size->size;
            } else if (const auto* meta = std::get_if<core::cmd::Meta>(&command.variant())) {
                if (meta->key == core::kCompileTextConstraintKey) {
                    // An unreadable constraint also replaces the pending one, so an older line's
                    // constraint never reaches this line's text.
                    pending = parse_text_constraint(meta->text());
                    if (pending && painted_group_beside(commands, c, -1)) pending.reset();
                    line_slot = kNone;
                    line_open = false;
                }
            } else {
                std::uint8_t kind = 0;
                Pt x, y;
                core::TextShaping shaping;
                const std::string* text = command_text(command, kind, x, y, &shaping);
                if (text == nullptr) continue;
                const bool constrained_line = pending.has_value();
                // Only the baseline is compared. The earlier slot stays but loses its constraint,
                // so it then accepts only texts of unchanged width.
                if (!constrained_line && line_open && line_text_y == y && line_slot != kNone) {
                    slots[line_slot].constraint.reset();
                    line_slot = kNone;
                }
                if (constrained_line) {
                    line_open = true;
                    line_text_y = y;
                }
                std::vector<ValueOccurrence> occurrences = finder.find(*text);
                // Counted once per command and value text, for the comparison with the number of
                // equal values after the pages.
                for (const ValueOccurrence& o : occurrences) ++shown[o.value_indices.get()];
                if (occurrences.empty()) {
                    // A text without a value still uses up the constraint, which belongs to this
                    // command and not to the next one.
                    pending.reset();
                    continue;
                }
                for (const ValueOccurrence& o : occurrences)
                    for (std::uint32_t i : *o.value_indices) used[i] = 1;
                FlowTextSlot slot;
                if (const auto found = registry.index_of(*family)) {
                    slot.family_registered = true;
                    slot.family_index = *found;
                }
                slot.family = family;
                slot.font_size = size;
                slot.flags.kerning = shaping.kerning ? sfnt::Kerning::On : sfnt::Kerning::Off;
                slot.flags.ligatures = shaping.ligatures ? sfnt::Ligatures::On : sfnt::Ligatures::Off;
                slot.text = std::make_shared<const std::string>(*text);
                slot.x_text = pdf::format_pdf_number(x.thousandths(), 3);
                slot.width = text_width(registry, slot, *text);
                // Encoded without a base run; instantiate_flow_program passes this run as the base
                // for the record's text.
                slot.run = write_hex_tj_text(caches, registry, *family, *text, nullptr, nullptr, *text, slot.flags);
                slot.font_context = get_flow_font_context(caches, registry, *family);
                slot.constraint = pending;
                slot.page_index = p;
                slot.command_index = c;
                slot.kind = kind;
                slot.occurrences = std::make_shared<const std::vector<ValueOccurrence>>(std::move(occurrences));
                // A decoration drawn after the text would not follow it either, so the line may
                // not change width. This must precede the line_slot assignment, which is for
                // constrained slots only.
                if (slot.constraint && painted_group_beside(commands, c, 1)) slot.constraint.reset();
                // The size before the push is the index this slot is about to get.
                if (slot.constraint) line_slot = slots.size();
                slots.push_back(std::move(slot));
                if (per_page[p] < std::numeric_limits<std::uint32_t>::max()) ++per_page[p];
                pending.reset();
            }
        }
    }
    // A value's text shown by more text commands than there are values of that text: some of them show the
    // document's own text (a page number equal to a bound quantity, a generated "2024" beside a bound one), which
    // cannot be told from the bound one, so the value stays fixed in this variant.
    for (const auto& [indices, count] : shown)
        if (count > indices->size())
            for (std::uint32_t i : *indices) value_pinned[i] = 1;
    CompiledFlowProgram program;
    // The same document the indices were taken from, now const, so page and command indices stay
    // valid.
    program.document = std::make_shared<const core::Document>(std::move(document));
    program.values = std::move(shared_values);
    program.slots = std::make_shared<const std::vector<FlowTextSlot>>(std::move(slots));
    program.slots_per_page = std::make_shared<const std::vector<std::uint32_t>>(std::move(per_page));
    program.value_used = std::make_shared<const std::vector<std::uint8_t>>(std::move(used));
    program.value_pinned = std::make_shared<const std::vector<std::uint8_t>>(std::move(value_pinned));
    return program;
}

// Letter spacing falls between characters and word spacing on each ASCII space. "a b" with base
// 15000, letter spacing 100 and word spacing 500 is 15000 + 200 + 500 = 15700. An empty text gets
// no negative gap count.
Pt spaced_text_width(Pt letter_spacing, Pt word_spacing, Pt base, std::string_view text) {
    const std::int64_t chars = std::int64_t(count_scalars(text));
    const std::int64_t spaces = std::int64_t(std::count(text.begin(), text.end(), ' '));
    const core::Int128 total = core::Int128(base.thousandths()) +
                               core::Int128(letter_spacing.thousandths()) * std::max<std::int64_t>(chars - 1, 0) +
                               core::Int128(word_spacing.thousandths()) * spaces;
    return core::pt_from_milli(sat(total));
}

// Works in two passes: the first fits each slot's text and can reject the record before the
// worker's glyph bookkeeping is touched, the second builds the overrides. Nullopt means this
// program cannot show the record.
std::optional<FlowInstance> instantiate_flow_program(const std::shared_ptr<const CompiledFlowProgram>& program,
                                                     const std::vector<SharedText>& values,
                                                     const font::FontRegistry& registry, CompiledFlowCaches& caches,
                                                     FlowWorkerCache& worker) {
    const std::vector<SharedText>& proto = *program->values;
    if (values.size() != proto.size()) return std::nullopt;
    auto same = [](const SharedText& a, const SharedText& b) { return a == b || (a && b && *a == *b); };
    for (std::size_t i = 0; i < values.size(); ++i) {
        // An unused value has no known place in the pages and a pinned one has an ambiguous place,
        // so a record may change neither.
        const bool free_value = (*program->value_used)[i] != 0 && (*program->value_pinned)[i] == 0;
        if (!free_value && !same(values[i], proto[i])) return std::nullopt;
    }
    struct Fit {
        SharedText text;
        std::int64_t line_width = 0;  // thousandths; constrained slots only
    };
    const std::vector<FlowTextSlot>& slots = *program->slots;
    std::vector<Fit> fits;
    fits.reserve(slots.size());
    for (const FlowTextSlot& slot : slots) {
        const std::string& tpl = *slot.text;
        const std::vector<ValueOccurrence>& occurrences = *slot.occurrences;
        for (const ValueOccurrence& o : occurrences) {
            // One range can stand for several values that were equal in the prototype. If two
            // values were both "100.00" and the record has "120.00" and "130.00", the range cannot
            // show both and the program does not fit.
            const SharedText& first = values[o.value_indices->front()];
            for (std::uint32_t i : *o.value_indices)
                if (!same(values[i], first)) return std::nullopt;
            if (std::string_view(tpl).substr(o.start, o.end - o.start) != *proto[o.value_indices->front()])
                return std::nullopt;
        }
        SharedText text;
        if (occurrences.size() == 1 && occurrences[0].start == 0 && occurrences[0].end == tpl.size()) {
            text = values[occurrences[0].value_indices->front()];
        } else {
            std::string built;
            std::uint32_t at = 0;
            for (const ValueOccurrence& o : occurrences) {
                // Copies the literal up to the range, then the value: "Total 1000 EUR" with the
                // range 6 to 10 and the value "25" becomes "Total 25 EUR".
                built.append(tpl, at, o.start - at);
                built += *values[o.value_indices->front()];
                at = o.end;
            }
            built.append(tpl, at, std::string::npos);
            text = std::make_shared<const std::string>(std::move(built));
        }
        // An unchanged text needs no measuring and keeps its recorded line width, so it is not
        // moved below.
        if (*text == tpl) {
            fits.push_back(Fit{text, slot.constraint ? slot.constraint->line_width.thousandths() : 0});
            continue;
        }
        const Pt width = text_width(registry, slot, *text);
        if (!slot.constraint) {
            // Without a constraint nothing tells how to realign, so only a text of exactly the
            // same width is accepted, such as other digits in a font whose digits are equally
            // wide.
            if (width != slot.width) return std::nullopt;
            fits.push_back(Fit{text, 0});
            continue;
        }
        const TextConstraint& c = *slot.constraint;
        if (text->find_first_of("\n\r\t") != std::string::npos) return std::nullopt;
        const Pt old_w = spaced_text_width(c.letter_spacing, c.word_spacing, slot.width, tpl);
        const Pt new_w = spaced_text_width(c.letter_spacing, c.word_spacing, width, *text);
        // Only the difference is applied, since the line may hold more than this text: a line of
        // 80000 whose text grows from 30000 to 34000 becomes 84000.
        const std::int64_t line_width = std::max<std::int64_t>(
            0, sat(core::Int128(c.line_width.thousandths()) - old_w.thousandths() + new_w.thousandths()));
        // Allows an excess of 10 thousandths: with a maximum of 84000, 84010 passes and 84011 is
        // refused.
        if (line_width > sat(core::Int128(c.max_width.thousandths()) + 10)) return std::nullopt;
        if (line_width != c.line_width.thousandths()) {
            // The ratio is compared by multiplying, so nothing is divided; a recorded width of 0
            // has no ratio and is refused.
            const std::int64_t divisor = c.line_width.thousandths();
            // max_width / line_width below one half: the line was laid out for a much wider measure.
            if (divisor == 0 || core::Int128(c.max_width.thousandths()) * 2 < core::Int128(divisor)) return std::nullopt;
        }
        fits.push_back(Fit{text, line_width});
    }
    FlowInstance instance;
    instance.program = program;
    const core::Document& document = *program->document;
    instance.page_runs.resize(document.pages.size());
    for (std::size_t p = 0; p < document.pages.size(); ++p) instance.page_runs[p].reserve((*program->slots_per_page)[p]);
    for (std::size_t s = 0; s < slots.size(); ++s) {
        const FlowTextSlot& slot = slots[s];
        const Fit& fit = fits[s];
        if (slot.page_index >= document.pages.size()) return std::nullopt;
        const core::CommandList& commands = document.pages[slot.page_index].commands;
        if (slot.command_index >= commands.size()) return std::nullopt;
        std::uint8_t kind = 0;
        Pt x, y;
        // The kind must agree with the slot, because the override's `transformed` flag is taken
        // from the slot and not from the command.
        if (command_text(commands[slot.command_index], kind, x, y) == nullptr || kind != slot.kind) return std::nullopt;
        // A constrained line is placed again from its line start; a line whose width did not change keeps its
        // place.
        Pt new_x = x;
        if (slot.constraint && fit.line_width != slot.constraint->line_width.thousandths()) {
            const TextConstraint& c = *slot.constraint;
            // Both offsets use the same constraint, so their difference is the shift. Right
            // aligned in 100000 with only this line occupying it, a width going from 40000 to
            // 45000 moves the offset from 60000 to 55000.
            const std::int64_t before = align_offset(c, c.line_width.thousandths());
            const std::int64_t after = align_offset(c, fit.line_width);
            const Pt was = core::pt_from_milli(sat(core::Int128(c.line_x.thousandths()) + before));
            const Pt now = core::pt_from_milli(sat(core::Int128(c.line_x.thousandths()) + after));
            // Text of a CSS-built style is drawn nudged off some sub-pixel positions; a line drawn that way is
            // nudged again at its new place. Any other offset from the line box is kept as drawn.
            core::TextStyle css_style;
            css_style.from_computed_style = c.flag;
            if (x == flowable::nudged_string_x(css_style, was)) new_x = flowable::nudged_string_x(css_style, now);
            else new_x = core::pt_from_milli(sat(core::Int128(x.thousandths()) + after - before));
        }
        // A failed prototype run cannot serve as a base, so the new text is encoded without one.
        const TjRun* base = slot.run.status == TjRun::kFailed ? nullptr : &slot.run;
        TjRun run = write_hex_tj_text(caches, registry, *slot.family, *slot.text, base, slot.font_context.get(),
                                      *fit.text, slot.flags);
        pdf::TextOverride override_entry;
        override_entry.command_index = slot.command_index;
        override_entry.transformed = slot.kind == 1;
        override_entry.text = *fit.text;
        override_entry.x = new_x;
        override_entry.x_text = new_x == x ? slot.x_text : pdf::format_pdf_number(new_x.thousandths(), 3);
        // When encoding failed, the override still carries text and position but no prepared show.
        if (run.status != TjRun::kFailed && run.tj) {
            // The glyphs this worker has not reported for the family yet, with the text each stands for.
            std::vector<std::uint8_t>& seen = worker.seen[*slot.family];
            // 8192 bytes hold one bit for each of the 65536 possible 16-bit glyph ids.
            if (seen.empty()) seen.assign(8192, 0);
            auto report = [&](std::uint16_t glyph, std::string_view text) {
                // Glyph 19 is bit 3 of byte 2. A glyph already marked is not reported again, so
                // the first text this worker met for it stands.
                std::uint8_t& byte = seen[glyph >> 3];
                const std::uint8_t bit = std::uint8_t(1u << (glyph & 7));
                if (byte & bit) return;
                byte |= bit;
                instance.new_glyph_texts[*slot.family].emplace(glyph, std::string(text));
            };
            if (run.status == TjRun::kPatched) {
                // Takes one byte per cluster, which fits because a patched run differs in digits;
                // clusters past the end of the text are skipped.
                for (const core::ShapedGlyph& g : *run.glyphs)
                    if (g.cluster < fit.text->size()) report(g.glyph_id, std::string_view(*fit.text).substr(g.cluster, 1));
            } else if (run.glyph_texts) {
                for (const auto& [glyph, text] : *run.glyph_texts) report(glyph, text);
            }
            pdf::PreparedShow show;
            show.show = run.tj;
            show.glyph_texts = run.glyph_texts;
            if (run.status == TjRun::kPatched) {
                // A patched run shows the new digits: its glyph texts are the characters at their clusters.
                auto texts = std::make_shared<std::map<std::uint16_t, std::string>>();
                for (const core::ShapedGlyph& g : *run.glyphs)
                    if (g.cluster < fit.text->size()) texts->emplace(g.glyph_id, fit.text->substr(g.cluster, 1));
                show.glyph_texts = std::move(texts);
            }
            override_entry.prepared = std::move(show);
        }
        // Slots were recorded in page and command order, so each page's overrides come out by
        // ascending command index.
        instance.page_runs[slot.page_index].push_back(std::move(override_entry));
    }
    return instance;
}

}  // namespace quirewell::engine
