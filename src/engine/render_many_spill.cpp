#include "engine/render_many_spill.h"

namespace quirewell::engine {

struct PipelineSpill::State {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};

bool PipelineSpill::available() { return false; }

core::Result<PipelineSpill, EngineError> PipelineSpill::open(const std::optional<std::string>&) {
    return EngineError::io("spill files are not available in this build");
}

PipelineSpill::PipelineSpill(std::unique_ptr<State> state) : state_(std::move(state)) {}
PipelineSpill::PipelineSpill(PipelineSpill&&) noexcept = default;
PipelineSpill& PipelineSpill::operator=(PipelineSpill&&) noexcept = default;
PipelineSpill::~PipelineSpill() = default;

core::Result<std::string, EngineError> PipelineSpill::write(const core::Document&) {
    return EngineError::io("spill files are not available in this build");
}

core::Result<core::Document, EngineError> PipelineSpill::read(const std::string&) {
    return EngineError::io("spill files are not available in this build");
}

std::uint64_t PipelineSpill::files() const { return state_ ? state_->files : 0; }
std::uint64_t PipelineSpill::bytes() const { return state_ ? state_->bytes : 0; }

}  // namespace quirewell::engine
