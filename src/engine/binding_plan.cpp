/*
 * Splits compiled pages into fixed commands and replay groups for slot texts, then puts row values
 * into either copied commands or encoded content. The plan builder walks each page once, tracking
 * the graphics state so that every slot text can be drawn again away from its neighbours. Column
 * checking turns the caller's map into pointers ordered by slot index, and the functions that take
 * a row look values up by that same index. The slot list, the index and the aligned columns must
 * therefore all come from one ascending list of names. The row functions do no range check, so a
 * row must be below the checked row count.
 */
#include "engine/binding_plan.h"

#include <algorithm>
#include <limits>

#include "core/slot_placeholder.h"
#include "core/text.h"
#include "core/utf8.h"
#include "engine/text_util.h"
#include "pdf/page_content.h"

namespace quirewell::engine {
namespace {

namespace cmd = core::cmd;
using core::DrawCommand;

constexpr std::uint32_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

// The sum is formed in 64 bits and then capped, so it cannot wrap to a small number: 4294967290
// plus 10 gives 4294967295.
void add_saturating(std::uint32_t& place, std::uint64_t amount) {
    place = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(place) + amount, kMaxU32));
}

// The graphics state a text depends on, with the canvas defaults.
struct TextState {
    std::string font_name = "Helvetica";
    core::Pt font_size = core::pt_from_f64(12);
    core::Pt line_width = core::pt_from_f64(1);
    core::Color fill{0, 0, 0};
    core::Color stroke{0, 0, 0};
    // Opacity 1, rendering mode 0 and the Normal blend are also the values for which a replay
    // group leaves the command out, so a group relies on the state around it already having them.
    float fill_opacity = 1.0f;
    float stroke_opacity = 1.0f;
    std::uint8_t rendering_mode = 0;
    core::BlendMode blend = core::BlendMode::Normal;
};

// Only the two text commands yield a pointer. It points into the command itself, so it is valid
// only while that command stays in place unchanged.
const std::string* text_of(const DrawCommand& command) {
    if (const auto* s = command.get_if<cmd::DrawString>()) return &s->text;
    if (const auto* t = command.get_if<cmd::DrawStringTransformed>()) return &t->text;
    return nullptr;
}

// Whether a form's list, at any depth, draws a text holding any placeholder at all.
bool form_draws_placeholder(const core::CommandList& commands) {
    for (const DrawCommand& command : commands) {
        if (const std::string* text = text_of(command)) {
            if (!core::find_slot_placeholders(*text).empty()) return true;
        } else if (const auto* f = command.get_if<cmd::DefineForm>()) {
            if (form_draws_placeholder(f->body())) return true;
        } else if (const auto* g = command.get_if<cmd::DefineIsolatedForm>()) {
            if (form_draws_placeholder(g->commands)) return true;
        }
    }
    return false;
}

// Escapes what would end or alter a PDF literal string; the caller passes ASCII only. A bare
// carriage return must be escaped because PDF readers take it as a line feed inside a literal
// string.
void append_ascii_escaped(std::string_view value, std::string& out) {
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '(': out += "\\("; break;
            case ')': out += "\\)"; break;
            case '\\': out += "\\\\"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    // Three octal digits are written each time, so a digit that follows in the
                    // value is not read as part of the escape: 0x1B becomes \033 and 0x7F becomes
                    // \177.
                    out += '\\';
                    out += char('0' + ((c >> 6) & 7));
                    out += char('0' + ((c >> 3) & 7));
                    out += char('0' + (c & 7));
                } else {
                    out += char(c);
                }
        }
    }
}

}  // namespace

