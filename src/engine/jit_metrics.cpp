/*
 * Boils one rendered document down to a single JSON line of times, settings and counts. Page and
 * overlay command lists go through the same counter into two separate tallies; the record keeps
 * their command totals apart but adds their form totals together. Plan and page data contribute
 * sums only when given. The timing and count objects are finished first and then embedded in the
 * outer one. Counting keeps all its state in locals, and only the last function touches the log.
 */
#include "engine/jit_metrics.h"

#include <limits>
#include <string_view>

#include "engine/json_line.h"
#include "engine/logs.h"

namespace quirewell::engine {
namespace {

constexpr std::uint64_t kMaxCount32 = std::numeric_limits<std::uint32_t>::max();

// A 32-bit count that stops at its largest value.
class Count32 {
public:
    // Comparing n with the room left, before adding, keeps the sum from wrapping even for an n
    // near 2^64. At 4294967290 the room is 5: adding 4 gives 4294967294, adding 5 or more gives
    // 4294967295.
    void add(std::uint64_t n) { value_ = n >= kMaxCount32 - value_ ? kMaxCount32 : value_ + n; }
    std::uint64_t value() const { return value_; }

private:
    std::uint64_t value_ = 0;  // never above kMaxCount32
};

std::string_view mode_name(JitMode mode) {
    switch (mode) {
        case JitMode::Off: return "off";
        case JitMode::Plan: return "plan";
        case JitMode::Replay: return "replay";
    }
    // Reached only by a value that no case names; it is logged like the default mode of
    // JitMetricsInput.
    return "off";
}

std::string_view version_name(PdfVersion version) {
    switch (version) {
        case PdfVersion::V1_6: return "1.6";
        case PdfVersion::V1_7: return "1.7";
        case PdfVersion::V2_0: return "2.0";
    }
    return "1.7";
}

// The id's prefix alone decides, case included; the form's content is not looked at.
bool is_svg_form(std::string_view resource_id) { return resource_id.starts_with("svg:"); }

struct CommandCounts {
    Count32 commands, form_defs, form_draws, svg_form_defs, svg_form_draws;
};

// Adds to the tallies it is given, so one object can gather many lists. SVG forms count in the
// general form totals as well: defining "svg:a", drawing it twice and drawing "b" once gives 4
// commands, 1 definition, 3 draws, 1 SVG definition and 2 SVG draws.
void count_commands(const core::CommandList& commands, CommandCounts& counts) {
    counts.commands.add(commands.size());
    for (const core::DrawCommand& command : commands) {
        const std::string* form_name = nullptr;
        bool definition = false;
        if (const auto* define = command.get_if<core::cmd::DefineForm>()) {
            form_name = &define->resource_id, definition = true;
        } else if (const auto* isolated = command.get_if<core::cmd::DefineIsolatedForm>()) {
            form_name = &isolated->resource_id, definition = true;
        } else if (const auto* draw = command.get_if<core::cmd::DrawForm>()) {
            form_name = &draw->resource_id;
        } else if (const auto* filtered = command.get_if<core::cmd::DrawFilteredForm>()) {
            form_name = &filtered->resource_id;
        }
        if (form_name == nullptr) continue;
        const bool svg = is_svg_form(*form_name);
        (definition ? counts.form_defs : counts.form_draws).add(1);
        if (svg) (definition ? counts.svg_form_defs : counts.svg_form_draws).add(1);
    }
}

void count_pages(std::span<const core::Page> pages, CommandCounts& counts) {
    for (const core::Page& page : pages) {
        // The unpacked commands need a local that lives until the count below is done; a page that
        // is not packed is counted from its own list.
        const core::CommandList unpacked = page.packed ? core::page_commands(page) : core::CommandList{};
        count_commands(page.packed ? unpacked : page.commands, counts);
    }
}

void append_count(JsonLine& line, std::string_view key, const Count32& count) { line.uint(key, count.value()); }

}  // namespace

std::string jit_metrics_record(const JitMetricsInput& input) {
    CommandCounts on_pages;
    count_pages(input.pages, on_pages);
    CommandCounts on_overlay;
    if (input.overlay_pages) {
        for (const core::CommandList& commands : *input.overlay_pages) count_commands(commands, on_overlay);
    }

    Count32 pages, form_defs, form_draws, svg_form_defs, svg_form_draws, paintables, placements, entries;
    pages.add(input.pages.size());
    // Each tally may already have stopped at the cap; adding it to another capped counter keeps
    // the total at the cap.
    for (const CommandCounts* counts : {&on_pages, &on_overlay}) {
        form_defs.add(counts->form_defs.value());
        form_draws.add(counts->form_draws.value());
        svg_form_defs.add(counts->svg_form_defs.value());
        svg_form_draws.add(counts->svg_form_draws.value());
    }
    if (input.plan != nullptr) {
        paintables.add(input.plan->paintables);
        for (std::uint64_t n : input.plan->page_placements) placements.add(n);
    }
    if (input.page_data != nullptr) {
        // Document totals and page entries add up: 2 totals and pages with 3 and 1 entries give 6.
        entries.add(input.page_data->totals.size());
        for (const auto& page : input.page_data->pages) entries.add(page.size());
    }

    JsonLine timing;
    timing.millis("story", input.times.story_ms)
        .millis("layout", input.times.layout_ms)
        .millis("plan", input.times.plan_ms);
    // The key is written either way, so a reader can tell a step that was not timed (null) from
    // one that took 0.000.
    if (input.times.finalize_ms) {
        timing.millis("finalize", *input.times.finalize_ms);
    } else {
        timing.null("finalize");
    }

    JsonLine counts;
    append_count(counts, "pages", pages);
    append_count(counts, "commands", on_pages.commands);
    append_count(counts, "overlay_commands", on_overlay.commands);
    append_count(counts, "form_defs", form_defs);
    append_count(counts, "form_draws", form_draws);
    append_count(counts, "svg_form_defs", svg_form_defs);
    append_count(counts, "svg_form_draws", svg_form_draws);
    append_count(counts, "paintables", paintables);
    append_count(counts, "placements", placements);
    append_count(counts, "page_data_entries", entries);

    return JsonLine()
        .str("type", "jit.metrics")
        .uint("doc_id", input.doc_index)
        .str("mode", mode_name(input.mode))
        .str("pdf_version", version_name(input.pdf_version))
        .str("pdf_profile", pdf_profile_name(input.pdf_profile))
        .raw("timing_ms", timing.finish())
        .raw("counts", counts.finish())
        .finish();
}

// The record is complete before the log is called, so no counting happens under the log's lock.
void write_jit_metrics(DebugLog& log, const JitMetricsInput& input) { log.write_line(jit_metrics_record(input)); }

}  // namespace quirewell::engine
