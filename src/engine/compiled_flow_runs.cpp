// Compiled text runs: a bound text in its font as a TJ operator of glyph ids, patched from the prototype's run
// when only digits changed, shaped in full (and cached) otherwise.

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "engine/compiled_flow_program.h"
#include "pdf/pdf_shaped_text.h"
#include "shaping/shape.h"

namespace quirewell::engine {
namespace {

// The cast matters where char is signed: bytes from 0x80 up would otherwise be negative and pass
// as ASCII.
bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// What may stand beside a changed digit: another digit or number punctuation.
bool number_neighbour(char c) {
    return is_digit(c) || c == '#' || c == '$' || c == '+' || c == ',' || c == '-' || c == '.' || c == '/' ||
           c == ':' || c == '_';
}

const char kHex[] = "0123456789ABCDEF";

// Writes four hex digits, high nibble first, in angle brackets: glyph 43 becomes 002B.
void append_glyph_hex(std::string& out, std::uint16_t glyph) {
    out += '<';
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(glyph >> shift) & 0xF];
    out += '>';
}

TjRun failed_run() { return TjRun{}; }

// The text each glyph stands for, first occurrence per glyph: the bytes of its cluster.
std::map<std::uint16_t, std::string> cluster_texts(std::string_view text, const std::vector<core::ShapedGlyph>& glyphs) {
    // Sorted distinct cluster starts, so a cluster ends where the next larger start begins, even
    // if the glyphs run right to left. In "office" with an ffi ligature the starts are 0, 1, 4, 5,
    // and the ligature gets bytes 1 to 3.
    std::vector<std::uint32_t> starts;
    starts.reserve(glyphs.size());
    for (const core::ShapedGlyph& g : glyphs) starts.push_back(std::min<std::uint32_t>(g.cluster, text.size()));
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    std::map<std::uint16_t, std::string> out;
    for (const core::ShapedGlyph& g : glyphs) {
        // Glyph 0 stands for a missing character and gets no text.
        if (g.glyph_id == 0 || out.count(g.glyph_id)) continue;
        const std::uint32_t start = std::min<std::uint32_t>(g.cluster, text.size());
        const auto next = std::upper_bound(starts.begin(), starts.end(), start);
        const std::uint32_t end = next == starts.end() ? std::uint32_t(text.size()) : *next;
        out.emplace(g.glyph_id, std::string(text.substr(start, end - start)));
    }
    return out;
}

// Rewrites the changed digits in a copy of the base run and then mends the advances around them.
// At the first sign that the new text might shape differently it returns nothing, and the caller
// shapes the text in full.
std::optional<TjRun> patch_run(const TjRun& base, const FlowFontContext& context, std::string_view old_text,
                               std::string_view new_text) {
    const std::size_t n = new_text.size();
    if (!is_ascii(old_text) || !is_ascii(new_text) || old_text.size() != n) return std::nullopt;
    if (base.units_per_em != context.units_per_em || !base.glyphs || !base.nominal_advances) return std::nullopt;
    const std::vector<core::ShapedGlyph>& base_glyphs = *base.glyphs;
    const std::vector<std::int32_t>& base_nominal = *base.nominal_advances;
    if (base_glyphs.size() != n || base_nominal.size() != n) return std::nullopt;
    for (std::size_t i = 0; i < n; ++i) {
        const core::ShapedGlyph& g = base_glyphs[i];
        // Demands one glyph per byte, in order and without offsets, so that index i means the same
        // in text and glyphs. A ligature fails here.
        if (g.cluster != i || g.y_advance != 0 || g.x_offset != 0 || g.y_offset != 0) return std::nullopt;
    }
    std::vector<core::ShapedGlyph> glyphs = base_glyphs;
    std::vector<std::int32_t> nominal = base_nominal;
    for (std::size_t i = 0; i < n; ++i) {
        if (old_text[i] == new_text[i]) continue;
        if (!is_digit(old_text[i]) || !is_digit(new_text[i])) return std::nullopt;
        // Beside a letter or a space, a digit could be shaped by context, so "A1" to "A2" is
        // refused while "$15" to "$17" goes on. Testing the old neighbours is enough: one that
        // changed must itself be a digit in both texts.
        if (i > 0 && !number_neighbour(old_text[i - 1])) return std::nullopt;
        if (i + 1 < n && !number_neighbour(old_text[i + 1])) return std::nullopt;
        const int d = new_text[i] - '0';
        glyphs[i].glyph_id = context.digit_glyphs[d];
        glyphs[i].x_advance = context.digit_advances[d];
        nominal[i] = context.digit_advances[d];
    }
    for (std::size_t j = 0; j + 1 < n; ++j) {
        // A pair needs new metrics if either of its bytes changed. From "$15" to "$17" the pair
        // "$1" is skipped, and "17" is looked up to set the advance of the 1.
        if (old_text[j] == new_text[j] && old_text[j + 1] == new_text[j + 1]) continue;
        const std::optional<PairMetrics> pair = lookup_pair_metrics(
            context, static_cast<std::uint8_t>(new_text[j]), static_cast<std::uint8_t>(new_text[j + 1]));
        if (!pair) return std::nullopt;
        const bool kerned = pair->pair_advance != std::int32_t(pair->nominal_advance);
        // The run uses another glyph than the pair table does for this character. The table's
        // advance does not apply then, so the glyph is left as it is if no kerning is involved on
        // either side, and the patch is given up otherwise.
        if (glyphs[j].glyph_id != pair->first_glyph) {
            if (kerned || glyphs[j].x_advance != nominal[j]) return std::nullopt;
        } else {
            if (kerned && glyphs[j + 1].glyph_id != pair->second_glyph) return std::nullopt;
            glyphs[j].x_advance = pair->pair_advance;
        }
    }
    TjRun run;
    run.tj = std::make_shared<const std::string>(format_tj_operator(glyphs, nominal, base.units_per_em));
    run.glyph_texts = std::make_shared<const std::map<std::uint16_t, std::string>>();
    run.glyphs = std::make_shared<const std::vector<core::ShapedGlyph>>(std::move(glyphs));
    // Left empty, so a patched run cannot serve as the base of a further patch: its size no longer
    // matches the text.
    run.nominal_advances = std::make_shared<const std::vector<std::int32_t>>();
    run.units_per_em = base.units_per_em;
    run.status = TjRun::kPatched;
    return run;
}

// Fails if the font has no data or the text yields no glyphs or nothing but glyph 0. A run with
// some missing glyphs still counts as shaped.
TjRun shape_run(const font::RegisteredFont& font, std::string_view text, sfnt::RunFlags flags) {
    if (!font.data) return failed_run();
    const std::span<const std::uint8_t> bytes(font.data->data(), font.data->size());
    std::optional<shaping::ShapedText> shaped = shaping::shape_text(bytes, 0, text, flags);
    if (!shaped || shaped->glyphs.empty()) return failed_run();
    if (std::none_of(shaped->glyphs.begin(), shaped->glyphs.end(),
                     [](const core::ShapedGlyph& g) { return g.glyph_id != 0; }))
        return failed_run();
    const std::optional<pdf::HmtxAdvances> hmtx = pdf::HmtxAdvances::of(bytes);
    if (!hmtx) return failed_run();
    std::vector<std::int32_t> nominal;
    nominal.reserve(shaped->glyphs.size());
    // The nominal advance is the glyph's width in the font's hmtx table, and the TJ operator
    // corrects the difference between it and the shaped advance.
    for (const core::ShapedGlyph& g : shaped->glyphs) nominal.push_back(std::int32_t((*hmtx)(g.glyph_id)));
    TjRun run;
    run.units_per_em = std::max<std::uint16_t>(shaped->units_per_em, 1);
    // The operator and the cluster texts read the glyphs and must be built before these are moved
    // into the run.
    run.tj = std::make_shared<const std::string>(format_tj_operator(shaped->glyphs, nominal, run.units_per_em));
    run.glyph_texts = std::make_shared<const std::map<std::uint16_t, std::string>>(cluster_texts(text, shaped->glyphs));
    run.glyphs = std::make_shared<const std::vector<core::ShapedGlyph>>(std::move(shaped->glyphs));
    run.nominal_advances = std::make_shared<const std::vector<std::int32_t>>(std::move(nominal));
    run.status = TjRun::kShaped;
    return run;
}

}  // namespace

