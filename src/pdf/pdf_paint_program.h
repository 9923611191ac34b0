#pragma once

// Paint programs of compiled flow pages. The first rendering of a display page is cut at its bound text objects
// into a PdfPaintProgram: the finished content pieces between the texts, and per text a slot holding the bytes
// of its text object before and after the x. A later record whose texts fit the program gets its page content by
// splicing its texts between the fixed pieces, without emitting the page again; that assembly needs neither the
// writer nor its font table, so it runs on worker threads.
//
// A replayed text object is always: prefix ("BT\n/F1 12 Tf\n", and for a matrix position its four linear
// coefficients, each followed by a space), the x text, suffix (" {H - y} Td\n" or " {H - y} Tm\n"), the show (the
// glyph show of the override for a glyph slot, "<> Tj\n" when it has none; a WinAnsi literal for a literal slot)
// and "ET\n".
//
// The programs of one writer live in its PaintProgramCache, keyed by (display document identity, page index),
// shared with the reflow workers of the batch (they read under the shared lock; the writer inserts under the
// exclusive one). A batch may start from a cache carried over from an earlier batch: the programs that know
// their page's fonts, and the font uses of that batch, which the writer registers in order before it uses them.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/document.h"
#include "core/draw_command.h"
#include "core/geometry.h"
#include "core/pt.h"
#include "core/result.h"
#include "pdf/page_content.h"

namespace quirewell::pdf {

using SharedBytes = std::shared_ptr<const std::string>;

// One bound text object of a program.
struct PaintSlot {
    bool transformed = false;                 // matrix position (DrawStringTransformed), else a translation
    float m00 = 1, m01 = 0, m10 = 0, m11 = 1;  // the matrix's linear coefficients
    core::Pt y;
    core::Pt font_size;
    std::string font_family;
    std::uint32_t command_index = 0;
    SharedBytes prefix;
    SharedBytes suffix;
    std::string font_key;      // the writer's font table key of the family
    std::string resource_name;  // the family's resource name the prefix was cut with ("F1")
    std::uint8_t glyph_mode = 0;  // 1: the font shows glyph ids (a composite font), 0: a WinAnsi literal
};

// A display page cut at its bound texts: pieces.size() == slots.size() + 1.
struct PdfPaintProgram {
    std::vector<SharedBytes> pieces;
    std::vector<PaintSlot> slots;
    // The families the page's texts use, in order of first use; absent when the page draws something whose
    // resources the program cannot name (images, forms, glyph runs, shadings, transparency).
    std::shared_ptr<const std::vector<std::shared_ptr<const std::string>>> fonts;
    std::uint32_t capacity_hint = 0;  // the first rendering's length + 256
};
using SharedPaintProgram = std::shared_ptr<const PdfPaintProgram>;

// A font a batch used, to be registered before a carried-over program of the same page index is used.
struct PageFontUse {
    std::shared_ptr<const std::string> family;
    std::shared_ptr<const std::map<std::uint16_t, std::string>> glyphs;
    std::uint32_t page_index = 0;
};
using PageFontUses = std::shared_ptr<const std::vector<PageFontUse>>;

struct PaintProgramKey {
    std::uint64_t display = 0;  // the display document's identity (a counter, never an address)
    std::uint32_t page = 0;
    friend bool operator==(const PaintProgramKey&, const PaintProgramKey&) = default;
};
struct PaintProgramKeyHash {
    std::size_t operator()(const PaintProgramKey& key) const noexcept {
        return std::hash<std::uint64_t>()(key.display * 0x9E3779B97F4A7C15ull ^ key.page);
    }
};

class PaintProgramCache {
public:
    PaintProgramCache() : page_font_uses_(std::make_shared<const std::vector<PageFontUse>>()) {}
    explicit PaintProgramCache(PageFontUses uses) : page_font_uses_(std::move(uses)) {}

    const std::vector<PageFontUse>& page_font_uses() const { return *page_font_uses_; }
    SharedPaintProgram lookup(const PaintProgramKey& key) const;
    // Replaces an entry of the same key. A new key is refused (false) once the cache holds kMaxPaintPrograms
    // programs or kMaxPaintProgramBytes of their bytes: records of ever new display documents (each laid out
    // for itself) then cost no memory here beyond that bound, and their pages are emitted as they come.
    bool insert(const PaintProgramKey& key, SharedPaintProgram program);
    std::size_t size() const;
    std::size_t bytes() const;

