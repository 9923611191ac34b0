#pragma once

// The audit contract's module functions: "audit_contract_metadata", "audit_contract_registry",
// "audit_contract_wcag20aa_coverage" and "audit_contract_section508_html_coverage". Each takes the argument tuple
// with the GIL held and returns a new reference or the error.

#include "audit_contract/coverage.h"
#include "python_abi/boundary.h"
#include "python_abi/py_args.h"

namespace quirewell::python_abi {

// The coverage records as the module functions and the accessibility verification report write them.
BoundaryValue<PyRef> wcag20aa_coverage_to_dict(const audit_contract::Wcag20AaCoverage& coverage);
BoundaryValue<PyRef> section508_coverage_to_dict(const audit_contract::Section508HtmlCoverage& coverage);

BoundaryResult module_audit_contract_metadata(PyObject* args);
BoundaryResult module_audit_contract_registry(PyObject* args);
BoundaryResult module_audit_contract_wcag20aa_coverage(PyObject* args);
BoundaryResult module_audit_contract_section508_html_coverage(PyObject* args);

}  // namespace quirewell::python_abi
