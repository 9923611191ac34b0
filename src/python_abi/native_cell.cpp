#include "python_abi/native_cell.h"

#include <Python.h>

#include <exception>

namespace quirewell::python_abi {
namespace {

constexpr std::uint8_t kFree = 0;
constexpr std::uint8_t kLocked = 1;
constexpr std::uint8_t kContended = 2;

// The highest rank of the cell locks held by the current operation on this thread.
thread_local LockRank held_rank_top = LockRank::None;

}  // namespace

CellLock& CellLock::operator=(CellLock&& other) noexcept {
    if (this != &other) {
        release_native_object_cell(*this);
        cell_ = other.cell_;
        unwinding_when_taken_ = other.unwinding_when_taken_;
        outer_rank_ = other.outer_rank_;
        other.cell_ = nullptr;
    }
    return *this;
}

CellLock::~CellLock() { release_native_object_cell(*this); }

BoundaryValue<CellLock> try_lock_cell(NativeCellState& cell) {
    // Taking locks out of order is a programming error, not something input can cause: each _dispatch call
    // (re-entered ones included) starts its own scope.
    QW_CHECK(static_cast<std::uint8_t>(cell.rank) > static_cast<std::uint8_t>(held_rank_top));
    std::uint8_t expected = kFree;
    if (!cell.lock.compare_exchange_strong(expected, kLocked, std::memory_order_acquire, std::memory_order_relaxed)) {
        return BoundaryError::runtime_error("Quirewell native object is already in use by another call");
    }
    CellLock lock;
    lock.cell_ = &cell;
    lock.unwinding_when_taken_ = std::uncaught_exceptions();
    lock.outer_rank_ = held_rank_top;
    held_rank_top = cell.rank;
    if (cell.poison) {
        // Given back at once: a refused call changes nothing, so the object stays poisoned and free.
        release_native_object_cell(lock);
        return BoundaryError::runtime_error("Quirewell native object is unavailable after a previous panic");
    }
    return lock;
}

void release_native_object_cell(CellLock& lock) {
    NativeCellState* cell = lock.cell_;
    if (cell == nullptr) return;
    lock.cell_ = nullptr;
    // An exception in flight now that was not in flight when the lock was taken means the operation is being
    // aborted by a fault while it held the object: the object may be half-changed, so it is refused from now on.
    // (Expected failures are values, never exceptions, so any unwinding here is a fault.)
    if (std::uncaught_exceptions() > lock.unwinding_when_taken_) cell->poison = true;
    held_rank_top = lock.outer_rank_;
    if (cell->lock.exchange(kFree, std::memory_order_release) == kContended) {
        // No path waits on a cell lock today; this keeps a future waiting variant correct.
        cell->lock.notify_one();
    }
}

BoundaryValue<NativeCellState*> capsule_cell(PyObject* handle, const char* capsule_name) {
    void* pointer = PyCapsule_GetPointer(handle, capsule_name);
    if (pointer == nullptr) return fetch_boundary_error();
    return static_cast<NativeCellState*>(pointer);
}

BoundaryResult wrap_cell_in_capsule(NativeCellState* cell, const char* capsule_name, void (*destructor)(PyObject*)) {
    PyObject* capsule = PyCapsule_New(cell, capsule_name, destructor);
    if (capsule == nullptr) return fetch_boundary_error();
    return capsule;
}

NativeCellState* capsule_cell_for_destructor(PyObject* capsule, const char* capsule_name) {
    void* pointer = PyCapsule_GetPointer(capsule, capsule_name);
    if (pointer == nullptr) {
        BoundaryError discarded = fetch_boundary_error();  // released here: a destructor leaves nothing pending
        return nullptr;
    }
    return static_cast<NativeCellState*>(pointer);
}

LockOrderScope::LockOrderScope() : saved_(held_rank_top) { held_rank_top = LockRank::None; }
LockOrderScope::~LockOrderScope() { held_rank_top = saved_; }

}  // namespace quirewell::python_abi
