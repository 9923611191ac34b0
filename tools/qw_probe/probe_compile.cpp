// Compiled documents: compile an HTML document once and render one copy per row of slot values.

#include <memory>
#include <string>

#include "audit_contract/json.h"
#include "core/pt.h"
#include "engine/compiled_document.h"
#include "engine/engine_state.h"
#include "font/registry.h"
#include "probe.h"

namespace {

namespace engine = quirewell::engine;
namespace probe = quirewell::probe;
namespace json = quirewell::audit_contract;

// ROWS.json: an object of slot name to an array of strings (one per row). Writes the binding batch's PDF to OUT
// on an engine with a US Letter page, 72 pt margins and standard fonts only.
int run_compile(probe::Args args) {
    if (args.size() != 4) return probe::fail("usage: compile HTML CSS ROWS.json OUT");
    auto html = probe::read_text(args[0]);
    auto css = probe::read_text(args[1]);
    auto rows_text = probe::read_text(args[2]);
    if (!html || !css || !rows_text) return 1;
    auto rows = json::parse_json_document(*rows_text);
    if (!rows.ok()) return probe::fail(json::format_parse_error(rows.error()));
    const json::JsonObject* object = rows.value().as_object();
    if (object == nullptr) return probe::fail("ROWS.json must hold an object of string arrays");
    engine::BindingColumns columns;
    for (const auto& [name, values] : *object) {
        const json::JsonArray* array = values.as_array();
        if (array == nullptr) return probe::fail("column " + name + " is not an array");
        std::vector<std::string>& column = columns[name];
        for (const json::JsonValue& value : *array) {
            const std::string* text = value.as_string();
            if (text == nullptr) return probe::fail("column " + name + " holds a value that is not a string");
            column.push_back(*text);
        }
    }
    engine::EngineOptions options;
    options.page_size = engine::PageSize{quirewell::core::pt_from_f64(612), quirewell::core::pt_from_f64(792)};
    const auto inch = quirewell::core::pt_from_f64(72);
    options.margins = engine::PageMargins{inch, inch, inch, inch};
    engine::EngineState state;
    state.page_size = options.page_size;
    state.margins = options.margins;
    state.font_registry = std::make_shared<const quirewell::font::FontRegistry>();
    auto compiled = engine::compile_reflow_document(options, state, *html, *css);
    if (!compiled.ok()) return probe::fail(engine::engine_error_display(compiled.error()));
    auto pdf = engine::render_compiled_bindings(compiled.value(), columns);
    if (!pdf.ok()) return probe::fail(engine::engine_error_display(pdf.error()));
    if (!probe::write_file(args[3], pdf.value())) return probe::fail("cannot write " + std::string(args[3]));
    return 0;
}

}  // namespace

QW_PROBE_COMMAND("compile", "compile HTML CSS ROWS.json OUT", run_compile);
