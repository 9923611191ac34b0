// Block box geometry: an HTML document and its CSS rendered by the engine's own pipeline, printing the border box
// of every block box in drawing order ("x y width height", thousandths of a point, in page coordinates as the
// canvas takes them). The tests compare these with a browser's getBoundingClientRect.

#include <string>
#include <string_view>
#include <vector>

#include "core/diagnostics.h"
#include "engine/engine_state.h"
#include "engine/render_pipeline.h"
#include "flowable/debug_trace.h"
#include "probe.h"

namespace {

namespace core = quirewell::core;
namespace engine = quirewell::engine;
namespace flowable = quirewell::flowable;
namespace probe = quirewell::probe;

// Keeps the box trace lines of one render.
class BoxSink final : public core::DiagnosticsSink {
public:
    void write_trace(std::string_view line) override {
        if (line.starts_with("box ")) lines.emplace_back(line.substr(4));
    }
    std::vector<std::string> lines;
};

int run_boxes(probe::Args args) {
    if (args.size() < 2) return probe::fail("usage: boxes FILE.html FILE.css");
    auto html = probe::read_text(args[0]);
    if (!html) return 1;
    auto css = probe::read_text(args[1]);
    if (!css) return 1;

    engine::EngineOptions options;
    options.text_measure_switch = true;  // as the Python facade builds its engines
    auto state = engine::build_engine(std::move(options));
    if (!state.ok()) return probe::fail(engine::engine_error_display(state.error()));
    BoxSink sink;
    core::DebugTraces traces;
    traces.boxes = true;
    std::size_t pages = 0;
    {
        const flowable::ScopedDebugTraces scope(traces, &sink);
        auto rendered = engine::render_document_pages(*state.value(), *html, *css);
        if (!rendered.ok()) return probe::fail(engine::engine_error_display(rendered.error()));
        pages = rendered.value().pages.size();
    }
    std::string out = "pages " + std::to_string(pages) + '\n';
    for (const std::string& line : sink.lines) {
        out += line;
        out += '\n';
    }
    return probe::write_stdout(out) ? 0 : 1;
}

}  // namespace

QW_PROBE_COMMAND("boxes", "boxes FILE.html FILE.css   border box of every block box drawn (thousandths of a point)",
                 run_boxes);
