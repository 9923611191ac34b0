#pragma once

// The reflow-capable slots of a compiled document: "{{slot}}" placeholders in text nodes of the body and
// elements marked "data-qw-bind-html", found at compile time under the rules that let a later render lay the
// document out again per record. The walk either names the first rule the document breaks (kept as a message;
// the compile does not fail) or yields the slot names, and the DOM is lowered into a template tree whose texts
// are cut at their placeholders. The flow keeps what the re-layout of records reads: the template, the names, its
// counts, the compile's prepared styles, a snapshot of the compiling engine and the caches the records fill
// (empty at compile time); engine/compiled_flow_program.h turns a record into its FlowInstance.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "engine/engine_state.h"
#include "engine/options.h"
#include "engine/render_styles.h"
#include "html_dom/dom.h"

namespace quirewell::pdf {
struct PaintProgramCache;  // the writer's paint programs of one reflow batch, carried to the next
}

namespace quirewell::engine {

// A literal text, or the column of a slot.
struct TemplatePiece {
    std::string literal;
    std::uint32_t column = 0;
    bool is_column = false;
    friend bool operator==(const TemplatePiece&, const TemplatePiece&) = default;
};

// The lowered DOM: a tree of values. Its depth is the parsed document's, which the HTML parser bounds.
struct TemplateNode {
    html_dom::DomNodeKind kind = html_dom::DomNodeKind::Document;
    std::optional<std::uint32_t> slot;  // an element marked "data-qw-bind-html": its column
    std::string namespace_uri;          // elements
    std::string name;                   // an element's local name, a doctype's name
    std::vector<std::pair<std::string, std::string>> attributes;  // elements, in the attribute map's order
    std::string text;                                             // texts and comments
    std::shared_ptr<const std::vector<TemplatePiece>> pieces;     // texts holding placeholders
    std::vector<TemplateNode> children;
};

// The compiling engine as records are laid out again: a copy of its options and of the state built from them
// (page geometry, writer options, flags), sharing its font registry, bundle assets and logs. The state's own
// caches start empty. Changing or dropping the engine afterwards changes nothing here.
struct EngineSnapshot {
    EngineOptions options;
    std::shared_ptr<const EngineState> state;  // never null
};
EngineSnapshot snapshot_engine(const EngineOptions& options, const EngineState& state);

// What the re-layout of records keeps between records and batches (engine/compiled_flow_program.h); here only
// named, so the caches have their types.
struct CompiledFlowProgram;  // engine/compiled_flow_program.h
struct FlowFontContext;
struct TjRun;

// A slot value reduced to its decoded text runs and the id of its shape (digit runs folded).
struct FlowValue {
    std::shared_ptr<const std::vector<std::shared_ptr<const std::string>>> texts;
    std::uint64_t structure_id = 0;
};

// The programs compiled for one program key, oldest first; one thread compiles a new one at a time while the
// others wait on `compiled`.
struct FlowProgramEntry {
    std::mutex mutex;
    std::condition_variable compiled;
    std::vector<std::shared_ptr<const CompiledFlowProgram>> variants;
    bool compiling = false;
};

// Caches shared by every worker and batch of one compiled flow. They only grow (the value cache up to a limit)
// and each sits behind its own lock. The flow holds them through a pointer: it is shared as const and stays
// immutable itself, while its caches fill under their locks.
struct CompiledFlowCaches {
    template <typename Value>
    using TextMap = std::unordered_map<std::string, Value>;

    std::mutex program_mutex;
    TextMap<std::shared_ptr<FlowProgramEntry>> programs;  // program key -> entry
    std::shared_mutex value_mutex;
    TextMap<std::shared_ptr<const FlowValue>> values;  // raw slot value -> its runs and shape
    std::mutex structure_mutex;
    TextMap<std::uint64_t> structures;  // shape text -> id, 1, 2, 3 ... in order of first sight
    std::atomic<std::uint64_t> kept_commands{0};  // top-level commands of every kept program
    std::shared_mutex font_mutex;
    TextMap<std::shared_ptr<const FlowFontContext>> font_contexts;  // font lookup key -> context
    TextMap<std::shared_ptr<const TjRun>> font_runs;                // lookup key, NUL, text -> encoded run
    // The writer's paint programs of the last reflow batch and the row count they were made for.
    std::mutex batch_mutex;
    std::optional<std::pair<std::uint32_t, std::shared_ptr<pdf::PaintProgramCache>>> batch;
};

struct CompiledFlow {
    TemplateNode root;
    std::vector<std::string> reflow_binding_slots;  // ascending; position = column
    std::uint32_t node_count = 0;
    std::uint32_t text_template_count = 0;
    std::uint32_t slot_element_count = 0;
    PreparedStyles styles;  // the compile's (moved here, not copied), kept for the re-layout of records
    EngineSnapshot engine;  // records are laid out against this, never against the live engine
    std::unique_ptr<CompiledFlowCaches> caches = std::make_unique<CompiledFlowCaches>();  // never null; empty here
};

// No reflow slots: absent (`styles` untouched). A broken rule: its message. Otherwise the shared flow, which takes
// `styles` and a snapshot of the engine.
using CompiledFlowResult = std::variant<std::shared_ptr<const CompiledFlow>, std::string>;
std::optional<CompiledFlowResult> build_compiled_flow(const html_dom::DomNode& document, PreparedStyles& styles,
                                                      const EngineOptions& options, const EngineState& engine);

}  // namespace quirewell::engine