    static constexpr std::size_t kMaxPaintPrograms = 16384;
    static constexpr std::size_t kMaxPaintProgramBytes = std::size_t{32} << 20;

    // Calls `visit(key, program)` for every entry under the shared lock (held for the whole walk).
    template <typename Visit>
    void for_each(Visit&& visit) const {
        std::shared_lock lock(mutex_);
        for (const auto& [key, program] : programs_) visit(key, program);
    }

private:
    PageFontUses page_font_uses_;
    mutable std::shared_mutex mutex_;
    std::unordered_map<PaintProgramKey, SharedPaintProgram, PaintProgramKeyHash> programs_;
    std::size_t bytes_ = 0;
};

// The families a page's texts use in order of first use (SetFontName, through save and restore; "Helvetica"
// first), or nothing when the page draws anything whose resources a font list does not cover.
std::optional<std::shared_ptr<const std::vector<std::shared_ptr<const std::string>>>> collect_page_font_names(
    std::span<const core::DrawCommand> commands);

// A new cache holding `uses` and every program of `previous` that carries its font list.
std::shared_ptr<PaintProgramCache> clone_shared_registry_entries(const PaintProgramCache& previous, PageFontUses uses);

// Whether `overrides` fit `program`: as many overrides as slots and one more piece; per slot not (a glyph slot,
// an override without a show and with a text), equal command indexes, and the position kind of the override.
bool overrides_fit_program(const PdfPaintProgram& program, std::span<const TextOverride> overrides);

// The finished content stream of a page from its program and overrides (the page presentation and final wrapper
// applied with `geometry`); "compiled flow page bindings do not match its parallel PDF paint program" (nothing
// written) when the overrides do not fit. Touches no writer state: runs on any thread.
core::Result<std::vector<std::uint8_t>> check_parallel_paint_program(const PdfPaintProgram& program,
                                                                    std::span<const TextOverride> overrides,
                                                                    const core::PageGeometry& geometry);

// The prefix and suffix of a slot's text object (see the header comment), from the font's resource name, the
// slot's size and position and the page height.
SharedBytes paint_slot_prefix(std::string_view resource_name, const PaintSlot& slot);
// Appends the text object a replay writes for `override` in `slot` (prefix, x, suffix, show, "ET\n").
void append_paint_slot_text(std::string& out, const PaintSlot& slot, const TextOverride& override);
SharedBytes paint_slot_suffix(const PaintSlot& slot, core::Pt page_height);

// ---- the writer's page step ----

// One page of a compiled flow record into the writer: its page object takes the next free number, its content
// stream the one after. The content is, in this order: the prebuilt stream when one is given (the fonts of the
// carried-over page font uses of this page index and of the program's font list are registered first, in that
// order); under the tagged profiles the page emitted directly with its overrides; with a cached program that
// the overrides fit, a job assembled when the page is encoded (check_parallel_paint_program); with one they do
// not fit, the page emitted again with its overrides (counted as a fallback, with the reject that decided it);
// without a program, the first rendering, which is cut at the overridden texts into a new program for the
// cache. A program whose font families do not all get the resource names it was cut with (a carried-over
// program in a writer that registered its fonts in another order) is not used: the page is emitted afresh.
// Pages are queued and flushed 512 at a time through encode_pages_parallel.
core::Result<void> replay_compiled_flow(PdfWriter& writer, PaintProgramCache& cache, std::uint64_t display,
                                        std::uint32_t page_index, std::span<const core::DrawCommand> commands,
                                        std::vector<TextOverride> overrides, std::optional<EncodedPage> prebuilt);

// The finished, compressed pages of one record from the cache's programs, on any thread (compression as the
// writer's for compiled flow pages). Nothing when some page has no program its overrides fit; an error when the
// lists do not match the pages ("compiled flow override page count does not match its display document").
core::Result<std::optional<std::vector<EncodedPage>>> prebuild_record_pages(
    const PaintProgramCache& cache, std::uint64_t display, const core::Document& document,
    std::span<const std::vector<TextOverride>> overrides, const PdfDocumentOptions& options);

}  // namespace quirewell::pdf
