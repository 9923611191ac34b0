#pragma once

// Operation families whose boundary code lives beside their subsystem's wiring. The router
// (dispatch_operation) matches the family by name and hands the call over; each function here checks its
// item count, converts its items, takes the locks it needs and returns the finished result.
//   engine_ops.cpp: "PdfEngine.new" and every "PdfEngine." method.
//   asset_ops.cpp:  "AssetBundle.*", "Asset.*" and the module functions of the asset subsystem.
//   compiled_document_ops.cpp: "CompiledDocument.*".
// The building blocks (errors, cells and capsules, converters, result builders, GIL release) are in
// boundary.h, native_cell.h, py_args.h, py_results.h and gil.h.
// Every function borrows `handle` and `args`, runs with the GIL held, and returns a new reference or the error.

#include <memory>
#include <string_view>

#include "python_abi/boundary.h"

namespace quirewell::python_abi {

// The compiled program a compiled document shares between its renders; defined when compiled documents exist.
struct CompiledProgram;

// What a "quirewell.CompiledDocument" capsule holds: the one kind of cell behind that capsule name, so no other
// kind can be mistaken for it. The program is empty in this build (no operation compiles documents yet; the
// test build makes such a capsule to reach the router).
struct CompiledDocumentCell {
    std::shared_ptr<const CompiledProgram> program;
};

// A new "quirewell.CompiledDocument" capsule holding `cell`.
BoundaryResult new_compiled_document_capsule(CompiledDocumentCell cell);

// "PdfEngine.new": the 68 constructor items; returns a new "quirewell.PdfEngine" capsule.
BoundaryResult pdf_engine_new(PyObject* args);
// A name of at least 10 bytes beginning with "PdfEngine." other than "PdfEngine.new"; locks the engine first.
BoundaryResult dispatch_pdf_engine_method(PyObject* handle, std::string_view name, PyObject* args);

// "AssetBundle.new": a new empty bundle in a "quirewell.AssetBundle" capsule.
BoundaryResult asset_bundle_new(PyObject* args);
// Any other name beginning with "AssetBundle."; locks the bundle before matching the method name.
BoundaryResult dispatch_asset_bundle_method(PyObject* handle, std::string_view name, PyObject* args);
// A name beginning with "Asset."; locks the asset before matching the method name.
BoundaryResult dispatch_asset_method(PyObject* handle, std::string_view name, PyObject* args);

// A name of at least 17 bytes beginning with "CompiledDocument." (compiled_document_ops.cpp): takes the
// document's lock only long enough to share the compiled program, then matches the method name.
BoundaryResult dispatch_compiled_document_method(PyObject* handle, std::string_view name, PyObject* args);

// Module functions of the asset subsystem.
BoundaryResult module_concat_css(PyObject* args);
BoundaryResult module_fetch_asset(PyObject* args);
BoundaryResult module_vendored_asset(PyObject* args);

}  // namespace quirewell::python_abi
