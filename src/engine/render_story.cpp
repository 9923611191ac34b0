#include "engine/render_pipeline.h"

namespace quirewell::engine {

// Story building from HTML is not part of this build yet: a render fails with a clear message instead of
// producing empty pages.
const StoryBuilder& default_story_builder() {
    static const StoryBuilder builder{
        [](const EngineState&, const StoryRequest&) -> core::Result<std::vector<flowable::FlowablePtr>, EngineError> {
            return EngineError::invalid_configuration("story building from HTML is not available in this build");
        },
        [](const html_dom::DomNode&, const DocumentStylesheet&) -> std::optional<CanvasBackground> {
            return std::nullopt;
        }};
    return builder;
}

}  // namespace quirewell::engine
