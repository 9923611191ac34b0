// The writer's page step for compiled flow pages (see pdf_paint_program.h): program lookup, the five roads of a
// page (prebuilt, tagged, program job, fallback, first rendering) and the record prebuild of the workers.

#include <chrono>
#include <unordered_set>

#include "pdf/pdf_fonts.h"
#include "pdf/pdf_paint_program.h"
#include "pdf/pdf_profile.h"

namespace quirewell::pdf {
namespace {

using ReplayClock = std::chrono::steady_clock;

// At this many queued compiled pages replay_compiled_flow has the queue encoded before it returns;
// below it the pages stay in pending_compiled_pages for a later call.
constexpr std::size_t kCompiledPageFlush = 512;

// The clamp matters because the result is unsigned: a negative count would otherwise turn into an
// enormous duration in the statistics.
std::uint64_t replay_nanos_since(ReplayClock::time_point start) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(ReplayClock::now() - start).count();
    return elapsed < 0 ? 0 : std::uint64_t(elapsed);
}

// The writer's font entry of a family, registered when it has none yet; null when the family cannot be.
core::Result<FontResource*> font_entry(PdfWriter& writer, std::string_view family) {
    // The key is built from the canonical name exactly as register_font_resource builds it, so
    // different spellings of one family share an entry and the second find sees what the
    // registration inserted.
    const std::string key = font_lookup_key(canonical_font_name(writer, family));
    auto it = writer.font_resources.find(key);
    if (it == writer.font_resources.end()) {
        QW_TRY(register_font_resource(writer, family));
        it = writer.font_resources.find(key);
        if (it == writer.font_resources.end()) return static_cast<FontResource*>(nullptr);
    }
    return &it->second;
}

// Every glyph use of the overrides' shows enters its font's usage (a glyph keeps the first text it was given).
void add_override_glyphs(PdfWriter& writer, const PdfPaintProgram& program, std::span<const TextOverride> overrides) {
    // Override i belongs to slot i, so the program must have at least as many slots as there are
    // overrides. An override without prepared glyph texts adds nothing, nor does one whose font
    // has no entry in this writer.
    for (std::size_t i = 0; i < overrides.size(); ++i) {
        const TextOverride& o = overrides[i];
        if (!o.prepared || !o.prepared->glyph_texts) continue;
        auto it = writer.font_resources.find(program.slots[i].font_key);
        if (it == writer.font_resources.end()) continue;
        for (const auto& [glyph, text] : *o.prepared->glyph_texts) it->second.glyph_usage.try_emplace(glyph, text);
    }
}

// Registers the program's fonts (its font list, then its slots' families) and tells whether each slot's family
// still has the resource name the slot's prefix was cut with.
core::Result<bool> program_fonts_agree(PdfWriter& writer, const PdfPaintProgram& program) {
    // Resource names come from a running counter, so the order of registration decides them.
    // Walking the font list before the slots gives a new writer the same order each time this
    // program is used.
    if (program.fonts) {
        for (const auto& family : *program.fonts) QW_TRY(font_entry(writer, *family));
    }
    for (const PaintSlot& slot : program.slots) {
        QW_TRY_ASSIGN(FontResource* font, font_entry(writer, slot.font_family));
        // The prefix has the resource name written into it. If the program was cut while the
        // family was F3 and this writer calls it F4, the spliced text would select another font,
        // so the answer is false. Fonts registered up to this point stay registered.
        if (font == nullptr || font->resource_name != slot.resource_name) return false;
    }
    return true;
}

// The presentation is applied to the bare content and the wrapper goes around the result, so the
// two steps cannot change places. The wrapper takes the sheet height, while text is emitted
// against the page height.
core::Result<std::vector<std::uint8_t>> finish_content(std::string content, const core::PageGeometry& geometry) {
    content = apply_page_presentation(std::move(content), geometry);
    content = wrap_page_content(std::move(content), geometry.sheet_height);
    return std::vector<std::uint8_t>(content.begin(), content.end());
}

// The first rendering: the page emitted with its overrides, cut at their text objects into a program.
core::Result<std::vector<std::uint8_t>> first_rendering(PdfWriter& writer, PaintProgramCache& cache,
                                                        const PaintProgramKey& key,
                                                        std::span<const core::DrawCommand> commands,
                                                        std::span<const TextOverride> overrides,
                                                        const core::PageGeometry& geometry, std::uint32_t page_index) {
    std::vector<TextSlot> rendered;
    // The emission also reports where each text object begins and ends in the content. Those byte
    // ranges are what the loop below cuts at.
    QW_TRY_ASSIGN(std::string content,
                  emit_page_content(writer, commands, geometry.height, true, page_index, overrides, &rendered));
    auto program = std::make_shared<PdfPaintProgram>();
    program->pieces.reserve(overrides.size() + 1);
    program->slots.reserve(overrides.size());
    std::uint32_t previous_end = 0;
    std::size_t next = 0;  // the next override to pair
    bool replayable = true;
    std::string expected;
    for (const TextSlot& slot : rendered) {
        // Both lists are walked once in drawing order, so overrides must be sorted as their
        // commands are drawn. With texts at commands 3, 7 and 9 and overrides for 3 and 9, the
        // text of 7 is skipped here and its bytes stay in the piece between the two slots.
        if (next >= overrides.size() || slot.command_index != overrides[next].command_index) continue;
        const TextOverride& override = overrides[next++];
        // Ranges have to follow one another without overlap and end inside the content; otherwise
        // the unsigned length handed to substr below would wrap around.
        if (!(previous_end <= slot.content_start && slot.content_start <= slot.content_end &&
              slot.content_end <= content.size()) ||
            slot.transformed != override.transformed) {
            return core::Error::value("compiled flow page produced invalid text slot boundaries");
        }
        // Piece i holds the bytes between the previous slot and slot i. For 100 bytes with slots
        // at 20 to 30 and 50 to 70, the pieces are 0 to 20, 30 to 50 and, added after the loop, 70
        // to 100.
        program->pieces.push_back(
            std::make_shared<const std::string>(content.substr(previous_end, slot.content_start - previous_end)));
        previous_end = slot.content_end;
        PaintSlot paint;
        paint.transformed = slot.transformed;
        paint.m00 = slot.m00;
        paint.m01 = slot.m01;
        paint.m10 = slot.m10;
        paint.m11 = slot.m11;
        paint.y = slot.y;
        paint.font_size = slot.font_size;
        paint.font_family = slot.font_name;
        paint.command_index = slot.command_index;
        QW_TRY_ASSIGN(FontResource* font, font_entry(writer, slot.font_name));
        if (font == nullptr) return core::Error::value("compiled flow text slot font could not be linked");
        paint.font_key = font_lookup_key(canonical_font_name(writer, slot.font_name));
        paint.resource_name = font->resource_name;
        paint.glyph_mode = font->kind == FontKind::Composite ? 1 : 0;
        // Prefix and suffix are computed from the fields of the slot, so the matrix, position,
        // size and resource name must be filled in before these calls.
        paint.prefix = paint_slot_prefix(paint.resource_name, paint);
        paint.suffix = paint_slot_suffix(paint, geometry.height);
        // The text is written once more the way a replay would write it and compared with the
        // bytes the emission produced. One difference rules out keeping the program, but the loop
        // goes on because the page itself is still good and its remaining slots need checking.
        expected.clear();
        append_paint_slot_text(expected, paint, override);
        const bool shown_alike = std::string_view(content).substr(slot.content_start,
                                                                  slot.content_end - slot.content_start) == expected;
        // A glyph slot whose override brought no show is refused by every later replay anyway.
        if (!shown_alike && !(paint.glyph_mode == 1 && !(override.prepared && override.prepared->show))) {
            replayable = false;
        }
        program->slots.push_back(std::move(paint));
    }
    // An override left unpaired means that its command drew no text. The page is refused, since it
    // would silently lack that bound text.
    if (next != overrides.size()) return core::Error::value("compiled flow page did not render every bound text slot");
    // The tail makes one piece more than there are slots, which replay_compiled_flow checks. A
    // page without overrides becomes a single piece holding all of its content.
    program->pieces.push_back(std::make_shared<const std::string>(content.substr(previous_end)));
    if (auto fonts = collect_page_font_names(commands)) program->fonts = std::move(*fonts);
    program->capacity_hint = std::uint32_t(std::min<std::size_t>(content.size() + 256, 0xFFFFFFFFu));
    // The content is moved away here, so the pieces, the comparison and the capacity hint must all
    // be taken earlier. The pieces therefore hold bytes from before the presentation and the
    // wrapper.
    QW_TRY_ASSIGN(std::vector<std::uint8_t> finished, finish_content(std::move(content), geometry));
    // A program is kept only when its cut texts are exactly what a replay writes for them: then a later record's
    // assembly gives the bytes a direct emission would.
    if (replayable) cache.insert(key, std::move(program));
    return finished;
}

}  // namespace

