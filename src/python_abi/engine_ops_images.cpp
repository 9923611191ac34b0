// The "PdfEngine." bodies that rasterise pages to PNG, of an HTML document or of an existing PDF file: the list of
// PNG bytes, or the PNG files written into a directory with their paths. Layout, rasterising and file writing run with the GIL released;
// the Python list is built after it is taken back, and an error writes nothing.

#include <Python.h>

#include <algorithm>
#include <limits>

#include "engine/image_pages.h"
#include "python_abi/engine_ops_internal.h"
#include "python_abi/py_args.h"
#include "python_abi/py_results.h"

namespace quirewell::python_abi {
namespace {

// The rasteriser takes a 32-bit resolution; a larger count can only describe a sheet too large to rasterise,
// which the largest 32-bit value reports just the same.
std::uint32_t resolution(std::size_t dpi) {
    return std::uint32_t(std::min<std::size_t>(dpi, std::numeric_limits<std::uint32_t>::max()));
}

using Images = std::vector<std::vector<std::uint8_t>>;

BoundaryResult image_bytes(const engine::EngineState& state, std::vector<Converted>& items) {
    const core::DebugTraces traces = read_environment_under_gil();
    auto rendered = render_or_out_of_memory([&] {
        return engine::render_image_pages(state, *items[0].text, *items[1].text, resolution(items[2].count), traces);
    });
    if (!rendered) return BoundaryError::out_of_memory();
    if (!*rendered) return engine_error(rendered->error());
    const Images& images = rendered->value();
    PyRef list = py_list_new();
    for (const auto& png : images) QW_TRY(py_list_append(list.get(), py_bytes_new(std::span<const std::uint8_t>(png))));
    return list.release();
}

BoundaryResult image_files(const engine::EngineState& state, std::vector<Converted>& items) {
    const std::string& out_dir = *items[2].text;
    const std::string stem = engine::settle_image_stem(items[4].text);
    // The prefix names files inside out_dir; a separator or a parent step would let it write elsewhere.
    if (stem.find('/') != std::string::npos || stem.find('\\') != std::string::npos ||
        stem.find("..") != std::string::npos) {
        return BoundaryError::value_error("file prefix must not contain a path separator or '..'");
    }
    const core::DebugTraces traces = read_environment_under_gil();
    auto written = render_or_out_of_memory([&]() -> core::Result<std::vector<std::string>, engine::EngineError> {
        auto images = engine::render_image_pages(state, *items[0].text, *items[1].text, resolution(items[3].count), traces);
        if (!images.ok()) return std::move(images.error());
        return engine::write_image_pages_to_dir(out_dir, stem, images.value());
    });
    if (!written) return BoundaryError::out_of_memory();
    if (!*written) return engine_error(written->error());
    QW_TRY_ASSIGN(PyRef list, py_list_from_strings(std::move(written->value())));
    return list.release();
}

// The pages of an existing PDF file: items pdf_path, dpi.
BoundaryResult pdf_image_bytes(const engine::EngineState& state, std::vector<Converted>& items) {
    auto rendered = render_or_out_of_memory([&] {
        return engine::render_finalized_pdf_image_pages(state, *items[0].text, resolution(items[1].count));
    });
    if (!rendered) return BoundaryError::out_of_memory();
    if (!*rendered) return engine_error(rendered->error());
    PyRef list = py_list_new();
    for (const auto& png : rendered->value()) {
        QW_TRY(py_list_append(list.get(), py_bytes_new(std::span<const std::uint8_t>(png))));
    }
    return list.release();
}

// The same written into a directory: items pdf_path, out_dir, dpi, file_stem. A failed render creates nothing.
BoundaryResult pdf_image_files(const engine::EngineState& state, std::vector<Converted>& items) {
    const std::string& out_dir = *items[1].text;
    const std::string stem = engine::settle_image_stem(items[3].text);
    if (stem.find('/') != std::string::npos || stem.find('\\') != std::string::npos ||
        stem.find("..") != std::string::npos) {
        return BoundaryError::value_error("file prefix must not contain a path separator or '..'");
    }
    auto written = render_or_out_of_memory([&]() -> core::Result<std::vector<std::string>, engine::EngineError> {
        auto images = engine::render_finalized_pdf_image_pages(state, *items[0].text, resolution(items[2].count));
        if (!images.ok()) return std::move(images.error());
        return engine::write_image_pages_to_dir(out_dir, stem, images.value());
    });
    if (!written) return BoundaryError::out_of_memory();
    if (!*written) return engine_error(written->error());
    QW_TRY_ASSIGN(PyRef list, py_list_from_strings(std::move(written->value())));
    return list.release();
}

}  // namespace

std::optional<BoundaryResult> run_image_page_method(const engine::PdfEngine& engine, std::string_view name,
                                                    std::vector<Converted>& items) {
    if (name == "render_image_pages") return image_bytes(engine.state(), items);
    if (name == "render_image_pages_to_dir") return image_files(engine.state(), items);
    if (name == "render_finalized_pdf_image_pages") return pdf_image_bytes(engine.state(), items);
    if (name == "render_finalized_pdf_image_pages_to_dir") return pdf_image_files(engine.state(), items);
    return std::nullopt;
}

}  // namespace quirewell::python_abi
