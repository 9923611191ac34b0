// The engine's performance and debug logs driven by a script, so tests can read every line back with a JSON
// reader and recompute the hot summary. One operation per script line, fields separated by single spaces; texts
// travel as "x" followed by their bytes in hexadecimal ("x" alone is the empty text), so names, keys and contexts
// can hold any byte. A document id is decimal digits or "-" for none.
//
//   perf-log SCRIPT LOG [WORKERS]
//     span x<name> <doc|-> <ms>               ms as a decimal, "nan", "inf" or "-inf"
//     counts x<name> <doc|-> [x<key>=<value>]...
//     flush
//   debug-log SCRIPT LOG [WORKERS]
//     line x<json>                             a prepared record, written as it is
//     count x<key> <n>
//     summary x<context>                       the end of a render entry (summary, then flush)
//     flush
//     metrics <doc> <story> <layout> <plan> <finalize|-> <off|plan|replay> <1.6|1.7|2.0> <profile>
//             <pages> <overlay|-> <plan|-> <page data|->
//       pages: "-" for none, else pages joined by "/"; a page is "_" (empty) or commands joined by ",": "n" (a
//       state command), "d<hex>" DefineForm, "i<hex>" DefineIsolatedForm, "f<hex>" DrawForm, "g<hex>"
//       DrawFilteredForm, each with its form name in hexadecimal;
//       plan: "<paintables>:<placements>,<placements>,…"; page data: "<totals>:<entries>,<entries>,…".
//
// With WORKERS above 1 the script's lines are cut into that many contiguous runs that execute at the same time,
// each in its own order (the parallel chunk map), so the logs see concurrent writers. The logs are released when
// the command ends: the perf log then writes its hot log.

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_state.h"
#include "engine/jit_metrics.h"
#include "engine/logs.h"
#include "parallel/parallel.h"
#include "probe.h"

namespace {

namespace engine = quirewell::engine;
namespace probe = quirewell::probe;
namespace cmd = quirewell::core::cmd;
using quirewell::core::DrawCommand;
using quirewell::core::Page;

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

std::optional<std::string> from_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
        if (ec != std::errc{} || end != hex.data() + i + 2) return std::nullopt;
        out.push_back(static_cast<char>(value));
    }
    return out;
}

// "x<hex>".
std::optional<std::string> text_field(std::string_view field) {
    if (field.empty() || field[0] != 'x') return std::nullopt;
    return from_hex(field.substr(1));
}

template <typename T>
std::optional<T> number(std::string_view text) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "-" for none; `ok` turns false on anything that is not a 32-bit number.
std::optional<std::uint32_t> doc_field(std::string_view text, bool& ok) {
    if (text == "-") return std::nullopt;
    auto value = number<std::uint32_t>(text);
    ok = ok && value.has_value();
    return value;
}

std::optional<std::vector<Page>> pages_field(std::string_view text) {
    std::vector<Page> pages;
    if (text == "-") return pages;
    for (std::string_view page_text : split(text, '/')) {
        Page& page = pages.emplace_back();
        if (page_text == "_") continue;
        for (std::string_view token : split(page_text, ',')) {
            if (token == "n") {
                page.commands.push_back(cmd::SaveState{});
                continue;
            }
            if (token.empty()) return std::nullopt;
            auto name = from_hex(token.substr(1));
            if (!name) return std::nullopt;
            switch (token[0]) {
                case 'd': page.commands.push_back(cmd::DefineForm{*name, {}, {}, {}}); break;
                case 'i': page.commands.push_back(cmd::DefineIsolatedForm{*name, {}, {}, {}}); break;
                case 'f': {
                    cmd::DrawForm draw;
                    draw.resource_id = *name;
                    page.commands.push_back(std::move(draw));
                    break;
                }
                case 'g': {
                    cmd::DrawFilteredForm draw;
                    draw.resource_id = *name;
                    page.commands.push_back(std::move(draw));
                    break;
                }
                default: return std::nullopt;
            }
        }
    }
    return pages;
}

