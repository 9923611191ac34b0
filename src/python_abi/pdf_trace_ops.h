#pragma once

// Module functions over existing PDF files: "extract_pdf_page_texts" (the text of every page), the two file
// traces "export_pdf_structure_trace" and "export_pdf_reading_order_trace", and "verify_pdf_ua_seed", a first
// PDF/UA gate built on those traces. Each takes the argument tuple with the GIL held and returns a new reference
// or the error.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "python_abi/py_args.h"

namespace quirewell::python_abi {

BoundaryResult module_extract_pdf_page_texts(PyObject* args);
BoundaryResult module_export_pdf_structure_trace(PyObject* args);
BoundaryResult module_export_pdf_reading_order_trace(PyObject* args);
BoundaryResult module_verify_pdf_ua_seed(PyObject* args);

// The readers of a trace dict's "summary": a missing or mistyped entry reads as false or 0, never an error, so a
// malformed trace gives non-passing facts. Only a real bool is a flag (1 is not True).
bool trace_summary_flag(PyObject* trace, std::string_view key);
std::uint64_t trace_summary_total_blocks(PyObject* trace);

// The counters of a UA seed report.
struct UaSeedCounters {
    std::uint64_t critical_fail_count = 0;
    std::uint64_t nonpass_count = 0;
};
// Appends one check dict ("id", "verdict", "severity", "critical", "message", then "evidence" when given) and
// counts it: "fail" is a non-pass and, when critical, a critical failure; "warn" and "manual_needed" are non-passes.
BoundaryStatus record_ua_seed_check(UaSeedCounters& counters, PyObject* checks, std::string_view id,
                                    std::string_view verdict, std::string_view severity, bool critical,
                                    std::string_view message, PyRef evidence = PyRef());

// ValueError "failed to read pdf: {}" with the operating system's text.
BoundaryError pdf_read_error(std::string_view os_message);

}  // namespace quirewell::python_abi
