// Compiled flow programs: text runs, prototypes, instances and the record road (bodies follow).

#include "engine/compiled_flow_program.h"

namespace quirewell::engine {

std::shared_ptr<const FlowFontContext> get_flow_font_context(CompiledFlowCaches&, const font::FontRegistry&,
                                                             std::string_view) {
    return nullptr;
}
std::optional<PairMetrics> lookup_pair_metrics(const FlowFontContext&, std::uint8_t, std::uint8_t) {
    return std::nullopt;
}
TjRun write_hex_tj_text(CompiledFlowCaches&, const font::FontRegistry&, std::string_view, std::string_view,
                        const TjRun*, const FlowFontContext*, std::string_view) {
    return {};
}
std::string format_tj_operator(const std::vector<core::ShapedGlyph>&, const std::vector<std::int32_t>&,
                               std::uint16_t) {
    return {};
}
std::optional<TextConstraint> parse_text_constraint(std::string_view) { return std::nullopt; }
CompiledFlowProgram compile_flow_prototype(core::Document, std::vector<std::shared_ptr<const std::string>>,
                                           std::vector<std::uint8_t>, const font::FontRegistry&,
                                           CompiledFlowCaches&) {
    return {};
}
std::vector<ValueOccurrence> find_value_occurrences(std::string_view, const ValueIndex&) { return {}; }
core::Pt spaced_text_width(core::Pt, core::Pt, core::Pt base, std::string_view) { return base; }
std::optional<FlowInstance> instantiate_flow_program(const std::shared_ptr<const CompiledFlowProgram>&,
                                                     const std::vector<std::shared_ptr<const std::string>>&,
                                                     const font::FontRegistry&, CompiledFlowCaches&,
                                                     FlowWorkerCache&) {
    return std::nullopt;
}
FlowScratch instantiate_template_dom(const TemplateNode&) { return {}; }
std::string flow_value_structure_key(std::string_view) { return "|"; }
std::vector<std::string> flow_value_text_runs(std::string_view) { return {}; }
core::Result<void, std::string> wrap_trusted_binding_fragment(FlowScratch&, const AlignedColumns&, std::uint32_t) {
    return std::string("not built yet");
}
core::Result<FlowInstance, EngineError> compile_flow_program(const CompiledFlow&, std::uint32_t, FlowScratch&,
                                                             FlowWorkerCache&, const AlignedColumns&) {
    return EngineError::invalid_configuration("compiled flow programs are not built yet");
}

}  // namespace quirewell::engine
