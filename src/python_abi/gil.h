#pragma once

// Releasing the GIL around long native work. Only python_abi releases and re-takes the GIL, always through this
// scoped guard, so the GIL is back before the result is built and also before an internal fault continues
// outward (the destructor runs during unwinding).

typedef struct _ts PyThreadState;

namespace quirewell::python_abi {

// Releases the GIL for its lifetime (PyEval_SaveThread) and takes it back in its destructor
// (PyEval_RestoreThread). Construct it with the GIL held; touch no Python object while it lives.
// A cell lock may be held across it: another thread that names the same object meanwhile fails at once with
// "already in use".
class ReleasedGil {
public:
    ReleasedGil();
    ~ReleasedGil();
    ReleasedGil(const ReleasedGil&) = delete;
    ReleasedGil& operator=(const ReleasedGil&) = delete;

private:
    PyThreadState* state_;
};

}  // namespace quirewell::python_abi