// Writes each glyph followed, where needed, by nominal minus shaped advance. PDF subtracts such
// numbers, so a glyph of width 600 shaped to 580 gets a positive correction, and the next one
// moves closer.
std::string format_tj_operator(const std::vector<core::ShapedGlyph>& glyphs, const std::vector<std::int32_t>& nominal,
                               std::uint16_t units_per_em) {
    std::string out;
    out.reserve(8 + glyphs.size() * 8);
    out += '[';
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        if (i > 0) out += ' ';
        append_glyph_hex(out, glyphs[i].glyph_id);
        // A glyph without a nominal entry falls back on its own advance and so gets no correction.
        const std::int32_t nominal_advance = i < nominal.size() ? nominal[i] : glyphs[i].x_advance;
        if (nominal_advance != glyphs[i].x_advance) {
            out += ' ';
            out += pdf::format_decimal_1e8(std::int64_t(nominal_advance) - glyphs[i].x_advance, units_per_em);
        }
    }
    out += "] TJ\n";
    return out;
}

// Returns null if the font is missing or some digit does not shape to one plain glyph. That result
// is not cached, and write_hex_tj_text then shapes the text in full.
std::shared_ptr<const FlowFontContext> get_flow_font_context(CompiledFlowCaches& caches,
                                                             const font::FontRegistry& registry,
                                                             std::string_view family) {
    const std::string key = font::normalize_font_name(family);
    {
        std::shared_lock lock(caches.font_mutex);
        if (auto it = caches.font_contexts.find(key); it != caches.font_contexts.end()) return it->second;
    }
    const font::RegisteredFont* font = registry.lookup(family);
    if (font == nullptr || !font->data) return nullptr;
    const std::span<const std::uint8_t> bytes(font->data->data(), font->data->size());
    auto context = std::make_shared<FlowFontContext>();
    context->font_data = font->data;
    std::uint16_t units = 0;
    for (int d = 0; d < 10; ++d) {
        const char digit = char('0' + d);
        // Each digit is shaped alone, so its advance holds no kerning with a neighbour.
        std::optional<shaping::ShapedText> shaped = shaping::shape_text(bytes, 0, std::string_view(&digit, 1));
        if (!shaped || shaped->glyphs.size() != 1) return nullptr;
        const core::ShapedGlyph& g = shaped->glyphs[0];
        if (g.cluster != 0 || g.y_advance != 0 || g.x_offset != 0 || g.y_offset != 0) return nullptr;
        if (d > 0 && shaped->units_per_em != units) return nullptr;
        units = shaped->units_per_em;
        context->digit_glyphs[d] = g.glyph_id;
        context->digit_advances[d] = g.x_advance;
    }
    context->units_per_em = units <= 1 ? 1 : units;
    context->pairs = std::make_shared<const font::AsciiPairTable>(font->data, context->units_per_em);
    std::unique_lock lock(caches.font_mutex);
    // If another thread stored a context for this name in the meantime, emplace keeps that one and
    // it is returned, so callers share one pair table.
    auto [it, inserted] = caches.font_contexts.emplace(key, std::move(context));
    return it->second;
}