// "<first>:<n>,<n>,…" as the first number and the list.
std::optional<std::pair<std::uint64_t, std::vector<std::uint64_t>>> counts_field(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto first = number<std::uint64_t>(text.substr(0, colon));
    if (!first) return std::nullopt;
    std::vector<std::uint64_t> rest;
    if (colon + 1 < text.size()) {
        for (std::string_view item : split(text.substr(colon + 1), ',')) {
            auto n = number<std::uint64_t>(item);
            if (!n) return std::nullopt;
            rest.push_back(*n);
        }
    }
    return std::make_pair(*first, std::move(rest));
}

std::optional<engine::JitMode> mode_field(std::string_view text) {
    if (text == "off") return engine::JitMode::Off;
    if (text == "plan") return engine::JitMode::Plan;
    if (text == "replay") return engine::JitMode::Replay;
    return std::nullopt;
}

std::optional<engine::PdfVersion> version_field(std::string_view text) {
    if (text == "1.6") return engine::PdfVersion::V1_6;
    if (text == "1.7") return engine::PdfVersion::V1_7;
    if (text == "2.0") return engine::PdfVersion::V2_0;
    return std::nullopt;
}

bool run_metrics(engine::DebugLog& log, const std::vector<std::string_view>& f) {
    if (f.size() != 13) return false;
    engine::JitMetricsInput input;
    auto doc = number<std::uint32_t>(f[1]);
    auto story = number<double>(f[2]), layout = number<double>(f[3]), plan_ms = number<double>(f[4]);
    auto mode = mode_field(f[6]);
    auto version = version_field(f[7]);
    auto profile = engine::parse_pdf_profile_name(f[8]);
    auto pages = pages_field(f[9]);
    if (!doc || !story || !layout || !plan_ms || !mode || !version || !profile || !pages) return false;
    input.doc_index = *doc;
    input.times = {*story, *layout, *plan_ms, std::nullopt};
    if (f[5] != "-") {
        input.times.finalize_ms = number<double>(f[5]);
        if (!input.times.finalize_ms) return false;
    }
    input.mode = *mode;
    input.pdf_version = *version;
    input.pdf_profile = *profile;
    input.pages = *pages;
    std::vector<quirewell::core::CommandList> overlay;
    if (f[10] != "-") {
        auto overlay_pages = pages_field(f[10]);
        if (!overlay_pages) return false;
        for (const Page& page : *overlay_pages) overlay.push_back(quirewell::core::page_commands(page));
        input.overlay_pages = std::span<const quirewell::core::CommandList>(overlay);
    }
    engine::DocPlanCounts plan;
    if (f[11] != "-") {
        auto counts = counts_field(f[11]);
        if (!counts) return false;
        plan = {counts->first, counts->second};
        input.plan = &plan;
    }
    quirewell::page_data::PageData data;
    if (f[12] != "-") {
        auto counts = counts_field(f[12]);
        if (!counts) return false;
        for (std::uint64_t i = 0; i < counts->first; ++i) data.totals[std::to_string(i)] = {};
        for (std::uint64_t entries : counts->second) {
            auto& page = data.pages.emplace_back();
            for (std::uint64_t i = 0; i < entries; ++i) page[std::to_string(i)] = {};
        }
        input.page_data = &data;
    }
    engine::write_jit_metrics(log, input);
    return true;
}