// Replays the page's state changes in order while looking for slot texts, and gives each one found
// a group holding all it needs. A page text may name unknown placeholders, but a placeholder
// inside a form ends the build with an error. Occurrences are counted per page and then over the
// document, which shows at the end whether each slot was found.
core::Result<BindingCommandPlan> build_binding_plan(const core::Document& document,
                                                    const std::vector<std::string>& slots) {
    BindingCommandPlan plan;
    // A repeated name keeps its first position; its later position would then stay at zero uses
    // and fail the final check, which is why the names must be distinct.
    for (std::size_t i = 0; i < slots.size(); ++i) plan.slot_index.emplace(slots[i], std::uint32_t(i));
    std::vector<std::uint32_t> global(slots.size(), 0);
    plan.pages.reserve(document.pages.size());
    core::CommandList scratch;
    for (const core::Page& kept : document.pages) {
        // The returned list may live in scratch, which the next page reuses, so whatever the plan
        // keeps is copied out of it.
        const core::CommandList& commands = core::read_page_commands(kept, scratch);
        BindingPagePlan out;
        TextState state;
        std::vector<TextState> saved;
        core::CommandList transforms;  // transform and clip commands in effect
        // Each mark is the length of transforms at a SaveState. It is pushed and popped together
        // with saved, so both stacks have the same depth.
        std::vector<std::size_t> marks;
        // Path segments built since the last paint or clip; they matter only if a ClipPath
        // follows.
        core::CommandList path;
        std::vector<std::uint32_t> counts(slots.size(), 0);
        // Marks by command index the texts that move to a replay group, so that the second pass
        // can leave them out of the base commands.
        std::vector<bool> is_slot_text(commands.size(), false);
        for (std::size_t n = 0; n < commands.size(); ++n) {
            const DrawCommand& command = commands[n];
            if (command.is<cmd::SaveState>()) {
                saved.push_back(state);
                marks.push_back(transforms.size());
            } else if (command.is<cmd::RestoreState>()) {
                // A RestoreState without a matching save changes nothing here.
                if (!saved.empty()) {
                    state = std::move(saved.back());
                    saved.pop_back();
                }
                if (!marks.empty()) {
                    const std::size_t mark = marks.back();
                    marks.pop_back();
                    // Cutting back to the mark drops what was added since the save. With 2 entries
                    // at the save and 2 more translations after it, the list shrinks from 4 to 2.
                    if (transforms.size() >= mark) transforms.resize(mark);
                }
            } else if (command.is<cmd::Translate>() || command.is<cmd::CssTransformOrigin>() ||
                       command.is<cmd::Scale>() || command.is<cmd::Rotate>() || command.is<cmd::ConcatMatrix>() ||
                       command.is<cmd::ClipRect>()) {
                // Transforms and clips share one list because their order counts: a clip must be
                // replayed under the transforms that were in effect when it was set, and not under
                // later ones.
                transforms.push_back(command);
            } else if (command.is<cmd::ClipPath>()) {
                // A path clip needs its outline, so the collected segments go in front of the
                // ClipPath command. They are moved, and the path starts empty again.
                for (DrawCommand& p : path) transforms.push_back(std::move(p));
                path.clear();
                transforms.push_back(command);
            } else if (command.is<cmd::MoveTo>() || command.is<cmd::LineTo>() || command.is<cmd::CurveTo>() ||
                       command.is<cmd::ClosePath>()) {
                path.push_back(command);
            } else if (command.is<cmd::Fill>() || command.is<cmd::FillEvenOdd>() || command.is<cmd::Stroke>() ||
                       command.is<cmd::FillStroke>() || command.is<cmd::FillStrokeEvenOdd>()) {
                // Painting uses up the current path, so its segments must not become part of a
                // later clip.
                path.clear();
            } else if (const auto* c = command.get_if<cmd::SetFillColor>()) {
                state.fill = c->color;
            } else if (const auto* s = command.get_if<cmd::SetStrokeColor>()) {
                state.stroke = s->color;
            } else if (const auto* w = command.get_if<cmd::SetLineWidth>()) {
                state.line_width = w->width;
            } else if (const auto* o = command.get_if<cmd::SetOpacity>()) {
                state.fill_opacity = o->fill;
                state.stroke_opacity = o->stroke;
            } else if (const auto* b = command.get_if<cmd::SetBlendMode>()) {
                state.blend = b->mode;
            } else if (const auto* f = command.get_if<cmd::SetFontName>()) {
                state.font_name = f->name;
            } else if (const auto* z = command.get_if<cmd::SetFontSize>()) {
                state.font_size = z->size;
            } else if (const auto* r = command.get_if<cmd::SetTextRenderingMode>()) {
                state.rendering_mode = r->mode;
            } else if (const auto* d = command.get_if<cmd::DefineForm>()) {
                // The whole plan is given up, since replay groups are made only from a page's
                // top-level texts.
                if (form_draws_placeholder(d->body())) {
                    return core::Error::value("compiled binding slots inside form XObjects are not supported");
                }
            } else if (const auto* g = command.get_if<cmd::DefineIsolatedForm>()) {
                if (form_draws_placeholder(g->commands)) {
                    return core::Error::value("compiled binding slots inside form XObjects are not supported");
                }
            } else if (const std::string* text = text_of(command)) {
                bool kept = false;
                for (const core::SlotPlaceholder& slot : core::find_slot_placeholders(*text)) {
                    const auto found = plan.slot_index.find(std::string(slot.name));
                    // Names outside the slot list are skipped. A text that has only such names
                    // stays in the base commands with its placeholders as they are.
                    if (found == plan.slot_index.end()) continue;
                    kept = true;
                    // Counts placeholders, not commands: a text with the same slot twice adds 2
                    // here but makes one replay group.
                    add_saturating(counts[found->second], 1);
                }
                if (!kept) continue;
                is_slot_text[n] = true;
                core::CommandList& group = out.replay_commands;
                // The save and the closing restore keep the group's transforms, clips and colours
                // from reaching the next group, so groups do not depend on one another.
                group.emplace_back(cmd::SaveState{});
                // These come before the text so that its position and clipping match those at its
                // place on the page. The list is copied, as later texts may need it too.
                group.insert(group.end(), transforms.begin(), transforms.end());
                group.emplace_back(cmd::SetFillColor{state.fill});
                group.emplace_back(cmd::SetStrokeColor{state.stroke});
                if (state.fill_opacity < 1.0f || state.stroke_opacity < 1.0f) {
                    group.emplace_back(cmd::SetOpacity{state.fill_opacity, state.stroke_opacity});
                }
                if (state.blend != core::BlendMode::Normal) group.emplace_back(cmd::SetBlendMode{state.blend});
                group.emplace_back(cmd::SetFontName{state.font_name});
                group.emplace_back(cmd::SetFontSize{state.font_size});
                group.emplace_back(cmd::SetLineWidth{state.line_width});
                if (state.rendering_mode != 0) group.emplace_back(cmd::SetTextRenderingMode{state.rendering_mode});
                group.push_back(command);
                group.emplace_back(cmd::RestoreState{});
            }
        }
        out.base_commands.reserve(commands.size());
        for (std::size_t n = 0; n < commands.size(); ++n) {
            // The remaining commands keep their order, and state commands stay even when only a
            // slot text used them.
            if (!is_slot_text[n]) out.base_commands.push_back(commands[n]);
        }
        // By now counts holds this page's uses by slot index; they go into the page's total and
        // into the document-wide count of the same slot.
        for (std::size_t i = 0; i < counts.size(); ++i) {
            add_saturating(out.slot_occurrences, counts[i]);
            add_saturating(global[i], counts[i]);
        }
        add_saturating(plan.base_command_total, out.base_commands.size());
        add_saturating(plan.replay_command_total, out.replay_commands.size());
        plan.pages.push_back(std::move(out));
    }
    for (std::size_t i = 0; i < global.size(); ++i) {
        // A slot that no page text used cannot be bound, so the first such name in slot order is
        // reported.
        if (global[i] == 0) {
            return core::Error::value("compiled binding slot " + debug_quoted(slots[i]) +
                                      " is not a page-local text command");
        }
    }
    return plan;
}

