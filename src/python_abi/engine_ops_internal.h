#pragma once

// What the "PdfEngine." and "CompiledDocument." bodies share across their files (not for other modules): the
// converted items of a call, the error and environment helpers of the render bodies, the report and page-data
// batch bodies of engine_ops_reports.cpp and the compile body of compiled_document_ops.cpp.

#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/diagnostics.h"
#include "engine/engine_error.h"
#include "engine/pdf_engine.h"
#include "engine/staged_file.h"
#include "python_abi/boundary.h"
#include "python_abi/gil.h"
#include "python_abi/py_args.h"

namespace quirewell::python_abi {

// One converted item; only the kinds that bodies of this build read keep their value.
struct Converted {
    std::optional<std::string> text;
    bool flag = false;
    std::vector<std::string> list;                          // 'L'
    std::vector<std::pair<std::string, std::string>> pairs;  // 'P'
    std::size_t count = 0;                                   // 'u'
    std::optional<std::int64_t> integer;                     // 'i'
    PyRef object;                                            // 'o': empty for None
    float real = 0.0f;                                       // 'f'
};

// ValueError with the engine error's display text.
BoundaryError engine_error(const engine::EngineError& error);

// What a render takes from the process environment, read while the GIL is held (see engine_ops.cpp).
core::DebugTraces read_environment_under_gil();

// Runs a render with the GIL released; absent when an allocation failed. A render only reads the engine (its
// state is const here), so a failed allocation leaves nothing half-changed: the error becomes the host's
// MemoryError, the engine's lock is released normally (not poisoned) and the next render runs as usual.
template <typename Render>
auto render_or_out_of_memory(Render&& render) -> std::optional<decltype(render())> {
    ReleasedGil released;
    try {
        return render();
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// Puts a staged output in place with its hash file (`known_hex`, or the staged file read back); returns the
// output's byte count as an int. A hash file that cannot be written leaves the previous output untouched.
BoundaryResult commit_with_hash_file(engine::StagedFile& file, const std::optional<std::string>& hash_path,
                                     const std::optional<std::string>& known_hex, std::uint64_t bytes);

// The bodies of the report renders and the parallel batch with page data; absent for any other method name
// (after "PdfEngine.").
std::optional<BoundaryResult> run_report_method(const engine::PdfEngine& engine, std::string_view name,
                                                std::vector<Converted>& items);

// The bodies of "render_image_pages" and "render_image_pages_to_dir"; absent for any other method name (after
// "PdfEngine.").
std::optional<BoundaryResult> run_image_page_method(const engine::PdfEngine& engine, std::string_view name,
                                                    std::vector<Converted>& items);

// "PdfEngine.compile_pdf": the document laid out once with the GIL released, in a new
// "quirewell.CompiledDocument" capsule.
BoundaryResult compile_pdf(const engine::PdfEngine& engine, const std::string& html, const std::string& css);

}  // namespace quirewell::python_abi
