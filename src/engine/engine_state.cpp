#include "engine/engine_state.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <limits>

#include "engine/json_line.h"
#include "engine/limits.h"

namespace quirewell::engine {
namespace {

constexpr std::size_t kLogBufferBytes = 8192;

}  // namespace

std::vector<std::string> system_font_directories() {
    std::vector<std::string> dirs;
    if (const char* env = std::getenv("QUIREWELL_FONT_DIR"); env != nullptr && *env != '\0') dirs.emplace_back(env);
    dirs.emplace_back("/usr/share/fonts");
    return dirs;
}

core::Result<std::unique_ptr<BufferedFile>, EngineError> BufferedFile::create(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return io_error_from_errno(errno);
    return std::unique_ptr<BufferedFile>(new BufferedFile(file));
}

BufferedFile::~BufferedFile() {
    flush();
    std::fclose(file_);
}

void BufferedFile::write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kLogBufferBytes) flush();
    if (bytes.size() >= kLogBufferBytes) {
        std::fwrite(bytes.data(), 1, bytes.size(), file_);
        return;
    }
    buffer_.append(bytes);
}

void BufferedFile::flush() {
    if (!buffer_.empty()) std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
    buffer_.clear();
    std::fflush(file_);
}

core::Result<std::shared_ptr<DebugLog>, EngineError> DebugLog::create(const std::string& path) {
    QW_TRY_ASSIGN(auto file, BufferedFile::create(path));
    auto log = std::make_shared<DebugLog>();
    log->file_ = std::move(file);
    return log;
}

void DebugLog::write_line(std::string_view json) {
    LogLock lock(mutex_, failed_);
    if (!lock.usable()) return;
    file_->write(json);
    file_->write("\n");
}

void DebugLog::add_count(const std::string& name, std::uint64_t amount) {
    LogLock lock(mutex_, failed_);
    if (!lock.usable()) return;
    std::uint64_t& count = counts_[name];
    count = amount > std::numeric_limits<std::uint64_t>::max() - count ? std::numeric_limits<std::uint64_t>::max()
                                                                         : count + amount;
}

std::map<std::string, std::uint64_t> DebugLog::take_counts() {
    LogLock lock(mutex_, failed_);
    return std::exchange(counts_, {});
}

void DebugLog::write_summary(std::string_view context) {
    {
        LogLock lock(mutex_, failed_);
        if (!lock.usable()) return;
        std::string counts = "{";
        for (const auto& [key, value] : counts_) {  // std::map: ascending byte order of the keys
            if (counts.size() > 1) counts += ',';
            counts += '"' + json_escape(key) + "\":" + std::to_string(value);
        }
        counts += '}';
        counts_.clear();
        file_->write(JsonLine().str("type", "debug.summary").str("context", context).raw("counts", counts).finish());
        file_->write("\n");
    }
    flush();
}

void DebugLog::flush() {
    LogLock lock(mutex_, failed_);
    if (!lock.usable()) return;
    file_->flush();
}

namespace {

std::string doc_id_json(std::optional<std::uint32_t> doc_id) { return doc_id ? std::to_string(*doc_id) : "null"; }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Entries of a totals map, largest value first (ties in key order), at most `limit` of them.
template <typename V>
std::vector<std::pair<std::string, V>> largest_first(const std::map<std::string, V>& totals, std::size_t limit) {
    std::vector<std::pair<std::string, V>> entries(totals.begin(), totals.end());
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (entries.size() > limit) entries.resize(limit);
    return entries;
}

constexpr std::size_t kHotLines = 100;

}  // namespace

PerfLog::~PerfLog() {
    write_hot_summary();
    if (file_) file_->flush();
}

void PerfLog::write_counts(std::string_view name, std::optional<std::uint32_t> doc_id,
                           const std::vector<std::pair<std::string, std::uint64_t>>& counts) {
    std::string object = "{";
    for (const auto& [key, value] : counts) {
        if (object.size() > 1) object += ',';
        object += '"' + json_escape(key) + "\":" + std::to_string(value);
    }
    object += '}';
    const std::string line = JsonLine()
                                 .str("type", "perf.counts")
                                 .str("name", name)
                                 .raw("doc_id", doc_id_json(doc_id))
                                 .raw("counts", object)
                                 .finish();
    LogLock lock(mutex_, failed_);
    if (!lock.usable()) return;
    for (const auto& [key, value] : counts) {
        std::string hot_key(name);
        hot_key += '.';
        hot_key += key;
        std::uint64_t& total = count_totals_[hot_key];
        total = saturating_add(total, value);
    }
    file_->write(line);
    file_->write("\n");
}

void PerfLog::write_span(std::string_view name, std::optional<std::uint32_t> doc_id, double ms) {
    const std::string line = JsonLine()
                                 .str("type", "perf.span")
                                 .str("name", name)
                                 .raw("doc_id", doc_id_json(doc_id))
                                 .str("unit", "ms")
                                 .millis("ms", ms)
                                 .finish();
    LogLock lock(mutex_, failed_);
    if (!lock.usable()) return;
    const std::string key(name);
    span_totals_[key] += ms;
    span_counts_[key] = saturating_add(span_counts_[key], 1);
    file_->write(line);
    file_->write("\n");
}

void PerfLog::flush() {
    LogLock lock(mutex_, failed_);
    if (!lock.usable()) return;
    file_->flush();
}