bool run_perf_op(engine::PerfLog& log, std::string_view line) {
    const auto f = split(line, ' ');
    if (f[0] == "flush" && f.size() == 1) {
        log.flush();
        return true;
    }
    if (f.size() < 3) return false;
    auto name = text_field(f[1]);
    bool ok = name.has_value();
    const auto doc = doc_field(f[2], ok);
    if (!ok) return false;
    if (f[0] == "span" && f.size() == 4) {
        auto ms = number<double>(f[3]);
        if (!ms) return false;
        log.write_span(*name, doc, *ms);
        return true;
    }
    if (f[0] != "counts") return false;
    std::vector<std::string> keys;
    std::vector<engine::PerfCount> counts;
    keys.reserve(f.size());
    for (std::size_t i = 3; i < f.size(); ++i) {
        const std::size_t eq = f[i].find('=');
        if (eq == std::string_view::npos) return false;
        auto key = text_field(f[i].substr(0, eq));
        auto value = number<std::uint64_t>(f[i].substr(eq + 1));
        if (!key || !value) return false;
        keys.push_back(std::move(*key));
        counts.push_back({keys.back(), *value});
    }
    log.write_counts(*name, doc, counts);
    return true;
}

bool run_debug_op(engine::DebugLog& log, std::string_view line) {
    const auto f = split(line, ' ');
    if (f[0] == "flush" && f.size() == 1) {
        log.flush();
        return true;
    }
    if (f[0] == "metrics") return run_metrics(log, f);
    if (f.size() < 2) return false;
    auto text = text_field(f[1]);
    if (!text) return false;
    if (f[0] == "line" && f.size() == 2) {
        log.write_line(*text);
    } else if (f[0] == "count" && f.size() == 3) {
        auto n = number<std::uint64_t>(f[2]);
        if (!n) return false;
        log.add_count(*text, *n);
    } else if (f[0] == "summary" && f.size() == 2) {
        log.write_summary(*text);
    } else {
        return false;
    }
    return true;
}

// Runs every script line through `op`, on WORKERS threads at once when asked; false after a bad line.
template <typename Op>
int run_script(probe::Args args, std::string_view usage, Op op) {
    if (args.size() != 2 && args.size() != 3) return probe::fail(usage);
    std::size_t workers = 1;
    if (args.size() == 3) {
        auto n = number<std::size_t>(args[2]);
        if (!n || *n == 0) return probe::fail("WORKERS must be a positive number");
        workers = *n;
    }
    auto script = probe::read_text(args[0]);
    if (!script) return 1;
    std::vector<std::string_view> lines = split(*script, '\n');
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    // Every line is checked by the run itself; the first bad one is reported after all have run.
    const auto results = quirewell::parallel::with_worker_count(workers, [&] {
        return quirewell::parallel::parallel_chunk_map(lines, [&](std::size_t, std::string_view line) { return op(line); });
    });
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!results[i]) return probe::fail("bad script line " + std::to_string(i + 1) + ": " + std::string(lines[i]));
    }
    return 0;
}

int run_perf_log(probe::Args args) {
    constexpr std::string_view kUsage = "usage: perf-log SCRIPT LOG [WORKERS]";
    if (args.size() < 2) return probe::fail(kUsage);
    auto log = engine::open_perf_log(std::string(args[1]));
    if (!log) return probe::fail(engine::engine_error_display(log.error()));
    return run_script(args, kUsage, [&](std::string_view line) { return run_perf_op(*log.value(), line); });
}

int run_logs_debug_log(probe::Args args) {
    constexpr std::string_view kUsage = "usage: debug-log SCRIPT LOG [WORKERS]";
    if (args.size() < 2) return probe::fail(kUsage);
    auto log = engine::DebugLog::create(std::string(args[1]));
    if (!log) return probe::fail(engine::engine_error_display(log.error()));
    return run_script(args, kUsage, [&](std::string_view line) { return run_debug_op(*log.value(), line); });
}

}  // namespace

QW_PROBE_COMMAND("perf-log", "perf-log SCRIPT LOG [WORKERS]   span/counts/flush lines into a perf log (and its hot log)",
                 run_perf_log);
QW_PROBE_COMMAND("debug-log", "debug-log SCRIPT LOG [WORKERS]   line/count/summary/flush/metrics lines into a debug log",
                 run_logs_debug_log);
