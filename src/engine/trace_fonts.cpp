/*
 * Tallies which fonts a page's text draws use, and tells how a font name resolves in the registry
 * or on the host. The usage walk has two passes: form definitions are gathered from the whole page
 * first, then the commands are walked in order, carrying the current font and two pending metadata
 * values, and each text draw is folded into the caller's map. Drawn forms are entered by recursion
 * on copies of that state. The name helpers and lookups do not depend on the walk; the raster
 * lookup reads and fills a process-wide cache.
 */
#include "engine/trace_fonts.h"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>

#include "core/text.h"
#include "core/utf8.h"
#include "engine/trace_walk.h"
#include "font/registry.h"

namespace quirewell::engine {

namespace {

namespace cmd = core::cmd;

using FormDefinitions = std::unordered_map<std::string, const core::CommandList*>;

// The first definition of each form name on the page, at any depth.
void collect_form_definitions(std::span<const core::DrawCommand> commands, FormDefinitions& forms) {
    for (const core::DrawCommand& c : commands) {
        const core::CommandList* body = nullptr;
        const std::string* name = nullptr;
        if (const auto* d = c.get_if<cmd::DefineForm>()) {
            body = &d->body();
            name = &d->resource_id;
        } else if (const auto* i = c.get_if<cmd::DefineIsolatedForm>()) {
            body = &i->body();
            name = &i->resource_id;
        }
        if (body == nullptr) continue;
        // emplace leaves an existing entry alone, which is what makes the first definition win.
        // The map holds pointers into the page's commands, so the page must outlive it.
        forms.emplace(*name, body);
        collect_form_definitions(*body, forms);
    }
}

struct UsageWalk {
    const FormDefinitions& forms;
    FontUsageMap& usage;
    // Names on the current draw path, not every form seen. A name is removed when its form is
    // left, so two draws in a row both count, while a form reached again from inside itself is
    // skipped.
    std::set<std::string, std::less<>> walking;
};

void walk_font_usage(std::span<const core::DrawCommand> commands, UsageWalk& walk, std::string& font,
                     std::optional<std::string>& requested, std::optional<std::string>& reason) {
    for (const core::DrawCommand& c : commands) {
        if (const auto* meta = c.get_if<cmd::Meta>()) {
            // Pending values wait for the next text draw; a font change in between does not clear
            // them.
            if (meta->key == "font.requested_name") requested = meta->text();
            if (meta->key == "font.fallback_reason") reason = meta->text();
            continue;
        }
        if (const auto* name = c.get_if<cmd::SetFontName>()) {
            font = name->name;
            continue;
        }
        const auto* string = c.get_if<cmd::DrawString>();
        const auto* transformed = c.get_if<cmd::DrawStringTransformed>();
        const bool run = c.is<cmd::DrawGlyphRun>() || c.is<cmd::DrawSyntheticBoldGlyphRun>();
        if (string != nullptr || transformed != nullptr || run) {
            // One draw consumes both pending values. With "Inter" requested while Helvetica is
            // current, the key is (Inter, Helvetica, reason); a following draw without new
            // metadata gets (Helvetica, Helvetica, absent).
            FontUsageKey key{requested ? std::move(*requested) : font, font, std::move(reason)};
            // A moved-from optional still counts as holding a value, so without these resets the
            // next draw would take a leftover string as its requested name or reason.
            requested.reset();
            reason.reset();
            FontUsage& entry = walk.usage[std::move(key)];
            if (string != nullptr) saturating_add(entry.text_draw_count);
            if (transformed != nullptr) saturating_add(entry.transformed_text_draw_count);
            if (run) saturating_add(entry.glyph_run_count);
            // The sample comes from the first draw under this key whose text is not blank; blank
            // text leaves the place open for a later draw. Glyph runs only add to their count.
            if (!run && !entry.sample_text) {
                const std::string_view text = core::trim_unicode_white_space(string ? string->text : transformed->text);
                if (!text.empty()) entry.sample_text = text_sample(text);
            }
            continue;
        }
        const std::string* form = nullptr;
        if (const auto* d = c.get_if<cmd::DrawForm>()) form = &d->resource_id;
        if (const auto* f = c.get_if<cmd::DrawFilteredForm>()) form = &f->resource_id;
        if (form == nullptr || walk.walking.contains(*form)) continue;
        // The set's iterator stays valid while nested forms insert and erase their own names, so
        // it can be used for the erase after the recursion.
        const auto it = walk.walking.insert(*form).first;
        // A form with no definition on this page adds nothing.
        if (const auto def = walk.forms.find(*form); def != walk.forms.end()) {
            // Inside the form on copies: the outer font and the outer pending values stay as they are.
            std::string inner_font = font;
            std::optional<std::string> inner_requested = requested;
            std::optional<std::string> inner_reason = reason;
            walk_font_usage(*def->second, walk, inner_font, inner_requested, inner_reason);
        }
        walk.walking.erase(it);
    }
}

// Each end is stripped on its own, so quotes need not be paired and repeated ones all go.
std::string_view strip_all(std::string_view text, char quote) {
    while (!text.empty() && text.front() == quote) text.remove_prefix(1);
    while (!text.empty() && text.back() == quote) text.remove_suffix(1);
    return text;
}

}  // namespace

// Each call starts with fresh state, so neither the font nor pending metadata passes from one page
// to the next; only `usage` accumulates.
void collect_font_usage(std::span<const core::DrawCommand> page, FontUsageMap& usage) {
    FormDefinitions forms;
    collect_form_definitions(page, forms);
    UsageWalk walk{forms, usage, {}};
    // The font credited to text drawn before the page sets one.
    std::string font = "Helvetica";
    std::optional<std::string> requested, reason;
    walk_font_usage(page, walk, font, requested, reason);
}

std::string_view clean_font_name(std::string_view name) {
    // The order shows in nested quotes: "'Arial'" becomes Arial, but '"Arial"' loses only its
    // single quotes and keeps the double ones. White space inside the quotes stays.
    return strip_all(strip_all(core::trim_unicode_white_space(name), '"'), '\'');
}

bool is_standard_pdf_font(std::string_view name) {
    static constexpr std::array<std::string_view, 14> kStandard{
        "courier",      "courier-bold",          "courier-oblique", "courier-boldoblique", "helvetica",
        "helvetica-bold", "helvetica-oblique",   "helvetica-boldoblique", "times-roman",     "times-bold",
        "times-italic", "times-bolditalic",      "symbol",          "zapfdingbats"};
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return std::find(kStandard.begin(), kStandard.end(), lower) != kStandard.end();
}

std::optional<RegisteredFontInfo> registered_font_info(const font::FontRegistry& registry, std::string_view name) {
    const font::RegisteredFont* found = registry.lookup(name);
    if (found == nullptr) return std::nullopt;
    RegisteredFontInfo info;
    info.family = found->name;
    info.source_identifier = found->source_name;
    const std::string_view source = found->source_name;
    const std::size_t slash = source.find_last_of('/');
    const std::string_view last = slash == std::string_view::npos ? source : source.substr(slash + 1);
    // "fonts/Inter.ttf" gives "Inter.ttf", and a source ending in a slash gives no file name. When
    // the last part is not valid UTF-8, the whole trimmed source is converted instead, directories
    // included.
    if (core::is_valid_utf8(last)) {
        if (!last.empty()) info.file_name = std::string(last);
    } else {
        const std::string_view trimmed = core::trim_unicode_white_space(source, core::Utf8Reading::Lenient);
        if (!trimmed.empty()) info.file_name = core::utf8_lossy(trimmed);
    }
    info.cff = found->is_cff;
    switch (found->origin) {
        case font::FontOrigin::DirectoryScan: info.registered_as = "directory"; break;
        case font::FontOrigin::ConfiguredFile: info.registered_as = "file"; break;
        case font::FontOrigin::BundleAsset: info.registered_as = "bundle"; break;
        case font::FontOrigin::PdfEmbedded: info.registered_as = "bytes"; break;
    }
    return info;
}

std::optional<raster::RasterFontResolutionEntry> resolve_raster_trace_font(std::string_view family_value) {
    raster::RasterSystemFontCache& cache = raster::raster_system_font_cache();
    for (const std::string& candidate : raster::split_raster_font_families(family_value)) {
        const std::string key = font::normalize_font_name(candidate);
        if (key.empty()) continue;
        // The outer optional says whether the key is cached, the inner one whether a match was
        // found. A cached failure therefore goes on to a fresh match below.
        if (auto cached = cache.find(key); cached && *cached) {
            return raster::raster_font_resolution_entry(candidate, **cached);
        }
        std::optional<raster::SystemFontMatch> match = raster::match_raster_font_family(candidate);
        // The failure is not stored here, so a later call asks the host again for this family.
        if (!match) continue;
        // Built before the insert, because the insert moves the match away.
        raster::RasterFontResolutionEntry entry = raster::raster_font_resolution_entry(candidate, *match);
        cache.insert(key, std::move(match));
        return entry;
    }
    return std::nullopt;
}

}  // namespace quirewell::engine
