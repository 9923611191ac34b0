/*
 * Moves finished documents out to spill files and back through one store, whose directory is made
 * by open. Each file written is recorded in a map under its path, and read takes the entry out
 * before loading, so a path can be read at most once, and only through the object that holds its
 * record. Errors of the spill layer become engine io errors that keep their message.
 */
#include "engine/render_many_spill.h"

#include <cstdlib>
#include <map>
#include <utility>

#include "spill/spill_directory.h"
#include "spill/spill_file.h"

namespace quirewell::engine {
namespace {

EngineError spill_io_error(const spill::SpillError& error) { return EngineError::io(error.message); }

}  // namespace

struct PipelineSpill::State {
    explicit State(spill::SpillDirectory directory) : store(std::move(directory)) {}
    spill::SpillStore store;
    std::map<std::string, spill::SpillFile> files;  // by path, until read back
};

core::Result<PipelineSpill, EngineError> PipelineSpill::open(const std::optional<std::string>& directory,
                                                             const std::optional<std::string>& tmpdir) {
    // The views borrow the characters of the arguments, which live until the directory has been
    // made.
    std::optional<std::string_view> setting;
    if (directory) setting = *directory;
    std::optional<std::string_view> temporary;
    if (tmpdir) temporary = *tmpdir;
    auto made = spill::SpillDirectory::create(spill::spill_parent_directory(setting, temporary));
    if (!made.ok()) return spill_io_error(made.error());
    return PipelineSpill(std::make_unique<State>(std::move(made.value())));
}

PipelineSpill::PipelineSpill(std::unique_ptr<State> state) : state_(std::move(state)) {}
PipelineSpill::PipelineSpill(PipelineSpill&&) noexcept = default;
PipelineSpill& PipelineSpill::operator=(PipelineSpill&&) noexcept = default;
PipelineSpill::~PipelineSpill() = default;

core::Result<std::optional<std::string>, EngineError> PipelineSpill::write(const core::Document& document) {
    auto written = spill::write_spill_file(state_->store, document);
    if (!written.ok()) {
        // An unspillable document counts as success without a path, so no map entry is made for
        // it.
        if (written.error().kind == spill::SpillErrorKind::Unspillable) return std::optional<std::string>{};
        return spill_io_error(written.error());
    }
    // Copied before the next statement moves the whole record, path included, into the map.
    std::string path = written.value().path;
    state_->files.emplace(path, std::move(written.value()));
    return std::optional<std::string>(std::move(path));
}

core::Result<core::Document, EngineError> PipelineSpill::read(const std::string& path) {
    auto found = state_->files.find(path);
    if (found == state_->files.end()) return EngineError::io("spill file is not part of this run");
    // The entry goes before the file is read, so a failed read uses it up too: a second read of
    // the same path ends in the error above.
    const spill::SpillFile file = std::move(found->second);
    state_->files.erase(found);
    auto document = spill::read_spill_file(state_->store, file);
    if (!document.ok()) return spill_io_error(document.error());
    return std::move(document.value());
}

// A moved-from object has no state and reports 0.
std::uint64_t PipelineSpill::files() const { return state_ ? state_->store.files.load() : 0; }
std::uint64_t PipelineSpill::bytes() const { return state_ ? state_->store.bytes.load() : 0; }

}  // namespace quirewell::engine