// The number of columns is compared first, because only a differing number gives the message that
// lists all missing and unknown names. With equal numbers the lookup below finds a wrong name:
// slots a and b with columns a and c report b as missing.
core::Result<AlignedColumns, EngineError> check_binding_columns(const std::vector<std::string>& slots,
                                                               const BindingColumns& columns,
                                                               std::string_view empty_message) {
    if (slots.empty()) return EngineError::invalid_configuration(std::string(empty_message));
    if (columns.size() != slots.size()) {
        std::vector<std::string> missing, unknown;
        for (const std::string& slot : slots)
            if (!columns.count(slot)) missing.push_back(debug_quoted(slot));
        // The binary search relies on the slots being in ascending order.
        for (const auto& [name, values] : columns)
            if (!std::binary_search(slots.begin(), slots.end(), name)) unknown.push_back(debug_quoted(name));
        // The caller's map has no order of its own; ascending names keep the message the same from run to run.
        std::sort(unknown.begin(), unknown.end());
        auto list = [](const std::vector<std::string>& names) {
            std::string out = "[";
            for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
            return out + "]";
        };
        return EngineError::invalid_configuration("binding columns do not match compiled slots (missing=" +
                                                  list(missing) + ", unknown=" + list(unknown) + ")");
    }
    AlignedColumns aligned;
    aligned.columns.reserve(slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const auto found = columns.find(slots[i]);
        if (found == columns.end()) {
            return EngineError::invalid_configuration("missing binding column for slot " + debug_quoted(slots[i]));
        }
        const std::size_t length = found->second.size();
        // The first slot's column sets the row count that the others must match.
        if (i == 0) {
            aligned.rows = std::uint32_t(std::min<std::size_t>(length, kMaxU32));
        } else if (length != aligned.rows) {
            return EngineError::invalid_configuration("binding column " + debug_quoted(slots[i]) + " has " +
                                                      std::to_string(length) + " rows; expected " +
                                                      std::to_string(aligned.rows));
        }
        // Only the address is kept, so the caller's map must outlive the result and its columns
        // must not be changed or erased meanwhile.
        aligned.columns.push_back(&found->second);
    }
    // Checked after the lengths, so an empty column beside one with a single row is reported as a
    // length mismatch, not as no documents.
    if (aligned.rows == 0) return EngineError::no_documents();
    return aligned;
}

