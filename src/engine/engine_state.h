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
#include "engine/logs.h"
#include "engine/options.h"
#include "engine/render_styles.h"
#include "font/registry.h"

namespace quirewell::engine {

// The engine's fonts are the font subsystem's registry, built by build_engine from the configured font
// directories (origin 0), font files (1) and bundle font assets (2), in that order.
using FontRegistry = font::FontRegistry;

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

struct EngineState {
    std::optional<WatermarkSettings> watermark;
    std::optional<TemplateBindingSpec> template_binding;
    std::optional<TextDecoration> header_text, footer_text;
    std::optional<HtmlDecoration> header_html;
    PageSize page_size;
    PageMargins margins;
    double lazy_budget_ms = 0;
    std::optional<std::map<std::string, PaginatedContextOp>> paginated_context;
    // Prepared styles per CSS text, filled by style preparation; empty in every new state. Mutable: a render
    // reads the state and only adds to this cache.
    mutable PreparedStylesCache styles_cache;
    std::string bundle_css;
    PdfWriterOptions pdf;
    std::shared_ptr<const FontRegistry> font_registry;
    std::shared_ptr<const std::vector<BundleAsset>> bundle_assets;
    // The image and SVG assets of the bundle, which img sources resolve against while the story is built.
    std::shared_ptr<const assets::AssetBundle> image_assets;
    std::map<std::uint32_t, PageMargins> page_margins_by_page;
    std::shared_ptr<DebugLog> debug_log;
    std::shared_ptr<PerfLog> perf_log;
    std::uint32_t lazy_max_passes = 0;
    bool page_size_set = false, margins_set = false;
    bool story_switch_1 = false, story_switch_2 = false;
    LayoutStrategy layout_strategy = LayoutStrategy::Eager;
    JitMode jit_mode = JitMode::Off;
    bool page_shrink_debug = false;  // QUIREWELL_PAGE_SHRINK_DEBUG was set when the engine was built
};

// The texts of the CSS assets in bundle order, joined as an asset bundle joins them (AssetBundle::css).
std::string bundle_css_of(const std::vector<BundleAsset>& assets);

// Checks option combinations, builds fonts and CSS, creates the log files afresh and assembles the state.
// The first failure ends the build; nothing of it is kept (a log file already created stays on disk).
core::Result<std::unique_ptr<EngineState>, EngineError> build_engine(EngineOptions options);

}  // namespace quirewell::engine