std::optional<PairMetrics> lookup_pair_metrics(const FlowFontContext& context, std::uint8_t first,
                                               std::uint8_t second) {
    if (first >= 0x80 || second >= 0x80 || !context.pairs) return std::nullopt;
    const std::optional<font::AsciiPairProbe> probe = context.pairs->get(first, second);
    if (!probe || !probe->present) return std::nullopt;
    return PairMetrics{probe->first_advance, probe->first_nominal_advance, probe->first_glyph, probe->second_glyph};
}

// Tries the cheap roads first: the base run itself for equal text, then a digit patch, then the
// run cache, and the shaper last. Patched runs are returned without being cached.
TjRun write_hex_tj_text(CompiledFlowCaches& caches, const font::FontRegistry& registry, std::string_view family,
                        std::string_view old_text, const TjRun* base, const FlowFontContext* base_context,
                        std::string_view new_text, sfnt::RunFlags flags) {
    if (base != nullptr && new_text == old_text) return *base;
    // Keeps a context fetched here alive while the patch reads it; one passed in belongs to the
    // caller.
    std::shared_ptr<const FlowFontContext> own_context;
    const FlowFontContext* context = base_context;
    if (context == nullptr) {
        own_context = get_flow_font_context(caches, registry, family);
        context = own_context.get();
    }
    if (base != nullptr && context != nullptr && base->status != TjRun::kFailed && flags.all_on()) {
        if (std::optional<TjRun> patched = patch_run(*base, *context, old_text, new_text)) return std::move(*patched);
    }
    const font::RegisteredFont* font = registry.lookup(family);
    if (font == nullptr) return failed_run();
    std::string key = font::normalize_font_name(family);
    if (!flags.all_on()) {
        // Runs with a switch off are kept apart: the family part carries the switches after a second NUL.
        key += '\0';
        // Kerning counts 1 and ligatures 2, so kerning off with ligatures on gives '2' and both
        // off give '0'.
        key += char('0' + (flags.kerning == sfnt::Kerning::On ? 1 : 0) + (flags.ligatures == sfnt::Ligatures::On ? 2 : 0));
    }
    // The NUL marks where the family ends, so a family and text that join to the same letters in
    // another split get different keys.
    key += '\0';
    key += new_text;
    {
        std::shared_lock lock(caches.font_mutex);
        if (auto it = caches.font_runs.find(key); it != caches.font_runs.end()) return *it->second;
    }
    TjRun run = shape_run(*font, new_text, flags);
    // Failures are not stored, so the same text is shaped again on the next call.
    if (run.status == TjRun::kFailed) return run;
    std::unique_lock lock(caches.font_mutex);
    if (caches.font_runs.size() < kFlowRunCacheLimit && !caches.font_runs.count(key))
        caches.font_runs.emplace(std::move(key), std::make_shared<const TjRun>(run));
    return run;
}

}  // namespace quirewell::engine
