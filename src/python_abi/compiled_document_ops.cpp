#include <Python.h>

#include <array>
#include <cctype>
#include <memory>
#include <optional>
#include <utility>

#include "core/text.h"
#include "python_abi/family_ops.h"
#include "python_abi/native_cell.h"
#include "python_abi/py_args.h"

// The "CompiledDocument." operations. A compiled document is immutable and shared by reference count, so an
// operation holds the cell lock only while it takes its own reference, then works without any lock: renders of
// one document may run at the same time on several threads.
namespace quirewell::python_abi {
namespace {

struct CompiledDocumentCapsule {
    using Object = CompiledDocumentCell;
    static constexpr const char* kName = "quirewell.CompiledDocument";
    static constexpr LockRank kRank = LockRank::CompiledDocument;
};

enum class CompiledFlowCompression { Throughput, Compact };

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

// Every item is converted before any work starts, the hash path included: a bad hash path must not leave a
// rendered output file behind a failed call.
BoundaryResult run_operation(std::string_view name, PyObject* args) {
    if (name == "CompiledDocument.stats") {
        QW_TRY(check_arg_count(args, 0));
    } else if (name == "CompiledDocument.render_pdf") {
        QW_TRY(check_arg_count(args, 1));
        QW_TRY_ASSIGN(auto hash_path, arg_opt_path(args, 0));
    } else if (name == "CompiledDocument.render_pdf_batch") {
        QW_TRY(check_arg_count(args, 2));
        QW_TRY_ASSIGN([[maybe_unused]] std::size_t copies, arg_usize(args, 0));
        QW_TRY_ASSIGN(auto hash_path, arg_opt_path(args, 1));
    } else if (name == "CompiledDocument.render_pdf_to_file") {
        QW_TRY(check_arg_count(args, 2));
        QW_TRY_ASSIGN(std::string output_path, arg_path(args, 0));
        QW_TRY_ASSIGN(auto hash_path, arg_opt_path(args, 1));
    } else if (name == "CompiledDocument.render_pdf_bindings") {
        QW_TRY(check_arg_count(args, 2));
        QW_TRY_ASSIGN(StrListMap bindings, arg_str_list_dict(args, 0));
        QW_TRY_ASSIGN(auto hash_path, arg_opt_path(args, 1));
    } else if (name == "CompiledDocument.render_pdf_reflow_bindings") {
        QW_TRY(check_arg_count(args, 3));
        QW_TRY_ASSIGN(StrListMap bindings, arg_str_list_dict(args, 0));
        QW_TRY_ASSIGN([[maybe_unused]] auto compression, parse_compiled_flow_compression(args, 2));
        QW_TRY_ASSIGN(auto hash_path, arg_opt_path(args, 1));
    } else if (name == "CompiledDocument.render_pdf_bindings_to_file") {
        QW_TRY(check_arg_count(args, 3));
        QW_TRY_ASSIGN(StrListMap bindings, arg_str_list_dict(args, 0));
        QW_TRY_ASSIGN(std::string output_path, arg_path(args, 1));
        QW_TRY_ASSIGN(auto hash_path, arg_opt_path(args, 2));
    } else if (name == "CompiledDocument.render_pdf_reflow_bindings_to_file") {
        QW_TRY(check_arg_count(args, 4));
        QW_TRY_ASSIGN(StrListMap bindings, arg_str_list_dict(args, 0));
        QW_TRY_ASSIGN(std::string output_path, arg_path(args, 1));
        QW_TRY_ASSIGN([[maybe_unused]] auto compression, parse_compiled_flow_compression(args, 3));
        QW_TRY_ASSIGN(auto hash_path, arg_opt_path(args, 2));
    } else {
        return BoundaryError::value_error("unknown CompiledDocument operation: " + std::string(name));
    }
    // TODO: compiled documents are not built yet (only the test build makes a capsule of this kind, with no
    // program); their renders and statistics replace this line, and refuse a cell without a program.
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
    return run_operation(name, args);
}

}  // namespace quirewell::python_abi
