#pragma once

// The raw option objects of "PdfEngine.new" (page sizes, margins, template binding, PDF/VT job, ...) reach the
// engine as HostValue snapshots, so the option parsers stay free of the host.

#include "engine/host_value.h"
#include <cstddef>

#include "python_abi/boundary.h"

namespace quirewell::python_abi {

// A snapshot of `object` (borrowed) for the engine's option parsers: None, bool, int, float, str, list and dict
// (entries in the dict's order) are copied, nested containers up to kHostValueMaxDepth; any other object keeps
// what the host's float conversion gives for it. Every value copied (a dict entry is two) is taken from
// `budget`, which one call shares over all its raw items (kHostValueMaxNodes); a container whose items do not
// fit what is left is not listed, only marked `truncated`. Never fails and leaves no exception pending. GIL
// held.
engine::HostValue host_value_of(PyObject* object, std::size_t& budget);

}  // namespace quirewell::python_abi