// Reserves the page's ids and its place in the page tree, then takes one road that leaves either
// encoded bytes, plain content, or a program with its overrides in the pending page. A prebuilt
// page is considered before the tagged profile, and a cached program before a first rendering.
core::Result<void> replay_compiled_flow(PdfWriter& writer, PaintProgramCache& cache, std::uint64_t display,
                                        std::uint32_t page_index, std::span<const core::DrawCommand> commands,
                                        std::vector<TextOverride> overrides, std::optional<EncodedPage> prebuilt) {
    const core::PageGeometry geometry =
        core::find_page_geometry(commands, writer.page_size.width, writer.page_size.height);
    const ObjectId leaf = writer.current_page_tree_leaf();
    // The two ids are consecutive: the page object comes first and its content stream directly
    // after it.
    const ObjectId page_id = writer.alloc_object_ids(2);
    const ObjectId content_id = page_id + 1;
    writer.current_leaf_kids->push_back(page_id);
    // This is the page's position in the whole output, while page_index counts within the display.
    // With 10 page ids, 2 pending pages and 3 pending compiled pages the index is 15.
    const std::uint32_t index = std::uint32_t(std::min<std::size_t>(
        writer.page_ids.size() + writer.pending_pages.size() + writer.pending_compiled_pages.size(), 0xFFFFFFFFu));
    const auto start = ReplayClock::now();
    const bool tagged = profile_is_tagged(writer.options.pdf_profile);
    const PaintProgramKey key{display, page_index};
    // A tagged profile never uses the cache: its program stays null here, and its road below
    // neither reads nor stores one.
    const SharedPaintProgram program = tagged ? nullptr : cache.lookup(key);

    PendingPage pending;
    pending.geometry = geometry;
    pending.leaf = leaf;
    pending.content = content_id;
    pending.page = page_id;
    pending.page_index = index;
    // Reads the overrides by reference, so it must not run after they have been moved into the
    // pending page; the one branch that moves them does not call it.
    auto emit_directly = [&]() -> core::Result<void> {
        QW_TRY_ASSIGN(std::string content,
                      emit_page_content(writer, commands, geometry.height, true, index, overrides, nullptr));
        QW_TRY_ASSIGN(pending.plain, finish_content(std::move(content), geometry));
        return {};
    };
    if (prebuilt) {
        // The bytes of a prebuilt page were made without this writer, which has not yet seen the
        // page's fonts or glyphs. They are registered here, or the font subsets written later
        // would lack glyphs that the page shows.
        for (const PageFontUse& use : cache.page_font_uses()) {
            if (use.page_index != page_index || !use.family) continue;
            QW_TRY_ASSIGN(FontResource* font, font_entry(writer, *use.family));
            if (font != nullptr && use.glyphs) {
                for (const auto& [glyph, text] : *use.glyphs) font->glyph_usage.try_emplace(glyph, text);
            }
        }
        bool agree = true;
        // The prebuilt stream names its fonts by resource name, so it is used only if those names
        // still hold. Without a cached program there is nothing to compare and the prebuilt page
        // is taken.
        if (program) {
            QW_TRY_ASSIGN(agree, program_fonts_agree(writer, *program));
            if (agree) add_override_glyphs(writer, *program, overrides);
        }
        if (agree) {
            add_saturating(writer.stats.compiled_flow_parallel_pages, 1);
            add_saturating(writer.stats.compiled_flow_worker_encoded_pages, 1);
            pending.encoded = std::move(*prebuilt);
        } else {
            add_saturating(writer.stats.compiled_flow_fallback_pages, 1);
            QW_TRY(emit_directly());
        }
    } else if (tagged) {
        QW_TRY(emit_directly());
    } else if (program) {
        std::uint32_t* reject = nullptr;
        if (program->slots.size() != overrides.size() || program->pieces.size() != overrides.size() + 1) {
            reject = &writer.stats.compiled_flow_reject_count_pages;
        } else {
            for (std::size_t i = 0; i < overrides.size() && reject == nullptr; ++i) {
                const PaintSlot& slot = program->slots[i];
                const TextOverride& o = overrides[i];
                // A show counts only when it exists and has no missing characters.
                const bool show = o.prepared && o.prepared->show && !o.prepared->missing;
                // A glyph slot can be spliced only from glyph codes, so text without a usable show
                // is rejected; empty text passes because it draws nothing. The loop stops at the
                // first mismatch, and for one override the shape is tested before the command.
                if (slot.glyph_mode == 1 && !show && !o.text.empty()) {
                    reject = &writer.stats.compiled_flow_reject_shape_pages;
                } else if (slot.command_index != o.command_index) {
                    reject = &writer.stats.compiled_flow_reject_command_pages;
                } else if (slot.transformed != o.transformed) {
                    reject = &writer.stats.compiled_flow_reject_transform_pages;
                }
            }
        }
        // A wrong count, command or transform means that the bindings belong to another page
        // layout, and drawing them would put text in the wrong place, so these are errors. A shape
        // reject only rules out splicing and goes on to the direct emission.
        if (reject == &writer.stats.compiled_flow_reject_count_pages) {
            add_saturating(*reject, 1);
            add_saturating(writer.stats.compiled_flow_fallback_pages, 1);
            return core::Error::value("compiled flow page bindings do not match its PDF paint program");
        }
        if (reject == &writer.stats.compiled_flow_reject_command_pages ||
            reject == &writer.stats.compiled_flow_reject_transform_pages) {
            add_saturating(*reject, 1);
            add_saturating(writer.stats.compiled_flow_fallback_pages, 1);
            return core::Error::value("compiled flow text binding targets a different PDF paint slot");
        }
        // This runs after a shape reject as well, so the fonts are registered in the program's
        // order before the page is emitted directly.
        QW_TRY_ASSIGN(const bool agree, program_fonts_agree(writer, *program));
        if (reject == nullptr && agree) {
            add_saturating(writer.stats.compiled_flow_parallel_pages, 1);
            add_override_glyphs(writer, *program, overrides);
            // No content is built yet: the program and the overrides are held by shared pointers
            // until the queue is encoded.
            pending.program = program;
            pending.overrides = std::make_shared<const std::vector<TextOverride>>(std::move(overrides));
        } else {
            // A text the program cannot splice (no glyph show), or fonts named otherwise than when the program
            // was cut: the page is emitted again with its overrides; the cached program stays as it is.
            if (reject != nullptr) add_saturating(*reject, 1);
            add_saturating(writer.stats.compiled_flow_fallback_pages, 1);
            QW_TRY(emit_directly());
        }
    } else {
        QW_TRY_ASSIGN(pending.plain, first_rendering(writer, cache, key, commands, overrides, geometry, index));
    }
    // The time covers this page's own road only; encoding a full queue starts after it has been
    // added.
    add_saturating(writer.flow_shader_nanos, replay_nanos_since(start));
    writer.pending_compiled_pages.push_back(std::move(pending));
    if (writer.pending_compiled_pages.size() >= kCompiledPageFlush) QW_TRY(encode_pages_parallel(writer));
    return {};
}