// Copies the text between placeholders and decides on each placeholder in turn. With a set to Bo,
// "Hi {{a}}!" gives "Hi ", then "Bo", then the rest from position 8, "!". Values are not searched
// again, so a placeholder inside a value stays as text.
std::string substitute_slot_values(std::string_view text, const SlotIndex& index, const AlignedColumns& columns,
                                   std::uint32_t row) {
    const std::vector<core::SlotPlaceholder> slots = core::find_slot_placeholders(text);
    if (slots.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size() + 32);
    std::size_t position = 0;
    for (const core::SlotPlaceholder& slot : slots) {
        // Relies on placeholders coming in ascending order without overlap; otherwise the
        // subtraction would wrap.
        out.append(text.substr(position, slot.start - position));
        const auto found = index.empty() ? index.end() : index.find(std::string(slot.name));
        if (found != index.end()) {
            out += (*columns.columns[found->second])[row];
        } else {
            out.append(text.substr(slot.start, slot.end - slot.start));
        }
        position = slot.end;
    }
    out.append(text.substr(position));
    return out;
}

// Gives one command for each input command, in the same order. Both text kinds lose their shaped
// glyphs, even where the text had no slot to replace.
core::CommandList bind_page_commands(const core::CommandList& commands, const SlotIndex& index,
                                     const AlignedColumns& columns, std::uint32_t row) {
    core::CommandList out;
    out.reserve(commands.size());
    for (const DrawCommand& command : commands) {
        if (const auto* s = command.get_if<cmd::DrawString>()) {
            cmd::DrawString copy = *s;
            copy.text = substitute_slot_values(s->text, index, columns, row);
            copy.glyphs = nullptr;  // shaped for the text with its slots, not for the values put in
            out.emplace_back(std::move(copy));
        } else if (const auto* t = command.get_if<cmd::DrawStringTransformed>()) {
            cmd::DrawStringTransformed copy = *t;
            copy.text = substitute_slot_values(t->text, index, columns, row);
            copy.glyphs = nullptr;
            out.emplace_back(std::move(copy));
        } else {
            out.push_back(command);
        }
    }
    return out;
}

