#include <Python.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "core/text.h"
#include "engine/compiled_document.h"
#include "engine/output_hash.h"
#include "engine/reflow_batch_render.h"
#include "python_abi/engine_ops_internal.h"
#include "python_abi/family_ops.h"
#include "python_abi/native_cell.h"
#include "python_abi/py_args.h"
#include "python_abi/py_results.h"

// The "CompiledDocument." operations. A compiled document is immutable and shared by reference count, so an
// operation holds the cell lock only while it takes its own reference, then works without any lock: renders of
// one document may run at the same time on several threads.
namespace quirewell::python_abi {

// What a compiled document capsule holds: the compiled document, shared by every call that renders it.
struct CompiledProgram {
    engine::CompiledDocument document;
};

namespace {

struct CompiledDocumentCapsule {
    using Object = CompiledDocumentCell;
    static constexpr const char* kName = "quirewell.CompiledDocument";
    static constexpr LockRank kRank = LockRank::CompiledDocument;
};

using CompiledFlowCompression = engine::ReflowCompression;

// The compression mode of the reflow renders: "throughput" or "compact", trimmed, ASCII letters in any case.
BoundaryValue<CompiledFlowCompression> parse_compiled_flow_compression(PyObject* args, std::size_t index) {
    QW_TRY_ASSIGN(std::string text, arg_str(args, index));
    // Trims Unicode white space: decode through the host so non-ASCII spaces count too.
    QW_TRY_ASSIGN(PyRef str, py_str_from_string(text));
    PyObject* stripped = PyObject_CallMethod(str.get(), "strip", nullptr);
    if (stripped == nullptr) return fetch_boundary_error();
    PyRef stripped_ref(stripped);
    QW_TRY_ASSIGN(std::string mode, py_str_as_utf8(stripped));
    core::ascii_lower_in_place(mode);
    if (mode == "throughput") return CompiledFlowCompression::Throughput;
    if (mode == "compact") return CompiledFlowCompression::Compact;
    return BoundaryError::value_error(
        "compression must be CompiledFlowCompression.Throughput ('throughput') or "
        "CompiledFlowCompression.Compact ('compact')");
}

// The "stats" dict: sixteen keys in a fixed order, read from the compiled document.
BoundaryResult compiled_stats(const engine::CompiledDocument& compiled) {
    PyRef dict = py_dict_new();
    PyObject* d = dict.get();
    QW_TRY(py_dict_set_str_usize(d, "page_count", compiled.document->pages.size()));
    QW_TRY(py_dict_set_str_u32(d, "command_count", compiled.command_count));
    QW_TRY(py_dict_set_str_f64(d, "compile_ms", double(compiled.compile_ns) / 1e6));
    QW_TRY(py_dict_set_str_usize(d, "binding_slot_count", compiled.binding_slots.size()));
    QW_TRY(py_dict_set_str_string_list(d, "binding_slots", compiled.binding_slots));
    std::size_t plan_pages = 0;
    std::uint64_t plan_commands = 0;
    if (compiled.binding_plan) {
        if (const auto* plan = std::get_if<std::shared_ptr<const engine::BindingCommandPlan>>(&*compiled.binding_plan)) {
            plan_pages = (*plan)->pages.size();
            plan_commands = std::min<std::uint64_t>(
                std::uint64_t((*plan)->base_command_total) + (*plan)->replay_command_total, 0xFFFFFFFFu);
        }
    }
    QW_TRY(py_dict_set_str_usize(d, "binding_program_page_count", plan_pages));
    QW_TRY(py_dict_set_str_u64(d, "binding_program_command_count", plan_commands));
    const engine::CompiledFlow* flow = nullptr;
    std::optional<std::string> flow_error;
    if (compiled.compiled_flow) {
        if (const auto* ready = std::get_if<std::shared_ptr<const engine::CompiledFlow>>(&*compiled.compiled_flow)) {
            flow = ready->get();
        } else {
            flow_error = std::get<std::string>(*compiled.compiled_flow);
        }
    }
    // A program is ready exactly where the reflow renders render records: a flow without a broken rule.
    QW_TRY(py_dict_set_str_bool(d, "reflow_program_ready", flow != nullptr));
    QW_TRY(py_dict_set_str_usize(d, "reflow_binding_slot_count", flow ? flow->reflow_binding_slots.size() : 0));
    QW_TRY(py_dict_set_str_string_list(d, "reflow_binding_slots",
                                       flow ? flow->reflow_binding_slots : std::vector<std::string>{}));
    QW_TRY(py_dict_set_str_u32(d, "reflow_program_node_count", flow ? flow->node_count : 0));
    QW_TRY(py_dict_set_str_u32(d, "reflow_program_binding_text_node_count", flow ? flow->text_template_count : 0));
    QW_TRY(py_dict_set_str_u32(d, "reflow_program_html_binding_node_count", flow ? flow->slot_element_count : 0));
    QW_TRY(py_dict_set_str_opt_string(d, "reflow_program_error", std::move(flow_error)));
    QW_TRY(py_dict_set_str_string_list(d, "reflow_compression_modes", {"throughput", "compact"}));
    QW_TRY(py_dict_set_str_str(d, "reflow_default_compression", "throughput"));
    return dict.release();
}

// A hash file is asked for: a target written in place is hashed while it is written (it cannot be read back).
engine::StreamDigest digest_of(const std::optional<std::string>& hash_path) {
    return hash_path ? engine::StreamDigest::Yes : engine::StreamDigest::No;
}

// A PDF rendered in memory with the GIL released, then its hash file.
template <typename Render>
BoundaryResult compiled_bytes(Render&& render, const std::optional<std::string>& hash_path) {
    auto rendered = render_or_out_of_memory(std::forward<Render>(render));
    if (!rendered) return BoundaryError::out_of_memory();
    if (!*rendered) return engine_error(rendered->error());
    const std::vector<std::uint8_t>& bytes = rendered->value();
    if (hash_path) {
        auto written = engine::write_deterministic_hash_file(*hash_path, engine::sha256_hex(bytes));
        if (!written) return BoundaryError::from_error(std::move(written.error()));
    }
    return py_bytes_new(std::span<const std::uint8_t>(bytes)).release();
}

// Every item is converted before any work starts, the hash path included: a bad hash path must not leave a
// rendered output file behind a failed call. A cell without a compiled document (made only by the test build)
// renders nothing.
BoundaryResult run_operation(std::string_view name, PyObject* args, const CompiledProgram* program) {
    if (name == "CompiledDocument.stats") {
        QW_TRY(check_arg_count(args, 0));
        if (program != nullptr) return compiled_stats(program->document);
    } else if (name == "CompiledDocument.render_pdf") {
        QW_TRY(check_arg_count(args, 1));
        QW_TRY_ASSIGN(auto hash_path, arg_opt_path(args, 0));
        if (program != nullptr) {
            return compiled_bytes([&] { return engine::render_compiled_pdf(program->document); }, hash_path);
        }
    } else if (name == "CompiledDocument.render_pdf_batch") {
        QW_TRY(check_arg_count(args, 2));
        QW_TRY_ASSIGN(std::size_t copies, arg_usize(args, 0));
        // The batch counts copies in 32 bits; a larger count is refused rather than cut to its low bits.
        if (copies > 0xFFFFFFFFull) return BoundaryError::value_error("integer out of range");
        QW_TRY_ASSIGN(auto hash_path, arg_opt_path(args, 1));
        if (program != nullptr) {
            return compiled_bytes(
                [&] { return engine::render_compiled_pdf_batch(program->document, std::uint32_t(copies)); }, hash_path);
        }
    } else if (name == "CompiledDocument.render_pdf_to_file") {
        QW_TRY(check_arg_count(args, 2));
        QW_TRY_ASSIGN(std::string output_path, arg_path(args, 0));
        QW_TRY_ASSIGN(auto hash_path, arg_opt_path(args, 1));
        if (program != nullptr) {
            auto rendered = render_or_out_of_memory([&] {
                return engine::render_compiled_pdf_to_staged_file(program->document, output_path, digest_of(hash_path));
            });
            if (!rendered) return BoundaryError::out_of_memory();
            if (!*rendered) return engine_error(rendered->error());
            engine::StagedCompiledRender& staged = rendered->value();
            return commit_with_hash_file(staged.file, hash_path, staged.written_sha256, staged.bytes);
        }
    } else if (name == "CompiledDocument.render_pdf_bindings") {
        QW_TRY(check_arg_count(args, 2));
        QW_TRY_ASSIGN(StrListMap bindings, arg_str_list_dict(args, 0));
        QW_TRY_ASSIGN(auto hash_path, arg_opt_path(args, 1));
        if (program != nullptr) {
            return compiled_bytes([&] { return engine::render_compiled_bindings(program->document, bindings); },
                                  hash_path);
        }
    } else if (name == "CompiledDocument.render_pdf_reflow_bindings") {
        QW_TRY(check_arg_count(args, 3));
        QW_TRY_ASSIGN(StrListMap bindings, arg_str_list_dict(args, 0));
        QW_TRY_ASSIGN(auto compression, parse_compiled_flow_compression(args, 2));
        QW_TRY_ASSIGN(auto hash_path, arg_opt_path(args, 1));
        if (program != nullptr) {
            return compiled_bytes(
                [&] { return engine::render_compiled_reflow_bindings(program->document, bindings, compression); },
                hash_path);
        }
    } else if (name == "CompiledDocument.render_pdf_bindings_to_file") {
        QW_TRY(check_arg_count(args, 3));
        QW_TRY_ASSIGN(StrListMap bindings, arg_str_list_dict(args, 0));
        QW_TRY_ASSIGN(std::string output_path, arg_path(args, 1));
        QW_TRY_ASSIGN(auto hash_path, arg_opt_path(args, 2));
        if (program != nullptr) {
            auto rendered = render_or_out_of_memory([&] {
                return engine::render_compiled_bindings_to_staged_file(program->document, bindings, output_path,
                                                                       digest_of(hash_path));
            });
            if (!rendered) return BoundaryError::out_of_memory();
            if (!*rendered) return engine_error(rendered->error());
            engine::StagedCompiledRender& staged = rendered->value();
            return commit_with_hash_file(staged.file, hash_path, staged.written_sha256, staged.bytes);
        }
    } else if (name == "CompiledDocument.render_pdf_reflow_bindings_to_file") {
        QW_TRY(check_arg_count(args, 4));
        QW_TRY_ASSIGN(StrListMap bindings, arg_str_list_dict(args, 0));
        QW_TRY_ASSIGN(std::string output_path, arg_path(args, 1));
        QW_TRY_ASSIGN(auto compression, parse_compiled_flow_compression(args, 3));
        QW_TRY_ASSIGN(auto hash_path, arg_opt_path(args, 2));
        if (program != nullptr) {
            auto rendered = render_or_out_of_memory([&] {
                return engine::render_compiled_reflow_bindings_to_staged_file(program->document, bindings, output_path,
                                                                              digest_of(hash_path), compression);
            });
            if (!rendered) return BoundaryError::out_of_memory();
            if (!*rendered) return engine_error(rendered->error());
            engine::StagedCompiledRender& staged = rendered->value();
            return commit_with_hash_file(staged.file, hash_path, staged.written_sha256, staged.bytes);
        }
    } else {
        return BoundaryError::value_error("unknown CompiledDocument operation: " + std::string(name));
    }
    // A cell without a compiled document (the test build's stub) renders nothing.
    return not_available(name);
}

}  // namespace

BoundaryResult new_compiled_document_capsule(CompiledDocumentCell cell) {
    return new_native_capsule<CompiledDocumentCapsule>(std::move(cell));
}

BoundaryResult dispatch_compiled_document_method(PyObject* handle, std::string_view name, PyObject* args) {
    std::shared_ptr<const CompiledProgram> program;
    {
        // The operation's own shared reference to the program, taken under the lock; the lock is released right
        // after, so no fault in a render poisons the cell.
        QW_TRY_ASSIGN(auto guard, lock_native_capsule<CompiledDocumentCapsule>(handle));
        program = guard->program;
        release_native_object_cell(guard);
    }
    return run_operation(name, args, program.get());
}

BoundaryResult compile_pdf(const engine::PdfEngine& engine, const std::string& html, const std::string& css) {
    read_environment_under_gil();
    auto compiled = render_or_out_of_memory(
        [&] { return engine::compile_reflow_document(engine.options(), engine.state(), html, css); });
    if (!compiled) return BoundaryError::out_of_memory();
    if (!*compiled) return engine_error(compiled->error());
    auto program = std::make_shared<const CompiledProgram>(CompiledProgram{std::move(compiled->value())});
    return new_compiled_document_capsule(CompiledDocumentCell{std::move(program)});
}

}  // namespace quirewell::python_abi
