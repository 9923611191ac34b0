#pragma once

// Compiled flow programs: how a record of a reflow batch is turned into its pages without a new layout where
// its values allow it.
//
// A record's slot values are reduced to a program key (the shape of every slot value, digit runs folded). Each
// key keeps a list of programs (variants), each compiled from one laid-out prototype record: its document and,
// for every text command that shows bound text, where the bound values sit in it, the line constraint the
// painter recorded before it and the command's text as an encoded text run. A later record is served by the
// first variant whose constraints its texts satisfy: its new texts are measured, re-aligned inside their line
// and encoded (patched from the prototype's run when only digits changed), giving a FlowInstance. A record that
// fits no variant is bound into the worker's scratch DOM, laid out and compiled into a new variant.
//
// Provenance: only text that came from a bound value may be patched. A text command is a slot only where a
// bound value of the prototype shows; a value that the document could also show on its own is pinned (a record
// that changes it is laid out afresh instead of rewriting both): one that the template's own text holds (a
// static footer "2024" beside a slot holding "2024"), and one shown by more text commands than there are values
// of its text (a page number or generated text equal to it).
//
// Threads: programs, slots and runs are immutable and shared; the caches of the CompiledFlow sit behind their
// own locks; a FlowScratch and a FlowWorkerCache belong to one worker thread.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/document.h"
#include "core/pt.h"
#include "core/result.h"
#include "core/shaped_glyphs.h"
#include "engine/binding_plan.h"
#include "engine/compiled_flow.h"
#include "engine/engine_error.h"
#include "font/ascii_pair_probe.h"
#include "font/registry.h"
#include "html_dom/dom.h"
#include "pdf/page_content.h"
#include "sfnt/run_flags.h"