// Scans for the next opening and closing braces and cuts there only when the trimmed name is a
// known slot. With slot a, "({{ a }}) Tj" becomes the literal "(", a reference to a and the
// literal ") Tj", so the literal bytes come to 5 and the slots to 1.
SlotTemplate parse_slot_template(std::string_view content, const SlotIndex& index) {
    SlotTemplate out;
    std::size_t literal_start = 0;
    std::size_t p = 0;
    while (p + 3 < content.size()) {
        const std::size_t i = content.find("{{", p);
        // The shortest brace pair, "{{}}", takes 4 bytes, so a shorter rest cannot hold a
        // placeholder.
        if (i == std::string_view::npos || content.size() - i < 4) break;
        const std::size_t k = content.find("}}", i + 2);
        if (k == std::string_view::npos) break;
        const std::string_view raw = content.substr(i + 2, k - (i + 2));
        const std::string_view name =
            core::is_valid_utf8(raw) ? core::trim_unicode_white_space(raw) : std::string_view();
        const auto found = index.empty() || name.empty() ? index.end() : index.find(std::string(name));
        if (found == index.end()) {
            // Only the opening braces are passed over, since a real slot may begin before the
            // closing ones: in "{{x {{a}}" the first try fails and the second finds a. As
            // literal_start does not move, "{{x " is kept as literal text.
            p = i + 2;
            continue;
        }
        // Skipped when two slots touch or the content starts with one, so no empty literal piece
        // is made.
        if (literal_start < i) {
            out.pieces.push_back(SlotTemplatePiece{std::string(content.substr(literal_start, i - literal_start)), 0, false});
            add_saturating(out.literal_byte_count, i - literal_start);
        }
        out.pieces.push_back(SlotTemplatePiece{std::string(), found->second, true});
        add_saturating(out.slot_count, 1);
        literal_start = p = k + 2;
    }
    if (literal_start < content.size()) {
        out.pieces.push_back(SlotTemplatePiece{std::string(content.substr(literal_start)), 0, false});
        add_saturating(out.literal_byte_count, content.size() - literal_start);
    }
    return out;
}

// The columns must be in the order of the index the pieces were parsed with, as each piece holds
// only a slot number. Literal pieces are already encoded and are copied without escaping.
void append_bound_text_literal(const std::vector<SlotTemplatePiece>& pieces, const AlignedColumns& columns,
                               std::uint32_t row, std::string& out) {
    out.clear();
    for (const SlotTemplatePiece& piece : pieces) {
        if (!piece.is_slot) {
            out += piece.literal;
            continue;
        }
        const std::string& value = (*columns.columns[piece.slot])[row];
        // The cast is needed because char may be signed, which would make bytes from 0x80 up
        // negative and pass the test. An empty value counts as ASCII and adds nothing.
        const bool ascii = std::all_of(value.begin(), value.end(), [](char c) { return (unsigned char)c < 0x80; });
        if (ascii) {
            append_ascii_escaped(value, out);
        } else {
            out += pdf::winansi_literal_string(value).bytes;
        }
    }
}

}  // namespace quirewell::engine
