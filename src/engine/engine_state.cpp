/*
 * Builds the engine state from its options and supplies the buffered files that its logs write to.
 * build_engine refuses bad option combinations first, then loads the fonts, opens the logs and
 * finally moves the remaining options into the state. That order matters: opening a log empties
 * the file at its path, so a refused configuration must fail before then. BufferedFile collects
 * small writes and hands them to stdio in larger pieces, and DebugLog and PerfLog each own one.
 */
#include "engine/engine_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <limits>

#include "core/env_switch.h"
#include "engine/json_line.h"
#include "engine/limits.h"
#include "engine/staged_file.h"

namespace quirewell::engine {
namespace {

// Upper bound of the pending text, and the size from which a single write skips the buffer.
constexpr std::size_t kLogBufferBytes = 8192;

}  // namespace

core::Result<std::unique_ptr<BufferedFile>, EngineError> BufferedFile::create(const std::string& path) {
    // c_str() would end the path at the NUL and open a different file.
    if (path_has_nul(path)) return EngineError::io("path contains a NUL byte");
    // O_NONBLOCK: opening a FIFO that has no reader fails at once (ENXIO) instead of waiting for one while the
    // caller holds the GIL. The flag is cleared once the file is open, so writes behave as usual.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) {
        // Saved before stat, which may overwrite errno. ENXIO can also come from a device file, so
        // the path is checked before the message calls it a FIFO.
        const int error = errno;
        struct stat info {};
        if (error == ENXIO && ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
            return EngineError::io(path + " is a FIFO without a reader");
        }
        return io_error_from_errno(error);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "wb");
    // Until fdopen succeeds the descriptor still belongs to this function and has to be closed
    // here; afterwards fclose in the destructor closes it. errno is read before close can change
    // it.
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        return io_error_from_errno(error);
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<BufferedFile>(new BufferedFile(file));
}

BufferedFile::~BufferedFile() {
    // Pending text lives in buffer_, which stdio knows nothing about, so fclose alone would lose
    // it.
    flush();
    std::fclose(file_);
}

void BufferedFile::write(std::string_view bytes) {
    // Older text goes out before newer text, which keeps the order of the records. With 8000 bytes
    // pending and 300 arriving, 8300 exceeds 8192, so the 8000 are flushed and the 300 start a new
    // buffer.
    if (buffer_.size() + bytes.size() > kLogBufferBytes) flush();
    // The buffer is empty whenever this branch runs: any pending byte plus 8192 or more has
    // already caused a flush.
    if (bytes.size() >= kLogBufferBytes) {
        std::fwrite(bytes.data(), 1, bytes.size(), file_);
        return;
    }
    buffer_.append(bytes);
}

void BufferedFile::flush() {
    if (!buffer_.empty()) std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
    buffer_.clear();
    // Runs even with an empty buffer, because a large write goes straight to stdio and may still
    // be held there.
    std::fflush(file_);
}

core::Result<std::shared_ptr<DebugLog>, EngineError> DebugLog::create(const std::string& path) {
    QW_TRY_ASSIGN(auto file, BufferedFile::create(path));
    auto log = std::make_shared<DebugLog>();
    log->file_ = std::move(file);
    return log;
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
        // An asset without bytes is skipped, since the next line dereferences the pointer.
        if (asset.kind != assets::AssetKind::Css || !asset.bytes) continue;
        css_only.add(assets::Asset{asset.name, *asset.bytes, std::nullopt, false, asset.kind});
    }
    return css_only.css();
}

namespace {

// Copies of the image and SVG assets (fonts, style sheets and PDF files are never img sources); null without any.
std::shared_ptr<const assets::AssetBundle> image_bundle_of(const std::vector<BundleAsset>& bundle) {
    auto images = std::make_shared<assets::AssetBundle>();
    for (const BundleAsset& asset : bundle) {
        if (asset.kind != assets::AssetKind::Image && asset.kind != assets::AssetKind::Svg &&
            asset.kind != assets::AssetKind::Other)
            continue;
        assets::Asset copy;
        copy.name = asset.name;
        copy.kind = asset.kind;
        // Unlike a style sheet, an image without bytes is still added, under its name and with
        // empty content.
        if (asset.bytes) copy.bytes = *asset.bytes;
        images->add(std::move(copy));
    }
    if (images->assets().empty()) return nullptr;
    return images;
}

}  // namespace

core::Result<std::unique_ptr<EngineState>, EngineError> build_engine(EngineOptions options) {
    // The lazy settings are checked only for the lazy strategy; an eager engine accepts whatever
    // values they hold.
    if (options.layout_strategy == LayoutStrategy::Lazy) {
        if (!options.accept_lazy_layout_cost) {
            return EngineError::invalid_configuration("layout_strategy=lazy requires accept_lazy_layout_cost(true)");
        }
        if (options.lazy_max_passes < 2) {
            return EngineError::invalid_configuration("layout_strategy=lazy requires lazy_max_passes >= 2");
        }
        // The finite test is needed beside the comparison: NaN <= 0 is false, and infinity is
        // above 0, so both would pass without it.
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
        // A bundle font that fails to register ends the build with an asset error; the directory
        // and file calls above have no such check.
        if (auto added = registry->register_font_bytes(asset.bytes, asset.name, font::FontOrigin::BundleAsset); !added) {
            return EngineError::asset(added.error().message);
        }
    }

    auto state = std::make_unique<EngineState>();
    state->bundle_css = bundle_css_of(options.bundle_assets);
    if (options.debug_log_path) {
        QW_TRY_ASSIGN(state->debug_log, DebugLog::create(*options.debug_log_path));
        // Fonts kept without an optional table whose directory entry was broken: which font lost which table.
        for (const FontRegistry::DroppedTable& dropped : registry->dropped_tables()) {
            std::string tag(dropped.tag.data(), dropped.tag.size());
            for (char& c : tag) {
                if (c < 0x20 || c > 0x7E) c = '?';  // a tag is four bytes of any value; the record stays ASCII
            }
            state->debug_log->write_line(JsonLine()
                                             .str("type", "font.table_dropped")
                                             .str("font", dropped.source_name)
                                             .str("table", tag)
                                             .finish());
        }
    }
    // A path turns the log on by itself, even with the flag off. The flag without a path uses the
    // default name, relative to the working directory.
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
    // The move leaves the local pointer null, so dropped_tables() had to be read earlier. The
    // state holds the registry as const.
    state->font_registry = std::move(registry);
    // Must come before the next line, which moves the asset list out of the options; the CSS was
    // taken from the same list above.
    state->image_assets = image_bundle_of(options.bundle_assets);
    state->bundle_assets = std::make_shared<const std::vector<BundleAsset>>(std::move(options.bundle_assets));
    state->page_margins_by_page = std::move(options.page_margins_by_page);
    state->lazy_max_passes = options.lazy_max_passes;
    state->page_size_set = options.page_size_set;
    state->margins_set = options.margins_set;
    state->story_switch_1 = options.story_switch_1;
    state->story_switch_2 = options.story_switch_2;
    state->layout_strategy = options.layout_strategy;
    state->jit_mode = options.jit_mode;
    // Read once here: the environment is process-wide state that another thread may change during a render.
    state->page_shrink_debug = core::env_switch("QUIREWELL_PAGE_SHRINK_DEBUG", core::EnvSwitchRule::Present);
    return state;
}

}  // namespace quirewell::engine