// Works for the whole record or not at all: if one page has no cached program, or overrides that
// do not fit it, the result is empty and no page has been assembled. The cache is only read.
core::Result<std::optional<std::vector<EncodedPage>>> prebuild_record_pages(
    const PaintProgramCache& cache, std::uint64_t display, const core::Document& document,
    std::span<const std::vector<TextOverride>> overrides, const PdfDocumentOptions& options) {
    const std::vector<core::Page>& pages = document.pages;
    if (pages.size() != overrides.size()) {
        return core::Error::value("compiled flow override page count does not match its display document");
    }
    // All programs are looked up before any page is built, and the shared pointers keep them alive
    // until their page is done.
    std::vector<SharedPaintProgram> programs;
    programs.reserve(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SharedPaintProgram program = cache.lookup(PaintProgramKey{display, std::uint32_t(i)});
        if (!program || !overrides_fit_program(*program, overrides[i])) return std::optional<std::vector<EncodedPage>>();
        programs.push_back(std::move(program));
    }
    std::vector<EncodedPage> out;
    out.reserve(pages.size());
    core::CommandList unpacked;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // The unpacked list is declared outside the loop because commands refers to it for the
        // rest of the pass. Each packed page replaces the previous contents.
        if (pages[i].packed) unpacked = pages[i].packed->unpack();
        const core::CommandList& commands = pages[i].packed ? unpacked : pages[i].commands;
        const core::PageGeometry geometry =
            core::find_page_geometry(commands, document.page_size.width, document.page_size.height);
        QW_TRY_ASSIGN(std::vector<std::uint8_t> assembled,
                      check_parallel_paint_program(*programs[i], overrides[i], geometry));
        out.push_back(compress_content_stream(options, assembled, PageCompression::Throughput));
        programs[i].reset();
    }
    return std::optional<std::vector<EncodedPage>>(std::move(out));
}

}  // namespace quirewell::pdf
