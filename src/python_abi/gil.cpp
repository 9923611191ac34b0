/*
 * Keeps the saved thread state between dropping and retaking the GIL.
 */
#include "python_abi/gil.h"

#include <Python.h>

namespace quirewell::python_abi {

ReleasedGil::ReleasedGil() : state_(PyEval_SaveThread()) {}
ReleasedGil::~ReleasedGil() { PyEval_RestoreThread(state_); }

}  // namespace quirewell::python_abi
