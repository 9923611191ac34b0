#pragma once

// The engine state that every render reads, built from EngineOptions by build_engine: font registry, bundle
// assets and CSS, writer options, page decorations, style cache and the debug and performance logs.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "engine/engine_error.h"
#include "engine/options.h"
#include "font/registry.h"

namespace quirewell::engine {

// The engine's fonts are the font subsystem's registry, built by build_engine from the configured font
// directories (origin 0), font files (1) and bundle font assets (2), in that order.
using FontRegistry = font::FontRegistry;

// QUIREWELL_FONT_DIR when set and not empty, then "/usr/share/fonts".
std::vector<std::string> system_font_directories();

// A file written through an 8192-byte buffer; flushed and closed when destroyed. Write errors are ignored:
// the logs never fail the render that writes them.
class BufferedFile {
public:
    static core::Result<std::unique_ptr<BufferedFile>, EngineError> create(const std::string& path);
    ~BufferedFile();
    void write(std::string_view bytes);
    void flush();

private:
    explicit BufferedFile(std::FILE* file) : file_(file) {}
    std::FILE* file_;
    std::string buffer_;
};

// A log's lock with its failure mark: an internal fault unwinding while the lock is held marks the log
// failed, and every later operation then does nothing.
class LogLock {
public:
    explicit LogLock(std::mutex& mutex, bool& failed)
        : lock_(mutex), failed_(failed), unwinding_(std::uncaught_exceptions()) {}
    ~LogLock() {
        if (std::uncaught_exceptions() > unwinding_) failed_ = true;
    }
    bool usable() const { return !failed_; }

private:
    std::lock_guard<std::mutex> lock_;
    bool& failed_;
    int unwinding_;
};

// The JSON-lines debug log; shared by the renders of one engine state, each write under the lock.
class DebugLog {
public:
    static core::Result<std::shared_ptr<DebugLog>, EngineError> create(const std::string& path);
    // Writes `json` and a line feed. The text must be one JSON object without line breaks (see JsonLine).
    void write_line(std::string_view json);
    // Adds `amount` to the named counter, saturating.
    void add_count(const std::string& name, std::uint64_t amount);
    // The counters so far, taken out of the log (they start again from zero).
    std::map<std::string, std::uint64_t> take_counts();
    // Under one hold of the lock, takes the counters and writes the "debug.summary" record (keys in byte
    // order) for the render entry `context`; then flushes.
    void write_summary(std::string_view context);
    void flush();

private:
    std::mutex mutex_;
    bool failed_ = false;
    std::unique_ptr<BufferedFile> file_;
    std::map<std::string, std::uint64_t> counts_;
};

// The performance log: one line per timed span or set of counts, and running totals that are written, largest
// first, into the hot log next to it when the last handle goes.
class PerfLog {
public:
    ~PerfLog();
    // {"type":"perf.counts","name":…,"doc_id":N|null,"counts":{…}}; adds each value to the total "name.key".
    void write_counts(std::string_view name, std::optional<std::uint32_t> doc_id,
                      const std::vector<std::pair<std::string, std::uint64_t>>& counts);
    // {"type":"perf.span","name":…,"doc_id":N|null,"unit":"ms","ms":x.xxx}; adds to the span's totals.
    void write_span(std::string_view name, std::optional<std::uint32_t> doc_id, double ms);
    const std::string& path() const { return path_; }
    void flush();
    // The hot log's path: the log's file name up to its first full stop, then "_hot.log", beside the log.
    static std::string hot_log_path(const std::string& path);

private:
    friend core::Result<std::shared_ptr<PerfLog>, EngineError> open_perf_log(const std::string& path);
    void write_hot_summary();
    std::mutex mutex_;
    bool failed_ = false;
    std::unique_ptr<BufferedFile> file_;
    std::string path_;
    std::map<std::string, double> span_totals_;
    std::map<std::string, std::uint64_t> span_counts_;
    std::map<std::string, std::uint64_t> count_totals_;
};

// Creates (or truncates) the performance log file.
core::Result<std::shared_ptr<PerfLog>, EngineError> open_perf_log(const std::string& path);

struct EngineState {
    std::optional<WatermarkSettings> watermark;
    std::optional<TemplateBindingSpec> template_binding;
    std::optional<TextDecoration> header_text, footer_text;
    std::optional<HtmlDecoration> header_html;
    PageSize page_size;
    PageMargins margins;
    double lazy_budget_ms = 0;
    std::optional<std::map<std::string, PaginatedContextOp>> paginated_context;
    // Prepared styles per CSS text, filled by style preparation; empty in every new state.
    // TODO: holds the prepared stylesheets once style preparation exists.
    std::mutex styles_cache_mutex;
    std::map<std::string, std::shared_ptr<const void>> styles_cache;
    std::string bundle_css;
    PdfWriterOptions pdf;
    std::shared_ptr<const FontRegistry> font_registry;
    // Directories where system fonts are searched when a family is not registered: QUIREWELL_FONT_DIR, then
    // the system font directory.
    std::vector<std::string> system_font_dirs;
    std::shared_ptr<const std::vector<BundleAsset>> bundle_assets;
    std::map<std::uint32_t, PageMargins> page_margins_by_page;
    std::shared_ptr<DebugLog> debug_log;
    std::shared_ptr<PerfLog> perf_log;
    std::uint32_t lazy_max_passes = 0;
    bool page_size_set = false, margins_set = false;
    bool story_switch_1 = false, story_switch_2 = false;
    LayoutStrategy layout_strategy = LayoutStrategy::Eager;
    JitMode jit_mode = JitMode::Off;
};

// The texts of the CSS assets in bundle order, joined as an asset bundle joins them (AssetBundle::css).
std::string bundle_css_of(const std::vector<BundleAsset>& assets);

// Checks option combinations, builds fonts and CSS, creates the log files afresh and assembles the state.
// The first failure ends the build; nothing of it is kept (a log file already created stays on disk).
core::Result<std::unique_ptr<EngineState>, EngineError> build_engine(EngineOptions options);

}  // namespace quirewell::engine
