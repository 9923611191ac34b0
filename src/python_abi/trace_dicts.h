#pragma once

// What the render-time trace builders share (python_abi only): the owner dict, box dicts, the head keys and the
// finishing time stamp.

#include <cstdint>
#include <string_view>

#include "engine/trace_walk.h"
#include "python_abi/boundary.h"
#include "python_abi/py_args.h"

namespace quirewell::python_abi {

// None for an owner without selector, dom_path, role, component, tag and id (whatever classes holds); else
// {"selector", "dom_path", "role", "component", "tag", "id", "classes", "label"}, each a str or None.
BoundaryValue<PyRef> owner_fields_to_dict(const engine::TraceOwner& owner);
// A length for a trace: non-finite values (a transform that overflowed) become 0 so every trace is valid JSON.
float trace_length(float value);
// {"x", "y", "w", "h"} as trace lengths.
BoundaryValue<PyRef> trace_rect_dict(float x, float y, float w, float h);
// x1 - x0, or 0 when that is negative or not a number.
float trace_extent(float lo, float hi);
// "schema" and "schema_version" 1.
BoundaryStatus set_trace_head(PyObject* dict, std::string_view schema);
// The head of a trace read from the render's drawing commands: set_trace_head, then "extractor"
// "render_time_commands" and "source" "engine_render_time".
BoundaryStatus set_render_time_trace_head(PyObject* dict, std::string_view schema);
// Milliseconds since 1970-01-01 UTC by the wall clock, 0 before it.
std::uint64_t trace_unix_ms_now();
// The str, or None for null.
BoundaryStatus set_str_or_none(PyObject* dict, std::string_view key, const std::string* value);

inline constexpr std::string_view kRenderTimeExtractor = "render_time_commands";
inline constexpr std::string_view kRenderTimeSource = "engine_render_time";

}  // namespace quirewell::python_abi