std::string PerfLog::hot_log_path(const std::string& path) {
    const std::filesystem::path log_path(path);
    std::string name = log_path.filename().string();
    if (name.empty() || name == "." || name == "..") name = "quirewell_perf.log";
    name = name.substr(0, name.find('.')) + "_hot.log";
    return (log_path.parent_path() / name).string();
}

// Reads the totals whether or not the log was marked failed: they hold what was gathered before the fault.
void PerfLog::write_hot_summary() {
    auto file = BufferedFile::create(hot_log_path(path_));
    if (!file) return;
    std::size_t rank = 0;
    for (const auto& [name, total] : largest_first(span_totals_, kHotLines)) {
        const auto found = span_counts_.find(name);
        const std::uint64_t count = found == span_counts_.end() ? 0 : found->second;
        file.value()->write(JsonLine()
                                .str("type", "perf.hot.span")
                                .uint("rank", ++rank)
                                .str("name", name)
                                .str("unit", "ms")
                                .str("agg", "sum")
                                .millis("ms", total)
                                .uint("count", count)
                                .millis("avg_ms", count == 0 ? 0.0 : total / static_cast<double>(count))
                                .finish());
        file.value()->write("\n");
    }
    rank = 0;
    for (const auto& [name, value] : largest_first(count_totals_, kHotLines)) {
        file.value()->write(
            JsonLine().str("type", "perf.hot.count").uint("rank", ++rank).str("name", name).uint("value", value).finish());
        file.value()->write("\n");
    }
}

core::Result<std::shared_ptr<PerfLog>, EngineError> open_perf_log(const std::string& path) {
    QW_TRY_ASSIGN(auto file, BufferedFile::create(path));
    auto log = std::shared_ptr<PerfLog>(new PerfLog());
    log->file_ = std::move(file);
    log->path_ = path;
    return log;
}

std::string bundle_css_of(const std::vector<BundleAsset>& assets) {
    assets::AssetBundle css_only;  // the bundle's own joining rule, over copies of the (small) CSS assets
    for (const BundleAsset& asset : assets) {
        if (asset.kind != assets::AssetKind::Css || !asset.bytes) continue;
        css_only.add(assets::Asset{asset.name, *asset.bytes, std::nullopt, false, asset.kind});
    }
    return css_only.css();
}

core::Result<std::unique_ptr<EngineState>, EngineError> build_engine(EngineOptions options) {
    if (options.layout_strategy == LayoutStrategy::Lazy) {
        if (!options.accept_lazy_layout_cost) {
            return EngineError::invalid_configuration("layout_strategy=lazy requires accept_lazy_layout_cost(true)");
        }
        if (options.lazy_max_passes < 2) {
            return EngineError::invalid_configuration("layout_strategy=lazy requires lazy_max_passes >= 2");
        }
        if (!std::isfinite(options.lazy_budget_ms) || options.lazy_budget_ms <= 0) {
            return EngineError::invalid_configuration("layout_strategy=lazy requires lazy_budget_ms > 0");
        }
    }
    if (auto contract = check_pdf_profile_contract(options.pdf); !contract) {
        return EngineError::invalid_configuration(contract.error().message);
    }

    auto registry = std::make_shared<FontRegistry>();
    registry->set_shape_beyond_fast_range(options.text_measure_switch);
    for (const std::string& dir : options.font_dirs) registry->register_font_directory(dir, font::FontOrigin::DirectoryScan);
    for (const std::string& file : options.font_files) registry->register_font_file(file, font::FontOrigin::ConfiguredFile);
    for (const BundleAsset& asset : options.bundle_assets) {
        if (asset.kind != assets::AssetKind::Font) continue;
        if (auto added = registry->register_font_bytes(asset.bytes, asset.name, font::FontOrigin::BundleAsset); !added) {
            return EngineError::asset(added.error().message);
        }
    }

    auto state = std::make_unique<EngineState>();
    state->bundle_css = bundle_css_of(options.bundle_assets);
    if (options.debug_log_path) {
        QW_TRY_ASSIGN(state->debug_log, DebugLog::create(*options.debug_log_path));
    }
    if (options.perf_log_path || options.perf_log_enabled) {
        QW_TRY_ASSIGN(state->perf_log, open_perf_log(options.perf_log_path.value_or("quirewell_perf.log")));
    }

    state->watermark = std::move(options.watermark);
    state->template_binding = std::move(options.template_binding);
    state->header_text = std::move(options.header_text);
    state->footer_text = std::move(options.footer_text);
    state->header_html = std::move(options.header_html);
    state->page_size = options.page_size;
    state->margins = options.margins;
    state->lazy_budget_ms = options.lazy_budget_ms;
    state->paginated_context = std::move(options.paginated_context);
    state->pdf = std::move(options.pdf);
    state->font_registry = std::move(registry);
    state->system_font_dirs = system_font_directories();
    state->bundle_assets = std::make_shared<const std::vector<BundleAsset>>(std::move(options.bundle_assets));
    state->page_margins_by_page = std::move(options.page_margins_by_page);
    state->lazy_max_passes = options.lazy_max_passes;
    state->page_size_set = options.page_size_set;
    state->margins_set = options.margins_set;
    state->story_switch_1 = options.story_switch_1;
    state->story_switch_2 = options.story_switch_2;
    state->layout_strategy = options.layout_strategy;
    state->jit_mode = options.jit_mode;
    return state;
}

}  // namespace quirewell::engine
