#pragma once

// The audit contract's module functions: "audit_contract_metadata", "audit_contract_registry",
// "audit_contract_wcag20aa_coverage" and "audit_contract_section508_html_coverage". Each takes the argument tuple
// with the GIL held and returns a new reference or the error.

#include "python_abi/boundary.h"

namespace quirewell::python_abi {

BoundaryResult module_audit_contract_metadata(PyObject* args);
BoundaryResult module_audit_contract_registry(PyObject* args);
BoundaryResult module_audit_contract_wcag20aa_coverage(PyObject* args);
BoundaryResult module_audit_contract_section508_html_coverage(PyObject* args);

}  // namespace quirewell::python_abi