namespace quirewell::engine {

// ---- text runs ----

// One bound text as a PDF text-showing operator with the glyph data later records reuse.
struct TjRun {
    enum Status : std::uint8_t { kShaped = 0, kPatched = 1, kFailed = 2 };
    std::shared_ptr<const std::string> tj;  // "[<001A> 50 <002B>] TJ\n" (or "<...> Tj\n" for the cmap fallback)
    std::shared_ptr<const std::map<std::uint16_t, std::string>> glyph_texts;  // empty for patched runs
    std::shared_ptr<const std::vector<core::ShapedGlyph>> glyphs;             // text order, font units
    std::shared_ptr<const std::vector<std::int32_t>> nominal_advances;        // empty for patched runs
    std::uint16_t units_per_em = 1;
    std::uint8_t status = kFailed;
};

struct PairMetrics {
    std::int32_t pair_advance = 0;     // the first glyph's advance before the second, pair adjustments applied
    std::uint32_t nominal_advance = 0; // the first glyph's hmtx advance (0 when unreadable)
    std::uint16_t first_glyph = 0, second_glyph = 0;
    friend bool operator==(const PairMetrics&, const PairMetrics&) = default;
};

// Per font family: its bytes, the digit glyphs and the ASCII pair table of the digit patch path.
struct FlowFontContext {
    font::FontBytes font_data;
    std::shared_ptr<const font::AsciiPairTable> pairs;  // never null
    std::array<std::uint16_t, 10> digit_glyphs{};
    std::array<std::int32_t, 10> digit_advances{};
    std::uint16_t units_per_em = 1;
};

inline constexpr std::size_t kFlowRunCacheLimit = 20000;

// The family's context (cached by font lookup key), or null when the family is not registered or its digits
// are not single plain glyphs.
std::shared_ptr<const FlowFontContext> get_flow_font_context(CompiledFlowCaches& caches,
                                                             const font::FontRegistry& registry,
                                                             std::string_view family);
std::optional<PairMetrics> lookup_pair_metrics(const FlowFontContext& context, std::uint8_t first,
                                               std::uint8_t second);

// `new_text` in `family` as a run: the base run again when the text did not change, patched from it when only
// digits between digits or number punctuation changed, else shaped in full (cached per family and text, up to
// kFlowRunCacheLimit runs). Status kFailed when the family is not registered or its font shapes nothing.
// `flags` are the text command's shaping switches; with either switched off the run is always shaped in full.
TjRun write_hex_tj_text(CompiledFlowCaches& caches, const font::FontRegistry& registry, std::string_view family,
                        std::string_view old_text, const TjRun* base, const FlowFontContext* base_context,
                        std::string_view new_text, sfnt::RunFlags flags = {});

// "[<0001> <0002> 50 <0003>] TJ\n": one 4-digit hex string per glyph, the adjustment (nominal − actual, in
// thousandths of an em) after a glyph whose advance differs from its nominal one.
std::string format_tj_operator(const std::vector<core::ShapedGlyph>& glyphs, const std::vector<std::int32_t>& nominal,
                               std::uint16_t units_per_em);

// ---- programs ----

// The line a painter recorded before a re-fittable text ("qw.compile.text.constraint").
struct TextConstraint {
    core::Pt line_x;          // line start before alignment
    core::Pt inline_size;     // width given to the line
    core::Pt occupied_width;  // width the line occupied
    core::Pt max_width;       // width a re-fitted line may use
    core::Pt line_width;      // natural width of the line
    core::Pt letter_spacing;
    core::Pt word_spacing;
    bool flag = false;
    char align = 'l';  // l c r j
    friend bool operator==(const TextConstraint&, const TextConstraint&) = default;
};
// Nothing unless the value has exactly nine well-formed fields.
std::optional<TextConstraint> parse_text_constraint(std::string_view value);

struct ValueOccurrence {
    std::shared_ptr<const std::vector<std::uint32_t>> value_indices;  // ascending; all values with the found text
    std::uint32_t start = 0, end = 0;                                 // byte range in the command's text
};

struct FlowTextSlot {
    bool family_registered = false;
    std::uint32_t family_index = 0;
    TjRun run;
    std::optional<TextConstraint> constraint;
    std::shared_ptr<const std::string> text;  // the command's whole text
    std::shared_ptr<const std::vector<ValueOccurrence>> occurrences;
    std::shared_ptr<const std::string> family;
    std::string x_text;  // the command's x as a PDF number, at most 3 decimals
    core::Pt font_size;
    core::Pt width;  // of `text` in `family` at `font_size`
    std::uint32_t page_index = 0;
    std::uint32_t command_index = 0;
    std::shared_ptr<const FlowFontContext> font_context;
    std::uint8_t kind = 0;  // 0 DrawString, 1 DrawStringTransformed
    sfnt::RunFlags flags;   // the command's kerning and ligature switches
};

// One variant: a prototype record laid out, with the places its bound values show.
struct CompiledFlowProgram {
    std::shared_ptr<const core::Document> document;  // pages unpacked
    std::shared_ptr<const std::vector<std::shared_ptr<const std::string>>> values;
    std::shared_ptr<const std::vector<FlowTextSlot>> slots;  // page order, then command order
    std::shared_ptr<const std::vector<std::uint32_t>> slots_per_page;
    std::shared_ptr<const std::vector<std::uint8_t>> value_used;  // 1: found in some slot
    // 1: the value's text also shows as the document's own text; a record must keep it unchanged.
    std::shared_ptr<const std::vector<std::uint8_t>> value_pinned;
};

// `document` (moved in) of the prototype with its bound `values`; `value_pinned` (1 per value, missing entries
// 0) marks the values a record must keep, to which the values shown more often than bound are added. Never
// fails.
CompiledFlowProgram compile_flow_prototype(core::Document document,
                                           std::vector<std::shared_ptr<const std::string>> values,
                                           std::vector<std::uint8_t> value_pinned, const font::FontRegistry& registry,
                                           CompiledFlowCaches& caches);

// The occurrences of the values in `text`: the whole text when it equals a value; otherwise every value of 4
// bytes or more found exactly once, longest first, overlaps dropped; ordered by start.
using ValueIndex = std::unordered_map<std::string_view, std::shared_ptr<const std::vector<std::uint32_t>>>;
std::vector<ValueOccurrence> find_value_occurrences(std::string_view text, const ValueIndex& index);

// The same search over many texts: the values of 4 bytes or more grouped by length and found by a rolling hash
// of each length over the text, so a text costs its length times the number of distinct value lengths, not the
// number of values.
class ValueFinder {
public:
    explicit ValueFinder(const ValueIndex& index);  // `index` must outlive the finder
    std::vector<ValueOccurrence> find(std::string_view text) const;
    // Calls fn(indices) for every value text equal to `text` or, of 4 bytes or more, found anywhere in it.
    template <typename Fn>
    void for_each_match(std::string_view text, Fn&& fn) const;

private:
    struct Length {
        std::size_t bytes = 0;
        std::uint64_t top = 0;  // the hash base to the power bytes
        std::unordered_multimap<std::uint64_t, const ValueIndex::value_type*> by_hash;
    };
    const ValueIndex* index_;
    std::vector<Length> lengths_;  // ascending
    // Calls fn(entry, at) for every window of `text` that equals a value of 4 bytes or more.
    template <typename Fn>
    void scan(std::string_view text, Fn&& fn) const {
        for (const Length& length : lengths_) {
            if (length.bytes > text.size()) break;
            std::uint64_t h = 0;
            for (std::size_t i = 0; i < length.bytes; ++i) h = h * kHashBase + static_cast<unsigned char>(text[i]);
            for (std::size_t at = 0;; ++at) {
                auto [begin, stop] = length.by_hash.equal_range(h);
                for (auto it = begin; it != stop; ++it)
                    if (text.compare(at, it->second->first.size(), it->second->first) == 0) fn(it->second, at);
                if (at + length.bytes >= text.size()) break;
                h = h * kHashBase + static_cast<unsigned char>(text[at + length.bytes]) -
                    length.top * static_cast<unsigned char>(text[at]);
            }
        }
    }
    static constexpr std::uint64_t kHashBase = 1099511628211ull;
};

template <typename Fn>
void ValueFinder::for_each_match(std::string_view text, Fn&& fn) const {
    if (auto whole = index_->find(text); whole != index_->end()) fn(*whole->second);
    scan(text, [&](const ValueIndex::value_type* entry, std::size_t) {
        if (entry->first.size() != text.size()) fn(*entry->second);
    });
}

// ---- instances ----

// One worker's record of the glyphs it has reported per family (a 65,536-bit set each).
struct FlowWorkerCache {
    std::unordered_map<std::string, std::vector<std::uint8_t>> seen;
};

// A record's pages through one variant. Per page, the replaced text commands in command order: `transformed`
// tells the command kind, `prepared` holds the encoded show (its glyph texts are the run's) and `x_text` the
// new x as written.
struct FlowInstance {
    std::vector<std::vector<pdf::TextOverride>> page_runs;  // one list per page of program->document
    std::map<std::string, std::map<std::uint16_t, std::string>> new_glyph_texts;  // family -> glyph -> text
    std::shared_ptr<const CompiledFlowProgram> program;
};

// base + letter spacing × (characters − 1) + word spacing × spaces.
core::Pt spaced_text_width(core::Pt letter_spacing, core::Pt word_spacing, core::Pt base, std::string_view text);

// Nothing when the variant does not fit the values (not an error).
std::optional<FlowInstance> instantiate_flow_program(const std::shared_ptr<const CompiledFlowProgram>& program,
                                                     const std::vector<std::shared_ptr<const std::string>>& values,
                                                     const font::FontRegistry& registry, CompiledFlowCaches& caches,
                                                     FlowWorkerCache& worker);

// ---- the record road ----

// A worker's copy of the template DOM with the places a record's values go (instantiate_template_dom).
struct FlowScratch {
    struct TextTemplate {
        html_dom::DomHandle node;
        std::shared_ptr<const std::vector<TemplatePiece>> pieces;
    };
    struct Slot {
        std::string tag;
        html_dom::DomHandle element;
        std::uint32_t column = 0;
    };
    std::vector<TextTemplate> text_templates;
    std::vector<Slot> slots;
    std::string key;
    std::vector<std::shared_ptr<const std::string>> values;
    html_dom::DomHandle document;
};

// New nodes for the template: templated texts empty, slot elements without children, reached through the
// scratch's lists (document order). Only memory exhaustion fails.
FlowScratch instantiate_template_dom(const TemplateNode& root);
inline FlowScratch new_flow_scratch(const CompiledFlow& flow) { return instantiate_template_dom(flow.root); }

// The shape of a slot value: digit runs (with the "$", "," and "." after a digit) folded into "#", tags kept,
// then "|". And its text runs: the text outside tags and comments, character references decoded.
std::string flow_value_structure_key(std::string_view value);
std::vector<std::string> flow_value_text_runs(std::string_view value);

// Binds the record into the scratch DOM: templated texts filled, every slot element's children replaced by its
// value parsed as trusted HTML; the scratch values rebuilt from the DOM. A message on failure.
core::Result<void, std::string> wrap_trusted_binding_fragment(FlowScratch& scratch, const AlignedColumns& columns,
                                                              std::uint32_t record);

// Variants kept per program key; a record fitting none beyond this is served by its fresh program, not kept.
inline constexpr std::size_t kMaxFlowVariants = 64;
// What a flow's caches keep at most, so that memory stays flat however many records of new shapes come: program
// keys and value shapes (a record beyond them is served by a program of its own), and the commands of all kept
// programs together.
inline constexpr std::size_t kFlowProgramKeyLimit = 20000;
inline constexpr std::size_t kFlowStructureLimit = 20000;
inline constexpr std::uint64_t kKeptFlowCommandLimit = 2000000;

// The record's FlowInstance: through a cached variant of its program key, else laid out and compiled afresh
// (on this thread, with the compiling-flow flag set). Binding messages are invalid configuration; layout
// errors come back as they are.
core::Result<FlowInstance, EngineError> compile_flow_program(const CompiledFlow& flow, std::uint32_t record,
                                                             FlowScratch& scratch, FlowWorkerCache& worker,
                                                             const AlignedColumns& columns);

}  // namespace quirewell::engine
