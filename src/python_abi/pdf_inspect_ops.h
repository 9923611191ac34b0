#pragma once

// The boundary side of PDF inspection: the "inspect_pdf" report and the PDF part of "Asset.info".

#include "pdf_inspect/pdf_facts.h"
#include "python_abi/boundary.h"
#include "python_abi/py_args.h"

namespace quirewell::python_abi {

// "inspect_pdf" (path): the report dict; ValueError "{code}: {message}" when the file cannot be read or parsed.
BoundaryResult module_inspect_pdf(PyObject* args);

// A DPM value as a Python object (str, int, float, bool, list, dict).
BoundaryValue<PyRef> dpm_value_to_py(const pdf_inspect::DpmValue& value);
// The "pdfvt_parts" list: one dict per part in walk order.
BoundaryValue<PyRef> pdfvt_parts_to_py(const std::vector<pdf_inspect::PdfVtPart>& parts);
// The "profile" dict of "Asset.info": claims, the presence and PDF/VT flags it lists, then the seed blockers.
BoundaryValue<PyRef> asset_pdf_profile_to_py(const pdf_inspect::PdfFacts& facts);
// The texts of the composition issues, in order.
BoundaryValue<PyRef> composition_issues_to_py(const pdf_inspect::PdfFacts& facts);

}  // namespace quirewell::python_abi
