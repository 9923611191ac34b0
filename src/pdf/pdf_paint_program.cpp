/*
 * Keeps page content as reusable programs and fills in the text that varies. A program alternates
 * fixed byte pieces with text slots; each slot has a prebuilt prefix and suffix, and an override
 * supplies the x position and the text that go with them. The cache hands out programs by shared
 * pointer, with readers sharing a lock and insertion taking it alone. Overrides have to be matched
 * against the program before assembly, since the joining loop indexes both in step. A separate
 * scan lists the fonts a page draws with, or gives up when the page needs other resources.
 */
#include "pdf/pdf_paint_program.h"

#include <algorithm>
#include <mutex>

#include "pdf/pdf_tokens.h"

namespace quirewell::pdf {
namespace {

namespace cmd = core::cmd;

// Commands whose resources (ExtGStates, images, forms, shadings, Type3 fonts, optional content) a font list does
// not name: a page that draws one has no font list.
bool ends_font_list(const core::DrawCommand& command) {
    // A command type not named here passes through collect_page_font_names unnoticed, so a new
    // command that needs a resource other than a font set by SetFontName must be added.
    return command.is<cmd::SetOpacity>() || command.is<cmd::SetBlendMode>() || command.is<cmd::ApplyBackdropFilter>() ||
           command.is<cmd::ShadingFill>() || command.is<cmd::DrawGlyphRun>() ||
           command.is<cmd::DrawSyntheticBoldGlyphRun>() || command.is<cmd::DrawImage>() ||
           command.is<cmd::DefineForm>() || command.is<cmd::DefineIsolatedForm>() || command.is<cmd::DrawForm>() ||
           command.is<cmd::DrawFilteredForm>() || command.is<cmd::DrawMaskedForm>() ||
           command.is<cmd::BeginOptionalContent>();
}

// A glyph slot takes an override's show as it is; one that needs the document's codes for missing glyphs (the
// writer's font table) cannot be assembled off the writer.
bool has_plain_show(const TextOverride& override) {
    return override.prepared && override.prepared->show && !override.prepared->missing;
}

}  // namespace

// The pointer is copied under the lock, so the program stays alive for the caller even if insert
// replaces it afterwards.
SharedPaintProgram PaintProgramCache::lookup(const PaintProgramKey& key) const {
    std::shared_lock lock(mutex_);
    const auto it = programs_.find(key);
    return it == programs_.end() ? nullptr : it->second;
}

namespace {

// The cache's size measure. insert subtracts it again when it replaces a program, so a program
// must not change while cached or bytes_ would drift. A piece shared by several programs is
// counted in each.
std::size_t program_bytes(const PdfPaintProgram& program) {
    std::size_t bytes = sizeof(PdfPaintProgram);
    for (const SharedBytes& piece : program.pieces) bytes += piece ? piece->size() + sizeof(std::string) : 0;
    for (const PaintSlot& slot : program.slots) {
        bytes += sizeof(PaintSlot) + slot.font_family.size() + slot.font_key.size() + slot.resource_name.size();
        bytes += (slot.prefix ? slot.prefix->size() : 0) + (slot.suffix ? slot.suffix->size() : 0);
    }
    return bytes;
}

}  // namespace

// Replaces the program under a known key, else adds it if the limits allow. A full cache evicts
// nothing: it returns false and stays as it was.
bool PaintProgramCache::insert(const PaintProgramKey& key, SharedPaintProgram program) {
    // Measured before the lock is taken, which shortens the exclusive section, and before program
    // is moved from.
    const std::size_t added = program ? program_bytes(*program) : 0;
    std::unique_lock lock(mutex_);
    auto it = programs_.find(key);
    if (it != programs_.end()) {
        bytes_ -= it->second ? program_bytes(*it->second) : 0;
        bytes_ += added;
        it->second = std::move(program);
        return true;
    }
    if (programs_.size() >= kMaxPaintPrograms || bytes_ + added > kMaxPaintProgramBytes) return false;
    bytes_ += added;
    programs_.emplace(key, std::move(program));
    return true;
}

std::size_t PaintProgramCache::size() const {
    std::shared_lock lock(mutex_);
    return programs_.size();
}

std::size_t PaintProgramCache::bytes() const {
    std::shared_lock lock(mutex_);
    return bytes_;
}

// Lists each font once, in order of first use, and only if a string is drawn with it. Drawing in
// Courier inside a save and restore pair and then again after it gives Courier, Helvetica, because
// the restore brings back the starting font. An empty list means no text was drawn; nullopt means
// the page cannot be described by fonts alone.
std::optional<std::shared_ptr<const std::vector<std::shared_ptr<const std::string>>>> collect_page_font_names(
    std::span<const core::DrawCommand> commands) {
    auto names = std::make_shared<std::vector<std::shared_ptr<const std::string>>>();
    std::string current = "Helvetica";
    std::vector<std::string> saved;
    for (const core::DrawCommand& command : commands) {
        if (command.is<cmd::SaveState>()) {
            saved.push_back(current);
        } else if (command.is<cmd::RestoreState>()) {
            // A restore without a matching save leaves the current font unchanged.
            if (!saved.empty()) {
                current = std::move(saved.back());
                saved.pop_back();
            }
        } else if (const auto* font = command.get_if<cmd::SetFontName>()) {
            current = font->name;
        } else if (command.is<cmd::DrawString>() || command.is<cmd::DrawStringTransformed>()) {
            const bool known = std::any_of(names->begin(), names->end(),
                                           [&](const std::shared_ptr<const std::string>& n) { return *n == current; });
            if (!known) names->push_back(std::make_shared<const std::string>(current));
        } else if (ends_font_list(command)) {
            return std::nullopt;
        }
    }
    return std::shared_ptr<const std::vector<std::shared_ptr<const std::string>>>(std::move(names));
}

std::shared_ptr<PaintProgramCache> clone_shared_registry_entries(const PaintProgramCache& previous, PageFontUses uses) {
    // A null uses is replaced by an empty list, so the new cache is constructed with a list either
    // way.
    auto next = std::make_shared<PaintProgramCache>(uses ? std::move(uses)
                                                         : std::make_shared<const std::vector<PageFontUse>>());
    previous.for_each([&](const PaintProgramKey& key, const SharedPaintProgram& program) {
        // Only programs with a font list are carried over, and they are shared, not copied. The
        // result of insert is ignored, so one that would exceed the limits is left out.
        if (program && program->fonts) next->insert(key, program);
    });
    return next;
}

bool overrides_fit_program(const PdfPaintProgram& program, std::span<const TextOverride> overrides) {
    // Pieces surround the slots, so there is one more of them: 3 overrides need 3 slots and 4
    // pieces.
    if (program.slots.size() != overrides.size() || program.pieces.size() != overrides.size() + 1) return false;
    for (std::size_t i = 0; i < overrides.size(); ++i) {
        const PaintSlot& slot = program.slots[i];
        const TextOverride& override = overrides[i];
        // A glyph slot without a usable show is accepted only for empty text, where the empty show
        // that append_paint_slot_text writes loses nothing.
        if (slot.glyph_mode == 1 && !has_plain_show(override) && !override.text.empty()) return false;
        if (slot.command_index != override.command_index) return false;
        // The prefix and suffix were built for one of the two positioning operators, so an
        // override of the other sort cannot use them.
        if (slot.transformed != override.transformed) return false;
    }
    return true;
}

core::Result<std::vector<std::uint8_t>> check_parallel_paint_program(const PdfPaintProgram& program,
                                                                    std::span<const TextOverride> overrides,
                                                                    const core::PageGeometry& geometry) {
    // Must come before the loop: it guarantees matching counts and a last piece for back() to
    // return.
    if (!overrides_fit_program(program, overrides)) {
        return core::Error::value("compiled flow page bindings do not match its parallel PDF paint program");
    }
    std::string out;
    out.reserve(program.capacity_hint);
    for (std::size_t i = 0; i < overrides.size(); ++i) {
        out += *program.pieces[i];
        append_paint_slot_text(out, program.slots[i], overrides[i]);
    }
    out += *program.pieces.back();
    // The wrapper receives the output of the presentation step, so swapping the two calls would
    // change what it encloses.
    out = apply_page_presentation(std::move(out), geometry);
    out = wrap_page_content(std::move(out), geometry.sheet_height);
    return std::vector<std::uint8_t>(out.begin(), out.end());
}

// Writes one whole text object. With resource F1, size 12, x 72, y 100, page height 792 and the
// text Hi, an untransformed slot gives BT, /F1 12 Tf, 72 692 Td, (Hi) Tj, ET, number formatting
// aside.
void append_paint_slot_text(std::string& out, const PaintSlot& slot, const TextOverride& override) {
    out += *slot.prefix;
    // A ready-formatted x is preferred to formatting the number again.
    if (override.x_text.empty()) {
        append_pt(out, override.x);
    } else {
        out += override.x_text;
    }
    out += *slot.suffix;
    if (slot.glyph_mode == 1) {
        out += has_plain_show(override) ? std::string_view(*override.prepared->show) : std::string_view("<> Tj\n");
    } else {
        out += '(';
        out += winansi_literal_string(override.text).bytes;
        out += ") Tj\n";
    }
    out += "ET\n";
}

// Stops exactly where x belongs. For a transformed slot the four matrix entries come first, so x
// and the y of the suffix become the last two of the six operands of Tm.
SharedBytes paint_slot_prefix(std::string_view resource_name, const PaintSlot& slot) {
    std::string out = "BT\n/";
    out += resource_name;
    out += ' ';
    append_pt(out, slot.font_size);
    out += " Tf\n";
    if (slot.transformed) {
        for (const float v : {slot.m00, slot.m01, slot.m10, slot.m11}) {
            append_pdf_real(out, v);
            out += ' ';
        }
    }
    return std::make_shared<const std::string>(std::move(out));
}

SharedBytes paint_slot_suffix(const PaintSlot& slot, core::Pt page_height) {
    // DrawStringTransformed measures its y upward from the bottom edge; a translation is flipped.
    std::string out = " ";
    append_pt(out, slot.transformed ? slot.y : core::pt_sub(page_height, slot.y));
    out += slot.transformed ? " Tm\n" : " Td\n";
    return std::make_shared<const std::string>(std::move(out));
}

}  // namespace quirewell::pdf
